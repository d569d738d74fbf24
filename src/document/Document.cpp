/*
 * Holds one opened movie and turns user choices, subtitle files and embedded streams into changes
 * of the asset's track list. A successful readFromURL() comes first, since the track operations do
 * nothing without an asset. Imports run on a private thread pool and come back to the document's
 * thread through addSubtitleTracksFromExternalFiles(). Tracks are replaced, not edited: a change
 * builds a new version, finds the held one by identity and hands the whole list with the current
 * choice to the asset's setSubtitleTracks(). Closing raises a shared cancel flag and drops the
 * pool, after which no import is queued.
 */
#include "document/Document.h"

#include "styles/SubtitleFontSizes.h"
#include "styles/SubtitleStyleLibrary.h"

#include "platform/system/Logging.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "subtitles/SubtitleFiles.h"
#include "subtitles/SubtitleImportOperation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

// How long closing a document waits for running imports before leaving them to finish alone.
constexpr int kImportWaitMs = 100;
// How often a retired pool is checked for running imports; it decides only how long an idle pool
// lingers.
constexpr int kRetiredPoolPollMs = 100;

// Media-domain errors built here carry only a code and a recovery suggestion, so the text to show
// has to come from the suggestion.
Error mediaError(int code, const QString &recoverySuggestion)
{
    Error error;
    error.domain = Error::mediaDomain();
    error.code = code;
    error.userInfo.insert(Error::LocalizedRecoverySuggestionKey, recoverySuggestion);
    return error;
}

// A pool whose imports still run when its document goes away: it is kept until they end.
void retireOperationQueue(QThreadPool *pool)
{
    // The application becomes the owner because the document is about to go; the pool is still
    // freed at exit if the timer never finds it idle.
    pool->setParent(QCoreApplication::instance());
    // The timer is a child of the pool, so deleting the pool also ends the polling.
    auto *poll = new QTimer(pool);
    QObject::connect(poll, &QTimer::timeout, pool, [pool] {
        // Deletion is deferred because this lambda runs from a timer the pool owns, and waiting
        // for zero active threads matters because destroying a QThreadPool blocks until its jobs
        // end.
        if (pool->activeThreadCount() == 0)
            pool->deleteLater();
    });
    poll->start(kRetiredPoolPollMs);
}

} // namespace

// The pool gets no parent on purpose: it may have to outlive the document, so
// cancelAllOperations() either deletes it or passes it to the application. The metadata object is
// an ordinary child and goes with the document. The cancel flag is held by shared pointer so that
// workers can still read it afterwards.
Document::Document(QObject *parent)
    : QObject(parent)
    , m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_operationQueue(new QThreadPool)
    , m_operationsCancelled(std::make_shared<std::atomic_bool>(false))
    , m_metadata(new DocumentMetadata(nullptr, this))
{
    m_operationQueue->setObjectName(QStringLiteral("operationQueue"));
    connect(&SubtitleStyleLibrary::shared(), &SubtitleStyleLibrary::currentSubtitleStyleChanged, this,
            &Document::currentSubtitleStyleChanged);
}

// The asset may live on in an export snapshot, so its delegate pointer and signal connections to
// this document are cut first; otherwise it could call into a destroyed object. Only then are the
// imports stopped and this document's share of the asset released.
Document::~Document()
{
    if (m_asset) {
        m_asset->setDelegate(nullptr);
        m_asset->disconnect(this);
    }
    cancelAllOperations();
    m_asset.reset();
}

