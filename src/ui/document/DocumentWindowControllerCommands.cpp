// DocumentWindowController: the playback commands, the popovers, the keys and scroll wheel of
// the window, the forced aspect ratios, the live resize, full screen, the display-sleep
// inhibition and the resumed playback position.
#include "ui/document/DocumentWindowController.h"

#include "document/Document.h"
#include "document/PlaybackPositions.h"
#include "ui/document/FFPlayerLayerView.h"
#include "platform/system/PowerAssertion.h"
#include "settings/Settings.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/PlaybackMenus.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/ToolsPopover.h"
#include "ui/document/VolumePopover.h"
#include "ui/document/WindowSizing.h"
#include "ui/export/ExportControls.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace {

// A click on the groove of a time slider jumps there (and starts a scrub) instead of paging.
class JumpingSliderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // The slider asks these two hints on a mouse press. The left button in the absolute set moves
    // the handle under the pointer and then counts as a press of the handle, so sliderPressed
    // follows and the same drag can go on from there.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        // With no paging button, a press of another button on the groove leaves the handle alone.
        // Hints other than these two keep the answer of the base style.
        if (hint == QStyle::SH_Slider_PageSetButtons)
            return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The proxy is built from the style's name, so it loads a base style of its own. Given the style
// pointer instead, it would take ownership of a style that other widgets share.
void makeSliderJump(QSlider *slider)
{
    auto *style = new JumpingSliderStyle(slider->style()->name());
    // setStyle does not take ownership, so the slider is made the parent and the style is deleted
    // with it.
    style->setParent(slider);
    slider->setStyle(style);
}

// The commands with keys among `items` and their menus (not those that act only on their widget).
void collectShortcutActions(const QList<QAction *> &items, QList<QAction *> &actions)
{
    // Walks the menus depth first, so the result keeps the menu order. An entry that opens a
    // submenu adds its children and not itself, and the recursion appends to the one list of the
    // caller.
    for (QAction *action : items) {
        if (action->menu())
            collectShortcutActions(action->menu()->actions(), actions);
        else if (!action->shortcuts().isEmpty() && action->shortcutContext() != Qt::WidgetShortcut)
            actions.append(action);
    }
}

// The display stays awake while any document plays.
QSet<const DocumentWindowController *> &playingControllers()
{
    // Made on first use and shared by the controllers of all windows. As a set it counts a
    // controller once however often it reports that it plays, and one removal is enough to drop
    // it. The pointers serve as keys and are not followed.
    static QSet<const DocumentWindowController *> controllers;
    return controllers;
}

// One assertion serves all windows. The set above does the counting, so hold and release are
// called only when it stops or starts being empty.
PowerAssertion &displaySleepAssertion()
{
    static PowerAssertion assertion;
    return assertion;
}

} // namespace

