/*
 * Lets the user add, choose, adjust, export and remove subtitle tracks, and choose the audio
 * track, from a control-bar button with its popover and from the Subtitles menu. The commands
 * first check that the document and the track are there, then leave the change to the document or
 * its asset. Menu entries keep the track they were made for, but the document may hold a newer
 * version by the time one is used, so fillTrackActionMenu and exportTrack ask heldVersionOf first.
 * The file panels do not block: their outcome arrives in a `finished` handler, and one panel of
 * each kind can be open at a time.
 */
#include "ui/document/SubtitleTracksController.h"

#include "app/ReferenceTables.h"
#include "document/Document.h"
#include "document/SubtitleFileWatcher.h"
#include "platform/system/Workspace.h"
#include "subtitles/SubtitleFiles.h"
#include "subtitles/formats/SubtitleFormatTable.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/LanguagePicker.h"
#include "ui/document/SubtitleSearch.h"
#include "ui/document/SubtitleSyncController.h"
#include "ui/document/TrackChooserPopover.h"
#include "ui/widgets/AppMenus.h"
#include "ui/widgets/QVDiscreetAlertView.h"
#include "ui/widgets/RevealFile.h"
#include "ui/widgets/SymbolIcons.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace {

// Asks for the icon of a made-up name, such as "file.srt" for "srt", so no real file is needed;
// the theme's plain text icon stands in when the provider has none.
QIcon iconForFileType(const QString &extension)
{
    static QFileIconProvider provider;
    const QIcon themed = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    const QIcon icon = provider.icon(QFileInfo(QStringLiteral("file.") + extension));
    return icon.isNull() ? themed : icon;
}

} // namespace

