/*
 * Places and sizes one movie window and moves it in and out of full screen. An event filter on the
 * window and its player view drives much of it: a resize queues a pass that corrects the window to
 * the picture's shape, and in full screen moves and resizes carry the floating panel along. The
 * full-screen flag is the shared state that sizing, resizing and both switches test, so it is set
 * before the window starts changing and cleared before it is restored. Aspect ratio changes go
 * through the document, whose forced size leads back to the normal-size pass.
 */
#include "ui/document/DocumentWindowSizing.h"

#include "document/Document.h"
#include "settings/Settings.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/WindowSizing.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace {

QScreen *screenFor(QWidget *window)
{
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

// The commands with keys among `items` and their menus (not those that act only on their widget).
void collectShortcutActions(const QList<QAction *> &items, QList<QAction *> &actions)
{
    // An action with a submenu is descended into and not added itself, so the result is a flat
    // list of commands at whatever depth they sit.
    for (QAction *action : items) {
        if (action->menu())
            collectShortcutActions(action->menu()->actions(), actions);
        else if (!action->shortcuts().isEmpty() && action->shortcutContext() != Qt::WidgetShortcut)
            actions.append(action);
    }
}

} // namespace

// Event filters go on both the window and its player view, because either can move or resize
// without the other. The window is held by a guarded pointer, so the lambdas test it before
// touching the cursor.
DocumentWindowSizing::DocumentWindowSizing(Document *document, DocumentWindow *window, FullScreenControlPanel *panel,
                                           DocumentPlayback *playback, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_window(window)
    , m_panel(panel)
    , m_playback(playback)
{
    window->installEventFilter(this);
    window->playerView()->installEventFilter(this);
    connect(panel->exitFullScreenButton(), &QToolButton::clicked, this, &DocumentWindowSizing::exitFullScreen);

    m_mouseRest = new FullScreenMouseRest(this);
    connect(m_mouseRest, &FullScreenMouseRest::hideCursorRequested, this, [this] {
        if (m_window)
            m_window->setCursor(Qt::BlankCursor);
    });
    connect(m_mouseRest, &FullScreenMouseRest::hideHUDRequested, panel, &FullScreenControlPanel::hideHUD);
    connect(m_mouseRest, &FullScreenMouseRest::mouseMoved, this, [this] {
        if (m_window)
            m_window->unsetCursor();
        if (!m_panel->isShownState()) {
            m_panel->fadeIn();
            // The hidden panel's time was left alone while the paused movie moved.
            m_playback->syncScrubber();
        }
    });
}

bool DocumentWindowSizing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // Minimizing also leaves the full-screen state, but the mode is kept then, so the window can
    // come back to full screen. Our own exit clears the flag before changing the state and does
    // not come back in here.
    case QEvent::WindowStateChange:
        // Full screen left by the window manager's own command, not through exitFullScreen.
        if (watched == m_window && m_inFullscreenMode && !m_window->isFullScreen() && !m_window->isMinimized())
            exitFullScreen();
        break;
    case QEvent::Resize:
        // Resizes arriving before the queued pass runs share that one pass. The zero timer lets
        // the current event finish first, so the window is not resized from inside its own resize
        // event.
        if (watched == m_window && !m_liveResizePending && !m_inFullscreenMode) {
            m_liveResizePending = true;
            QTimer::singleShot(0, this, &DocumentWindowSizing::applyLiveResize);
        }
        // A resize in full screen must also move the panel, as a move does.
        [[fallthrough]];
    case QEvent::Move:
        // The window reaches its full-screen frame after the panel is shown (the window
        // manager's answer comes later, screens change): the panel follows the picture.
        if (m_inFullscreenMode && m_window && (watched == m_window || watched == m_window->playerView()))
            m_panel->repositionHUDWindow(m_window->playerView());
        break;
    default: break;
    }
    // The base class does not consume the event, so the window and the view still handle it
    // themselves.
    return QObject::eventFilter(watched, event);
}

