#pragma once
// The per-user scratch folder: $XDG_RUNTIME_DIR/lumivane, or <temp>/lumivane-<uid>.
// Holds overlay movies and the "Logs" folder; deleted at start and at quit.
#include <QString>

namespace ScratchFolder {
// The folder's path; does not create it.
QString path();
// Creates the folder (mode 0700) when missing and checks that it belongs to the user and is
// no link. Returns the path, or an empty string when the folder can't be made safe.
QString ensure();
// Deletes the folder and everything in it.
void remove();
// "Logs" inside the scratch folder, created on demand; empty on failure.
QString logsFolder();
}
