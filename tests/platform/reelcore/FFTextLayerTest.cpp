/*
 * Checks the way from subtitle markup to pixels. Markup and base attributes become an attributed
 * string, the string is measured for a frame size, and a text layer of that size is placed and
 * painted into an image. The early tests look at the text and format runs, the later ones at
 * frames and counted pixels. Layer coordinates run upwards from the bottom left, while image rows
 * run downwards, so the tests use frameFromTop to find a layer in the picture. The checks by face
 * name and line height need the DejaVu fonts installed.
 */
#include "platform/reelcore/FFTextLayer.h"
#include "platform/reelcore/FFSubtitlesUtilities.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QTextCharFormat>

#include <gtest/gtest.h>

namespace {

// Attributes for plain white text. The size becomes the font's point size, so a size code in a cue
// is measured against it. Tests that need an outline add the stroke to the returned copy.
FFTextAttributes baseAttributes(double pixelSize = 40, const QString &font = QStringLiteral("DejaVu Sans"))
{
    FFTextAttributes a;
    a.font = FFSubtitlesUtilities::fontWithName(font, pixelSize);
    a.foregroundColor = Qt::white;
    return a;
}

// The format in effect at character `pos`.
QTextCharFormat formatAt(const FFAttributedString &s, int pos)
{
    // Ranges are half open: a run with start 3 and length 2 covers characters 3 and 4 but not 5.
    for (const QTextLayout::FormatRange &r : s.formats) {
        if (pos >= r.start && pos < r.start + r.length)
            return r.format;
    }
    // This records a failure without stopping the test, so the caller goes on with an empty format
    // and may report further mismatches.
    ADD_FAILURE() << "no format covers " << pos;
    return {};
}

struct PixelCounts {
    int opaque = 0; // alpha > 0
    int matching = 0; // close to the colour asked for
};

PixelCounts countPixels(const QImage &image, const QRect &area, QColor color)
{
    PixelCounts c;
    // Clipping to the image keeps every pixel read in range, so callers may pass an area that
    // reaches past the picture.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // The image holds premultiplied colours, so they are divided by alpha before
            // comparing. Half-transparent white, stored as 128 in all four channels, reads back as
            // white.
            const QColor p = QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
            if (p.alpha() == 0)
                continue;
            ++c.opaque;
            // Faint edge pixels from antialiasing count as opaque but not as matching. Each
            // channel may differ by up to 39, which leaves room for blending with a neighbouring
            // colour.
            if (p.alpha() > 200 && std::abs(p.red() - color.red()) < 40 && std::abs(p.green() - color.green()) < 40
                && std::abs(p.blue() - color.blue()) < 40)
                ++c.matching;
        }
    }
    return c;
}

// A layer showing `text` with its bottom-centre at (200, 50) on a 400 x 200 picture.
FFTextLayer layerFor(const FFAttributedString &text)
{
    FFTextLayer layer;
    layer.string = text;
    // The width limit of 380 leaves at least 10 px free on each side of the 400 px picture when
    // the layer is centred.
    layer.boundsSize = FFSubtitlesUtilities::frameSizeForString(text, 380);
    layer.anchorPoint = QPointF(0.5, 0);
    // The size and anchor must be set first, because the alignment takes only the point as
    // argument and depends on both of them.
    layer.position = layer.pixelAlignedPosition(QPointF(200, 50));
    return layer;
}

QImage draw(const FFTextLayer &layer)
{
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency means that a pixel with any alpha was painted by the layer.
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The height lets the layer turn its upward y axis into image rows.
    layer.render(p, image.height());
    return image;
}

} // namespace

