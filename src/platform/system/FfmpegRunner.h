#pragma once
// Runs the ffmpeg program as a child process with an argument list (no shell, no quoting):
// log lines from its standard error, statistics from "-progress pipe:1", the result code at
// the end. Lives on the thread that created it (the main thread); every signal arrives there.
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <cstdint>

class QTimer;

class FfmpegRunner : public QObject {
    Q_OBJECT
public:
    struct Statistics {
        float fps = 0; // video frames per second
        int64_t outTimeMs = 0; // output produced so far, milliseconds
    };

    // Result code of a run that could not start (no ffmpeg program, or it would not run).
    static constexpr int FailedToStartCode = -1;

    explicit FfmpegRunner(QObject *parent = nullptr);
    ~FfmpegRunner() override; // kills a run still in progress

    // The ffmpeg program found on PATH; empty when there is none.
    static QString ffmpegProgram();
    // The arguments put before the job's own: no terminal input, machine-readable progress.
    static QStringList leadingArguments();

    // Starts `ffmpeg leadingArguments() arguments` and returns at once. A run that can't
    // start still ends with finished(FailedToStartCode), posted to the event loop.
    void start(const QStringList &arguments);
    // Stops the run in progress: terminate, then kill after `graceMs`. The run then ends
    // with a non-zero result code. Does nothing when idle.
    void cancel(int graceMs = 5000);
    // The same, waiting here (up to twice `graceMs`) until the run has ended: for quitting,
    // when the event loop no longer runs. finished() is emitted before it returns.
    void stopNow(int graceMs = 3000);
    bool isRunning() const;

    // The last line of ffmpeg's log that says what went wrong (empty when none).
    QString lastErrorLine() const { return m_lastErrorLine; }

Q_SIGNALS:
    void logMessage(const QString &text); // one line, line end included
    void statisticsReported(const FfmpegRunner::Statistics &statistics);
    void finished(int resultCode);

private:
    void readProgress();
    void readLog();
    void processLogLine(const QString &line);
    void end(int resultCode);

    QProcess *m_process = nullptr;
    QTimer *m_killTimer = nullptr;
    QByteArray m_progressBuffer;
    QByteArray m_logBuffer;
    Statistics m_current;
    QString m_lastErrorLine;
    bool m_running = false;
};
