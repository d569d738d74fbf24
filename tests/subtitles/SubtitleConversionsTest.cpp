// The cue-text conversions for STL, iTunes Timed Text and 3GPP Timed Text, and XML escaping.
#include "subtitles/SubtitleConversions.h"

#include <gtest/gtest.h>

namespace {

// Input and expected output are UTF-16 literals, which QString::fromUtf16 reads up to the
// terminating zero.
struct ConversionCase {
    QString (*convert)(const QString &);
    const char16_t *in;
    const char16_t *out;
};

TEST(SubtitleConversions, Table)
{
    // STL matches lower-case tags alone and drops a final line break, while the other two exports
    // ignore case and keep it. They also close open tags before that break, hence
    // "Hello</span><br/>". A closing tag without an opening one is still converted. The iTunes
    // export copies the colour value as written, with or without quotes. Escaping does not look
    // for existing entities: "&amp;" becomes "&amp;amp;".
    const ConversionCase cases[] = {
        {stringForSTLExport, u"<i>Hello</i>\nworld", u"^IHello^I|world"},
        {stringForSTLExport, u"Hello\n", u"Hello"},
        {stringForSTLExport, u"<b>B</b> <u>U</u>\n\nend", u"^BB^B ^UU^U||end"},
        {stringForSTLExport, u"<I>upper</I> <font color=red>c</font>", u"<I>upper</I> <font color=red>c</font>"},

        {stringForITTExport, u"<i>Hello", u"<span style=\"italic\">Hello</span>"},
        {stringForITTExport, u"<i>Hello\n", u"<span style=\"italic\">Hello</span><br/>"},
        {stringForITTExport, u"a</b></b><b>b", u"a</span></span><span style=\"bold\">b"},
        {stringForITTExport, u"<FONT COLOR=#FF0000>Red</FONT>", u"<span style=#FF0000>Red</span>"},
        {stringForITTExport, u"<font color=\"Blue\">Sky", u"<span style=\"Blue\">Sky</span>"},
        {stringForITTExport, u"<B><I>Both\n", u"<span style=\"bold\"><span style=\"italic\">Both</span></span><br/>"},
        {stringForITTExport, u"<u>one\ntwo</U>", u"<span style=\"underline\">one<br/>two</span>"},
        {stringForITTExport, u"Tom & <Jerry>", u"Tom & <Jerry>"},

        {stringFor3GPPExport, u"<b>Bold</b> and <u>under</u>",
         u"<text styleID=\"2\">Bold</text> and <text styleID=\"4\">under</text>"},
        {stringFor3GPPExport, u"<I>it\nx", u"<text styleID=\"3\">it\nx</text>"},
        {stringFor3GPPExport, u"<i>a\n", u"<text styleID=\"3\">a</text>\n"},
        {stringFor3GPPExport, u"<font color=red>x</font></b>", u"<font color=red>x</font></text>"},

        {stringByEncodingXMLCharacters, u"a < b & 'c'", u"a &lt; b &amp; &apos;c&apos;"},
        {stringByEncodingXMLCharacters, u"\"&amp;>", u"&quot;&amp;amp;&gt;"},
    };
    for (const ConversionCase &c : cases) {
        const QString in = QString::fromUtf16(c.in);
        // The input is printed on failure because the rows have no label.
        EXPECT_EQ(c.convert(in), QString::fromUtf16(c.out)) << in.toStdString();
    }
}

TEST(SubtitleConversions, ClosingUnclosedTags)
{
    const QString b = QStringLiteral("<b>");
    const QString eb = QStringLiteral("</b>");
    // Tags are counted without regard to case: two openings and no closing give two closing tags,
    // placed before the final line break.
    EXPECT_EQ(closingUnclosedTags(QStringLiteral("<B>x<b>y\n"), b, eb), QStringLiteral("<B>x<b>y</b></b>\n"));
    EXPECT_EQ(closingUnclosedTags(QStringLiteral("<b>x</B>"), b, eb), QStringLiteral("<b>x</B>"));
    // A surplus closing tag is left alone; nothing is added or removed.
    EXPECT_EQ(closingUnclosedTags(QStringLiteral("x</b>"), b, eb), QStringLiteral("x</b>"));
    EXPECT_EQ(closingUnclosedTags(QStringLiteral("<b>"), b, eb), QStringLiteral("<b></b>"));
    EXPECT_EQ(closingUnclosedTags(QStringLiteral("\n"), b, eb), QStringLiteral("\n"));
}

} // namespace
