/*
 * Places one cue on a picture by building its styled text, measuring it within the text area and
 * fixing its position in y-up coordinates with a bottom-centre anchor. The width from textArea
 * sets where the text wraps. A title-safe area starts at origin 0,0, so the layer function centres
 * it on the picture itself. The same useTitleSafeArea flag therefore has to go to both functions,
 * or the text ends up shifted.
 */
#include "platform/reelcore/FFSubtitlePlacement.h"

#include "platform/reelcore/FFSubtitlesUtilities.h"

#include <QLocale>

namespace {

// The match is exact and case-sensitive; an empty or unknown name keeps the style's alignment.
Qt::Alignment alignmentForCue(const QString &name, Qt::Alignment fallback)
{
    if (name == QLatin1String("left"))
        return Qt::AlignLeft;
    if (name == QLatin1String("right"))
        return Qt::AlignRight;
    if (name == QLatin1String("center") || name == QLatin1String("centre"))
        return Qt::AlignHCenter;
    return fallback;
}

} // namespace

namespace FFSubtitlePlacement {

QRectF textArea(const QSizeF &renderSize, bool useTitleSafeArea, double leftRightSpacingPercent,
                double bottomSpacingPercent)
{
    const double w = renderSize.width();
    const double h = renderSize.height();
    // Each percentage is a fraction taken off twice: 1920 x 1080 with 0.05 for both gives 1728 x
    // 972.
    if (useTitleSafeArea)
        return QRectF(0, 0, w * (1 - 2 * leftRightSpacingPercent), h * (1 - 2 * bottomSpacingPercent));
    return QRectF(10, 10, w - 20, h - 20);
}

bool languageIsRightToLeft(const QString &languageCode)
{
    if (languageCode.isEmpty())
        return false;
    const QLocale locale(languageCode);
    // QLocale turns a code it does not know into the C locale, so unknown languages count as left
    // to right.
    return locale.language() != QLocale::C && locale.textDirection() == Qt::RightToLeft;
}

FFTextLayer textLayerForSubtitleItem(const FFSubtitleItem &cue, const QRectF &maxBounds, const FFSubtitleStyle &style,
                                     const QSizeF &videoSize, bool useTitleSafeArea, bool languageRightToLeft)
{
    const double W = videoSize.width();
    const double H = videoSize.height();
    const QRectF &A = maxBounds;

    const double pixelSize = style.scaleFactor() * H;
    FFTextAttributes base;
    base.font = FFSubtitlesUtilities::fontWithName(style.fontName, pixelSize);
    base.foregroundColor = style.effectiveFontColor();
    base.strokeWidth = -style.strokeWidth;
    base.strokeColor = style.effectiveStrokeColor();
    const FFAttributedString text
        = FFSubtitlesUtilities::attributedStringForSubtitle(cue.styledLine.isEmpty() ? cue.line : cue.styledLine, base);

    Qt::Alignment alignment = style.alignmentMode == 0 ? Qt::AlignLeft
        : style.alignmentMode == 2                     ? Qt::AlignRight
                                                       : Qt::AlignHCenter;
    alignment = alignmentForCue(cue.alignmentMode, alignment);
    // The style's explicit direction wins over the language; only automatic (0) follows
    // languageRightToLeft.
    const bool rightToLeft = style.writingDirection == 1 || (languageRightToLeft && style.writingDirection != 2);
    // Mirroring comes after the cue's own alignment is applied, so a cue marked "left" also moves
    // right in right-to-left text.
    if (rightToLeft) {
        if (alignment == Qt::AlignLeft)
            alignment = Qt::AlignRight;
        else if (alignment == Qt::AlignRight)
            alignment = Qt::AlignLeft;
    }

    // Converts the style's lengths to picture pixels: size 30 at height 1080 gives 54 / 30 = 1.8,
    // so a corner radius of 6 becomes 10.8.
    const double k = style.fontSize > 0 ? pixelSize / style.fontSize : 0;

    FFTextLayer layer;
    layer.writingDirection = style.writingDirection;
    layer.string = text;
    layer.backgroundColor = Qt::transparent;
    if (style.plate) {
        layer.backgroundColor = style.plateColor;
        layer.cornerRadius = style.cornerRadius * k;
        layer.masksToBounds = true;
    }
    layer.alignmentMode = alignment;
    layer.wrapped = true;

    const QSizeF textSize = FFSubtitlesUtilities::frameSizeForString(text, A.width());
    const double tw = textSize.width();
    const double th = textSize.height();
    // Rectangles here are y up: y() is the bottom edge.
    const QRectF R = useTitleSafeArea ? A : QRectF(0, 0, W, H);

    double x = A.x() + A.width() / 2;
    if (cue.horizontalTextPosition) {
        const double h = *cue.horizontalTextPosition;
        // lo and hi are the centres at which the text touches the left and right edges. With width
        // 1920 and text 400 wide they are 200 and 1720, so 0.25 gives 580, or 1340 right to left.
        const double lo = R.x() + tw / 2;
        const double hi = R.x() + R.width() - tw / 2;
        x = rightToLeft ? hi - h * (hi - lo) : lo + h * (hi - lo);
    }
    // Without a vertical position the text rests on the area's lower edge, already in picture
    // coordinates.
    double y = (H - A.height()) / 2;
    if (cue.verticalTextPosition) {
        const double v = *cue.verticalTextPosition;
        // Position 0 touches the top and 1 the bottom. In a safe area the result still needs the
        // centring offset, which the default above already contains.
        const double top = R.y() + R.height() - th;
        y = top - v * (top - R.y());
        if (useTitleSafeArea)
            y += (H - A.height()) / 2;
    }
    if (useTitleSafeArea)
        x += (W - A.width()) / 2;

    layer.boundsSize = textSize;
    layer.position = QPointF(x, y);
    layer.anchorPoint = QPointF(0.5, 0);

    layer.shadowOpacity = style.shadowOpacity;
    layer.shadowOffset = QSizeF(style.shadowOffset.width() * k, style.shadowOffset.height() * k);
    layer.shadowRadius = style.shadowRadius * k;

    layer.position = layer.pixelAlignedPosition(layer.position);
    return layer;
}

} // namespace FFSubtitlePlacement
