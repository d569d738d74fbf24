/*
 * Computes picture, content and window sizes without touching a widget or keeping state. The
 * opening path runs from normalPictureSize, which raises small pictures to the minimum width, to
 * normalContentSize, which adds the chrome and shrinks to the screen. Forced ratios look up their
 * factors in one table, and live resizing follows its own rule, with the width leading.
 */
#include "ui/document/WindowSizing.h"

#include <algorithm>
#include <cmath>

namespace WindowSizing {

namespace {

struct Ratio {
    int tag;
    float heightFactor;
    float widthFactor;
    const char *name;
};

// The factors are single-precision values, as the sizes they give are pinned to them.
constexpr Ratio kRatios[] = {
    {AspectRatio16x9, 0.5625f, 16.0f / 9.0f, "16:9"},
    {AspectRatio4x3, 0.75f, 4.0f / 3.0f, "4:3"},
    {AspectRatio3x2, 2.0f / 3.0f, 1.5f, "3:2"},
};

const Ratio *ratioFor(int tag)
{
    for (const Ratio &ratio : kRatios) {
        if (ratio.tag == tag)
            return &ratio;
    }
    return nullptr;
}

// Drops the fraction before testing for odd: 607.5 becomes 607 and then 608, while 606.7 becomes
// 606.
double evenUp(double value)
{
    double whole = std::floor(value);
    if (std::fmod(whole, 2.0) != 0)
        whole += 1;
    return whole;
}

} // namespace

QString aspectRatioName(int tag)
{
    const Ratio *ratio = ratioFor(tag);
    return ratio ? QString::fromLatin1(ratio->name) : QString();
}

ForcedAspect forcedAspectSize(int tag, QSizeF natural)
{
    const Ratio *ratio = ratioFor(tag);
    // A movie without a picture (sound only) has no size to force.
    if (!ratio || !natural.isValid())
        return {};
    const double w = natural.width();
    const double h = natural.height();
    double height = w * double(ratio->heightFactor);
    double width = w;
    // A 1920x800 picture at 16:9 keeps its width and gets a height of 1080. One of 1440x1080 would
    // need only 810, less than it has, so it keeps 1080 and widens to 1920.
    if (h > height) {
        width = h * double(ratio->widthFactor);
        height = h;
    }
    const QSizeF forced(evenUp(width), evenUp(height));
    if (forced == natural)
        return {std::nullopt, true};
    return {forced, false};
}

QSizeF normalPictureSize(QSizeF picture)
{
    double w = picture.width();
    double h = picture.height();
    if (w < minimumPictureWidth) {
        // The fallback ratio avoids a division by zero. 300x200 becomes 420x280, and an empty
        // picture 420x210.
        const float ratio = (w > 0 && h > 0) ? float(w) / float(h) : 2.0f;
        h = std::ceil(minimumPictureWidth / ratio);
        w = minimumPictureWidth;
    }
    return {w, h};
}

QSizeF normalContentSize(QSizeF picture, double chrome, QSizeF maxContent)
{
    const double w = picture.width();
    const double h = picture.height();
    double contentWidth = w;
    double contentHeight = h + chrome;
    if (contentWidth > maxContent.width()) {
        contentWidth = maxContent.width();
        contentHeight = (h / w) * maxContent.width() + chrome;
    }
    // Checked after the width, since the height may still be too large. With 1920x1080, a chrome
    // of 60 and a maximum of 1280x700, the first step gives 1280x780 and this one about 1138x700.
    // The chrome is taken off before scaling because it doesn't follow the ratio.
    if (contentHeight > maxContent.height()) {
        contentHeight = maxContent.height();
        contentWidth = (maxContent.height() - chrome) * (w / h);
    }
    return {contentWidth, contentHeight};
}

QRect frameInsideVisibleArea(QRect frame, QRect visible)
{
    // Edges are left plus width, because QRect::right() lies one pixel short of that.
    if (frame.left() < visible.left())
        frame.moveLeft(visible.left());
    else if (frame.left() + frame.width() > visible.left() + visible.width())
        frame.moveLeft(visible.left() + visible.width() - frame.width());
    if (frame.top() < visible.top())
        frame.moveTop(visible.top());
    else if (frame.top() + frame.height() > visible.top() + visible.height())
        frame.moveTop(visible.top() + visible.height() - frame.height());
    return frame;
}

QSize liveResizeSize(QSize proposed, QSizeF picture, int chrome, int titleBar, int visibleHeight)
{
    if (picture.width() <= 0 && picture.height() <= 0)
        return proposed;
    float width = float(std::max(proposed.width(), minimumPictureWidth));
    const float ratio = picture.height() > 0 ? float(picture.width()) / float(picture.height()) : 0.0f;
    const float pictureHeight = picture.height() > 0 && ratio > 0 ? width / ratio : 0.0f;
    float height = std::ceil(pictureHeight + float(chrome) + float(titleBar));
    // The proposed height plays no part here. For a 16:9 picture dragged to 1280, with 60 of
    // chrome and a title bar of 30, the height is 810; if 700 is visible, the picture gets 610 and
    // the width becomes 1084.
    if (visibleHeight > 0 && height > float(visibleHeight)) {
        width = ratio * float(visibleHeight - chrome - titleBar);
        height = float(visibleHeight);
    }
    return {int(std::lround(width)), int(height)};
}

} // namespace WindowSizing
