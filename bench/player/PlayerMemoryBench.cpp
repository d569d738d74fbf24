// Memory across repeated open and close of one generated 720p movie (10 s, H.264 and AAC, a
// subtitle stream). Each round opens the movie, plays it (a second, or --play MS), closes it and lets the
// event loop run; the resident size is read from /proc/self/statm after every round. Three
// subjects run one after another in the same process:
//   document  the application's document: window, player view, asset, metadata
//   session   the widget-free player session with the software renderer, and the asset
//   libmpv    the peer: a bare libmpv handle with the software render API playing the file
// For each it prints the resident size after rounds 1, 10 and the last, and the growth from
// round 10 to the last, which stays within a few MB when the memory reaches a plateau.
//
//   lumivane_bench_player_memory [--rounds N] [--movie FILE] [--only document|session|libmpv] [--trim] [--play MS]
// --trim also prints the size after malloc_trim, which hands freed heap back to the system.
#include "app/Defaults.h"
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFPlayerSession.h"
#include "settings/Settings.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <mpv/client.h>
#include <mpv/render.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <unistd.h>

namespace {

// Upper limit for a single wait on the player or the document. A round that reaches it returns
// false, which ends that subject.
constexpr int kWaitMs = 20000;
// Length of playback in a round, shared by the three round functions; main may replace it from
// --play before the first round starts.
int playMs = 1000;

// Field two of statm counts resident pages, so it is multiplied by the page size: 25600 pages of
// 4096 bytes give 100 MB. Returns 0 when the file can't be read or has too few fields.
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

int threadCount()
{
    // The kernel keeps one directory per live thread here, so the count includes the main thread
    // and those started by libraries.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Lets queued events and deferred deletions run.
void settle()
{
    // Deleting one object can queue the deletion of others, so a single pass may not be enough;
    // five passes take about 200 ms. main never enters exec(), so deferred deletions are asked for
    // by name.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(40);
    }
}

// Returns an empty path when the subtitle file can't be written or ffmpeg fails, which main turns
// into exit code 2.
QString makeMovie(const QString &folder)
{
    const QString srt = folder + QStringLiteral("/bench.srt");
    QFile f(srt);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("1\n00:00:01,000 --> 00:00:03,000\nFirst line\n\n2\n00:00:05,000 --> 00:00:07,000\nSecond line\n");
    // Closing writes out the buffered text; ffmpeg is another process and would otherwise read an
    // incomplete file.
    f.close();
    const QString movie = folder + QStringLiteral("/bench.mkv");
    QProcess ffmpeg;
    // With no -map, ffmpeg takes one stream of each kind: video from the first input, sound from
    // the second, subtitles from the third.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"),
                  QStringLiteral("error"),
                  QStringLiteral("-y"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1280x720:rate=25:duration=10"),
                  QStringLiteral("-f"),
                  QStringLiteral("lavfi"),
                  QStringLiteral("-i"),
                  QStringLiteral("sine=frequency=440:duration=10"),
                  QStringLiteral("-i"),
                  srt,
                  QStringLiteral("-c:v"),
                  QStringLiteral("libx264"),
                  QStringLiteral("-preset"),
                  QStringLiteral("veryfast"),
                  QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"),
                  QStringLiteral("-c:a"),
                  QStringLiteral("aac"),
                  QStringLiteral("-c:s"),
                  QStringLiteral("srt"),
                  movie});
    // Also true when ffmpeg could not be started, since waitForFinished then returns false at
    // once.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return movie;
}

// One subject's rounds; returns false when a round failed.
bool trim = false;

