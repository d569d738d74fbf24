#include "ui/document/FullScreenControlPanel.h"

#include <QCursor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

FullScreenControlPanel::FullScreenControlPanel(QWidget *documentWindow)
    : QWidget(documentWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("hudPanel"));
    setAccessibleName(tr("Playback Controls"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    m_playPause = new QToolButton(this);
    m_playPause->setObjectName(QStringLiteral("playPauseButtonHUD"));
    m_playPause->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_playPause->setToolTip(tr("Play"));
    m_playPause->setAccessibleName(m_playPause->toolTip());
    m_playPause->setAutoRaise(true);
    m_playPause->setFocusPolicy(Qt::NoFocus);

    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_elapsed = new QLabel(QStringLiteral("0:00:00"), this);
    m_elapsed->setObjectName(QStringLiteral("tfElapsedTimeHUD"));
    m_elapsed->setFont(digits);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("currentTimeSliderHUD"));
    m_slider->setAccessibleName(tr("Time"));
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setMinimumWidth(360);
    m_remaining = new QLabel(QStringLiteral("-0:00:00"), this);
    m_remaining->setObjectName(QStringLiteral("tfRemainingTimeHUD"));
    m_remaining->setFont(digits);
    m_exit = new QToolButton(this);
    m_exit->setObjectName(QStringLiteral("exitFullScreenButton"));
    m_exit->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
    m_exit->setToolTip(tr("Exit Full Screen"));
    m_exit->setAccessibleName(m_exit->toolTip());
    m_exit->setAutoRaise(true);
    m_exit->setFocusPolicy(Qt::NoFocus);

    row->addWidget(m_playPause);
    row->addWidget(m_elapsed);
    row->addWidget(m_slider, 1);
    row->addWidget(m_remaining);
    row->addWidget(m_exit);

    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    hide();
}

void FullScreenControlPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    // A light plate: the standard media icons are drawn dark.
    painter.fillPath(path, QColor(240, 240, 240, 225));
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawPath(path);
}

void FullScreenControlPanel::showHUD()
{
    adjustSize();
    if (QWidget *window = parentWidget()) {
        if (QWidget *view = window->findChild<QWidget *>(QStringLiteral("playerView")))
            repositionHUDWindow(view);
    }
    fadeIn();
}

void FullScreenControlPanel::hideHUD()
{
    m_shown = false;
    fadeTo(0.0, true);
}

void FullScreenControlPanel::fadeIn()
{
    m_shown = true;
    if (!isVisible())
        setWindowOpacity(0.0);
    show();
    raise();
    fadeTo(1.0, false);
}

void FullScreenControlPanel::fadeTo(double opacity, bool hideAtEnd)
{
    m_fade->stop();
    m_fade->disconnect(this);
    if (m_fadeDurationMs <= 0) {
        setWindowOpacity(opacity);
        if (hideAtEnd)
            hide();
        return;
    }
    m_fade->setDuration(m_fadeDurationMs);
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(opacity);
    if (hideAtEnd)
        connect(m_fade, &QPropertyAnimation::finished, this, [this] {
            if (!m_shown)
                hide();
        });
    m_fade->start();
}

void FullScreenControlPanel::repositionHUDWindow(QWidget *playerView)
{
    const QRect picture(playerView->mapToGlobal(QPoint(0, 0)), playerView->size());
    const int x = picture.x() + picture.width() / 2 - width() / 2;
    const int bottom = picture.y() + picture.height() - int(picture.height() * 0.15);
    move(x, bottom - height());
}

FullScreenMouseRest::FullScreenMouseRest(QObject *parent)
    : QObject(parent)
    , m_source([] { return QCursor::pos(); })
{
    m_timer.setInterval(pingIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FullScreenMouseRest::fullscreenTimerPing);
    m_hideCursorTimer.setSingleShot(true);
    m_hideHUDTimer.setSingleShot(true);
    connect(&m_hideCursorTimer, &QTimer::timeout, this, &FullScreenMouseRest::hideCursorRequested);
    connect(&m_hideHUDTimer, &QTimer::timeout, this, &FullScreenMouseRest::hideHUDRequested);
}

void FullScreenMouseRest::startFullscreenTimer()
{
    cancelRequests();
    m_timer.start();
    m_mouseLocation = m_source();
}

void FullScreenMouseRest::stopFullscreenTimer()
{
    cancelRequests();
    m_timer.stop();
}

void FullScreenMouseRest::cancelRequests()
{
    m_hideCursorTimer.stop();
    m_hideHUDTimer.stop();
    m_hideCursorRequestInstalled = false;
    m_hideHUDWindowRequestInstalled = false;
}

void FullScreenMouseRest::fullscreenTimerPing()
{
    const QPoint location = m_source();
    if (location == m_mouseLocation) {
        if (!m_hideCursorRequestInstalled) {
            m_hideCursorTimer.start(m_restDelayMs);
            m_hideCursorRequestInstalled = true;
        }
        if (!m_hideHUDWindowRequestInstalled) {
            m_hideHUDTimer.start(m_restDelayMs);
            m_hideHUDWindowRequestInstalled = true;
        }
    } else {
        cancelRequests();
        Q_EMIT mouseMoved();
    }
    m_mouseLocation = location;
}
