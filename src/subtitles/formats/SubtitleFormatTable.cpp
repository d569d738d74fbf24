#include "subtitles/formats/SubtitleFormatTable.h"

#include "platform/reelcore/BitmapSubtitleDecoding.h"
#include "platform/reelcore/FFLanguages.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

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

// Readers of the lines alone.
template <SubtitleList (*reader)(const QStringList &)> FormatOutput linesReader(const FormatInput &input)
{
    return {.cues = reader(input.lines)};
}

// Readers that also count the timing lines they passed over.
template <SubtitleList (*reader)(const QStringList &, int *)> FormatOutput timingLinesReader(const FormatInput &input)
{
    FormatOutput output;
    output.cues = reader(input.lines, &output.unreadTimingLines);
    return output;
}

// ASS/SSA: the plain cues and the script libass draws.
FormatOutput readAssSsa(const FormatInput &input)
{
    return {.cues = parse_ASS_SSA_Subtitles(input.lines), .styledScript = read_ASS_SSA_Script(input.lines)};
}

FormatOutput readITT(const FormatInput &input)
{
    FormatOutput output;
    output.cues = parse_iTunesTimedText_Subtitles(input.path, &output.languageTwoCharCode);
    return output;
}

FormatOutput readSCC(const FormatInput &input)
{
    parse_SCC_Subtitles(input.path);
    return {};
}

// Bitmap pictures, decoded by libavcodec from the file itself (a .sup, a VobSub index or its
// picture file); the file's own language when it names one.
FormatOutput readBitmapPictures(const FormatInput &input)
{
    const BitmapSubtitleFile file = readBitmapSubtitleFile(input.path);
    FormatOutput output;
    output.bitmapSubtitles = file.subtitles;
    output.kindName = file.kindName;
    output.refusal = file.error;
    if (const FFLanguageRecord *language = file.languageCode.isEmpty() ? nullptr : lang_for_code_s(file.languageCode))
        output.languageTwoCharCode = language->code2;
    return output;
}

// A VobSub file: its index, or its picture file (a ".sub" that holds an MPEG program stream,
// not SubViewer or MicroDVD text).
bool isVobSubFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("idx"), Qt::CaseInsensitive) == 0
        || isVobSubPictureFile(path);
}

// The rows, in the order of the extensions they name; kFormatTable's order decides nothing
// else (the tests' own order does, FormatTest).
const QList<SubtitleFormat> &formatTable()
{
    static const QList<SubtitleFormat> kFormatTable = {
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "SRT"),
         .extensions = {QStringLiteral("srt")},
         // The extension never selects SubRip: only a first line that is a cue number, or the
         // first cue's timing line when its number was lost.
         .detection = {{FormatTest::FirstLineHolds, nullptr, isBareInteger},
                       {FormatTest::FirstLineHolds, nullptr, isSRTTimingLine}},
         .read = timingLinesReader<parse_SRT_Subtitles>,
         .write = exportToSRT,
         .exportPosition = 1},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "WebVTT"),
         .extensions = {QStringLiteral("vtt")},
         .detection = {{FormatTest::FirstLineStartsWith, "WEBVTT"}},
         .read = timingLinesReader<parse_WEBVTT_Subtitles>,
         .write = exportToWebVTT,
         .exportPosition = 5},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "SubViewer"),
         .extensions = {QStringLiteral("sub")},
         .detection = {{FormatTest::FirstLineStartsWith, "[INFORMATION]"}},
         .read = linesReader<parse_SUB_Subtitles>},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "MicroDVD"),
         .extensions = {QStringLiteral("sub")},
         .detection = {{FormatTest::FirstLineStartsWith, "{"}},
         .read = linesReader<parse_MicroDVD_Subtitles>},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "iTunes Timed Text"),
         .extensions = {QStringLiteral("itt")},
         .detection = {{FormatTest::FileExtension}},
         .reading = FormatReading::File,
         .read = readITT,
         .write = exportToITT,
         .exportPosition = 4},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "STL"),
         .extensions = {QStringLiteral("stl")},
         .detection = {{FormatTest::TextExtension}},
         .read = linesReader<parse_STL_Subtitles>,
         .write = exportToSTL,
         .exportPosition = 2},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "ASS/SSA"),
         .kind = SubtitleKind::StyledScript,
         .extensions = {QStringLiteral("ass"), QStringLiteral("ssa")},
         .detection = {{FormatTest::FirstLineStartsWith, "[Script Info]"}, {FormatTest::FirstLineStartsWith, "!:"}},
         .read = readAssSsa},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "SBV"),
         .extensions = {QStringLiteral("sbv")},
         .detection = {{FormatTest::TextExtension}},
         .read = linesReader<parse_SBV_Subtitles>},
        // QuickTime's text format would pass for MicroDVD by its first character; it is
        // recognised only to be refused.
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "QuickTime Text"),
         .detection = {{FormatTest::FirstLineStartsWith, "{QTtext"}}},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "SCC"),
         .extensions = {QStringLiteral("scc")},
         .detection = {{FormatTest::FileExtension}},
         .reading = FormatReading::Ignored,
         .read = readSCC},
        // Styled scripts and bitmap pictures are rows like these: a row of kind StyledScript
        // gives the script with its plain cues; bitmap formats are rows of kind BitmapPictures
        // read from the file itself, chosen by FileExtension with `fileHolds` where the extension
        // is shared.
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "PGS"),
         .kind = SubtitleKind::BitmapPictures,
         .extensions = {QStringLiteral("sup")},
         .detection = {{FormatTest::FileExtension}},
         .reading = FormatReading::File,
         .read = readBitmapPictures},
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "VobSub"),
         .kind = SubtitleKind::BitmapPictures,
         .extensions = {QStringLiteral("idx"), QStringLiteral("sub")},
         .detection = {{FormatTest::FileExtension, nullptr, nullptr, isVobSubFile}},
         .reading = FormatReading::File,
         .read = readBitmapPictures},
        // Written only; "3gp" names a movie too, so it names no subtitle file.
        {.name = QT_TRANSLATE_NOOP("SubtitleFormat", "3GPP Timed Text"),
         .extensions = {QStringLiteral("ttxt"), QStringLiteral("3gp")},
         .write = exportTo3GPP,
         .exportPosition = 3,
         .iconType = "3gp"},
    };
    return kFormatTable;
}

