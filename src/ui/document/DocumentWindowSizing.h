#pragma once
// Sizing and full screen of one movie window: where a new window goes, its normal size, the
// forced aspect ratios, the live resize that keeps the picture's shape, and full screen with
// its floating panel and the cursor hidden at rest. Made by the window's controller once the
// window exists; main thread only.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>

class Document;
class DocumentPlayback;
class DocumentWindow;
class FullScreenControlPanel;
class FullScreenMouseRest;
class QAction;

class DocumentWindowSizing : public QObject {
    Q_OBJECT

public:
    static constexpr int cascadeOffset = 24;

    DocumentWindowSizing(Document *document, DocumentWindow *window, FullScreenControlPanel *panel,
                         DocumentPlayback *playback, QObject *parent = nullptr);

    // Moves a new window where it goes: centred when `centerNewWindows` is set, else cascaded
    // from the front movie window.
    void placeWindow();
    // Sizes the window to the picture (at least 420 wide) within the screen; centres it when
    // `sender` is this object (a new window's first sizing) and `centerNewWindows` is set.
    void setNormalSize(QObject *sender);
    void forceAspectRatio(int tag);
    // The outer size the window takes when dragged to `proposed` (outer size).
    QSize windowWillResize(QSize proposed) const;

    bool inFullscreenMode() const { return m_inFullscreenMode; }
    void toggleFullScreen();
    void enterFullScreen();
    void exitFullScreen();
    FullScreenControlPanel *hudPanel() const { return m_panel; }
    FullScreenMouseRest *mouseRest() const { return m_mouseRest; }

Q_SIGNALS:
    // Full screen is about to start (popovers close).
    void enteringFullScreen();
    void fullScreenChanged(bool inFullscreenMode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLiveResize();

    Document *m_document = nullptr;
    QPointer<DocumentWindow> m_window;
    FullScreenControlPanel *m_panel = nullptr;
    DocumentPlayback *m_playback = nullptr;
    FullScreenMouseRest *m_mouseRest = nullptr;
    bool m_inFullscreenMode = false;
    bool m_liveResizePending = false;
    bool m_keepWindowSize = false;
    // Menu-bar commands the window holds while full screen hides the menu bar, so that their
    // keys keep working.
    QList<QPointer<QAction>> m_fullScreenShortcuts;
};