// Path, asset and preferred language are assigned only once the asset exists, so a failed call
// leaves the document as it was. The error pointer may be null, in which case only the return
// value tells of the failure.
bool Document::readFromURL(const QString &path, Error *error)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    if (hasSubtitleFileExtension(path)) {
        if (error)
            *error = mediaError(199, tr("You need to open a video file before you can add subtitles to it."));
        return false;
    }
    // The suffix was lowercased above, so "MOVIE.VOB" is refused just like "movie.vob", before the
    // media layer is asked.
    if (extension == QLatin1String("vob")) {
        if (error)
            *error = mediaError(100, tr("Reelcore failed to open the input file."));
        return false;
    }

    Error assetError;
    std::unique_ptr<FFAsset> asset = FFAsset::initWithURL(path, &assetError);
    if (!asset) {
        if (error) {
            // Only the user information of the media layer's error is passed on; its own domain
            // and code are replaced by the OS-status domain and -4.
            Error e;
            e.domain = Error::osStatusDomain();
            e.code = -4;
            e.userInfo = assetError.userInfo;
            // Never leave the user with a bare code.
            if (e.localizedDescription().isEmpty())
                e.userInfo.insert(Error::LocalizedDescriptionKey,
                                  tr("The movie “%1” could not be read.").arg(info.fileName()));
            *error = e;
        }
        return false;
    }
    // Read at opening, so a later change of the setting does not reach a document already open
    // unless its setter is called.
    setPreferredSubtitleLanguageCode(Settings::instance().stringValue(SettingsKeys::preferredSubtitleLanguageCode));

    m_path = path;
    m_asset = std::move(asset);
    // The delegate reports changed subtitle files while the signal reports status; the destructor
    // has to undo both.
    m_asset->setDelegate(this);
    connect(m_asset.get(), &FFAsset::statusChanged, this, &Document::assetStatusChanged);
    return true;
}

QString Document::displayName() const { return QFileInfo(m_path).fileName(); }

// Can be called more than once: the queue pointer is taken and cleared first, so a second call,
// such as the destructor's after an explicit close, returns early. From then on queueImport()
// refuses work.
void Document::cancelAllOperations()
{
    // Raised before the pool is touched, so that a running import can notice it during the short
    // wait below.
    m_operationsCancelled->store(true);
    QThreadPool *pool = m_operationQueue;
    m_operationQueue = nullptr;
    if (!pool)
        return;
    // Drops jobs that have not started; jobs already running are unaffected and are what the wait
    // is for.
    pool->clear();
    if (pool->waitForDone(kImportWaitMs))
        delete pool;
    else
        retireOperationQueue(pool);
}

// Equal values return without a signal, which keeps a bound control that writes the value back
// from looping.
void Document::setSubtitlesTimeOffset(double seconds)
{
    if (m_subtitlesTimeOffset == seconds)
        return;
    m_subtitlesTimeOffset = seconds;
    Q_EMIT subtitlesTimeOffsetChanged(seconds);
}

// The switch and both spacing values share one signal without arguments, so a listener has to read
// all three again.
void Document::setUseTitleSafeArea(bool on)
{
    if (m_useTitleSafeArea == on)
        return;
    m_useTitleSafeArea = on;
    Q_EMIT titleSafeAreaChanged();
}

void Document::setTitleSafeAreaVerticalSpacingPercent(double fraction)
{
    if (m_titleSafeVertical == fraction)
        return;
    m_titleSafeVertical = fraction;
    Q_EMIT titleSafeAreaChanged();
}

void Document::setTitleSafeAreaHorizontalSpacingPercent(double fraction)
{
    if (m_titleSafeHorizontal == fraction)
        return;
    m_titleSafeHorizontal = fraction;
    Q_EMIT titleSafeAreaChanged();
}

// Two empty optionals compare equal, so clearing a size that was not forced emits nothing.
void Document::setForcedSizeValue(const std::optional<QSizeF> &size)
{
    if (m_forcedSizeValue == size)
        return;
    m_forcedSizeValue = size;
    Q_EMIT forcedSizeValueChanged();
}

// With neither a forced size nor an asset the result is a default QSizeF, which is invalid (-1 by
// -1) rather than 0 by 0, so callers should test isValid().
QSizeF Document::pictureSize() const
{
    if (m_forcedSizeValue)
        return *m_forcedSizeValue;
    return m_asset ? m_asset->naturalSize() : QSizeF();
}

void Document::setUpMetadata()
{
    // Only the last suffix is cut off: "Film.Part.1.mkv" gives the title "Film.Part.1".
    const QString title = QFileInfo(m_path).completeBaseName();
    if (Settings::instance().boolValue(SettingsKeys::automaticallyFetchMetadata))
        startMetadataLookup(title);
    else
        m_metadata->makeEmptyMovieItem(title);
}

void Document::startMetadataLookup(const QString &title)
{
    m_metadataLookupTitle = title;
    m_metadata->startMetadataLookup(title);
}

