/*
 * Links one document's playback controls with its player session: commands and slider moves go to
 * the session, and its rate and time come back into the window and the full-screen panel. After
 * attachPlayer(), a positive rate starts a refresh timer and any other rate stops it. Scrubbing
 * interrupts that cycle, showing previews of a paused movie until the handle is released. Timers
 * and display wakefulness go together, through a set shared by all instances. The position is
 * saved under the file's canonical path and only while attached, so rememberPlaybackPosition() has
 * to run before detachPlayer().
 */
#include "ui/document/DocumentPlayback.h"

#include "document/Document.h"
#include "document/PlaybackPositions.h"
#include "platform/system/PowerAssertion.h"
#include "settings/Settings.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/PlaybackMenus.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/VolumePopover.h"
#include "ui/widgets/QVDiscreetAlertView.h"
#include "ui/widgets/SymbolIcons.h"

#include <QFileInfo>
#include <QLabel>
#include <QProxyStyle>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace {

// The display stays awake while any document plays.
QSet<const DocumentPlayback *> &playingControllers()
{
    // One set for the whole process. It holds bare pointers, so an instance must leave it before
    // it dies; the destructor sees to that through detachPlayer().
    static QSet<const DocumentPlayback *> controllers;
    return controllers;
}

// A short message over the picture, as wide as the window allows.
void showWindowAlert(DocumentWindow *window, const QString &text)
{
    if (!window)
        return;
    const double maxWidth = std::min(SubtitleTracksController::alertMaximumWidth,
                                     double(window->width() - SubtitleTracksController::alertWindowInset));
    QVDiscreetAlertView::showDiscreetAlertWithText(text, window->playerView(), maxWidth);
}

// "+3.000", "-0.250": seconds with their sign and milliseconds.
QString signedSeconds(double seconds)
{
    return QStringLiteral("%1%2")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(seconds), 0, 'f', 3);
}

// A click on the groove of a time slider jumps there (and starts a scrub) instead of paging.
class JumpingSliderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // The left button sets the position directly, and no button is left for paging; otherwise
        // a click could still move by a page.
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        if (hint == QStyle::SH_Slider_PageSetButtons)
            return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void makeSliderJump(QSlider *slider)
{
    // Built from the style's name, so the proxy gets a base style of its own; given the pointer,
    // it would take ownership of a style that other widgets share. setStyle() does not take
    // ownership either, hence the slider as parent.
    auto *style = new JumpingSliderStyle(slider->style()->name());
    style->setParent(slider);
    slider->setStyle(style);
}

PowerAssertion &displaySleepAssertion()
{
    // A single assertion serves all documents; keepDisplayAwake() decides when it is held.
    static PowerAssertion assertion;
    return assertion;
}

} // namespace

