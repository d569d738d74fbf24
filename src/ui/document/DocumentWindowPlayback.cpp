// DocumentWindowController, playback: transport and its commands, the time controls and
// scrubbing, audio track and volume, the display-sleep inhibition and the resumed position.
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

// The display stays awake while any document plays.
QSet<const DocumentWindowController *> &playingControllers()
{
    // Shared by all windows' controllers and made on first use. A set, because rate changes can
    // report the same window as playing several times in a row.
    static QSet<const DocumentWindowController *> controllers;
    return controllers;
}

// A short message over the picture, as wide as the window allows.
void showWindowAlert(DocumentWindow *window, const QString &text)
{
    if (!window)
        return;
    // The smaller of a fixed limit and the window's width less a margin, so a narrow window
    // shrinks the message instead of cutting it off.
    const double maxWidth = std::min(SubtitleTracksController::alertMaximumWidth,
                                     double(window->width() - SubtitleTracksController::alertWindowInset));
    QVDiscreetAlertView::showDiscreetAlertWithText(text, window->playerView(), maxWidth);
}

// "+3.000", "-0.250": seconds with their sign and milliseconds.
QString signedSeconds(double seconds)
{
    // The sign is written apart from the digits, which come from the absolute value, so that
    // positive offsets show one too. Zero gives "+0.000".
    return QStringLiteral("%1%2")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(seconds), 0, 'f', 3);
}

PowerAssertion &displaySleepAssertion()
{
    static PowerAssertion assertion;
    return assertion;
}

} // namespace

void DocumentWindowController::play()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->play();
}

void DocumentWindowController::pause()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->pause();
}

void DocumentWindowController::togglePlayPause()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->togglePlayPause();
}

double DocumentWindowController::currentTime() const
{
    FFPlayerLayerView *view = playerView();
    return view && view->asset() ? view->session()->currentTime() : 0.0;
}

// One step of a scrub. The labels take the requested time straight away, as the preview picture
// may come later; endScrubbing tells the session when the previews are over.
void DocumentWindowController::setCurrentTime(double seconds)
{
    updateTimeLabels(seconds, duration());
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->previewSeekToTime(seconds);
}

// The asset's own duration is preferred. If it is not above 0, the session is asked, and 0 means
// that the duration is not known.
double DocumentWindowController::duration() const
{
    FFAsset *asset = m_document->asset();
    if (!asset)
        return 0;
    if (asset->duration() > 0)
        return asset->duration();
    FFPlayerLayerView *view = playerView();
    return view && view->asset() ? view->session()->duration() : 0.0;
}

// The refresh timer runs only while the movie does. The last call brings the controls to the exact
// time of a stop, which the timer's final tick may have missed.
void DocumentWindowController::rateDidChange(float rate)
{
    updatePlayPauseButton(rate);
    if (rate > 0)
        addTimeObserverToPlayer();
    else
        removeTimeObserverFromPlayer();
    syncScrubber();
}

