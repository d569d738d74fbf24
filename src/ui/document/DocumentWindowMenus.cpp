// DocumentWindowController, the window's menus and controls: the playback controls and
// menus, the keys and scroll wheel of the window, the popovers and the export command.
#include "ui/document/DocumentWindowController.h"

#include "document/Document.h"
#include "document/PlaybackPositions.h"
#include "platform/system/Logging.h"
#include "platform/system/PowerAssertion.h"
#include "settings/Settings.h"
#include "subtitles/SubtitleFiles.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/MetadataPopover.h"
#include "ui/document/PlaybackMenus.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/ToolsPopover.h"
#include "ui/document/VolumePopover.h"
#include "ui/document/WindowSizing.h"
#include "ui/export/ExportControls.h"
#include "ui/styles/SubtitleStyleControls.h"
#include "ui/widgets/QVDiscreetAlertView.h"
#include "ui/widgets/SymbolIcons.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// A click on the groove of a time slider jumps there (and starts a scrub) instead of paging.
class JumpingSliderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        if (hint == QStyle::SH_Slider_PageSetButtons)
            return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void makeSliderJump(QSlider *slider)
{
    auto *style = new JumpingSliderStyle(slider->style()->name());
    style->setParent(slider);
    slider->setStyle(style);
}

} // namespace

void DocumentWindowController::installPlaybackControls()
{
    installPlaybackMenus(m_document, m_window, this);
    connect(this, &DocumentWindowController::fullScreenChanged, this,
            [this](bool on) { showFullScreenState(m_window, on); });
    makeSliderJump(m_window->currentTimeSlider());
    m_window->installEventFilter(this);
    m_window->playerView()->installEventFilter(this);
    m_window->currentTimeSlider()->installEventFilter(this);
    // Seeks and steps of a paused movie land later than they are asked for: the time controls
    // follow the player then (while playing, the refresh timer does).
    connect(m_window->playerView()->session(), &FFPlayerSession::currentTimeChanged, this, [this] {
        if (!m_scrubbing && !m_scrubberTimer)
            syncScrubber();
    });

    m_hudPanel = new FullScreenControlPanel(m_window);
    m_hudPanel->installEventFilter(this);
    QSlider *hudSlider = m_hudPanel->currentTimeSliderHUD();
    makeSliderJump(hudSlider);
    hudSlider->installEventFilter(this);
    connect(hudSlider, &QSlider::sliderPressed, this, &DocumentWindowController::beginScrubbing);
    connect(hudSlider, &QSlider::sliderMoved, this, [this](int ms) { setCurrentTime(ms / 1000.0); });
    connect(hudSlider, &QSlider::sliderReleased, this, &DocumentWindowController::endScrubbing);
    connect(m_hudPanel->playPauseButtonHUD(), &QToolButton::clicked, this, &DocumentWindowController::togglePlayPause);
    connect(m_hudPanel->exitFullScreenButton(), &QToolButton::clicked, this, &DocumentWindowController::exitFullScreen);
    connect(m_hudPanel->volumeButtonHUD(), &QToolButton::clicked, this,
            [this] { toggleVolumePopover(m_hudPanel->volumeButtonHUD()); });
    connect(m_hudPanel->audioAndSubtitlesButtonHUD(), &QToolButton::clicked, this, [this] {
        if (m_subtitleTracks)
            m_subtitleTracks->showTrackChooser();
    });

    m_mouseRest = new FullScreenMouseRest(this);
    connect(m_mouseRest, &FullScreenMouseRest::hideCursorRequested, this, [this] {
        if (m_window)
            m_window->setCursor(Qt::BlankCursor);
    });
    connect(m_mouseRest, &FullScreenMouseRest::hideHUDRequested, m_hudPanel, &FullScreenControlPanel::hideHUD);
    connect(m_mouseRest, &FullScreenMouseRest::mouseMoved, this, [this] {
        if (m_window)
            m_window->unsetCursor();
        if (!m_hudPanel->isShownState()) {
            m_hudPanel->fadeIn();
            // The hidden panel's time was left alone while the paused movie moved.
            syncScrubber();
        }
    });
}

