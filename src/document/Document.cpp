#include "document/Document.h"

#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "document/DocumentController.h"
#include "document/DocumentWindow.h"
#include "subtitles/SubtitleFiles.h"
#include "ui/document/FFPlayerLayerView.h"
#include "platform/system/Logging.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {


constexpr int kRefreshIntervalMs = 100;
constexpr int kDelayAfterReadyMs = 500;
constexpr int kMinimumPictureWidth = 420;
constexpr int kCascadeOffset = 24;
// How long closing a document waits for running imports before leaving them to finish alone.
constexpr int kImportWaitMs = 100;

Error mediaError(int code, const QString &recoverySuggestion)
{
    Error error;
    error.domain = Error::mediaDomain();
    error.code = code;
    error.userInfo.insert(Error::LocalizedRecoverySuggestionKey, recoverySuggestion);
    return error;
}

QScreen *screenFor(QWidget *window)
{
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

// A pool whose imports still run when its document goes away: it is kept until they end.
void retireOperationQueue(QThreadPool *pool)
{
    pool->setParent(QCoreApplication::instance());
    auto *poll = new QTimer(pool);
    QObject::connect(poll, &QTimer::timeout, pool, [pool] {
        if (pool->activeThreadCount() == 0)
            pool->deleteLater();
    });
    poll->start(kRefreshIntervalMs);
}

} // namespace

Document::Document(QObject *parent)
    : QObject(parent)
    , m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_operationQueue(new QThreadPool)
    , m_operationsCancelled(std::make_shared<std::atomic_bool>(false))
    , m_metadata(new DocumentMetadata(nullptr, this))
{
    m_operationQueue->setObjectName(QStringLiteral("operationQueue"));
}

Document::~Document()
{
    QObject::disconnect(m_statusConnection);
    QObject::disconnect(m_rateConnection);
    if (m_asset)
        m_asset->setDelegate(nullptr);
    removeTimeObserverFromPlayer();
    cancelAllOperations();
    if (FFPlayerLayerView *view = playerView())
        view->flushRenderQueue();
    // The player view refers to the asset: it goes first.
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
    m_asset.reset();
}


bool Document::readFromURL(const QString &path, Error *error)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    if (::subtitleFileExtensions().contains(extension)) {
        if (error)
            *error = mediaError(199, tr("You need to open a video file before you can add subtitles to it."));
        return false;
    }
    if (extension == QLatin1String("vob")) {
        if (error)
            *error = mediaError(100, tr("Reelcore failed to open the input file."));
        return false;
    }

    Error assetError;
    std::unique_ptr<FFAsset> asset = FFAsset::initWithURL(path, &assetError);
    if (!asset) {
        if (error) {
            Error e;
            e.domain = Error::osStatusDomain();
            e.code = -4;
            e.userInfo = assetError.userInfo;
            // Never leave the user with a bare code.
            if (e.localizedDescription().isEmpty())
                e.userInfo.insert(Error::LocalizedDescriptionKey,
                                  tr("The movie “%1” could not be read.").arg(info.fileName()));
            *error = e;
        }
        return false;
    }

    m_path = path;
    m_asset = std::move(asset);
    m_asset->setDelegate(this);
    m_statusConnection = connect(m_asset.get(), &FFAsset::statusChanged, this, &Document::observeAssetStatus);
    // The status may have been settled while opening: handle it once the window exists.
    m_statusPending = m_asset->status() != FFAsset::Unknown;
    return true;
}

QString Document::displayName() const
{
    return QFileInfo(m_path).fileName();
}

FFPlayerLayerView *Document::playerView() const
{
    return m_window ? m_window->playerView() : nullptr;
}

void Document::makeWindowControllers()
{
    if (m_window)
        return;
    auto *window = new DocumentWindow;
    window->setWindowTitle(displayName());
    window->setWindowFilePath(m_path);
    window->resize(640, 360 + window->chromeHeight());
    DocumentController::sharedDocumentController().decorateWindow(window);
    setWindow(window);
    windowControllerDidLoadNib();
    if (m_statusPending) {
        m_statusPending = false;
        QTimer::singleShot(0, this, [this] {
            if (m_asset)
                observeAssetStatus(m_asset->status());
        });
    }
}

