#pragma once
// A text layer: styled text drawn with its outline over an optional rounded backing plate,
// with a blurred shadow, placed by bounds, position and anchor point in its superlayer's
// bottom-left, y-up coordinates. Drawing is plain QPainter work on images: usable from
// any thread and without widgets.
#include "platform/reelcore/FFSubtitlesUtilities.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QPainter;

class FFTextLayer {
public:
    FFAttributedString string;
    int writingDirection = 0; // 0 automatic, 1 right to left, 2 left to right
    Qt::Alignment alignmentMode = Qt::AlignHCenter; // visual: AlignLeft, AlignRight or AlignHCenter
    bool wrapped = true;
    QColor backgroundColor = Qt::transparent;
    double cornerRadius = 0;
    bool masksToBounds = false;

    QSizeF boundsSize; // bounds origin is (0, 0)
    QPointF position; // in the superlayer, y up
    QPointF anchorPoint{0.5, 0.5}; // fraction of the bounds that sits on `position`

    float shadowOpacity = 0;
    QSizeF shadowOffset{0, -3}; // y up: negative moves the shadow down
    double shadowRadius = 3;
    QColor shadowColor = Qt::black;

    // Frame in the superlayer's y-up coordinates, and the same rectangle with the origin at
    // the top-left of a superlayer `superlayerHeight` high.
    QRectF frame() const;
    QRectF frameFromTop(double superlayerHeight) const;

    // The position at which a layer of this size and anchor lands on whole pixels.
    QPointF pixelAlignedPosition(const QPointF &point) const;
    // The rule for any layer: (round(px) + ax * fmod(w, 2), round(py) + ay * fmod(h, 2)),
    // in single precision, halves rounded away from zero.
    static QPointF pixelAlignedPositionForPoint(const QPointF &point, const QSizeF &size, const QPointF &anchor);

    // Every pixel render() may touch (outline, glyph overhang, shadow and its blur), with
    // the origin at the top-left of a superlayer `superlayerHeight` high.
    QRectF paintedRectFromTop(double superlayerHeight) const;

    // Draws shadow, plate and text into `painter`, whose device is the superlayer with its
    // origin at the top-left and `superlayerHeight` pixels high.
    void render(QPainter &painter, double superlayerHeight) const;

    // The text laid out in the layer's own coordinates (top-left origin), as drawn:
    // inside the insets, aligned, and centred vertically in the bounds.
    std::unique_ptr<QTextLayout> layoutText() const;

    // Plate and text without the shadow, with `margin` pixels of room on every side.
    QImage contentImage(int margin) const;

private:
    bool hasShadow() const;
    int contentMargin() const;
};
