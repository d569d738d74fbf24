#pragma once
// The sizing rules of a movie window as plain functions of sizes: the forced aspect ratios,
// the normal size of a picture within a screen's visible area, and the live-resize rule that
// keeps the picture's ratio. Sizes of the content exclude the window frame; `chrome` is what the
// content needs besides the picture (menu bar and control bar).
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace WindowSizing {

inline constexpr int minimumPictureWidth = 420;

// Tags of the forced aspect ratios.
enum AspectRatioTag { OriginalAspectRatio = 0, AspectRatio16x9 = 169, AspectRatio4x3 = 43, AspectRatio3x2 = 32 };

// "16:9", "4:3", "3:2"; empty for the original ratio and unknown tags.
QString aspectRatioName(int tag);

struct ForcedAspect {
    std::optional<QSizeF> size; // none: the movie's own size
    bool sameAspectRatio = false; // the movie already has the asked ratio
};
// The display size of a `natural` picture forced to the ratio of `tag`: the width kept and the
// height made to fit, or, when the picture is taller than that, the height kept and the width
// made to fit; odd results grow by one.
ForcedAspect forcedAspectSize(int tag, QSizeF natural);

// The picture at least 420 wide, keeping its ratio (2 when a side is 0).
QSizeF normalPictureSize(QSizeF picture);

// The content size for `picture` (already through normalPictureSize) plus `chrome`, shrunk to
// `maxContent` keeping the picture's ratio.
QSizeF normalContentSize(QSizeF picture, double chrome, QSizeF maxContent);

// Places `frame` (the new outer frame, at the old frame's top-left corner) inside `visible`.
QRect frameInsideVisibleArea(QRect frame, QRect visible);

// The outer size the window takes when the user drags it to a width of `proposed`: the width
// at least 420, the height following the picture's ratio (`chrome` below the picture, `titleBar`
// above the content), cut to the visible height with the width recomputed. A zero picture keeps
// the proposed size.
QSize liveResizeSize(QSize proposed, QSizeF picture, int chrome, int titleBar, int visibleHeight);

} // namespace WindowSizing
