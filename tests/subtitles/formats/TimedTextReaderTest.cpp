// The iTunes Timed Text reader: frame timing, the div offset, the language, the text of a "p",
// and documents it must refuse (not XML, DTDs with entity bombs or external entities).
#include "subtitles/formats/SubtitleFormats.h"

#include "support/TestMedia.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

QByteArray document(const char *rootAttributes, const char *divAttributes, const char *paragraphs)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" ")
        + rootAttributes + ">\n<head/>\n<body>\n<div " + divAttributes + ">\n" + paragraphs
        + "\n</div>\n</body>\n</tt>\n";
}

struct TimingCase {
    const char *name;
    const char *rootAttributes;
    const char *divAttributes;
    const char *begin;
    double expected;
};

TEST(TimedTextReader, FrameTimesAndOffset)
{
    const double frames12At25 = static_cast<double>(12.0f * 40.0f / 1000.0f);
    const TimingCase cases[] = {
        {"25 fps", "ttp:frameRate=\"25\"", "", "00:00:01:12", 1.0 + frames12At25},
        {"no rate counts 25", "", "", "00:00:01:12", 1.0 + frames12At25},
        {"30 fps", "ttp:frameRate=\"30\"", "", "01:00:00:15",
         3600.0 + static_cast<double>(15.0f * (1000.0f / 30.0f) / 1000.0f)},
        {"multiplier changes nothing", "ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\"", "", "00:00:02:15",
         2.0 + static_cast<double>(15.0f * (1000.0f / 30.0f) / 1000.0f)},
        {"div offset", "", "begin=\"00:00:10:00\"", "00:00:12:00", 2.0},
        // The offset is truncated to whole seconds: 10 s + 20 frames is 10 s.
        {"div offset truncated", "", "begin=\"00:00:10:20\"", "00:00:12:00", 2.0},
        {"decimal seconds read through the same split", "", "", "00:00:03.750", 3.0},
        {"zero rate counts 25", "ttp:frameRate=\"0\"", "", "00:00:01:12", 1.0 + frames12At25},
    };
    for (const TimingCase &c : cases) {
        const QByteArray p = QByteArray("<p begin=\"") + c.begin + "\" end=\"01:00:00:00\">Text</p>";
        const SubtitleList cues
            = parse_iTunesTimedText_Data(document(c.rootAttributes, c.divAttributes, p.constData()));
        ASSERT_EQ(cues.size(), 1) << c.name;
        EXPECT_EQ(cues.first()->begin_time, c.expected) << c.name;
    }
}

TEST(TimedTextReader, LanguageTextAndOrder)
{
    QString language = QStringLiteral("fr");
    const SubtitleList cues = parse_iTunesTimedText_Data(
        document("xml:lang=\"de-DE\" ttp:frameRate=\"25\"", "",
                 "<p begin=\"00:00:05:00\" end=\"00:00:06:00\">Second<br/>line</p>\n"
                 "<p begin=\"00:00:01:00\" end=\"00:00:02:00\">  <span style=\"italic\">One</span> &amp; two  \n"
                 "   three<br/>\n    four </p>\n"
                 "<p begin=\"00:00:03:00\" end=\"00:00:04:00\"><![CDATA[<b>x</b>]]>y<br/><br/>z</p>\n"
                 "<p begin=\"00:00:07:00\" end=\"00:00:08:00\"> </p>\n"
                 // White space over several lines, with line breaks and empty spans: no cue.
                 "<p begin=\"00:00:09:00\" end=\"00:00:10:00\"> \n \t\n</p>\n"
                 "<p begin=\"00:00:11:00\" end=\"00:00:12:00\"><br/><span> </span>\n<br/></p>"),
        &language);
    EXPECT_EQ(language, QStringLiteral("de"));
    ASSERT_EQ(cues.size(), 3);
    EXPECT_EQ(cues.at(0)->line, QStringLiteral("One & two\nthree\nfour"));
    EXPECT_EQ(cues.at(1)->line, QStringLiteral("xy\n\nz"));
    EXPECT_EQ(cues.at(2)->line, QStringLiteral("Second\nline"));
    EXPECT_EQ(cues.at(2)->end_time, 6.0);

    // Line ends of CR LF, and of CR CR LF (a CR LF file converted once more), read alike.
    const QByteArray broken = document("", "", "<p begin=\"00:00:01:00\" end=\"00:00:02:00\">One<br/>\n  two</p>");
    for (const char *lineEnd : {"\r\n", "\r\r\n", "\r\r\r\n"}) {
        const SubtitleList read = parse_iTunesTimedText_Data(QByteArray(broken).replace("\n", lineEnd));
        ASSERT_EQ(read.size(), 1) << lineEnd;
        EXPECT_EQ(read.first()->line, QStringLiteral("One\ntwo"));
    }
}

