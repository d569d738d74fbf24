// The five track writers: what our readers read back from each file keeps every cue's text and
// its times to the format's resolution; ffmpeg reads the SRT, WebVTT and STL files with the same
// number of events; the XML files stay well-formed whatever the cue texts hold; a failed write
// leaves nothing behind and reports an Error.
#include "platform/reelcore/FFSubtitleTrack.h"
#include "subtitles/TextHelpers.h"
#include "subtitles/formats/SubtitleFormats.h"

#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Times are in seconds. 3.001 and 61.123 need milliseconds, so the coarser STL and ITT files can
// only return them rounded.
struct SampleCue {
    const char16_t *text;
    double begin;
    double end;
};

// Plain, multi-line, styled, non-Latin, long times; already sorted and not overlapping.
const SampleCue sampleCues[] = {
    {u"Hello", 0.0, 1.25},
    {u"Two\nlines", 1.5, 3.001},
    {u"<i>Italic</i> and <b>bold</b>", 3.5, 4.0},
    {u"Grüße, 東京 — «ok»", 61.123, 62.0},
    {u"Ten hours in", 36000.25, 36001.5},
};

FFSubtitleTrackPtr trackOf(const QList<FFSubtitleItemPtr> &cues, const QString &languageCode = QString())
{
    FFSubtitleTrackInit init;
    init.languageCode = languageCode;
    return FFSubtitleTrack::makeTextCues(init, cues);
}

FFSubtitleTrackPtr sampleTrack()
{
    QList<FFSubtitleItemPtr> cues;
    for (const SampleCue &c : sampleCues)
        cues.append(FFSubtitleItem::initWithLine(QString::fromUtf16(c.text), c.begin, c.end));
    return trackOf(cues, QStringLiteral("de"));
}

// Prepares a written file for the line readers; the ITT reader takes the path itself. A file that
// can't be opened gives no lines, and the count checks then fail.
QStringList importedLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return componentsSeparatedByLineSeparators(trimWhiteSpace(QString::fromUtf8(file.readAll())));
}

// Removes only the exact spellings given, in either letter case; a tag with attributes would stay
// in the text.
QString withoutTags(QString text, const QStringList &tags)
{
    for (const QString &tag : tags)
        text.remove(tag, Qt::CaseInsensitive);
    return text;
}

// One format's way out and back; the name is also the file extension. A function pointer carries
// no default arguments, so calls through write must always pass the third argument, if only
// nullptr. expectedText turns the original text into what the reader should return, since the STL
// and ITT readers give it back without styling.
struct RoundTrip {
    const char *name;
    bool (*write)(const FFSubtitleTrack &, const QString &, Error *);
    double resolution;
    std::function<SubtitleList(const QString &path)> read;
    std::function<QString(const QString &)> expectedText;
};

const QStringList styleTags = {"<i>", "</i>", "<b>", "</b>", "<u>", "</u>"};

// Resolutions are in seconds: milliseconds for SRT and WebVTT, hundredths for STL, a thirtieth for
// ITT. 3GPP has no row; the tests further down check its file as XML instead.
const RoundTrip trips[] = {
    {"srt", &exportToSRT, 0.001, [](const QString &p) { return parse_SRT_Subtitles(importedLines(p)); },
     [](const QString &t) { return t; }},
    {"vtt", &exportToWebVTT, 0.001, [](const QString &p) { return parse_WEBVTT_Subtitles(importedLines(p)); },
     [](const QString &t) { return t; }},
    {"stl", &exportToSTL, 0.01, [](const QString &p) { return parse_STL_Subtitles(importedLines(p)); },
     [](const QString &t) { return withoutTags(t, styleTags); }},
    {"itt", &exportToITT, 1.0 / 30, [](const QString &p) { return parse_iTunesTimedText_Subtitles(p); },
     [](const QString &t) { return withoutTags(t, styleTags); }},
};