DocumentPlayback::DocumentPlayback(Document *document, DocumentWindow *window, FullScreenControlPanel *panel,
                                   QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_window(window)
    , m_panel(panel)
{
    QSlider *slider = window->currentTimeSlider();
    slider->setValue(0);
    QSlider *panelSlider = panel->currentTimeSliderHUD();
    for (QSlider *s : {slider, panelSlider}) {
        makeSliderJump(s);
        connect(s, &QSlider::sliderPressed, this, [this, s] { beginScrubbing(s); });
        // Emitted only while the handle is held down, so the setValue() calls of a normal refresh
        // cause no seek. Slider values are milliseconds: 12345 becomes 12.345 s.
        connect(s, &QSlider::sliderMoved, this, [this](int ms) { setCurrentTime(ms / 1000.0); });
        connect(s, &QSlider::sliderReleased, this, &DocumentPlayback::endScrubbing);
    }
    // Connected for the window's slider only, since sliderActionTriggered() reads its position
    // from that one.
    connect(slider, &QSlider::actionTriggered, this, &DocumentPlayback::sliderActionTriggered);
    connect(panel->playPauseButtonHUD(), &QToolButton::clicked, this, &DocumentPlayback::togglePlayPause);
    // Seeks and steps of a paused movie land later than they are asked for: the time controls
    // follow the player then (while playing, the refresh timer does).
    connect(window->playerView()->session(), &FFPlayerSession::currentTimeChanged, this, [this] {
        if (!m_scrubbing && !m_scrubberTimer)
            syncScrubber();
    });
}

DocumentPlayback::~DocumentPlayback() { detachPlayer(); }

// A non-null view implies a non-null m_window, which is why methods that have checked the view use
// m_window without a test of its own.
FFPlayerLayerView *DocumentPlayback::playerView() const { return m_window ? m_window->playerView() : nullptr; }

bool DocumentPlayback::hasMovie() const
{
    FFPlayerLayerView *view = playerView();
    return view && view->asset();
}

void DocumentPlayback::attachPlayer()
{
    FFPlayerLayerView *view = playerView();
    if (!view)
        return;
    const double total = duration();
    // The range is an int in milliseconds, so the length is capped at 2147483647 ms, a little
    // under 25 days, before the cast could overflow.
    m_window->currentTimeSlider()->setRange(0, static_cast<int>(std::min(total * 1000.0, 2147483647.0)));
    m_panel->currentTimeSliderHUD()->setRange(0, m_window->currentTimeSlider()->maximum());
    m_window->currentTimeSlider()->setValue(static_cast<int>(view->session()->currentTime() * 1000.0));
    updateTimeLabels(view->session()->currentTime(), total);
    // Attaching again replaces the earlier connection; otherwise each rate change would be handled
    // twice.
    QObject::disconnect(m_rateConnection);
    m_rateConnection = connect(view->session(), &FFPlayerSession::rateChanged, this, &DocumentPlayback::rateDidChange);
    m_attached = true;
}

void DocumentPlayback::detachPlayer()
{
    // From here on rememberPlaybackPosition() does nothing.
    m_attached = false;
    QObject::disconnect(m_rateConnection);
    removeTimeObserverFromPlayer();
}

void DocumentPlayback::refreshControls()
{
    syncScrubber();
    updatePlayPauseButton(hasMovie() ? playerView()->session()->rate() : 0.0f);
}

// Does not touch the button: the session's rateChanged signal brings the new state back through
// rateDidChange(). pause() and togglePlayPause() work the same way.
void DocumentPlayback::play()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->play();
}

void DocumentPlayback::pause()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->pause();
}

void DocumentPlayback::togglePlayPause()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->togglePlayPause();
}

double DocumentPlayback::currentTime() const
{
    FFPlayerLayerView *view = playerView();
    return view && view->asset() ? view->session()->currentTime() : 0.0;
}

void DocumentPlayback::setCurrentTime(double seconds)
{
    // The labels show the requested time at once, without waiting for the preview seek to deliver
    // a picture.
    updateTimeLabels(seconds, duration());
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->previewSeekToTime(seconds);
}

double DocumentPlayback::duration() const
{
    FFAsset *asset = m_document->asset();
    if (!asset)
        return 0;
    // The asset's own length comes first and the session's is the fallback. A result of 0 means
    // unknown, and syncScrubber() then does not test for the end.
    if (asset->duration() > 0)
        return asset->duration();
    FFPlayerLayerView *view = playerView();
    return view && view->asset() ? view->session()->duration() : 0.0;
}

void DocumentPlayback::rateDidChange(float rate)
{
    updatePlayPauseButton(rate);
    if (rate > 0)
        addTimeObserverToPlayer();
    else
        removeTimeObserverFromPlayer();
    // After a stop no further tick comes, so this last refresh leaves the controls at the final
    // time.
    syncScrubber();
}

void DocumentPlayback::updatePlayPauseButton(float rate)
{
    if (!m_window)
        return;
    QToolButton *button = m_window->playPauseButton();
    const bool playing = rate != 0;
    button->setIcon(m_window->style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    button->setToolTip(playing ? tr("Pause") : tr("Play"));
    button->setAccessibleName(button->toolTip());
    if (m_panel) {
        QToolButton *hud = m_panel->playPauseButtonHUD();
        hud->setIcon(symbolIcon(playing ? Symbol::Pause : Symbol::Play, hud->palette().color(QPalette::ButtonText)));
        hud->setToolTip(button->toolTip());
        hud->setAccessibleName(button->toolTip());
    }
}

void DocumentPlayback::addTimeObserverToPlayer()
{
    // An existing timer means the display is already kept awake as well, so repeated calls change
    // nothing.
    if (m_scrubberTimer)
        return;
    m_scrubberTimer = new QTimer(this);
    m_scrubberTimer->setInterval(refreshIntervalMs);
    connect(m_scrubberTimer, &QTimer::timeout, this, &DocumentPlayback::syncScrubber);
    m_scrubberTimer->start();
    keepDisplayAwake(true);
}

void DocumentPlayback::removeTimeObserverFromPlayer()
{
    delete m_scrubberTimer;
    // The null pointer marks the timer as stopped: addTimeObserverToPlayer() and the time-change
    // slot of the constructor both test it. Calling this with no timer is harmless, as deleting
    // null does nothing.
    m_scrubberTimer = nullptr;
    keepDisplayAwake(false);
}

void DocumentPlayback::syncScrubber()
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
    // During a scrub the handle belongs to the user; moving it to the player's time would pull it
    // from under the pointer. The labels are still refreshed.
    if (!m_scrubbing) {
        m_window->currentTimeSlider()->setValue(static_cast<int>(t * 1000.0));
        if (m_panel && m_panel->isVisible())
            m_panel->currentTimeSliderHUD()->setValue(static_cast<int>(t * 1000.0));
    }
    updateTimeLabels(t, d);
}

