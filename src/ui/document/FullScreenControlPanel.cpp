/*
 * Floats a bar of playback controls over a film and reports when the mouse has come to rest. The
 * two classes here don't call each other: the mouse watch only emits signals and the panel only
 * takes calls to show or hide, so whoever holds both has to join them. In the panel one opacity
 * animation serves both directions, and a flag set before each fade decides whether its end may
 * hide the window. In the watch a repeating tick compares mouse positions and arms two one-shot
 * timers, which any movement seen by a tick disarms.
 */
#include "ui/document/FullScreenControlPanel.h"

#include "ui/widgets/SymbolIcons.h"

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

// Qt::Tool makes this a window of its own despite its parent, which is why it has an opacity to
// fade and is placed in global coordinates. Neither the window nor its buttons and slider accept
// the focus, so the keyboard stays with the document window.
FullScreenControlPanel::FullScreenControlPanel(QWidget *documentWindow)
    : QWidget(documentWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("hudPanel"));
    setAccessibleName(tr("Playback Controls"));
    // Needed by paintEvent: without it the corners outside the rounded plate and the plate's own
    // alpha would not let the film show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);

    // Light text and controls on the dark plate.
    QPalette dark = palette();
    // The inactive colours matter as much as the active ones, because the panel is shown without
    // being activated. The controls made below inherit this palette.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(group, QPalette::ButtonText, QColor(235, 235, 235));
        dark.setColor(group, QPalette::Text, QColor(235, 235, 235));
        dark.setColor(group, QPalette::Window, QColor(30, 30, 30));
        dark.setColor(group, QPalette::Button, QColor(60, 60, 60));
        dark.setColor(group, QPalette::Base, QColor(45, 45, 45));
        dark.setColor(group, QPalette::Light, QColor(90, 90, 90));
        dark.setColor(group, QPalette::Midlight, QColor(75, 75, 75));
        dark.setColor(group, QPalette::Mid, QColor(50, 50, 50));
        dark.setColor(group, QPalette::Dark, QColor(20, 20, 20));
        dark.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    setPalette(dark);
    const QColor iconColor(235, 235, 235);
    auto hudButton = [this](const char *objectName, const QIcon &icon, const QString &toolTip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(objectName));
        button->setIcon(icon);
        button->setToolTip(toolTip);
        button->setAccessibleName(toolTip);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(20, 20));
        return button;
    };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    m_playPause = hudButton("playPauseButtonHUD", symbolIcon(Symbol::Play, iconColor), tr("Play"));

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
    m_volume = hudButton("volumeButtonHUD", symbolIcon(Symbol::Speaker, iconColor), tr("Volume"));
    m_audioAndSubtitles = hudButton("audioAndSubtitlesButtonHUD", symbolIcon(Symbol::CaptionsBubble, iconColor),
                                    tr("Audio and Subtitles"));
    m_exit = hudButton("exitFullScreenButton", symbolIcon(Symbol::ExitFullScreen, iconColor), tr("Exit Full Screen"));

    row->addWidget(m_playPause);
    row->addWidget(m_elapsed);
    row->addWidget(m_slider, 1);
    row->addWidget(m_remaining);
    row->addWidget(m_volume);
    row->addWidget(m_audioAndSubtitles);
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
    // Dark and translucent, so the film shows through and the panel does not light the room.
    painter.fillPath(path, QColor(18, 18, 18, 185));
    painter.setPen(QColor(255, 255, 255, 40));
    painter.drawPath(path);
}

void FullScreenControlPanel::showHUD()
{
    // The size has to be settled first, as repositioning works from width() and height(). Without
    // a widget named playerView in the parent the panel stays where it was.
    adjustSize();
    if (QWidget *window = parentWidget()) {
        if (QWidget *view = window->findChild<QWidget *>(QStringLiteral("playerView")))
            repositionHUDWindow(view);
    }
    fadeIn();
}

void FullScreenControlPanel::hideHUD()
{
    // Cleared before the fade starts, because the handler at its end hides the panel only while
    // this is false.
    m_shown = false;
    fadeTo(0.0, true);
}

void FullScreenControlPanel::fadeIn()
{
    m_shown = true;
    // A hidden panel starts fully transparent; one caught while fading out keeps its present
    // opacity and brightens from there, without a jump.
    if (!isVisible())
        setWindowOpacity(0.0);
    show();
    raise();
    fadeTo(1.0, false);
}

void FullScreenControlPanel::fadeTo(double opacity, bool hideAtEnd)
{
    // The same animation object is reused, so the end handler of the previous fade has to go;
    // otherwise handlers would pile up with each hide.
    m_fade->stop();
    m_fade->disconnect(this);
    // A duration of zero or less skips the animation: the final opacity, and the hiding if asked
    // for, take effect before this returns.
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
    // For a 1920 × 1080 picture at the screen's origin and a panel of 600 × 50, x is 960 - 300 =
    // 660, the bottom edge 1080 - 162 = 918 and the top 868.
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
    // Requests left from an earlier run are dropped, and the present position becomes the one the
    // first tick compares with.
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
        // The flags stay set after the timers have fired, so a long rest asks once. If the tick at
        // 1.0 s still sees movement and the one at 1.25 s doesn't, the requests go out at about
        // 4.25 s with the default delay.
        if (!m_hideCursorRequestInstalled) {
            m_hideCursorTimer.start(m_restDelayMs);
            m_hideCursorRequestInstalled = true;
        }
        if (!m_hideHUDWindowRequestInstalled) {
            m_hideHUDTimer.start(m_restDelayMs);
            m_hideHUDWindowRequestInstalled = true;
        }
    } else {
        // Clearing the flags here is what lets the next rest arm the timers again.
        cancelRequests();
        Q_EMIT mouseMoved();
    }
    m_mouseLocation = location;
}