void DocumentWindowSizing::placeWindow()
{
    const QRect visible = screenFor(m_window)->availableGeometry();
    if (Settings::instance().boolValue(SettingsKeys::centerNewWindows)) {
        m_window->move(visible.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
        return;
    }
    // Cascade from the front document window.
    for (DocumentWindowController *other : DocumentController::sharedDocumentController().windowControllers()) {
        // The first other visible window found sets the position; with none, the window stays
        // where it is.
        if (other->docWindow() == m_window || !other->docWindow() || !other->docWindow()->isVisible())
            continue;
        QPoint origin = other->docWindow()->pos() + QPoint(cascadeOffset, cascadeOffset);
        // With a visible area from x 0 to 1919, a window 800 wide cascading from x 1100 would
        // start at 1124 and reach 1924, so it goes to the top-left corner instead.
        if (origin.x() + m_window->width() > visible.right() || origin.y() + m_window->height() > visible.bottom())
            origin = visible.topLeft();
        m_window->move(origin);
        break;
    }
}

void DocumentWindowSizing::setNormalSize(QObject *sender)
{
    if (m_inFullscreenMode || m_keepWindowSize || !m_window || !m_document->asset())
        return;
    const QSizeF picture = WindowSizing::normalPictureSize(m_document->pictureSize());
    const int chrome = m_window->chromeHeight();
    const QRect visible = screenFor(m_window)->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    const QRect inner = m_window->geometry();
    // A window not yet shown has no dependable frame measurements, so its frame counts as zero.
    // Shown with a frame 510 high around content 480 high, it gives 30, which is taken off the
    // height available to the content.
    const int frameWidth = m_window->isVisible() ? frame.width() - inner.width() : 0;
    const int frameHeight = m_window->isVisible() ? frame.height() - inner.height() : 0;
    const QSizeF content = WindowSizing::normalContentSize(
        picture, chrome, QSizeF(visible.width() - frameWidth, visible.height() - frameHeight));
    m_window->resize(qRound(content.width()), qRound(content.height()));

    const QSize outer(m_window->width() + frameWidth, m_window->height() + frameHeight);
    // Centring uses the size with the frame: in a visible area of 1920 by 1040 at the origin, an
    // outer size of 800 by 530 goes to (559, 254).
    if (sender == this && Settings::instance().boolValue(SettingsKeys::centerNewWindows)) {
        m_window->move(visible.center() - QPoint(outer.width() / 2, outer.height() / 2));
        return;
    }
    // The top-left corner stays, unless the frame would leave the visible area.
    m_window->move(WindowSizing::frameInsideVisibleArea(QRect(m_window->pos(), outer), visible).topLeft());
}

void DocumentWindowSizing::forceAspectRatio(int tag)
{
    FFAsset *asset = m_document->asset();
    if (!asset)
        return;
    if (tag == WindowSizing::OriginalAspectRatio) {
        // With no forced size set, clearing it changes nothing and so starts no sizing; the pass
        // is called directly here.
        if (!m_document->forcedSizeValue())
            setNormalSize(nullptr);
        m_document->setForcedSizeValue(std::nullopt); // runs the normal-size pass when it changes
        return;
    }
    const WindowSizing::ForcedAspect forced = WindowSizing::forcedAspectSize(tag, asset->naturalSize());
    // While the flag is up, setNormalSize returns at once. This covers calls made before
    // setForcedSizeValue returns, so the flag must stay up around that call.
    if (forced.sameAspectRatio) {
        // The forced size goes; the window keeps the size it has.
        m_keepWindowSize = true;
        m_document->setForcedSizeValue(std::nullopt);
        m_keepWindowSize = false;
        auto *sheet = new QMessageBox(
            QMessageBox::Information, tr("Same Aspect Ratio"),
            tr("The movie already has an aspect ratio of %1.").arg(WindowSizing::aspectRatioName(tag)), QMessageBox::Ok,
            m_window);
        sheet->setObjectName(QStringLiteral("sameAspectRatioSheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // open() returns without waiting for the answer, and the box deletes itself when closed.
        sheet->open();
        return;
    }
    if (forced.size)
        m_document->setForcedSizeValue(forced.size);
}

// The title bar height is the frame height less the content height, so `proposed` must include it.
// The width is passed on without side borders, as applyLiveResize supplies it. In full screen the
// proposal comes back unchanged.
QSize DocumentWindowSizing::windowWillResize(QSize proposed) const
{
    if (!m_window || m_inFullscreenMode)
        return proposed;
    const QSizeF picture = m_document->pictureSize();
    const int titleBar = m_window->frameGeometry().height() - m_window->geometry().height();
    const int visibleHeight = m_window->screen() ? m_window->screen()->availableGeometry().height() : 0;
    return WindowSizing::liveResizeSize(proposed, picture, m_window->chromeHeight(), titleBar, visibleHeight);
}

void DocumentWindowSizing::applyLiveResize()
{
    // Cleared before the early returns and the resize below; otherwise later resize events would
    // never queue another pass.
    m_liveResizePending = false;
    if (!m_window || m_inFullscreenMode || !m_window->isVisible() || m_window->isMaximized()
        || !m_playback->hasPlayer())
        return;
    const int titleBar = m_window->frameGeometry().height() - m_window->geometry().height();
    // Content of 800 by 500 under a title bar of 30 is proposed as 800 by 530. If 800 by 510 comes
    // back, the content becomes 800 by 480.
    const QSize outer(m_window->width(), m_window->height() + titleBar);
    const QSize wanted = windowWillResize(outer);
    const QSize content(wanted.width(), wanted.height() - titleBar);
    // The resize queues another pass. The one-pixel tolerance keeps rounding differences from
    // making the passes chase each other.
    if (std::abs(content.width() - m_window->width()) > 1 || std::abs(content.height() - m_window->height()) > 1)
        m_window->resize(content);
}

void DocumentWindowSizing::toggleFullScreen()
{
    if (m_inFullscreenMode)
        exitFullScreen();
    else
        enterFullScreen();
}

void DocumentWindowSizing::enterFullScreen()
{
    if (!m_window || m_inFullscreenMode)
        return;
    // Set before the bars are hidden and the window grows, so that the resize events this causes
    // move the panel and do not start a live resize pass.
    m_inFullscreenMode = true;
    Q_EMIT enteringFullScreen();
    // The picture takes the control bar's place; the floating panel replaces it.
    m_window->controlBar()->hide();
    // A hidden menu bar's keys are dead: the window takes the commands while it is hidden.
    if (auto *bar = qobject_cast<QMenuBar *>(m_window->menuWidget())) {
        QList<QAction *> commands;
        collectShortcutActions(bar->actions(), commands);
        const QList<QAction *> own = m_window->actions();
        for (QAction *command : std::as_const(commands)) {
            // Commands the window already had are not recorded, so leaving full screen does not
            // take them away from it.
            if (!own.contains(command)) {
                m_window->addAction(command);
                m_fullScreenShortcuts.append(command);
            }
        }
    }
    if (m_window->menuWidget())
        m_window->menuWidget()->hide();
    m_window->showFullScreen();
    Q_EMIT fullScreenChanged(true);

    if (auto *volume = m_window->findChild<QToolButton *>(QStringLiteral("volumeButton")))
        m_panel->volumeButtonHUD()->setEnabled(volume->isEnabled());
    m_panel->showHUD();
    m_playback->refreshControls();
    m_mouseRest->startFullscreenTimer();
    FFPlayerLayerView *view = m_window->playerView();
    if (view && view->asset()) {
        view->setupSubtitleLayer();
        // A playing movie keeps playing; a paused one starts when `autoPlayOnFullscreen` is set.
        if (view->session()->rate() > 0 || Settings::instance().boolValue(SettingsKeys::autoPlayOnFullscreen))
            m_playback->play();
    }
}

void DocumentWindowSizing::exitFullScreen()
{
    if (!m_window || !m_inFullscreenMode)
        return;
    // The rest timer stops before the cursor is restored, so that it does not blank the cursor
    // again afterwards.
    m_mouseRest->stopFullscreenTimer();
    m_panel->hideHUD();
    // Must come before showNormal: the state change would otherwise find the mode still on and
    // call this method again.
    m_inFullscreenMode = false;
    m_window->unsetCursor();
    m_window->controlBar()->show();
    if (m_window->menuWidget())
        m_window->menuWidget()->show();
    for (const QPointer<QAction> &command : std::as_const(m_fullScreenShortcuts)) {
        // Commands deleted during full screen have become null and are skipped.
        if (command)
            m_window->removeAction(command);
    }
    m_fullScreenShortcuts.clear();
    // When the window manager has already ended full screen, the state it chose, such as
    // maximized, is left alone.
    if (m_window->isFullScreen())
        m_window->showNormal();
    Q_EMIT fullScreenChanged(false);
    if (FFPlayerLayerView *view = m_window->playerView(); view && view->asset())
        view->setupSubtitleLayer();
}