void DocumentPlayback::updateTimeLabels(double current, double total)
{
    if (!m_window)
        return;
    // Both casts drop the fraction, so the two labels can add up to a second less than the length:
    // at 12.7 of 100 s they stand for 12 and 87.
    m_window->tfElapsedTime()->setText(playbackTimeString(static_cast<qint64>(current)));
    m_window->tfRemainingTime()->setText(playbackTimeString(static_cast<qint64>(total - current), QStringLiteral("-")));
    if (m_panel && m_panel->isVisible()) {
        m_panel->tfElapsedTimeHUD()->setText(m_window->tfElapsedTime()->text());
        m_panel->tfRemainingTimeHUD()->setText(m_window->tfRemainingTime()->text());
    }
}

void DocumentPlayback::beginScrubbing(QAbstractSlider *slider)
{
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    // Set before pause(), so a refresh caused by the rate change leaves the handle where the user
    // put it.
    m_scrubbing = true;
    // Has to be read before pause(), or it would record a stopped movie and endScrubbing() would
    // not resume.
    m_playRateToRestore = view->session()->rate();
    removeTimeObserverFromPlayer();
    pause();
    // A press on the groove has moved the handle there: show that picture at once.
    setCurrentTime(slider->sliderPosition() / 1000.0);
}

void DocumentPlayback::endScrubbing()
{
    FFPlayerLayerView *view = playerView();
    // A release whose press found no asset never began a scrub and is ignored.
    if (!view || !view->asset() || !m_scrubbing)
        return;
    m_scrubbing = false;
    view->session()->scrubDidEnd();
    // A movie that was paused before the scrub stays paused; one that was playing resumes after a
    // short delay, not within this call.
    if (m_playRateToRestore > 0)
        QTimer::singleShot(Document::delayAfterReadyMs, this, &DocumentPlayback::play);
    addTimeObserverToPlayer();
}

void DocumentPlayback::sliderActionTriggered(int action)
{
    // Clicks on the groove and keyboard steps; drags are scrubs.
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction || m_scrubbing)
        return;
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    // actionTriggered arrives before the slider takes over its new value: sliderPosition() already
    // has the target, while value() would still give the old one.
    const double seconds = m_window->currentTimeSlider()->sliderPosition() / 1000.0;
    view->session()->seekToTime(seconds);
    updateTimeLabels(seconds, duration());
}

void DocumentPlayback::gotoBeginning()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->gotoBeginning();
    // Refreshes the controls at once in case the session already reports the new time; if the seek
    // lands later, the time-change slot or the timer catches up. The skip, step and chapter
    // commands below follow the same pattern.
    syncScrubber();
}

void DocumentPlayback::skipBack15Seconds()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->skipBack15Seconds();
    syncScrubber();
}

void DocumentPlayback::stepForward()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->stepForward();
    syncScrubber();
}

void DocumentPlayback::stepBackward()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->stepBackward();
    syncScrubber();
}

void DocumentPlayback::gotoChapter(int index)
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->gotoChapter(index);
    syncScrubber();
}

void DocumentPlayback::changeAudioTrack(const FFAudioTrackPtr &track)
{
    FFPlayerLayerView *view = playerView();
    FFAsset *asset = m_document->asset();
    if (!view || !view->asset() || !asset || !track)
        return;
    // The rate is saved before the stop below clears it. The field is shared with scrubbing.
    m_playRateToRestore = view->session()->rate();
    view->session()->setRate(0);
    asset->setCurrentAudioTrack(track);
    // Seeks to the time already reached, so the new track carries on from the same place in the
    // movie.
    view->session()->seekToTime(view->session()->currentTime());
    if (m_playRateToRestore > 0)
        QTimer::singleShot(Document::delayAfterReadyMs, this, &DocumentPlayback::play);
}

