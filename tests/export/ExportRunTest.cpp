// Real exports through the queue: subtitles burned into generated movies and compared with a
// plain transcode, MP4 tags read back with ffprobe, cancelling, the shipped presets, and the
// bad inputs that must end a job cleanly while the queue moves on.
#include "export/ExportPreset.h"
#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "export/ExportStarter.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/SubtitlePictureSource.h"
#include "platform/system/FreeSpace.h"
#include "platform/system/ScratchFolder.h"
#include "support/AssetTestPeer.h"
#include "support/PgsWriter.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

namespace {

class ExportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(m_dir.isValid());
        // A private scratch folder, so "no overlay left" can be checked.
        const QString cache = m_dir.filePath(QStringLiteral("cache"));
        QDir().mkpath(cache);
        qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
        m_out = m_dir.filePath(QStringLiteral("out"));
        QDir().mkpath(m_out);
    }

    void TearDown() override
    {
        ExportQueueHub &hub = ExportQueueHub::sharedInstance();
        for (ExportQueueItem *item : hub.exportQueueItemsArray())
            item->cancelExport();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hub.isBusy(); }, 60000));
        hub.clearCompleteItems();
    }

    static std::shared_ptr<FFAsset> open(const QString &path)
    {
        Error error;
        std::shared_ptr<FFAsset> asset(FFAsset::initWithURL(path, &error));
        EXPECT_TRUE(asset) << qPrintable(error.localizedDescription());
        return asset;
    }

    static FFSubtitleTrackPtr addTrack(FFAsset &asset, const QList<std::tuple<double, double, QString>> &cues,
                                       const QString &language = QStringLiteral("en"),
                                       const FFSubtitleStylePtr &style = FFSubtitleStyle::defaultSubtitleStyle())
    {
        FFSubtitleTrackInit init;
        init.languageCode = language;
        init.subtitleStyle = style;
        QList<FFSubtitleItemPtr> items;
        for (const auto &[begin, end, text] : cues)
            items.append(FFSubtitleItem::initWithLine(text, begin, end));
        const FFSubtitleTrackPtr track = FFSubtitleTrack::makeTextCues(init, items);
        FFAssetTestPeer::setSubtitleTracks(asset, asset.subtitleTracks() << track, track);
        return track;
    }

    ExportSnapshot snapshot(const QString &movie, const std::shared_ptr<FFAsset> &asset, const QString &presetId) const
    {
        ExportSnapshot s;
        s.moviePath = movie;
        s.asset = asset;
        s.preset = presetWithIdentifier(presetsArray(), presetId);
        EXPECT_TRUE(s.preset) << qPrintable(presetId);
        s.exportFolder = m_out;
        return s;
    }

    static ExportQueueItem *queue(const ExportSnapshot &s)
    {
        Error error;
        ExportQueueItem *item = startExport(s, &error);
        EXPECT_TRUE(item) << qPrintable(error.localizedDescription());
        return item;
    }

    static void waitDone(const QList<ExportQueueItem *> &items, int ms = 240000)
    {
        const bool done = QTest::qWaitFor(
            [&] { return std::all_of(items.cbegin(), items.cend(), [](ExportQueueItem *i) { return i->complete(); }); },
            ms);
        ASSERT_TRUE(done);
        EXPECT_TRUE(QTest::qWaitFor([] { return !ExportQueueHub::sharedInstance().isBusy(); }, 5000));
    }

    QStringList overlaysLeft() const
    {
        // Files and the pipes overlays are streamed through.
        return QDir(ScratchFolder::path()).entryList({QStringLiteral("*.ap4h")}, QDir::Files | QDir::System);
    }

    QTemporaryDir m_dir;
    QString m_out;
};

// Number of video frames in the movie's first video stream.
int videoFrames(const QString &movie)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-count_packets"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=nb_read_packets"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
    probe.waitForFinished(60000);
    return probe.readAllStandardOutput().trimmed().toInt();
}

// Picture size of the movie's first video stream; empty when it can't be read.
QSize videoSize(const QString &movie)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
    probe.waitForFinished(30000);
    const QList<QByteArray> wh = probe.readAllStandardOutput().trimmed().split(',');
    if (wh.size() != 2)
        return {};
    return QSize(wh[0].toInt(), wh[1].toInt());
}

// Luma plane of the frame at `seconds`.
QByteArray grayFrame(const QString &movie, double seconds, QSize *size)
{
    *size = videoSize(movie);
    if (size->isEmpty())
        return {};
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), movie, QStringLiteral("-ss"),
             QString::number(seconds), QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-")});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// Pixels of rows [top, bottom) whose luma differs by more than codec noise.
int changedPixels(const QByteArray &a, const QByteArray &b, const QSize &size, int top, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int i = y * size.width() + x;
            if (std::abs(int(uchar(a[i])) - int(uchar(b[i]))) > 48)
                ++n;
        }
    }
    return n;
}

QJsonObject ffprobeJson(const QString &movie)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
             QStringLiteral("-show_streams"), QStringLiteral("-show_chapters"), QStringLiteral("-of"),
             QStringLiteral("json"), movie});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

bool decodesCleanly(const QString &movie)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), movie, QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")});
    p.waitForFinished(120000);
    return p.exitCode() == 0 && p.readAllStandardError().trimmed().isEmpty();
}

} // namespace

