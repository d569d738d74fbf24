#include "export/ExportQueueItem.h"

#include "export/ExportQueueHub.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/system/Workspace.h"
#include "subtitles/Formatting.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QUuid>

ExportQueueItem::ExportQueueItem(QObject *parent)
    : QObject(parent), m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
      m_progressInfo(QCoreApplication::translate("ExportQueueItem", "Waiting..."))
{
}

ExportQueueItem::~ExportQueueItem() = default;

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

LV_SETTER(setOutfilePath, m_outfilePath, const QString &)
LV_SETTER(setProgressTitle, m_progressTitle, const QString &)
LV_SETTER(setProgressInfo, m_progressInfo, const QString &)
LV_SETTER(setProgress, m_progress, double)
LV_SETTER(setIndeterminate, m_indeterminate, bool)
LV_SETTER(setWaiting, m_waiting, bool)
LV_SETTER(setRendering, m_rendering, bool)
LV_SETTER(setExporting, m_exporting, bool)
LV_SETTER(setWantsToCancelExport, m_wantsToCancelExport, bool)
LV_SETTER(setExportFPS, m_exportFPS, quint64)
LV_SETTER(setLogPath, m_logPath, const QString &)
#undef LV_SETTER

void ExportQueueItem::setProgressImage(const QImage &image)
{
    m_progressImage = image;
    Q_EMIT itemChanged();
}

void ExportQueueItem::cancelExport()
{
    if (m_rendering || m_exporting) {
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
    onMainThread([this, p] {
        const double elapsed = exportStartDate.isValid() ? exportStartDate.msecsTo(QDateTime::currentDateTime()) / 1000.0 : 0;
        setProgressInfo(progressText(p, elapsed, m_exportFPS));
        setProgress(p);
    });
}

void ExportQueueItem::progressChanged(double p)
{
    onMainThread([this, p] { setProgress(p); });
}

void ExportQueueItem::finishProgress()
{
    onMainThread([this] {
        const double elapsed = exportStartDate.isValid() ? exportStartDate.msecsTo(QDateTime::currentDateTime()) / 1000.0 : 0;
        setProgressInfo(QCoreApplication::translate("ExportQueueItem", "Completed in %1")
                            .arg(durationStringWithFractions(double(float(elapsed)))));
        m_complete = true;
        setProgress(1);
        Q_EMIT itemChanged();
    });
}

void ExportQueueItem::cancelProgress()
{
    onMainThread([this] {
        setProgressInfo(QCoreApplication::translate("ExportQueueItem", "Export cancelled"));
        m_complete = true;
        m_failed = true;
        setProgress(1);
        Q_EMIT itemChanged();
    });
}

void ExportQueueItem::errorProgress(const Error &error)
{
    onMainThread([this, error] {
        setProgressInfo(error.localizedDescription());
        m_complete = true;
        m_failed = true;
        setProgress(1);
        setIndeterminate(false);
        Q_EMIT itemChanged();
    });
}