TEST(FFSubtitlesUtilities, MarkupBecomesRunsOverTheBaseAttributes)
{
    const FFAttributedString s = FFSubtitlesUtilities::attributedStringForSubtitle(
        QStringLiteral("<i>It</i> <b>is</b> <font color=\"#ff0000\">red <u>and</u></font> &amp; <x>done</x>"),
        baseAttributes());
    EXPECT_EQ(s.string, QStringLiteral("It is red and & done"));
    // Runs cover the text without holes.
    int covered = 0;
    // Requiring each start to equal the length covered so far rules out gaps, overlaps and runs
    // out of order.
    for (const QTextLayout::FormatRange &r : s.formats) {
        EXPECT_EQ(r.start, covered);
        covered += r.length;
    }
    EXPECT_EQ(covered, s.string.size());

    // Positions count characters of the resulting text, not of the markup. In "It is red and &
    // done" the entity has shrunk to one character at 14, so "done" starts at 16.
    struct Row {
        int pos;
        bool italic, bold, underline;
        QColor color;
    } rows[] = {
        {0, true, false, false, Qt::white}, // "It"
        {3, false, true, false, Qt::white}, // "is"
        {6, false, false, false, QColor(255, 0, 0)}, // "red"
        {10, false, false, true, QColor(255, 0, 0)}, // "and", nested in the font colour
        {14, false, false, false, Qt::white}, // "&", colour back to the base
        {16, false, false, false, Qt::white}, // "done": unknown tags are dropped
    };
    for (const Row &r : rows) {
        const QTextCharFormat f = formatAt(s, r.pos);
        EXPECT_EQ(f.fontItalic(), r.italic) << r.pos;
        EXPECT_EQ(f.fontWeight() == QFont::Bold, r.bold) << r.pos;
        EXPECT_EQ(f.fontUnderline(), r.underline) << r.pos;
        // rgb() leaves out the alpha, so this compares the red, green and blue parts only.
        EXPECT_EQ(f.foreground().color().rgb(), r.color.rgb()) << r.pos;
    }
}

TEST(FFSubtitlesUtilities, OddMarkupKeepsTheText)
{
    // Broken markup must lose no words. A bracket that opens no tag stays as text, while unmatched
    // tags vanish. The line feed becomes U+2028, which breaks the line inside one paragraph and,
    // being a single character too, shifts no positions.
    struct Row {
        QString in, out;
    } rows[] = {
        {QStringLiteral("a < b"), QStringLiteral("a < b")}, // no closing bracket
        {QStringLiteral("</i>stray close"), QStringLiteral("stray close")},
        {QStringLiteral("<i>never closed"), QStringLiteral("never closed")},
        {QStringLiteral("<font color=nonsense>x</font>"), QStringLiteral("x")},
        {QStringLiteral("two\nlines"), QStringLiteral("two\u2028lines")},
        {QString(), QString()},
    };
    for (const Row &r : rows) {
        const FFAttributedString s = FFSubtitlesUtilities::attributedStringForSubtitle(r.in, baseAttributes());
        EXPECT_EQ(s.string, r.out) << r.in.toStdString();
    }
    // Colour values may be single-quoted names or bare hex digits without the leading #.
    const FFAttributedString named = FFSubtitlesUtilities::attributedStringForSubtitle(
        QStringLiteral("<font color='yellow'>y</font><font color=00ff00>g</font>"), baseAttributes());
    EXPECT_EQ(formatAt(named, 0).foreground().color().rgb(), QColor(Qt::yellow).rgb());
    EXPECT_EQ(formatAt(named, 1).foreground().color().rgb(), QColor(0, 255, 0).rgb());
}