TEST_F(ExportRun, BurnsSubtitlesInAndTagsTheMp4)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());

    auto plainAsset = open(movie);
    ASSERT_TRUE(plainAsset);
    ExportQueueItem *plain = queue(snapshot(movie, plainAsset, QStringLiteral("h264-720p")));

    auto asset = open(movie);
    ASSERT_TRUE(asset);
    addTrack(*asset, {{1.0, 2.0, QStringLiteral("Burned <b>in</b>")}, {4.0, 5.0, QStringLiteral("Second")}});
    ExportSnapshot s = snapshot(movie, asset, QStringLiteral("h264-720p"));
    auto tvShow = std::make_shared<TMDbItem>();
    tvShow->kind = 1;
    tvShow->firstAirDate = QStringLiteral("2019-04-01");
    auto info = std::make_shared<TMDbInfoItem>();
    info->title = QStringLiteral("The Pilot");
    info->originalTitle = QStringLiteral("The Show");
    info->overview = QStringLiteral("Everything starts here.");
    info->season = 2;
    info->episode = 5;
    s.currentTMDbItem = tvShow;
    s.currentTMDbInfoItem = info;
    QImage poster(60, 90, QImage::Format_RGB32);
    poster.fill(Qt::red);
    s.currentPoster = poster;
    ExportQueueItem *burned = queue(s);

    // The first job runs, the second waits.
    EXPECT_FALSE(plain->waiting());
    EXPECT_TRUE(burned->waiting());
    EXPECT_EQ(burned->progressInfo(), QStringLiteral("Waiting..."));
    EXPECT_EQ(QFileInfo(burned->outfilePath()).fileName(), QStringLiteral("standard.eng.mp4"));

    waitDone({plain, burned});
    ASSERT_FALSE(plain->failed()) << qPrintable(plain->progressInfo());
    ASSERT_FALSE(burned->failed()) << qPrintable(burned->progressInfo());
    EXPECT_TRUE(burned->progressInfo().startsWith(QLatin1String("Completed in"))) << qPrintable(burned->progressInfo());
    EXPECT_TRUE(burned->indeterminate()); // went through postprocessing
    EXPECT_TRUE(QFileInfo::exists(burned->logPath()));
    EXPECT_TRUE(overlaysLeft().isEmpty());

    // Picture: the cue's region differs at its midpoint, nothing else does.
    QSize size;
    const QByteArray a = grayFrame(plain->outfilePath(), 1.5, &size);
    const QByteArray b = grayFrame(burned->outfilePath(), 1.5, &size);
    ASSERT_EQ(a.size(), size.width() * size.height());
    ASSERT_EQ(b.size(), a.size());
    const int h = size.height();
    EXPECT_GT(changedPixels(a, b, size, h * 3 / 4, h), 100);
    EXPECT_LT(changedPixels(a, b, size, 0, h * 2 / 3), 10);
    const QByteArray a2 = grayFrame(plain->outfilePath(), 3.0, &size);
    const QByteArray b2 = grayFrame(burned->outfilePath(), 3.0, &size);
    ASSERT_EQ(a2.size(), b2.size());
    EXPECT_LT(changedPixels(a2, b2, size, 0, h), 10);

    // Streams, duration, tags, cover and chapters.
    const QJsonObject probe = ffprobeJson(burned->outfilePath());
    const QJsonObject format = probe.value(QStringLiteral("format")).toObject();
    EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), 6.0, 0.15);
    int audio = 0;
    bool cover = false;
    for (const QJsonValue &v : probe.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject st = v.toObject();
        if (st.value(QStringLiteral("codec_type")).toString() == QLatin1String("audio"))
            ++audio;
        if (st.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1)
            cover = true;
    }
    EXPECT_EQ(audio, 2);
    EXPECT_TRUE(cover);
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("The Pilot"));
    EXPECT_EQ(tags.value(QStringLiteral("description")).toString(), QStringLiteral("Everything starts here."));
    EXPECT_EQ(tags.value(QStringLiteral("show")).toString(), QStringLiteral("The Show"));
    EXPECT_EQ(tags.value(QStringLiteral("season_number")).toString(), QStringLiteral("2"));
    EXPECT_EQ(tags.value(QStringLiteral("episode_sort")).toString(), QStringLiteral("5"));
    const QJsonArray chapters = probe.value(QStringLiteral("chapters")).toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(
        chapters.at(1).toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
        QStringLiteral("Ending"));
    EXPECT_TRUE(decodesCleanly(burned->outfilePath()));

    // Both paths keep the source's frames: no frame repeated to fill a start or an end.
    EXPECT_EQ(videoFrames(plain->outfilePath()), videoFrames(movie));
    EXPECT_EQ(videoFrames(burned->outfilePath()), videoFrames(movie));
}

// Movies whose timestamps start 10 hours in: the output starts at 0 and is as long as the
// movie, the cues are burned in at their times from the movie's start, and the chapters land
// where they are in the movie.
TEST_F(ExportRun, MovieStartingLateKeepsItsLengthCueTimesAndChapters)
{
    struct Job {
        QString movie;
        ExportQueueItem *plain;
        ExportQueueItem *burned;
    };
    QList<Job> jobs;
    for (const char *extension : {"mkv", "mp4", "ts"}) {
        const QString movie = TestMedia::startOffsetMovie(QString::fromLatin1(extension));
        ASSERT_FALSE(movie.isEmpty());
        auto plainAsset = open(movie);
        auto asset = open(movie);
        ASSERT_TRUE(plainAsset && asset);
        addTrack(*asset, {{1.0, 2.0, QStringLiteral("Burned in")}, {4.0, 5.0, QStringLiteral("Second")}});
        jobs.append({movie, queue(snapshot(movie, plainAsset, QStringLiteral("h264-720p"))),
                     queue(snapshot(movie, asset, QStringLiteral("h264-720p")))});
    }
    QList<ExportQueueItem *> items;
    for (const Job &job : jobs)
        items << job.plain << job.burned;
    waitDone(items);

    for (const Job &job : jobs) {
        SCOPED_TRACE(qPrintable(QFileInfo(job.movie).fileName()));
        ASSERT_FALSE(job.plain->failed()) << qPrintable(job.plain->progressInfo());
        ASSERT_FALSE(job.burned->failed()) << qPrintable(job.burned->progressInfo());
        const QJsonObject probe = ffprobeJson(job.burned->outfilePath());
        const QJsonObject format = probe.value(QStringLiteral("format")).toObject();
        EXPECT_NEAR(format.value(QStringLiteral("start_time")).toString().toDouble(), 0.0, 0.1);
        EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), 6.0, 0.15);
        EXPECT_EQ(videoFrames(job.burned->outfilePath()), 150) << "6 s at 25 frames a second";

        QSize size;
        for (const double t : {0.5, 1.5, 3.0, 4.5}) {
            const QByteArray a = grayFrame(job.plain->outfilePath(), t, &size);
            const QByteArray b = grayFrame(job.burned->outfilePath(), t, &size);
            const int h = size.height();
            ASSERT_EQ(a.size(), size.width() * h);
            ASSERT_EQ(b.size(), a.size());
            const bool cueShows = t == 1.5 || t == 4.5;
            if (cueShows)
                EXPECT_GT(changedPixels(a, b, size, h * 3 / 4, h), 100) << "no cue at " << t;
            else
                EXPECT_LT(changedPixels(a, b, size, 0, h), 10) << "a cue at " << t;
        }

        const QJsonArray chapters = probe.value(QStringLiteral("chapters")).toArray();
        if (job.movie.endsWith(QLatin1String(".ts"))) {
            EXPECT_TRUE(chapters.isEmpty());
            continue;
        }
        ASSERT_EQ(chapters.size(), 2);
        EXPECT_NEAR(chapters.at(0).toObject().value(QStringLiteral("start_time")).toString().toDouble(), 0.0, 0.05);
        EXPECT_NEAR(chapters.at(1).toObject().value(QStringLiteral("start_time")).toString().toDouble(), 3.0, 0.05);
    }
}