SubtitleTracksController::SubtitleTracksController(Document *document, DocumentWindow *window,
                                                   std::function<QWidget *()> chooserAnchor, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_window(window)
    , m_chooserAnchor(std::move(chooserAnchor))
{
    Document *doc = document;

    m_chooserButton = new QToolButton;
    m_chooserButton->setObjectName(QStringLiteral("audioAndSubtitlesButton"));
    m_chooserButton->setIcon(symbolIcon(Symbol::CaptionsBubble));
    m_chooserButton->setToolTip(tr("Audio and Subtitles"));
    m_chooserButton->setAccessibleName(m_chooserButton->toolTip());
    m_chooserButton->setAutoRaise(true);
    // Clicking the button must not take the keyboard focus away from the window.
    m_chooserButton->setFocusPolicy(Qt::NoFocus);
    connect(m_chooserButton, &QToolButton::clicked, this, &SubtitleTracksController::showTrackChooser);
    window->addControlBarWidget(m_chooserButton);

    m_subtitlesMenu = appMenu(window, AppMenu::Subtitles);
    // Filled again each time it is about to open, so its check marks and track lists show the
    // state of that moment.
    connect(m_subtitlesMenu, &QMenu::aboutToShow, this, &SubtitleTracksController::fillSubtitlesMenu);
    fillSubtitlesMenu();

    m_watcher = new SubtitleFileWatcher(doc, this);
    m_sync = new SubtitleSyncController(doc, window, this);
    connect(doc, &Document::subtitleTracksAdded, this, &SubtitleTracksController::subtitleTracksAdded);
    // The player view redraws on its own from the document's notices.
    connect(doc, &Document::subtitleTimesChanged, this, &SubtitleTracksController::tracksEdited);
    if (FFAsset *asset = doc->asset()) {
        // Only a popover on screen needs refreshing here; the menu is made anew when it opens.
        connect(asset, &FFAsset::subtitleTracksChanged, this, [this] {
            if (m_popover && m_popover->isVisible())
                m_popover->setupContentArray();
        });
    }
}

SubtitleTracksController::~SubtitleTracksController()
{
    // These are QPointers: whatever has already been deleted, by its parent or on closing, reads
    // as null here, and deleting null does nothing.
    delete m_popover.data();
    delete m_filePanel.data();
    delete m_exportPanel.data();
}

// Null when the window, its player view or the loaded asset is missing, so callers test the result
// before they pause or play.
FFPlayerSession *SubtitleTracksController::loadedSession() const
{
    FFPlayerLayerView *view = m_window ? m_window->playerView() : nullptr;
    return view && view->asset() ? view->session() : nullptr;
}

// The list is built on the first call and kept, so the returned reference stays valid. The first
// extension of a format is the one its exported files get, so each exportable format must list at
// least one.
const QList<SubtitleExportFormat> &SubtitleTracksController::exportFormats()
{
    static const QList<SubtitleExportFormat> formats = [] {
        QList<SubtitleExportFormat> list;
        for (const SubtitleFormat *format : exportableFormats())
            list.append({format->displayName(), format->extensions.first(), format->menuIconType(), format->write});
        return list;
    }();
    return formats;
}

// Turns a row of the encodings pop-up into an encoding. Row 0 is "Automatic" and row 1 the
// separator, so the entries start at row 2: row 4 gives entry 2. With three encodings the last
// valid row is 4, since 5 - 2 is no longer below 3. Rows outside the entries, -1 for no selection
// included, give nullopt, which leaves the choice of encoding to the import.
std::optional<int> SubtitleTracksController::encodingForMenuIndex(int index)
{
    const QList<EncodingEntry> &encodings = encodingsArray();
    if (index < 2 || index - 2 >= encodings.size())
        return std::nullopt;
    return static_cast<int>(encodings.at(index - 2).code);
}

// Puts the export next to the movie, named after it. "/films/Night.Train.mkv" with language "eng"
// and extension "srt" gives "/films/Night.Train.eng.srt"; without a language it is
// "/films/Night.Train.srt". Only the movie's last suffix is dropped, so dots within the name
// survive.
QString SubtitleTracksController::proposedExportPath(const QString &moviePath, const FFSubtitleTrack &track,
                                                     const SubtitleExportFormat &format)
{
    const QFileInfo movie(moviePath);
    QString name = movie.completeBaseName();
    const QString language = track.languageCodeISO6392();
    if (!language.isEmpty())
        name += QLatin1Char('.') + language;
    name += QLatin1Char('.') + format.extension;
    return movie.absoluteDir().filePath(name);
}

// Opens the panel and returns; the import happens in the `finished` handler. A call while the
// panel is still open does nothing.
void SubtitleTracksController::addSubtitlesFromFile()
{
    Document *doc = document();
    if (!doc || !m_window || m_filePanel)
        return;
    DocumentWindow *window = m_window;
    auto *panel = new QFileDialog(window, tr("Add Subtitles"));
    panel->setObjectName(QStringLiteral("subtitleFilePanel"));
    // The encoding row below is added to the dialog's own widget layout, which a native dialog
    // would not show.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    // Each extension is listed in both cases: "srt" adds "*.srt" and "*.SRT".
    for (const QString &extension : subtitleFileExtensions())
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    panel->setNameFilter(tr("Subtitle files (%1)").arg(patterns.join(QLatin1Char(' '))));
    panel->setDirectory(QFileInfo(doc->fileURL()).absolutePath());
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);

    auto *encodings = new QComboBox(panel);
    encodings->setObjectName(QStringLiteral("encodingsPopUpButton"));
    encodings->addItem(tr("Automatic"));
    // The separator takes up index 1, which encodingForMenuIndex counts on; another fixed row here
    // would mean changing its 2 as well.
    encodings->insertSeparator(1);
    for (const EncodingEntry &entry : encodingsArray())
        encodings->addItem(entry.name, entry.code);
    encodings->setCurrentIndex(0);
    auto *label = new QLabel(tr("Text encoding:"), panel);
    label->setBuddy(encodings);
    encodings->setAccessibleName(tr("Text encoding"));
    // Adds a new last row, with the label in column 0 and the pop-up over the remaining columns:
    // in a grid of three columns it spans two.
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(encodings, row, 1, 1, grid->columnCount() - 1);
    }
    m_filePanel = panel;
    m_encodingsPopUp = encodings;

    // Playback pauses while the panel is open and resumes only if it was running before, so a
    // movie the user had paused stays paused.
    FFPlayerSession *session = loadedSession();
    const bool wasPlaying = session && session->rate() != 0;
    if (session)
        session->pause();
    QPointer<SubtitleTracksController> self(this);
    connect(panel, &QFileDialog::finished, this, [self, panel, encodings, wasPlaying](int result) {
        if (!self)
            return;
        // WA_DeleteOnClose deletes the panel later, not at once. Clearing the pointer here lets
        // the next call open a new panel straight away, while `panel` can still be read below.
        self->m_filePanel = nullptr;
        if (result == QDialog::Accepted) {
            const QStringList files = panel->selectedFiles();
            if (!files.isEmpty() && self->document())
                self->document()->importSubtitleFiles(files, encodingForMenuIndex(encodings->currentIndex()));
        }
        // The session is looked up again, since the one paused before may be gone by now. This
        // runs after a cancel too.
        if (FFPlayerSession *session = self->loadedSession(); wasPlaying && session)
            session->play();
    });
    panel->open();
}

