#pragma once
// The two long pieces of work an export job hands out during its steps, as the job sees them:
// rendering the overlay movie and running ffmpeg. Both live on the job's thread (the main
// thread), start at once, do their work elsewhere and report through signals on that thread.
// ExportJobWork makes them for a job: the real ones by default, fakes in tests.
#include "export/FfmpegArguments.h"
#include "export/OverlayFrameSource.h"
#include "platform/system/Error.h"
#include "platform/system/FfmpegRunner.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// What the overlay step renders.
struct OverlayRenderRequest {
    // Makes the frames' source: called once, on the renderer's own thread, with the render
    // size and the flag that cancel() raises. It may hold only data that no other thread
    // changes (the job's copies).
    std::function<std::unique_ptr<OverlayFrameSource>(const QSize &pictureSize, const std::atomic_bool &cancelled)>
        makeSource;
    QSizeF renderSize; // W, H of the output picture, padding included
    QString outputPath; // scratch folder / <job uuid>.ap4h
    // Frames only as tall as the band the source's bandTop() gives, full width. The ffmpeg
    // graph scales the overlay to the output width and puts its bottom on the picture's
    // bottom, so the subtitles land exactly where a full-size overlay puts them, while
    // encoding, decoding and blending touch a fraction of the pixels. false: frames of the
    // whole render size.
    bool cropToSubtitles = true;
    // Written through a pipe made at outputPath while it is drawn, for a reader that starts
    // on streamReady() (where no pipe can be made, a file as with false); false: a movie
    // file, ready when finished() reports success.
    bool streamed = false;
};

class OverlayRendering : public QObject {
    Q_OBJECT
public:
    // The code (Error::appDomain()) finished() carries when a streamed movie's reader closed
    // it before its end: the reader ending, not a fault of the rendering.
    static constexpr int ErrorReaderGone = 413;

    using QObject::QObject;
    // Renders in the background; ends with exactly one finished() (after a cancel too).
    virtual void start(const OverlayRenderRequest &request) = 0;
    // Stops promptly; finished(false, ...) follows. Does nothing when idle.
    virtual void cancel() = 0;
    virtual bool isRunning() const = 0;
    // After a successful finish (or streamReady()): where the movie's frames have something
    // drawn on them, when the renderer knows (the ffmpeg graph then blends only there).
    virtual std::optional<QList<OverlaySpan>> shownSpans() const { return std::nullopt; }

Q_SIGNALS:
    // Share of the work done, 0 to 1.
    void progressChanged(float progress);
    // A streamed rendering can be read from its output path now (shownSpans() is known); it
    // goes on until finished().
    void streamReady();
    void finished(bool ok, const Error &error);
};

class FfmpegRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts ffmpeg with `arguments` (after the runner's leading ones); ends with exactly one
    // finished(), also when it can't start.
    virtual void start(const QStringList &arguments) = 0;
    // Stops the run; it then ends with a non-zero result code.
    virtual void cancel() = 0;
    // The same, waiting here until the run has ended (finished() is emitted before it returns):
    // for quitting, when the event loop no longer runs.
    virtual void stopNow() = 0;
    virtual bool isRunning() const = 0;
    // The last line of the log that says what went wrong (empty when none).
    virtual QString lastErrorLine() const = 0;

Q_SIGNALS:
    void logMessage(const QString &text);
    void statisticsReported(const FfmpegRunner::Statistics &statistics);
    void finished(int resultCode);
};

struct ExportJobWork {
    // Each makes a new object owned by `parent`.
    std::function<OverlayRendering *(QObject *parent)> makeOverlayRendering;
    std::function<FfmpegRun *(QObject *parent)> makeFfmpegRun;

    // The overlay movie writer and the ffmpeg program.
    static ExportJobWork standard();
};