TEST(SubtitleWriters, RoundTripThroughOurReaders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const FFSubtitleTrackPtr track = sampleTrack();
    for (const RoundTrip &trip : trips) {
        const QString path = dir.filePath(QStringLiteral("out.") + QLatin1String(trip.name));
        Error error;
        ASSERT_TRUE(trip.write(*track, path, &error)) << trip.name << error.localizedRecoverySuggestion().toStdString();
        const SubtitleList back = trip.read(path);
        // The loop indexes the track by the positions of the cues read back, so the counts must
        // match first. Pairing by position works because the samples are sorted.
        ASSERT_EQ(back.size(), track->subtitlesArray().size()) << trip.name;
        for (qsizetype i = 0; i < back.size(); ++i) {
            const FFSubtitleItem &original = *track->subtitlesArray().at(i);
            EXPECT_EQ(back.at(i)->line, trip.expectedText(original.line)) << trip.name << " cue " << i;
            // Half a unit of the format, plus the single precision of the readers' arithmetic.
            const auto tolerance = [&](double t) { return trip.resolution / 2 + std::abs(t) * 1.2e-7 + 1e-9; };
            // For SRT at 36000.25 s the tolerance is about 0.0005 + 0.0043, so the float term is
            // the larger one there. For ITT, 1.25 s is 37.5 steps of 1/30 s: the nearest step is
            // exactly half a step away, and without the extra terms rounding could fail the check.
            EXPECT_NEAR(back.at(i)->begin_time, original.begin_time, tolerance(original.begin_time))
                << trip.name << " cue " << i;
            EXPECT_NEAR(back.at(i)->end_time, original.end_time, tolerance(original.end_time))
                << trip.name << " cue " << i;
        }
    }
}

// The clock times have two digits of hours: a cue from 100 hours on is written at the last time
// they can show, not as a longer clock that reads back as another time or not at all.
TEST(SubtitleWriters, TimesPastTheLastClockHourStayReadable)
{
    // 359990 s is 99:59:50. 400000 s is more than 111 hours, so both times of the second cue lie
    // past the clock and may end up equal; the cue must still be read back with its text.
    const FFSubtitleTrackPtr track = trackOf({FFSubtitleItem::initWithLine(QStringLiteral("Last"), 359990, 359995),
                                              FFSubtitleItem::initWithLine(QStringLiteral("Too late"), 400000, 1e12)});
    QTemporaryDir dir;
    for (const RoundTrip &trip : trips) {
        const QString path = dir.filePath(QStringLiteral("late.") + QLatin1String(trip.name));
        ASSERT_TRUE(trip.write(*track, path, nullptr)) << trip.name;
        const SubtitleList back = trip.read(path);
        ASSERT_EQ(back.size(), 2) << trip.name;
        EXPECT_NEAR(back.at(0)->begin_time, 359990, 0.05) << trip.name;
        EXPECT_EQ(back.at(1)->line, QStringLiteral("Too late")) << trip.name;
        for (const double t : {back.at(1)->begin_time, back.at(1)->end_time}) {
            // The held time must still lie after the first cue's end, which keeps the two in
            // order. The upper limit is 360000 because floats are 1/32 s apart there and
            // 359999.999 rounds up to it.
            EXPECT_GT(t, 359995) << trip.name;
            EXPECT_LE(t, 360000) << trip.name; // 99:59:59.999 in single precision
        }
    }
}

TEST(SubtitleWriters, WebVttKeepsPlacement)
{
    auto left = FFSubtitleItem::initWithLine(QStringLiteral("Left"), 1, 2);
    left->alignmentMode = QStringLiteral("left");
    left->horizontalTextPosition = 0.2f;
    left->verticalTextPosition = 0.9f;
    left->size = 0.8;
    auto right = FFSubtitleItem::initWithLine(QStringLiteral("Right"), 3, 4);
    right->alignmentMode = QStringLiteral("right");
    auto center = FFSubtitleItem::initWithLine(QStringLiteral("Center"), 5, 6);
    center->alignmentMode = QStringLiteral("center");
    const FFSubtitleTrackPtr track = trackOf({left, right, center});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("placed.vtt"));
    ASSERT_TRUE(exportToWebVTT(*track, path));
    const SubtitleList back = parse_WEBVTT_Subtitles(importedLines(path));
    ASSERT_EQ(back.size(), 3);
    // The reader turns "align:start" into left and leaves the mode empty for "align:left", so a
    // writer that copied the mode's own word would fail here. The positions below are compared
    // exactly: 20% must read back as the same float, 0.2f.
    EXPECT_EQ(back.at(0)->alignmentMode, QStringLiteral("left"));
    EXPECT_EQ(back.at(0)->horizontalTextPosition, 0.2f);
    EXPECT_EQ(back.at(0)->verticalTextPosition, 0.9f);
    EXPECT_EQ(back.at(0)->size, 0.8);
    EXPECT_EQ(back.at(1)->alignmentMode, QStringLiteral("right"));
    // A position that was never set must come back unset, not as 0, which would be a real place.
    EXPECT_FALSE(back.at(1)->horizontalTextPosition.has_value());
    EXPECT_EQ(back.at(2)->alignmentMode, QStringLiteral("center"));
}