// The subtitle offset moves the cues in the output as it does in playback: later cues near the
// end neither lengthen the movie with a frozen last picture nor, moved earlier, go missing.
TEST_F(ExportRun, SubtitleOffsetMovesCuesWithinTheMovie)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    auto plainAsset = open(movie);
    ASSERT_TRUE(plainAsset);
    ExportQueueItem *plain = queue(snapshot(movie, plainAsset, QStringLiteral("h264-720p")));
    struct Row {
        double offset;
        QList<std::tuple<double, double, QString>> cues;
        double shownAt, clearAt;
    } rows[] = {
        {1.5, {{1.0, 2.0, QStringLiteral("Later")}, {4.0, 5.0, QStringLiteral("Last")}}, 5.8, 5.0},
        {-1.0, {{1.0, 2.0, QStringLiteral("Sooner")}, {6.2, 6.9, QStringLiteral("After the end")}}, 5.5, 4.5},
    };
    QList<ExportQueueItem *> burned;
    for (const Row &r : rows) {
        auto asset = open(movie);
        ASSERT_TRUE(asset);
        addTrack(*asset, r.cues);
        ExportSnapshot s = snapshot(movie, asset, QStringLiteral("h264-720p"));
        s.subtitlesTimeOffset = r.offset;
        burned << queue(s);
    }
    // Every cue moved past the end still exports.
    auto pastTheEndAsset = open(movie);
    ASSERT_TRUE(pastTheEndAsset);
    addTrack(*pastTheEndAsset, rows[0].cues);
    ExportSnapshot pastTheEnd = snapshot(movie, pastTheEndAsset, QStringLiteral("h264-720p"));
    pastTheEnd.subtitlesTimeOffset = 10;
    ExportQueueItem *allPastTheEnd = queue(pastTheEnd);
    waitDone(QList<ExportQueueItem *>{plain, allPastTheEnd} + burned);
    ASSERT_FALSE(plain->failed()) << qPrintable(plain->progressInfo());
    EXPECT_FALSE(allPastTheEnd->failed()) << qPrintable(allPastTheEnd->progressInfo());
    for (qsizetype i = 0; i < burned.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.offset);
        ExportQueueItem *item = burned[i];
        ASSERT_FALSE(item->failed()) << qPrintable(item->progressInfo());
        EXPECT_EQ(videoFrames(item->outfilePath()), videoFrames(movie));
        const QJsonObject format = ffprobeJson(item->outfilePath()).value(QStringLiteral("format")).toObject();
        EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), 6.0, 0.1);
        QSize size;
        for (const double t : {r.shownAt, r.clearAt}) {
            const QByteArray a = grayFrame(plain->outfilePath(), t, &size);
            const QByteArray b = grayFrame(item->outfilePath(), t, &size);
            ASSERT_EQ(a.size(), size.width() * size.height());
            ASSERT_EQ(b.size(), a.size());
            const int changed = changedPixels(a, b, size, size.height() * 3 / 4, size.height());
            if (t == r.shownAt)
                EXPECT_GT(changed, 100) << "no cue at " << t;
            else
                EXPECT_LT(changed, 10) << "a cue at " << t;
        }
    }
}

namespace {

// A preset whose output decodes to the pixels it was given (lossless H.264), so that what the
// export drew is compared, not the encoder's rounding.
ExportPresetPtr losslessPreset()
{
    QVariantMap dict;
    dict.insert(QStringLiteral("folder"), QStringLiteral("Tests"));
    dict.insert(QStringLiteral("name"), QStringLiteral("Lossless"));
    dict.insert(QStringLiteral("identifier"), QStringLiteral("test-lossless"));
    dict.insert(QStringLiteral("ffmpegArguments"),
                QStringLiteral("-y -i {INFILE} -vcodec libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p "
                               "-acodec aac {OUTFILE}.mp4"));
    return ExportPreset::modelObjectWithDictionary(dict);
}

// Frame `index` of the movie's first video stream, decoded to RGB by ffmpeg; null when it can't
// be read.
QImage rgbFrame(const QString &movie, int index)
{
    const QSize size = videoSize(movie);
    if (size.isEmpty())
        return {};
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), movie, QStringLiteral("-vf"),
             QStringLiteral("select=eq(n\\,%1)").arg(index), QStringLiteral("-frames:v"), QStringLiteral("1"),
             QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
             QStringLiteral("-")});
    p.waitForFinished(60000);
    const QByteArray bytes = p.readAllStandardOutput();
    if (bytes.size() != size.width() * size.height() * 3)
        return {};
    return QImage(reinterpret_cast<const uchar *>(bytes.constData()), size.width(), size.height(), size.width() * 3,
                  QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
}

// Pixels of two pictures of one size that differ by more than `tolerance` in luma, or in colour
// (Cb, Cr) over the pixel's 2 x 2 block: the exported picture is 4:2:0, one colour for each
// block, so colour finer than that is the format's and not the drawing's. `worst` gets the
// largest difference.
int differingPixels(const QImage &a, const QImage &b, int tolerance, int *worst = nullptr)
{
    struct Ycc {
        double y = 0, cb = 0, cr = 0;
    };
    const auto ycc = [](QRgb p) {
        const double r = qRed(p), g = qGreen(p), bl = qBlue(p);
        return Ycc{0.299 * r + 0.587 * g + 0.114 * bl, -0.1687 * r - 0.3313 * g + 0.5 * bl,
                   0.5 * r - 0.4187 * g - 0.0813 * bl};
    };
    int n = 0;
    double most = 0;
    for (int top = 0; top < a.height(); top += 2) {
        for (int left = 0; left < a.width(); left += 2) {
            QList<double> luma;
            Ycc sumA, sumB;
            for (int y = top; y < std::min(top + 2, a.height()); ++y) {
                for (int x = left; x < std::min(left + 2, a.width()); ++x) {
                    const Ycc pa = ycc(a.pixel(x, y));
                    const Ycc pb = ycc(b.pixel(x, y));
                    luma.append(std::abs(pa.y - pb.y));
                    sumA.cb += pa.cb;
                    sumA.cr += pa.cr;
                    sumB.cb += pb.cb;
                    sumB.cr += pb.cr;
                }
            }
            const double colour
                = std::max(std::abs(sumA.cb - sumB.cb), std::abs(sumA.cr - sumB.cr)) / double(luma.size());
            for (const double d : luma) {
                most = std::max({most, d, colour});
                n += std::max(d, colour) > tolerance;
            }
        }
    }
    if (worst)
        *worst = int(std::lround(most));
    return n;
}

// A 640 x 360 script: a still line, a box that moves across the picture with a line over it, and
// a box that fades in, each large enough that a frame too early or too late shows.
const char *const kStyledScript
    = "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n"
      "Style: Default,DejaVu Sans,36,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,20,"
      "20,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,A still {\\i1\\c&H00FFFF&}yellow{\\i0\\c} line\n"
      "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\an7\\move(40,120,440,120)\\c&HFF8000&\\p1}"
      "m 0 0 l 160 0 160 120 0 120{\\p0}\n"
      "Dialogue: 1,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\an7\\move(40,80,440,80)\\b1}Moving\n"
      "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,{\\an5\\pos(320,180)\\fad(200,0)\\p1}"
      "m 0 0 l 200 0 200 120 0 120{\\p0}\n";

} // namespace