// Needs the window and its player view. The order matters near the end: the mouse-rest object is
// connected to the floating panel, so the panel has to be made first.
void DocumentWindowController::installPlaybackControls()
{
    installPlaybackMenus(this);
    makeSliderJump(m_window->currentTimeSlider());
    // Keys go to the widget with the focus and scrolls to the one under the pointer. The same
    // filter therefore sits on each of them and sees the event before a slider can use an arrow
    // key or the wheel for a step of its own.
    m_window->installEventFilter(this);
    m_window->playerView()->installEventFilter(this);
    m_window->currentTimeSlider()->installEventFilter(this);
    // Seeks and steps of a paused movie land later than they are asked for: the time controls
    // follow the player then (while playing, the refresh timer does).
    connect(m_window->playerView()->session(), &FFPlayerSession::currentTimeChanged, this, [this] {
        // During a scrub the labels already show the time the user asked for. The time reported by
        // the player can lag behind it and would put an older one back.
        if (!m_scrubbing && !m_scrubberTimer)
            syncScrubber();
    });

    m_hudPanel = new FullScreenControlPanel(m_window);
    m_hudPanel->installEventFilter(this);
    QSlider *hudSlider = m_hudPanel->currentTimeSliderHUD();
    makeSliderJump(hudSlider);
    hudSlider->installEventFilter(this);
    // The panel's slider runs the same scrub as the handlers it is connected to expect: a press
    // begins it, moves show previews and the release ends it. Slider values are milliseconds and
    // the player takes seconds, so 12500 is asked for as 12.5.
    connect(hudSlider, &QSlider::sliderPressed, this, &DocumentWindowController::beginScrubbing);
    connect(hudSlider, &QSlider::sliderMoved, this, [this](int ms) { setCurrentTime(ms / 1000.0); });
    connect(hudSlider, &QSlider::sliderReleased, this, &DocumentWindowController::endScrubbing);
    connect(m_hudPanel->playPauseButtonHUD(), &QToolButton::clicked, this, &DocumentWindowController::togglePlayPause);
    connect(m_hudPanel->exitFullScreenButton(), &QToolButton::clicked, this, &DocumentWindowController::exitFullScreen);

    m_mouseRest = new FullScreenMouseRest(this);
    connect(m_mouseRest, &FullScreenMouseRest::hideCursorRequested, this, [this] {
        if (m_window)
            m_window->setCursor(Qt::BlankCursor);
    });
    connect(m_mouseRest, &FullScreenMouseRest::hideHUDRequested, m_hudPanel, &FullScreenControlPanel::hideHUD);
    connect(m_mouseRest, &FullScreenMouseRest::mouseMoved, this, [this] {
        if (m_window)
            m_window->unsetCursor();
        // Mouse moves come in a stream. Only one that finds the panel hidden fades it in, so later
        // moves do not start the fade again.
        if (!m_hudPanel->isShownState()) {
            m_hudPanel->fadeIn();
            // The hidden panel's time was left alone while the paused movie moved.
            syncScrubber();
        }
    });
}

// Returning true ends the event here, before the watched widget sees it. That happens for keys
// that ran a command and for wheel events; state, resize and move events are only observed and go
// on to their widget.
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
        // Only the vertical part counts, in eighths of a degree, where a common wheel notch is
        // 120. The event is swallowed even if scrolling is switched off in the settings, or a time
        // slider under the pointer would take it as a step.
        scrollWheelAction(wheel->angleDelta().y());
        return true;
    }
    case QEvent::WindowStateChange:
        // Full screen left by the window manager's own command, not through exitFullScreen.
        if (watched == m_window && m_inFullscreenMode && !m_window->isFullScreen() && !m_window->isMinimized())
            exitFullScreen();
        break;
    case QEvent::Resize:
        // A burst of resize events leads to one pass: the first raises the flag and the others
        // find it up. The zero timer runs the pass from the event loop, so the window is not
        // resized from inside its own resize event. In full screen the size is not ours to
        // correct.
        if (watched == m_window && !m_liveResizePending && !m_inFullscreenMode) {
            m_liveResizePending = true;
            QTimer::singleShot(0, this, &DocumentWindowController::applyLiveResize);
        }
        // A resize moves the picture's edges as well, so the panel has to be placed again just as
        // after a move.
        [[fallthrough]];
    case QEvent::Move:
        // The window reaches its full-screen frame after the panel is shown (the window
        // manager's answer comes later, screens change): the panel follows the picture.
        if (m_inFullscreenMode && m_window && (watched == m_window || watched == m_window->playerView()))
            m_hudPanel->repositionHUDWindow(m_window->playerView());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Returns true if the key was used. Escape is tested first and only counts in full screen without
// modifiers; otherwise it is looked up like any other key, and a key without a command goes on to
// the focused widget.
bool DocumentWindowController::handleKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_inFullscreenMode) {
        exitFullScreen();
        return true;
    }
    switch (playbackKeyCommand(event->key(), event->modifiers())) {
    case PlaybackKeyCommand::TogglePlayPause:
        togglePlayPause();
        return true;
    case PlaybackKeyCommand::GotoBeginning:
        gotoBeginning();
        return true;
    case PlaybackKeyCommand::StepBackward:
        stepBackward();
        return true;
    case PlaybackKeyCommand::StepForward:
        stepForward();
        return true;
    case PlaybackKeyCommand::None:
        break;
    }
    return false;
}

