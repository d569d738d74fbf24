/*
 * Runs one ffmpeg process at a time and turns its two output streams into signals. A start clears
 * what the previous run left, then standard output flows through readProgress() into the
 * statistics, and standard error through readLog() and processLogLine() into the last error line.
 * Normal exits, crashes and failed starts meet in end(), which reports the result once per run. A
 * stop request only signals the process; the result still comes through its finished handler.
 */
#include "platform/system/FfmpegRunner.h"

#include "platform/system/Logging.h"

#include <QStandardPaths>
#include <QTimer>

FfmpegRunner::FfmpegRunner(QObject *parent)
    : QObject(parent)
{
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, [this] {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            qCInfo(lcExport, "ffmpeg did not stop in time; killing it");
            m_process->kill();
        }
    });
}

FfmpegRunner::~FfmpegRunner()
{
    // Disconnecting comes first: waitForFinished() would otherwise deliver finished() to handlers
    // of an object being destroyed.
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

QString FfmpegRunner::ffmpegProgram() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

QStringList FfmpegRunner::leadingArguments()
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-progress"), QStringLiteral("pipe:1"),
            QStringLiteral("-nostats")};
}

bool FfmpegRunner::isRunning() const { return m_running; }

void FfmpegRunner::start(const QStringList &arguments)
{
    // A refused start emits no finished() of its own and leaves the current run's state untouched.
    if (m_running) {
        qCWarning(lcExport, "ffmpeg runner: a run is already in progress");
        return;
    }
    m_running = true;
    m_current = {};
    m_lastErrorLine.clear();
    m_progressBuffer.clear();
    m_logBuffer.clear();

    const QString program = ffmpegProgram();
    if (program.isEmpty()) {
        m_lastErrorLine = tr("The ffmpeg program was not found on PATH.");
        // Queued so that finished() never arrives inside start(); until it runs, isRunning() stays
        // true.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT logMessage(m_lastErrorLine + QLatin1Char('\n'));
                end(FailedToStartCode);
            },
            Qt::QueuedConnection);
        return;
    }

    // A slot of finished() may start the next run while the old process is still emitting its
    // signal, so it can't be deleted on the spot.
    if (m_process)
        m_process->deleteLater();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setInputChannelMode(QProcess::ManagedInputChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &FfmpegRunner::readProgress);
    connect(m_process, &QProcess::readyReadStandardError, this, &FfmpegRunner::readLog);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start has no finished() from QProcess to follow; after a crash the handler
        // below ends the run.
        if (error != QProcess::FailedToStart)
            return;
        m_lastErrorLine = tr("ffmpeg could not be started: %1").arg(m_process->errorString());
        Q_EMIT logMessage(m_lastErrorLine + QLatin1Char('\n'));
        end(FailedToStartCode);
    });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // Output may still be unread at exit, so both streams are drained before the result is
        // reported. A last log line without a line end is passed on as well.
        readProgress();
        readLog();
        if (!m_logBuffer.isEmpty()) {
            processLogLine(QString::fromUtf8(m_logBuffer));
            m_logBuffer.clear();
        }
        if (status != QProcess::NormalExit) {
            // Whatever ffmpeg logged last is not why it died.
            m_lastErrorLine = tr("ffmpeg stopped unexpectedly.");
            Q_EMIT logMessage(m_lastErrorLine + QLatin1Char('\n'));
        }
        // A crash or kill leaves no usable exit code, so it shares the code of a failed start.
        end(status == QProcess::NormalExit ? exitCode : FailedToStartCode);
    });

    const QStringList all = leadingArguments() + arguments;
    qCInfo(lcExport, "Running %s with %lld arguments", qPrintable(program), qlonglong(all.size()));
    m_process->start(program, all, QIODevice::ReadOnly);
    m_process->closeWriteChannel();
}

void FfmpegRunner::cancel(int graceMs)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    // Returns at once; end() stops this timer if the process obeys in time.
    m_killTimer->start(graceMs);
}

void FfmpegRunner::stopNow(int graceMs)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    // The wait itself makes QProcess emit finished(), so end() has run without an event loop.
    if (!m_process->waitForFinished(graceMs)) {
        qCInfo(lcExport, "ffmpeg did not stop in time; killing it");
        m_process->kill();
        m_process->waitForFinished(graceMs);
    }
}

void FfmpegRunner::end(int resultCode)
{
    // The flag makes a second ending of the same run harmless. It is cleared, and the timer
    // stopped, before the signal, so a slot can call start() directly.
    if (!m_running)
        return;
    m_running = false;
    m_killTimer->stop();
    Q_EMIT finished(resultCode);
}

void FfmpegRunner::readProgress()
{
    if (!m_process)
        return;
    m_progressBuffer += m_process->readAllStandardOutput();
    qsizetype nl;
    // Data arrives in arbitrary pieces; an incomplete line stays in the buffer for the next call.
    while ((nl = m_progressBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_progressBuffer.left(nl).trimmed();
        m_progressBuffer.remove(0, nl + 1);
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "fps") {
            m_current.fps = value.toFloat();
        } else if (key == "out_time_us") {
            // "out_time_ms" is in microseconds too; "N/A" before the first frame.
            bool ok = false;
            // For example "out_time_us=1500000" gives 1500 ms. A value that isn't a number keeps
            // the previous time.
            const qlonglong us = value.toLongLong(&ok);
            if (ok)
                m_current.outTimeMs = us / 1000;
        } else if (key == "progress") {
            // ffmpeg ends each block of values with this key, so one signal carries the whole
            // block.
            Q_EMIT statisticsReported(m_current);
        }
    }
}

void FfmpegRunner::readLog()
{
    if (!m_process)
        return;
    m_logBuffer += m_process->readAllStandardError();
    qsizetype nl;
    while ((nl = m_logBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_logBuffer.left(nl + 1);
        m_logBuffer.remove(0, nl + 1);
        processLogLine(QString::fromUtf8(line));
    }
}

void FfmpegRunner::processLogLine(const QString &line)
{
    Q_EMIT logMessage(line);
    const QString t = line.trimmed();
    // ffmpeg closes a failed run with "Conversion failed!"; the line before says why.
    if (!t.isEmpty() && t != QLatin1String("Conversion failed!") && !t.startsWith(QLatin1String("Exiting normally")))
        m_lastErrorLine = t;
}
