#pragma once
// The ffmpeg argument list of one export: the preset's template filled with the job's paths,
// the picture fitted into the template's "-s" limit (aspect kept, never enlarged, even sizes),
// padded to a forced aspect ratio, and the overlay movie composited by a filter graph.
// A pure function of its input; the list holds no program name and nothing is quoted: each
// path is one argument (see ffmpegPathArgument).
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

struct FfmpegArgumentsInput {
    QString ffmpegArguments; // the preset's template
    QString infilePath;
    QString outfilePath;
    QString overlayPath;
    QSizeF naturalSize; // of the movie
    std::optional<QSizeF> forcedSize; // the forced aspect ratio's frame size
    bool overlayExists = false;
    bool hasCurrentSubtitleTrack = false;
    int audioTrackCount = 0;
    bool hasCurrentAudioTrack = false;
    double subtitlesTimeOffset = 0; // seconds, positive: later
};

struct FfmpegArgumentsResult {
    QStringList arguments; // valid unless needsOverlay
    int outW = 0;
    int outH = 0;
    int padW = 0; // 0: no padding
    int padH = 0;
    bool heightChanges = false;
    bool widthChanges = false;
    // The job has subtitles but no overlay movie yet: render one at renderSize first.
    bool needsOverlay = false;
    QSize renderSize;
};

FfmpegArgumentsResult buildFfmpegArguments(const FfmpegArgumentsInput &input);

// The shift in seconds the graph gives the overlay for a subtitle offset: the offset in single
// precision, to a tenth of a second, as the graph writes it.
double overlayTimeShift(double subtitlesTimeOffset);

// A path as ffmpeg must receive it so that it is always read as a plain file: absolute paths
// stay as they are; a relative one gets the "file:" protocol prefix, so that a leading "-"
// is not taken for an option and a colon not for a protocol.
QString ffmpegPathArgument(const QString &path);
