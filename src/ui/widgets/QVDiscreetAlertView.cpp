/*
 * Runs a short-lived overlay through two slides of its own geometry. showWithText measures the
 * text, places the overlay above the container's top edge and slides it down; the end of that
 * slide starts a timer, which calls hideAlert, and the end of the slide out deletes the overlay.
 * m_willHide marks an overlay that is leaving, so that a newer message or a pending timer does not
 * start its exit again. m_animation holds the latest slide, and a resize of the container shifts
 * both the overlay and that slide.
 */
#include "ui/widgets/QVDiscreetAlertView.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Halves away from zero.
int roundedHalfAway(double value) { return static_cast<int>(std::round(value)); }

// A box in which points are given as fractions of its size. With W = 100, the box tr is 14 × 8 at
// (88, -1), so at(0.5, 0.75) is (95, 5).
struct Corner {
    QRectF r;
    QPointF at(double a, double b) const { return {r.x() + a * r.width(), r.y() + b * r.height()}; }
};

} // namespace

QVDiscreetAlertView *QVDiscreetAlertView::showDiscreetAlertWithText(const QString &text, QWidget *container,
                                                                    double maxWidth, int delayMs)
{
    if (!container)
        return nullptr;
    auto *view = new QVDiscreetAlertView(container);
    view->showWithText(text, container, maxWidth, delayMs);
    return view;
}

void QVDiscreetAlertView::hideAllDiscreetAlertsInView(QWidget *container)
{
    if (!container)
        return;
    const auto overlays = container->findChildren<QVDiscreetAlertView *>(QString(), Qt::FindDirectChildrenOnly);
    for (QVDiscreetAlertView *overlay : overlays) {
        if (!overlay->willHide())
            overlay->hideAlert();
    }
}

QVDiscreetAlertView::QVDiscreetAlertView(QWidget *container)
    : QWidget(container)
{
    setObjectName(QStringLiteral("discreetAlert"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // An explicit hide keeps the overlay from appearing along with its container before
    // showWithText has given it text and a place.
    QWidget::hide();
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("discreetAlertLabel"));
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setWordWrap(true);
    m_label->setFocusPolicy(Qt::NoFocus);
}

QVDiscreetAlertView::~QVDiscreetAlertView() = default;

void QVDiscreetAlertView::showWithText(const QString &text, QWidget *container, double maxWidth, int delayMs)
{
    Q_UNUSED(delayMs) // the overlay always stays displayTimeMs
    if (!container)
        return;
    for (QVDiscreetAlertView *other :
         container->findChildren<QVDiscreetAlertView *>(QString(), Qt::FindDirectChildrenOnly)) {
        // This overlay is skipped, so showWithText can be called on one that is already in the
        // container.
        if (other != this && !other->willHide())
            other->hideAlert();
    }
    if (parentWidget() != container)
        setParent(container);
    container->removeEventFilter(this);
    container->installEventFilter(this);

    m_label->setFont(QApplication::font());
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);
    auto *shadow = new QGraphicsDropShadowEffect(m_label);
    shadow->setBlurRadius(0);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 128));
    m_label->setGraphicsEffect(shadow);
    m_label->setText(text);
    setAccessibleName(text);

    // The minimum is taken before the cast to int because unlimitedWidth does not fit an int. A
    // container narrower than the margin gives a negative width, which becomes 0 below.
    const double w = std::min(maxWidth, static_cast<double>(container->width() - horizontalMargin));
    sizeLabelToFitTextWithWidth(std::max(0, static_cast<int>(w)));

    // A label of 200 × 16 gives an overlay of 224 × 22 with the label at (12, 1): half of each
    // margin, then raised by labelRaise.
    const QSize size = m_label->size() + QSize(horizontalMargin, verticalMargin);
    const int labelX = roundedHalfAway(size.width() / 2.0 - m_label->width() / 2.0);
    const int labelY = roundedHalfAway(size.height() / 2.0 - m_label->height() / 2.0) - labelRaise;
    m_label->move(labelX, labelY);

    // Qt's y grows downward: the overlay starts just above the container's top edge.
    const int x = roundedHalfAway(container->width() / 2.0 - size.width() / 2.0);
    const QRect start(QPoint(x, -size.height()), size);
    m_shownGeometry = start.translated(0, size.height());
    m_willHide = false;
    setGeometry(start);
    QWidget::show();
    raise();

    // Deleting the former slide also drops its finished connection, so it can neither start the
    // timer nor delete the overlay.
    delete m_animation;
    m_animation = new QPropertyAnimation(this, "geometry", this);
    m_animation->setDuration(slideDurationMs);
    m_animation->setStartValue(start);
    m_animation->setEndValue(m_shownGeometry);
    QPointer<QVDiscreetAlertView> self(this);
    connect(m_animation, &QPropertyAnimation::finished, this, [self] {
        // The flag is tested when the slide ends and again when the wait ends, since hideAlert may
        // be called in either stretch.
        if (self && !self->m_willHide)
            QTimer::singleShot(displayTimeMs, self, [self] {
                if (self && !self->m_willHide)
                    self->hideAlert();
            });
    });
    m_animation->start();
}

