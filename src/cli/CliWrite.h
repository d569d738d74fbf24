#pragma once
// Subtitle files written by the command line: the whole-or-nothing write through a temporary
// file beside the output, with a writer of the format table.
#include "platform/reelcore/FFSubtitleTrack.h"
#include "subtitles/formats/SubtitleFormatTable.h"

#include <QString>

// "srt, stl, ttxt, 3gp, itt or vtt": the extensions the format table writes.
QString cliWrittenExtensions();

// Writes `track` with `writer` under a temporary name beside `out`, then moves it into place
// in one step. Without `replace`, an `out` that exists (also one appearing meanwhile) is left
// alone and the write fails. False with the reason in `message`.
bool cliWriteTrack(const FFSubtitleTrack &track, FormatWriter writer, const QString &out, bool replace,
                   QString *message);