void DocumentWindowController::updatePlayPauseButton(float rate)
{
    if (!m_window)
        return;
    QToolButton *button = m_window->playPauseButton();
    // The button shows what a click would do, so a running movie gets the pause icon. The tool tip
    // doubles as the accessible name, and the panel's button copies it.
    const bool playing = rate != 0;
    button->setIcon(m_window->style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    button->setToolTip(playing ? tr("Pause") : tr("Play"));
    button->setAccessibleName(button->toolTip());
    // The panel is made later than the window, in installPlaybackControls, so it may still be null
    // here.
    if (m_hudPanel) {
        QToolButton *hud = m_hudPanel->playPauseButtonHUD();
        hud->setIcon(symbolIcon(playing ? Symbol::Pause : Symbol::Play, hud->palette().color(QPalette::ButtonText)));
        hud->setToolTip(button->toolTip());
        hud->setAccessibleName(button->toolTip());
    }
}

void DocumentWindowController::addTimeObserverToPlayer()
{
    // A second call keeps the running timer. Holding the display awake is tied to the timer: it
    // begins when the timer is made and ends when it is removed.
    if (m_scrubberTimer)
        return;
    m_scrubberTimer = new QTimer(this);
    m_scrubberTimer->setInterval(refreshIntervalMs);
    connect(m_scrubberTimer, &QTimer::timeout, this, &DocumentWindowController::syncScrubber);
    m_scrubberTimer->start();
    keepDisplayAwake(true);
}

void DocumentWindowController::removeTimeObserverFromPlayer()
{
    // Deleting null does nothing, so this may be called while no timer runs. The pointer is
    // cleared because other code takes it as the sign that playback is being followed.
    delete m_scrubberTimer;
    m_scrubberTimer = nullptr;
    keepDisplayAwake(false);
}

// Brings slider, panel and labels to the player's time, and stops a movie that has reached its
// end. It runs on each tick of the timer and after each navigation command.
void DocumentWindowController::syncScrubber()
{
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    const double t = view->session()->currentTime();
    const double d = duration();
    // A seek under way may still report the time it leaves: playing a finished movie seeks
    // to its start first, and must not be stopped for being at the end.
    if (d > 0 && t >= d && view->session()->rate() != 0 && !view->session()->isSeeking())
        view->session()->setRate(0);
    // While the user drags, the handle is theirs and only the labels follow. setValue does not
    // emit sliderMoved, so moving the handle here does not cause a seek.
    if (!m_scrubbing) {
        m_window->currentTimeSlider()->setValue(static_cast<int>(t * 1000.0));
        if (m_hudPanel && m_hudPanel->isVisible())
            m_hudPanel->currentTimeSliderHUD()->setValue(static_cast<int>(t * 1000.0));
    }
    updateTimeLabels(t, d);
}

void DocumentWindowController::updateTimeLabels(double current, double total)
{
    if (!m_window)
        return;
    // Both times are cut to whole seconds on their own. At 61.9 of 100 seconds they show 61
    // elapsed and 38 remaining, which add up to 99.
    m_window->tfElapsedTime()->setText(playbackTimeString(static_cast<qint64>(current)));
    m_window->tfRemainingTime()->setText(playbackTimeString(static_cast<qint64>(total - current), QStringLiteral("-")));
    // A hidden panel is skipped and catches up when the mouse brings it back.
    if (m_hudPanel && m_hudPanel->isVisible()) {
        m_hudPanel->tfElapsedTimeHUD()->setText(m_window->tfElapsedTime()->text());
        m_hudPanel->tfRemainingTimeHUD()->setText(m_window->tfRemainingTime()->text());
    }
}

void DocumentWindowController::beginScrubbing()
{
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    m_scrubbing = true;
    // Read before pause, which sets the movie to rest; endScrubbing needs it to know whether to
    // play on.
    m_playRateToRestore = view->session()->rate();
    removeTimeObserverFromPlayer();
    pause();
    // A press on the groove has moved the handle there: show that picture at once.
    if (auto *slider = qobject_cast<QSlider *>(sender()))
        setCurrentTime(slider->sliderPosition() / 1000.0);
}

void DocumentWindowController::endScrubbing()
{
    FFPlayerLayerView *view = playerView();
    // A release without a scrub that began, for example because no movie was loaded at the press,
    // is ignored.
    if (!view || !view->asset() || !m_scrubbing)
        return;
    m_scrubbing = false;
    view->session()->scrubDidEnd();
    // Playback resumes only if it ran before the press. The timer is bound to this controller and
    // lapses if the controller is destroyed first.
    if (m_playRateToRestore > 0)
        QTimer::singleShot(Document::delayAfterReadyMs, this, &DocumentWindowController::play);
    addTimeObserverToPlayer();
}

void DocumentWindowController::sliderActionTriggered(int action)
{
    // Clicks on the groove and keyboard steps; drags are scrubs.
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction || m_scrubbing)
        return;
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    // The signal comes after the slider has moved its position but before its value changes, so
    // the position has to be read; the value would still be the old one.
    const double seconds = m_window->currentTimeSlider()->sliderPosition() / 1000.0;
    view->session()->seekToTime(seconds);
    updateTimeLabels(seconds, duration());
}

void DocumentWindowController::gotoBeginning()
{
    // The session moves first and the refresh reads its time afterwards. Without a movie both
    // steps do nothing.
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
    FFPlayerLayerView *view = playerView();
    FFAsset *asset = m_document->asset();
    if (!view || !view->asset() || !asset || !track)
        return;
    // Taken before the stop below overwrites it. After the switch a seek to the current time keeps
    // the place, and only a movie that was running is started again.
    m_playRateToRestore = view->session()->rate();
    view->session()->setRate(0);
    asset->setCurrentAudioTrack(track);
    view->session()->seekToTime(view->session()->currentTime());
    if (m_playRateToRestore > 0)
        QTimer::singleShot(Document::delayAfterReadyMs, this, &DocumentWindowController::play);
}

