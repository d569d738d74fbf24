#pragma once
// The window of one document: owns the Document model and its DocumentWindow, makes the
// window's parts once the window exists (its playback, its sizing and full screen, its menus
// and controls, its subtitle tracks) and runs the player set-up when the movie is ready. Made
// and owned by the DocumentController; main thread only.
#include "platform/system/Error.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class Document;
class DocumentPlayback;
class DocumentWindow;
class DocumentWindowMenus;
class DocumentWindowSizing;
class FFPlayerLayerView;
class FullScreenControlPanel;
class SubtitleTracksController;

class DocumentWindowController : public QObject {
    Q_OBJECT

public:
    // Takes ownership of `document`, which has read its file.
    explicit DocumentWindowController(Document *document, QObject *parent = nullptr);
    ~DocumentWindowController() override;

    Document *document() const { return m_document; }
    DocumentWindow *docWindow() const { return m_window; }
    FFPlayerLayerView *playerView() const;

    // Makes the window and its parts and runs its set-up. Called once, after opening.
    void makeWindow();
    void showWindow();
    // Closes the window; the controller then lets go of the document.
    void close();

    // The window's parts; null until makeWindow().
    DocumentPlayback *playback() const { return m_playback; }
    DocumentWindowSizing *sizing() const { return m_sizing; }
    DocumentWindowMenus *menus() const { return m_menus; }
    // Subtitle files, the track chooser and the Subtitles menu of the window.
    SubtitleTracksController *subtitleTracks() const { return m_subtitleTracks; }

    // The window's frame came from the last run: the player set-up leaves its size alone.
    void setRestoredState(bool restored) { m_restoredState = restored; }
    // True once player set-up has run.
    bool playerIsSetUp() const { return m_playerIsSetUp; }
    // Runs when the asset is ready: hands it to the player view and wires the controls.
    void setupPlayerView();

Q_SIGNALS:
    // The window closed; the controller and its document are about to go away.
    void windowClosed(DocumentWindowController *controller);
    // Player set-up has run.
    void playerSetUpFinished();
    // The window became the active window.
    void windowActivated(DocumentWindowController *controller);

private:
    void observeAssetStatus(int status);
    void windowWillClose();
    void filesDropped(const QStringList &paths);
    void presentError(const Error &error);

    Document *m_document = nullptr;
    QPointer<DocumentWindow> m_window;
    FullScreenControlPanel *m_panel = nullptr;
    DocumentPlayback *m_playback = nullptr;
    DocumentWindowSizing *m_sizing = nullptr;
    DocumentWindowMenus *m_menus = nullptr;
    SubtitleTracksController *m_subtitleTracks = nullptr;
    bool m_restoredState = false;
    bool m_playerIsSetUp = false;
    bool m_statusPending = false;
    bool m_closed = false;
};
