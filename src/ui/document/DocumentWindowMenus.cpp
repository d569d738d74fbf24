/*
 * Joins the menus, keys, scroll wheel and buttons of one movie window to the objects that do the
 * work. Commands are passed straight on to the playback or sizing object, which keep the state;
 * only the two popovers and the title-safe preview are held here, each made when first needed. One
 * event filter on the window, the picture, both time sliders and the full-screen panel sees keys
 * and scrolls before those widgets do. The sizing object must already have its panel when the
 * constructor runs, because the panel's buttons are connected there.
 */
#include "ui/document/DocumentWindowMenus.h"

#include "document/Document.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowSizing.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/ToolsPopover.h"
#include "ui/document/VolumePopover.h"
#include "ui/export/ExportControls.h"

#include <QKeyEvent>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

// The document, playback and sizing objects are held by plain pointers and used without a check,
// so they must outlive this object. The window is held by a guarded pointer that turns null when
// it is destroyed.
DocumentWindowMenus::DocumentWindowMenus(Document *document, DocumentWindow *window, DocumentPlayback *playback,
                                         DocumentWindowSizing *sizing, SubtitleTracksController *tracks,
                                         QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_window(window)
    , m_playback(playback)
    , m_sizing(sizing)
{
    installPlaybackMenus(document, window, this);
    connect(sizing, &DocumentWindowSizing::fullScreenChanged, this,
            [this](bool on) { showFullScreenState(m_window, on); });
    // The popovers belong to the windowed controls, so they are put away on the signal that comes
    // from the sizing object, whichever way full screen was started.
    connect(sizing, &DocumentWindowSizing::enteringFullScreen, this, [this] {
        closeToolsPopover();
        if (m_volumePopover)
            m_volumePopover->hide();
    });
    FullScreenControlPanel *panel = sizing->hudPanel();
    // The sliders are in the list because they would otherwise use arrow keys and the wheel for
    // steps of their own.
    for (QObject *watched : std::initializer_list<QObject *>{window, window->playerView(), window->currentTimeSlider(),
                                                             panel, panel->currentTimeSliderHUD()})
        watched->installEventFilter(this);
    // The panel's button is passed as the anchor; without it the popover would be placed at the
    // volume button of the window.
    connect(panel->volumeButtonHUD(), &QToolButton::clicked, this,
            [this, panel] { toggleVolumePopover(panel->volumeButtonHUD()); });
    connect(panel->audioAndSubtitlesButtonHUD(), &QToolButton::clicked, tracks,
            &SubtitleTracksController::showTrackChooser);
}

void DocumentWindowMenus::togglePlayPause() { m_playback->togglePlayPause(); }
void DocumentWindowMenus::gotoBeginning() { m_playback->gotoBeginning(); }
void DocumentWindowMenus::skipBack15Seconds() { m_playback->skipBack15Seconds(); }
void DocumentWindowMenus::stepBackward() { m_playback->stepBackward(); }
void DocumentWindowMenus::stepForward() { m_playback->stepForward(); }
void DocumentWindowMenus::gotoChapter(int index) { m_playback->gotoChapter(index); }
void DocumentWindowMenus::changeVolume(float delta) { m_playback->changeVolume(delta); }
void DocumentWindowMenus::toggleFullScreen() { m_sizing->toggleFullScreen(); }
void DocumentWindowMenus::setNormalSize(QObject *sender) { m_sizing->setNormalSize(sender); }
void DocumentWindowMenus::forceAspectRatio(int tag) { m_sizing->forceAspectRatio(tag); }

bool DocumentWindowMenus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Only a key that ran a command is held back. Wheel events, in contrast, end here even if
        // they change nothing.
        if (handleKey(static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::Wheel: {
        // Every scroll over the window changes the volume (or nothing), the time sliders too.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        m_playback->scrollWheelAction(wheel->angleDelta().y());
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool DocumentWindowMenus::handleKey(QKeyEvent *event)
{
    // Escape leaves full screen only when pressed without modifiers. In a normal window it goes
    // through the table of playback keys like the rest.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_sizing->inFullscreenMode()) {
        m_sizing->exitFullScreen();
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

ToolsPopover *DocumentWindowMenus::toolsPopover() const { return m_toolsPopover; }

// Null until the popover is first opened.
VolumePopover *DocumentWindowMenus::volumePopover() const { return m_volumePopover; }

TitleSafeAreaPreview *DocumentWindowMenus::titleSafeAreaPreview() const { return m_titleSafeAreaPreview; }

void DocumentWindowMenus::toggleToolsPopover(QWidget *sender)
{
    if (!m_window)
        return;
    if (m_toolsPopover && m_toolsPopover->isVisible()) {
        closeToolsPopover();
        return;
    }
    // Built and connected once, then shown and hidden. The preview is tied to the popover's
    // signals, so it appears and disappears with it however the popover is closed.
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
    // Menu commands pass no sender; the popover then looks for its anchor by object name, which
    // must match the name of the window's button.
    m_toolsPopover->popUp(sender ? sender : m_window->findChild<QWidget *>(QStringLiteral("toolsButton")));
}

void DocumentWindowMenus::closeToolsPopover()
{
    if (m_toolsPopover)
        m_toolsPopover->hide();
}

void DocumentWindowMenus::resetToolsPopover() { ToolsPopover::resetToolsPopover(m_document); }

void DocumentWindowMenus::toggleVolumePopover(QWidget *sender)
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

ExportQueueItem *DocumentWindowMenus::exportWithPreset(const ExportPresetPtr &preset)
{
    return exportDocument(m_document, preset, [this](const Error &error) {
        DocumentController::sharedDocumentController().presentError(error, m_window);
    });
}
