// A job driven through its steps with a fake overlay renderer and a fake ffmpeg run: cancelled,
// stopped by quitting, or failing at each step, and the end it then reaches, with what it
// leaves on disk.
#include "export/ExportJobWork.h"
#include "export/ExportPreset.h"
#include "export/ExportQueueItem.h"
#include "export/SubtitleOverlayRenderer.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/system/ScratchFolder.h"
#include "support/AssetTestPeer.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using State = ExportQueueItem::State;

// Runs `f` two turns of the event loop from now: a cancel posted as the job shows its step
// arrives while the fake's work still runs.
template <typename F> void later(QObject *context, F f)
{
    QTimer::singleShot(0, context, [context, f] { QTimer::singleShot(0, context, f); });
}

// What the fakes saw; shared by the fakes of one job.
struct Seen {
    bool rendererMade = false;
    bool rendererCancelled = false;
    int overlayEntries = -1; // entries of the source the request made
    bool ffmpegMade = false;
    bool ffmpegCancelled = false;
    QStringList ffmpegArguments;
    bool failRendering = false;
    bool failFfmpeg = false;
    QString mp4; // what the fake ffmpeg writes as the output
};

// Writes an empty overlay file and reports on the next turn of the event loop, unless cancelled
// before then.
class FakeOverlayRendering : public OverlayRendering {
public:
    FakeOverlayRendering(Seen *seen, QObject *parent)
        : OverlayRendering(parent)
        , m_seen(seen)
    {
        seen->rendererMade = true;
    }

    void start(const OverlayRenderRequest &request) override
    {
        m_running = true;
        if (request.makeSource) {
            std::atomic_bool never{false};
            if (auto source = request.makeSource(request.renderSize.toSize(), never))
                m_seen->overlayEntries = int(source->timeline().size());
        }
        QFile(request.outputPath).open(QIODevice::WriteOnly);
        const QString path = request.outputPath;
        later(this, [this, path] {
            m_running = false;
            if (m_cancelled || m_seen->failRendering) {
                QFile::remove(path);
                Q_EMIT finished(false, Error::make(Error::appDomain(), 1, QStringLiteral("Fake rendering failure")));
            } else {
                Q_EMIT progressChanged(0.5f);
                Q_EMIT finished(true, Error());
            }
        });
    }
    void cancel() override
    {
        m_cancelled = true;
        m_seen->rendererCancelled = true;
    }
    bool isRunning() const override { return m_running; }

private:
    Seen *m_seen;
    bool m_running = false;
    bool m_cancelled = false;
};

// A streamed overlay: ready on the next turn of the event loop, then ending as `end` says.
enum class StreamEnd {
    BeforeFfmpeg, // all written on the turn after it was ready
    AfterFfmpeg, // its reader (ffmpeg) went away first: ends 100 ms later, "reader gone"
    FailsWhileRead, // fails on the turn after it was ready
    WhenCancelled, // waits (for its reader) until cancelled
};

class FakeStreamedRendering : public OverlayRendering {
public:
    FakeStreamedRendering(Seen *seen, StreamEnd end, QObject *parent)
        : OverlayRendering(parent)
        , m_seen(seen)
        , m_end(end)
    {
        seen->rendererMade = true;
    }

    void start(const OverlayRenderRequest &request) override
    {
        EXPECT_TRUE(request.streamed);
        m_running = true;
        m_path = request.outputPath;
        QFile(m_path).open(QIODevice::WriteOnly);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT streamReady();
            switch (m_end) {
            case StreamEnd::BeforeFfmpeg: QTimer::singleShot(0, this, [this] { end(true, 0); }); break;
            case StreamEnd::AfterFfmpeg:
                QTimer::singleShot(100, this, [this] { end(false, OverlayRendering::ErrorReaderGone); });
                break;
            case StreamEnd::FailsWhileRead: QTimer::singleShot(0, this, [this] { end(false, 1); }); break;
            case StreamEnd::WhenCancelled: break;
            }
        });
    }
    void cancel() override
    {
        m_seen->rendererCancelled = true;
        if (m_running)
            QTimer::singleShot(0, this, [this] { end(false, SubtitleOverlayRenderer::ErrorCancelled); });
    }
    bool isRunning() const override { return m_running; }
    std::optional<QList<OverlaySpan>> shownSpans() const override { return QList<OverlaySpan>{{1000, 2000}}; }

