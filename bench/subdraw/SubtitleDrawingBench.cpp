// The player view's subtitles compared with mpv's in one run, on a generated 1080p movie
// (H.264, 25 fps, 30 s) with a subtitle file beside it:
//   cpu      CPU time per second of playback with a two-line cue on screen: the document's
//            window (the renderer the view picks) against `mpv --sub-file` (the renderer mpv
//            picks), both playing 10 s (--seconds N) in a window
//   start    wall time from starting a process to its first picture shown: this program in
//            its --first-picture mode against `mpv --frames=1`, best of 3
//   drawing  time to draw the subtitle over a 1920 x 1080 frame, mean and worst over 500
//            frames: the same cue every frame (the laid-out image reused) and a new cue every
//            frame (laid out each time)
//
//   lumivane_bench_subtitle_drawing [--seconds N]       (needs a display: xvfb-run -a)
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "settings/Settings.h"
#include "subtitles/formats/SubtitleFormats.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/FFPlayerLayerView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString generateMovie(const QString &folder)
{
    const QString movie = folder + QStringLiteral("/Bench.mkv");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=30", "-c:v", "libx264",
                  "-preset", "veryfast", "-pix_fmt", "yuv420p", movie});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        return {};
    QFile srt(folder + QStringLiteral("/Bench.srt"));
    if (!srt.open(QIODevice::WriteOnly))
        return {};
    srt.write("1\n00:00:00,000 --> 00:00:30,000\nA two-line subtitle stays on the screen\n"
              "while the whole movie plays\n\n");
    return movie;
}

Document *openAndWait(const QString &movie)
{
    Document *document = DocumentController::sharedDocumentController().openDocument(movie);
    if (!document)
        return nullptr;
    DocumentWindowController *window = DocumentController::sharedDocumentController().windowControllerFor(document);
    if (!QTest::qWaitFor([&] { return window->playerIsSetUp() && document->asset()->currentSubtitleTrack(); }, kWaitMs))
        return nullptr;
    return document;
}

// --- cpu ---
void benchCpu(const QString &movie, int seconds)
{
    Document *document = openAndWait(movie);
    if (!document) {
        std::printf("cpu: the movie did not open\n");
        return;
    }
    DocumentWindowController *window = DocumentController::sharedDocumentController().windowControllerFor(document);
    FFPlayerLayerView *view = window->playerView();
    view->session()->play();
    QTest::qWait(1000); // settle
    const double before = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double ours = (cpuSeconds(RUSAGE_SELF) - before) / (double(wall.elapsed()) / 1000.0);
    const QString renderer = view->usesOpenGL() ? QStringLiteral("OpenGL") : QStringLiteral("software");
    const QSize shown = view->size();
    DocumentController::sharedDocumentController().closeAllDocuments();
    QTest::qWait(200);

    const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    QProcess mpv;
    QElapsedTimer mpvWall;
    mpvWall.start();
    mpv.start(QStringLiteral("mpv"),
              {"--no-config", "--ao=null", "--really-quiet", "--sub-file=" + QString(movie).replace(".mkv", ".srt"),
               "--start=1", QStringLiteral("--length=%1").arg(seconds), movie});
    mpv.waitForFinished(seconds * 1000 + kWaitMs);
    const double mpvCpu = (cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) / (double(mpvWall.elapsed()) / 1000.0);
    std::printf(
        "cpu: ours %.3f CPU s per s (%s renderer, view %dx%d), mpv %.3f CPU s per s (start-up included), ratio %.2f\n",
        ours, qPrintable(renderer), shown.width(), shown.height(), mpvCpu, mpvCpu > 0 ? ours / mpvCpu : 0.0);
}

// --- start ---
// Milliseconds since the process started (its start time in /proc, in clock ticks).
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.size() > 19 ? fields.at(19).toDouble() : 0; // field 22 of the file
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

int firstPictureMode(const QString &movie)
{
    // With LUMIVANE_BENCH_PHASES set, prints when each step ended (ms since the process began).
    const bool phases = qEnvironmentVariableIsSet("LUMIVANE_BENCH_PHASES");
    if (phases)
        std::fprintf(stderr, "application made: %.0f ms\n", msSinceProcessStart());
    Document *document = DocumentController::sharedDocumentController().openDocument(movie);
    if (!document)
        return 1;
    if (phases)
        std::fprintf(stderr, "document and window made: %.0f ms\n", msSinceProcessStart());
    DocumentWindowController *window = DocumentController::sharedDocumentController().windowControllerFor(document);
    QTest::qWaitFor([&] { return window->playerIsSetUp(); }, kWaitMs);
    if (phases)
        std::fprintf(stderr, "player set up: %.0f ms\n", msSinceProcessStart());
    const bool shown = QTest::qWaitFor(
        [&] { return window->playerIsSetUp() && !window->playerView()->grabPicture().isNull(); }, kWaitMs);
    if (phases)
        std::fprintf(stderr, "first picture: %.0f ms\n", msSinceProcessStart());
    DocumentController::sharedDocumentController().closeAllDocuments();
    return shown ? 0 : 1;
}