bool DocumentWindowController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (handleKey(static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::Wheel: {
        // Every scroll over the window changes the volume (or nothing), the time sliders too.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        scrollWheelAction(wheel->angleDelta().y());
        return true;
    }
    case QEvent::WindowStateChange:
        // Full screen left by the window manager's own command, not through exitFullScreen.
        if (watched == m_window && m_inFullscreenMode && !m_window->isFullScreen() && !m_window->isMinimized())
            exitFullScreen();
        break;
    case QEvent::Resize:
        if (watched == m_window && !m_liveResizePending && !m_inFullscreenMode) {
            m_liveResizePending = true;
            QTimer::singleShot(0, this, &DocumentWindowController::applyLiveResize);
        }
        [[fallthrough]];
    case QEvent::Move:
        // The window reaches its full-screen frame after the panel is shown (the window
        // manager's answer comes later, screens change): the panel follows the picture.
        if (m_inFullscreenMode && m_window && (watched == m_window || watched == m_window->playerView()))
            m_hudPanel->repositionHUDWindow(m_window->playerView());
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool DocumentWindowController::handleKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_inFullscreenMode) {
        exitFullScreen();
        return true;
    }
    switch (playbackKeyCommand(event->key(), event->modifiers())) {
    case PlaybackKeyCommand::TogglePlayPause: togglePlayPause(); return true;
    case PlaybackKeyCommand::GotoBeginning: gotoBeginning(); return true;
    case PlaybackKeyCommand::StepBackward: stepBackward(); return true;
    case PlaybackKeyCommand::StepForward: stepForward(); return true;
    case PlaybackKeyCommand::None: break;
    }
    return false;
}

ToolsPopover *DocumentWindowController::toolsPopover() const { return m_toolsPopover; }

VolumePopover *DocumentWindowController::volumePopover() const { return m_volumePopover; }

TitleSafeAreaPreview *DocumentWindowController::titleSafeAreaPreview() const { return m_titleSafeAreaPreview; }

void DocumentWindowController::toggleToolsPopover(QWidget *sender)
{
    if (!m_window)
        return;
    if (m_toolsPopover && m_toolsPopover->isVisible()) {
        closeToolsPopover();
        return;
    }
    if (!m_toolsPopover) {
        m_toolsPopover = new ToolsPopover(m_document, m_window);
        connect(m_toolsPopover, &ToolsPopover::popoverShown, this, [this] {
            if (!m_titleSafeAreaPreview)
                m_titleSafeAreaPreview = new TitleSafeAreaPreview(m_document, m_window->playerView());
            m_titleSafeAreaPreview->show();
            m_titleSafeAreaPreview->raise();
        });
        connect(m_toolsPopover, &ToolsPopover::popoverClosed, this, [this] {
            if (m_titleSafeAreaPreview)
                m_titleSafeAreaPreview->hide();
        });
    }
    m_toolsPopover->popUp(sender ? sender : m_window->findChild<QWidget *>(QStringLiteral("toolsButton")));
}

void DocumentWindowController::closeToolsPopover()
{
    if (m_toolsPopover)
        m_toolsPopover->hide();
}

void DocumentWindowController::resetToolsPopover() { ToolsPopover::resetToolsPopover(m_document); }

void DocumentWindowController::toggleVolumePopover(QWidget *sender)
{
    if (!m_window)
        return;
    if (m_volumePopover && m_volumePopover->isVisible()) {
        m_volumePopover->hide();
        return;
    }
    if (!m_volumePopover)
        m_volumePopover = new VolumePopover(m_document->asset(), m_window);
    m_volumePopover->popUp(sender ? sender : m_window->findChild<QWidget *>(QStringLiteral("volumeButton")));
}

ExportQueueItem *DocumentWindowController::exportWithPreset(const ExportPresetPtr &preset)
{
    return exportDocument(m_document, preset, [this](const Error &error) {
        DocumentController::sharedDocumentController().presentError(error, m_window);
    });
}
