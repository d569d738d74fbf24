#include "subtitles/SubtitleImportOperation.h"

#include "platform/reelcore/BitmapSubtitleDecoding.h"
#include "platform/reelcore/FFLanguages.h"
#include "platform/system/Logging.h"
#include "subtitles/SubtitleDecoding.h"
#include "subtitles/TextHelpers.h"
#include "subtitles/formats/SubtitleFormats.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {

// Access to a security-scoped location for the lifetime of the object. Linux has no such
// scopes: opening and closing are no-ops, but every way out of a run still passes here.
class SecurityScopedAccess {
public:
    explicit SecurityScopedAccess(const QString &location) : m_location(location) {}
    ~SecurityScopedAccess() = default;
    SecurityScopedAccess(const SecurityScopedAccess &) = delete;
    SecurityScopedAccess &operator=(const SecurityScopedAccess &) = delete;

private:
    QString m_location;
};

QString tr(const char *text)
{
    return QCoreApplication::translate("SubtitleImportOperation", text);
}

// The format table, the one place where a file's format is chosen: the first rule that holds
// wins. A rule tests the file's extension or the first line of its decoded text; the text is
// decoded only when a rule needs it, so the formats read from the file itself (iTunes Timed
// Text) and the ones accepted and ignored (SCC) are chosen by their extension before that. A
// rule without a reader rejects the file as unknown.
using LineReader = SubtitleList (*)(const QStringList &);
using PathReader = SubtitleList (*)(const QString &path, QString *languageTwoCharCode);
using IgnoringReader = void (*)(const QString &path);

enum class Test { FirstLineStartsWith, ExtensionIs, FirstLineIsInteger, FirstLineIsSRTTiming };

struct FormatRule {
    Test test;
    const char *argument;
    LineReader lineReader = nullptr; // reads the decoded lines
    PathReader pathReader = nullptr; // reads the file itself
    IgnoringReader ignoringReader = nullptr; // accepts the file; no record, no rejection
};

const FormatRule kFormatTable[] = {
    {.test = Test::ExtensionIs, .argument = "itt", .pathReader = parse_iTunesTimedText_Subtitles},
    {.test = Test::ExtensionIs, .argument = "scc", .ignoringReader = parse_SCC_Subtitles},
    {Test::FirstLineStartsWith, "[INFORMATION]", parse_SUB_Subtitles},
    {Test::FirstLineStartsWith, "WEBVTT", parse_WEBVTT_Subtitles},
    {Test::FirstLineStartsWith, "[Script Info]", parse_ASS_SSA_Subtitles},
    {Test::FirstLineStartsWith, "!:", parse_ASS_SSA_Subtitles},
    {Test::FirstLineStartsWith, "{QTtext"},
    {Test::FirstLineStartsWith, "{", parse_MicroDVD_Subtitles},
    {Test::ExtensionIs, "stl", parse_STL_Subtitles},
    {Test::ExtensionIs, "sbv", parse_SBV_Subtitles},
    {Test::FirstLineIsInteger, nullptr, parse_SRT_Subtitles},
    // SubRip whose first cue has lost its number.
    {Test::FirstLineIsSRTTiming, nullptr, parse_SRT_Subtitles},
};

// A decimal integer and nothing else: white space around it and a sign allowed.
bool isBareInteger(const QString &line)
{
    const QString t = line.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-'))
        ++i;
    if (i == t.size())
        return false;
    for (; i < t.size(); ++i) {
        if (t.at(i) < u'0' || t.at(i) > u'9')
            return false;
    }
    return true;
}

bool holds(const FormatRule &rule, const QString &firstLine, const QString &extension)
{
    switch (rule.test) {
    case Test::FirstLineStartsWith: return firstLine.startsWith(QLatin1String(rule.argument));
    case Test::ExtensionIs: return extension == QLatin1String(rule.argument);
    case Test::FirstLineIsInteger: return isBareInteger(firstLine);
    case Test::FirstLineIsSRTTiming: return isSRTTimingLine(firstLine);
    }
    return false;
}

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
    QString local;   // in the user's language, lower case; empty when ICU has none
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

SubtitleImportOperation::SubtitleImportOperation(QObject *doc, const QStringList &filesToImport, bool manually,
                                                 std::optional<int> encoding, const QString &url)
    : m_doc(doc),
      m_forDocument(doc != nullptr),
      m_filesToImport(filesToImport),
      m_manuallyAdded(manually),
      m_customEncoding(encoding),
      m_securityScopedURL(url)
{
}

std::function<void()> SubtitleImportOperation::canceller() const
{
    return [flag = m_cancelled] { flag->store(true); };
}

void SubtitleImportOperation::run()
{
    const SecurityScopedAccess access(m_securityScopedURL);
    for (const QString &path : std::as_const(m_filesToImport))
        importFile(path, m_manuallyAdded);
    if (!m_rejectedFiles.isEmpty())
        m_importedObjects.insert(RejectedFilesKey, QVariant::fromValue(m_rejectedFiles));
    if (!m_importedObjects.isEmpty() && !isCancelled())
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
        [doc = m_doc, forDocument = m_forDocument, objects = m_importedObjects, handBack = m_handBack] {
            if (forDocument && !doc)
                return;
            if (handBack)
                handBack(objects);
            else
                qCWarning(lcSubtitles, "Failed to add subtitles");
        },
        Qt::QueuedConnection);
}

