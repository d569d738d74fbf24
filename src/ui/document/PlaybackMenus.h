#pragma once
// The playback and view commands of a movie window: the keys of the window, the Playback and
// View menus with their shortcuts, and the buttons the control bar gains for them.
#include <Qt>

class DocumentWindowController;

enum class PlaybackKeyCommand { None, TogglePlayPause, GotoBeginning, StepBackward, StepForward };

// The command of a key pressed in the window: 7, the space bar and keypad Enter toggle
// playback; left arrow steps backward (with Ctrl, goes to the beginning); right arrow steps
// forward. Other keys, and these with other modifiers, have none.
PlaybackKeyCommand playbackKeyCommand(int key, Qt::KeyboardModifiers modifiers);

// Fills the window's Playback and View menus and adds the volume, tools and full-screen buttons
// to its control bar. The actions also live on the window itself, so their shortcuts work while
// the menu bar is hidden in full screen.
void installPlaybackMenus(DocumentWindowController *controller);
