#pragma once
// One export job: one snapshot of a movie (what to read, how to place and time the subtitles,
// which preset), the file it writes, and the steps that make it, in this order:
//
//   Checking        the preset, the movie, the output size, the room on disk; the output name
//                   is taken (an empty file this job alone may delete) and the subtitles to
//                   burn in are copied from the movie's current track (ExportOverlay);
//   Rendering       the overlay movie is rendered from those copies (skipped without subtitles);
//                   it is streamed: once its timeline is known ffmpeg starts and reads it
//                   through a pipe while the rest is drawn;
//   Exporting       ffmpeg runs (and the overlay is drawn on); the step ends when both have;
//   Postprocessing  an MP4 output gets its tags, cover and chapters (skipped for other files);
//   Completed, Cancelled or Failed.
//
// The job moves itself from step to step and reports each move with stateChanged() and the
// end with ended(); its state is the step it is in. The long work of a step is done by the
// objects ExportJobWork makes, which report back on the main thread. A cancel request is
// read when a step ends; Rendering and Exporting are also stopped at once by cancelExport().
// Every shown field changes on the main thread only.
#include "export/ExportJobWork.h"
#include "export/ExportOverlay.h"
#include "export/ExportSnapshot.h"
#include "export/FfmpegArguments.h"
#include "platform/mp4/MP4File.h"
#include "platform/system/Error.h"
#include "platform/system/PowerAssertion.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QThread;

class ExportQueueItem : public QObject, public MP4FileDelegate {
    Q_OBJECT
    Q_PROPERTY(QString uuid READ uuid CONSTANT)
    Q_PROPERTY(QString outfilePath READ outfilePath CONSTANT)
    Q_PROPERTY(QImage progressImage READ progressImage NOTIFY itemChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY itemChanged)
    Q_PROPERTY(QString progressInfo READ progressInfo NOTIFY itemChanged)
    Q_PROPERTY(double progress READ progress NOTIFY itemChanged)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY itemChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY itemChanged)
    Q_PROPERTY(bool rendering READ rendering NOTIFY itemChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY itemChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY itemChanged)
    Q_PROPERTY(bool wantsToCancelExport READ wantsToCancelExport NOTIFY itemChanged)
    Q_PROPERTY(quint64 exportFPS READ exportFPS NOTIFY itemChanged)
    Q_PROPERTY(QString logPath READ logPath NOTIFY itemChanged)

public:
    // The job's step (see above); Waiting before start().
    enum class State { Waiting, Checking, Rendering, Exporting, Postprocessing, Completed, Cancelled, Failed };
    Q_ENUM(State)

    // The flags a state shows. `postprocessed`: the job went through Postprocessing (a
    // Completed job then keeps its bar indeterminate).
    struct Flags {
        bool waiting, rendering, exporting, complete, indeterminate;
        bool operator==(const Flags &) const = default;
    };
    static Flags flagsForState(State state, bool postprocessed);

    // A job with an empty snapshot (tests, placeholders).
    explicit ExportQueueItem(QObject *parent = nullptr);
    // A job writing `outfilePath` from `snapshot`; the language code is taken from the
    // asset's current subtitle track when the snapshot has none.
    ExportQueueItem(ExportSnapshot snapshot, const QString &outfilePath, QObject *parent = nullptr);
    ~ExportQueueItem() override; // waits for a tagging worker still running

    const ExportSnapshot &snapshot() const { return m_snapshot; }
    State state() const { return m_state; }

    QString uuid() const { return m_uuid; }
    QString outfilePath() const { return m_outfilePath; }
    QImage progressImage() const { return m_progressImage; }
    QString progressTitle() const { return m_progressTitle; }
    QString progressInfo() const { return m_progressInfo; }
    double progress() const { return m_progress; }
    bool indeterminate() const { return flags().indeterminate; }
    bool waiting() const { return flags().waiting; }
    bool rendering() const { return flags().rendering; }
    bool exporting() const { return flags().exporting; }
    bool complete() const { return flags().complete; }
    bool wantsToCancelExport() const { return m_wantsToCancelExport; }
    quint64 exportFPS() const { return m_exportFPS; }
    QString logPath() const { return m_logPath; }
    // The job ended Cancelled or Failed.
    bool failed() const { return m_state == State::Cancelled || m_state == State::Failed; }

    void setProgressImage(const QImage &image);
    void setProgressTitle(const QString &title);

    // scratch folder / uuid.ap4h
    QString overlayPath() const;
    // "Export Log yyyy-MM-dd_H-mm-ss.txt" for `end`, local time.
    static QString exportLogFileName(const QDateTime &end);

    // What the argument builder gets from this job, read from the snapshot and (for tracks and
    // sizes) from its asset now.
    FfmpegArgumentsInput argumentsInput(const QString &overlayPath, bool overlayExists) const;

    // --- The steps ---
    // Starts the steps with `work` (a Waiting job only; otherwise nothing happens).
    void start(const ExportJobWork &work);
    // Asks the job to end Cancelled when its current step ends, without stopping the step's
    // work (a Postprocessing job still ends Completed or Failed).
    void askToCancel();
    // Quitting: stops the step's work and ends the job Cancelled before this returns, without
    // the event loop (a Postprocessing job is left to end by itself).
    void stopNow();
    // Drops the job's share of the movie (a job that ended and leaves the queue).
    void releaseAsset();

    // --- Actions ---
    // Rendering or exporting (or ended): asks to cancel and stops the running work;
    // otherwise asks to be removed.
    Q_INVOKABLE void cancelExport();
    // Waiting or complete: asks to be removed; otherwise asks to cancel.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void revealInFinder() const;
    Q_INVOKABLE void revealLogInFinder() const;

    // --- Progress: any thread; the work is done on the main thread ---
    void updateProgress(double p);
    void progressChanged(double p) override; // the tagging layer's save progress
    void finishProgress();
    void cancelProgress();
    void errorProgress(const Error &error);

    // The status text of updateProgress for fraction p, `elapsed` seconds after the start.
    static QString progressText(double p, double elapsedSeconds, quint64 fps);