private:
    void end(bool ok, int code)
    {
        if (!m_running)
            return;
        m_running = false;
        QFile::remove(m_path);
        Q_EMIT finished(ok,
                        ok ? Error() : Error::make(Error::appDomain(), code, QStringLiteral("Fake stream failure")));
    }
    Seen *m_seen;
    StreamEnd m_end;
    QString m_path;
    bool m_running = false;
};

// Writes a real MP4 into the output (the last argument) and reports on the next turn of the event
// loop; a cancelled or failing run ends with a non-zero code.
class FakeFfmpegRun : public FfmpegRun {
public:
    FakeFfmpegRun(Seen *seen, QObject *parent)
        : FfmpegRun(parent)
        , m_seen(seen)
    {
        seen->ffmpegMade = true;
    }

    void start(const QStringList &arguments) override
    {
        m_seen->ffmpegArguments = arguments;
        m_running = true;
        later(this, [this, output = arguments.last()] {
            if (!m_running)
                return;
            Q_EMIT logMessage(QStringLiteral("fake ffmpeg\n"));
            Q_EMIT statisticsReported({25, 3000});
            if (!m_cancelled && !m_seen->failFfmpeg) {
                // Written into the job's file, as ffmpeg does: the same file, truncated.
                QFile in(m_seen->mp4), out(output);
                if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                    out.write(in.readAll());
            }
            end(m_cancelled ? 255 : m_seen->failFfmpeg ? 1 : 0);
        });
    }
    void cancel() override
    {
        m_cancelled = true;
        m_seen->ffmpegCancelled = true;
    }
    void stopNow() override
    {
        if (m_running) {
            cancel();
            end(255);
        }
    }
    bool isRunning() const override { return m_running; }
    QString lastErrorLine() const override
    {
        return m_seen->failFfmpeg ? QStringLiteral("Fake ffmpeg failure") : QString();
    }

private:
    void end(int code)
    {
        m_running = false;
        Q_EMIT finished(code);
    }
    Seen *m_seen;
    bool m_running = false;
    bool m_cancelled = false;
};

enum class Action {
    None,
    CancelAtOnce, // cancelExport() as the step begins
    CancelLater, // cancelExport() on the next turn of the event loop, while the step's work runs
    ClearAtOnce, // clear() as the step begins: asks to cancel, stops nothing
    Quit, // stopNow(): as checking begins, else while the step's work runs
    Fail, // the step fails: the movie goes, the renderer or ffmpeg fails, the tags are not saved
};

struct Row {
    const char *name;
    State at;
    Action action;
    State end;
    const char *info; // start of the end text
    QList<State> steps; // every state the job went through after Waiting
    bool outputKept;
    bool ffmpegMade;
};

// A job exporting `moviePath` with the 480p preset into `folder`/movie.eng.mp4, burning in a
// text track of `cues`; null when the movie can't be read.
std::unique_ptr<ExportQueueItem> jobWithCues(const QString &moviePath, const QString &folder,
                                             const QList<FFSubtitleItemPtr> &cues)
{
    Error error;
    std::shared_ptr<FFAsset> asset(FFAsset::initWithURL(moviePath, &error));
    EXPECT_TRUE(asset) << qPrintable(error.localizedDescription());
    if (!asset)
        return nullptr;
    FFSubtitleTrackInit init;
    init.languageCode = QStringLiteral("en");
    init.subtitleStyle = FFSubtitleStyle::defaultSubtitleStyle();
    const FFSubtitleTrackPtr track = FFSubtitleTrack::makeTextCues(init, cues);
    FFAssetTestPeer::setSubtitleTracks(*asset, {track}, track);

    ExportSnapshot snapshot;
    snapshot.moviePath = moviePath;
    snapshot.asset = asset;
    snapshot.preset = presetWithIdentifier(presetsArray(), QStringLiteral("h264-480p"));
    EXPECT_TRUE(snapshot.preset);
    if (!snapshot.preset)
        return nullptr;
    return std::make_unique<ExportQueueItem>(snapshot, QDir(folder).filePath(QStringLiteral("movie.eng.mp4")));
}

} // namespace

