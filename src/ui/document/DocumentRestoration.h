#pragma once
// Movie windows across launches. At quit the open movie windows are written to the settings,
// front first, each with its identifier "DocumentWindow", its file, its frame and the keys
// "currentCMTimeValue", "volume" and "currentSubtitleStreamIndex". At the next launch each one
// whose file still exists opens again with its frame (player set-up then leaves the frame
// alone) and with the first subtitle track of that stream index made current once the tracks
// are known; the stored time and volume are not applied. Where the movie resumes comes from
// the playback-position record every opening reads.
#include <QVariantMap>

class Document;
class DocumentController;
class DocumentWindow;

namespace DocumentRestoration {

inline constexpr char kWindowIdentifier[] = "DocumentWindow";

// The state of `document`'s window, its movie at `currentTime`.
QVariantMap encodeRestorableState(const Document &document, const DocumentWindow &window, double currentTime);
// Gives `window` its stored frame and `document` its stored track; true when a frame was
// given (the window's player set-up must then leave its size alone). Call right after the
// window is made, before its movie is ready.
bool decodeRestorableState(Document &document, DocumentWindow &window, const QVariantMap &state);

// Writes the open windows of `documents` (an empty list clears the record).
void saveOpenWindows(const DocumentController &documents);
// Reopens the windows of the last run and forgets them; returns how many opened. Entries of
// another identifier, of a file that is gone or that fails to open are skipped.
int restoreWindows(DocumentController &documents);

} // namespace DocumentRestoration