// The burned-in subtitles of a real export are what the window draws: frames of a lossless
// export, decoded, against the frames of a plain export of the same movie with the window's
// picture source (made from the same track with the same placement, at the same size) laid
// over them, differ in no more than 1 % of the pixels at each moment of the table: bitmap
// pictures shown, gaps, "Forced Only", an offset, the title-safe area, a forced size; a
// styled script's still line, moving sign and fade.
TEST_F(ExportRun, BurnedInPicturesAreWhatTheWindowDraws)
{
    const QString movie = PgsWriter::bitmapMovie(QStringLiteral("pgs"));
    ASSERT_FALSE(movie.isEmpty());
    const QList<FFSubtitleTrackPtr> embedded = open(movie)->readEmbeddedSubtitlesNow();
    ASSERT_EQ(embedded.size(), 1);
    const FFSubtitleTrackPtr pictures = embedded.first();
    ASSERT_EQ(pictures->kind(), SubtitleKind::BitmapPictures);
    const StyledScriptPtr script = StyledScript::make(QString::fromUtf8(kStyledScript));
    ASSERT_NE(script, nullptr);
    const FFSubtitleTrackPtr styled = FFSubtitleTrack::makeStyledScript({}, script, {});

    struct Moment {
        double time; // movie time, on a frame (25 a second)
        bool drawn; // something is drawn then
    };
    struct Case {
        const char *name;
        FFSubtitleTrackPtr track;
        double offset;
        bool titleSafe;
        std::optional<QSizeF> forcedSize;
        QList<Moment> moments;
    };
    // The pictures: 1-2 s white at the bottom left, 3-4 s yellow and forced at the top right,
    // 4.5-5.5 s cyan at the bottom.
    const Case cases[] = {
        {"pictures", pictures, 0, false, {}, {{0.52, false}, {1.52, true}, {2.52, false}, {3.52, true}, {5.0, true}}},
        {"forced only", pictures->withForcedOnly(true), 0, false, {}, {{1.52, false}, {3.52, true}, {5.0, false}}},
        {"pictures 1 s later", pictures, 1.0, false, {}, {{1.52, false}, {2.52, true}, {4.52, true}, {5.6, true}}},
        {"pictures in the title-safe area", pictures, 0, true, {}, {{1.52, true}, {3.52, true}, {5.0, true}}},
        {"pictures on a forced 4:3 picture", pictures, 0, false, QSizeF(640, 480), {{1.52, true}, {3.52, true}}},
        {"styled script",
         styled,
         0,
         false,
         {},
         {{0.52, false}, {1.52, true}, {2.52, false}, {3.2, true}, {3.6, true}, {5.08, true}, {5.6, true}}},
        {"styled script 1 s later", styled, 1.0, false, {}, {{1.52, false}, {2.52, true}, {4.2, true}, {4.6, true}}},
        {"styled script in the title-safe area", styled, 0, true, {}, {{1.52, true}, {3.6, true}}},
    };
    const double horizontalSpacing = 0.1;
    const double verticalSpacing = 0.15; // moves the bottom and top pictures

    // The movie without subtitles, at each picture size, and each case burned in.
    std::map<bool, ExportQueueItem *> plain;
    QList<ExportQueueItem *> items;
    for (const bool forced : {false, true}) {
        ExportSnapshot s = snapshot(movie, open(movie), QStringLiteral("same-size"));
        s.preset = losslessPreset();
        if (forced)
            s.forcedSizeValue = QSizeF(640, 480);
        items << (plain[forced] = queue(s));
    }
    QList<ExportQueueItem *> burned;
    for (const Case &c : cases) {
        auto asset = open(movie);
        ASSERT_TRUE(asset);
        FFAssetTestPeer::setSubtitleTracks(*asset, {c.track}, c.track);
        ExportSnapshot s = snapshot(movie, asset, QStringLiteral("same-size"));
        s.preset = losslessPreset();
        s.subtitlesTimeOffset = c.offset;
        s.useTitleSafeArea = c.titleSafe;
        s.titleSafeAreaHorizontalSpacingPercent = horizontalSpacing;
        s.titleSafeAreaVerticalSpacingPercent = verticalSpacing;
        s.forcedSizeValue = c.forcedSize;
        burned << queue(s);
    }
    items << burned;
    waitDone(items);

    for (qsizetype i = 0; i < burned.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        ExportQueueItem *base = plain[c.forcedSize.has_value()];
        ASSERT_FALSE(base->failed()) << qPrintable(base->progressInfo());
        ASSERT_FALSE(burned[i]->failed()) << qPrintable(burned[i]->progressInfo());

        // The window's source, as it makes it for this track and placement.
        SubtitlePictureOptions options;
        options.useTitleSafeArea = c.titleSafe;
        options.leftRightSpacingPercent = horizontalSpacing;
        options.bottomSpacingPercent = verticalSpacing;
        if (c.forcedSize)
            options.moviePictureSize = QSizeF(640, 360);
        const std::unique_ptr<SubtitlePictureSource> source = makeSubtitlePictureSource(*c.track, options);
        ASSERT_NE(source, nullptr);

        for (const Moment &m : c.moments) {
            SCOPED_TRACE(m.time);
            const int frame = qRound(m.time * 25);
            const QImage movieFrame = rgbFrame(base->outfilePath(), frame);
            const QImage exported = rgbFrame(burned[i]->outfilePath(), frame);
            ASSERT_FALSE(movieFrame.isNull());
            ASSERT_EQ(exported.size(), movieFrame.size());
            EXPECT_EQ(movieFrame.size(), c.forcedSize.value_or(QSizeF(640, 360)).toSize());

            QImage shown = movieFrame;
            {
                QPainter painter(&shown);
                for (const PlacedSubtitleImage &placed : source->picturesAt(frame / 25.0 - c.offset, shown.size()))
                    painter.drawImage(placed.position, placed.image);
            }
            // A drawing that differs from the movie in more than half of 1 % of the pixels,
            // put in the wrong place or left out, differs from the window's in more than 1 %.
            const int onePercent = shown.width() * shown.height() / 100;
            if (m.drawn)
                EXPECT_GT(differingPixels(shown, movieFrame, 32), onePercent / 2) << "too little drawn to compare";
            else
                EXPECT_EQ(differingPixels(shown, movieFrame, 0), 0) << "something drawn in a gap";
            int worst = 0;
            const int differing = differingPixels(exported, shown, 32, &worst);
            EXPECT_LE(differing, onePercent) << "worst difference " << worst;
            if (qEnvironmentVariableIsSet("BURN_IN_DUMP")) {
                const QString stem = QStringLiteral("%1/%2-%3")
                                         .arg(qEnvironmentVariable("BURN_IN_DUMP"),
                                              QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')))
                                         .arg(m.time);
                shown.save(stem + QStringLiteral("-window.png"));
                exported.save(stem + QStringLiteral("-export.png"));
            }
        }
    }
}

// The document changes the track while the overlay renders (a bigger style, an edited cue, a new
// cue): the export shows the cues and style of the moment rendering began, and the renderer's
// threads never read what the document writes (the ThreadSanitizer run checks that).
TEST_F(ExportRun, TrackChangedWhileRenderingDoesNotReachTheExport)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    ExportQueueItem *plain = queue(snapshot(movie, open(movie), QStringLiteral("h264-720p")));
    auto asset = open(movie);
    ASSERT_TRUE(asset);
    QList<std::tuple<double, double, QString>> cues{{1.0, 2.0, QStringLiteral("Small words burned in")}};
    // Many short cues, so that the rendering has work to do while the track changes.
    for (int i = 0; i < 200; ++i)
        cues.append({3.0 + i * 0.01, 3.005 + i * 0.01, QStringLiteral("Cue %1").arg(i)});
    const FFSubtitleStylePtr style = FFSubtitleStyle::defaultSubtitleStyle();
    style->shadowOpacity = 0;
    const FFSubtitleTrackPtr track = addTrack(*asset, cues, QStringLiteral("en"), style);
    ExportQueueItem *burned = queue(snapshot(movie, asset, QStringLiteral("h264-720p")));
    ASSERT_TRUE(plain && burned);

    int changesWhileRendering = 0;
    auto change = [&] {
        // The overlay is drawn from the start of Rendering to the end of Exporting (ffmpeg reads
        // it as it comes).
        if (!burned->rendering() && !(burned->exporting() && !burned->complete()))
            return;
        ++changesWhileRendering;
        // What the track was made from, changed by whoever kept it; half the picture high, it
        // would reach far above the bottom third.
        style->fontSize = 300;
        style->fontColor = QColor(Qt::red);
        track->subtitlesArray().first()->line = QStringLiteral("Changed into a much longer line");
        // A new version of the track with one more cue, put in the old one's place.
        FFSubtitleTrackInit init;
        init.languageCode = QStringLiteral("en");
        init.subtitleStyle = style;
        const FFSubtitleTrackPtr added
            = FFSubtitleTrack::makeTextCues(
                  init,
                  QList<FFSubtitleItemPtr>{FFSubtitleItem::initWithLine(QStringLiteral("Added"), 0.2, 0.8)}
                      + asset->currentSubtitleTrack()->subtitlesArray())
                  ->asVersionOf(*track);
        FFAssetTestPeer::setSubtitleTracks(*asset, {added}, added);
    };
    QObject watching; // ends the watching before the values above go
    QObject::connect(burned, &ExportQueueItem::itemChanged, &watching, change);
    waitDone({plain, burned});
    ASSERT_FALSE(plain->failed()) << qPrintable(plain->progressInfo());
    ASSERT_FALSE(burned->failed()) << qPrintable(burned->progressInfo());
    EXPECT_GE(changesWhileRendering, 2) << "the track was not changed while the overlay rendered";

    QSize size;
    const QByteArray a = grayFrame(plain->outfilePath(), 1.5, &size);
    const QByteArray b = grayFrame(burned->outfilePath(), 1.5, &size);
    ASSERT_EQ(a.size(), size.width() * size.height());
    ASSERT_EQ(b.size(), a.size());
    const int h = size.height();
    EXPECT_GT(changedPixels(a, b, size, h * 3 / 4, h), 100) << "the cue is missing";
    EXPECT_LT(changedPixels(a, b, size, 0, h * 2 / 3), 10) << "the changed style reached the export";
    const QByteArray a0 = grayFrame(plain->outfilePath(), 0.5, &size);
    const QByteArray b0 = grayFrame(burned->outfilePath(), 0.5, &size);
    ASSERT_EQ(a0.size(), b0.size());
    EXPECT_LT(changedPixels(a0, b0, size, 0, h), 10) << "the added cue reached the export";
}