TEST(ExportJobSteps, EveryStepEndsAsTodayWhenCancelledStoppedOrFailing)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const QString movie = TestMedia::standardMovie();
    const QString mp4 = TestMedia::standardMp4();
    // An MP4 whose tags can't be written: a fragmented one.
    const QString fragmented
        = TestMedia::generate(QStringLiteral("export-fragmented.mp4"),
                              {QStringLiteral("-i"), mp4, QStringLiteral("-c"), QStringLiteral("copy"),
                               QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov")});
    ASSERT_FALSE(movie.isEmpty());
    ASSERT_FALSE(mp4.isEmpty());
    ASSERT_FALSE(fragmented.isEmpty());

    using S = State;
    const QList<S> all{S::Checking, S::Rendering, S::Exporting, S::Postprocessing, S::Completed};
    const QList<S> toRendering{S::Checking, S::Rendering, S::Cancelled};
    const QList<S> toExporting{S::Checking, S::Rendering, S::Exporting, S::Cancelled};
    const char *cancelled = "Cancelled";
    const Row rows[] = {
        {"no action", S::Waiting, Action::None, S::Completed, "Completed in", all, true, true},
        {"cancel while checking",
         S::Checking,
         Action::CancelAtOnce,
         S::Cancelled,
         cancelled,
         {S::Checking, S::Cancelled},
         false,
         false},
        {"clear while checking",
         S::Checking,
         Action::ClearAtOnce,
         S::Cancelled,
         cancelled,
         {S::Checking, S::Cancelled},
         false,
         false},
        {"quit while checking",
         S::Checking,
         Action::Quit,
         S::Cancelled,
         cancelled,
         {S::Checking, S::Cancelled},
         false,
         false},
        {"movie gone while checking",
         S::Checking,
         Action::Fail,
         S::Failed,
         "Export failed: the movie",
         {S::Checking, S::Failed},
         false,
         false},
        {"cancel as rendering begins", S::Rendering, Action::CancelAtOnce, S::Cancelled, cancelled, toRendering, false,
         false},
        {"cancel while rendering", S::Rendering, Action::CancelLater, S::Cancelled, cancelled, toRendering, false,
         false},
        // The rendering goes to its end; the request is read then.
        {"clear while rendering", S::Rendering, Action::ClearAtOnce, S::Cancelled, cancelled, toRendering, false,
         false},
        {"quit while rendering", S::Rendering, Action::Quit, S::Cancelled, cancelled, toRendering, false, false},
        {"rendering fails",
         S::Rendering,
         Action::Fail,
         S::Failed,
         "Export failed: Fake rendering failure",
         {S::Checking, S::Rendering, S::Failed},
         false,
         false},
        {"cancel as ffmpeg starts", S::Exporting, Action::CancelAtOnce, S::Cancelled, cancelled, toExporting, false,
         true},
        {"cancel while ffmpeg runs", S::Exporting, Action::CancelLater, S::Cancelled, cancelled, toExporting, false,
         true},
        {"clear while ffmpeg runs", S::Exporting, Action::ClearAtOnce, S::Cancelled, cancelled, toExporting, false,
         true},
        {"quit while ffmpeg runs", S::Exporting, Action::Quit, S::Cancelled, cancelled, toExporting, false, true},
        {"ffmpeg fails",
         S::Exporting,
         Action::Fail,
         S::Failed,
         "Export failed: Fake ffmpeg failure",
         {S::Checking, S::Rendering, S::Exporting, S::Failed},
         false,
         true},
        // Tagging is not stopped: the job still completes.
        {"cancel while tagging", S::Postprocessing, Action::CancelAtOnce, S::Completed, "Completed in", all, true,
         true},
        {"cancel later while tagging", S::Postprocessing, Action::CancelLater, S::Completed, "Completed in", all, true,
         true},
        {"quit while tagging", S::Postprocessing, Action::Quit, S::Completed, "Completed in", all, true, true},
        // ffmpeg wrote the file whole: it stays, without its tags.
        {"tags can't be saved",
         S::Postprocessing,
         Action::Fail,
         S::Failed,
         "The file \u201cmovie.eng.mp4\u201d could not be saved.",
         {S::Checking, S::Rendering, S::Exporting, S::Postprocessing, S::Failed},
         true,
         true},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = dir.filePath(QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_TRUE(QDir().mkpath(folder));
        // A copy of the movie of its own, so that one row can take it away.
        const QString ownMovie = QDir(folder).filePath(QStringLiteral("movie.mkv"));
        ASSERT_TRUE(QFile::copy(movie, ownMovie));
        const std::unique_ptr<ExportQueueItem> owner
            = jobWithCues(ownMovie, folder,
                          {FFSubtitleItem::initWithLine(QStringLiteral("One"), 1, 2),
                           FFSubtitleItem::initWithLine(QStringLiteral("Two"), 3, 4)});
        ASSERT_TRUE(owner);
        ExportQueueItem *job = owner.get();
        const QString output = job->outfilePath();

        Seen seen;
        seen.mp4 = row.at == S::Postprocessing && row.action == Action::Fail ? fragmented : mp4;
        seen.failRendering = row.at == S::Rendering && row.action == Action::Fail;
        seen.failFfmpeg = row.at == S::Exporting && row.action == Action::Fail;
        ExportJobWork work;
        work.makeOverlayRendering = [&seen](QObject *parent) { return new FakeOverlayRendering(&seen, parent); };
        work.makeFfmpegRun = [&seen](QObject *parent) { return new FakeFfmpegRun(&seen, parent); };

        QList<State> steps;
        int ends = 0;
        QObject::connect(job, &ExportQueueItem::ended, job, [&] { ++ends; });
        QObject::connect(job, &ExportQueueItem::stateChanged, job, [&, job](State state) {
            steps.append(state);
            if (state != row.at)
                return;
            switch (row.action) {
            case Action::None: break;
            case Action::CancelAtOnce: job->cancelExport(); break;
            case Action::CancelLater: QTimer::singleShot(0, job, &ExportQueueItem::cancelExport); break;
            case Action::ClearAtOnce: job->clear(); break;
            case Action::Quit:
                if (state == S::Checking)
                    job->stopNow();
                else
                    QTimer::singleShot(0, job, &ExportQueueItem::stopNow);
                break;
            case Action::Fail:
                if (state == S::Checking)
                    QFile::remove(ownMovie);
                break;
            }
        });

        job->start(work);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, 30000)) << qPrintable(job->progressInfo());
        // Anything still posted (a late cancel, a fake's report) has its turn.
        QCoreApplication::processEvents();

        EXPECT_EQ(job->state(), row.end) << qPrintable(job->progressInfo());
        EXPECT_TRUE(job->progressInfo().startsWith(QString::fromUtf8(row.info))) << qPrintable(job->progressInfo());
        EXPECT_EQ(steps, row.steps);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(QFileInfo::exists(output), row.outputKept);
        EXPECT_FALSE(QFileInfo::exists(job->overlayPath())) << "overlay left";
        EXPECT_TRUE(QFileInfo::exists(job->logPath()));
        EXPECT_EQ(seen.ffmpegMade, row.ffmpegMade);
        if (seen.rendererMade) {
            EXPECT_EQ(seen.overlayEntries, 5) << "gap, One, gap, Two, gap";
        }
        const bool stops
            = row.action == Action::CancelAtOnce || row.action == Action::CancelLater || row.action == Action::Quit;
        EXPECT_EQ(seen.rendererCancelled, stops && row.at == S::Rendering) << "the rendering was stopped or not";
        EXPECT_EQ(seen.ffmpegCancelled, stops && row.at == S::Exporting) << "ffmpeg was stopped or not";
        if (seen.ffmpegMade) {
            // The second input is the overlay the rendering step wrote.
            EXPECT_TRUE(seen.ffmpegArguments.contains(job->overlayPath()))
                << qPrintable(seen.ffmpegArguments.join(' '));
        }
    }
}

