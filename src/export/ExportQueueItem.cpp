#include "export/ExportQueueItem.h"

#include "export/ExportQueueHub.h"
#include "export/FfmpegArguments.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/system/Workspace.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "subtitles/Formatting.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <algorithm>

#include <unistd.h>

ExportQueueItem::Flags ExportQueueItem::flagsForState(State state, bool postprocessed)
{
    switch (state) {
    case State::Waiting:
        return {true, false, false, false, false};
    case State::Starting:
        return {false, false, false, false, false};
    case State::Rendering:
        return {false, true, false, false, false};
    case State::Exporting:
        return {false, false, true, false, false};
    case State::Postprocessing:
        return {false, false, true, false, true};
    case State::Completed:
        return {false, false, true, true, postprocessed};
    case State::Cancelled:
    case State::Failed:
        break;
    }
    return {false, false, true, true, false};
}

ExportQueueItem::ExportQueueItem(QObject *parent)
    : ExportQueueItem(ExportSnapshot(), QString(), parent)
{
}

ExportQueueItem::ExportQueueItem(ExportSnapshot snapshot, const QString &outfilePath, QObject *parent)
    : QObject(parent), m_snapshot(std::move(snapshot)),
      m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), m_outfilePath(outfilePath),
      m_progressInfo(QCoreApplication::translate("ExportQueueItem", "Waiting..."))
{
    if (m_snapshot.subtitlesLanguageCode.isEmpty() && m_snapshot.asset && m_snapshot.asset->currentSubtitleTrack())
        m_snapshot.subtitlesLanguageCode = m_snapshot.asset->currentSubtitleTrack()->languageCode();
}

ExportQueueItem::~ExportQueueItem()
{
    closeOutputFile();
}

void ExportQueueItem::closeOutputFile()
{
    if (m_outputFd >= 0)
        ::close(m_outputFd);
    m_outputFd = -1;
}

template <typename F>
void ExportQueueItem::onMainThread(F &&f)
{
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    QPointer<ExportQueueItem> self(this);
    QMetaObject::invokeMethod(this, [self, f = std::forward<F>(f)]() mutable {
        if (self)
            f();
    }, Qt::QueuedConnection);
}

#define LV_SETTER(name, member, type)            \
    void ExportQueueItem::name(type value)       \
    {                                            \
        if (member == value)                     \
            return;                              \
        member = value;                          \
        Q_EMIT itemChanged();                    \
    }

LV_SETTER(setProgressTitle, m_progressTitle, const QString &)
LV_SETTER(setProgressInfo, m_progressInfo, const QString &)
LV_SETTER(setProgress, m_progress, double)
LV_SETTER(setWantsToCancelExport, m_wantsToCancelExport, bool)
LV_SETTER(setExportFPS, m_exportFPS, quint64)
LV_SETTER(setLogPath, m_logPath, const QString &)
#undef LV_SETTER

void ExportQueueItem::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (state == State::Postprocessing)
        m_postprocessed = true;
    Q_EMIT itemChanged();
}

void ExportQueueItem::setProgressImage(const QImage &image)
{
    m_progressImage = image;
    Q_EMIT itemChanged();
}

FfmpegArgumentsInput ExportQueueItem::argumentsInput(const QString &overlayPath, bool overlayExists) const
{
    FfmpegArgumentsInput in;
    in.ffmpegArguments = m_snapshot.preset ? m_snapshot.preset->ffmpegArguments : QString();
    in.infilePath = m_snapshot.moviePath;
    in.outfilePath = m_outfilePath;
    in.overlayPath = overlayPath;
    in.forcedSize = m_snapshot.forcedSizeValue;
    in.overlayExists = overlayExists;
    in.subtitlesTimeOffset = m_snapshot.subtitlesTimeOffset;
    if (const FFAsset *asset = m_snapshot.asset.get()) {
        in.naturalSize = asset->naturalSize();
        in.hasCurrentSubtitleTrack = asset->currentSubtitleTrack() != nullptr;
        in.audioTrackCount = int(asset->audioTracks().size());
        in.hasCurrentAudioTrack = asset->currentAudioTrack() != nullptr;
    }
    return in;
}