// Navigation.

void DocumentWindowController::gotoBeginning()
{
    // The navigation commands share this form: the session is asked only if a movie is loaded,
    // then the time controls are refreshed at once. If a paused movie reaches the new time later,
    // the currentTimeChanged connection refreshes them again.
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->gotoBeginning();
    syncScrubber();
}

void DocumentWindowController::skipBack15Seconds()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->skipBack15Seconds();
    syncScrubber();
}

void DocumentWindowController::stepForward()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->stepForward();
    syncScrubber();
}

void DocumentWindowController::stepBackward()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->stepBackward();
    syncScrubber();
}

void DocumentWindowController::gotoChapter(int index)
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->gotoChapter(index);
    syncScrubber();
}

void DocumentWindowController::changeAudioTrack(const FFAudioTrackPtr &track)
{
    // Switches tracks with the movie stopped: note the rate, stop, change the track, seek to the
    // time already reached, and start again after a short delay. Without a loaded movie or a track
    // nothing is touched.
    FFPlayerLayerView *view = playerView();
    FFAsset *asset = m_document->asset();
    if (!view || !view->asset() || !asset || !track)
        return;
    // Must be read before the rate is set to 0. It later serves only as a yes or no: a stored rate
    // of 0 leaves the movie paused, anything above 0 calls play.
    m_playRateToRestore = view->session()->rate();
    view->session()->setRate(0);
    asset->setCurrentAudioTrack(track);
    view->session()->seekToTime(view->session()->currentTime());
    if (m_playRateToRestore > 0)
        QTimer::singleShot(Document::delayAfterReadyMs, this, &DocumentWindowController::play);
}

// Volume.

void DocumentWindowController::scrollWheelAction(int verticalDelta)
{
    if (!Settings::instance().boolValue(SettingsKeys::mouseScrollToControlVolume))
        return;
    if (FFAsset *asset = m_document->asset())
        asset->setVolume(VolumePopover::volumeAfterScroll(asset->volume(), verticalDelta));
}

void DocumentWindowController::changeVolume(float delta)
{
    // The volume runs from 0 to 1. At 0.95 a step of 0.1 ends at 1.0, and at 0.05 a step of -0.1
    // ends at 0.
    if (FFAsset *asset = m_document->asset())
        asset->setVolume(std::clamp(asset->volume() + delta, 0.0f, 1.0f));
}

// Popovers.

ToolsPopover *DocumentWindowController::toolsPopover() const { return m_toolsPopover; }
VolumePopover *DocumentWindowController::volumePopover() const { return m_volumePopover; }
// Null until the tools popover has been shown for the first time; the popover's own signal creates
// it.
TitleSafeAreaPreview *DocumentWindowController::titleSafeAreaPreview() const { return m_titleSafeAreaPreview; }

