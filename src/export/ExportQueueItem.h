#pragma once
// One export job: a snapshot of a movie document (what to read, where to write, with which
// preset, how to place and time the subtitles) and the job's shown state. Owned by the
// ExportQueueHub; its shown fields change on the main thread only.
#include "export/ExportPreset.h"
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbItem.h"
#include "platform/mp4/MP4File.h"
#include "platform/system/Error.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class FFAsset;

class ExportQueueItem : public QObject, public MP4FileDelegate {
    Q_OBJECT
    Q_PROPERTY(QString uuid READ uuid CONSTANT)
    Q_PROPERTY(QString outfilePath READ outfilePath NOTIFY itemChanged)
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
    explicit ExportQueueItem(QObject *parent = nullptr);
    ~ExportQueueItem() override;

    // --- Snapshot (filled before addItem) ---
    QString infilePath;
    QString m_outfilePath;
    ExportPresetPtr exportPreset;
    std::shared_ptr<FFAsset> asset;
    std::optional<QSizeF> forcedSizeValue;
    double subtitlesTimeOffset = 0;
    bool useTitleSafeArea = false;
    double subtitlesBottomSpacingPercent = 0;
    double subtitlesLeftRightSpacingPercent = 0;
    QString subtitlesLanguageCode;
    TMDbItemPtr currentTMDbItem;
    TMDbInfoItemPtr currentTMDbInfoItem;
    QImage currentPoster;

    // --- Run state ---
    QDateTime exportStartDate;
    QString exportLog;
    // True once this job created its output file; only then may it delete it again.
    bool createdOutputFile = false;

    QString uuid() const { return m_uuid; }
    QString outfilePath() const { return m_outfilePath; }
    QImage progressImage() const { return m_progressImage; }
    QString progressTitle() const { return m_progressTitle; }
    QString progressInfo() const { return m_progressInfo; }
    double progress() const { return m_progress; }
    bool indeterminate() const { return m_indeterminate; }
    bool waiting() const { return m_waiting; }
    bool rendering() const { return m_rendering; }
    bool exporting() const { return m_exporting; }
    bool complete() const { return m_complete; }
    bool wantsToCancelExport() const { return m_wantsToCancelExport; }
    quint64 exportFPS() const { return m_exportFPS; }
    QString logPath() const { return m_logPath; }
    // The job ended in a cancelled or failed state (not Completed).
    bool failed() const { return m_failed; }

    void setOutfilePath(const QString &path);
    void setProgressImage(const QImage &image);
    void setProgressTitle(const QString &title);
    void setProgressInfo(const QString &info);
    void setProgress(double progress);
    void setIndeterminate(bool on);
    void setWaiting(bool on);
    void setRendering(bool on);
    void setExporting(bool on);
    void setWantsToCancelExport(bool on);
    void setExportFPS(quint64 fps);
    void setLogPath(const QString &path);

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
    template <typename F>
    void onMainThread(F &&f);

    QString m_uuid;
    QImage m_progressImage;
    QString m_progressTitle;
    QString m_progressInfo;
    double m_progress = 0;
    bool m_indeterminate = false;
    bool m_waiting = true;
    bool m_rendering = false;
    bool m_exporting = false;
    bool m_complete = false;
    bool m_failed = false;
    bool m_wantsToCancelExport = false;
    quint64 m_exportFPS = 0;
    QString m_logPath;
};