// The style codes of MicroDVD, WebVTT's colour classes and ASS override blocks are drawn as
// the styling they name, never as text: each row checks the text left and the format of one
// character.
TEST(FFSubtitlesUtilities, StyleCodesOfOtherFormatsAreDrawnNotShown)
{
    // Names the one property that a row expects to differ from the base. The loop tests all the
    // others as well, so a code that sets an extra property fails, and Plain expects none at all.
    enum What { Italic, Bold, Underline, StrikeOut, Color, Background, Size, Family, Plain };
    struct Row {
        const char *in;
        const char *text; // without the codes, lines joined by U+2028
        int at; // the character checked
        What what;
        QColor color = {};
        double size = 0;
    };
    const QColor red(255, 0, 0), blue(0, 0, 255), yellow(255, 255, 0);
    // MicroDVD and ASS write colours in the order blue, green, red, so both $0000FF and &H0000FF&
    // mean red, the reverse of the HTML notation in the font tag. Several cues appear twice with
    // different positions, to check where the styling applies and also where it has ended.
    const Row rows[] = {
        // MicroDVD: lower case for its line, upper case for the whole cue.
        {"{y:i}Slanted", "Slanted", 0, Italic},
        {"{y:b}Heavy", "Heavy", 2, Bold},
        {"{y:u}Under", "Under", 4, Underline},
        {"{y:s}Struck", "Struck", 1, StrikeOut},
        {"{c:$0000FF}Red", "Red", 0, Color, red},
        {"{c:$FF0000}Blue", "Blue", 3, Color, blue},
        {"{y:i}One\nTwo", "One\u2028Two", 4, Plain},
        {"{Y:i}One\nTwo", "One\u2028Two", 4, Italic},
        {"One\n{y:i}Two", "One\u2028Two", 0, Plain},
        {"One\n{y:i}Two", "One\u2028Two", 5, Italic},
        {"{C:$0000FF}One\nTwo", "One\u2028Two", 6, Color, red},
        {"{s:32}Big", "Big", 0, Size, {}, 80}, // twice the usual 16 on a base of 40
        {"{s:99999}Huge", "Huge", 0, Size, {}, 160}, // at most four times the base
        {"{f:DejaVu Serif}Face", "Face", 0, Family},
        {"{f:No Such Face}Face", "Face", 0, Plain},
        {"{P:0}{H:1250}Placed", "Placed", 0, Plain},
        {"{not a code}", "{not a code}", 1, Plain},
        {"{y:i", "{y:i", 0, Plain},
        // WebVTT colour classes, closed by </c>.
        {"<c.red>Red</c> white", "Red white", 0, Color, red},
        {"<c.red>Red</c> white", "Red white", 5, Plain},
        {"<c.bg_yellow>Marked</c>", "Marked", 2, Background, yellow},
        {"<c.loud>Unknown class</c>", "Unknown class", 0, Plain},
        {"<c.red><i>Both</i></c> x", "Both x", 5, Plain},
        // ASS override blocks, as a styled track keeps them for the library style.
        {"A {\\i1}slanted{\\i0} word", "A slanted word", 2, Italic},
        {"A {\\i1}slanted{\\i0} word", "A slanted word", 11, Plain},
        {"{\\b1}Bold", "Bold", 0, Bold},
        {"{\\c&H0000FF&}Red", "Red", 1, Color, red},
        {"{\\1c&HFF0000&}Blue", "Blue", 1, Color, blue},
        {"{\\b1\\i1}x{\\r}y", "xy", 1, Plain},
        {"{\\an8\\pos(10,10)}Top", "Top", 0, Plain},
        {"{\\p1}m 0 0 l 10 0 10 10{\\p0}Sign", "Sign", 0, Plain},
        {"{\\blur2\\bord3\\iclip(0,0,5,5)}Text", "Text", 0, Plain},
        // Today's markup is unchanged.
        {"<i>It</i>", "It", 0, Italic},
        {"<font color=\"#ff0000\">red</font>", "red", 0, Color, red},
    };
    for (const Row &r : rows) {
        // Adds the cue and position to every failure message inside this pass of the loop.
        SCOPED_TRACE(std::string(r.in) + " @" + std::to_string(r.at));
        const FFAttributedString s
            = FFSubtitlesUtilities::attributedStringForSubtitle(QString::fromUtf8(r.in), baseAttributes(40));
        EXPECT_EQ(s.string, QString::fromUtf8(r.text));
        const QTextCharFormat f = formatAt(s, r.at);
        EXPECT_EQ(f.fontItalic(), r.what == Italic);
        EXPECT_EQ(f.fontWeight() == QFont::Bold, r.what == Bold);
        EXPECT_EQ(f.fontUnderline(), r.what == Underline);
        EXPECT_EQ(f.fontStrikeOut(), r.what == StrikeOut);
        EXPECT_EQ(f.foreground().color().rgb(), r.what == Color ? r.color.rgb() : QColor(Qt::white).rgb());
        EXPECT_EQ(f.background().style() != Qt::NoBrush, r.what == Background);
        if (r.what == Background) {
            EXPECT_EQ(f.background().color().rgb(), r.color.rgb());
        }
        // The property may be present only when a size code set it. The base size of 40 must not
        // show up here, or the rows without a size code would fail.
        EXPECT_EQ(f.hasProperty(QTextFormat::FontPointSize), r.what == Size);
        if (r.what == Size) {
            EXPECT_DOUBLE_EQ(f.fontPointSize(), r.size);
        }
        // Tests that a family was set at all, not which one. The row naming a face that is not
        // installed expects Plain, so such a code must leave the family alone.
        EXPECT_EQ(f.hasProperty(QTextFormat::FontFamilies), r.what == Family);
    }
    // Codes and classes that name several things do all of them.
    const QTextCharFormat both = formatAt(
        FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("{y:ib}Both"), baseAttributes()), 0);
    EXPECT_TRUE(both.fontItalic());
    EXPECT_EQ(both.fontWeight(), QFont::Bold);
    const QTextCharFormat classes = formatAt(FFSubtitlesUtilities::attributedStringForSubtitle(
                                                 QStringLiteral("<c.blue.bg_yellow>Both</c>"), baseAttributes()),
                                             0);
    EXPECT_EQ(classes.foreground().color().rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(classes.background().color().rgb(), QColor(Qt::yellow).rgb());
}