bool holdsExtension(const SubtitleFormat &format, const QString &extension)
{
    return format.extensions.contains(extension);
}

// The first row with a rule of `test` for which `holds` is true.
template <typename Holds> const SubtitleFormat *firstHolding(FormatTest test, Holds holds)
{
    for (const SubtitleFormat &format : formatTable()) {
        for (const FormatDetection &rule : format.detection) {
            if (rule.test == test && holds(format, rule))
                return &format;
        }
    }
    return nullptr;
}

} // namespace

QString SubtitleFormat::menuIconType() const { return iconType ? QString::fromLatin1(iconType) : extensions.value(0); }

QString SubtitleFormat::displayName() const { return QCoreApplication::translate("SubtitleFormat", name); }

const QList<SubtitleFormat> &subtitleFormats() { return formatTable(); }

const SubtitleFormat *formatForFile(const QString &path, const QString &extension)
{
    return firstHolding(FormatTest::FileExtension, [&](const SubtitleFormat &format, const FormatDetection &rule) {
        return holdsExtension(format, extension) && (!rule.fileHolds || rule.fileHolds(path));
    });
}

const SubtitleFormat *formatForText(const QString &firstLine, const QString &extension)
{
    const SubtitleFormat *longest = nullptr;
    qsizetype longestLength = -1;
    for (const SubtitleFormat &format : formatTable()) {
        for (const FormatDetection &rule : format.detection) {
            if (rule.test != FormatTest::FirstLineStartsWith)
                continue;
            const QLatin1String text(rule.text);
            if (text.size() > longestLength && firstLine.startsWith(text)) {
                longest = &format;
                longestLength = text.size();
            }
        }
    }
    if (longest)
        return longest;
    if (const SubtitleFormat *format
        = firstHolding(FormatTest::TextExtension,
                       [&](const SubtitleFormat &f, const FormatDetection &) { return holdsExtension(f, extension); }))
        return format;
    return firstHolding(FormatTest::FirstLineHolds, [&](const SubtitleFormat &, const FormatDetection &rule) {
        return rule.firstLineHolds && rule.firstLineHolds(firstLine);
    });
}

QList<const SubtitleFormat *> exportableFormats()
{
    QList<const SubtitleFormat *> formats;
    for (const SubtitleFormat &format : formatTable()) {
        if (format.canExport())
            formats.append(&format);
    }
    std::stable_sort(formats.begin(), formats.end(), [](const SubtitleFormat *a, const SubtitleFormat *b) {
        return a->exportPosition < b->exportPosition;
    });
    return formats;
}

const SubtitleFormat *exportFormatForExtension(const QString &extension)
{
    for (const SubtitleFormat *format : exportableFormats()) {
        if (holdsExtension(*format, extension))
            return format;
    }
    return nullptr;
}
