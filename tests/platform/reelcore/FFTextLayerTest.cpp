#include "platform/reelcore/FFSubtitlesUtilities.h"
#include "platform/reelcore/FFTextLayer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QTextCharFormat>

#include <gtest/gtest.h>

namespace {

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
    for (const QTextLayout::FormatRange &r : s.formats) {
        if (pos >= r.start && pos < r.start + r.length)
            return r.format;
    }
    ADD_FAILURE() << "no format covers " << pos;
    return {};
}

struct PixelCounts {
    int opaque = 0;     // alpha > 0
    int matching = 0;   // close to the colour asked for
};

PixelCounts countPixels(const QImage &image, const QRect &area, QColor color)
{
    PixelCounts c;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
            if (p.alpha() == 0)
                continue;
            ++c.opaque;
            if (p.alpha() > 200 && std::abs(p.red() - color.red()) < 40 && std::abs(p.green() - color.green()) < 40 &&
                std::abs(p.blue() - color.blue()) < 40)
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
    layer.boundsSize = FFSubtitlesUtilities::frameSizeForString(text, 380);
    layer.anchorPoint = QPointF(0.5, 0);
    layer.position = layer.pixelAlignedPosition(QPointF(200, 50));
    return layer;
}

QImage draw(const FFTextLayer &layer)
{
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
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
    for (const QTextLayout::FormatRange &r : s.formats) {
        EXPECT_EQ(r.start, covered);
        covered += r.length;
    }
    EXPECT_EQ(covered, s.string.size());

    struct Row {
        int pos;
        bool italic, bold, underline;
        QColor color;
    } rows[] = {
        {0, true, false, false, Qt::white},          // "It"
        {3, false, true, false, Qt::white},          // "is"
        {6, false, false, false, QColor(255, 0, 0)}, // "red"
        {10, false, false, true, QColor(255, 0, 0)}, // "and", nested in the font colour
        {14, false, false, false, Qt::white},        // "&", colour back to the base
        {16, false, false, false, Qt::white},        // "done": unknown tags are dropped
    };
    for (const Row &r : rows) {
        const QTextCharFormat f = formatAt(s, r.pos);
        EXPECT_EQ(f.fontItalic(), r.italic) << r.pos;
        EXPECT_EQ(f.fontWeight() == QFont::Bold, r.bold) << r.pos;
        EXPECT_EQ(f.fontUnderline(), r.underline) << r.pos;
        EXPECT_EQ(f.foreground().color().rgb(), r.color.rgb()) << r.pos;
    }
}

TEST(FFSubtitlesUtilities, OddMarkupKeepsTheText)
{
    struct Row { QString in, out; } rows[] = {
        {QStringLiteral("a < b"), QStringLiteral("a < b")},                    // no closing bracket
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
    const FFAttributedString named = FFSubtitlesUtilities::attributedStringForSubtitle(
        QStringLiteral("<font color='yellow'>y</font><font color=00ff00>g</font>"), baseAttributes());
    EXPECT_EQ(formatAt(named, 0).foreground().color().rgb(), QColor(Qt::yellow).rgb());
    EXPECT_EQ(formatAt(named, 1).foreground().color().rgb(), QColor(0, 255, 0).rgb());
}

TEST(FFSubtitlesUtilities, FrameSizeWrapsAtTheMaximumWidth)
{
    const FFAttributedString s = FFSubtitlesUtilities::attributedStringForSubtitle(
        QStringLiteral("A rather long subtitle line that cannot fit on one short line"), baseAttributes(40));
    const QSizeF wide = FFSubtitlesUtilities::frameSizeForString(s, 5000);
    const QSizeF narrow = FFSubtitlesUtilities::frameSizeForString(s, 400);
    EXPECT_LE(narrow.width(), 400);
    EXPECT_GT(narrow.height(), 1.5 * wide.height()); // several lines
    EXPECT_GT(wide.width(), 400);
    EXPECT_EQ(wide.width(), std::ceil(wide.width()));   // whole pixels
    EXPECT_EQ(narrow.height(), std::ceil(narrow.height()));
    // Two explicit lines are about twice as high as one.
    const QSizeF one = FFSubtitlesUtilities::frameSizeForString(
        FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("One"), baseAttributes(40)), 1000);
    const QSizeF two = FFSubtitlesUtilities::frameSizeForString(
        FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("One\nTwo"), baseAttributes(40)), 1000);
    EXPECT_NEAR(two.height() - one.height(), 40 * 1.16, 6); // one more DejaVu line
    EXPECT_EQ(FFSubtitlesUtilities::frameSizeForString(
                  FFSubtitlesUtilities::attributedStringForSubtitle(QString(), baseAttributes()), 100),
              QSizeF(0, 0));
}