void Document::setWindow(DocumentWindow *window)
{
    m_window = window;
    connect(window, &DocumentWindow::windowWillClose, this, &Document::windowWillClose);
    connect(window, &DocumentWindow::windowActivated, this, [this] { Q_EMIT windowActivated(this); });
    connect(window, &DocumentWindow::filesDropped, this, &Document::filesDropped);
    connect(window, &DocumentWindow::playPauseRequested, this, &Document::togglePlayPause);

    const QRect visible = screenFor(window)->availableGeometry();
    if (Settings::instance().boolValue(SettingsKeys::centerNewWindows)) {
        window->move(visible.center() - QPoint(window->width() / 2, window->height() / 2));
        return;
    }
    // Cascade from the front document window.
    for (Document *other : DocumentController::sharedDocumentController().documents()) {
        if (other == this || !other->docWindow() || !other->docWindow()->isVisible())
            continue;
        QPoint origin = other->docWindow()->pos() + QPoint(kCascadeOffset, kCascadeOffset);
        if (origin.x() + window->width() > visible.right() || origin.y() + window->height() > visible.bottom())
            origin = visible.topLeft();
        window->move(origin);
        break;
    }
}

void Document::windowControllerDidLoadNib()
{
    const bool fetchMetadata = Settings::instance().boolValue(SettingsKeys::automaticallyFetchMetadata);
    m_window->currentTimeSlider()->setValue(0);
    QSlider *slider = m_window->currentTimeSlider();
    connect(slider, &QSlider::sliderPressed, this, &Document::beginScrubbing);
    connect(slider, &QSlider::sliderMoved, this, [this](int ms) { setCurrentTime(ms / 1000.0); });
    connect(slider, &QSlider::sliderReleased, this, &Document::endScrubbing);
    connect(slider, &QSlider::actionTriggered, this, &Document::sliderActionTriggered);

    const QString title = QFileInfo(m_path).completeBaseName();
    if (fetchMetadata)
        startMetadataLookup(title);
    else
        m_metadata->makeEmptyMovieItem(title);
}

void Document::showWindows()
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

void Document::close()
{
    if (m_window && m_window->isVisible()) {
        m_window->close();
        return;
    }
    // A window that was never shown gets no close event.
    windowWillClose();
}

ExportSnapshot Document::exportSnapshot(const ExportPresetPtr &preset) const
{
    ExportSnapshot snapshot;
    snapshot.moviePath = m_path;
    snapshot.asset = m_asset;
    snapshot.preset = preset;
    snapshot.forcedSizeValue = m_forcedSizeValue;
    snapshot.subtitlesTimeOffset = m_subtitlesTimeOffset;
    if (FFPlayerLayerView *view = playerView()) {
        snapshot.useTitleSafeArea = view->useTitleSafeArea();
        snapshot.titleSafeAreaVerticalSpacingPercent = view->titleSafeAreaVerticalSpacingPercent();
        snapshot.titleSafeAreaHorizontalSpacingPercent = view->titleSafeAreaHorizontalSpacingPercent();
    }
    snapshot.currentTMDbItem = m_metadata->currentTMDbItem();
    snapshot.currentTMDbInfoItem = m_metadata->currentTMDbInfoItem();
    snapshot.currentPoster = m_metadata->currentPoster();
    return snapshot;
}

ExportQueueItem *Document::exportWithPreset(const ExportPresetPtr &preset, Error *error)
{
    return startExport(exportSnapshot(preset), error);
}

void Document::startMetadataLookup(const QString &title)
{
    m_metadataLookupTitle = title;
    m_metadata->startMetadataLookup(title);
}

void Document::observeAssetStatus(int status)
{
    if (!m_window) {
        m_statusPending = true;
        return;
    }
    if (status == FFAsset::Failed) {
        DocumentController::sharedDocumentController().presentError(m_asset->error(), m_window, m_path);
        return;
    }
    setupPlayerView();
}