// Values are copied, so changing the offset or the title-safe settings afterwards does not alter a
// snapshot already taken. The asset is shared instead, which keeps it alive for the export even
// after the document closes.
ExportSnapshot Document::exportSnapshot(const ExportPresetPtr &preset) const
{
    ExportSnapshot snapshot;
    snapshot.moviePath = m_path;
    snapshot.asset = m_asset;
    snapshot.preset = preset;
    snapshot.forcedSizeValue = m_forcedSizeValue;
    snapshot.subtitlesTimeOffset = m_subtitlesTimeOffset;
    snapshot.useTitleSafeArea = m_useTitleSafeArea;
    snapshot.titleSafeAreaVerticalSpacingPercent = m_titleSafeVertical;
    snapshot.titleSafeAreaHorizontalSpacingPercent = m_titleSafeHorizontal;
    snapshot.currentTMDbItem = m_metadata->currentTMDbItem();
    snapshot.currentTMDbInfoItem = m_metadata->currentTMDbInfoItem();
    snapshot.currentPoster = m_metadata->currentPoster();
    return snapshot;
}

ExportQueueItem *Document::exportWithPreset(const ExportPresetPtr &preset, Error *error)
{
    return startExport(exportSnapshot(preset), error);
}

// Both timers use this document as context, so closing it within the delay cancels them. The two
// settings are independent, and each is read now rather than when its timer fires.
void Document::loadSubtitlesAfterReady()
{
    const Settings &settings = Settings::instance();
    if (settings.boolValue(SettingsKeys::loadExternalSubtitles))
        QTimer::singleShot(delayAfterReadyMs, this, &Document::checkFolderForSubtitleFiles);
    if (settings.boolValue(SettingsKeys::loadEmbeddedSubtitles))
        QTimer::singleShot(delayAfterReadyMs, this, &Document::loadEmbeddedSubtitles);
}

void Document::checkFolderForSubtitleFiles()
{
    const QStringList files = subtitleFilesBeside(m_path);
    if (!files.isEmpty())
        queueImport(files, false, std::nullopt);
}

void Document::importSubtitleFiles(const QStringList &paths, std::optional<int> encoding)
{
    if (paths.isEmpty())
        return;
    // The latest import decides what is remembered for a path: importing with an encoding stores
    // it, and importing again without one forgets it, so that a later change on disk leads to
    // detection again.
    for (const QString &path : paths) {
        if (encoding)
            m_chosenEncodings.insert(path, *encoding);
        else
            m_chosenEncodings.remove(path);
    }
    queueImport(paths, true, encoding);
}

void Document::loadEmbeddedSubtitlesNow()
{
    if (m_asset)
        addEmbeddedSubtitleTracks(m_asset->readEmbeddedSubtitlesNow());
}

void Document::loadEmbeddedSubtitles()
{
    if (!m_asset)
        return;
    // The asset may outlive this document (export jobs share it).
    QPointer<Document> self(this);
    // The callback holds a guarded pointer instead of a bare this, because the read can finish
    // after the document has been destroyed; the result is then dropped.
    m_asset->readEmbeddedSubtitles([self](const QList<FFSubtitleTrackPtr> &tracks) {
        if (self)
            self->addEmbeddedSubtitleTracks(tracks);
    });
}

void Document::addEmbeddedSubtitleTracks(const QList<FFSubtitleTrackPtr> &tracks)
{
    if (!m_asset || tracks.isEmpty())
        return;
    const QList<FFSubtitleTrackPtr> all = m_asset->subtitleTracks() + tracks;
    // A current track is kept even if a newly read one matches the preferred language better. The
    // preference is applied to the combined list only when nothing is current.
    const FFSubtitleTrackPtr current = m_asset->currentSubtitleTrack();
    m_asset->setSubtitleTracks(all, current ? current : preferredSubtitleTrack(all, m_preferredSubtitleLanguageCode));
}

// The call runs directly on the document's own thread and is queued from another, so the asset
// pointer and the encoding table are touched on one thread only. If the document is destroyed
// first, Qt discards the queued call.
void Document::subtitleFileChanged(const QString &filePath)
{
    // The asset may report from another thread.
    QMetaObject::invokeMethod(
        this,
        [this, filePath] {
            if (!m_asset)
                return;
            // An encoding the user chose for the file is kept; one that was detected is
            // detected again, as the file may have been converted.
            const auto chosen = m_chosenEncodings.constFind(filePath);
            // Passed as not added by hand, so the hand-back treats it as a re-read and keeps the
            // track's language and style.
            queueImport({filePath}, false,
                        chosen != m_chosenEncodings.cend() ? std::optional<int>(*chosen) : std::nullopt);
        },
        Qt::AutoConnection);
}

