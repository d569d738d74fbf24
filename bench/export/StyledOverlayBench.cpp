// The overlay frames of a styled script on their own: reads SCRIPT, lays it out through the
// libass picture source and PictureOverlayFrameSource for DURATION seconds at WIDTHxHEIGHT and
// FPS frames per second, draws and composes every entry once, then renders the whole overlay
// movie into a file as an export streams it to ffmpeg (drawn and encoded on all cores). Prints
// the time of each step, the number of entries (all, drawn, blank) and the movie's size.
//   lumivane_bench_styled_overlay SCRIPT DURATION [WIDTH HEIGHT FPS [MOVIE]]
// MOVIE: where to keep the overlay movie (to time ffmpeg's graph on it alone).
#include "export/ExportOverlay.h"
#include "export/PictureOverlayFrameSource.h"
#include "export/SubtitleOverlayRenderer.h"
#include "platform/reelcore/AssPictureSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SCRIPT DURATION [WIDTH HEIGHT FPS [MOVIE]]\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const double duration = std::atof(argv[2]);
    const QSize size(argc > 4 ? std::atoi(argv[3]) : 1280, argc > 4 ? std::atoi(argv[4]) : 720);
    const double fps = argc > 5 ? std::atof(argv[5]) : 24;
    QElapsedTimer timer;
    timer.start();
    const StyledScriptPtr script = StyledScript::make(QString::fromUtf8(file.readAll()));
    AssPictureSource source(script, {});
    if (!source.isValid()) {
        std::fprintf(stderr, "libass could not read the script\n");
        return 1;
    }
    const qint64 readMs = timer.restart();
    PictureOverlayFrameSource overlay(source, duration, size, 1.0 / fps);
    const qint64 drawMs = timer.restart();
    const QList<OverlayFrameSource::Entry> entries = overlay.timeline();
    const int top = overlay.bandTop(size);
    qint64 drawn = 0;
    qint64 bytes = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].blank)
            continue;
        ++drawn;
        const QImage frame = overlay.drawEntry(i, size, top);
        bytes += frame.sizeInBytes();
    }
    const qint64 composeMs = timer.elapsed();
    std::printf("script read and libass set up: %lld ms\n", qlonglong(readMs));
    std::printf("layout: change times and where pictures land (PictureOverlayFrameSource): %lld ms\n",
                qlonglong(drawMs));
    std::printf("entries drawn and composed once each: %lld ms\n", qlonglong(composeMs));
    std::printf("entries: %lld (%lld drawn, %lld blank) over %.0f s at %dx%d, %.3f fps; band from row %d\n",
                qlonglong(entries.size()), qlonglong(drawn), qlonglong(entries.size() - drawn), duration, size.width(),
                size.height(), fps, top);
    std::printf("composed frames: %.1f MB uncompressed\n", bytes / 1e6);

    QTemporaryDir dir;
    ExportOverlay exportOverlay;
    exportOverlay.pictures = std::make_shared<AssPictureSource>(script, SubtitlePictureOptions());
    exportOverlay.duration = duration;
    exportOverlay.frameStep = 1.0 / fps;
    const QString kept = argc > 6 ? QString::fromLocal8Bit(argv[6]) : QString();
    const OverlayRenderRequest request
        = exportOverlay.request(QSizeF(size), kept.isEmpty() ? dir.filePath(QStringLiteral("o.ap4h")) : kept);
    SubtitleOverlayRenderer renderer;
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&renderer, &OverlayRendering::finished, &loop, [&](bool done) {
        ok = done;
        loop.quit();
    });
    timer.restart();
    renderer.start(request);
    loop.exec();
    const qint64 renderMs = timer.elapsed();
    std::printf("overlay movie (ProRes 4444) rendered on all cores: %lld ms, %.1f MB%s\n", qlonglong(renderMs),
                QFileInfo(request.outputPath).size() / 1e6, ok ? "" : " (failed)");
    return ok ? 0 : 1;
}
