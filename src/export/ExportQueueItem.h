#pragma once
// One export job: one snapshot of a movie (what to read, how to place and time the
// subtitles, which preset), the file it writes, and one state from Waiting to an end state.
// The window binds to flags derived from that state. Owned by the ExportQueueHub, which alone
// moves the state on; every shown field changes on the main thread only.
#include "export/ExportSnapshot.h"
#include "export/FfmpegArguments.h"
#include "export/SubtitleOverlayRenderer.h"
#include "platform/mp4/MP4File.h"
#include "platform/system/Error.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>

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
    // Starting: taken off the queue, neither rendering nor running ffmpeg yet (also between
    // the overlay's end and the ffmpeg run).
    enum class State { Waiting, Starting, Rendering, Exporting, Postprocessing, Completed, Cancelled, Failed };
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
    ~ExportQueueItem() override;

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

    // What the argument builder and the overlay renderer get from this job, read from the
    // snapshot and (for tracks and sizes) from its asset now.
    FfmpegArgumentsInput argumentsInput(const QString &overlayPath, bool overlayExists) const;
    SubtitleOverlayRenderer::Request overlayRequest(const QSizeF &renderSize, const QString &overlayPath) const;

    // --- Actions ---
    // Rendering or exporting: flags the job and stops its work; otherwise removes it.
    Q_INVOKABLE void cancelExport();
    // Hands the job to the hub's deleteItem.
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

private:
    friend class ExportQueueHub;

    Flags flags() const { return flagsForState(m_state, m_postprocessed); }
    template <typename F>
    void onMainThread(F &&f);
    // Main thread; the hub's steps.
    void setState(State state);
    void setProgressInfo(const QString &info);
    void setProgress(double progress);
    void setWantsToCancelExport(bool on);
    void setExportFPS(quint64 fps);
    void setLogPath(const QString &path);
    // Moves to `state` showing `info` and `progress`; observers are told once, so none sees
    // the new state with the last stage's text or fraction.
    void showStage(State state, const QString &info, double progress);
    void endIn(State state, const QString &info);
    bool hasOutputFile() const { return m_outputFd >= 0; }
    void closeOutputFile();

    ExportSnapshot m_snapshot;
    QString m_uuid;
    QString m_outfilePath;
    State m_state = State::Waiting;
    bool m_postprocessed = false;       // history, not state: Postprocessing was entered
    bool m_wantsToCancelExport = false; // the user's request, read by the hub's steps
    QImage m_progressImage;
    QString m_progressTitle;
    QString m_progressInfo;
    double m_progress = 0;
    quint64 m_exportFPS = 0;
    QString m_logPath;

    // Run state, the hub's alone.
    QDateTime m_exportStartDate;
    QString m_exportLog;
    // The output file this job created (only such a job may delete it), held open so that no
    // other file can take its identity (device and inode) while the job runs: a file put in its
    // place is told apart. Closed when the job ends, or lets go of the file.
    int m_outputFd = -1;
};
