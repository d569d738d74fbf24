#include "subtitles/SubtitleImportOperation.h"

#include "platform/reelcore/BitmapSubtitleDecoding.h"
#include "platform/reelcore/FFLanguages.h"
#include "platform/system/Logging.h"
#include "platform/system/ThreadHandOver.h"
#include "subtitles/SubtitleDecoding.h"
#include "subtitles/TextHelpers.h"
#include "subtitles/formats/SubtitleFormatTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("SubtitleImportOperation", text); }

enum class ReadStatus { Ok, Unreadable, TooLarge };

// Reads the whole file. Not memory-mapped: a file rewritten in place while it is read (the
// re-read of a changed file) would fault a mapping; a copy of a few MB costs nothing.
ReadStatus readWholeFile(const QString &path, QByteArray *bytes)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return ReadStatus::Unreadable;
    if (info.size() > SubtitleImportOperation::MaximumFileSize)
        return ReadStatus::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::Unreadable;
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ReadStatus::Unreadable;
    if (bytes->size() > SubtitleImportOperation::MaximumFileSize) {
        bytes->clear();
        return ReadStatus::TooLarge;
    }
    return ReadStatus::Ok;
}

struct LanguageNames {
    QString code;
    QString local; // in the user's language, lower case; empty when ICU has none
    QString english; // lower case
};

// The display names of every language code, in the order of the code list. Looking them up
// costs milliseconds per file, so each worker thread keeps its own list for the current
// interface language.
const QList<LanguageNames> &languageNames()
{
    thread_local QString locale;
    thread_local QList<LanguageNames> names;
    const QString current = QLocale().name();
    if (names.isEmpty() || locale != current) {
        names.clear();
        for (const QString &code : FFLanguages::languageCodes()) {
            names.append({code, languageDisplayName(code).toLower(),
                          languageDisplayName(code, QStringLiteral("en_US_POSIX")).toLower()});
        }
        locale = current;
    }
    return names;
}

} // namespace

FFSubtitleTrackInit ImportedFile::trackInit() const
{
    FFSubtitleTrackInit init;
    init.filePath = filePath;
    init.languageCode = languageTwoCharCode;
    init.encoding = encodingUsed;
    // A file of forced pictures alone is a forced track.
    if (kind == SubtitleKind::BitmapPictures && bitmapSubtitles)
        init.forced = bitmapSubtitles->allForced();
    return init;
}

FFSubtitleTrackPtr ImportedFile::makeTrack(const FFSubtitleTrackInit &init) const
{
    switch (kind) {
    case SubtitleKind::StyledScript:
        // A file without an events section is drawn from its cues by the text layer.
        if (styledScript)
            return FFSubtitleTrack::makeStyledScript(init, styledScript, subtitles);
        break;
    case SubtitleKind::BitmapPictures: return FFSubtitleTrack::makeBitmapPictures(init, bitmapSubtitles, kindName);
    case SubtitleKind::TextCues: break;
    }
    return FFSubtitleTrack::makeTextCues(init, subtitles);
}

QList<Error> SubtitleImportResult::rejectionErrors() const
{
    QList<Error> errors;
    for (const Rejection &rejection : rejections)
        errors.append(rejection.error);
    return errors;
}

SubtitleImportOperation::SubtitleImportOperation(QObject *doc, const QStringList &filesToImport, bool manually,
                                                 std::optional<int> encoding)
    : m_doc(doc)
    , m_forDocument(doc != nullptr)
    , m_filesToImport(filesToImport)
    , m_manuallyAdded(manually)
    , m_customEncoding(encoding)
{
}

void SubtitleImportOperation::startOn(QThreadPool &pool)
{
    ThreadHandOver::release(this);
    pool.start(this);
}

void SubtitleImportOperation::run()
{
    // Everything set before startOn() (the pool's thread may have run an earlier operation).
    ThreadHandOver::acquire(this);
    for (const QString &path : std::as_const(m_filesToImport)) {
        if (isCancelled())
            return;
        importFile(path, m_manuallyAdded);
    }
    if (!m_result.isEmpty() && !isCancelled())
        handBack();
}

void SubtitleImportOperation::handBack()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || (!m_forDocument && !m_handBack))
        return;
    // The document lives on the main thread and is only looked at there.
    QMetaObject::invokeMethod(
        app,
        [doc = m_doc, forDocument = m_forDocument, result = m_result, handBack = m_handBack, cancelled = m_cancelled] {
            // Cancelled while the hand-back waited for the main thread: dropped as well.
            if ((forDocument && !doc) || (cancelled && cancelled->load()))
                return;
            if (handBack)
                handBack(result);
            else
                qCWarning(lcSubtitles, "Failed to add subtitles");
        },
        Qt::QueuedConnection);
}

void SubtitleImportOperation::reject(const QString &path, Rejection::Reason reason, const QString &description,
                                     const QString &suggestion)
{
    const QString fileName = QFileInfo(path).fileName();
    m_result.rejections.append(
        {path, reason, Error::make(Error::appDomain(), 100, description, suggestion.arg(fileName), path)});
}

