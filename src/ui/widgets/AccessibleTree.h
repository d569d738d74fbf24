#pragma once
// Where the accessibility tree the program shows a screen reader differs from Qt's own:
// - a pop-up of ours (a frameless Qt::Popup window such as the volume, track-chooser and tools
//   popovers) is a child of the application while it shows, as a window is; Qt leaves every
//   pop-up out of the application's children, so a screen reader met it only through the focus
//   events of what it holds. Menus, combo-box lists and completer lists stay as Qt has them:
//   they are reached through the control that opens them.
// - a slider whose value is set through the accessibility interface moves as a drag of its
//   thumb does (pressed, moved, released), so what a drag does (a time slider seeks) happens
//   too; Qt's own interface only sets the value.
// Install once, right after the application object is made and before anything asks for the
// application's accessible interface (which is then kept). Main thread.
class QWidget;

void installAccessibleTree();

// True for a pop-up window of ours that the tree lists among the application's children.
bool isAccessiblePopover(const QWidget *widget);
