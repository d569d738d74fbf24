#pragma once
// Where and how one cue is drawn on a picture: the text area, the automatic writing
// direction of a language, and the text layer of a cue. The exported overlay and the
// player view both lay their subtitles out through these functions, so a paused picture
// and the exported frame at the same time and size carry the same subtitle.
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "platform/reelcore/FFTextLayer.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace FFSubtitlePlacement {

// Text area A: without the title-safe area the frame inset by 10 on every side; with it,
// origin 0,0 and W x (1 - 2 * leftRight) by H x (1 - 2 * bottom).
QRectF textArea(const QSizeF &renderSize, bool useTitleSafeArea, double leftRightSpacingPercent,
                double bottomSpacingPercent);

// True when the locale of `languageCode` writes right to left.
bool languageIsRightToLeft(const QString &languageCode);

// The text layer drawing `cue` in text area `maxBounds` of a picture of `videoSize`, its
// font sized relative to the picture's height. Positions are in the picture's
// bottom-left, y-up coordinates, aligned on whole pixels.
FFTextLayer textLayerForSubtitleItem(const FFSubtitleItem &cue, const QRectF &maxBounds, const FFSubtitleStyle &style,
                                     const QSizeF &videoSize, bool useTitleSafeArea, bool languageRightToLeft);

} // namespace FFSubtitlePlacement