void DocumentWindowController::toggleToolsPopover(QWidget *sender)
{
    if (!m_window)
        return;
    if (m_toolsPopover && m_toolsPopover->isVisible()) {
        closeToolsPopover();
        return;
    }
    // Made on the first opening and reused afterwards, which also keeps the two connections below
    // from being made twice.
    if (!m_toolsPopover) {
        m_toolsPopover = new ToolsPopover(m_document, m_window);
        // The preview follows the popover's signals and not this method, so it also goes away when
        // the popover is closed by other means. As a child of the player view it is raised on each
        // showing, to lie above siblings added since.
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
    // A menu command has no button to pass, so the popover is then placed at the child widget with
    // this object name. The name here must match the one the window gives its button.
    m_toolsPopover->popUp(sender ? sender : m_window->findChild<QWidget *>(QStringLiteral("toolsButton")));
}

void DocumentWindowController::closeToolsPopover()
{
    if (m_toolsPopover)
        m_toolsPopover->hide();
}

void DocumentWindowController::resetToolsPopover()
{
    // A static call that works on the document, so it does not matter whether the popover was ever
    // opened.
    ToolsPopover::resetToolsPopover(m_document);
}

void DocumentWindowController::toggleVolumePopover(QWidget *sender)
{
    if (!m_window)
        return;
    if (m_volumePopover && m_volumePopover->isVisible()) {
        m_volumePopover->hide();
        return;
    }
    // The popover is built on the asset and not on the document, and is kept for later openings.
    if (!m_volumePopover)
        m_volumePopover = new VolumePopover(m_document->asset(), m_window);
    m_volumePopover->popUp(sender ? sender : m_window->findChild<QWidget *>(QStringLiteral("volumeButton")));
}

// Display sleep.

void DocumentWindowController::keepDisplayAwake(bool playing)
{
    // Records whether this window plays, then compares the set before and after. If A starts, the
    // assertion is held; if B starts too, nothing happens; if A stops, B still keeps it; only when
    // B stops is it released.
    QSet<const DocumentWindowController *> &controllers = playingControllers();
    const bool wasHeld = !controllers.isEmpty();
    if (playing)
        controllers.insert(this);
    else
        controllers.remove(this);
    if (!wasHeld && !controllers.isEmpty())
        displaySleepAssertion().hold(QStringLiteral("Lumivane is playing"));
    else if (wasHeld && controllers.isEmpty())
        displaySleepAssertion().release();
}

bool DocumentWindowController::displaySleepInhibited()
{
    // The answer is for the whole application: true while at least one window plays, not
    // necessarily this one.
    return !playingControllers().isEmpty();
}

// Sizing.

void DocumentWindowController::forceAspectRatio(int tag)
{
    // Three cases: back to the original shape, a ratio the movie already has, which only brings a
    // message, and a new forced size.
    FFAsset *asset = m_document->asset();
    if (!asset)
        return;
    if (tag == WindowSizing::OriginalAspectRatio) {
        // Clearing a forced size that was never set changes nothing, so the setter would not run
        // the normal-size pass. It is run directly in that case.
        if (!m_document->forcedSizeValue())
            setNormalSize(nullptr);
        m_document->setForcedSizeValue(std::nullopt); // runs the normal-size pass when it changes
        return;
    }
    const WindowSizing::ForcedAspect forced = WindowSizing::forcedAspectSize(tag, asset->naturalSize());
    if (forced.sameAspectRatio) {
        // The forced size goes; the window keeps the size it has.
        m_keepWindowSize = true;
        // The flag is up only around this call, so it affects just what the change sets off before
        // the setter returns.
        m_document->setForcedSizeValue(std::nullopt);
        m_keepWindowSize = false;
        auto *sheet = new QMessageBox(QMessageBox::Information, tr("Same Aspect Ratio"),
                                      tr("The movie already has an aspect ratio of %1.").arg(WindowSizing::aspectRatioName(tag)),
                                      QMessageBox::Ok, m_window);
        sheet->setObjectName(QStringLiteral("sameAspectRatioSheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // Opens without blocking: this method returns while the sheet is still on screen, and the
        // sheet deletes itself when closed.
        sheet->open();
        return;
    }
    // If no size could be worked out for the tag, the document keeps the forced size it has.
    if (forced.size)
        m_document->setForcedSizeValue(forced.size);
}

// Takes and returns outer sizes, title bar included. In full screen, or without a window, the
// proposal comes back unchanged.
QSize DocumentWindowController::windowWillResize(QSize proposed) const
{
    if (!m_window || m_inFullscreenMode)
        return proposed;
    const QSizeF picture = m_document->pictureSize();
    // The frame's height minus the content's: a frame of 632 around a content of 600 gives 32.
    // Without a screen the visible height below is passed as 0.
    const int titleBar = m_window->frameGeometry().height() - m_window->geometry().height();
    const int visibleHeight = m_window->screen() ? m_window->screen()->availableGeometry().height() : 0;
    return WindowSizing::liveResizeSize(proposed, picture, m_window->chromeHeight(), titleBar, visibleHeight);
}

void DocumentWindowController::applyLiveResize()
{
    // Lowered before anything else, so that a resize event caused by this pass, or by the user
    // meanwhile, can queue the next one.
    m_liveResizePending = false;
    if (!m_window || m_inFullscreenMode || !m_window->isVisible() || m_window->isMaximized() || !m_playerIsSetUp)
        return;
    const int titleBar = m_window->frameGeometry().height() - m_window->geometry().height();
    // The rule works on outer sizes while resize takes the content, so the title bar is added and
    // later taken off. With a bar of 30, a content of 800 by 450 is asked as 800 by 480; an answer
    // of 800 by 500 means a content of 800 by 470.
    const QSize outer(m_window->width(), m_window->height() + titleBar);
    const QSize wanted = windowWillResize(outer);
    const QSize content(wanted.width(), wanted.height() - titleBar);
    // A resize here brings another resize event and so another pass. Ignoring a difference of one
    // pixel keeps rounding from making the passes chase each other without end.
    if (std::abs(content.width() - m_window->width()) > 1 || std::abs(content.height() - m_window->height()) > 1)
        m_window->resize(content);
}

// Full screen.

void DocumentWindowController::toggleFullScreen()
{
    if (m_inFullscreenMode)
        exitFullScreen();
    else
        enterFullScreen();
}

void DocumentWindowController::enterFullScreen()
{
    if (!m_window || m_inFullscreenMode)
        return;
    // Raised before showFullScreen, so the resize events that follow place the panel and do not
    // start a live-resize pass.
    m_inFullscreenMode = true;
    closeToolsPopover();
    if (m_volumePopover)
        m_volumePopover->hide();
    // The picture takes the control bar's place; the floating panel replaces it.
    m_window->controlBar()->hide();
    // A hidden menu bar's keys are dead: the window takes the commands while it is hidden.
    if (auto *bar = qobject_cast<QMenuBar *>(m_window->menuWidget())) {
        QList<QAction *> commands;
        collectShortcutActions(bar->actions(), commands);
        const QList<QAction *> own = m_window->actions();
        // Commands the window already had are not noted. Leaving full screen removes exactly the
        // noted ones and so cannot take away an action that belonged to the window before.
        for (QAction *command : std::as_const(commands)) {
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

    // The panel is shown before the refresh because syncScrubber and updateTimeLabels write to it
    // only while it is visible.
    m_hudPanel->showHUD();
    syncScrubber();
    updatePlayPauseButton(playerView() && playerView()->asset() ? playerView()->session()->rate() : 0.0f);
    m_mouseRest->startFullscreenTimer();
    FFPlayerLayerView *view = playerView();
    if (view && view->asset()) {
        view->setupSubtitleLayer();
        // A movie that was playing is told to play again; a paused one starts only if the setting
        // asks for it.
        if (view->session()->rate() > 0 || Settings::instance().boolValue(SettingsKeys::autoPlayOnFullscreen))
            play();
    }
}

void DocumentWindowController::exitFullScreen()
{
    if (!m_window || !m_inFullscreenMode)
        return;
    // Stopped first, so that it does not hide the cursor again after it has been given back below.
    m_mouseRest->stopFullscreenTimer();
    m_hudPanel->hideHUD();
    // Lowered before showNormal: the window state change that call causes comes back through
    // eventFilter, which would otherwise call this method a second time.
    m_inFullscreenMode = false;
    m_window->unsetCursor();
    m_window->controlBar()->show();
    if (m_window->menuWidget())
        m_window->menuWidget()->show();
    // A menu may have deleted an action while it was noted here; its pointer is then null and
    // there is nothing to remove.
    for (const QPointer<QAction> &command : std::as_const(m_fullScreenShortcuts)) {
        if (command)
            m_window->removeAction(command);
    }
    m_fullScreenShortcuts.clear();
    // If the window manager has already ended full screen, the window's state is left as it is.
    if (m_window->isFullScreen())
        m_window->showNormal();
    Q_EMIT fullScreenChanged(false);
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->setupSubtitleLayer();
}

// Where the user stopped.

void DocumentWindowController::restorePlaybackPosition()
{
    // Links are resolved, so a movie opened through a link and directly shares one record. For a
    // file that does not exist the path is empty.
    const QString key = QFileInfo(m_document->fileURL()).canonicalFilePath();
    const std::optional<PlaybackPosition> position = PlaybackPositions(PlaybackPositions::defaultFilePath()).positionFor(key);
    if (!position)
        return;
    FFPlayerLayerView *view = playerView();
    // The file may have changed since: a time at or past its end starts it from the beginning.
    const double time = PlaybackPositions::resumeTime(position->time, duration());
    if (time > 0 && view) {
        view->session()->seekToTime(time);
        // The seek may land later, so labels and slider are set to the target now. The slider
        // counts milliseconds: 90.5 seconds become 90500.
        updateTimeLabels(time, duration());
        m_window->currentTimeSlider()->setValue(static_cast<int>(time * 1000.0));
    }
    m_document->setSubtitlesTimeOffset(position->subtitlesTimeOffset);
    // The remembered track comes back when it is loaded; a track the user adds by hand, picks
    // or edits wins.
    m_resumeSubtitleTrackKey = position->subtitleTrackKey;
    if (m_resumeSubtitleTrackKey.isEmpty())
        return;
    PlaybackPositions::selectSubtitleTrack(m_document, m_resumeSubtitleTrackKey);
    // The track may not be loaded yet, so the choice is tried now and again after each change of
    // the list. Queued, it runs once the change is complete, and it reads the key at that moment,
    // so a key cleared meanwhile is seen as empty.
    connect(m_document->asset(), &FFAsset::subtitleTracksChanged, this, [this] {
        PlaybackPositions::selectSubtitleTrack(m_document, m_resumeSubtitleTrackKey);
    }, Qt::QueuedConnection);
    connect(m_document, &Document::subtitleTracksAdded, this, [this](int added, bool manually) {
        if (manually && added > 0)
            m_resumeSubtitleTrackKey.clear();
    });
    connect(m_subtitleTracks, &SubtitleTracksController::tracksEdited, this, [this] { m_resumeSubtitleTrackKey.clear(); });
}

void DocumentWindowController::rememberPlaybackPosition()
{
    // Without a player that is set up there is no real position, and saving one would replace the
    // record of an earlier session.
    FFPlayerLayerView *view = playerView();
    if (!m_playerIsSetUp || !view || !view->asset())
        return;
    const QString key = QFileInfo(m_document->fileURL()).canonicalFilePath();
    if (key.isEmpty())
        return;
    PlaybackPosition position;
    position.filePath = key;
    // The same rule as on restoring is applied before saving, so a movie watched to its end is
    // recorded to start from the beginning.
    position.time = PlaybackPositions::resumeTime(view->session()->currentTime(), duration());
    position.subtitleTrackKey = PlaybackPositions::subtitleTrackKey(m_document->asset()->currentSubtitleTrack().get());
    position.subtitlesTimeOffset = m_document->subtitlesTimeOffset();
    PlaybackPositions(PlaybackPositions::defaultFilePath()).remember(position);
}

ExportQueueItem *DocumentWindowController::exportWithPreset(const ExportPresetPtr &preset)
{
    // Errors come back through the callback and are presented on this window; the return value is
    // the queued job, if there is one.
    return exportDocument(m_document, preset, [this](const Error &error) {
        DocumentController::sharedDocumentController().presentError(error, m_window);
    });
}
