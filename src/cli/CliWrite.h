#pragma once
// Subtitle files written by the command line: the track writer an output name asks for, and
// the whole-or-nothing write through a temporary file beside the output.
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Error.h"

#include <QString>

using CliTrackWriter = bool (*)(const FFSubtitleTrack &, const QString &, Error *);

// The writer for `path`'s extension (srt, vtt, stl, itt, ttxt, 3gp); null for any other.
CliTrackWriter cliTrackWriterFor(const QString &path);
// The extensions above as a user reads them: "srt, vtt, stl, itt or ttxt/3gp".
QString cliTrackWriterExtensions();

// Writes `track` with `writer` under a temporary name beside `out`, then moves it into place
// in one step. Without `replace`, an `out` that exists (also one appearing meanwhile) is left
// alone and the write fails. False with the reason in `message`.
bool cliWriteTrack(const FFSubtitleTrack &track, CliTrackWriter writer, const QString &out, bool replace, QString *message);
