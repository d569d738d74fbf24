#pragma once
// The ffmpeg argument list of one export: the preset's template filled with the job's paths,
// the picture fitted into the template's "-s" limit (aspect kept, never enlarged, even sizes),
// padded to a forced aspect ratio, and the overlay movie composited by a filter graph.
// A pure function of its input; the list holds no program name and nothing is quoted: each
// path is one argument (see ffmpegPathArgument).
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

// A stretch of the overlay movie, in its own milliseconds, during which the shown overlay frame
// has something drawn on it; endMs kEndless: to the end (the last frame is held).
struct OverlaySpan {
    static constexpr qint64 kEndless = std::numeric_limits<qint64>::max();
    qint64 beginMs = 0;
    qint64 endMs = 0;
};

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
    // Where the overlay movie draws something, when the renderer said. Outside these stretches
    // its frames are fully transparent, so the graph skips blending there (an `enable`
    // expression on the overlay filter); unknown: the overlay is blended on every frame.
    std::optional<QList<OverlaySpan>> overlayShownSpans;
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

// The overlay filter's timeline expression for `spans` shifted by `shift` seconds: true on every
// frame time within a span (widened by 2 ms either side), false elsewhere. A balanced tree of
// if(lt(t,...)) tests, so a frame costs a few comparisons however many spans there are; spans
// closest together are merged (blending a transparent frame changes nothing) until at most
// `maxWindows` remain, keeping the argument far below the kernel's limit on one argument.
QString overlayEnableExpression(const QList<OverlaySpan> &spans, double shift, int maxWindows = 1024);

// A path as ffmpeg must receive it so that it is always read as a plain file: absolute paths
// stay as they are; a relative one gets the "file:" protocol prefix, so that a leading "-"
// is not taken for an option and a colon not for a protocol.
QString ffmpegPathArgument(const QString &path);