// What the codes name is what the pixels show: no code text, the colours asked for.
TEST(FFTextLayer, DrawsStyleCodesAsColours)
{
    // Runs the whole path for one cue: parse, measure, place and paint.
    const auto drawn = [](const char *cue) {
        return draw(
            layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(QString::fromUtf8(cue), baseAttributes(40))));
    };
    const PixelCounts microDvd = countPixels(drawn("{c:$0000FF}Red"), QRect(0, 0, 400, 200), Qt::red);
    EXPECT_GT(microDvd.matching, 100);
    // Most painted pixels must be solid red. The remainder allows for the soft edges of the
    // glyphs, whose alpha is too low to match.
    EXPECT_GT(microDvd.matching, microDvd.opaque / 2) << "only the red word is drawn";
    EXPECT_EQ(countPixels(drawn("{c:$0000FF}Red"), QRect(0, 0, 400, 200), Qt::white).matching, 0);
    // The code takes no room: the line is as wide as the plain word.
    const auto width = [](const char *cue) {
        // Measures with the same limit of 380 as layerFor, so these widths are the ones the drawn
        // layers get.
        return FFSubtitlesUtilities::frameSizeForString(
                   FFSubtitlesUtilities::attributedStringForSubtitle(QString::fromUtf8(cue), baseAttributes(40)), 380)
            .width();
    };
    EXPECT_EQ(width("{c:$0000FF}Red"), width("Red"));
    EXPECT_EQ(width("<c.red>Red</c>"), width("Red"));

    const QImage marked = drawn("<c.bg_yellow>Marked</c>");
    // The box fills the area around the glyphs, hence a much higher threshold than for the strokes
    // of the letters.
    const PixelCounts box = countPixels(marked, QRect(0, 0, 400, 200), Qt::yellow);
    EXPECT_GT(box.matching, 1000) << "a yellow box behind the text";
    EXPECT_GT(countPixels(marked, QRect(0, 0, 400, 200), Qt::white).matching, 100) << "white text on it";
}