void Document::setupPlayerView()
{
    const bool autoPlay = Settings::instance().boolValue(SettingsKeys::autoPlayOnOpen);
    if (!m_asset)
        return;
    FFPlayerLayerView *view = playerView();
    if (!view) {
        qCCritical(lcDocument, "playerView is nil!");
        return;
    }
    view->setUseRelativeFontSize(true);
    view->setAsset(m_asset.get());
    if (!m_inFullscreenMode && !m_restoredState)
        setNormalSize(this);
    m_restoredState = false;

    const double total = duration();
    m_window->currentTimeSlider()->setRange(0, static_cast<int>(std::min(total * 1000.0, 2147483647.0)));
    m_window->currentTimeSlider()->setValue(static_cast<int>(view->currentTime() * 1000.0));
    updateTimeLabels(view->currentTime(), total);

    m_rateConnection = connect(view, &FFPlayerLayerView::rateChanged, this, &Document::rateDidChange);
    m_observingRate = true;

    Settings &settings = Settings::instance();
    if (settings.boolValue(SettingsKeys::loadExternalSubtitles))
        QTimer::singleShot(kDelayAfterReadyMs, this, &Document::checkFolderForSubtitleFiles);
    if (settings.boolValue(SettingsKeys::loadEmbeddedSubtitles)) {
        QTimer::singleShot(kDelayAfterReadyMs, this, [this] {
            if (m_asset && playerView())
                m_asset->loadEmbeddedSubtitles();
        });
    }
    if (autoPlay)
        play();
    m_playerIsSetUp = true;
    DocumentController::sharedDocumentController().documentDidFinishOpening(this);
    Q_EMIT playerSetUpFinished();
}

void Document::setNormalSize(QObject *sender)
{
    if (m_inFullscreenMode || !m_window || !m_asset)
        return;
    const QSizeF natural = m_forcedSizeValue.value_or(m_asset->naturalSize());
    double w = natural.width();
    double h = natural.height();
    if (w < kMinimumPictureWidth) {
        const float ratio = (w > 0 && h > 0) ? static_cast<float>(w) / static_cast<float>(h) : 2.0f;
        h = std::ceil(kMinimumPictureWidth / ratio);
        w = kMinimumPictureWidth;
    }

    const int chrome = m_window->chromeHeight();
    const QRect visible = screenFor(m_window)->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    const QRect inner = m_window->geometry();
    const int frameWidth = m_window->isVisible() ? frame.width() - inner.width() : 0;
    const int frameHeight = m_window->isVisible() ? frame.height() - inner.height() : 0;
    const double maxWidth = visible.width() - frameWidth;
    const double maxHeight = visible.height() - frameHeight;

    double contentWidth = w;
    double contentHeight = h + chrome;
    if (contentWidth > maxWidth) {
        contentWidth = maxWidth;
        contentHeight = (h / w) * maxWidth + chrome;
    }
    if (contentHeight > maxHeight) {
        contentHeight = maxHeight;
        contentWidth = (maxHeight - chrome) * (w / h);
    }
    m_window->resize(qRound(contentWidth), qRound(contentHeight));

    if (sender == this && Settings::instance().boolValue(SettingsKeys::centerNewWindows)) {
        const QSize outer(m_window->width() + frameWidth, m_window->height() + frameHeight);
        m_window->move(visible.center() - QPoint(outer.width() / 2, outer.height() / 2));
        return;
    }
    // Keep the top-left corner, but inside the visible area.
    QRect f(m_window->pos(), QSize(m_window->width() + frameWidth, m_window->height() + frameHeight));
    if (f.left() < visible.left())
        f.moveLeft(visible.left());
    else if (f.right() > visible.right())
        f.moveLeft(visible.left() + visible.width() - f.width());
    if (f.top() < visible.top())
        f.moveTop(visible.top());
    else if (f.bottom() > visible.bottom())
        f.moveTop(visible.top() + visible.height() - f.height());
    m_window->move(f.topLeft());
}

void Document::checkFolderForSubtitleFiles()
{
}

void Document::addDroppedSubtitleFiles(const QStringList &)
{
}

void Document::subtitleFileChanged(const QString &)
{
}

void Document::filesDropped(const QStringList &paths)
{
    QStringList subtitles;
    QStringList movies;
    for (const QString &path : paths) {
        if (hasSubtitleFileExtension(path))
            subtitles.append(path);
        else
            movies.append(path);
    }
    if (!subtitles.isEmpty())
        addDroppedSubtitleFiles(subtitles);
    if (!movies.isEmpty())
        DocumentController::sharedDocumentController().openDocuments(movies);
}

