/*
 * Supplies the factories an export job normally uses: one makes the subtitle overlay renderer, the
 * other an adapter that puts FfmpegRunner behind the FfmpegRun interface. The adapter passes calls
 * down to its runner and the runner's signals up as its own.
 */
#include "export/ExportJobWork.h"

#include "export/SubtitleOverlayRenderer.h"

namespace {

// The ffmpeg program through the platform's runner.
class FfmpegProgramRun : public FfmpegRun {
public:
    explicit FfmpegProgramRun(QObject *parent)
        : FfmpegRun(parent)
        , m_runner(new FfmpegRunner(this))
    {
        // Connected signal to signal, so listeners need to know only this object; the runner is
        // its child and is destroyed with it.
        connect(m_runner, &FfmpegRunner::logMessage, this, &FfmpegRun::logMessage);
        connect(m_runner, &FfmpegRunner::statisticsReported, this, &FfmpegRun::statisticsReported);
        connect(m_runner, &FfmpegRunner::finished, this, &FfmpegRun::finished);
    }

    void start(const QStringList &arguments) override { m_runner->start(arguments); }
    void cancel() override { m_runner->cancel(); }
    void stopNow() override { m_runner->stopNow(); }
    bool isRunning() const override { return m_runner->isRunning(); }
    QString lastErrorLine() const override { return m_runner->lastErrorLine(); }

private:
    FfmpegRunner *m_runner;
};

} // namespace

ExportJobWork ExportJobWork::standard()
{
    ExportJobWork work;
    work.makeOverlayRendering
        = [](QObject *parent) -> OverlayRendering * { return new SubtitleOverlayRenderer(parent); };
    work.makeFfmpegRun = [](QObject *parent) -> FfmpegRun * { return new FfmpegProgramRun(parent); };
    return work;
}
