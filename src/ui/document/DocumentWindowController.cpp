#include "ui/document/DocumentWindowController.h"

#include "document/Document.h"
#include "platform/system/Logging.h"
#include "settings/Settings.h"
#include "subtitles/SubtitleFiles.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowMenus.h"
#include "ui/document/DocumentWindowSizing.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/MetadataPopover.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/export/ExportControls.h"
#include "ui/styles/SubtitleStyleControls.h"

#include <QTimer>
#include <QToolButton>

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
    m_document->cancelAllOperations();
    // The parts and the player view refer to the asset and the window: they go first.
    delete m_menus;
    delete m_sizing;
    delete m_playback;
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
    // The full-screen panel belongs to the window; playback drives its time controls, the
    // sizing shows and hides it, the menus take its buttons' commands.
    m_panel = new FullScreenControlPanel(window);
    m_playback = new DocumentPlayback(m_document, window, m_panel, this);
    m_sizing = new DocumentWindowSizing(m_document, window, m_panel, m_playback, this);
    connect(window, &DocumentWindow::playPauseRequested, m_playback, &DocumentPlayback::togglePlayPause);
    installSubtitleStyleActions(m_document, window, [] {
        if (const auto &editor = DocumentController::sharedDocumentController().subtitleStylesEditor())
            editor();
    });
    // In full screen the track chooser pops up from the floating panel's button.
    m_subtitleTracks = new SubtitleTracksController(
        m_document, window,
        [this]() -> QWidget * {
            return m_sizing->inFullscreenMode() ? m_panel->audioAndSubtitlesButtonHUD() : nullptr;
        },
        this);
    addMetadataPopoverButton(window, m_document->metadata());
    m_sizing->placeWindow();
    m_document->setUpMetadata();
    if (QToolButton *exportButton = installExportControls(
            m_document, window, [this](const ExportPresetPtr &preset) { m_menus->exportWithPreset(preset); }))
        window->addControlBarWidget(exportButton);
    m_menus = new DocumentWindowMenus(m_document, window, m_playback, m_sizing, m_subtitleTracks, this);
    if (m_statusPending) {
        m_statusPending = false;
        QTimer::singleShot(0, this, [this] {
            if (m_document->asset())
                observeAssetStatus(m_document->asset()->status());
        });
    }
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
    connect(m_document, &Document::forcedSizeValueChanged, m_sizing, [this] { m_sizing->setNormalSize(nullptr); });
    if (!m_sizing->inFullscreenMode() && !m_restoredState) {
        const QSize before = m_window->size();
        m_sizing->setNormalSize(m_sizing);
        // Once more when the player has the first picture, if the window is back at the size it
        // had before the pass: a window the window manager had not placed yet at the first pass
        // was left at its first size (seen with Matroska movies). A size the user gave it stays.
        connect(
            view->session(), &FFPlayerSession::fileLoaded, this,
            [this, before] {
                if (m_window && m_window->size() == before && !m_document->forcedSizeValue())
                    m_sizing->setNormalSize(nullptr);
            },
            Qt::SingleShotConnection);
    }
    m_restoredState = false;

    m_playback->attachPlayer();
    m_document->loadSubtitlesAfterReady();
    m_playback->restorePlaybackPosition(m_subtitleTracks);
    if (autoPlay)
        m_playback->play();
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
    if (m_playback) {
        m_playback->rememberPlaybackPosition();
        m_playback->pause();
        m_playback->detachPlayer();
    }
    Q_EMIT windowClosed(this);
}
