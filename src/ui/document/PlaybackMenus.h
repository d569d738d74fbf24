#pragma once
// The playback and view commands of a movie window: the keys of the window, the Playback and
// View menus with their shortcuts, and the buttons the control bar gains for them.
#include <QString>
#include <Qt>

class Document;
class DocumentWindow;
class QObject;
class QWidget;

// The commands the window's menus and control-bar buttons give; the window's controller
// carries them out.
class DocumentWindowCommands {
public:
    virtual ~DocumentWindowCommands() = default;

    virtual void togglePlayPause() = 0;
    virtual void gotoBeginning() = 0;
    virtual void skipBack15Seconds() = 0;
    virtual void stepBackward() = 0;
    virtual void stepForward() = 0;
    virtual void gotoChapter(int index) = 0;
    virtual void changeVolume(float delta) = 0;
    // `sender`: the button the popover points at; null: the control bar's.
    virtual void toggleToolsPopover(QWidget *sender) = 0;
    virtual void resetToolsPopover() = 0;
    virtual void toggleVolumePopover(QWidget *sender) = 0;
    virtual void toggleFullScreen() = 0;
    virtual void setNormalSize(QObject *sender) = 0;
    virtual void forceAspectRatio(int tag) = 0;
};

enum class PlaybackKeyCommand { None, TogglePlayPause, GotoBeginning, StepBackward, StepForward };

// The command of a key pressed in the window: 7, the space bar and keypad Enter toggle
// playback; left arrow steps backward (with Ctrl, goes to the beginning); right arrow steps
// forward. Other keys, and these with other modifiers, have none.
PlaybackKeyCommand playbackKeyCommand(int key, Qt::KeyboardModifiers modifiers);

// Fills the window's Playback and View menus and adds the volume, tools and full-screen buttons
// to its control bar, giving their commands to `commands`; the chapters, the volume and the
// checked aspect ratio follow `document`. The actions also live on the window itself, so their
// shortcuts work while the menu bar is hidden in full screen. `commands` outlives the window.
void installPlaybackMenus(Document *document, DocumentWindow *window, DocumentWindowCommands *commands);
// Names the full-screen command after what it does now ("Enter" or "Exit Full Screen").
void showFullScreenState(DocumentWindow *window, bool inFullScreen);

// "H:MM:SS" of a whole number of seconds (negative ones count as 0), after `prefix` ("-" for
// the remaining time).
QString playbackTimeString(qint64 seconds, const QString &prefix = QString());