// Blank lines inside a text would end an SRT or WebVTT cue early: they are left out.
TEST(SubtitleWriters, LineFormatsDropBlankLinesInsideCues)
{
    // The text holds an empty line and a line of two spaces. If they were written out, the reader
    // would end the cue after "Top" and lose "Bottom".
    const FFSubtitleTrackPtr track = trackOf({FFSubtitleItem::initWithLine(QStringLiteral("Top\n\n  \r\nBottom"), 1, 2),
                                              FFSubtitleItem::initWithLine(QStringLiteral("Next"), 3, 4)});
    QTemporaryDir dir;
    ASSERT_TRUE(exportToSRT(*track, dir.filePath(QStringLiteral("a.srt"))));
    const SubtitleList back = parse_SRT_Subtitles(importedLines(dir.filePath(QStringLiteral("a.srt"))));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0)->line, QStringLiteral("Top\nBottom"));
    EXPECT_EQ(back.at(1)->line, QStringLiteral("Next"));
}

// Counts the packets of the subtitle stream, one for each event. nb_read_packets is only filled in
// because of -count_packets, and the csv form prints the bare number. A probe that can't start,
// runs over a minute or exits with an error gives -1, and output that is no number gives 0;
// neither can equal the sample's five cues.
int ffprobeEvents(const QString &path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "s", "-count_packets", "-show_entries", "stream=nb_read_packets",
                 "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return -1;
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

TEST(SubtitleWriters, FfmpegReadsSrtWebVttAndStl)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const FFSubtitleTrackPtr track = sampleTrack();
    QTemporaryDir dir;
    const std::pair<const char *, bool (*)(const FFSubtitleTrack &, const QString &, Error *)> writers[] = {
        {"srt", &exportToSRT},
        {"vtt", &exportToWebVTT},
        {"stl", &exportToSTL},
    };
    for (const auto &[extension, write] : writers) {
        const QString path = dir.filePath(QStringLiteral("ffmpeg.") + QLatin1String(extension));
        ASSERT_TRUE(write(*track, path, nullptr)) << extension;
        // A subtitle-only input needs its stream mapped and encoded for the null output.
        QProcess ffmpeg;
        // With -v error, only errors reach standard error. The check below that it is empty relies
        // on this, and catches a file that ffmpeg complains about but still finishes with exit
        // code 0.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-i", path, "-map", "0:s", "-c:s", "ass", "-f", "null", "-"});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000)) << extension;
        EXPECT_EQ(ffmpeg.exitCode(), 0) << extension;
        EXPECT_EQ(ffmpeg.readAllStandardError().trimmed(), QByteArray()) << extension;
        EXPECT_EQ(ffprobeEvents(path), track->subtitlesArray().size()) << extension;
    }
}

// Cue texts that are not proper markup still give well-formed files that read back.
TEST(SubtitleWriters, XmlFormatsStayWellFormed)
{
    QList<FFSubtitleItemPtr> cues;
    // Copied out unescaped, these would break the XML: bare < and &, closing tags without an
    // opening one, attributes without quotes, and tags left open. The last text has control
    // characters that XML 1.0 can't hold even as character references, so escaping wouldn't help.
    const char16_t *texts[] = {u"a < b & \"c\" > 'd'",
                               u"extra</b></i> close",
                               u"<FONT COLOR=#FF0000>Red</FONT> <font color=\"x\" size=2>y",
                               u"<i>open\n<b>both",
                               u"<span style=\"bad\">s</span> <br/>",
                               u"Bye\u0001 now\u000B!\n\u001A"};
    double t = 1;
    for (const char16_t *text : texts) {
        cues.append(FFSubtitleItem::initWithLine(QString::fromUtf16(text), t, t + 0.5));
        // Each cue starts 1 s after the one before and lasts 0.5 s, so time order is table order
        // and back.at(i) belongs to texts[i].
        t += 1;
    }
    const FFSubtitleTrackPtr track = trackOf(cues, QStringLiteral("fr"));
    QTemporaryDir dir;
    const QString itt = dir.filePath(QStringLiteral("x.itt"));
    const QString ttxt = dir.filePath(QStringLiteral("x.ttxt"));
    ASSERT_TRUE(exportToITT(*track, itt));
    ASSERT_TRUE(exportTo3GPP(*track, ttxt));
    for (const QString &path : {itt, ttxt}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        while (!xml.atEnd())
            xml.readNext();
        // atEnd() is also true after an error, so the loop stops at the first malformed place, and
        // only this check tells that from the end of the document.
        EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    }
    QString language;
    const SubtitleList back = parse_iTunesTimedText_Subtitles(itt, &language);
    EXPECT_EQ(language, QStringLiteral("fr"));
    ASSERT_EQ(back.size(), 6);
    EXPECT_EQ(back.at(0)->line, QStringLiteral("a  'd'")); // the reader strips "< b & ... >"
    EXPECT_EQ(back.at(1)->line, QStringLiteral("extra close"));
    EXPECT_EQ(back.at(2)->line, QStringLiteral("Red y"));
    EXPECT_EQ(back.at(3)->line, QStringLiteral("open\nboth"));
    EXPECT_EQ(back.at(5)->line, QStringLiteral("Bye now!")); // control characters XML can't hold are left out
}