void DocumentWindowController::scrollWheelAction(int verticalDelta)
{
    if (!Settings::instance().boolValue(SettingsKeys::mouseScrollToControlVolume))
        return;
    // A sideways scroll has a vertical part of 0. It is dropped here, or it would bring up the
    // message without changing the volume.
    FFAsset *asset = m_document->asset();
    if (!asset || verticalDelta == 0)
        return;
    asset->setVolume(VolumePopover::volumeAfterScroll(asset->volume(), verticalDelta));
    // The volume is read back after it is set, so the message tells what the asset really took. It
    // is rounded to a whole percent: 0.456 shows as 46%.
    showWindowAlert(m_window, tr("Volume: %1%").arg(std::lround(asset->volume() * 100.0f)));
}

void DocumentWindowController::changeVolume(float delta)
{
    // The sum is held between 0 and 1, so repeated steps stop at silence and at full volume.
    if (FFAsset *asset = m_document->asset())
        asset->setVolume(std::clamp(asset->volume() + delta, 0.0f, 1.0f));
}

void DocumentWindowController::keepDisplayAwake(bool playing)
{
    QSet<const DocumentWindowController *> &controllers = playingControllers();
    // Noted before the set changes. Only the first window to play and the last to stop make the
    // two differ, so a second playing window neither holds the assertion again nor loses it when
    // the first one stops.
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

bool DocumentWindowController::displaySleepInhibited() { return !playingControllers().isEmpty(); }

// Brings back time, subtitle offset and subtitle track, each on its own terms. It compares the
// stored time with the duration, so the movie must be loaded by then.
void DocumentWindowController::restorePlaybackPosition()
{
    const QString key = QFileInfo(m_document->fileURL()).canonicalFilePath();
    const std::optional<PlaybackPosition> position
        = PlaybackPositions(PlaybackPositions::defaultFilePath()).positionFor(key);
    if (!position)
        return;
    FFPlayerLayerView *view = playerView();
    // The file may have changed since: a time at or past its end starts it from the beginning.
    const double time = PlaybackPositions::resumeTime(position->time, duration());
    // A time of 0 means starting from the beginning, so there is nothing to seek.
    if (time > 0 && view) {
        view->session()->seekToTime(time);
        updateTimeLabels(time, duration());
        m_window->currentTimeSlider()->setValue(static_cast<int>(time * 1000.0));
    }
    // The record keeps the offset; it comes back only when the user asked for it, and then says so.
    if (position->subtitlesTimeOffset != 0
        && Settings::instance().boolValue(SettingsKeys::rememberSubtitlesTimeOffset)) {
        m_document->setSubtitlesTimeOffset(position->subtitlesTimeOffset);
        showWindowAlert(m_window, tr("Subtitle offset: %1 s").arg(signedSeconds(position->subtitlesTimeOffset)));
    }
    // The remembered track comes back when it is loaded; a track the user adds by hand, picks
    // or edits wins.
    m_resumeSubtitleTrackKey = position->subtitleTrackKey;
    // Without a remembered track none of the connections below are needed.
    if (m_resumeSubtitleTrackKey.isEmpty())
        return;
    PlaybackPositions::selectSubtitleTrack(m_document, m_resumeSubtitleTrackKey);
    // Tracks can arrive after this method has run, so the selection is repeated when the list
    // changes, from the event loop and not in the middle of the change.
    connect(
        m_document->asset(), &FFAsset::subtitleTracksChanged, this,
        [this] { PlaybackPositions::selectSubtitleTrack(m_document, m_resumeSubtitleTrackKey); }, Qt::QueuedConnection);
    connect(m_document, &Document::subtitleTracksAdded, this, [this](int added, bool manually) {
        // Tracks found automatically leave the remembered choice alone. Once the key is empty,
        // later changes no longer look for the old track.
        if (manually && added > 0)
            m_resumeSubtitleTrackKey.clear();
    });
    connect(m_subtitleTracks, &SubtitleTracksController::tracksEdited, this,
            [this] { m_resumeSubtitleTrackKey.clear(); });
}

void DocumentWindowController::rememberPlaybackPosition()
{
    FFPlayerLayerView *view = playerView();
    if (!m_playerIsSetUp || !view || !view->asset())
        return;
    const QString key = QFileInfo(m_document->fileURL()).canonicalFilePath();
    // A file that has been moved or deleted has no canonical path, so there is no key to store the
    // record under.
    if (key.isEmpty())
        return;
    PlaybackPosition position;
    position.filePath = key;
    position.time = PlaybackPositions::resumeTime(view->session()->currentTime(), duration());
    position.subtitleTrackKey = PlaybackPositions::subtitleTrackKey(m_document->asset()->currentSubtitleTrack().get());
    // The offset is saved whether or not the setting to restore it is on, so switching that on
    // later finds it in the record.
    position.subtitlesTimeOffset = m_document->subtitlesTimeOffset();
    PlaybackPositions(PlaybackPositions::defaultFilePath()).remember(position);
}