TEST(FFSubtitlesUtilities, FrameSizeWrapsAtTheMaximumWidth)
{
    const FFAttributedString s = FFSubtitlesUtilities::attributedStringForSubtitle(
        QStringLiteral("A rather long subtitle line that cannot fit on one short line"), baseAttributes(40));
    // 5000 is far wider than the text, so this is the height of a single line, against which the
    // wrapped height is compared.
    const QSizeF wide = FFSubtitlesUtilities::frameSizeForString(s, 5000);
    const QSizeF narrow = FFSubtitlesUtilities::frameSizeForString(s, 400);
    EXPECT_LE(narrow.width(), 400);
    EXPECT_GT(narrow.height(), 1.5 * wide.height()); // several lines
    EXPECT_GT(wide.width(), 400);
    EXPECT_EQ(wide.width(), std::ceil(wide.width())); // whole pixels
    EXPECT_EQ(narrow.height(), std::ceil(narrow.height()));
    // Two explicit lines are about twice as high as one.
    const QSizeF one = FFSubtitlesUtilities::frameSizeForString(
        FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("One"), baseAttributes(40)), 1000);
    const QSizeF two = FFSubtitlesUtilities::frameSizeForString(
        FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("One\nTwo"), baseAttributes(40)), 1000);
    // 40 * 1.16 is 46.4, so a difference from 40.4 to 52.4 passes, which absorbs rounding up to
    // whole pixels.
    EXPECT_NEAR(two.height() - one.height(), 40 * 1.16, 6); // one more DejaVu line
    // Empty text takes no room at all, not even the height of one line.
    EXPECT_EQ(FFSubtitlesUtilities::frameSizeForString(
                  FFSubtitlesUtilities::attributedStringForSubtitle(QString(), baseAttributes()), 100),
              QSizeF(0, 0));
}

