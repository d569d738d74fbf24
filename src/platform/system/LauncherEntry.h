#pragma once
// The application's entry in the desktop's task bar or dock: progress and a count shown on its
// icon through the com.canonical.Unity.LauncherEntry signal, which KDE Plasma, Ubuntu's dock
// and Dash-to-Dock listen to. Without a session bus it logs what it would show. Main thread.
#include <QString>

namespace LauncherEntry {

// The desktop entry the signal is about ("application://lumivane.desktop").
QString appUri();
// The object path the signal is sent from.
QString objectPath();

// Shows `progress` (0 to 1) and `count` on the icon while `visible`, hides both otherwise.
// Sends only what changed since the last call (whole per cents). True when a signal was sent.
bool update(double progress, int count, bool visible);

} // namespace LauncherEntry
