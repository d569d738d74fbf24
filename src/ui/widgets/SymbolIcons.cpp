/*
 * Draws vector symbols through an icon engine that keeps only a symbol and a colour, so each size
 * is painted afresh. symbolIcon wraps the engine in a QIcon; Qt then calls paint, or pixmap, which
 * runs paint on a transparent picture. paint settles the colour, fits the grid into the middle of
 * the rectangle and hands over to drawSymbol, whose coordinates are all grid units with y growing
 * downward.
 */
#include "ui/widgets/SymbolIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <cmath>

namespace {

// Symbols are drawn on a 24 × 24 grid, scaled to the size asked for.
constexpr qreal kGrid = 24;
// In grid units, so lines thicken with the icon: 1.8 pixels at size 24, 3.6 at size 48.
constexpr qreal kStroke = 1.8;

QPen linePen(const QColor &color, qreal width = kStroke)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Fills a triangle 3.6 long and 4.8 wide with its point at tip. Angles run counter-clockwise from
// the right, as in drawArc, hence the flipped sign of the sine in back: at 90 degrees the base
// lies below the tip.
void drawArrowHead(QPainter *p, QPointF tip, qreal angleDegrees, const QColor &color)
{
    const qreal a = qDegreesToRadians(angleDegrees);
    const QPointF back(-std::cos(a) * 3.6, std::sin(a) * 3.6);
    const QPointF side(std::sin(a) * 2.4, std::cos(a) * 2.4);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip + back + side);
    head.lineTo(tip + back - side);
    head.closeSubpath();
    p->fillPath(head, color);
}

