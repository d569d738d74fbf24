#pragma once
// The menus of the application's windows, always in one order (File, Edit, View, Playback,
// Subtitles, Export, Window, Help). Whoever has commands for a menu asks for it here: the menu
// is made on first use and put in its place, so each window shows only the menus it fills.
class QMainWindow;
class QMenu;

enum class AppMenu { File, Edit, View, Playback, Subtitles, Export, Window, Help };

QMenu *appMenu(QMainWindow *window, AppMenu which);
