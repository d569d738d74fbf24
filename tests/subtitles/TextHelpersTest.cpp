// Table tests of the text and list helpers the import and the readers share.
#include "subtitles/TextHelpers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Checks the helpers that split text into lines, trim and strip it, index without going out of
// range and read leading integers, plus the generator of unique strings. The tests are independent
// tables of inputs and expected outputs with no shared state, so a new edge case is usually one
// more row.
struct LinesCase {
    const char16_t *text;
    QStringList lines;
};

TEST(TextHelpers, ComponentsSeparatedByLineSeparators)
{
    // A line end closes a line and doesn't open another, so "a\n" gives one component, yet an
    // empty text still gives one empty component. CRs followed by LF form a single line end, while
    // CR CR without LF is two: "a\r\rb" has an empty line in the middle. Vertical tab and form
    // feed don't split.
    const LinesCase cases[] = {
        {u"", {QString()}},
        {u"a", {"a"}},
        {u"a\n", {"a"}},
        {u"a\r\nb", {"a", "b"}},
        {u"a\rb\r", {"a", "b"}},
        {u"a\n\nb", {"a", "", "b"}},
        {u"a\r\n\r\nb", {"a", "", "b"}},
        {u"a\n\r\nb", {"a", "", "b"}},
        {u"a\r\rb", {"a", "", "b"}},
        // CR CR LF: a CR LF file converted to CR LF once more.
        {u"a\r\r\nb\r\r\n\r\r\nc\r\r\n", {"a", "b", "", "c"}},
        {u"a\r\r\r\nb", {"a", "b"}},
        {u"a\r\rb\r\n\nc", {"a", "", "b", "", "c"}},
        {u"a\u0085b\u2028c\u2029d", {"a", "b", "c", "d"}},
        {u"\n", {""}},
        {u"\n\n", {"", ""}},
        {u"a\u000bb\u000cc", {"a\u000bb\u000cc"}},
    };
    for (const LinesCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(componentsSeparatedByLineSeparators(text), c.lines) << text.toStdString();
    }
}

// Holds the helper as a function pointer, so one table can drive every helper that maps a string
// to a string.
struct MapCase {
    QString (*fn)(const QString &);
    const char16_t *in;
    const char16_t *out;
};

TEST(TextHelpers, TextTransforms)
{
    // Nested tags are dropped as a whole: in "a<b<c>d>e" the d is still inside the outer tag,
    // leaving "ae". A closing sign without an opening one just disappears, and an unclosed opening
    // one swallows the rest. stripBrackets() differs in leaving a space for each outermost group.
    const MapCase cases[] = {
        {trimWhiteSpace, u"  \t\r\n a b \n\u00a0\u2028\u3000", u"a b"},
        {trimWhiteSpace, u"\u0085x\u2029", u"x"},
        {trimWhiteSpace, u"\ufeffx", u"\ufeffx"},
        {stripHTML, u"<i>Hello</i> world", u"Hello world"},
        {stripHTML, u"a<b<c>d>e", u"ae"},
        {stripHTML, u"a>b", u"ab"},
        {stripHTML, u"a>><b>c", u"ac"},
        {stripHTML, u"a<b", u"a"},
        {stripHTML, u"1 < 2", u"1 "},
        {stripBrackets, u"{\\an8}Top", u" Top"},
        {stripBrackets, u"a{b{c}d}e", u"a e"},
        {stripBrackets, u"a{x}b{y}c", u"a b c"},
        {stripBrackets, u"a}b", u"ab"},
        {stripBrackets, u"a{b", u"a"},
        {stripSTLStyling, u"^BBold^B ^Iit^I ^Uund^U ^X", u"Bold it und ^X"},
        {stringByReplacingUppercaseNewline, u"one\\Ntwo\\nthree\\N", u"one\ntwo\\nthree\n"},
    };
    for (const MapCase &c : cases)
        EXPECT_EQ(c.fn(QString::fromUtf16(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}

TEST(TextHelpers, IndexHelpers)
{
    const QString s = QStringLiteral("abc");
    EXPECT_EQ(substringFromIndexOrEmpty(s, 0), "abc");
    EXPECT_EQ(substringFromIndexOrEmpty(s, 2), "c");
    EXPECT_EQ(substringFromIndexOrEmpty(s, 3), "");
    EXPECT_EQ(substringFromIndexOrEmpty(s, 4), "");
    EXPECT_EQ(substringFromIndexOrEmpty(s, -1), "");
    // indexOf() gives -1 for the absent letter, so the index is 4, past the end of three
    // characters.
    EXPECT_EQ(substringFromIndexOrEmpty(s, s.indexOf(u'z') + 5), "");

    const QStringList list{"x", "y"};
    EXPECT_EQ(objectAtIndexOrNil(list, 1), QString("y"));
    EXPECT_EQ(objectAtIndexOrNil(list, 2), std::nullopt);
    EXPECT_EQ(objectAtIndexOrNil(list, -1), std::nullopt);
    // A missing element counts as 0, so the two helpers can be chained without a check.
    EXPECT_EQ(leadingIntegerValue(objectAtIndexOrNil(list, 5)), 0);
}

TEST(TextHelpers, LeadingIntegerValue)
{
    // Reading stops at the first character that doesn't belong to the number, and values beyond
    // the range of an int are held at its limits.
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"02,345", 2},
        {"abc", 0},
        {"", 0},
        {"  42", 42},
        {"\t-7x", -7},
        {"+12", 12},
        {"- 3", 0},
        {"--3", 0},
        {"3.9", 3},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(leadingIntegerValue(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(TextHelpers, UniqueStringIsCanonicalUpperCaseUuid)
{
    const QRegularExpression re(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = uniqueString();
    EXPECT_TRUE(re.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, uniqueString());
}

} // namespace