double bestWall(const QString &program, const QStringList &args)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(program, args);
        if (!process.waitForFinished(kWaitMs) || process.exitCode() != 0)
            return -1;
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

void benchStart(const QString &movie)
{
    const QString srt = QString(movie).replace(".mkv", ".srt");
    const double ours = bestWall(QCoreApplication::applicationFilePath(), {"--first-picture", movie});
    const double mpv
        = bestWall(QStringLiteral("mpv"),
                   {"--no-config", "--ao=null", "--really-quiet", "--sub-file=" + srt, "--frames=1", movie});
    std::printf("start: ours %.0f ms, mpv %.0f ms, ratio %.2f\n", ours, mpv, mpv > 0 ? ours / mpv : 0.0);
}

// --- drawing ---
void benchDrawing(const QString &movie)
{
    Document *document = openAndWait(movie);
    if (!document) {
        std::printf("drawing: the movie did not open\n");
        return;
    }
    // Many two-line cues, one a second; the offset picks which is due at the paused time.
    QList<FFSubtitleItemPtr> cues;
    for (int i = 0; i < 600; ++i)
        cues.append(FFSubtitleItem::initWithLine(
            QStringLiteral("Cue number %1 of the benchmark\nand its second line").arg(i), i, i + 1));
    // The document is the tracks' only writer: the cues come in as a file added by hand.
    const QString cueFile = QString(movie).replace(".mkv", ".cues.srt");
    if (!exportToSRT(*FFSubtitleTrack::makeTextCues({}, cues), cueFile)
        || !document->importSubtitleFilesNow({cueFile}, true).isEmpty()) {
        std::printf("drawing: the cues could not be added\n");
        return;
    }
    FFPlayerLayerView *view
        = DocumentController::sharedDocumentController().windowControllerFor(document)->playerView();
    view->session()->pause();
    view->session()->seekToTime(0.5);
    QTest::qWaitFor([&] { return std::abs(view->session()->currentTime() - 0.5) < 0.02; }, kWaitMs);
    view->resize(1920, 1080);
    view->setupSubtitleLayer();
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::darkGray);

    for (const bool change : {false, true}) {
        double total = 0;
        double worst = 0;
        const int frames = 500;
        {
            // The first drawing also loads the font: not part of either measure.
            document->setSubtitlesTimeOffset(change ? 1.0 : 0);
            QPainter painter(&frame);
            view->drawSubtitles(painter);
        }
        const int layoutsBefore = view->subtitleLayoutCount();
        for (int i = 0; i < frames; ++i) {
            document->setSubtitlesTimeOffset(change ? -double(i) : 0);
            QPainter painter(&frame);
            QElapsedTimer timer;
            timer.start();
            view->drawSubtitles(painter);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
        }
        std::printf("drawing at 1920x1080, %s: mean %.3f ms, worst %.3f ms per frame (%d layouts in %d frames)\n",
                    change ? "a new cue every frame" : "the same cue", total / frames, worst,
                    view->subtitleLayoutCount() - layoutsBefore, frames);
    }
    DocumentController::sharedDocumentController().closeAllDocuments();
    QTest::qWait(200);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Settings::instance().setValue(SettingsKeys::autoPlayOnOpen, false);
    Settings::instance().setValue(SettingsKeys::automaticallyFetchMetadata, false);
    Settings::instance().setValue(SettingsKeys::loadExternalSubtitles, true);
    DocumentController::sharedDocumentController().setErrorPresenter([](QWidget *, const Error &, const QString &) {});
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--first-picture"))
        return firstPictureMode(args[2]);
    int seconds = 10;
    if (const int i = int(args.indexOf(QStringLiteral("--seconds"))); i > 0 && i + 1 < args.size())
        seconds = args[i + 1].toInt();
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty()) {
        std::fprintf(stderr, "mpv is not installed (scripts/bootstrap.sh installs it)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString movie = generateMovie(dir.path());
    if (movie.isEmpty()) {
        std::fprintf(stderr, "could not generate the movie\n");
        return 1;
    }
    benchDrawing(movie);
    benchStart(movie);
    benchCpu(movie, seconds);
    DocumentController::sharedDocumentController().closeAllDocuments();
    QTest::qWait(200);
    return 0;
}
