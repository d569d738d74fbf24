/*
 * Draws styled text as an image with an optional plate, outline and blurred shadow, and places it
 * in a y-up parent. render() gets plate and text from contentImage(), which takes its glyphs from
 * layoutText(), then blurs that image's alpha with boxBlur3() for the shadow and draws it
 * underneath. contentMargin() sets the room around the bounds for both render() and
 * paintedRectFromTop(), so the two have to agree on margin and shadow offset. Nothing is kept
 * between calls: each works from the current public fields.
 */
#include "platform/reelcore/FFTextLayer.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Box radius whose three passes approach a Gaussian of the layer's blur radius.
int boxRadiusForBlur(double blurRadius)
{
    const double sigma = blurRadius / 2.0;
    if (sigma <= 0)
        return 0;
    // A box of width 2r + 1 has variance ((2r + 1)^2 - 1) / 12, and three passes add up to three
    // times that; setting the sum to sigma squared and solving for r gives this. A blur radius of
    // 10 has sigma 5: (sqrt(101) - 1) / 2 = 4.52, rounded to 5.
    return std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
}

// One box-blur pass along the rows of an 8-bit plane.
void boxBlurRows(uchar *data, int width, int height, qsizetype bpl, int radius, std::vector<uchar> &scratch)
{
    scratch.resize(size_t(width));
    const int window = 2 * radius + 1;
    for (int y = 0; y < height; ++y) {
        uchar *p = data + y * bpl;
        std::copy(p, p + width, scratch.begin());
        int sum = 0;
        for (int i = 0; i <= radius && i < width; ++i)
            sum += scratch[size_t(i)];
        for (int x = 0; x < width; ++x) {
            // The divisor stays the full window near the edges, so samples outside the plane count
            // as 0 and the blur fades out there. With radius 1, the row 0, 255, 0 becomes 85, 85,
            // 85.
            p[x] = uchar((sum + window / 2) / window);
            const int out = x - radius;
            const int in = x + radius + 1;
            if (out >= 0)
                sum -= scratch[size_t(out)];
            if (in < width)
                sum += scratch[size_t(in)];
        }
    }
}

// The same along the columns, a whole row at a time so memory is read in order.
void boxBlurColumns(uchar *data, int width, int height, qsizetype bpl, int radius, std::vector<uchar> &copy,
                    std::vector<int> &sums)
{
    copy.assign(data, data + bpl * height);
    // One running sum per column over the rows within radius of the current one. Rows leaving the
    // window are already blurred in data, so they are read from the copy.
    sums.assign(size_t(width), 0);
    const int window = 2 * radius + 1;
    auto row = [&](int y) { return copy.data() + y * bpl; };
    for (int y = 0; y <= radius && y < height; ++y) {
        const uchar *r = row(y);
        for (int x = 0; x < width; ++x)
            sums[size_t(x)] += r[x];
    }
    for (int y = 0; y < height; ++y) {
        uchar *p = data + y * bpl;
        for (int x = 0; x < width; ++x)
            p[x] = uchar((sums[size_t(x)] + window / 2) / window);
        const int out = y - radius;
        const int in = y + radius + 1;
        if (out >= 0) {
            const uchar *r = row(out);
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] -= r[x];
        }
        if (in < height) {
            const uchar *r = row(in);
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += r[x];
        }
    }
}

void boxBlur3(QImage &alpha, int radius)
{
    if (radius <= 0)
        return;
    std::vector<uchar> scratch;
    std::vector<int> sums;
    uchar *bits = alpha.bits();
    const qsizetype bpl = alpha.bytesPerLine();
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(bits, alpha.width(), alpha.height(), bpl, radius, scratch);
        boxBlurColumns(bits, alpha.width(), alpha.height(), bpl, radius, scratch, sums);
    }
}

} // namespace

QRectF FFTextLayer::frame() const
{
    return QRectF(position.x() - anchorPoint.x() * boundsSize.width(),
                  position.y() - anchorPoint.y() * boundsSize.height(), boundsSize.width(), boundsSize.height());
}

QRectF FFTextLayer::frameFromTop(double superlayerHeight) const
{
    const QRectF f = frame();
    // The top edge in y-up terms is y + height. With position (100, 50), a centred anchor and
    // bounds 40 x 20, frame() starts at (80, 40); in a superlayer 200 high that is 200 - 40 - 20 =
    // 140 from the top.
    return QRectF(f.x(), superlayerHeight - f.y() - f.height(), f.width(), f.height());
}