void drawSymbol(QPainter *p, Symbol symbol, const QColor &color)
{
    p->setPen(linePen(color));
    p->setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::Gear: {
        p->setPen(linePen(color, 2.8));
        // Eight teeth, one every 45 degrees. They start at radius 7, inside the outer edge of the
        // ring (6.6 plus half the stroke is 7.5), so no gap shows between them.
        for (int i = 0; i < 8; ++i) {
            const qreal a = qDegreesToRadians(i * 45.0);
            p->drawLine(QPointF(12 + std::cos(a) * 7.0, 12 + std::sin(a) * 7.0),
                        QPointF(12 + std::cos(a) * 9.6, 12 + std::sin(a) * 9.6));
        }
        p->setPen(linePen(color));
        p->drawEllipse(QPointF(12, 12), 6.6, 6.6);
        p->drawEllipse(QPointF(12, 12), 2.6, 2.6);
        break;
    }
    case Symbol::Speaker: {
        QPainterPath body;
        body.moveTo(3.5, 9);
        body.lineTo(7.5, 9);
        body.lineTo(12.5, 4.5);
        body.lineTo(12.5, 19.5);
        body.lineTo(7.5, 15);
        body.lineTo(3.5, 15);
        body.closeSubpath();
        p->fillPath(body, color);
        // drawArc counts in sixteenths of a degree from three o'clock, so this arc runs from -45
        // to 45 degrees and bulges to the right.
        p->drawArc(QRectF(11, 8, 8, 8), -45 * 16, 90 * 16);
        p->drawArc(QRectF(9.5, 4.5, 13, 15), -50 * 16, 100 * 16);
        break;
    }
    case Symbol::CaptionsBubble: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2.5, 4, 19, 13), 3, 3);
        QPainterPath tail;
        tail.moveTo(6.5, 16);
        tail.lineTo(6.5, 21);
        tail.lineTo(11.5, 16);
        tail.closeSubpath();
        // The tail overlaps the bubble by one unit, and uniting the two paths removes the line
        // that would otherwise cross the joint.
        p->drawPath(bubble.united(tail));
        p->drawLine(QPointF(6, 9), QPointF(11.5, 9));
        p->drawLine(QPointF(13.5, 9), QPointF(18, 9));
        p->drawLine(QPointF(6, 12.5), QPointF(9, 12.5));
        p->drawLine(QPointF(11, 12.5), QPointF(18, 12.5));
        break;
    }
    case Symbol::MagnifyingGlass:
        p->drawEllipse(QPointF(10, 10), 6, 6);
        p->setPen(linePen(color, 2.8));
        p->drawLine(QPointF(14.6, 14.6), QPointF(20, 20));
        break;
    case Symbol::CircularArrows:
        // The arcs run from 30 to 160 and from 210 to 340 degrees, which leaves two gaps of 50
        // degrees for the heads. Each head's angle is its arc's end plus 90, the direction of
        // travel there: 250, and 430, which is 70.
        p->drawArc(QRectF(4.5, 4.5, 15, 15), 30 * 16, 130 * 16);
        p->drawArc(QRectF(4.5, 4.5, 15, 15), 210 * 16, 130 * 16);
        // Each arc ends in a head pointing along it, counter-clockwise.
        drawArrowHead(
            p, QPointF(12 + 7.5 * std::cos(qDegreesToRadians(160.0)), 12 - 7.5 * std::sin(qDegreesToRadians(160.0))),
            250, color);
        drawArrowHead(
            p, QPointF(12 + 7.5 * std::cos(qDegreesToRadians(340.0)), 12 - 7.5 * std::sin(qDegreesToRadians(340.0))),
            70, color);
        break;
    case Symbol::TitleSafeOffset: {
        p->drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
        QPen dashed = linePen(color, 1.2);
        // Dash lengths are multiples of the pen width, so dashes and gaps are 1.5 × 1.2 = 1.8
        // units.
        dashed.setDashPattern({1.5, 1.5});
        p->setPen(dashed);
        p->drawRect(QRectF(5, 7, 14, 10));
        p->setPen(linePen(color, 2.2));
        p->drawLine(QPointF(8, 14.5), QPointF(16, 14.5));
        break;
    }
    case Symbol::Play: {
        QPainterPath triangle;
        triangle.moveTo(7, 4.5);
        triangle.lineTo(19.5, 12);
        triangle.lineTo(7, 19.5);
        triangle.closeSubpath();
        p->fillPath(triangle, color);
        break;
    }
    case Symbol::Pause:
        p->fillRect(QRectF(6, 5, 4, 14), color);
        p->fillRect(QRectF(14, 5, 4, 14), color);
        break;
    case Symbol::ExitFullScreen:
        for (const QPointF corner : {QPointF(9, 9), QPointF(15, 9), QPointF(15, 15), QPointF(9, 15)}) {
            // Both arms lead away from the centre: the corner (9, 9) is joined to (4, 9) and (9,
            // 4), so its angle points inward.
            const qreal dx = corner.x() < 12 ? -5 : 5;
            const qreal dy = corner.y() < 12 ? -5 : 5;
            p->drawPolyline(
                QPolygonF{QPointF(corner.x() + dx, corner.y()), corner, QPointF(corner.x(), corner.y() + dy)});
        }
        break;
    }
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(Symbol symbol, const QColor &color)
        : m_symbol(symbol)
        , m_color(color)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color.isValid() ? m_color : QGuiApplication::palette().color(QPalette::ButtonText);
        // Scales the alpha instead of setting it, so a colour that is already translucent fades
        // further: 0.5 becomes 0.2.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        // The largest centred square keeps symbols from being stretched. A 40 × 24 rectangle gives
        // side 24, shifted 8 to the right.
        const qreal side = std::min(rect.width(), rect.height());
        // The painter belongs to the caller, so the scale, pen and brush set from here on are
        // undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / kGrid, side / kGrid);
        drawSymbol(painter, m_symbol, color);
        painter->restore();
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A new pixmap has undefined content, so it is cleared before the symbol is drawn over it.
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return picture;
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_symbol, m_color); }
    QString key() const override { return QStringLiteral("SymbolIconEngine"); }

private:
    Symbol m_symbol;
    QColor m_color;
};

} // namespace

// The QIcon takes ownership of the engine.
QIcon symbolIcon(Symbol symbol, const QColor &color) { return QIcon(new SymbolIconEngine(symbol, color)); }