void QVDiscreetAlertView::hideAlert()
{
    m_willHide = true;
    if (m_animation)
        m_animation->stop();
    delete m_animation;
    m_animation = new QPropertyAnimation(this, "geometry", this);
    m_animation->setDuration(slideDurationMs);
    // Starts from wherever the overlay is now, so one sent away halfway down does not jump. At y =
    // -10 with height 22 it ends at -32, still fully out of sight.
    m_animation->setStartValue(geometry());
    m_animation->setEndValue(geometry().translated(0, -height()));
    connect(m_animation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    m_animation->start();
}

bool QVDiscreetAlertView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and still reaches the container. The parent test ignores a former
    // container that still has this filter installed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        centreInContainer();
    return QWidget::eventFilter(watched, event);
}

void QVDiscreetAlertView::centreInContainer()
{
    // For an overlay 224 wide, a container growing from 400 to 500 moves x from 88 to 138, so dx
    // is 50. The text is not measured again.
    const int dx = roundedHalfAway(parentWidget()->width() / 2.0 - width() / 2.0) - x();
    if (dx == 0)
        return;
    m_shownGeometry.translate(dx, 0);
    // A running slide sets the geometry at each step, so its two ends must shift as well or the
    // next step would undo the move.
    if (m_animation && m_animation->state() == QAbstractAnimation::Running) {
        m_animation->setStartValue(m_animation->startValue().toRect().translated(dx, 0));
        m_animation->setEndValue(m_animation->endValue().toRect().translated(dx, 0));
    }
    move(x() + dx, y());
}

void QVDiscreetAlertView::sizeLabelToFitTextWithWidth(int width)
{
    const QFontMetrics metrics(m_label->font());
    const QRect measured
        = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, m_label->text());
    // The very tall rectangle above lets the text wrap to any number of lines. Short text still
    // gets the full width and is centred in it; a word too long to wrap widens the label.
    m_label->resize(std::max(width, measured.width()), measured.height());
}

void QVDiscreetAlertView::paintEvent(QPaintEvent *)
{
    const double x = 0;
    const double y = 0;
    const double W = width();
    const double H = height();
    const Corner tl{QRectF(x - 1, y - 1, 11, 9)};
    const Corner tr{QRectF(x + W - 12, y - 1, 14, 8)};
    const Corner bl{QRectF(x + 4, y + H - 6, 8, 7)};
    const Corner br{QRectF(x + W - 13, y + H - 6, 10, 7)};

    // Traces the outline clockwise from the right side. The top edge spans the full width and
    // curves in to sides about 5 pixels from the edges, and the bottom corners are rounded.
    QPainterPath path;
    path.moveTo(tr.at(0.5, 0.75));
    path.lineTo(br.at(0.8, 0.29));
    path.cubicTo(br.at(0.8, 0.6), br.at(0.62, 0.86), br.at(0.4, 0.86));
    path.lineTo(bl.at(0.62, 0.86));
    path.cubicTo(bl.at(0.35, 0.86), bl.at(0.12, 0.6), bl.at(0.12, 0.29));
    path.lineTo(tl.at(0.55, 0.67));
    path.cubicTo(tl.at(0.55, 0.36), tl.at(0.34, 0.11), tl.at(0.09, 0.11));
    path.lineTo(tr.at(0.86, 0.12));
    path.cubicTo(tr.at(0.66, 0.12), tr.at(0.5, 0.4), tr.at(0.5, 0.75));
    path.closeSubpath();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor(0, 0, 0, 128));
}