void SubtitleImportOperation::reject(const QString &path, const QString &description, const QString &suggestion)
{
    const QString fileName = QFileInfo(path).fileName();
    m_rejectedFiles.append(Error::make(Error::appDomain(), 100, description, suggestion.arg(fileName), path));
}

void SubtitleImportOperation::importBitmapFile(const QString &path, bool manuallyAdded)
{
    QString recordPath = path;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("sub")) {
        // The pictures of a VobSub pair are read through the index: once, when both are asked for.
        const QString index = vobSubIndexFor(path);
        if (!index.isEmpty()) {
            const QString wanted = QFileInfo(index).absoluteFilePath();
            for (const QString &other : std::as_const(m_filesToImport)) {
                if (QFileInfo(other).absoluteFilePath() == wanted)
                    return;
            }
            recordPath = index;
        }
    }
    const BitmapSubtitleFile file = readBitmapSubtitleFile(path, m_cancelled.get());
    if (!file.subtitles) {
        m_rejectedFiles.append(Error::make(Error::appDomain(), 100, tr("Couldn't read subtitle pictures"), file.error, path));
        return;
    }
    const FFLanguageRecord *language = file.languageCode.isEmpty() ? nullptr : lang_for_code_s(file.languageCode);
    m_languageTwoCharCode = language && !language->code2.isEmpty() ? language->code2 : getLanguageFromFilename(recordPath);
    const QList<BitmapSubtitles::Picture> &pictures = file.subtitles->pictures;
    const bool forced = std::all_of(pictures.cbegin(), pictures.cend(), [](const BitmapSubtitles::Picture &p) { return p.forced; });

    QVariantMap record;
    record.insert(FilePathKey, recordPath);
    record.insert(SubtitlesArrayKey, QVariant::fromValue(QList<FFSubtitleItemPtr>()));
    record.insert(BitmapSubtitlesKey, QVariant::fromValue(file.subtitles));
    record.insert(KindNameKey, file.kindName);
    record.insert(ForcedKey, forced);
    record.insert(LanguageTwoCharCodeKey, m_languageTwoCharCode);
    record.insert(EncodingUsedKey, -1);
    record.insert(ManuallyAddedKey, manuallyAdded);
    m_importedObjects.insert(uniqueString(), record);
}

void SubtitleImportOperation::importFile(const QString &path, bool manuallyAdded)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    // Pictures, not text: read by libavformat and libavcodec.
    if (isBitmapSubtitleFileExtension(extension) || isVobSubPictureFile(path)) {
        m_languageTwoCharCode.clear();
        importBitmapFile(path, manuallyAdded);
        return;
    }
    m_languageTwoCharCode.clear();
    int encodingUsed = -1;
    QList<FFSubtitleItemPtr> subtitles;

    const auto couldNotRead = [&] {
        reject(path, tr("Couldn't read file"), tr("%1 doesn't seem to be a text file."));
    };

    // Walks the format table; the text is read and decoded when the first rule that needs it
    // comes up. False when the file is rejected or ignored (and the walk ends).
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
            qCInfo(lcSubtitles).noquote() << QFileInfo(path).fileName() << decoding.detection.describe()
                                          << "decoded as" << decoding.decodedWith;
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

    const FormatRule *format = nullptr;
    for (const FormatRule &rule : kFormatTable) {
        if (rule.test != Test::ExtensionIs && !decoded && !decodeText())
            return;
        if (holds(rule, lines.value(0), extension)) {
            format = &rule;
            break;
        }
    }
    if (!format || (!format->lineReader && !format->pathReader && !format->ignoringReader)) {
        if (!decoded && !decodeText())
            return;
        reject(path, tr("Unknown subtitle file format"), tr("Can't figure out the subtitle file format for %1"));
        return;
    }
    m_languageTwoCharCode = getLanguageFromFilename(path);
    if (format->ignoringReader) {
        format->ignoringReader(path);
        return;
    }
    subtitles = format->pathReader ? format->pathReader(path, &m_languageTwoCharCode) : format->lineReader(lines);

    if (subtitles.isEmpty()) {
        reject(path, tr("Couldn't find any subtitles"), tr("%1 doesn't seem to contain any recognizable subtitles."));
        return;
    }
    tidy(subtitles);

    QVariantMap record;
    record.insert(FilePathKey, path);
    record.insert(SubtitlesArrayKey, QVariant::fromValue(subtitles));
    record.insert(LanguageTwoCharCodeKey, m_languageTwoCharCode);
    record.insert(EncodingUsedKey, encodingUsed);
    record.insert(ManuallyAddedKey, manuallyAdded);
    m_importedObjects.insert(uniqueString(), record);
}

void SubtitleImportOperation::tidy(QList<FFSubtitleItemPtr> &subtitles)
{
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

QList<FFSubtitleItemPtr> SubtitleImportOperation::subtitlesOf(const QVariantMap &record)
{
    return record.value(SubtitlesArrayKey).value<QList<FFSubtitleItemPtr>>();
}

BitmapSubtitlesPtr SubtitleImportOperation::bitmapSubtitlesOf(const QVariantMap &record)
{
    return record.value(BitmapSubtitlesKey).value<BitmapSubtitlesPtr>();
}

QList<Error> SubtitleImportOperation::rejectedFilesOf(const QVariantMap &importedObjects)
{
    return importedObjects.value(RejectedFilesKey).value<QList<Error>>();
}
