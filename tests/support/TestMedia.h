#pragma once
// Movies for tests, generated with the ffmpeg program into the build folder on first use
// and kept there. Safe when several test processes ask for the same movie at once.
#include <QImage>
#include <QString>
#include <QStringList>

namespace TestMedia {

// True when the ffmpeg program is on PATH.
bool haveFfmpeg();

// Runs `ffmpeg -y <args> OUT` once for `name` (a file name with extension) and returns the
// path; empty when ffmpeg failed. `args` must not contain the output path.
QString generate(const QString &name, const QStringList &args);

// 320x240, 25 fps, 6 s: test pattern, two audio streams ("eng" 440 Hz, "fre" 880 Hz),
// two chapters ("Opening" 0-3 s, "Ending" 3-6 s), and a SubRip subtitle stream ("eng")
// with the cues "First cue" 1-2 s and "Second cue" 3-4 s. Matroska.
QString standardMovie();

// The same picture and first audio stream as MP4 (H.264/AAC), with the two chapters.
QString standardMp4();

// A path for a scratch file in the test media folder.
QString scratchPath(const QString &name);

// Text of a fixture below tests/fixtures.
QString fixturePath(const QString &relative);

// The mean grey level (0-255) of a picture; 0 for a null one. Tells a shown movie frame from
// a black screen.
double meanLuma(const QImage &image);

} // namespace TestMedia
