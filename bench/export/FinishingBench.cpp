// Finishing an export at full length: the tags, a cover and new chapters written into a copy of
// MOVIE (an MP4 file) by MP4File, beside ffmpeg rewriting the same movie with a stream-copy
// remux (a second copy of the media data, as finishing by remuxing needs). Prints the time,
// the CPU time and the peak disk use of the folder for both.
//
//   lumivane_bench_finishing MOVIE.mp4 [WORKDIR] [--unflushed]
//
// The copies are written to disk before each save, as the kernel has done for most of an
// export's output by the time ffmpeg ends; --unflushed leaves all of the copy's pages waiting
// to be written (the worst case: a save that must wait for the whole movie to reach the disk).
#include "platform/mp4/MP4File.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes the file's pages to disk, as the kernel has long done for most of an export's output
// by the time ffmpeg ends; a fresh copy would otherwise make the save's flush pay for it.
void flushToDisk(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        ::fsync(f.handle());
}

qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        struct stat st { };
        if (::stat(QFile::encodeName(f.filePath()).constData(), &st) == 0)
            total += qint64(st.st_blocks) * 512;
    }
    return total;
}

// Runs `work` while sampling the folder's disk use; returns the peak.
template <typename F> qint64 peakWhile(const QString &folder, F &&work)
{
    std::atomic<bool> done{false};
    std::atomic<qint64> peak{folderBytes(folder)};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max<qint64>(peak, folderBytes(folder));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max<qint64>(peak, folderBytes(folder));
}

double cpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool unflushed = args.removeAll(QStringLiteral("--unflushed")) > 0;
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: lumivane_bench_finishing MOVIE.mp4 [WORKDIR] [--unflushed]\n");
        return 2;
    }
    const QString movie = args.at(1);
    const QString work = args.size() > 2 ? args.at(2) : QDir::tempPath() + QStringLiteral("/lumivane-bench-finishing");
    QDir(work).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/ours"));
    QDir().mkpath(work + QStringLiteral("/remux"));
    const QString ours = work + QStringLiteral("/ours/movie.mp4");
    if (!QFile::copy(movie, ours)) {
        std::fprintf(stderr, "can't copy %s\n", qPrintable(movie));
        return 1;
    }
    if (!unflushed)
        flushToDisk(ours);
    const double size = double(QFileInfo(ours).size());

    QImage poster(600, 900, QImage::Format_RGB32);
    poster.fill(QColor(30, 60, 120));
    QByteArray art;
    QBuffer buffer(&art);
    buffer.open(QIODevice::WriteOnly);
    poster.save(&buffer, "JPEG", 90);

    QElapsedTimer timer;
    bool saved = false;
    QString why;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    timer.start();
    const qint64 peakOurs = peakWhile(work + QStringLiteral("/ours"), [&] {
        Error error;
        auto file = MP4File::initWithFilePath(ours, &error);
        if (!file) {
            why = error.localizedDescription();
            return;
        }
        MP4Metadata &m = file->metadata();
        m.setType(9);
        m.setHd(true);
        m.setName(QStringLiteral("A Long Movie"));
        m.setLongDescription(QStringLiteral("A description of some length. ").repeated(20));
        m.setShortDescription(QStringLiteral("A description of some length."));
        m.setCast({QStringLiteral("One Actor"), QStringLiteral("Another Actor")});
        m.setGenre(QStringLiteral("Drama"));
        m.setArtwork(art);
        QList<MP4ChapterItem> chapters;
        for (int i = 0; i < 12; ++i) {
            MP4ChapterItem c;
            c.setTimestamp(uint64_t(i) * 200000);
            c.setTitle(QStringLiteral("Chapter %1").arg(i + 1));
            chapters.append(c);
        }
        file->setChapters(chapters);
        saved = file->save(&error);
        if (!saved)
            why = error.localizedDescription();
    });
    const double tOurs = double(timer.nsecsElapsed()) / 1e9;
    const double cpuOurs = cpuSeconds(RUSAGE_SELF) - cpu0;
    if (!saved) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(why));
        return 1;
    }

    const QString remuxIn = work + QStringLiteral("/remux/movie.mp4");
    QFile::copy(movie, remuxIn);
    if (!unflushed)
        flushToDisk(remuxIn);
    const double cpuChildren0 = cpuSeconds(RUSAGE_CHILDREN);
    timer.restart();
    int rc = -1;
    const qint64 peakRemux = peakWhile(work + QStringLiteral("/remux"), [&] {
        rc = QProcess::execute(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                QStringLiteral("-y"), QStringLiteral("-i"), remuxIn, QStringLiteral("-map"),
                                QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"),
                                QStringLiteral("-metadata"), QStringLiteral("title=A Long Movie"),
                                work + QStringLiteral("/remux/tagged.mp4")});
    });
    const double tRemux = double(timer.nsecsElapsed()) / 1e9;
    const double cpuRemux = cpuSeconds(RUSAGE_CHILDREN) - cpuChildren0;

    std::printf("movie: %s, %.1f MB\n", qPrintable(QFileInfo(movie).fileName()), size / 1e6);
    std::printf(
        "(a) MP4File save in place (tags, cover, 12 chapters): %7.2f s, %6.2f s CPU, peak disk %.3fx the movie\n",
        tOurs, cpuOurs, double(peakOurs) / size);
    std::printf(
        "(b) ffmpeg stream-copy remux with a title:             %7.2f s, %6.2f s CPU, peak disk %.3fx the movie%s\n",
        tRemux, cpuRemux, double(peakRemux) / size, rc == 0 ? "" : " (failed)");
    std::printf("goals for (a): under 2 s, peak disk at most 1.05x\n");
    QDir(work).removeRecursively();
    return 0;
}