// Runs the rounds in order and stops at the first failure without printing a summary. The figures
// printed at the end cover the whole process, so a later subject's sizes and counts include what
// earlier ones left.
bool runRounds(const char *name, int rounds, const std::function<bool()> &round)
{
    QList<double> rss;
    QList<double> trimmed;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        if (!round()) {
            std::fprintf(stderr, "%s: round %d failed\n", name, i + 1);
            return false;
        }
        // Must come before the measurement, or objects still waiting for deletion would count as
        // growth.
        settle();
        rss.append(residentMB());
        // The size is recorded before trimming, but the next round then starts from the trimmed
        // heap, so the untrimmed figures of a --trim run differ in meaning from those of a run
        // without it.
        if (trim) {
            malloc_trim(0);
            trimmed.append(residentMB());
        }
    }
    // Index of the round that growth is measured from: 20 rounds give index 9, the tenth round; 5
    // rounds give index 4, the last one, and a growth of zero.
    const int mid = std::min(10, rounds) - 1;
    // The time per round includes playback and the settling, so by default it can't fall much
    // below 1.2 s.
    std::printf("%-9s RSS after round 1 %7.1f MB, round %d %7.1f MB, round %d %7.1f MB; growth %d..%d %+6.1f MB "
                "(%.0f ms a round)\n",
                name, rss.first(), mid + 1, rss.at(mid), rounds, rss.last(), mid + 1, rounds, rss.last() - rss.at(mid),
                double(timer.elapsed()) / rounds);
    QStringList all;
    for (double mb : rss)
        all << QString::number(mb, 'f', 0);
    std::printf("          left behind: %d threads, %d widgets, %d objects under the application\n", threadCount(),
                int(QApplication::allWidgets().size()), int(qApp->children().size()));
    std::printf("          each round: %s\n", qPrintable(all.join(QLatin1Char(' '))));
    if (trim) {
        all.clear();
        for (double mb : trimmed)
            all << QString::number(mb, 'f', 0);
        std::printf("          trimmed:    %s\n", qPrintable(all.join(QLatin1Char(' '))));
    }
    // Output to a pipe or file is held in a buffer; flushing keeps this subject's results even if
    // a later one crashes.
    std::fflush(stdout);
    return true;
}

bool documentRound(const QString &movie)
{
    DocumentController &controller = DocumentController::sharedDocumentController();
    // The QPointer turns null when the document is destroyed, which is how the end of this round
    // is recognised.
    QPointer<Document> document = controller.openDocument(movie);
    if (!document)
        return false;
    DocumentWindowController *window = controller.windowControllerFor(document);
    // The wait runs the event loop, so the document may vanish meanwhile; testing it first keeps
    // the window from being used after that.
    if (!QTest::qWaitFor([&] { return document && window->playerIsSetUp(); }, kWaitMs))
        return false;
    window->playback()->play();
    QTest::qWait(playMs);
    window->close();
    // Closing the window is not enough: the round succeeds only once the document itself has been
    // deleted.
    return QTest::qWaitFor([&] { return document.isNull(); }, kWaitMs);
}

bool sessionRound(const QString &movie)
{
    // Declared before the session, which gets a bare pointer to it, so that the session is
    // destroyed first on every return.
    std::unique_ptr<FFAsset> asset = FFAsset::initWithURL(movie, nullptr);
    if (!asset)
        return false;
    FFPlayerSession session;
    int frames = 0;
    // Counts a frame only when rendering gave an image, so a session that signals but draws
    // nothing fails the round.
    QObject::connect(&session, &FFPlayerSession::frameReady, &session, [&] {
        if (!session.renderSoftwareFrame(QSize(1280, 720), false).isNull())
            ++frames;
    });
    session.createSoftwareRenderer();
    bool loaded = false;
    // Connected before setAsset, so the signal can't be missed.
    QObject::connect(&session, &FFPlayerSession::fileLoaded, &session, [&] { loaded = true; });
    session.setAsset(asset.get());
    if (!QTest::qWaitFor([&] { return loaded; }, kWaitMs))
        return false;
    // The tracks are discarded; the call is here so that the round includes the cost of reading
    // them.
    asset->readEmbeddedSubtitles([](const QList<FFSubtitleTrackPtr> &) {});
    session.play();
    QTest::qWait(playMs);
    return frames > 0;
}