void SubtitleTracksController::searchSubtitlesUsingDredgery()
{
    if (m_window)
        SubtitleSearch::searchSubtitlesUsingDredgery(document(), m_window);
}

void SubtitleTracksController::showTrackChooser()
{
    if (!m_window)
        return;
    // Made on first use and then kept for later openings.
    if (!m_popover)
        m_popover = new TrackChooserPopover(this, m_window);
    // In full screen the control bar is hidden: the floating panel's button opens it.
    QWidget *anchor = m_chooserAnchor ? m_chooserAnchor() : nullptr;
    m_popover->popUp(anchor ? anchor : m_chooserButton);
}

void SubtitleTracksController::closeTrackChooser()
{
    if (m_popover)
        m_popover->close();
}

// A null track is ignored: unlike subtitles, the audio cannot be switched off here.
void SubtitleTracksController::selectAudioTrack(const FFAudioTrackPtr &track)
{
    Document *doc = document();
    if (!doc || !doc->asset() || !track)
        return;
    // The player view follows the asset's current audio track.
    doc->asset()->setCurrentAudioTrack(track);
    Q_EMIT tracksEdited();
}

// A null track is a valid choice here, the menu's "Off", and goes on to the document like any
// other.
void SubtitleTracksController::selectSubtitleTrack(const FFSubtitleTrackPtr &track)
{
    Document *doc = document();
    if (!doc || !doc->asset())
        return;
    // The player view follows the current subtitle track: none removes the drawn subtitles.
    doc->setCurrentSubtitleTrack(track);
    Q_EMIT tracksEdited();
}

void SubtitleTracksController::setTrackLanguage(const FFSubtitleTrackPtr &track, const QString &code)
{
    if (!track || !document())
        return;
    document()->setSubtitleTrackLanguage(track, code);
    Q_EMIT tracksEdited();
}

// `direction` is the tag of the Writing Direction menu: 0 automatic, 1 right to left, 2 left to
// right.
void SubtitleTracksController::setTrackWritingDirection(const FFSubtitleTrackPtr &track, int direction)
{
    if (!track || !document())
        return;
    document()->setSubtitleTrackWritingDirection(track, direction);
    Q_EMIT tracksEdited();
}

void SubtitleTracksController::setTrackUsesFileStyles(const FFSubtitleTrackPtr &track, bool use)
{
    if (!track || !document())
        return;
    document()->setSubtitleTrackUsesFileStyles(track, use);
    Q_EMIT tracksEdited();
}