// The 3GPP file: one sample per cue and one clearing sample after it, the converted style ids
// as style records over the right characters, the markup out of the text.
TEST(SubtitleWriters, ThreeGppTimedTextLayout)
{
    const FFSubtitleTrackPtr track
        = trackOf({FFSubtitleItem::initWithLine(QStringLiteral("<b>Bold</b> and <u><i>both</i></u>\nnext"), 1, 2),
                   FFSubtitleItem::initWithLine(QStringLiteral("Straight on"), 2, 3.5)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.ttxt"));
    ASSERT_TRUE(exportTo3GPP(*track, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList samples;
    QStringList styles;
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"TextSample") {
            samples << xml.attributes().value(QStringLiteral("sampleTime")).toString();
            text.clear();
        } else if (xml.isStartElement() && xml.name() == u"Style" && !samples.isEmpty()) {
            // The test on samples passes over Style elements that stand before the first
            // TextSample, so only the records of the cues are collected.
            const auto a = xml.attributes();
            styles << QStringLiteral("%1-%2 %3")
                          .arg(a.value(QStringLiteral("fromChar")), a.value(QStringLiteral("toChar")),
                               a.value(QStringLiteral("styles")));
        } else if (xml.isCharacters() && !samples.isEmpty()) {
            // The reader may deliver one text in several pieces, so they are joined here; the
            // clearing at each TextSample start keeps samples apart.
            text += xml.text();
        } else if (xml.isEndElement() && xml.name() == u"TextSample" && samples.size() == 2) {
            // The first cue is in the second sample, because the file begins with a sample at 0 s.
            EXPECT_EQ(text, QStringLiteral("Bold and both\nnext"));
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The samples at 1 s and 2 s are the cues, and the one at 3.5 s clears the last. The first cue
    // ends where the second begins, so 2 s appears once, with no clearing sample of its own.
    EXPECT_EQ(samples, QStringList({"00:00:00.000", "00:00:01.000", "00:00:02.000", "00:00:03.500"}));
    // Offsets count characters of the text without markup, and the end is exclusive: "Bold" is 0
    // to 4, " and " fills 4 to 9, "both" is 9 to 13. The nested underline and italic tags cover
    // one range and give one record, not two.
    EXPECT_EQ(styles, QStringList({"0-4 Bold", "9-13 Italic Underlined"}));
}

TEST(SubtitleWriters, FailedWriteReportsAndLeavesNothing)
{
    const FFSubtitleTrackPtr track = sampleTrack();
    QTemporaryDir dir;
    // The folder "missing" is never created, so no writer can open its file there. Each is given
    // the same path, whatever its format.
    const QString missingFolder = dir.filePath(QStringLiteral("missing/out.srt"));
    using Writer = bool (*)(const FFSubtitleTrack &, const QString &, Error *);
    for (Writer write : {&exportToSRT, &exportToSTL, &exportTo3GPP, &exportToITT, &exportToWebVTT}) {
        Error error;
        EXPECT_FALSE(write(*track, missingFolder, &error));
        EXPECT_EQ(error.domain, Error::mediaDomain());
        EXPECT_EQ(error.filePath(), missingFolder);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QStringLiteral("out.srt")));
    }
    // None of the five writers may create the missing folder or leave a partial file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

} // namespace