// The peer: the same work with libmpv alone, no Qt object in between.
bool libmpvRound(const QString &movie)
{
    // libmpv refuses to create a handle under another numeric locale, and constructing
    // QApplication may have set the user's.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return false;
    // The options the player session sets.
    for (const auto &[k, v] : {std::pair{"config", "no"},
                               {"load-scripts", "no"},
                               {"osc", "no"},
                               {"ytdl", "no"},
                               {"sid", "no"},
                               {"sub-auto", "no"},
                               {"input-default-bindings", "no"},
                               {"input-vo-keyboard", "no"},
                               {"terminal", "no"},
                               {"osd-level", "0"},
                               {"vo", "libmpv"},
                               {"ao", "null"},
                               {"idle", "yes"},
                               {"keep-open", "yes"},
                               {"hr-seek", "yes"},
                               {"gpu-hwdec-interop", "no"}})
        mpv_set_option_string(mpv, k, v);
    // Some options, such as config and load-scripts, count only if set before this call. A handle
    // that fails to initialize must still be destroyed.
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return false;
    }
    mpv_render_context *render = nullptr;
    mpv_render_param create[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    // Done before loadfile because the libmpv video output needs a render context when video
    // starts. If it fails, render stays null, no frame is counted and the round fails.
    mpv_render_context_create(&render, mpv, create);
    const QByteArray path = QFile::encodeName(movie);
    const char *load[] = {"loadfile", path.constData(), nullptr};
    mpv_command(mpv, load);
    // Four bytes a pixel, matching "rgb0" below, so a row is 5120 bytes. The same buffer is reused
    // for each frame.
    QImage image(1280, 720, QImage::Format_RGBX8888);
    int size[2] = {1280, 720};
    size_t stride = size_t(image.bytesPerLine());
    char format[] = "rgb0";
    mpv_render_param draw[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
    int frames = 0;
    QElapsedTimer timer;
    timer.start();
    // loadfile returns before the movie is open, so the clock also covers loading; the extra 500
    // ms makes up for it, giving 1500 ms by default.
    while (timer.elapsed() < playMs + 500) {
        // Takes events off the queue, and its 10 ms timeout keeps the loop from spinning while
        // still checking often for a new frame.
        mpv_wait_event(mpv, 0.01);
        if (render && (mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) {
            mpv_render_context_render(render, draw);
            ++frames;
        }
    }
    // The render context has to be freed before the handle it was created from.
    if (render)
        mpv_render_context_free(render);
    mpv_terminate_destroy(mpv);
    return frames > 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first; a
    // value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
    // Declared before the application, so the folder is removed only after the application object
    // is gone.
    QTemporaryDir work;
    qputenv("LUMIVANE_CONFIG_DIR", work.path().toLocal8Bit());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.*.info=false\nlumivane.*.warning=false"));
    Settings::resetInstance(work.path());
    registerDefaults(Settings::instance());
    Settings::instance().setValue(SettingsKeys::automaticallyFetchMetadata, false);
    Settings::instance().setValue(SettingsKeys::autoPlayOnOpen, false);

    int rounds = 20;
    QString movie;
    QString only;
    const QStringList args = app.arguments();
    // An option that needs a value but stands last ends the parsing. Text that isn't a number
    // reads as 0 and is raised to the minimum: "--rounds abc" gives 2 rounds, "--play abc" 100 ms.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--trim"))
            trim = true;
        else if (i + 1 == args.size())
            break;
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(2, args[++i].toInt());
        else if (args[i] == QLatin1String("--play"))
            playMs = std::max(100, args[++i].toInt());
        else if (args[i] == QLatin1String("--movie"))
            movie = args[++i];
        else if (args[i] == QLatin1String("--only"))
            only = args[++i];
    }
    if (movie.isEmpty())
        movie = makeMovie(work.path());
    if (movie.isEmpty()) {
        std::fprintf(stderr, "could not make the movie (is ffmpeg installed?)\n");
        return 2;
    }
    std::printf("%d rounds of open, play %d ms, close: %s\nRSS at start %.1f MB\n", rounds, playMs, qPrintable(movie),
                residentMB());
    // runRounds stands left of && so that a subject still runs after an earlier one has failed,
    // while the failure is kept for the exit code.
    bool ok = true;
    if (only.isEmpty() || only == QLatin1String("document"))
        ok = runRounds("document", rounds, [&] { return documentRound(movie); }) && ok;
    if (only.isEmpty() || only == QLatin1String("session"))
        ok = runRounds("session", rounds, [&] { return sessionRound(movie); }) && ok;
    if (only.isEmpty() || only == QLatin1String("libmpv"))
        ok = runRounds("libmpv", rounds, [&] { return libmpvRound(movie); }) && ok;
    return ok ? 0 : 1;
}