QPointF FFTextLayer::pixelAlignedPosition(const QPointF &point) const
{
    return pixelAlignedPositionForPoint(point, boundsSize, anchorPoint);
}

QPointF FFTextLayer::pixelAlignedPositionForPoint(const QPointF &point, const QSizeF &size, const QPointF &anchor)
{
    // An odd size needs a half-pixel centre for its edges to fall on whole pixels: width 41,
    // anchor 0.5 and x 100.4 give 100 + 0.5 = 100.5, and the left edge is 100.5 - 20.5 = 80. An
    // even width adds nothing.
    const float x = std::round(float(point.x())) + float(anchor.x()) * std::fmod(float(size.width()), 2.0f);
    const float y = std::round(float(point.y())) + float(anchor.y()) * std::fmod(float(size.height()), 2.0f);
    return QPointF(x, y);
}

std::unique_ptr<QTextLayout> FFTextLayer::layoutText() const
{
    auto layout
        = std::make_unique<QTextLayout>(string.string, string.attributes.font, FFSubtitlesUtilities::layoutDevice());
    QTextOption option;
    option.setWrapMode(wrapped ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Alignments are visual here: a right-to-left cue has already swapped left and right.
    option.setAlignment(alignmentMode | Qt::AlignAbsolute);
    option.setTextDirection(writingDirection == 1       ? Qt::RightToLeft
                                : writingDirection == 2 ? Qt::LeftToRight
                                                        : Qt::LayoutDirectionAuto);
    layout->setTextOption(option);
    layout->setFormats(string.formats);
    layout->setCacheEnabled(true);

    const QMarginsF in = string.insets();
    const double lineWidth = std::max(1.0, boundsSize.width() - in.left() - in.right());
    double height = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(lineWidth);
        // Lines are stacked from 0 first, because the total height needed for centring is known
        // only after the last one.
        line.setPosition(QPointF(in.left(), height));
        height += line.height();
    }
    layout->endLayout();
    // Content centred vertically in whatever room the bounds leave.
    const double top = std::max(in.top(), (boundsSize.height() - height) / 2.0);
    // Text taller than the bounds starts at the top inset and runs over the bottom edge.
    for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        line.setPosition(line.position() + QPointF(0, top));
    }
    return layout;
}

QImage FFTextLayer::contentImage(int margin) const
{
    const int w = int(std::ceil(boundsSize.width())) + 2 * margin;
    const int h = int(std::ceil(boundsSize.height())) + 2 * margin;
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(margin, margin);

    const QRectF bounds(QPointF(0, 0), boundsSize);
    // A radius over half the shorter side is cut to it: 15 on a 100 x 20 plate becomes 10.
    const double radius = std::clamp(cornerRadius, 0.0, std::min(bounds.width(), bounds.height()) / 2.0);
    QPainterPath plate;
    plate.addRoundedRect(bounds, radius, radius);
    if (backgroundColor.alpha() > 0)
        p.fillPath(plate, backgroundColor);
    if (masksToBounds)
        p.setClipPath(plate);

    if (string.isEmpty())
        return image;

    // Every run's glyphs as outlines, so the outline can go under the fill of every run.
    const std::unique_ptr<QTextLayout> layout = layoutText();
    struct RunPath {
        QPainterPath path;
        QColor fill;
    };
    std::vector<RunPath> runs;
    // Backgrounds of runs (a WebVTT bg_ class): the run's part of each line box.
    for (const QTextLayout::FormatRange &range : string.formats) {
        if (range.format.background().style() == Qt::NoBrush)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int from = std::max(range.start, line.textStart());
            const int to = std::min(range.start + range.length, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const double x1 = line.cursorToX(from);
            const double x2 = line.cursorToX(to);
            // In right-to-left text x2 can lie left of x1, so the rectangle is built from the
            // smaller x and the absolute width.
            p.fillRect(QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()), range.format.background());
        }
    }
    for (const QTextLayout::FormatRange &range : string.formats) {
        const QColor fill = range.format.foreground().color();
        const bool underline = range.format.fontUnderline();
        for (const QGlyphRun &run : layout->glyphRuns(range.start, range.length)) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            QPainterPath path;
            // With the default odd-even rule, areas where glyphs of the run overlap would be left
            // as holes.
            path.setFillRule(Qt::WindingFill);
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
                path.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
            if (underline && !positions.isEmpty()) {
                const QRectF r = run.boundingRect();
                const double thickness = std::max(1.0, font.lineThickness());
                // The underline joins the glyph path so that it gets the same outline and fill.
                // Glyph positions lie on the baseline, so the first one gives its height.
                path.addRect(QRectF(r.left(), positions.first().y() + font.underlinePosition() - thickness / 2,
                                    r.width(), thickness));
            }
            runs.push_back({path, fill});
        }
    }

    const double strokeWidth = string.attributes.strokeWidth;
    const double penWidth = string.strokePixelWidth();
    // All outlines are drawn before any fill, so a run's outline never covers a neighbour's fill.
    // The pen is centred on the glyph edge; with a negative strokeWidth the later fill paints over
    // its inner half.
    if (strokeWidth != 0 && penWidth > 0) {
        QPen pen(string.attributes.strokeColor, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        for (const RunPath &r : runs)
            p.strokePath(r.path, pen);
    }
    if (strokeWidth <= 0) {
        for (const RunPath &r : runs)
            p.fillPath(r.path, r.fill);
    }
    return image;
}