void DocumentPlayback::scrollWheelAction(int verticalDelta)
{
    if (!Settings::instance().boolValue(SettingsKeys::mouseScrollToControlVolume))
        return;
    FFAsset *asset = m_document->asset();
    if (!asset || verticalDelta == 0)
        return;
    asset->setVolume(VolumePopover::volumeAfterScroll(asset->volume(), verticalDelta));
    // The volume is read back from the asset, so the message shows the value it holds after the
    // change, rounded to whole percent: 0.456 reads 46%.
    showWindowAlert(m_window, tr("Volume: %1%").arg(std::lround(asset->volume() * 100.0f)));
}

void DocumentPlayback::changeVolume(float delta)
{
    // The result stays within 0 and 1, so raising 0.95 by 0.1 gives 1.
    if (FFAsset *asset = m_document->asset())
        asset->setVolume(std::clamp(asset->volume() + delta, 0.0f, 1.0f));
}

void DocumentPlayback::keepDisplayAwake(bool playing)
{
    QSet<const DocumentPlayback *> &controllers = playingControllers();
    // Taken before the set changes, because only the step between empty and not empty matters.
    // With two movies playing, the first one holds the assertion, stopping either changes nothing,
    // and stopping the other releases it.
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

// Answers for all documents together, not for a particular one.
bool DocumentPlayback::displaySleepInhibited() { return !playingControllers().isEmpty(); }

void DocumentPlayback::restorePlaybackPosition(SubtitleTracksController *tracks)
{
    // Must be formed exactly as in rememberPlaybackPosition(), or the stored record is not found.
    const QString key = QFileInfo(m_document->fileURL()).canonicalFilePath();
    const std::optional<PlaybackPosition> position
        = PlaybackPositions(PlaybackPositions::defaultFilePath()).positionFor(key);
    if (!position)
        return;
    FFPlayerLayerView *view = playerView();
    // The file may have changed since: a time at or past its end starts it from the beginning.
    const double time = PlaybackPositions::resumeTime(position->time, duration());
    // A time of 0 needs no seek. attachPlayer() must have set the slider's range before this,
    // since setValue() clamps to the range in force.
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
    if (m_resumeSubtitleTrackKey.isEmpty())
        return;
    // Tried at once for tracks that are already there, and again below whenever the asset's list
    // of tracks changes.
    PlaybackPositions::selectSubtitleTrack(m_document, m_resumeSubtitleTrackKey);
    // Queued, so the selection runs from the event loop and not in the middle of the asset's own
    // change. The lambda reads the member when it runs, so a key cleared in the meantime is no
    // longer applied.
    connect(
        m_document->asset(), &FFAsset::subtitleTracksChanged, this,
        [this] { PlaybackPositions::selectSubtitleTrack(m_document, m_resumeSubtitleTrackKey); }, Qt::QueuedConnection);
    connect(m_document, &Document::subtitleTracksAdded, this, [this](int added, bool manually) {
        // Tracks that were not added by hand leave the key in place, so the remembered one can
        // still be selected when it turns up.
        if (manually && added > 0)
            m_resumeSubtitleTrackKey.clear();
    });
    if (tracks)
        connect(tracks, &SubtitleTracksController::tracksEdited, this, [this] { m_resumeSubtitleTrackKey.clear(); });
}

void DocumentPlayback::rememberPlaybackPosition()
{
    FFPlayerLayerView *view = playerView();
    // Without an attached player the time would not be this movie's position, and an earlier
    // record is better left as it is.
    if (!m_attached || !view || !view->asset())
        return;
    const QString key = QFileInfo(m_document->fileURL()).canonicalFilePath();
    // The canonical path is empty once the file has been moved or deleted; there is then no key to
    // store the position under.
    if (key.isEmpty())
        return;
    PlaybackPosition position;
    position.filePath = key;
    // Passes through the same resumeTime() as on restoring, so a movie left at its end is not
    // stored with that end as its resume point.
    position.time = PlaybackPositions::resumeTime(view->session()->currentTime(), duration());
    position.subtitleTrackKey = PlaybackPositions::subtitleTrackKey(m_document->asset()->currentSubtitleTrack().get());
    position.subtitlesTimeOffset = m_document->subtitlesTimeOffset();
    PlaybackPositions(PlaybackPositions::defaultFilePath()).remember(position);
}