// Common route for folder searches, user imports, changed files and encoding changes. Requests
// made before a movie is open or after cancelAllOperations() are dropped silently.
void Document::queueImport(const QStringList &paths, bool manually, std::optional<int> encoding)
{
    if (!m_operationQueue || !m_asset)
        return;
    auto *operation = new SubtitleImportOperation(this, paths, manually, encoding);
    operation->setCancelFlag(m_operationsCancelled);
    QPointer<Document> self(this);
    // The guard covers a document destroyed between the read and the hand-back. The cancel flag
    // alone could not, since it may be raised after the operation last looked at it.
    operation->setHandBack([self](const SubtitleImportResult &result) {
        if (self)
            self->addSubtitleTracksFromExternalFiles(result);
    });
    operation->startOn(*m_operationQueue);
}

QList<Error> Document::importSubtitleFilesNow(const QStringList &paths, bool manually)
{
    if (paths.isEmpty() || !m_asset)
        return {};
    // Runs on the caller's thread without the pool, the cancel flag or a hand-back, so the result
    // can be read as soon as run() returns.
    SubtitleImportOperation operation(nullptr, paths, manually);
    operation.run();
    SubtitleImportResult result = operation.result();
    const QList<Error> rejections = result.rejectionErrors();
    // Clearing them keeps addSubtitleTracksFromExternalFiles() from also emitting
    // subtitleImportFailed for errors the caller receives as the return value.
    result.rejections.clear(); // returned instead of presented
    addSubtitleTracksFromExternalFiles(result);
    return rejections;
}

// Expects at least one rejection; an empty list would give a summary counting 0 files. For three
// rejections the text counts 3 and the individual errors travel along under the underlying-errors
// key.
Error Document::errorForRejections(const QList<Error> &rejections)
{
    if (rejections.size() == 1)
        return rejections.first();
    Error summary = Error::make(Error::appDomain(), 100, tr("Multiple files failed to import"),
                                tr("%1 subtitle files failed to import.").arg(rejections.size()));
    QVariantList each;
    for (const Error &rejection : rejections)
        each.append(QVariant::fromValue(rejection));
    summary.userInfo.insert(Error::UnderlyingErrorsKey, each);
    return summary;
}

// Callers may hold an older version of a track, so the match is by identity, not by pointer. A
// non-null result also proves that there is an asset, which the setters below rely on when they
// use it unchecked.
FFSubtitleTrackPtr Document::heldVersionOf(const FFSubtitleTrackPtr &track) const
{
    if (!m_asset || !track)
        return nullptr;
    for (const FFSubtitleTrackPtr &held : m_asset->subtitleTracks()) {
        if (held->isSameTrack(*track))
            return held;
    }
    return nullptr;
}

// Needs an asset and a non-null version. The track keeps its position in the list, and if no held
// track matches, the list goes back unchanged.
void Document::replaceSubtitleTrackVersion(const FFSubtitleTrackPtr &version, bool announceTracks)
{
    QList<FFSubtitleTrackPtr> tracks = m_asset->subtitleTracks();
    for (FFSubtitleTrackPtr &held : tracks) {
        if (held->isSameTrack(*version))
            held = version;
    }
    // The current track is a separate pointer, so it has to be swapped as well; otherwise the
    // asset would be given a current track that is no longer in its list.
    FFSubtitleTrackPtr current = m_asset->currentSubtitleTrack();
    if (current && current->isSameTrack(*version))
        current = version;
    m_asset->setSubtitleTracks(tracks, current, announceTracks);
}

void Document::setCurrentSubtitleTrack(const FFSubtitleTrackPtr &track)
{
    if (!m_asset)
        return;
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    // A null track passes this test and clears the choice, while a non-null track the document
    // does not hold leaves the current one alone.
    if (track && !held)
        return;
    m_asset->setSubtitleTracks(m_asset->subtitleTracks(), held);
}