// Finds the track's present version, asks for a file name and writes the track once the panel is
// accepted. A track the document no longer holds, or an export panel already open, makes the call
// do nothing.
void SubtitleTracksController::exportTrack(const FFSubtitleTrackPtr &shownTrack, const SubtitleExportFormat &format)
{
    Document *doc = document();
    // The menu may have been made before the track's last change: its version now.
    const FFSubtitleTrackPtr track = doc ? doc->heldVersionOf(shownTrack) : nullptr;
    if (!doc || !track || !m_window || m_exportPanel)
        return;
    auto *panel = new QFileDialog(m_window, tr("Export Subtitles"));
    panel->setObjectName(QStringLiteral("exportSubtitlePanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // Added to a name typed without a suffix: "movie" becomes "movie.srt" for a format with
    // extension "srt".
    panel->setDefaultSuffix(format.extension);
    panel->setNameFilter(tr("%1 (*.%2)").arg(format.title, format.extension));
    const QString proposed = proposedExportPath(doc->fileURL(), *track, format);
    // The panel takes folder and name apart: "/films/Night.eng.srt" sets the folder "/films" and
    // fills in "Night.eng.srt".
    panel->setDirectory(QFileInfo(proposed).absolutePath());
    panel->selectFile(QFileInfo(proposed).fileName());
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_exportPanel = panel;
    QPointer<SubtitleTracksController> self(this);
    // The handler keeps its own copies of the track pointer and the format, so what is written is
    // the version found when the panel opened, even if the document drops it meanwhile.
    connect(panel, &QFileDialog::finished, this, [self, panel, track, format](int result) {
        if (!self)
            return;
        self->m_exportPanel = nullptr;
        if (result != QDialog::Accepted || panel->selectedFiles().isEmpty())
            return;
        Error error;
        // A failed write is reported on the movie window; a successful one ends without a message.
        if (!format.write(*track, panel->selectedFiles().first(), &error))
            DocumentController::sharedDocumentController().presentError(error, self->m_window);
    });
    panel->open();
}

void SubtitleTracksController::revealTrack(const FFSubtitleTrackPtr &track)
{
    if (!track || !document())
        return;
    // An embedded track, or one without a path, has no file of its own, so the movie's file is
    // shown instead.
    revealFileOrSayWhere(track->embedded() || track->filePath().isEmpty() ? document()->fileURL() : track->filePath(),
                         m_window);
}

void SubtitleTracksController::removeTrack(const FFSubtitleTrackPtr &track)
{
    Document *doc = document();
    if (!doc || !doc->asset() || !track)
        return;
    // The document may leave the track in place. The count tells: 3 tracks before and 3 after
    // means nothing was removed, and tracksEdited is not emitted.
    const int before = doc->asset()->subtitleTracks().size();
    doc->removeSubtitleTrack(track);
    if (doc->asset()->subtitleTracks().size() == before)
        return;
    Q_EMIT tracksEdited();
}

namespace {

// The picker for `track`'s language, over the movie window; the languages the movie's tracks
// use are suggested.
void openLanguagePicker(SubtitleTracksController *tracks, const FFSubtitleTrackPtr &track)
{
    Document *doc = tracks->document();
    DocumentWindow *window = tracks->window();
    if (!doc || !doc->asset() || !window || !track)
        return;
    // Codes are gathered from subtitle and audio tracks alike, repeats included;
    // suggestedLanguageCodes makes the suggestions from them.
    QStringList used;
    for (const FFSubtitleTrackPtr &other : doc->asset()->subtitleTracks())
        used.append(other->languageCode());
    for (const FFAudioTrackPtr &audio : doc->asset()->audioTracks())
        used.append(audio->languageCode);
    auto *picker = new LanguagePicker(LanguagePicker::suggestedLanguageCodes(used), track->languageCode(), window);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setWindowModality(Qt::WindowModal);
    QPointer<SubtitleTracksController> self(tracks);
    // The choice goes through setTrackLanguage, so it makes the same checks and emits the same
    // signal as other edits.
    QObject::connect(picker, &LanguagePicker::languageChosen, tracks, [self, track](const QString &code) {
        if (self)
            self->setTrackLanguage(track, code);
    });
    picker->open();
}

} // namespace

// Fills `menu` with the commands for one track, replacing what it held. Which entries appear or
// are enabled depends on the track's kind: styled scripts gain the switch for the file's styles,
// while pictures gain "Forced Only" and lose writing direction and export.
void SubtitleTracksController::fillTrackActionMenu(QMenu *menu, const FFSubtitleTrackPtr &shownTrack)
{
    menu->clear();
    // The newest version of the track: its language and style are the ones to check.
    const FFSubtitleTrackPtr held = document() ? document()->heldVersionOf(shownTrack) : nullptr;
    // When the document no longer holds the track, the menu is still made, from the version that
    // was passed in.
    const FFSubtitleTrackPtr track = held ? held : shownTrack;
    if (!track)
        return;
    QPointer<SubtitleTracksController> self(this);

    // About 480 languages: a searchable picker, not a menu that runs off the screen.
    QAction *language = menu->addAction(tr("Language…"));
    language->setObjectName(QStringLiteral("languageAction"));
    connect(language, &QAction::triggered, this, [self, track] {
        if (self)
            openLanguagePicker(self, track);
    });

    QMenu *direction = menu->addMenu(tr("Writing Direction"));
    direction->setObjectName(QStringLiteral("writingDirectionMenu"));
    // The group is exclusive: checking one direction unchecks the others.
    auto *group = new QActionGroup(direction);
    const int current = track->subtitleStyle()->writingDirection;
    const QList<QPair<QString, int>> directions{
        {tr("Automatic"), 0}, {tr("Right to Left"), 1}, {tr("Left to Right"), 2}};
    for (const auto &[title, tag] : directions) {
        QAction *item = direction->addAction(title);
        item->setData(tag);
        item->setCheckable(true);
        item->setChecked(tag == current);
        group->addAction(item);
        // `tag = tag` makes a plain copy, because C++17 does not let a lambda capture a structured
        // binding by its name alone.
        connect(item, &QAction::triggered, this, [self, track, tag = tag] {
            if (self)
                self->setTrackWritingDirection(track, tag);
        });
    }

    if (track->kind() == SubtitleKind::StyledScript) {
        QAction *fileStyles = menu->addAction(tr("Use the File's Styles"));
        fileStyles->setObjectName(QStringLiteral("useFileStylesAction"));
        fileStyles->setCheckable(true);
        // Set before the connection below: `toggled` also fires when code changes the check mark,
        // so in the other order merely filling the menu would count as an edit.
        fileStyles->setChecked(track->useFileStyles());
        connect(fileStyles, &QAction::toggled, this, [self, track](bool on) {
            if (self)
                self->setTrackUsesFileStyles(track, on);
        });
    }

    QMenu *exportMenu = menu->addMenu(tr("Export"));
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    // The text formats are written from cues: a track of pictures has none.
    exportMenu->setEnabled(track->hasTextCues());
    for (const SubtitleExportFormat &format : exportFormats()) {
        QAction *item = exportMenu->addAction(iconForFileType(format.iconType), format.title);
        connect(item, &QAction::triggered, this, [self, track, format] {
            if (self)
                self->exportTrack(track, format);
        });
    }

    // Pictures have no text to turn around or to write out; they may be shown forced only.
    const bool pictures = track->kind() == SubtitleKind::BitmapPictures;
    // Disabling the menu's own action greys out its entry in the parent menu, so the submenu
    // cannot be opened.
    direction->menuAction()->setEnabled(!pictures);
    exportMenu->menuAction()->setEnabled(!pictures);
    if (pictures) {
        QAction *forcedOnly = menu->addAction(tr("Forced Only"));
        forcedOnly->setObjectName(QStringLiteral("forcedOnlyAction"));
        forcedOnly->setCheckable(true);
        // Set before connecting to `toggled`, as with the file's styles above.
        forcedOnly->setChecked(track->forcedOnly());
        // Without a forced picture the switch would blank the track (DVB keeps no such mark).
        forcedOnly->setEnabled(track->forcedOnly()
                               || (track->bitmapSubtitles() && track->bitmapSubtitles()->forcedCount() > 0));
        connect(forcedOnly, &QAction::toggled, this, [self, track](bool on) {
            if (self && self->document())
                self->document()->setSubtitleTrackForcedOnly(track, on);
        });
    }

    m_sync->addActions(menu, track);

    QAction *reveal = menu->addAction(tr("Show in File Manager"));
    connect(reveal, &QAction::triggered, this, [self, track] {
        if (self)
            self->revealTrack(track);
    });
    QAction *remove = menu->addAction(tr("Remove"));
    connect(remove, &QAction::triggered, this, [self, track] {
        if (self)
            self->removeTrack(track);
    });
}

// Rebuilds this controller's part of the Subtitles menu: first it removes the entries noted by the
// last fill, then adds the new ones and notes them for the next. Without an asset only the three
// general commands appear, and without subtitle tracks the track submenus are left out.
void SubtitleTracksController::fillSubtitlesMenu()
{
    QMenu *menu = m_subtitlesMenu;
    Document *doc = document();
    if (!menu || !doc)
        return;
    // Only this controller's entries are made anew: the menu also holds the style commands.
    for (const QPointer<QAction> &action : std::as_const(m_subtitlesMenuActions)) {
        if (!action)
            continue;
        // Taking an action out of the menu does not delete it. A submenu owns the action that
        // opens it, so there the submenu is deleted; a plain entry is deleted itself. Deletion is
        // deferred because this also runs from the menu's own aboutToShow signal.
        menu->removeAction(action);
        if (QMenu *submenu = action->menu(); submenu && submenu->parent() == menu)
            submenu->deleteLater();
        else if (action->parent() == menu)
            action->deleteLater();
    }
    m_subtitlesMenuActions.clear();
    // Taken after the old entries are out and before new ones go in, so whatever is not in this
    // list by the end belongs to this controller.
    const QList<QAction *> shared = menu->actions();
    // Its destructor notes the new entries on each way out of the function, the early returns
    // included; an entry missed there would stay and be doubled at the next fill. It refers to
    // `menu` and `shared`, which are declared earlier and so outlive it.
    struct NoteOwnEntries {
        QMenu *menu;
        const QList<QAction *> &shared;
        QList<QPointer<QAction>> &own;
        ~NoteOwnEntries()
        {
            for (QAction *action : menu->actions()) {
                if (!shared.contains(action))
                    own.append(action);
            }
        }
    } noteOwnEntries{menu, shared, m_subtitlesMenuActions};
    // Separates the new entries from those of others. It is added after `shared` was taken, so it
    // is removed with them next time.
    if (!shared.isEmpty())
        menu->addSeparator();
    QPointer<SubtitleTracksController> self(this);
    QAction *fromFile
        = menu->addAction(tr("Add Subtitles from File..."), this, &SubtitleTracksController::addSubtitlesFromFile);
    // The constructor fills the menu once, so the shortcut is there before the menu is first
    // opened.
    fromFile->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    menu->addAction(tr("Search Subtitles Using Dredgery..."), this,
                    &SubtitleTracksController::searchSubtitlesUsingDredgery);
    menu->addAction(tr("Audio and Subtitles..."), this, &SubtitleTracksController::showTrackChooser);
    FFAsset *asset = doc->asset();
    if (!asset)
        return;

    if (!asset->audioTracks().isEmpty()) {
        QMenu *audio = menu->addMenu(tr("Audio Track"));
        auto *group = new QActionGroup(audio);
        for (const FFAudioTrackPtr &track : asset->audioTracks()) {
            QAction *item = audio->addAction(audioTrackTitle(*track));
            item->setCheckable(true);
            // Audio tracks are matched by stream index, so another object for the same stream is
            // still checked; the subtitle tracks below are matched by the pointer itself.
            item->setChecked(asset->currentAudioTrack()
                             && asset->currentAudioTrack()->streamIndex == track->streamIndex);
            group->addAction(item);
            connect(item, &QAction::triggered, this, [self, track] {
                if (self)
                    self->selectAudioTrack(track);
            });
        }
    }

    const QList<FFSubtitleTrackPtr> tracks = asset->subtitleTracks();
    if (tracks.isEmpty())
        return;
    QMenu *subtitle = menu->addMenu(tr("Subtitle Track"));
    auto *group = new QActionGroup(subtitle);
    QAction *off = subtitle->addAction(tr("Off"));
    off->setCheckable(true);
    // With no current track "Off" is the checked entry, so the group shows the state in that case
    // too.
    off->setChecked(!asset->currentSubtitleTrack());
    group->addAction(off);
    connect(off, &QAction::triggered, this, [self] {
        if (self)
            self->selectSubtitleTrack({});
    });
    for (const FFSubtitleTrackPtr &track : tracks) {
        QAction *item = subtitle->addAction(tr("%1 (%2)").arg(subtitleTrackTitle(*track), subtitleTrackSource(*track)));
        item->setCheckable(true);
        item->setChecked(track == asset->currentSubtitleTrack());
        group->addAction(item);
        connect(item, &QAction::triggered, this, [self, track] {
            if (self)
                self->selectSubtitleTrack(track);
        });
    }
    // The synchronization entries appear twice for the current track: directly in this menu, and
    // in the submenu, where fillTrackActionMenu adds them again.
    if (const FFSubtitleTrackPtr current = asset->currentSubtitleTrack()) {
        m_sync->addActions(menu, current);
        QMenu *actions = menu->addMenu(tr("Current Subtitle Track"));
        actions->setObjectName(QStringLiteral("currentSubtitleTrackMenu"));
        fillTrackActionMenu(actions, current);
    }
}

// Refreshes an open popover whenever tracks were added, but shows the message only for tracks the
// user added by hand, and only if at least one was.
void SubtitleTracksController::subtitleTracksAdded(int added, bool manuallyAdded)
{
    if (m_popover && m_popover->isVisible())
        m_popover->setupContentArray();
    if (added <= 0 || !manuallyAdded || !m_window)
        return;
    DocumentWindow *window = m_window;
    FFPlayerLayerView *view = window->playerView();
    if (!view || !window)
        return;
    // The fixed maximum applies until the window is narrower than maximum and inset together; from
    // there the message narrows with the window.
    const double maxWidth = std::min(alertMaximumWidth, static_cast<double>(window->width() - alertWindowInset));
    QVDiscreetAlertView::showDiscreetAlertWithText(tr("Subtitles added successfully"), view, maxWidth,
                                                   QVDiscreetAlertView::displayTimeMs);
}
