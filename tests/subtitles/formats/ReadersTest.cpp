// Table tests of the line readers: SRT, WebVTT, SBV, ASS/SSA, SubViewer, MicroDVD and STL.
#include "subtitles/TextHelpers.h"
#include "subtitles/formats/SubtitleFormats.h"

#include "support/TestMedia.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The lines a reader gets from the import: the trimmed text, split at its line ends.
QStringList linesOf(const QString &text) { return componentsSeparatedByLineSeparators(trimWhiteSpace(text)); }

// A file that can't be opened gives an empty text, not a failure here. It holds no cues, so the
// size check in expectCues is what reports a missing fixture.
QString fixtureText(const QString &name)
{
    QFile file(TestMedia::fixturePath(QStringLiteral("subtitles/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// One expected cue, with times in seconds. Where the readers' float arithmetic doesn't give a
// plain decimal, as with 0.005f + 1.0f, the value must be the widened float, because the
// comparison allows no difference.
struct Cue {
    QString line;
    double begin;
    double end;
};

// Compares by position, so the expected cues must stand in the order the reader returns them. The
// size is asserted first because at(i) needs a valid index. A failed ASSERT leaves only this
// function, so runCases goes on and one run reports each broken row by its name.
void expectCues(const SubtitleList &actual, const std::vector<Cue> &expected, const QString &what)
{
    ASSERT_EQ(actual.size(), qsizetype(expected.size())) << what.toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual.at(i)->line, expected[i].line) << what.toStdString() << " cue " << i;
        // Times are compared exactly: the readers' arithmetic is pinned to single precision.
        EXPECT_EQ(actual.at(i)->begin_time, expected[i].begin) << what.toStdString() << " cue " << i;
        EXPECT_EQ(actual.at(i)->end_time, expected[i].end) << what.toStdString() << " cue " << i;
    }
}

using Reader = SubtitleList (*)(const QStringList &);

struct ReaderCase {
    const char *name;
    Reader reader;
    QString text;
    std::vector<Cue> cues;
};

void runCases(const std::vector<ReaderCase> &cases)
{
    for (const ReaderCase &c : cases)
        expectCues(c.reader(linesOf(c.text)), c.cues, QString::fromLatin1(c.name));
}

// Single-precision value widened to double.
double f(float v) { return v; }

// In SubRip a cue ends at a line that is empty or holds only spaces and tabs; without one, the
// next number and timing line become part of the text. A cue without text is dropped, and the cues
// come back sorted by start. SBV takes a one-digit hour: 0:00:01.000 is read, 00:00:01.000 isn't.
TEST(SubtitleReaders, SrtAndSbv)
{
    QStringList twelve;
    for (int i = 1; i <= 10; ++i)
        twelve << QStringLiteral("L%1").arg(i);
    // After the first timing line and ten texts, the timing for 3 to 4 s takes the eleventh place
    // and the one for 5 to 6 s the twelfth. The result thus has cues at 1 s and 5 s, and none at 3
    // s.
    const QString twelveLines = QStringLiteral("00:00:01,000 --> 00:00:02,000\n") + twelve.join(u'\n')
        + QStringLiteral("\n00:00:03,000 --> 00:00:04,000\n00:00:05,000 --> 00:00:06,000\nTwelfth\n");

    // In the single-precision row, 60.1 s comes out as the nearest float, 60.099998474121094.
    // 10:00:00,001 comes out as 36000, because floats there are 1/256 s apart and 0.001 is less
    // than half that step. Cue A stands first in the text but starts later than B, so it is
    // expected second.
    runCases({
        {"srt basic",
         parse_SRT_Subtitles,
         "1\n00:00:01,000 --> 00:00:04,000\nHello\nworld\n\n",
         {{"Hello\nworld", 1.0, 4.0}}},
        {"srt single-digit hour",
         parse_SRT_Subtitles,
         "1\n0:00:01,000 --> 1:00:04,000\nHello\n",
         {{"Hello", 1.0, 3604.0}}},
        {"srt dot milliseconds",
         parse_SRT_Subtitles,
         "1\n00:00:01.500 --> 00:00:04.000\nHello\n",
         {{"Hello", 1.5, 4.0}}},
        {"srt comma and dot mixed",
         parse_SRT_Subtitles,
         "1\n00:00:01.500 --> 00:00:04,250\nA\n\n2\n00:00:05,500 --> 00:00:06.750\nB\n",
         {{"A", 1.5, 4.25}, {"B", 5.5, 6.75}}},
        {"srt spacing around the arrow",
         parse_SRT_Subtitles,
         "1\n00:00:01,000-->00:00:02,000\nA\n\n2\n00:00:03,000\t-->\t00:00:04,000\nB\n\n3\n00:00:05,000  -->  "
         "00:00:06,000\nC\n",
         {{"A", 1.0, 2.0}, {"B", 3.0, 4.0}, {"C", 5.0, 6.0}}},
        {"srt no empty line between cues",
         parse_SRT_Subtitles,
         "1\n00:00:01,000 --> 00:00:02,000\nHello\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n",
         {{"Hello\n2\n00:00:03,000 --> 00:00:04,000\nWorld", 1.0, 2.0}}},
        // Ten lines are kept, the eleventh (a timing line) is not looked at, the twelfth is.
        {"srt twelve text lines",
         parse_SRT_Subtitles,
         twelveLines,
         {{twelve.join(u'\n'), 1.0, 2.0}, {"Twelfth", 5.0, 6.0}}},
        {"srt times in single precision",
         parse_SRT_Subtitles,
         "1\n00:01:00,100 --> 10:00:00,001\nA\n\n2\n00:00:01,500 --> 00:00:02,250\nB\n",
         {{"B", 1.5, 2.25}, {"A", 60.099998474121094, 36000.0}}},
        // A fraction is one to three digits: "5x0" makes no clock time (the timing forms are
        // SubRipTimingForms' table); text after the end time is allowed.
        {"srt fraction of other characters",
         parse_SRT_Subtitles,
         "1\n00:00:01,5x0 --> 00:00:02,000 X1:10 X2:20\nA\n",
         {}},
        {"srt text after the end time",
         parse_SRT_Subtitles,
         "1\n00:00:01,005 --> 00:00:02,000 X1:10 X2:20\nA\n",
         {{"A", f(0.005f + 1.0f), 2.0}}},
        {"srt block of only an empty line", parse_SRT_Subtitles, "1\n00:00:01,000 --> 00:00:02,000\n\n2\n", {}},
        {"srt sorted by start",
         parse_SRT_Subtitles,
         "2\n00:00:05,000 --> 00:00:06,000\nLater\n\n1\n00:00:01,000 --> 00:00:02,000\nEarlier\n",
         {{"Earlier", 1.0, 2.0}, {"Later", 5.0, 6.0}}},
        {"srt no timing", parse_SRT_Subtitles, "1\nHello\n", {}},
        {"srt separator of spaces",
         parse_SRT_Subtitles,
         "1\n00:00:01,000 --> 00:00:02,000\nHello\n \t \n2\n00:00:03,000 --> 00:00:04,000\nWorld\n",
         {{"Hello", 1.0, 2.0}, {"World", 3.0, 4.0}}},
        {"sbv basic",
         parse_SBV_Subtitles,
         "0:00:01.000,0:00:04.000\nHello\nworld\n\n0:00:05.500,0:00:06.000\nAgain",
         {{"Hello\nworld", 1.0, 4.0}, {"Again", 5.5, 6.0}}},
        {"sbv two-digit hour", parse_SBV_Subtitles, "00:00:01.000,00:00:04.000\nHello\n", {}},
    });
}

// The time of h:mm:ss plus a count of milliseconds, in the readers' single-precision arithmetic.
double clock(int h, int m, int s, int ms)
{
    // The order of the sums is part of the result: each sum is rounded to a float, so adding the
    // hours first could change the last bit and break the exact comparisons. clock(0, 2, 28, 32)
    // is 0.032 + 28 + 120, about 148.032 s.
    return f(((float(ms) / 1000.0f + float(s)) + float(m * 60)) + float(h * 3600));
}

// SubRip-like timing lines as tools write them. A fraction of one to three digits after a comma
// or a period counts milliseconds (",08" is 8 ms, ",5" is 5 ms), no fraction is whole seconds, and
// what follows the end time never changes the times. A line in no such form is passed over and
// counted, and its cue is not read.
TEST(SubtitleReaders, SubRipTimingForms)
{
    struct Row {
        const char *line;
        // False means that neither reader takes the line, whatever srt and vtt say, and start and
        // end aren't looked at.
        bool read;
        double start = 0;
        double end = 0;
        bool srt = true; // read by the SubRip reader (hours given)
        bool vtt = true; // read by the WebVTT reader
    };
    // The fraction is a count, not decimal places: ",32" gives 0.032 s, not 0.32 s. The two times
    // of a line may differ in form. After a complete end time, coordinates, settings, a second
    // pair of times or ",999" change nothing, but a fourth digit directly after the fraction makes
    // the line unreadable.
    const Row rows[] = {
        {"00:00:01,000 --> 00:00:04,000", true, 1.0, 4.0},
        {"00:02:28,32 --> 00:02:31,36", true, clock(0, 2, 28, 32), clock(0, 2, 31, 36)},
        {"00:02:12.16 --> 00:02:15.20", true, clock(0, 2, 12, 16), clock(0, 2, 15, 20)},
        {"00:02:04,08 --> 00:02:07,12 X1:40 X2:600 Y1:20 Y2:50", true, clock(0, 2, 4, 8), clock(0, 2, 7, 12)},
        {"00:02:04,8 --> 00:02:07,2 X1:40", true, clock(0, 2, 4, 8), clock(0, 2, 7, 2)},
        {"00:00:01,5 --> 00:00:02,5", true, clock(0, 0, 1, 5), clock(0, 0, 2, 5)},
        {"00:01:39 --> 00:01:41,04", true, 99.0, clock(0, 1, 41, 4)},
        {"00:01:39,04 --> 00:01:41", true, clock(0, 1, 39, 4), 101.0},
        {"00:01:39 --> 00:01:41", true, 99.0, 101.0},
        {"00:00:01,000 --> 00:00:02,000 align:start position:10% line:85%", true, 1.0, 2.0},
        {"00:00:01,000 --> 00:00:02,000 12:00:00,000 --> 13:00:00,000", true, 1.0, 2.0},
        {"00:00:01,000 --> 00:00:02,000,999", true, 1.0, 2.0},
        {"00:00:01,25-->00:00:02,5", true, clock(0, 0, 1, 25), clock(0, 0, 2, 5)},
        {"1:00:01.1 --> 1:00:02.10", true, clock(1, 0, 1, 1), clock(1, 0, 2, 10)},
        // Minutes and seconds alone are WebVTT's short form.
        {"00:01,5 --> 00:04,25", true, clock(0, 0, 1, 5), clock(0, 0, 4, 25), false, true},
        // Four fraction digits, or digits running on, are no clock time.
        {"00:00:01,0000 --> 00:00:02,000", false},
        {"00:00:01,000 --> 00:00:02,0005", false},
        {"100:00:01,000 --> 100:00:02,000", false},
        {"00:00:001,000 --> 00:00:002,000", false},
        {"00:00:01:00 --> 00:00:02:00", false},
        {"00:00:01,5x0 --> 00:00:02,000", false},
    };
    for (const Row &row : rows) {
        for (const bool vtt : {false, true}) {
            SCOPED_TRACE(std::string(vtt ? "WebVTT: " : "SubRip: ") + row.line);
            // The line is put where each reader expects a timing: after a cue number for SubRip,
            // after the header and an empty line for WebVTT.
            const QString text = (vtt ? QStringLiteral("WEBVTT\n\n") : QStringLiteral("1\n")) + QLatin1String(row.line)
                + QStringLiteral("\nText\n");
            // Starts at -1, which neither branch below accepts, so a reader that leaves the count
            // untouched fails in both.
            int unread = -1;
            const SubtitleList cues
                = vtt ? parse_WEBVTT_Subtitles(linesOf(text), &unread) : parse_SRT_Subtitles(linesOf(text), &unread);
            if (row.read && (vtt ? row.vtt : row.srt)) {
                ASSERT_EQ(cues.size(), 1);
                EXPECT_EQ(cues[0]->begin_time, row.start);
                EXPECT_EQ(cues[0]->end_time, row.end);
                EXPECT_EQ(cues[0]->line, QStringLiteral("Text"));
                EXPECT_EQ(unread, 0);
            } else {
                EXPECT_TRUE(cues.isEmpty());
                // Exactly one: the refused timing line counts, but the cue number, header and text
                // line around it don't.
                EXPECT_EQ(unread, 1);
            }
        }
    }
}

// Unlike in SubRip, a timing line starts a new cue even without an empty line before it. The
// header, ids, and NOTE and STYLE blocks must not leak into a text, while voice and italic tags
// stay in it as written.
TEST(SubtitleReaders, WebVtt)
{
    runCases({
        {"vtt short times",
         parse_WEBVTT_Subtitles,
         "WEBVTT\n\n00:01.000 --> 00:04.000\nHello\n",
         {{"Hello", 1.0, 4.0}}},
        {"vtt separator of spaces",
         parse_WEBVTT_Subtitles,
         "WEBVTT\n\n00:01.000 --> 00:02.000\nHello\n   \nid\n00:03.000 --> 00:04.000\nWorld\n",
         {{"Hello", 1.0, 2.0}, {"World", 3.0, 4.0}}},
        {"vtt header, note, style and ids skipped",
         parse_WEBVTT_Subtitles,
         "WEBVTT - Title\n\nNOTE a comment\nspanning lines\n\nSTYLE\n::cue { color: red }\n\nintro\n"
         "00:00:01.000 --> 00:00:02.000\n<v Bob>Hi</v> <i>there</i>\n\n",
         {{"<v Bob>Hi</v> <i>there</i>", 1.0, 2.0}}},
        {"vtt no empty line between cues",
         parse_WEBVTT_Subtitles,
         "WEBVTT\n00:00:01.000 --> 00:00:02.000\nOne\n00:00:03.000 --> 00:00:04.000\nTwo\n",
         {{"One", 1.0, 2.0}, {"Two", 3.0, 4.0}}},
        {"vtt comma milliseconds",
         parse_WEBVTT_Subtitles,
         "WEBVTT\n\n00:00:01,500 --> 00:00:04,000\nA\n",
         {{"A", 1.5, 4.0}}},
        {"vtt hour times",
         parse_WEBVTT_Subtitles,
         "WEBVTT\n\n01:00:01.100 --> 10:00:00.001\nA\n",
         {{"A", f(0.1f + 1.0f + 3600.0f), 36000.0}}},
    });
}

// Settings from the end of a timing line and the placement they must give. An empty optional means
// the value must stay unset, which differs from 0: "size:0%" has to come back as 0.0.
struct PlacementCase {
    const char *settings;
    const char *alignment;
    std::optional<float> horizontal;
    std::optional<float> vertical;
    std::optional<double> size;
};

// start, middle and end become left, center and right, while "align:left" leaves the mode empty.
// "line:-1" and a position of 101% set nothing. Percentages become shares of 1, and where T and L
// stand before position and line, they win: "T:10% position:20%" gives 0.1f.
TEST(SubtitleReaders, WebVttPlacement)
{
    const PlacementCase cases[] = {
        {"align:middle line:90% position:20% size:80%", "center", 0.2f, 0.9f, 0.8},
        {"align:start", "left", {}, {}, {}},
        {"align:end", "right", {}, {}, {}},
        {"A:start", "left", {}, {}, {}},
        {"A:middle", "center", {}, {}, {}},
        {"A:end T:5% L:100%", "right", 0.05f, 1.0f, {}},
        {"align:center line:-1", "center", {}, {}, {}},
        {"align:left line:-1", "", {}, {}, {}},
        {"T:10% position:20% L:30% line:40%", "", 0.1f, 0.3f, {}},
        {"position:101% size:0%", "", {}, {}, 0.0},
        {"size:33%", "", {}, {}, static_cast<double>(33.0f) / 100.0},
    };
    for (const PlacementCase &c : cases) {
        const QString text
            = QStringLiteral("WEBVTT\n\n00:00:01.000 --> 00:00:02.000 %1\nA\n").arg(QLatin1String(c.settings));
        const SubtitleList cues = parse_WEBVTT_Subtitles(linesOf(text));
        ASSERT_EQ(cues.size(), 1) << c.settings;
        EXPECT_EQ(cues.first()->alignmentMode, QLatin1String(c.alignment)) << c.settings;
        EXPECT_EQ(cues.first()->horizontalTextPosition, c.horizontal) << c.settings;
        EXPECT_EQ(cues.first()->verticalTextPosition, c.vertical) << c.settings;
        // Compared as doubles without a tolerance: 33% must be 33 / 100 divided in double
        // precision, not 0.33f widened.
        EXPECT_EQ(cues.first()->size, c.size) << c.settings;
    }
}

// An override block becomes a space, not nothing: "Hel{\b1}lo" turns into "Hel lo". The space from
// a block at the start is trimmed. Only \N becomes a line break; \n and \h stay as written. A
// Comment line gives a cue when a Dialogue line stands before it, and none when the text has no
// Dialogue line.
TEST(SubtitleReaders, AssSsa)
{
    // Format names ten fields, the tenth being Text, which keeps its own commas. The Dialogue line
    // at 7 s has only eight fields and gives no cue.
    const QString header = QStringLiteral(
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    runCases({
        {"ass override blocks and \\N",
         parse_ASS_SSA_Subtitles,
         header + "Dialogue: 0,0:00:01.50,0:00:04.00,Default,,0,0,0,,{\\i1}Hello{\\i0}\\Nworld",
         {{"Hello \nworld", 1.5, 4.0}}},
        {"ass commas kept, block mid-word",
         parse_ASS_SSA_Subtitles,
         header
             + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,One, two,three\n"
               "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Hel{\\b1}lo\\n\\hthere",
         {{"One, two,three", 1.0, 2.0}, {"Hel lo\\n\\hthere", 3.0, 4.0}}},
        {"ass text of a lone line break makes no cue",
         parse_ASS_SSA_Subtitles,
         header + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}\\N",
         {}},
        {"ass no dialogue",
         parse_ASS_SSA_Subtitles,
         header + "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Note",
         {}},
        {"ass comment after dialogue, short lines",
         parse_ASS_SSA_Subtitles,
         header
             + "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,Second\n"
               "Comment: 0,1:02:03.04,1:02:04.00,Default,,0,0,0,,Commented\n"
               "Dialogue: 0,0:00:07.00,0:00:08.00,Default,,0,0,0\n\n[Fonts]\n",
         {{"Second", 5.0, 6.0}, {"Commented", f(0.04f + 3.0f + 120.0f + 3600.0f), f(4.0f + 120.0f + 3600.0f)}}},
        {"ssa marked",
         parse_ASS_SSA_Subtitles,
         "[Script Info]\n[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.10,Default,NTP,0000,0000,0000,!Effect,Hi",
         {{"Hi", 1.0, f(0.1f + 2.0f)}}},
    });
}

// The text keeps [br] as it stands but loses its italic tags. Lines outside a cue are passed over
// until the next timing line, so the header alone gives nothing. 00:01:00.10 is 0.1f + 60, rounded
// to a float before it is widened.
TEST(SubtitleReaders, SubViewer)
{
    const QString header = QStringLiteral("[INFORMATION]\n[TITLE]Movie\n[AUTHOR]\n[END "
                                          "INFORMATION]\n[SUBTITLE]\n[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\n");
    runCases({
        {"sub basic",
         parse_SUB_Subtitles,
         header + "00:00:01.50,00:00:04.00\nHello[br]<i>world</i>\n\n00:01:00.10,00:01:02.00\nTwo\nlines",
         {{"Hello[br]world", 1.5, 4.0}, {"Two\nlines", f(0.1f + 60.0f), 62.0}}},
        {"sub stray lines passed over",
         parse_SUB_Subtitles,
         header + "stray text\n\n00:00:05.00,00:00:06.00\nAfter\n",
         {{"After", 5.0, 6.0}}},
        {"sub header only", parse_SUB_Subtitles, header, {}},
    });
}

// Times are frame numbers divided by a rate: at 25, {250}{500} is 10 s to 20 s. A number at the
// start of the first line's text sets the rate, and that line is no cue: "3 little pigs" gives 3,
// so {3}{6} is 1 s to 2 s. Without a number, as in "Hi", the rate is 25 and the line is a cue.
TEST(SubtitleReaders, MicroDvd)
{
    // A first line of "{1" still gives a rate of 1, so {2}{4} is 2 s to 4 s. In a text "|" is a
    // line break, so a text of nothing else makes no cue. Italic tags are removed, but {y:i} is
    // kept.
    runCases({
        {"mdvd rate line", parse_MicroDVD_Subtitles, "{1}{1}25\n{250}{500}Hello|world", {{"Hello\nworld", 10.0, 20.0}}},
        {"mdvd zero rate is 25 and a cue", parse_MicroDVD_Subtitles, "{0}{50}Hi", {{"Hi", 0.0, 2.0}}},
        {"mdvd rate from text", parse_MicroDVD_Subtitles, "{10}{20}3 little pigs\n{3}{6}x", {{"x", 1.0, 2.0}}},
        {"mdvd fractional rate",
         parse_MicroDVD_Subtitles,
         "{1}{1}23.976\n{24}{48}<i>y</i>",
         {{"y", f(24.0f / 23.976f), f(48.0f / 23.976f)}}},
        {"mdvd style codes stay", parse_MicroDVD_Subtitles, "{1}{1}25\n{25}{50}{y:i}Hello", {{"{y:i}Hello", 1.0, 2.0}}},
        {"mdvd first line without braces", parse_MicroDVD_Subtitles, "{1\n{2}{4}x", {{"x", 2.0, 4.0}}},
        {"mdvd text of a lone line separator makes no cue", parse_MicroDVD_Subtitles, "{1}{1}25\n{25}{50}|", {}},
        {"mdvd lines without the brace shape", parse_MicroDVD_Subtitles, "{1}{1}25\nplain\n{25}\n{25}{50\n", {}},
    });
}

TEST(SubtitleReaders, Stl)
{
    runCases({
        {"stl basic",
         parse_STL_Subtitles,
         "$FontName = Arial\n//comment\n00:00:01:50 , 00:00:04:00 , ^IHello|world\na\nab\n",
         {{"Hello\nworld", 1.5, 4.0}}},
        {"stl pieces trimmed, styling removed",
         parse_STL_Subtitles,
         "01:00:00:05 , 01:00:01:00 ,  ^BBold^B | ^Uunder^U ",
         {{"Bold\nunder", f(0.05f + 3600.0f), 3601.0}}},
        {"stl without text", parse_STL_Subtitles, "00:00:01:00 , 00:00:02:00\n00:00:03:00 , 00:00:04:00 , ", {}},
        // A comma inside the text belongs to the text.
        {"stl comma in text",
         parse_STL_Subtitles,
         "00:00:01:00 , 00:00:02:00 , Hello, world|again",
         {{"Hello, world\nagain", 1.0, 2.0}}},
    });
}

// Files as they come from other tools: trailing spaces after numbers and times, coordinates
// after the end time, markup, a final cue without an empty line after it.
TEST(SubtitleReaders, RealWorldFiles)
{
    // The two spaces after the closing tag belong to the expected text: the SubRip reader keeps
    // markup and trailing spaces.
    expectCues(parse_SRT_Subtitles(linesOf(fixtureText("realworld.srt"))),
               {{"<i>Hello</i>  ", 1.0, 2.5}, {"Second cue\n- with a dash", 3.0, 4.0}, {"Last cue", 5.0, 6.0}},
               "realworld.srt");
    expectCues(parse_WEBVTT_Subtitles(linesOf(fixtureText("realworld.vtt"))),
               {{"First", 1.0, 2.0}, {"<c.yellow>Second</c>\nline", 62.5, 64.0}, {"Last", 3600.0, 3601.0}},
               "realworld.vtt");
    expectCues(parse_ASS_SSA_Subtitles(linesOf(fixtureText("realworld.ass"))),
               {{"Top line", 1.0, 2.0}, {"Hi, there\nyou", 2.5, 4.0}}, "realworld.ass");
}

} // namespace
