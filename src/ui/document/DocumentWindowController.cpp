#include "ui/document/DocumentWindowController.h"

#include "document/Document.h"
#include "settings/Settings.h"
#include "subtitles/SubtitleFiles.h"
#include "ui/document/FFPlayerLayerView.h"
#include "platform/system/Logging.h"
#include "ui/document/DocumentController.h"
#include "ui/export/ExportControls.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/WindowSizing.h"
#include "ui/styles/SubtitleStyleControls.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/MetadataPopover.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

QScreen *screenFor(QWidget *window)
{
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

DocumentWindowController::DocumentWindowController(Document *document, QObject *parent)
    : QObject(parent)
    , m_document(document)
{
    m_document->setParent(this);
    connect(m_document, &Document::assetStatusChanged, this, &DocumentWindowController::observeAssetStatus);
    // A rejected subtitle file is named in its own error; the movie itself opened fine.
    connect(m_document, &Document::subtitleImportFailed, this, [this](const Error &error) {
        DocumentController::sharedDocumentController().presentError(error, m_window, error.filePath());
    });
    // The status may have been settled while opening: handle it once the window exists.
    m_statusPending = m_document->asset() && m_document->asset()->status() != FFAsset::Unknown;
}

DocumentWindowController::~DocumentWindowController()
{
    QObject::disconnect(m_rateConnection);
    removeTimeObserverFromPlayer();
    m_document->cancelAllOperations();
    if (FFPlayerLayerView *view = playerView())
        view->flushRenderQueue();
    // The player view refers to the asset: it goes first.
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
    delete m_document;
}

FFPlayerLayerView *DocumentWindowController::playerView() const
{
    return m_window ? m_window->playerView() : nullptr;
}

void DocumentWindowController::makeWindow()
{
    if (m_window)
        return;
    auto *window = new DocumentWindow;
    // Qt reads "[*]" in a title as the place of its modified mark: a file name keeps its own.
    window->setWindowTitle(m_document->displayName().replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
    window->setWindowFilePath(m_document->fileURL());
    window->resize(640, 360 + window->chromeHeight());
    DocumentController::sharedDocumentController().decorateWindow(window);
    m_window = window;
    connect(window, &DocumentWindow::windowWillClose, this, &DocumentWindowController::windowWillClose);
    connect(window, &DocumentWindow::windowActivated, this, [this] { Q_EMIT windowActivated(this); });
    connect(window, &DocumentWindow::filesDropped, this, &DocumentWindowController::filesDropped);
    connect(window, &DocumentWindow::playPauseRequested, this, &DocumentWindowController::togglePlayPause);
    installSubtitleStyleActions(m_document, window, [] {
        if (const auto &editor = DocumentController::sharedDocumentController().subtitleStylesEditor())
            editor();
    });
    connect(m_document, &Document::subtitleStyleChanged, this, [this] {
        if (FFPlayerLayerView *view = playerView())
            view->setupSubtitleLayer();
    });
    m_subtitleTracks = new SubtitleTracksController(this);
    addMetadataPopoverButton(window, m_document->metadata());
    placeWindow();
    windowControllerDidLoadNib();
    if (QToolButton *exportButton = installExportControls(m_document, window, [this](const ExportPresetPtr &preset) {
            exportWithPreset(preset);
        }))
        window->addControlBarWidget(exportButton);
    installPlaybackControls();
    if (m_statusPending) {
        m_statusPending = false;
        QTimer::singleShot(0, this, [this] {
            if (m_document->asset())
                observeAssetStatus(m_document->asset()->status());
        });
    }
}

void DocumentWindowController::placeWindow()
{
    const QRect visible = screenFor(m_window)->availableGeometry();
    if (Settings::instance().boolValue(SettingsKeys::centerNewWindows)) {
        m_window->move(visible.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
        return;
    }
    // Cascade from the front document window.
    for (DocumentWindowController *other : DocumentController::sharedDocumentController().windowControllers()) {
        if (other == this || !other->docWindow() || !other->docWindow()->isVisible())
            continue;
        QPoint origin = other->docWindow()->pos() + QPoint(cascadeOffset, cascadeOffset);
        if (origin.x() + m_window->width() > visible.right() || origin.y() + m_window->height() > visible.bottom())
            origin = visible.topLeft();
        m_window->move(origin);
        break;
    }
}

void DocumentWindowController::windowControllerDidLoadNib()
{
    QSlider *slider = m_window->currentTimeSlider();
    slider->setValue(0);
    connect(slider, &QSlider::sliderPressed, this, &DocumentWindowController::beginScrubbing);
    connect(slider, &QSlider::sliderMoved, this, [this](int ms) { setCurrentTime(ms / 1000.0); });
    connect(slider, &QSlider::sliderReleased, this, &DocumentWindowController::endScrubbing);
    connect(slider, &QSlider::actionTriggered, this, &DocumentWindowController::sliderActionTriggered);
    m_document->setUpMetadata();
}

void DocumentWindowController::showWindow()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DocumentWindowController::close()
{
    if (m_window && m_window->isVisible()) {
        m_window->close();
        return;
    }
    // A window that was never shown gets no close event.
    windowWillClose();
}

void DocumentWindowController::presentError(const Error &error)
{
    DocumentController::sharedDocumentController().presentError(error, m_window, m_document->fileURL());
}

void DocumentWindowController::observeAssetStatus(int status)
{
    if (!m_window) {
        m_statusPending = true;
        return;
    }
    if (status == FFAsset::Failed) {
        presentError(m_document->asset()->error());
        return;
    }
    setupPlayerView();
}

void DocumentWindowController::applyDocumentToPlayerView()
{
    FFPlayerLayerView *view = playerView();
    if (!view)
        return;
    view->syncLayer()->setManualTimeOffset(m_document->subtitlesTimeOffset());
    view->setForcedSize(m_document->forcedSizeValue());
    view->setUseTitleSafeArea(m_document->useTitleSafeArea());
    view->setTitleSafeAreaVerticalSpacingPercent(m_document->titleSafeAreaVerticalSpacingPercent());
    view->setTitleSafeAreaHorizontalSpacingPercent(m_document->titleSafeAreaHorizontalSpacingPercent());
    view->setupSubtitleLayer();
}

void DocumentWindowController::setupPlayerView()
{
    if (m_playerIsSetUp || !m_document->asset())
        return;
    FFPlayerLayerView *view = playerView();
    if (!view) {
        qCCritical(lcDocument, "playerView is nil!");
        return;
    }
    const bool autoPlay = Settings::instance().boolValue(SettingsKeys::autoPlayOnOpen);
    view->setUseRelativeFontSize(true);
    // A movie that opened may still fail in the player (gone, unreadable, not playable).
    connect(view->session(), &FFPlayerSession::playbackError, this, [this](const QString &message) {
        presentError(Error::make(Error::mediaDomain(), 100, message, QString(), m_document->fileURL()));
    });
    view->setAsset(m_document->asset());
    applyDocumentToPlayerView();
    connect(m_document, &Document::subtitlesTimeOffsetChanged, this, &DocumentWindowController::applyDocumentToPlayerView);
    connect(m_document, &Document::titleSafeAreaChanged, this, &DocumentWindowController::applyDocumentToPlayerView);
    connect(m_document, &Document::forcedSizeValueChanged, this, [this] {
        applyDocumentToPlayerView();
        setNormalSize(nullptr);
    });
    if (!m_inFullscreenMode && !m_restoredState)
        setNormalSize(this);
    m_restoredState = false;

    const double total = duration();
    m_window->currentTimeSlider()->setRange(0, static_cast<int>(std::min(total * 1000.0, 2147483647.0)));
    m_hudPanel->currentTimeSliderHUD()->setRange(0, m_window->currentTimeSlider()->maximum());
    m_window->currentTimeSlider()->setValue(static_cast<int>(view->session()->currentTime() * 1000.0));
    updateTimeLabels(view->session()->currentTime(), total);

    m_rateConnection = connect(view->session(), &FFPlayerSession::rateChanged, this, &DocumentWindowController::rateDidChange);
    m_document->loadSubtitlesAfterReady();
    restorePlaybackPosition();
    if (autoPlay)
        play();
    m_playerIsSetUp = true;
    DocumentController::sharedDocumentController().documentDidFinishOpening(m_document);
    Q_EMIT playerSetUpFinished();
}

void DocumentWindowController::setNormalSize(QObject *sender)
{
    if (m_inFullscreenMode || m_keepWindowSize || !m_window || !m_document->asset())
        return;
    const QSizeF picture = WindowSizing::normalPictureSize(m_document->pictureSize());
    const int chrome = m_window->chromeHeight();
    const QRect visible = screenFor(m_window)->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    const QRect inner = m_window->geometry();
    const int frameWidth = m_window->isVisible() ? frame.width() - inner.width() : 0;
    const int frameHeight = m_window->isVisible() ? frame.height() - inner.height() : 0;
    const QSizeF content = WindowSizing::normalContentSize(
        picture, chrome, QSizeF(visible.width() - frameWidth, visible.height() - frameHeight));
    m_window->resize(qRound(content.width()), qRound(content.height()));

    const QSize outer(m_window->width() + frameWidth, m_window->height() + frameHeight);
    if (sender == this && Settings::instance().boolValue(SettingsKeys::centerNewWindows)) {
        m_window->move(visible.center() - QPoint(outer.width() / 2, outer.height() / 2));
        return;
    }
    // The top-left corner stays, unless the frame would leave the visible area.
    m_window->move(WindowSizing::frameInsideVisibleArea(QRect(m_window->pos(), outer), visible).topLeft());
}

void DocumentWindowController::filesDropped(const QStringList &paths)
{
    QStringList subtitles;
    for (const QString &path : paths) {
        if (hasSubtitleFileExtension(path))
            subtitles.append(path);
    }
    if (!subtitles.isEmpty())
        m_document->importSubtitleFiles(subtitles);
}

void DocumentWindowController::windowWillClose()
{
    if (m_closed)
        return;
    m_closed = true;
    rememberPlaybackPosition();
    pause();
    QObject::disconnect(m_rateConnection);
    removeTimeObserverFromPlayer();
    Q_EMIT windowClosed(this);
}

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

void DocumentWindowController::setCurrentTime(double seconds)
{
    updateTimeLabels(seconds, duration());
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->session()->previewSeekToTime(seconds);
}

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
    const bool playing = rate != 0;
    button->setIcon(m_window->style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    button->setToolTip(playing ? tr("Pause") : tr("Play"));
    button->setAccessibleName(button->toolTip());
    if (m_hudPanel) {
        QToolButton *hud = m_hudPanel->playPauseButtonHUD();
        hud->setIcon(button->icon());
        hud->setToolTip(button->toolTip());
        hud->setAccessibleName(button->toolTip());
    }
}

void DocumentWindowController::addTimeObserverToPlayer()
{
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
    delete m_scrubberTimer;
    m_scrubberTimer = nullptr;
    keepDisplayAwake(false);
}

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
    m_window->tfElapsedTime()->setText(timeString(static_cast<qint64>(current)));
    m_window->tfRemainingTime()->setText(timeString(static_cast<qint64>(total - current), QStringLiteral("-")));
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
    if (!view || !view->asset() || !m_scrubbing)
        return;
    m_scrubbing = false;
    view->session()->scrubDidEnd();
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
    const double seconds = m_window->currentTimeSlider()->sliderPosition() / 1000.0;
    view->session()->seekToTime(seconds);
    updateTimeLabels(seconds, duration());
}

QString DocumentWindowController::timeString(qint64 seconds, const QString &prefix)
{
    const qint64 s = std::max<qint64>(seconds, 0);
    const qint64 hours = s / 3600;
    const qint64 minutes = s / 60 - hours * 60;
    const qint64 secs = s % 60;
    return QStringLiteral("%1%2:%3:%4")
        .arg(prefix)
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}
