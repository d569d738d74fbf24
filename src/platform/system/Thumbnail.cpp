#include "platform/system/Thumbnail.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QImage highlightedThumbnailOfSize(const QImage &image, int size)
{
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (image.isNull() || size <= 0)
        return out;
    // Room for the shadow below and to the sides.
    const int margin = qMax(2, size / 16);
    const QImage scaled = image.scaled(size - 2 * margin, size - 2 * margin - margin / 2, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
    const QRectF picture((size - scaled.width()) / 2.0, (size - scaled.height() - margin / 2.0) / 2.0, scaled.width(),
                         scaled.height());

    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Drop shadow: a few widening, fading rectangles offset downwards.
    p.setPen(Qt::NoPen);
    for (int i = margin; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 28 + 12 * (margin - i) / margin));
        p.drawRoundedRect(picture.translated(0, margin / 2.0).adjusted(-i, -i / 2.0, i, i), i, i);
    }
    p.drawImage(picture.topLeft(), scaled);
    // Gloss: a white gradient over the upper half, fading out towards the middle.
    QPainterPath gloss;
    gloss.addRect(picture.adjusted(0, 0, 0, -picture.height() / 2));
    QLinearGradient light(picture.topLeft(), QPointF(picture.left(), picture.center().y()));
    light.setColorAt(0, QColor(255, 255, 255, 110));
    light.setColorAt(1, QColor(255, 255, 255, 18));
    p.fillPath(gloss, light);
    // A thin edge keeps light posters apart from a light background.
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(picture.adjusted(0.5, 0.5, -0.5, -0.5));
    return out;
}