TEST(FFSubtitlesUtilities, FontNamesResolveToInstalledFaces)
{
    const QFont family = FFSubtitlesUtilities::fontWithName(QStringLiteral("DejaVu Serif"), 30);
    EXPECT_EQ(QFontInfo(family).family(), QStringLiteral("DejaVu Serif"));
    EXPECT_DOUBLE_EQ(family.pointSizeF(), 30);

    const QFont face = FFSubtitlesUtilities::fontWithName(QStringLiteral("DejaVu Sans Bold"), 30);
    EXPECT_EQ(QFontInfo(face).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(QFontInfo(face).bold());

    // A font that is not installed falls back to a real face that draws glyphs.
    const QFont missing = FFSubtitlesUtilities::fontWithName(QStringLiteral("No Such Font Anywhere"), 40);
    EXPECT_TRUE(QFontDatabase::hasFamily(QFontInfo(missing).family())) << QFontInfo(missing).family().toStdString();
    const FFAttributedString s = FFSubtitlesUtilities::attributedStringForSubtitle(
        QStringLiteral("Fallback"), baseAttributes(40, QStringLiteral("No Such Font Anywhere")));
    const QImage image = draw(layerFor(s));
    EXPECT_GT(countPixels(image, image.rect(), Qt::white).matching, 100);
}

TEST(FFTextLayer, PixelAlignedPositions)
{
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
    EXPECT_EQ(layer.frame(), QRectF(150, 10, 100, 40));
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
    EXPECT_EQ(frame.bottom() + 1, 150); // bottom edge 50 px above the picture's bottom

    EXPECT_GT(countPixels(image, frame, Qt::white).matching, 300);
    EXPECT_GT(countPixels(image, frame, QColor(255, 0, 0)).matching, 100);
    // Nothing outside the frame, grown by half the outline.
    const QRect grown = frame.adjusted(-4, -4, 4, 4);
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            outside += !grown.contains(x, y) && qAlpha(image.pixel(x, y)) != 0;
    EXPECT_EQ(outside, 0);

    // A positive width outlines only: no white fill at all.
    a.strokeWidth = 10;
    const QImage hollow = draw(layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("HOW"), a)));
    EXPECT_EQ(countPixels(hollow, hollow.rect(), Qt::white).matching, 0);
    EXPECT_GT(countPixels(hollow, hollow.rect(), QColor(255, 0, 0)).matching, 100);
}

TEST(FFTextLayer, PlateAndShadow)
{
    FFTextLayer layer = layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("Plate"),
                                                                                     baseAttributes(40)));
    layer.backgroundColor = QColor(0, 0, 255);
    layer.cornerRadius = 8;
    layer.masksToBounds = true;
    const QImage plated = draw(layer);
    const QRect frame = layer.frameFromTop(plated.height()).toAlignedRect();
    // Plate colour in the frame's middle row left end, rounded (empty) corner, nothing outside.
    EXPECT_EQ(QColor(plated.pixel(frame.left() + 2, frame.center().y())), QColor(0, 0, 255));
    EXPECT_EQ(qAlpha(plated.pixel(frame.left(), frame.top())), 0);
    EXPECT_EQ(qAlpha(plated.pixel(frame.left() - 2, frame.center().y())), 0);
    EXPECT_GT(countPixels(plated, frame, Qt::white).matching, 100);

    // A shadow 6 px down (y up: negative) shows below the plate, translucent black.
    layer.shadowOpacity = 0.5f;
    layer.shadowOffset = QSizeF(0, -6);
    layer.shadowRadius = 0;
    const QImage shadowed = draw(layer);
    const QColor below = QColor::fromRgba(qUnpremultiply(shadowed.pixel(frame.center().x(), frame.bottom() + 3)));
    EXPECT_NEAR(below.alpha(), 128, 3);
    EXPECT_EQ(below.rgb() & 0xffffff, 0u);
    EXPECT_EQ(qAlpha(shadowed.pixel(frame.center().x(), frame.top() - 3)), 0);

    // Blurred: the shadow's edge fades instead of stopping.
    layer.shadowRadius = 8;
    const QImage blurred = draw(layer);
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
            const QString text = direction == 1 ? QStringLiteral("שלום עולם רחב מאוד\nשלום")
                                                : QStringLiteral("A much longer line\nShort");
            FFTextLayer layer = layerFor(FFSubtitlesUtilities::attributedStringForSubtitle(text, baseAttributes(30)));
            layer.writingDirection = direction;
            layer.alignmentMode = alignment;
            const QImage image = draw(layer);
            const QRect frame = layer.frameFromTop(image.height()).toAlignedRect();
            const QRect secondLine(frame.left(), frame.center().y() + 4, frame.width(), frame.height() / 2 - 6);
            const QRect leftHalf(secondLine.left(), secondLine.top(), secondLine.width() / 2, secondLine.height());
            const QRect rightHalf(secondLine.center().x(), secondLine.top(), secondLine.width() / 2, secondLine.height());
            const int left = countPixels(image, leftHalf, Qt::white).opaque;
            const int right = countPixels(image, rightHalf, Qt::white).opaque;
            if (alignment == Qt::AlignLeft)
                EXPECT_GT(left, 0) << direction;
            else
                EXPECT_GT(right, 0) << direction;
            EXPECT_EQ(alignment == Qt::AlignLeft ? right : left, 0) << "direction " << direction;
        }
    }
}