void Document::selectPreferredSubtitleTrack()
{
    if (m_asset)
        m_asset->setSubtitleTracks(m_asset->subtitleTracks(),
                                   preferredSubtitleTrack(m_asset->subtitleTracks(), m_preferredSubtitleLanguageCode));
}

void Document::removeSubtitleTrack(const FFSubtitleTrackPtr &track)
{
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    if (!held)
        return;
    QList<FFSubtitleTrackPtr> tracks = m_asset->subtitleTracks();
    tracks.removeOne(held);
    // The first remaining track becomes current even if the removed one was not; removing the last
    // track leaves none current.
    m_asset->setSubtitleTracks(tracks, tracks.isEmpty() ? FFSubtitleTrackPtr() : tracks.first());
}

void Document::setSubtitleTrackLanguage(const FFSubtitleTrackPtr &track, const QString &code)
{
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    if (!held || held->languageCode() == code)
        return;
    replaceSubtitleTrackVersion(held->withLanguageCode(code), true);
}

void Document::setSubtitleTrackWritingDirection(const FFSubtitleTrackPtr &track, int direction)
{
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    if (!held)
        return;
    // The style is copied first because other versions of the track, such as those held by an
    // export, may still refer to the old object.
    const FFSubtitleStylePtr style = held->subtitleStyle()->copy();
    // Values other than 1 and 2 fall back to automatic: 2 stays 2, while 3 or -1 becomes 0.
    style->writingDirection = (direction == 1 || direction == 2) ? direction : 0;
    replaceSubtitleTrackVersion(held->withSubtitleStyle(style), false);
    Q_EMIT subtitleStyleChanged();
}

void Document::setSubtitleTrackUsesFileStyles(const FFSubtitleTrackPtr &track, bool use)
{
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    if (!held || held->kind() != SubtitleKind::StyledScript || held->useFileStyles() == use)
        return;
    // The track list is not announced, since only the drawing changes; the style signal below does
    // that job.
    replaceSubtitleTrackVersion(held->withUseFileStyles(use), false);
    Q_EMIT subtitleStyleChanged();
}

// The edit function works on a private copy, which then goes into a new version of the track. The
// signal is emitted even without a current track, so receiving it does not prove that a style
// changed.
void Document::editCurrentSubtitleStyle(const std::function<void(FFSubtitleStyle &style)> &edit)
{
    const FFSubtitleTrackPtr track = m_asset ? m_asset->currentSubtitleTrack() : nullptr;
    if (track) {
        const FFSubtitleStylePtr style = track->subtitleStyle()->copy();
        edit(*style);
        replaceSubtitleTrackVersion(track->withSubtitleStyle(style), false);
        // Marks the track by id, which its versions share, so currentSubtitleStyleChanged() skips
        // it from now on.
        m_tracksWithOwnStyle.insert(track->id());
    }
    Q_EMIT subtitleStyleChanged();
}

void Document::changeFontStyle(int libraryIndex)
{
    const std::optional<QList<FFSubtitleStylePtr>> styles = SubtitleStyleLibrary::shared().decodedStyles();
    // An unreadable library or an index outside it changes no track but still emits the signal, so
    // listeners read the actual style again.
    if (!styles || libraryIndex < 0 || libraryIndex >= styles->size()) {
        Q_EMIT subtitleStyleChanged();
        return;
    }
    // The whole style is assigned, not just the font, so a writing direction set earlier on the
    // track is replaced by the library entry's.
    editCurrentSubtitleStyle([&](FFSubtitleStyle &style) { style = *styles->at(libraryIndex); });
}

void Document::changeFontSize(int sizeIndex)
{
    if (sizeIndex < 0 || sizeIndex >= kSubtitleFontSizeCount) {
        Q_EMIT subtitleStyleChanged();
        return;
    }
    editCurrentSubtitleStyle([&](FFSubtitleStyle &style) { style.fontSize = indexToFontSize(sizeIndex); });
}

void Document::changeFontColor(const QColor &color)
{
    const FFSubtitleTrackPtr track = m_asset ? m_asset->currentSubtitleTrack() : nullptr;
    if (!track)
        return;
    const FFSubtitleStylePtr style = track->subtitleStyle()->copy();
    style->fontColor = color;
    replaceSubtitleTrackVersion(track->withSubtitleStyle(style), false);
    Q_EMIT subtitleStyleChanged();
}

