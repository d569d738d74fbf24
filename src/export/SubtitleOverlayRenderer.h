#pragma once
// Renders the transparent overlay movie that ffmpeg lays over the picture, from an
// OverlayFrameSource (text cues, or the pictures of a styled or bitmap track): one frame per
// entry of the source's timeline, held for the entry's duration; blank entries reuse one
// transparent frame. Frames are ProRes 4444 with alpha in a QuickTime movie at time base 1/1000.
//
// start() returns at once; the source is made and its frames drawn and encoded on worker
// threads (a bounded window of frames ahead of the writer, written in timeline order) and the
// signals arrive on the thread that owns the renderer (the main thread). A streamed request
// writes the movie into a pipe instead of a file: streamReady() comes once the timeline is
// known and the pipe is there, and the writer keeps pace with its reader.
#include "export/ExportJobWork.h"
#include "platform/system/Error.h"

#include <QObject>

#include <memory>

class SubtitleOverlayRenderer : public OverlayRendering {
    Q_OBJECT

public:
    using Request = OverlayRenderRequest;

    // Error codes in Error::appDomain().
    enum ErrorCode {
        ErrorCancelled = 410, // cancel() was called
        ErrorInvalidSize = 411, // the render size has no pixels
        ErrorWriterFailed = 412, // the movie could not be created or finished
        ErrorReaderGone = OverlayRendering::ErrorReaderGone, // a streamed movie's reader closed the pipe early
    };

    explicit SubtitleOverlayRenderer(QObject *parent = nullptr);
    ~SubtitleOverlayRenderer() override; // cancels and waits for the workers

    // Deletes any file at outputPath, creates its folder, and renders in the background.
    // Ends with exactly one finished() (after a cancel too). A second start while one runs
    // is refused with finished(false, ...) posted for it. progressChanged reports the share
    // of entries written before the current one (0, 1/n, ...), then 1 when finished.
    void start(const Request &request) override;
    // Stops promptly; the partial movie is deleted and finished(false, ErrorCancelled)
    // follows. Does nothing when idle.
    void cancel() override;
    bool isRunning() const override;
    // The stretches of the last movie written (or, streamed, being written) whose frames draw
    // something (a drawn entry's frame, up to the next entry's; the movie ends on a blank one).
    std::optional<QList<OverlaySpan>> shownSpans() const override { return m_shownSpans; }

private:
    struct Run;
    // Everything after the start, on the coordinator thread; false with `error` on failure or
    // cancel.
    bool render(Run &run, Error *error);
    std::shared_ptr<Run> m_run;
    std::optional<QList<OverlaySpan>> m_shownSpans;
};