Q_SIGNALS:
    void itemChanged();
    // The job moved to `state` (after the shown fields changed).
    void stateChanged(ExportQueueItem::State state);
    // The steps ended (Completed, Cancelled or Failed); the job holds no work any more.
    void ended();
    // clear() or cancelExport() of a job that is waiting or complete: its queue removes it.
    void removalRequested();

private:
    enum class Outcome { Completed, Cancelled, Failed };

    Flags flags() const { return flagsForState(m_state, m_postprocessed); }
    template <typename F> void onMainThread(F &&f);
    void setProgressInfo(const QString &info);
    void setProgress(double progress);
    void setWantsToCancelExport(bool on);
    void setExportFPS(quint64 fps);
    void setLogPath(const QString &path);
    // Moves to `state` showing `info` and `progress`; observers are told once, so none sees
    // the new state with the last step's text or fraction.
    void showStage(State state, const QString &info, double progress);
    void endIn(State state, const QString &info);

    // The steps, on the main thread.
    void check();
    void prepareOverlay(const QSize &renderSize);
    void overlayStreamReady();
    void overlayFinished(bool ok, const Error &error);
    static Error overlayError(const Error &error);
    void runFfmpeg();
    // Ends the job Failed when its movie was deleted or moved; true then.
    bool endIfMovieIsGone();
    void ffmpegProgressed(const FfmpegRunner::Statistics &statistics);
    void ffmpegFinished(int resultCode);
    // ffmpeg's run and any streamed overlay have both ended.
    void ffmpegEnded(int resultCode);
    void finish();
    void taggingFinished(bool saved, const Error &error);
    // Ends the steps: saves the log, removes the overlay (and, unless Completed, the output
    // this job created), sets the end state and emits ended().
    void end(Outcome outcome, const Error &error = Error());
    bool running() const;
    // An error when the export folder lacks the room the output needs.
    std::optional<Error> checkFreeSpace(const FfmpegArgumentsResult &args) const;
    void saveLog();
    // Tells the desktop that the output was written: "Export Completed", or, when its tags
    // could not be saved (the job ends Failed, the file stays), "Export Failed" with that said.
    void notifyWritten(bool tagsNotSaved) const;
    bool hasOutputFile() const { return m_outputFd >= 0; }
    void closeOutputFile();

    ExportSnapshot m_snapshot;
    QString m_uuid;
    QString m_outfilePath;
    State m_state = State::Waiting;
    bool m_postprocessed = false; // history, not state: Postprocessing was entered
    bool m_wantsToCancelExport = false; // the user's request, read when a step ends
    QImage m_progressImage;
    QString m_progressTitle;
    QString m_progressInfo;
    double m_progress = 0;
    quint64 m_exportFPS = 0;
    QString m_logPath;

    // Run state, main thread.
    ExportJobWork m_work;
    ExportOverlay m_overlay; // copied in Checking, drawn in Rendering
    bool m_overlayRendered = false; // an overlay movie is there for ffmpeg (written, or streaming)
    std::optional<QList<OverlaySpan>> m_overlayShownSpans; // where that movie draws something (set with it)
    QPointer<OverlayRendering> m_overlayRendering;
    QPointer<FfmpegRun> m_ffmpeg;
    QString m_ffmpegLastLine;
    std::optional<int> m_ffmpegResult; // a run that ended while its streamed overlay was still written
    std::optional<Error> m_overlayFailure; // a streamed overlay that failed while ffmpeg read it
    QThread *m_tagging = nullptr; // the tagging worker while it runs
    PowerAssertion m_powerAssertion; // held while ffmpeg runs
    QDateTime m_exportStartDate;
    QString m_exportLog;
    // The output file this job created (only such a job may delete it), held open so that no
    // other file can take its identity (device and inode) while the job runs: a file put in its
    // place is told apart. Closed when the job ends, or lets go of the file.
    int m_outputFd = -1;
};