// Follows a change of the library's current style by value: a track takes the new style only if
// its own equals the previous one and it is not marked as styled on its own. With a null previous
// style no track matches. For example, of three tracks where one carries the previous style, one
// is marked and one differs, only the first changes.
void Document::currentSubtitleStyleChanged(const FFSubtitleStylePtr &previous, const FFSubtitleStylePtr &current)
{
    if (!m_asset || !current)
        return;
    QList<FFSubtitleTrackPtr> tracks = m_asset->subtitleTracks();
    FFSubtitleTrackPtr currentTrack = m_asset->currentSubtitleTrack();
    bool changed = false;
    for (FFSubtitleTrackPtr &track : tracks) {
        if (m_tracksWithOwnStyle.contains(track->id()))
            continue;
        const FFSubtitleStyle &style = *track->subtitleStyle();
        const bool carriesPrevious = previous && style == *previous;
        if (carriesPrevious && !(style == *current)) {
            const bool isCurrent = currentTrack && currentTrack->isSameTrack(*track);
            // Each track gets its own copy, so no two of them share one style object.
            track = track->withSubtitleStyle(current->copy());
            if (isCurrent)
                currentTrack = track;
            changed = true;
        }
    }
    // Without a match the asset is not touched and no signal goes out.
    if (!changed)
        return;
    m_asset->setSubtitleTracks(tracks, currentTrack, false);
    Q_EMIT subtitleStyleChanged();
}

// Three sources are tried in order: the style set on this document, the one stored in the
// settings, then the built-in default. Stored data that does not decode gives null and falls
// through to the default.
FFSubtitleStylePtr Document::styleForNewTracks() const
{
    if (m_styleForNewTracks)
        return m_styleForNewTracks->copy();
    if (FFSubtitleStylePtr current
        = FFSubtitleStyle::decodeFromData(Settings::instance().dataValue(SettingsKeys::currentSubtitleStyle)))
        return current;
    return FFSubtitleStyle::defaultSubtitleStyle();
}

// Merges one import into the track list. A file whose path is already held replaces that track,
// and the replacement moves to the end of the list. Work is done on local copies and given to the
// asset once at the end, so its listeners do not see half-merged lists.
void Document::addSubtitleTracksFromExternalFiles(const SubtitleImportResult &result)
{
    // Tracks may only be changed on the document's thread; a hand-back from another one is logged
    // and its result is dropped.
    if (QThread::currentThread() != thread()) {
        qCWarning(lcDocument, "%s: Not on the main thread!", metaObject()->className());
        return;
    }
    // Reported before the files are merged, so an import that partly failed emits the error and
    // still adds what could be read.
    if (!result.rejections.isEmpty())
        Q_EMIT subtitleImportFailed(errorForRejections(result.rejectionErrors()));
    if (!m_asset)
        return;

    QList<FFSubtitleTrackPtr> tracks = m_asset->subtitleTracks();
    FFSubtitleTrackPtr current = m_asset->currentSubtitleTrack();
    FFSubtitleTrackPtr lastTrack;
    bool manuallyAdded = false;
    bool rereadOnly = true; // every record read a file of a track again, not by hand
    int added = 0;
    for (const ImportedFile &file : result.files) {
        FFSubtitleTrackInit init = file.trackInit();
        init.embedded = false;
        init.subtitleStyle = styleForNewTracks();
        manuallyAdded = file.manuallyAdded;

        // Searches the list as changed so far, so a path occurring twice in one import ends up as
        // a single track.
        const auto same = std::find_if(tracks.begin(), tracks.end(),
                                       [&](const FFSubtitleTrackPtr &t) { return t->filePath() == init.filePath; });
        // Read again after a change on disk: the same track, keeping the language and style
        // (writing direction) the user gave it. A file added again by hand starts afresh.
        const bool reread = same != tracks.end() && !manuallyAdded;
        rereadOnly = rereadOnly && reread;
        if (reread) {
            // A language already known on the old track wins over the newly read one; an empty one
            // lets the new value stand.
            if (!(*same)->languageCode().isEmpty())
                init.languageCode = (*same)->languageCode();
            init.subtitleStyle = (*same)->subtitleStyle();
            init.forcedOnly = (*same)->forcedOnly();
        }
        FFSubtitleTrackPtr track = file.makeTrack(init);
        if (reread) {
            // Takes over the old track's identity, so that callers still holding an earlier
            // version can find this one through heldVersionOf().
            track = track->asVersionOf(**same);
            if (!(*same)->useFileStyles())
                track = track->withUseFileStyles(false);
        }
        // The current pointer is moved over before the erase, because erasing invalidates the
        // iterator; the append has to come after it for the same reason.
        if (same != tracks.end()) {
            if (current && current->isSameTrack(**same))
                current = track;
            tracks.erase(same);
        }
        tracks.append(track);
        lastTrack = track;
        ++added;
    }
    if (added == 0)
        return;
    // A replaced current track stays current; a re-read changes no other choice.
    if (!rereadOnly)
        current = added == 1 ? lastTrack : preferredSubtitleTrack(tracks, m_preferredSubtitleLanguageCode);
    // By now the choice is settled. Re-reading one file keeps the current track, one new file
    // becomes current, and one re-read plus one new file counts as two, so the preferred language
    // chooses among all tracks, old ones included.
    m_asset->setSubtitleTracks(tracks, current);
    Q_EMIT subtitleTracksAdded(added, manuallyAdded);
}