TEST_F(ExportRun, CancelLeavesNoOutputAndNoOverlay)
{
    const QString movie = TestMedia::generate(
        QStringLiteral("export-long.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1280x720:rate=25:duration=60"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=duration=60"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(movie.isEmpty());
    auto asset = open(movie);
    ASSERT_TRUE(asset);
    addTrack(*asset, {{1, 50, QStringLiteral("A long cue")}});
    ExportQueueItem *item = queue(snapshot(movie, asset, QStringLiteral("h265-1080p")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->exporting() && item->progress() > 0; }, 120000));
    EXPECT_TRUE(QFileInfo::exists(item->outfilePath()));
    item->cancelExport();
    waitDone({item});
    EXPECT_EQ(item->progressInfo(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(QFileInfo::exists(item->outfilePath()));
    EXPECT_TRUE(overlaysLeft().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(item->logPath()));
}

TEST_F(ExportRun, EveryShippedPresetRuns)
{
    const QString movie = TestMedia::generate(
        QStringLiteral("export-tiny.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=176x144:rate=25:duration=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=duration=1"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(movie.isEmpty());
    QList<ExportQueueItem *> items;
    for (const ExportPresetPtr &p : presetsArray()) {
        if (p->isFolderHeading())
            continue;
        auto asset = open(movie);
        ASSERT_TRUE(asset);
        addTrack(*asset, {{0.2, 0.8, QStringLiteral("Tiny")}});
        items << queue(snapshot(movie, asset, p->identifier));
    }
    waitDone(items);
    for (ExportQueueItem *item : items) {
        EXPECT_FALSE(item->failed()) << qPrintable(item->snapshot().preset->identifier) << ": "
                                     << qPrintable(item->progressInfo());
        EXPECT_GT(QFileInfo(item->outfilePath()).size(), 1000) << qPrintable(item->outfilePath());
    }
    EXPECT_TRUE(overlaysLeft().isEmpty());
}

TEST_F(ExportRun, BadInputEndsTheJobAndTheQueueMovesOn)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    const QString audioOnly
        = TestMedia::generate(QStringLiteral("export-audio-only.m4a"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=duration=2"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(audioOnly.isEmpty());

    struct Case {
        const char *name;
        std::function<ExportQueueItem *()> make;
        const char *expected; // start of the end text; "Completed" for a job that must succeed
    };
    QFile notAFolder(m_dir.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    ExportPreset broken = *presetWithIdentifier(presetsArray(), QStringLiteral("h264-480p"));
    broken.ffmpegArguments.replace(QStringLiteral("libx264"), QStringLiteral("no_such_encoder"));
    auto brokenPreset = std::make_shared<ExportPreset>(broken);

    QString untouched;
    const Case cases[] = {
        {"unwritable export folder",
         [&] {
             auto s = snapshot(movie, open(movie), QStringLiteral("h264-480p"));
             s.exportFolder = notAFolder.fileName();
             return queue(s);
         },
         "Export failed: the folder"},
        {"movie without video",
         [&] { return queue(snapshot(audioOnly, open(audioOnly), QStringLiteral("h264-480p"))); },
         "Export failed: \u201cexport-audio-only.m4a\u201d has no video"},
        {"ffmpeg fails",
         [&] {
             auto s = snapshot(movie, open(movie), QStringLiteral("h264-480p"));
             s.preset = brokenPreset;
             return queue(s);
         },
         "Export failed: "},
        {"file appears before the job starts",
         [&] {
             ExportQueueItem *item = queue(snapshot(movie, open(movie), QStringLiteral("mkv-archive")));
             untouched = item->outfilePath();
             QFile f(untouched);
             f.open(QIODevice::WriteOnly);
             f.write("keep me");
             return item;
         },
         "Export failed: \u201cstandard.mkv\u201d already exists"},
        {"zero cues",
         [&] {
             auto asset = open(movie);
             addTrack(*asset, {});
             return queue(snapshot(movie, asset, QStringLiteral("h264-480p")));
         },
         "Completed"},
        {"cues past the end and a missing font",
         [&] {
             auto asset = open(movie);
             const FFSubtitleStylePtr missingFont = FFSubtitleStyle::defaultSubtitleStyle();
             missingFont->fontName = QStringLiteral("No Such Font Family 12345");
             addTrack(*asset, {{5.5, 9, QStringLiteral("Runs past the end")}, {100, 101, QStringLiteral("Never")}},
                      QStringLiteral("en"), missingFont);
             return queue(snapshot(movie, asset, QStringLiteral("h264-480p")));
         },
         "Completed"},
    };

    // A running job first, so every case below is queued and started by the queue itself.
    auto firstAsset = open(movie);
    ExportQueueItem *first = queue(snapshot(movie, firstAsset, QStringLiteral("h264-480p")));
    QList<ExportQueueItem *> items{first};
    for (const Case &c : cases) {
        ExportQueueItem *item = c.make();
        ASSERT_TRUE(item) << c.name;
        EXPECT_TRUE(item->waiting()) << c.name;
        items << item;
    }
    waitDone(items);
    EXPECT_FALSE(first->failed()) << qPrintable(first->progressInfo());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        ExportQueueItem *item = items.at(qsizetype(i) + 1);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(item->complete());
        EXPECT_TRUE(item->progressInfo().startsWith(QString::fromUtf8(c.expected))) << qPrintable(item->progressInfo());
        if (item->failed() && item->outfilePath() != untouched) {
            EXPECT_FALSE(QFileInfo::exists(item->outfilePath())) << qPrintable(item->outfilePath());
        }
    }
    QFile kept(untouched);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(overlaysLeft().isEmpty());
}

TEST_F(ExportRun, NoFfmpegOnPath)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_dir.path().toLocal8Bit());
    ExportQueueItem *item = queue(snapshot(movie, open(movie), QStringLiteral("h264-480p")));
    waitDone({item}, 10000);
    qputenv("PATH", path);
    EXPECT_EQ(item->progressInfo(), QStringLiteral("Export failed: The ffmpeg program was not found on PATH."));
    EXPECT_FALSE(QFileInfo::exists(item->outfilePath()));
}

// An ffmpeg that dies of a signal: the job fails with that said, not with its last log line.
TEST_F(ExportRun, FfmpegCrash)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    QFile fake(m_dir.filePath(QStringLiteral("ffmpeg")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho '  Stream #0:0 -> #0:0 (h264 -> h264)' >&2\nkill -SEGV $$\n");
    fake.close();
    fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + path);
    ExportQueueItem *item = queue(snapshot(movie, open(movie), QStringLiteral("h264-480p")));
    waitDone({item}, 10000);
    qputenv("PATH", path);
    EXPECT_EQ(item->progressInfo(), QStringLiteral("Export failed: ffmpeg stopped unexpectedly."));
    EXPECT_FALSE(QFileInfo::exists(item->outfilePath()));
}

// A scratch folder that can't be made (a file in its place) ends the job with a message that
// names the folder, before anything is written.
TEST_F(ExportRun, UnusableScratchFolderIsNamed)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    QFile blocker(ScratchFolder::path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto asset = open(movie);
    addTrack(*asset, {{0.5, 1.5, QStringLiteral("Hello")}});
    ExportQueueItem *item = queue(snapshot(movie, asset, QStringLiteral("h264-480p")));
    waitDone({item}, 60000);
    QFile::remove(ScratchFolder::path());
    EXPECT_TRUE(item->failed());
    EXPECT_TRUE(item->progressInfo().startsWith(QStringLiteral("Export failed: the scratch folder \u201c%1\u201d")
                                                    .arg(QDir::toNativeSeparators(ScratchFolder::path()))))
        << qPrintable(item->progressInfo());
    EXPECT_FALSE(QFileInfo::exists(item->outfilePath()));
}

TEST_F(ExportRun, MoviePathThatLooksLikeAnOption)
{
    const QString movie = TestMedia::standardMp4();
    ASSERT_FALSE(movie.isEmpty());
    const QString odd = m_dir.filePath(QStringLiteral("-odd 'name' \"q\" $HOME.mp4"));
    ASSERT_TRUE(QFile::copy(movie, odd));
    // Relative to the working folder, so the path itself begins with "-".
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const QString relative = QFileInfo(odd).fileName();
    ExportQueueItem *item = queue(snapshot(relative, open(relative), QStringLiteral("h264-480p")));
    waitDone({item});
    QDir::setCurrent(cwd);
    EXPECT_FALSE(item->failed()) << qPrintable(item->progressInfo());
    EXPECT_EQ(QFileInfo(item->outfilePath()).fileName(), QStringLiteral("-odd 'name' \"q\" $HOME.mp4"));
    EXPECT_GT(QFileInfo(item->outfilePath()).size(), 1000);
}

TEST_F(ExportRun, FullDiskLeavesNoPartialFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const QString small = m_dir.filePath(QStringLiteral("small"));
    QDir().mkpath(small);
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k"), QStringLiteral("tmpfs"), small})
        != 0)
        GTEST_SKIP() << "tmpfs can't be mounted here";
    const QString movie = TestMedia::standardMovie();
    auto s = snapshot(movie, open(movie), QStringLiteral("prores422"));
    s.exportFolder = small;
    // The check before the run would refuse at once: this is about a disk that fills while
    // ffmpeg writes, so the check is told there is room.
    FreeSpace::setSourceForTesting([](const QString &) { return FreeSpace::Volume{1, qint64(1) << 40}; });
    ExportQueueItem *item = queue(s);
    waitDone({item});
    FreeSpace::setSourceForTesting({});
    const bool exists = QFileInfo::exists(item->outfilePath());
    QProcess::execute(QStringLiteral("umount"), {small});
    EXPECT_TRUE(item->failed());
    EXPECT_TRUE(item->progressInfo().startsWith(QLatin1String("Export failed"))) << qPrintable(item->progressInfo());
    EXPECT_FALSE(exists);
}

// Too little room in the export folder ends the job before anything is written, with a message
// that names the folder and the room it needs; the overlay, streamed to ffmpeg through a pipe,
// needs none in the scratch folder.
TEST_F(ExportRun, NotEnoughRoomFailsAtOnceAndLeavesNothing)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    const qint64 MB = qint64(1) << 20;
    struct Case {
        const char *name;
        quint64 scratchDevice;
        qint64 scratchFree;
        qint64 exportFree;
        bool fails;
    };
    const Case cases[] = {
        {"export folder nearly full", 2, 100000 * MB, 10 * MB, true},
        {"one disk for both, nearly full", 1, 10 * MB, 10 * MB, true},
        {"scratch folder nearly full", 2, 1 * MB, 100000 * MB, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString scratch = ScratchFolder::path();
        FreeSpace::setSourceForTesting([&](const QString &p) {
            if (p.startsWith(scratch))
                return FreeSpace::Volume{c.scratchDevice, c.scratchFree};
            return FreeSpace::Volume{1, c.exportFree};
        });
        auto asset = open(movie);
        addTrack(*asset, {{1.0, 2.0, QStringLiteral("Two lines\nof text")}});
        ExportQueueItem *item = queue(snapshot(movie, asset, QStringLiteral("h264-720p")));
        waitDone({item}, 60000);
        FreeSpace::setSourceForTesting({});
        EXPECT_TRUE(overlaysLeft().isEmpty());
        if (!c.fails) {
            EXPECT_FALSE(item->failed()) << qPrintable(item->progressInfo());
            EXPECT_TRUE(QFileInfo::exists(item->outfilePath()));
            continue;
        }
        EXPECT_TRUE(item->failed());
        EXPECT_TRUE(item->progressInfo().startsWith(
            QStringLiteral("Export failed: the folder \u201c%1\u201d needs ").arg(m_out)))
            << qPrintable(item->progressInfo());
        EXPECT_TRUE(item->progressInfo().contains(QLatin1String(" MB of free space")))
            << qPrintable(item->progressInfo());
        EXPECT_FALSE(QFileInfo::exists(item->outfilePath()));
        EXPECT_TRUE(QDir(m_out).isEmpty());
    }
}

namespace {

// What a job showed at each change, in order.
struct Shown {
    ExportQueueItem::State state;
    QString info;
    double progress;
};

// Keeps what `item` shows at each change in `log`, for as long as `context` lives.
void recordShown(ExportQueueItem *item, QList<Shown> *log, QObject *context)
{
    QObject::connect(item, &ExportQueueItem::itemChanged, context, [item, log] {
        log->append({item->state(), item->progressInfo(), item->progress()});
    });
}

// A movie made of two MPEG-TS recordings joined byte by byte: its container states the length
// of one of them, and ffmpeg's output time runs to twice that.
QString joinedRecording()
{
    const QString part = TestMedia::generate(
        QStringLiteral("export-recording-part.ts"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=320x240:rate=25:duration=3"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=duration=3"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    if (part.isEmpty())
        return {};
    const QString joined = QFileInfo(part).dir().filePath(QStringLiteral("export-recording-joined.ts"));
    if (!QFileInfo::exists(joined)) {
        QFile in(part), out(joined);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return {};
        const QByteArray bytes = in.readAll();
        out.write(bytes + bytes);
    }
    return joined;
}

// A Matroska movie written to a pipe: it states no length at all.
QString streamedRecording()
{
    const QString path
        = QDir(QFileInfo(TestMedia::standardMovie()).path()).filePath(QStringLiteral("export-streamed.mkv"));
    if (!QFileInfo::exists(path)) {
        QProcess p;
        p.setStandardOutputFile(path);
        p.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                 QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25:duration=6"),
                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"), QStringLiteral("-f"), QStringLiteral("matroska"), QStringLiteral("-")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            QFile::remove(path);
            return {};
        }
    }
    return path;
}

// "Completed: N%" -> N; -1 for other texts.
int shownPercent(const QString &info)
{
    static const QRegularExpression re(QStringLiteral("^Completed: (\\d+)%"));
    const QRegularExpressionMatch m = re.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// Every stage says what it does from its start and counts up from 0 to at most 100 per cent,
// including movies whose container understates or omits their length.
TEST_F(ExportRun, EveryStageShowsItsOwnProgress)
{
    const QString joined = joinedRecording();
    const QString streamed = streamedRecording();
    ASSERT_FALSE(joined.isEmpty());
    ASSERT_FALSE(streamed.isEmpty());
    auto joinedAsset = open(joined);
    auto streamedAsset = open(streamed);
    ASSERT_TRUE(joinedAsset && streamedAsset);
    ASSERT_EQ(streamedAsset->duration(), 0);
    addTrack(*joinedAsset, {{0.5, 1.5, QStringLiteral("First")}, {2, 2.5, QStringLiteral("Second")}});

    using S = ExportQueueItem::State;
    // The job with subtitles second, so that its recording sees it from its start.
    ExportQueueItem *unknownLength = queue(snapshot(streamed, streamedAsset, QStringLiteral("h264-480p")));
    ExportQueueItem *withSubtitles = queue(snapshot(joined, joinedAsset, QStringLiteral("h264-480p")));
    ASSERT_TRUE(withSubtitles && unknownLength);
    std::map<ExportQueueItem *, QList<Shown>> shownBy;
    QObject recording; // ends the recording before shownBy goes
    recordShown(withSubtitles, &shownBy[withSubtitles], &recording);
    recordShown(unknownLength, &shownBy[unknownLength], &recording);
    waitDone({withSubtitles, unknownLength});

    for (ExportQueueItem *item : {withSubtitles, unknownLength}) {
        SCOPED_TRACE(qPrintable(item->outfilePath()));
        EXPECT_FALSE(item->failed()) << qPrintable(item->progressInfo());
        const QList<Shown> &shown = shownBy[item];
        ASSERT_FALSE(shown.isEmpty());
        bool exportingSaidSo = false;
        int lastPercent = -1;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const Shown &s = shown.at(i);
            EXPECT_LE(s.progress, 1.0);
            EXPECT_LE(shownPercent(s.info), 100) << qPrintable(s.info);
            if (s.state == S::Exporting) {
                EXPECT_NE(s.info.toStdString(), "Waiting...") << "ffmpeg runs";
                EXPECT_NE(s.info.toStdString(), "Rendering Subtitles...") << "ffmpeg runs";
                EXPECT_GE(shownPercent(s.info), lastPercent) << qPrintable(s.info);
                lastPercent = std::max(lastPercent, shownPercent(s.info));
                exportingSaidSo = exportingSaidSo || s.info.startsWith(QLatin1String("Exported so far: "))
                    || shownPercent(s.info) >= 0;
            }
            if (i > 0 && s.state == shown.at(i - 1).state && s.state != S::Checking) {
                EXPECT_GE(s.progress, shown.at(i - 1).progress)
                    << "backwards within " << int(s.state) << ": " << qPrintable(s.info);
            }
            if (i > 0 && s.state != shown.at(i - 1).state
                && (s.state == S::Rendering || s.state == S::Exporting || s.state == S::Postprocessing)) {
                EXPECT_EQ(s.progress, 0) << "stage " << int(s.state) << " starts from the last one's fraction";
            }
        }
        EXPECT_TRUE(exportingSaidSo) << "no progress while ffmpeg ran";
        if (item == withSubtitles)
            EXPECT_EQ(lastPercent, 100);
    }
    const QList<Shown> &rendered = shownBy[withSubtitles];
    EXPECT_TRUE(
        std::any_of(rendered.cbegin(), rendered.cend(), [](const Shown &s) { return s.state == S::Rendering; }));
}

// A job that can't write its output, or whose movie is gone, says so when it starts, without
// rendering its subtitles first; and a job's output name is taken from its start, so nothing
// else can take it while the subtitles render.
TEST_F(ExportRun, JobsThatCannotRunFailBeforeRendering)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    const QString doomedMovie = m_dir.filePath(QStringLiteral("Doomed.mkv"));
    ASSERT_TRUE(QFile::copy(movie, doomedMovie));
    const QString doomedFolder = m_dir.filePath(QStringLiteral("doomed-folder"));
    ASSERT_TRUE(QDir().mkpath(doomedFolder));

    auto withCues = [&](const QString &path) {
        auto asset = open(path);
        addTrack(*asset, {{0.5, 1.5, QStringLiteral("Hello")}, {3, 4, QStringLiteral("Again")}});
        return asset;
    };
    // A running job first, so the others wait while their folder and movie go away.
    ExportQueueItem *first = queue(snapshot(movie, open(movie), QStringLiteral("h264-480p")));
    auto s = snapshot(movie, withCues(movie), QStringLiteral("h264-480p"));
    s.exportFolder = doomedFolder;
    ExportQueueItem *folderGone = queue(s);
    ExportQueueItem *movieGone = queue(snapshot(doomedMovie, withCues(doomedMovie), QStringLiteral("h264-480p")));
    ExportQueueItem *rendered = queue(snapshot(movie, withCues(movie), QStringLiteral("mkv-archive")));
    ASSERT_TRUE(first && folderGone && movieGone && rendered);
    ASSERT_TRUE(QDir(doomedFolder).removeRecursively());
    ASSERT_TRUE(QFile::remove(doomedMovie));

    QList<ExportQueueItem *> renderedAny;
    bool outputTakenWhileRendering = false;
    QObject watching; // ends the watching before the values above go
    for (ExportQueueItem *item : {folderGone, movieGone, rendered}) {
        QObject::connect(item, &ExportQueueItem::itemChanged, &watching, [&, item] {
            if (item->rendering() && !renderedAny.contains(item)) {
                renderedAny.append(item);
                outputTakenWhileRendering = QFileInfo(item->outfilePath()).isFile();
            }
        });
    }
    waitDone({first, folderGone, movieGone, rendered});

    EXPECT_FALSE(first->failed()) << qPrintable(first->progressInfo());
    EXPECT_TRUE(folderGone->progressInfo().startsWith(
        QStringLiteral("Export failed: the folder \u201c%1\u201d can't be written to").arg(doomedFolder)))
        << qPrintable(folderGone->progressInfo());
    EXPECT_EQ(
        movieGone->progressInfo().toStdString(),
        QStringLiteral("Export failed: the movie \u201c%1\u201d is no longer there.").arg(doomedMovie).toStdString());
    EXPECT_FALSE(QFileInfo::exists(movieGone->outfilePath()));
    EXPECT_EQ(renderedAny, QList<ExportQueueItem *>{rendered});
    EXPECT_TRUE(outputTakenWhileRendering);
    EXPECT_FALSE(rendered->failed()) << qPrintable(rendered->progressInfo());
    EXPECT_TRUE(overlaysLeft().isEmpty());
}

// Another program puts its own file in place of the job's output while the subtitles render:
// the job neither writes over it nor removes it, whether it goes on or is cancelled.
TEST_F(ExportRun, OutputReplacedWhileRenderingIsLeftUntouched)
{
    const QString movie = TestMedia::standardMovie();
    ASSERT_FALSE(movie.isEmpty());
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "going on");
        auto asset = open(movie);
        addTrack(*asset, {{0.5, 1.5, QStringLiteral("Hello")}, {3, 4, QStringLiteral("Again")}});
        auto s = snapshot(movie, asset, QStringLiteral("h264-480p"));
        s.exportFolder = m_dir.filePath(cancel ? QStringLiteral("out-cancelled") : QStringLiteral("out-going-on"));
        ASSERT_TRUE(QDir().mkpath(s.exportFolder));
        // A running job first, so the watch is in place before the job starts.
        ExportQueueItem *first = queue(snapshot(movie, open(movie), QStringLiteral("h264-480p")));
        ExportQueueItem *item = queue(s);
        ASSERT_TRUE(first && item);
        QObject watching;
        bool replaced = false;
        QObject::connect(item, &ExportQueueItem::itemChanged, &watching, [&] {
            if (!item->rendering() || replaced)
                return;
            replaced = true;
            QFile::remove(item->outfilePath());
            QFile theirs(item->outfilePath());
            ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
            theirs.write("theirs");
            theirs.close();
            if (cancel)
                QTimer::singleShot(0, item, [item] { item->cancelExport(); });
        });
        waitDone({first, item});
        EXPECT_TRUE(replaced);
        EXPECT_TRUE(item->failed());
        if (!cancel) {
            EXPECT_EQ(
                item->progressInfo().toStdString(),
                "Export failed: another file took the place of \u201cstandard.eng.mp4\u201d and was left untouched.");
        }
        QFile kept(item->outfilePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("theirs"));
        EXPECT_TRUE(overlaysLeft().isEmpty());
    }
}
