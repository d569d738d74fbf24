#pragma once
// The per-user scratch folder: $XDG_CACHE_HOME/lumivane (by default ~/.cache/lumivane), on
// disk, because a long movie's overlay does not fit a RAM-backed runtime folder. Holds the
// overlay movies ("<uuid>.ap4h") and the "Logs" folder; cleared at start and at quit.
#include <QString>

namespace ScratchFolder {
// The folder's path; does not create it.
QString path();
// Creates the folder (mode 0700, with missing parents) and checks that it is a real folder
// (no link) that belongs to the user; a folder open to others is closed to mode 0700.
// The process then holds the folder (a shared lock) until it ends or clears it.
// Returns the path, or an empty string when the folder can't be made safe.
QString ensure();
// Deletes what the application puts there (overlay movies and the "Logs" folder), then the
// folder itself when that leaves it empty; anything else found there stays. Does nothing
// while another running process holds the folder.
void remove();
// "Logs" inside the scratch folder, created on demand; empty on failure.
QString logsFolder();
}