void Document::setSubtitleTrackForcedOnly(const FFSubtitleTrackPtr &track, bool on)
{
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    if (!held || held->kind() != SubtitleKind::BitmapPictures || held->forcedOnly() == on)
        return;
    replaceSubtitleTrackVersion(held->withForcedOnly(on), true);
}

// The track does not change here: the file is queued for reading, and the new version arrives with
// the hand-back.
void Document::setCurrentSubtitleTrackEncoding(int encoding)
{
    const FFSubtitleTrackPtr track = m_asset ? m_asset->currentSubtitleTrack() : nullptr;
    if (!track || track->embedded() || track->filePath().isEmpty() || encoding <= 0)
        return;
    // Remembered even if the track already has this encoding, which turns a detected encoding into
    // a chosen one that later re-reads keep.
    m_chosenEncodings.insert(track->filePath(), encoding);
    if (track->encoding() != encoding)
        queueImport({track->filePath()}, false, encoding);
}

// Empty cues are refused, so a synchronization without a result cannot wipe the track.
void Document::synchronizeSubtitleTrack(const FFSubtitleTrackPtr &track, const QList<FFSubtitleItemPtr> &cues)
{
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    if (!held || cues.isEmpty())
        return;
    // Saved before the replacement, and per synchronization: after two runs on one track the list
    // holds the original cues and then those of the first run, so two reverts lead back to the
    // original.
    m_cuesBeforeSynchronization.append(CuesBeforeSynchronization{held->id(), held->subtitlesArray()});
    const FFSubtitleTrackPtr version = held->withSubtitlesArray(cues);
    replaceSubtitleTrackVersion(version, true);
    Q_EMIT subtitleTimesChanged(version);
}

// Compares ids only, so any version of the track will do.
bool Document::canRevertSynchronization(const FFSubtitleTrackPtr &track) const
{
    return track
        && std::any_of(m_cuesBeforeSynchronization.begin(), m_cuesBeforeSynchronization.end(),
                       [&track](const CuesBeforeSynchronization &c) { return c.trackId == track->id(); });
}

void Document::revertSynchronization(const FFSubtitleTrackPtr &track)
{
    const FFSubtitleTrackPtr held = heldVersionOf(track);
    // Searches from the end for this track's latest entry and passes over those of other tracks.
    // With entries A, B, A, reverting A takes the third and leaves A, B. A track that is not held
    // skips the loop.
    for (qsizetype i = m_cuesBeforeSynchronization.size() - 1; held && i >= 0; --i) {
        if (m_cuesBeforeSynchronization[i].trackId != held->id())
            continue;
        // The version held now keeps whatever else changed since (its language, its style).
        const FFSubtitleTrackPtr version = held->withSubtitlesArray(m_cuesBeforeSynchronization.takeAt(i).cues);
        replaceSubtitleTrackVersion(version, true);
        Q_EMIT subtitleTimesChanged(version);
        return;
    }
}
