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

// The standard movie's picture, first audio stream and cues with every timestamp 10 hours
// (36000 s) late, as recordings and cuts of longer movies carry them. "mkv": the chapters in
// the movie's own clock (36000 and 36003 s) and the SubRip stream; "mp4": the chapters counted
// from the beginning (0 and 3 s), as the MP4 muxer leaves them, no subtitle stream; "ts": no
// chapters or subtitles, and the MPEG-TS muxer's own 1.4 s on top. Empty for other extensions.
QString startOffsetMovie(const QString &extension);

// Writes `bytes` to `path`, replacing what was there, and returns the path. A write that fails
// fails the running test and returns an empty path.
QString writeFile(const QString &path, const QByteArray &bytes);

// A path for a scratch file in the test media folder.
QString scratchPath(const QString &name);

// Text of a fixture below tests/fixtures.
QString fixturePath(const QString &relative);

// The mean grey level (0-255) of a picture; 0 for a null one. Tells a shown movie frame from
// a black screen.
double meanLuma(const QImage &image);

} // namespace TestMedia