SubtitleOverlayRenderer::Request ExportQueueItem::overlayRequest(const QSizeF &renderSize, const QString &overlayPath) const
{
    SubtitleOverlayRenderer::Request request;
    if (const FFAsset *asset = m_snapshot.asset.get()) {
        request.track = asset->currentSubtitleTrack();
        // ffmpeg shifts the overlay by the offset, and an overlay frame that starts after the
        // movie's end lengthens the output with a frozen picture: the overlay covers the
        // track's times that land within the movie, no more and no less. ffmpeg can't read an
        // overlay without frames, so one shifted past the end keeps a millisecond.
        request.duration = std::max(0.001, asset->duration() - overlayTimeShift(m_snapshot.subtitlesTimeOffset));
    }
    request.style = request.track ? request.track->subtitleStyle()->copy() : nullptr;
    request.renderSize = renderSize;
    request.useTitleSafeArea = m_snapshot.useTitleSafeArea;
    request.subtitlesLeftRightSpacingPercent = m_snapshot.titleSafeAreaHorizontalSpacingPercent;
    request.subtitlesBottomSpacingPercent = m_snapshot.titleSafeAreaVerticalSpacingPercent;
    request.subtitlesLanguageCode = m_snapshot.subtitlesLanguageCode;
    request.outputPath = overlayPath;
    return request;
}

void ExportQueueItem::cancelExport()
{
    if (rendering() || exporting()) {
        setWantsToCancelExport(true);
        ExportQueueHub::sharedInstance().cancelRunningWork(this);
    } else {
        ExportQueueHub::sharedInstance().deleteItem(this);
    }
}

void ExportQueueItem::clear()
{
    ExportQueueHub::sharedInstance().deleteItem(this);
}

void ExportQueueItem::revealInFinder() const
{
    Workspace::revealFile(m_outfilePath);
}

void ExportQueueItem::revealLogInFinder() const
{
    Workspace::revealFile(m_logPath);
}

QString ExportQueueItem::progressText(double p, double elapsedSeconds, quint64 fps)
{
    const float pf = float(p);
    const float remaining = float(elapsedSeconds / double(pf) * double(1 - pf));
    const QString remainingText = durationStringWithFractions(double(remaining));
    const int percent = int(p * 100);
    // Less than a second left (or nothing known yet) is no remainder to tell: "Remaining: 0 seconds." read badly.
    if (!(remaining >= 1.0f)) {
        if (fps != 0)
            return QCoreApplication::translate("ExportQueueItem", "Completed: %1%, Speed: %2 fps.").arg(percent).arg(fps);
        return QCoreApplication::translate("ExportQueueItem", "Completed: %1%.").arg(percent);
    }
    if (fps != 0) {
        return QCoreApplication::translate("ExportQueueItem", "Completed: %1%, Speed: %2 fps, Remaining: %3.")
            .arg(percent)
            .arg(fps)
            .arg(remainingText);
    }
    return QCoreApplication::translate("ExportQueueItem", "Completed: %1%, Remaining: %2.").arg(percent).arg(remainingText);
}

void ExportQueueItem::updateProgress(double p)
{
    // ffmpeg's output time runs past the movie's duration when the container states too short
    // a one (joined recordings): the text would read more than 100 per cent.
    p = std::clamp(p, 0.0, 1.0);
    onMainThread([this, p] {
        const double elapsed = m_exportStartDate.isValid() ? m_exportStartDate.msecsTo(QDateTime::currentDateTime()) / 1000.0 : 0;
        setProgressInfo(progressText(p, elapsed, m_exportFPS));
        setProgress(p);
    });
}

void ExportQueueItem::progressChanged(double p)
{
    onMainThread([this, p] { setProgress(p); });
}

void ExportQueueItem::showStage(State state, const QString &info, double progress)
{
    m_progressInfo = info;
    m_progress = progress;
    m_state = state;
    if (state == State::Postprocessing)
        m_postprocessed = true;
    Q_EMIT itemChanged();
}

void ExportQueueItem::endIn(State state, const QString &info)
{
    showStage(state, info, 1);
}

void ExportQueueItem::finishProgress()
{
    onMainThread([this] {
        const double elapsed = m_exportStartDate.isValid() ? m_exportStartDate.msecsTo(QDateTime::currentDateTime()) / 1000.0 : 0;
        endIn(State::Completed, QCoreApplication::translate("ExportQueueItem", "Completed in %1")
                                    .arg(durationStringWithFractions(double(float(elapsed)))));
    });
}

void ExportQueueItem::cancelProgress()
{
    onMainThread([this] { endIn(State::Cancelled, QCoreApplication::translate("ExportQueueItem", "Cancelled")); });
}

void ExportQueueItem::errorProgress(const Error &error)
{
    onMainThread([this, error] { endIn(State::Failed, error.localizedDescription()); });
}