void Document::windowWillClose()
{
    pause();
    if (m_asset && m_observingRate) {
        QObject::disconnect(m_rateConnection);
        m_observingRate = false;
    }
    removeTimeObserverFromPlayer();
    Q_EMIT windowClosed(this);
}

void Document::cancelAllOperations()
{
    m_operationsCancelled->store(true);
    QThreadPool *pool = m_operationQueue;
    m_operationQueue = nullptr;
    if (!pool)
        return;
    pool->clear();
    if (pool->waitForDone(kImportWaitMs))
        delete pool;
    else
        retireOperationQueue(pool);
}

void Document::play()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->play();
}

void Document::pause()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->pause();
}

void Document::togglePlayPause()
{
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->togglePlayPause();
}

double Document::currentTime() const
{
    FFPlayerLayerView *view = playerView();
    return view && view->asset() ? view->currentTime() : 0.0;
}

void Document::setCurrentTime(double seconds)
{
    updateTimeLabels(seconds, duration());
    if (FFPlayerLayerView *view = playerView(); view && view->asset())
        view->previewSeekToTime(seconds);
}

double Document::duration() const
{
    if (!m_asset)
        return 0;
    if (m_asset->duration() > 0)
        return m_asset->duration();
    FFPlayerLayerView *view = playerView();
    return view && view->asset() ? view->duration() : 0.0;
}

void Document::setSubtitlesTimeOffset(double seconds)
{
    m_subtitlesTimeOffset = seconds;
    if (FFPlayerLayerView *view = playerView())
        view->syncLayer()->setManualTimeOffset(seconds);
}

void Document::rateDidChange(float rate)
{
    updatePlayPauseButton(rate);
    if (rate > 0)
        addTimeObserverToPlayer();
    else
        removeTimeObserverFromPlayer();
    syncScrubber();
}

void Document::updatePlayPauseButton(float rate)
{
    if (!m_window)
        return;
    QToolButton *button = m_window->playPauseButton();
    const bool playing = rate != 0;
    button->setIcon(m_window->style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    button->setToolTip(playing ? tr("Pause") : tr("Play"));
}

void Document::addTimeObserverToPlayer()
{
    if (m_scrubberTimer)
        return;
    m_scrubberTimer = new QTimer(this);
    m_scrubberTimer->setInterval(kRefreshIntervalMs);
    connect(m_scrubberTimer, &QTimer::timeout, this, &Document::syncScrubber);
    m_scrubberTimer->start();
}

void Document::removeTimeObserverFromPlayer()
{
    delete m_scrubberTimer;
    m_scrubberTimer = nullptr;
}

void Document::syncScrubber()
{
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    const double t = view->currentTime();
    const double d = duration();
    if (d > 0 && t >= d && view->rate() != 0)
        view->setRate(0);
    if (!m_scrubbing)
        m_window->currentTimeSlider()->setValue(static_cast<int>(t * 1000.0));
    updateTimeLabels(t, d);
}

void Document::updateTimeLabels(double current, double total)
{
    if (!m_window)
        return;
    m_window->tfElapsedTime()->setText(timeString(static_cast<qint64>(current)));
    m_window->tfRemainingTime()->setText(timeString(static_cast<qint64>(total - current), QStringLiteral("-")));
}

void Document::beginScrubbing()
{
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    m_scrubbing = true;
    m_playRateToRestore = view->rate();
    removeTimeObserverFromPlayer();
    pause();
}

void Document::endScrubbing()
{
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset() || !m_scrubbing)
        return;
    m_scrubbing = false;
    view->scrubDidEnd();
    if (m_playRateToRestore > 0)
        QTimer::singleShot(kDelayAfterReadyMs, this, &Document::play);
    addTimeObserverToPlayer();
}

void Document::sliderActionTriggered(int action)
{
    // Clicks on the groove and keyboard steps; drags are scrubs.
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction || m_scrubbing)
        return;
    FFPlayerLayerView *view = playerView();
    if (!view || !view->asset())
        return;
    const double seconds = m_window->currentTimeSlider()->sliderPosition() / 1000.0;
    view->seekToTime(seconds);
    updateTimeLabels(seconds, duration());
}

QString Document::timeString(qint64 seconds, const QString &prefix)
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