// A streamed overlay is drawn while ffmpeg reads it: the job ends when both have, the way the
// first failure of either says; the other is stopped.
TEST(ExportJobSteps, AStreamedOverlayAndFfmpegEndTogether)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    const QString movie = TestMedia::standardMovie();
    const QString mp4 = TestMedia::standardMp4();
    ASSERT_FALSE(movie.isEmpty());
    ASSERT_FALSE(mp4.isEmpty());

    struct StreamRow {
        const char *name;
        StreamEnd streamEnd;
        bool failFfmpeg;
        bool cancel; // cancelExport() as ffmpeg starts
        State end;
        const char *info;
        bool rendererCancelled;
        bool ffmpegCancelled;
    };
    const StreamRow rows[] = {
        {"overlay written first", StreamEnd::BeforeFfmpeg, false, false, State::Completed, "Completed in", false,
         false},
        {"ffmpeg done first", StreamEnd::AfterFfmpeg, false, false, State::Completed, "Completed in", false, false},
        {"overlay fails while read", StreamEnd::FailsWhileRead, false, false, State::Failed,
         "Export failed: Fake stream failure", false, true},
        {"ffmpeg fails while the overlay waits", StreamEnd::WhenCancelled, true, false, State::Failed,
         "Export failed: Fake ffmpeg failure", true, false},
        {"cancelled while both run", StreamEnd::WhenCancelled, false, true, State::Cancelled, "Cancelled", true, true},
    };
    for (const StreamRow &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = dir.filePath(QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::unique_ptr<ExportQueueItem> owner
            = jobWithCues(movie, folder, {FFSubtitleItem::initWithLine(QStringLiteral("One"), 1, 2)});
        ASSERT_TRUE(owner);
        ExportQueueItem *job = owner.get();
        const QString output = job->outfilePath();

        Seen seen;
        seen.mp4 = mp4;
        seen.failFfmpeg = row.failFfmpeg;
        ExportJobWork work;
        work.makeOverlayRendering
            = [&seen, &row](QObject *parent) { return new FakeStreamedRendering(&seen, row.streamEnd, parent); };
        work.makeFfmpegRun = [&seen](QObject *parent) { return new FakeFfmpegRun(&seen, parent); };
        QList<State> steps;
        int ends = 0;
        QObject::connect(job, &ExportQueueItem::ended, job, [&] { ++ends; });
        QObject::connect(job, &ExportQueueItem::stateChanged, job, [&, job](State state) {
            steps.append(state);
            if (state == State::Exporting && row.cancel)
                job->cancelExport();
        });
        job->start(work);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ends > 0; }, 30000)) << qPrintable(job->progressInfo());
        QTest::qWait(150); // a late report of either has its turn
        EXPECT_EQ(job->state(), row.end) << qPrintable(job->progressInfo());
        EXPECT_TRUE(job->progressInfo().startsWith(QString::fromUtf8(row.info))) << qPrintable(job->progressInfo());
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(steps.mid(0, 3), (QList<State>{State::Checking, State::Rendering, State::Exporting}));
        EXPECT_EQ(seen.rendererCancelled, row.rendererCancelled);
        EXPECT_EQ(seen.ffmpegCancelled, row.ffmpegCancelled);
        EXPECT_EQ(QFileInfo::exists(output), row.end == State::Completed);
        EXPECT_FALSE(QFileInfo::exists(job->overlayPath())) << "overlay left";
        // ffmpeg was given the spans the stream knew when it became ready.
        EXPECT_TRUE(seen.ffmpegArguments.join(' ').contains(QStringLiteral("enable=")))
            << qPrintable(seen.ffmpegArguments.join(' '));
    }
}
