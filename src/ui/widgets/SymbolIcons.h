#pragma once
// The program's own line icons, drawn at whatever size they are shown: each symbol sits in the
// same box with the same stroke, so icons side by side line up, and each command has its own
// (the icon themes of Linux desktops lack several of them, and the style's stand-ins repeat).
// Drawn in `color`, or, without one, in the text colour of the application's palette at the
// time they are painted (dimmed for disabled buttons). Main thread.
#include <QColor>
#include <QIcon>

enum class Symbol {
    Gear, // General preferences
    Speaker, // Audio preferences, volume
    CaptionsBubble, // Subtitles preferences, the Audio and Subtitles pop-up
    MagnifyingGlass, // Search preferences
    CircularArrows, // Updates preferences
    TitleSafeOffset, // the Subtitle Offset and Title-Safe Area pop-up
    Play,
    Pause,
    ExitFullScreen, // four corners pointing in
};

QIcon symbolIcon(Symbol symbol, const QColor &color = QColor());