TEST(TimedTextReader, PathsByLocalName)
{
    QString language = QStringLiteral("fr");
    // A prefixed root, an undeclared prefix, and "p" elements outside tt/body/div/p.
    const SubtitleList cues = parse_iTunesTimedText_Data(
        "<tt:tt xmlns:tt=\"http://www.w3.org/ns/ttml\"><tt:body><tt:p begin=\"00:00:01:00\">Outside</tt:p>"
        "<tt:div><tt:p begin=\"00:00:02:00\" end=\"00:00:03:00\" x:y=\"1\">Inside</tt:p>"
        "<tt:section><tt:p begin=\"00:00:04:00\">Deeper</tt:p></tt:section></tt:div></tt:body></tt:tt>",
        &language);
    ASSERT_EQ(cues.size(), 1);
    EXPECT_EQ(cues.first()->line, QStringLiteral("Inside"));
    EXPECT_EQ(cues.first()->begin_time, 2.0);
    EXPECT_EQ(language, QStringLiteral("fr"));

    EXPECT_TRUE(
        parse_iTunesTimedText_Data("<html><body><div><p begin=\"00:00:01:00\">x</p></div></body></html>").isEmpty());
}

TEST(TimedTextReader, RefusesWhatIsNotPlainXml)
{
    const QString fixtures = TestMedia::fixturePath(QStringLiteral("subtitles/"));
    // A document type is refused before any entity is expanded: the bomb would be gigabytes.
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(parse_iTunesTimedText_Subtitles(fixtures + QStringLiteral("entity-bomb.itt")).isEmpty());
    EXPECT_TRUE(parse_iTunesTimedText_Subtitles(fixtures + QStringLiteral("external-entity.itt")).isEmpty());
    EXPECT_TRUE(parse_iTunesTimedText_Subtitles(fixtures + QStringLiteral("realworld.srt")).isEmpty());
    EXPECT_TRUE(parse_iTunesTimedText_Subtitles(fixtures + QStringLiteral("no-such-file.itt")).isEmpty());
    EXPECT_TRUE(parse_iTunesTimedText_Data(document("", "", "<p begin=\"00:00:01:00\">&nbsp;</p>")).isEmpty());
    EXPECT_TRUE(parse_iTunesTimedText_Data(document("", "", "<p begin=\"00:00:01:00\">unclosed")).isEmpty());
    // Even a harmless internal entity is not expanded: any document type is refused.
    EXPECT_TRUE(parse_iTunesTimedText_Data("<?xml version=\"1.0\"?>\n<!DOCTYPE tt [<!ENTITY name \"Hello\">]>\n"
                                           "<tt><body><div><p begin=\"00:00:01:00\">&name;</p></div></body></tt>")
                    .isEmpty());
    // The same document without its DTD is read.
    EXPECT_EQ(parse_iTunesTimedText_Subtitles(fixtures + QStringLiteral("sample.itt")).size(), 2);
}

} // namespace
