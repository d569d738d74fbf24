#include "ui/document/DocumentWindowController.h"

#include "document/Document.h"
#include "platform/system/Logging.h"
#include "settings/Settings.h"
#include "subtitles/SubtitleFiles.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/MetadataPopover.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/WindowSizing.h"
#include "ui/export/ExportControls.h"
#include "ui/styles/SubtitleStyleControls.h"
#include "ui/widgets/SymbolIcons.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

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
    // The player view refers to the asset: it goes first.
    if (m_window) {
        m_window->disconnect(this);
        delete m_window.data();
    }
    delete m_document;
}

FFPlayerLayerView *DocumentWindowController::playerView() const { return m_window ? m_window->playerView() : nullptr; }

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
    // In full screen the track chooser pops up from the floating panel's button.
    m_subtitleTracks = new SubtitleTracksController(
        m_document, window,
        [this]() -> QWidget * {
            return m_inFullscreenMode && m_hudPanel ? m_hudPanel->audioAndSubtitlesButtonHUD() : nullptr;
        },
        this);
    addMetadataPopoverButton(window, m_document->metadata());
    placeWindow();
    windowControllerDidLoadNib();
    if (QToolButton *exportButton = installExportControls(
            m_document, window, [this](const ExportPresetPtr &preset) { exportWithPreset(preset); }))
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
    // The view draws the subtitles with the document's values and follows its notices.
    view->setDocument(m_document);
    view->setupSubtitleLayer();
    connect(m_document, &Document::forcedSizeValueChanged, this, [this] { setNormalSize(nullptr); });
    if (!m_inFullscreenMode && !m_restoredState) {
        const QSize before = m_window->size();
        setNormalSize(this);
        // Once more when the player has the first picture, if the window is back at the size it
        // had before the pass: a window the window manager had not placed yet at the first pass
        // was left at its first size (seen with Matroska movies). A size the user gave it stays.
        connect(
            view->session(), &FFPlayerSession::fileLoaded, this,
            [this, before] {
                if (m_window && m_window->size() == before && !m_document->forcedSizeValue())
                    setNormalSize(nullptr);
            },
            Qt::SingleShotConnection);
    }
    m_restoredState = false;

    const double total = duration();
    m_window->currentTimeSlider()->setRange(0, static_cast<int>(std::min(total * 1000.0, 2147483647.0)));
    m_hudPanel->currentTimeSliderHUD()->setRange(0, m_window->currentTimeSlider()->maximum());
    m_window->currentTimeSlider()->setValue(static_cast<int>(view->session()->currentTime() * 1000.0));
    updateTimeLabels(view->session()->currentTime(), total);

    m_rateConnection
        = connect(view->session(), &FFPlayerSession::rateChanged, this, &DocumentWindowController::rateDidChange);
    m_document->loadSubtitlesAfterReady();
    restorePlaybackPosition();
    if (autoPlay)
        play();
    m_playerIsSetUp = true;
    DocumentController::sharedDocumentController().documentDidFinishOpening(m_document);
    Q_EMIT playerSetUpFinished();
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