bool FFTextLayer::hasShadow() const { return shadowOpacity > 0 && shadowColor.alpha() > 0; }

int FFTextLayer::contentMargin() const
{
    // Room for the outline and glyphs reaching past the line box, and for the blur.
    const int blur = hasShadow() ? boxRadiusForBlur(shadowRadius) : 0;
    // Each of the three blur passes spreads by the box radius, hence 3 * blur. A 20-pixel font
    // with a 2-pixel outline and a shadow radius of 3 (box radius 1) gives ceil(2 + 5) + 3 + 1 =
    // 11.
    return int(std::ceil(string.strokePixelWidth() + 0.25 * string.attributes.font.pointSizeF())) + 3 * blur + 1;
}

QRectF FFTextLayer::paintedRectFromTop(double superlayerHeight) const
{
    const int m = contentMargin();
    QRectF r = frameFromTop(superlayerHeight).adjusted(-m, -m, m, m);
    // The shadow image is as large as the content image and only shifted, so the union of both
    // places covers it. The default offset (0, -3) shifts it 3 pixels down.
    if (hasShadow())
        r = r.united(r.translated(shadowOffset.width(), -shadowOffset.height()));
    return r;
}

void FFTextLayer::render(QPainter &painter, double superlayerHeight) const
{
    if (boundsSize.isEmpty())
        return;
    const bool shadow = hasShadow();
    const int blur = shadow ? boxRadiusForBlur(shadowRadius) : 0;
    const int margin = contentMargin();
    const QImage content = contentImage(margin);
    // The frame's corner sits at (margin, margin) inside the image, so the origin steps back by
    // that much. Nothing here rounds the position; whole-pixel placement has to come from
    // pixelAlignedPosition() beforehand.
    const QPointF origin = frameFromTop(superlayerHeight).topLeft() - QPointF(margin, margin);

    if (shadow) {
        QImage alpha(content.size(), QImage::Format_Alpha8);
        for (int y = 0; y < content.height(); ++y) {
            // Premultiplied pixels keep their alpha in the same byte, so qAlpha() reads it
            // directly. Plate, run backgrounds, outline and fill all count, so all of them cast
            // the shadow.
            const QRgb *src = reinterpret_cast<const QRgb *>(content.constScanLine(y));
            uchar *dst = alpha.scanLine(y);
            for (int x = 0; x < content.width(); ++x)
                dst[x] = uchar(qAlpha(src[x]));
        }
        boxBlur3(alpha, blur);
        QColor color = shadowColor;
        color.setAlphaF(std::clamp(shadowColor.alphaF() * shadowOpacity, 0.0f, 1.0f));
        QImage shade(content.size(), QImage::Format_ARGB32_Premultiplied);
        shade.fill(Qt::transparent);
        {
            // The blurred alpha as a mask for the shadow colour.
            QPainter sp(&shade);
            sp.drawImage(0, 0, alpha);
            // SourceIn scales the new colour by the alpha already there, so the fill replaces the
            // mask's own colour and keeps its shape.
            sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            sp.fillRect(shade.rect(), color);
        }
        // Offsets are y up; the painter's y grows downwards.
        painter.drawImage(origin + QPointF(shadowOffset.width(), -shadowOffset.height()), shade);
    }
    painter.drawImage(origin, content);
}