TEST(FFSubtitlesUtilities, FontNamesResolveToInstalledFaces)
{
    const QFont family = FFSubtitlesUtilities::fontWithName(QStringLiteral("DejaVu Serif"), 30);
    // QFontInfo reports the face that is really used, while QFont would only repeat the name that
    // was asked for.
    EXPECT_EQ(QFontInfo(family).family(), QStringLiteral("DejaVu Serif"));
    EXPECT_DOUBLE_EQ(family.pointSizeF(), 30);

    // A full face name is accepted too: it resolves to the family "DejaVu Sans" with the bold
    // weight.
    const QFont face = FFSubtitlesUtilities::fontWithName(QStringLiteral("DejaVu Sans Bold"), 30);
    EXPECT_EQ(QFontInfo(face).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(QFontInfo(face).bold());

    // A font that is not installed falls back to a real face that draws glyphs.
    const QFont missing = FFSubtitlesUtilities::fontWithName(QStringLiteral("No Such Font Anywhere"), 40);
    EXPECT_TRUE(QFontDatabase::hasFamily(QFontInfo(missing).family())) << QFontInfo(missing).family().toStdString();
    const FFAttributedString s = FFSubtitlesUtilities::attributedStringForSubtitle(
        QStringLiteral("Fallback"), baseAttributes(40, QStringLiteral("No Such Font Anywhere")));
    const QImage image = draw(layerFor(s));
    // A family name alone would not prove that the fallback has glyphs, so the word is also drawn
    // and its pixels counted.
    EXPECT_GT(countPixels(image, image.rect(), Qt::white).matching, 100);
}

TEST(FFTextLayer, PixelAlignedPositions)
{
    // The rows agree with rounding the point and adding the anchor times the size modulo 2. In the
    // first, 10.5 rounds to 11 and the odd width 101 adds 0.5, giving 11.5. In the third, y is
    // -0.5, which rounds to -1, and height 3 with anchor 1 adds 1, giving 0.
    struct Row {
        QPointF point;
        QSizeF size;
        QPointF anchor;
        QPointF expected;
    } rows[] = {
        {{10.5, 20.4}, {101, 50}, {0.5, 0}, {11.5, 20}},
        {{10.4, 20.6}, {100, 51}, {0.5, 0.5}, {10, 21.5}},
        {{-2.5, -0.5}, {3, 3}, {0, 1}, {-3, 0}}, // halves away from zero
        {{639.5, 10}, {301, 41}, {0.5, 0}, {640.5, 10}},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(FFTextLayer::pixelAlignedPositionForPoint(r.point, r.size, r.anchor), r.expected)
            << r.point.x() << "," << r.point.y();
    }
    // A layer of odd width centred on its aligned position has its edges on whole pixels.
    FFTextLayer layer;
    layer.boundsSize = QSizeF(101, 51);
    layer.anchorPoint = QPointF(0.5, 0.5);
    // 33.3 becomes 33.5, and half the width, 50.5, puts the left edge at -17. Likewise 44.4
    // becomes 44.5 and the bottom edge lies at 19.
    layer.position = layer.pixelAlignedPosition(QPointF(33.3, 44.4));
    const QRectF f = layer.frame();
    EXPECT_EQ(f.x(), std::round(f.x()));
    EXPECT_EQ(f.y(), std::round(f.y()));
}

TEST(FFTextLayer, FrameConvertsFromBottomLeftToTopLeft)
{
    FFTextLayer layer;
    layer.boundsSize = QSizeF(100, 40);
    layer.anchorPoint = QPointF(0.5, 0);
    layer.position = QPointF(200, 10); // bottom edge 10 px above the bottom
    // The left edge is 200 - 0.5 * 100 = 150, and anchor 0 puts the bottom edge at y itself.
    EXPECT_EQ(layer.frame(), QRectF(150, 10, 100, 40));
    // In a picture 200 high the top edge is at 200 - 10 - 40 = 150.
    EXPECT_EQ(layer.frameFromTop(200), QRectF(150, 150, 100, 40));
}

TEST(FFTextLayer, DrawsFillAndOutlineInsideItsFrameOnly)
{
    FFTextAttributes a = baseAttributes(60);
    a.strokeWidth = -10; // fill and outline
    a.strokeColor = QColor(255, 0, 0);
    const FFTextLayer layer = layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("HOW"), a));
    const QImage image = draw(layer);
    const QRect frame = layer.frameFromTop(image.height()).toAlignedRect();
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the edge itself: 200
    // - 50 = 150.
    EXPECT_EQ(frame.bottom() + 1, 150); // bottom edge 50 px above the picture's bottom

    EXPECT_GT(countPixels(image, frame, Qt::white).matching, 300);
    EXPECT_GT(countPixels(image, frame, QColor(255, 0, 0)).matching, 100);
    // Nothing outside the frame, grown by half the outline.
    const QRect grown = frame.adjusted(-4, -4, 4, 4);
    // Adds 1 for each painted pixel beyond the grown frame. The margin of 4 px admits outlines
    // that are centred on glyph edges and so reach past the frame.
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            outside += !grown.contains(x, y) && qAlpha(image.pixel(x, y)) != 0;
    EXPECT_EQ(outside, 0);

    // A positive width outlines only: no white fill at all.
    a.strokeWidth = 10;
    // The string and layer are built anew, because the changed stroke width only takes effect when
    // the attributes are turned into a string again.
    const QImage hollow = draw(layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("HOW"), a)));
    EXPECT_EQ(countPixels(hollow, hollow.rect(), Qt::white).matching, 0);
    EXPECT_GT(countPixels(hollow, hollow.rect(), QColor(255, 0, 0)).matching, 100);
}