void SubtitleImportOperation::importFile(const QString &path, bool manuallyAdded)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    // The pictures of a VobSub pair are read through its index: once, when both files are asked for.
    if (isVobSubPictureFile(path)) {
        const QString index = QFileInfo(vobSubIndexFor(path)).absoluteFilePath();
        const bool indexToo = !vobSubIndexFor(path).isEmpty()
            && std::any_of(m_filesToImport.cbegin(), m_filesToImport.cend(),
                           [&](const QString &other) { return QFileInfo(other).absoluteFilePath() == index; });
        if (indexToo)
            return;
    }
    m_languageTwoCharCode.clear();
    int encodingUsed = -1;

    const auto couldNotRead = [&] {
        reject(path, Rejection::Reason::CouldNotRead, tr("Couldn't read file"),
               tr("%1 doesn't seem to be a text file."));
    };

    // Reads and decodes the text, once a format test or the reader needs it. False when the
    // file is rejected or skipped.
    QStringList lines;
    bool decoded = false;
    const auto decodeText = [&] {
        QByteArray bytes;
        const ReadStatus status = readWholeFile(path, &bytes);
        if (status == ReadStatus::TooLarge) {
            qCWarning(lcSubtitles).noquote() << "Subtitle file too large:" << path;
            couldNotRead();
            return false;
        }
        QString text;
        if (m_customEncoding) {
            if (status != ReadStatus::Ok || !SubtitleDecoding::decodeWithEncoding(bytes, *m_customEncoding, &text)) {
                couldNotRead();
                return false;
            }
            encodingUsed = *m_customEncoding;
        } else {
            if (status != ReadStatus::Ok)
                return false;
            const SubtitleDecoding decoding = SubtitleDecoding::decode(bytes, path);
            qCInfo(lcSubtitles).noquote()
                << QFileInfo(path).fileName() << decoding.detection.describe() << "decoded as" << decoding.decodedWith;
            text = decoding.text;
            encodingUsed = decoding.encodingUsed;
        }
        bytes.clear();
        // NUL is no text: a file padded with zero bytes (a download or copy cut short) would
        // otherwise end its last cue in a line of them.
        text.remove(QChar(u'\0'));
        lines = componentsSeparatedByLineSeparators(trimWhiteSpace(text));
        decoded = true;
        return true;
    };

    // The extension alone may choose the format (formats read from the file itself, or
    // ignored); otherwise the decoded text's first line does.
    const SubtitleFormat *format = formatForFile(path, extension);
    if (!format) {
        if (!decodeText())
            return;
        format = formatForText(lines.value(0), extension);
    }
    if (!format || !format->read) {
        if (!decoded && !decodeText())
            return;
        // Nothing but white space: no format to guess, and the user should hear why.
        if (std::all_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.trimmed().isEmpty(); })) {
            reject(path, Rejection::Reason::Empty, tr("The subtitle file is empty"), tr("%1 has no text in it."));
            return;
        }
        reject(path, Rejection::Reason::UnknownFormat, tr("Unknown subtitle file format"),
               tr("Can't figure out the subtitle file format for %1"));
        return;
    }
    if (format->reading == FormatReading::Lines && !decoded && !decodeText())
        return;
    m_languageTwoCharCode = getLanguageFromFilename(path);
    FormatOutput output = format->read({path, lines});
    if (format->reading == FormatReading::Ignored)
        return;
    lines.clear();
    if (!output.refusal.isEmpty()) {
        m_result.rejections.append(
            {path, Rejection::Reason::CouldNotRead,
             Error::make(Error::appDomain(), 100, tr("Couldn't read file"), output.refusal, path)});
        return;
    }
    if (!output.languageTwoCharCode.isNull())
        m_languageTwoCharCode = output.languageTwoCharCode;
    if (output.unreadTimingLines > 0) {
        qCWarning(lcSubtitles).noquote() << QFileInfo(path).fileName() << "- timing lines in no form the"
                                         << format->name << "reader reads, passed over:" << output.unreadTimingLines;
    }

    // Bitmap pictures come without cues; every other kind is its cues.
    const bool nothingRead = format->kind == SubtitleKind::BitmapPictures
        ? !output.bitmapSubtitles || output.bitmapSubtitles->pictures.isEmpty()
        : output.cues.isEmpty();
    if (nothingRead) {
        reject(path, Rejection::Reason::NoSubtitles, tr("Couldn't find any subtitles"),
               tr("%1 doesn't seem to contain any recognizable subtitles."));
        return;
    }
    tidy(output.cues);

    ImportedFile file;
    file.filePath = path;
    file.formatName = QString::fromLatin1(format->name);
    file.kind = format->kind;
    file.subtitles = std::move(output.cues);
    file.styledScript = std::move(output.styledScript);
    file.bitmapSubtitles = std::move(output.bitmapSubtitles);
    file.kindName = output.kindName;
    file.languageTwoCharCode = m_languageTwoCharCode;
    file.encodingUsed = encodingUsed;
    file.manuallyAdded = manuallyAdded;
    file.unreadTimingLines = output.unreadTimingLines;
    m_result.files.append(std::move(file));
}