TEST(FFTextLayer, PlateAndShadow)
{
    FFTextLayer layer
        = layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("Plate"), baseAttributes(40)));
    layer.backgroundColor = QColor(0, 0, 255);
    layer.cornerRadius = 8;
    // With clipping on, the corners must follow the radius. The shadow checks below keep this
    // setting, so they also require that the clip does not cut off the shadow outside the frame.
    layer.masksToBounds = true;
    const QImage plated = draw(layer);
    const QRect frame = layer.frameFromTop(plated.height()).toAlignedRect();
    // Plate colour in the frame's middle row left end, rounded (empty) corner, nothing outside.
    EXPECT_EQ(QColor(plated.pixel(frame.left() + 2, frame.center().y())), QColor(0, 0, 255));
    // With a radius of 8 the outermost corner pixel lies outside the arc and stays empty.
    EXPECT_EQ(qAlpha(plated.pixel(frame.left(), frame.top())), 0);
    EXPECT_EQ(qAlpha(plated.pixel(frame.left() - 2, frame.center().y())), 0);
    EXPECT_GT(countPixels(plated, frame, Qt::white).matching, 100);

    // A shadow 6 px down (y up: negative) shows below the plate, translucent black.
    layer.shadowOpacity = 0.5f;
    layer.shadowOffset = QSizeF(0, -6);
    layer.shadowRadius = 0;
    const QImage shadowed = draw(layer);
    // The shadow is the plate moved down by 6 rows, so rows bottom + 1 to bottom + 6 show shadow
    // alone. Row bottom + 3 is in the middle of that strip, and opacity 0.5 gives an alpha of
    // about 128.
    const QColor below = QColor::fromRgba(qUnpremultiply(shadowed.pixel(frame.center().x(), frame.bottom() + 3)));
    EXPECT_NEAR(below.alpha(), 128, 3);
    EXPECT_EQ(below.rgb() & 0xffffff, 0u);
    // The shadow moves away from the top edge, so nothing may be painted above the plate.
    EXPECT_EQ(qAlpha(shadowed.pixel(frame.center().x(), frame.top() - 3)), 0);

    // Blurred: the shadow's edge fades instead of stopping.
    layer.shadowRadius = 8;
    const QImage blurred = draw(layer);
    // The last row of the sharp shadow. Three rows further down, the sharp one would leave
    // nothing, so an alpha above 0 there comes from the blur, and one below 120 shows that it has
    // faded from 128.
    const int edge = frame.bottom() + 6;
    EXPECT_GT(qAlpha(blurred.pixel(frame.center().x(), edge + 3)), 0);
    EXPECT_LT(qAlpha(blurred.pixel(frame.center().x(), edge + 3)), 120);
}

TEST(FFTextLayer, AlignmentIsVisualInBothDirections)
{
    // Two lines of unequal length; the short one sits at the side asked for, whatever
    // the writing direction.
    for (int direction : {2, 1}) {
        for (Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignRight}) {
            // Direction 1 is right to left and gets Hebrew text, 2 is left to right. In both texts
            // the second line is much shorter than the first, which sets the frame width, so the
            // short line has room to move.
            const QString text = direction == 1 ? QStringLiteral("שלום עולם רחב מאוד\nשלום")
                                                : QStringLiteral("A much longer line\nShort");
            FFTextLayer layer = layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(text, baseAttributes(30)));
            layer.writingDirection = direction;
            layer.alignmentMode = alignment;
            const QImage image = draw(layer);
            const QRect frame = layer.frameFromTop(image.height()).toAlignedRect();
            // A band over the lower line only. It starts 4 px below the middle, to stay clear of
            // the first line's descenders, and ends about 2 px above the frame's bottom.
            const QRect secondLine(frame.left(), frame.center().y() + 4, frame.width(), frame.height() / 2 - 6);
            const QRect leftHalf(secondLine.left(), secondLine.top(), secondLine.width() / 2, secondLine.height());
            const QRect rightHalf(secondLine.center().x(), secondLine.top(), secondLine.width() / 2,
                                  secondLine.height());
            // Counts every painted pixel, however faint, because the check on the opposite half
            // demands that it is entirely empty.
            const int left = countPixels(image, leftHalf, Qt::white).opaque;
            const int right = countPixels(image, rightHalf, Qt::white).opaque;
            if (alignment == Qt::AlignLeft)
                EXPECT_GT(left, 0) << direction;
            else
                EXPECT_GT(right, 0) << direction;
            // This holds only while the second line is narrower than half the frame, so a longer
            // second line in the texts above would break it.
            EXPECT_EQ(alignment == Qt::AlignLeft ? right : left, 0) << "direction " << direction;
        }
    }
}