namespace {

// A cue for `text` (and `styledText`) from `begin` to `end`, placed as `placement`.
FFSubtitleItemPtr cueWithText(const QString &text, const QString &styledText, double begin, double end,
                              const FFSubtitleItem &placement)
{
    FFSubtitleItemPtr cue = FFSubtitleItem::initWithLine(text, begin, end);
    if (!cue)
        return cue;
    cue->styledLine = styledText;
    cue->alignmentMode = placement.alignmentMode;
    cue->horizontalTextPosition = placement.horizontalTextPosition;
    cue->verticalTextPosition = placement.verticalTextPosition;
    cue->size = placement.size;
    return cue;
}

// The cues of a run that start together at `begin`, of which two or more have a length:
// between one end and the next, one cue holding the texts of those still showing, in file
// order. The cues without a length stay as they are.
void mendSharedStart(const QList<FFSubtitleItemPtr> &run, double begin, QList<FFSubtitleItemPtr> &out)
{
    QList<FFSubtitleItemPtr> lasting;
    for (const FFSubtitleItemPtr &cue : run) {
        if (cue->end_time > begin)
            lasting.append(cue);
        else
            out.append(cue);
    }
    QList<double> ends;
    for (const FFSubtitleItemPtr &cue : std::as_const(lasting))
        ends.append(cue->end_time);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    double from = begin;
    for (const double to : std::as_const(ends)) {
        QStringList texts;
        QStringList styledTexts;
        bool styled = false;
        const FFSubtitleItem *placement = nullptr;
        for (const FFSubtitleItemPtr &cue : std::as_const(lasting)) {
            if (cue->end_time < to)
                continue;
            placement = placement ? placement : cue.get();
            texts.append(cue->line);
            styledTexts.append(cue->styledLine.isEmpty() ? cue->line : cue->styledLine);
            styled = styled || !cue->styledLine.isEmpty();
        }
        if (placement) {
            if (FFSubtitleItemPtr cue
                = cueWithText(texts.join(u'\n'), styled ? styledTexts.join(u'\n') : QString(), from, to, *placement))
                out.append(cue);
        }
        from = to;
    }
}

} // namespace

void SubtitleImportOperation::tidy(QList<FFSubtitleItemPtr> &subtitles)
{
    // Cues that start together would all but the last be cut to no length below: while two
    // or more of them show, one cue holds their texts (file order), so each text shows as
    // long as the file says. Runs longer than this are left to the cutting (no file means
    // so many; merging them would grow the texts with the square of the run).
    constexpr qsizetype maximumMergedRun = 16;
    QList<FFSubtitleItemPtr> tidied;
    bool mended = false;
    for (qsizetype i = 0; i < subtitles.size();) {
        const double begin = subtitles[i]->begin_time;
        qsizetype j = i + 1;
        while (j < subtitles.size() && subtitles[j]->begin_time == begin)
            ++j;
        const QList<FFSubtitleItemPtr> run = subtitles.mid(i, j - i);
        const auto lasting = std::count_if(run.cbegin(), run.cend(),
                                           [begin](const FFSubtitleItemPtr &c) { return c->end_time > begin; });
        if (lasting >= 2 && run.size() <= maximumMergedRun) {
            mendSharedStart(run, begin, tidied);
            mended = true;
        } else {
            tidied.append(run);
        }
        i = j;
    }
    if (mended) {
        // The parts after a first end start later than their run.
        std::stable_sort(tidied.begin(), tidied.end(), [](const FFSubtitleItemPtr &a, const FFSubtitleItemPtr &b) {
            const double x = a->begin_time;
            const double y = b->begin_time;
            return x < y || (!std::isnan(x) && std::isnan(y));
        });
        subtitles = tidied;
    }
    for (qsizetype i = 0; i < subtitles.size(); ++i) {
        FFSubtitleItem &cue = *subtitles[i];
        if (i + 1 < subtitles.size() && cue.end_time > subtitles[i + 1]->begin_time)
            cue.setEnd_time(subtitles[i + 1]->begin_time);
        if (cue.begin_time == cue.end_time)
            qCInfo(lcSubtitles, "No duration");
    }
}

QString SubtitleImportOperation::getLanguageFromFilename(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    const qsizetype lastDot = name.lastIndexOf(u'.');
    const QString stem = lastDot >= 0 ? name.left(lastDot) : name;
    const qsizetype stemDot = stem.lastIndexOf(u'.');
    const QString code = stemDot >= 0 ? stem.mid(stemDot + 1) : stem;

    if (code.size() == 2 || code.size() == 3) {
        // Both lengths go to the table, language or not; a code it doesn't know has no
        // two-letter answer.
        const FFLanguageRecord *record = lang_for_code_s(code);
        return record ? record->code2 : QString();
    }

    for (const LanguageNames &names : languageNames()) {
        if (names.local.isEmpty())
            break;
        if (name.contains(names.local) || (!names.english.isEmpty() && name.contains(names.english)))
            return names.code;
    }
    return QStringLiteral("en");
}
