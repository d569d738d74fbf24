/*
 * Checks which bitmap subtitle pictures are due at a time and where they land, then how such
 * pictures are read from files. The first tests build BitmapSubtitles in memory and question a
 * BitmapPictureSource, so they need no ffmpeg. The BitmapFilesTest group writes subtitle files and
 * movies with PgsWriter and reads them back through readBitmapSubtitleFile or FFAsset. Most of its
 * expectations come from PgsWriter::standardPictures, the same list the files are made from, with
 * tolerances that depend on the format.
 */
#include "platform/reelcore/BitmapPictureSource.h"
#include "platform/reelcore/BitmapSubtitleDecoding.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "support/PgsWriter.h"
#include "support/TestMedia.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Solid pictures on a 1280 x 720 canvas, as a decoder leaves them (palette images).
BitmapSubtitles::Picture solid(double begin, double end, const QRect &rect, bool forced = false,
                               QRgb color = 0xffffffff)
{
    BitmapSubtitles::Picture p;
    p.beginTime = begin;
    p.endTime = end;
    p.rect = rect;
    p.forced = forced;
    // Pixels are palette indexes here: 0 is fully transparent and 1 is the given colour, so
    // fill(1) paints the whole picture in that colour and does not set a colour value of 1.
    QImage image(rect.size(), QImage::Format_Indexed8);
    image.setColorTable({0u, color});
    image.fill(1);
    p.image = image;
    return p;
}

BitmapSubtitlesPtr threePictures()
{
    // The times and places are picked for the edge cases. Two pictures share the screen from 3 to
    // 4 s, one of them forced, and the last begins at 4.5 s, just when another ends. The first
    // reaches into a 10% left margin, and the last touches the bottom of the canvas, 680 + 40 =
    // 720.
    auto subs = std::make_shared<BitmapSubtitles>();
    subs->canvasSize = QSize(1280, 720);
    subs->pictures = {solid(1, 2, QRect(100, 560, 400, 80)), solid(3, 4, QRect(700, 40, 300, 60), true),
                      solid(3, 4.5, QRect(700, 120, 300, 60)), solid(4.5, 5.5, QRect(440, 680, 400, 40))};
    return subs;
}

QList<QRect> placedRects(const QList<PlacedSubtitleImage> &placed)
{
    // The size is taken from the image itself, so a picture that was placed correctly but not
    // scaled shows up as a wrong rectangle.
    QList<QRect> rects;
    for (const PlacedSubtitleImage &p : placed)
        rects.append(QRect(p.position, p.image.size()));
    return rects;
}

bool near(const QRect &a, const QRect &b, int tolerance)
{
    // Each edge is compared on its own, so with a tolerance of 2 the width may differ by up to 4
    // when the left and right edges move apart.
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
        && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

} // namespace

TEST(BitmapPictureSourceTest, DrawsThePicturesDueAtTheirPlacesScaledToThePicture)
{
    // The target is half the canvas in both directions, so (100, 560, 400, 80) becomes (50, 280,
    // 200, 40). A picture shows from its begin time up to but not including its end time: it is
    // there at 1.0 and 1.999 and gone at 2.0.
    struct Row {
        double time;
        QList<QRect> expected; // on a 640 x 360 picture
    };
    const Row rows[] = {
        {0.5, {}},
        {1.0, {QRect(50, 280, 200, 40)}},
        {1.999, {QRect(50, 280, 200, 40)}},
        {2.0, {}},
        {3.5, {QRect(350, 20, 150, 30), QRect(350, 60, 150, 30)}},
        {4.2, {QRect(350, 60, 150, 30)}},
        {5.0, {QRect(220, 340, 200, 20)}},
        {6.0, {}},
    };
    BitmapPictureSource source(threePictures(), {});
    for (const Row &row : rows) {
        const QList<PlacedSubtitleImage> placed = source.picturesAt(row.time, QSize(640, 360));
        EXPECT_EQ(placedRects(placed), row.expected) << "at " << row.time;
        for (const PlacedSubtitleImage &p : placed) {
            // The palette images must come out converted for drawing, and the middle pixel must
            // still be opaque white after scaling.
            EXPECT_EQ(p.image.format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(p.image.pixel(p.image.width() / 2, p.image.height() / 2), 0xffffffffu);
        }
    }
    // Each moment is listed once, in order, even when two pictures begin together at 3 or one ends
    // as the next begins at 4.5.
    EXPECT_EQ(source.changeTimes(0, 10, 0.04), (QList<double>{1, 2, 3, 4, 4.5, 5.5}));
    // The range includes its start and excludes its end, so 2 is listed and 4.5 is not.
    // Neighbouring ranges therefore never report the same change twice.
    EXPECT_EQ(source.changeTimes(2, 4.5, 0.04), (QList<double>{2, 3, 4}));
}

TEST(BitmapPictureSourceTest, ForcedOnlyKeepsTheForcedPictures)
{
    SubtitlePictureOptions options;
    options.forcedOnly = true;
    BitmapPictureSource source(threePictures(), options);
    EXPECT_TRUE(source.picturesAt(1.5, QSize(1280, 720)).isEmpty());
    // Two pictures are due at 3.5 s, and only the one marked forced is left.
    EXPECT_EQ(placedRects(source.picturesAt(3.5, QSize(1280, 720))), QList<QRect>{QRect(700, 40, 300, 60)});
    // The change times go through the same filter. 4.5, where an unforced picture ends, is no
    // longer a change.
    EXPECT_EQ(source.changeTimes(0, 10, 0.04), (QList<double>{3, 4}));

    // The track's own switch gives the same source.
    FFSubtitleTrackInit init;
    // Here the options passed to makeSubtitlePictureSource are left at their defaults, so the
    // filter can come only from the track.
    init.forcedOnly = true;
    const FFSubtitleTrackPtr track = FFSubtitleTrack::makeBitmapPictures(init, threePictures(), QStringLiteral("PGS"));
    const std::unique_ptr<SubtitlePictureSource> made = makeSubtitlePictureSource(*track, {});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(placedRects(made->picturesAt(3.5, QSize(1280, 720))), QList<QRect>{QRect(700, 40, 300, 60)});
    // A clone has to keep the filter, or a copy would show pictures that the original hides.
    EXPECT_EQ(placedRects(made->clone()->picturesAt(3.5, QSize(1280, 720))), QList<QRect>{QRect(700, 40, 300, 60)});
}

TEST(BitmapPictureSourceTest, TitleSafeAreaMovesPicturesInsideTheMarginsWithoutScaling)
{
    // The safe area then spans 128 to 1152 across and ends at 684 from the top.
    SubtitlePictureOptions options;
    options.useTitleSafeArea = true;
    options.leftRightSpacingPercent = 0.1; // 128 px of 1280
    options.bottomSpacingPercent = 0.05; // 36 px of 720
    BitmapPictureSource source(threePictures(), options);
    const QSize frame(1280, 720);
    // Reaching left into the margin: moved right; its size stays.
    EXPECT_EQ(placedRects(source.picturesAt(1.5, frame)), QList<QRect>{QRect(128, 560, 400, 80)});
    // Reaching into the bottom margin: moved up.
    EXPECT_EQ(placedRects(source.picturesAt(5, frame)), QList<QRect>{QRect(440, 644, 400, 40)});
    // Into the top margin: moved down; the one below is inside already.
    EXPECT_EQ(placedRects(source.picturesAt(3.5, frame)),
              (QList<QRect>{QRect(700, 40, 300, 60), QRect(700, 120, 300, 60)}));

    // Wider than the safe area: centred in it, not scaled.
    auto wide = std::make_shared<BitmapSubtitles>();
    wide->canvasSize = QSize(1280, 720);
    // At 1200 px the picture is wider than the 1024 px that the margins leave. Centring gives 128
    // + (1024 - 1200) / 2 = 40 for its left edge. The height is no problem, as 600 + 50 stays
    // above 684.
    wide->pictures = {solid(0, 1, QRect(0, 600, 1200, 50))};
    EXPECT_EQ(placedRects(BitmapPictureSource(wide, options).picturesAt(0.5, frame)),
              QList<QRect>{QRect(40, 600, 1200, 50)});
}

TEST(BitmapPictureSourceTest, APaddedPictureHoldsTheCanvasWhereTheMovieIs)
{
    // A 1280 x 720 movie forced to 4:3 is padded to 1280 x 960: 120 rows above and below.
    SubtitlePictureOptions options;
    // Tells the source the shape of the movie itself, so that it can find the movie inside the
    // larger padded frame.
    options.moviePictureSize = QSizeF(1280, 720);
    BitmapPictureSource source(threePictures(), options);
    // The movie still fills the full width, so the size stays as it is and only the bars count:
    // 560 + 120 = 680.
    EXPECT_EQ(placedRects(source.picturesAt(1.5, QSize(1280, 960))), QList<QRect>{QRect(100, 680, 400, 80)});
}

namespace {

// Needed just for the tests that work with files; those above stay on plain TEST so that they run
// without ffmpeg too.
class BitmapFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
};

QString writeBytes(const QString &name, const QByteArray &bytes)
{
    const QString path = TestMedia::scratchPath(name);
    QFile f(path);
    // An empty path reports the failure to the caller. Truncating matters because the scratch file
    // may be left from an earlier run and longer than the new content.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(bytes);
    // The file is closed, and its buffered bytes written out, when f goes out of scope here, so
    // the caller can read the path at once.
    return path;
}

} // namespace

TEST_F(BitmapFilesTest, ASupFileGivesItsPicturesTimesPlacesAndForcedMarks)
{
    const QString path = PgsWriter::writeSup(QStringLiteral("read-standard.sup"), PgsWriter::standardCanvas(),
                                             PgsWriter::standardPictures());
    const BitmapSubtitleFile file = readBitmapSubtitleFile(path);
    // A failed read gives null subtitles and a text in error, so the text is printed with the
    // failure.
    ASSERT_NE(file.subtitles, nullptr) << file.error.toStdString();
    EXPECT_EQ(file.kindName, QStringLiteral("PGS"));
    EXPECT_EQ(file.subtitles->canvasSize, QSize(1280, 720));
    const QList<PgsWriter::Picture> expected = PgsWriter::standardPictures();
    ASSERT_EQ(file.subtitles->pictures.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const BitmapSubtitles::Picture &p = file.subtitles->pictures[i];
        EXPECT_NEAR(p.beginTime, expected[i].beginTime, 0.001) << i;
        EXPECT_NEAR(p.endTime, expected[i].endTime, 0.001) << i;
        // Places must match exactly in this format, while colours may be off by 6 per channel: PGS
        // palettes hold luma and chroma, and the conversion from RGB and back rounds.
        EXPECT_EQ(p.rect, expected[i].rect) << i;
        EXPECT_EQ(p.forced, expected[i].forced) << i;
        // Reads the middle of the image by the size of the rectangle, which works as long as image
        // and rectangle have the same size.
        const QColor color = QColor::fromRgba(p.image.pixel(p.rect.width() / 2, p.rect.height() / 2));
        EXPECT_NEAR(color.red(), expected[i].color.red(), 6) << i;
        EXPECT_NEAR(color.green(), expected[i].color.green(), 6) << i;
        EXPECT_NEAR(color.blue(), expected[i].color.blue(), 6) << i;
    }
}

TEST_F(BitmapFilesTest, AVobSubPairIsReadThroughItsIndexWhicheverFileIsGiven)
{
    const QString idx = PgsWriter::writeVobSub(QStringLiteral("pair"));
    ASSERT_FALSE(idx.isEmpty());
    // Given the .sub file, the reader has to find the .idx next to it by name, since the canvas
    // size and language come from there. Both paths must give the same result.
    for (const QString &path : {idx, TestMedia::scratchPath(QStringLiteral("pair.sub"))}) {
        SCOPED_TRACE(path.toStdString());
        // True for the picture half of the pair and false for the index.
        EXPECT_EQ(isVobSubPictureFile(path), path.endsWith(QLatin1String(".sub")));
        const BitmapSubtitleFile file = readBitmapSubtitleFile(path);
        ASSERT_NE(file.subtitles, nullptr) << file.error.toStdString();
        EXPECT_EQ(file.kindName, QStringLiteral("VobSub"));
        EXPECT_EQ(file.languageCode, QStringLiteral("en"));
        EXPECT_EQ(file.subtitles->canvasSize, QSize(1280, 720));
        const QList<PgsWriter::Picture> expected = PgsWriter::standardPictures();
        ASSERT_EQ(file.subtitles->pictures.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const BitmapSubtitles::Picture &p = file.subtitles->pictures[i];
            // The limits are wider than for the sup file: begin times may be off by 10 ms, end
            // times by 50 ms and each edge by 2 px. Colours are not compared.
            EXPECT_NEAR(p.beginTime, expected[i].beginTime, 0.01) << i;
            EXPECT_NEAR(p.endTime, expected[i].endTime, 0.05) << i;
            EXPECT_TRUE(near(p.rect, expected[i].rect, 2)) << i;
            EXPECT_EQ(p.forced, expected[i].forced) << i;
        }
    }
}

TEST_F(BitmapFilesTest, EmbeddedBitmapTracksOfEveryKindAreRead)
{
    struct Row {
        const char *kind;
        const char *kindName;
        bool forcedKept; // DVB has no forced mark
        int placeTolerance;
    };
    const Row rows[] = {
        {"pgs", "PGS", true, 0},
        {"vobsub", "VobSub", true, 2},
        {"dvb", "DVB", false, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.kind);
        const QString movie = PgsWriter::bitmapMovie(QString::fromLatin1(row.kind));
        ASSERT_FALSE(movie.isEmpty());
        Error error;
        auto asset = FFAsset::initWithURL(movie, &error);
        ASSERT_NE(asset, nullptr) << error.localizedDescription().toStdString();
        EXPECT_NEAR(asset->duration(), 6.0, 0.1);
        // Reads in the calling thread's own time and returns the tracks, so no event loop or
        // callback is involved, unlike readEmbeddedSubtitles.
        const QList<FFSubtitleTrackPtr> tracks = asset->readEmbeddedSubtitlesNow();
        ASSERT_EQ(tracks.size(), 1);
        const FFSubtitleTrackPtr track = tracks.first();
        EXPECT_TRUE(track->embedded());
        EXPECT_EQ(track->kind(), SubtitleKind::BitmapPictures);
        EXPECT_EQ(track->kindName(), QString::fromLatin1(row.kindName));
        EXPECT_EQ(track->languageCode(), QStringLiteral("en"));
        // The mark on the track is separate from the marks on its pictures, which are compared one
        // by one below.
        EXPECT_FALSE(track->forced());
        ASSERT_NE(track->bitmapSubtitles(), nullptr);
        const BitmapSubtitles &subs = *track->bitmapSubtitles();
        const QList<PgsWriter::Picture> expected = PgsWriter::standardPictures();
        ASSERT_EQ(subs.pictures.size(), expected.size());
        // Whatever canvas the kind keeps, the pictures land at the same places on the movie.
        BitmapPictureSource source(track->bitmapSubtitles(), {});
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const BitmapSubtitles::Picture &p = subs.pictures[i];
            EXPECT_NEAR(p.beginTime, expected[i].beginTime, 0.05) << i;
            EXPECT_NEAR(p.endTime, expected[i].endTime, 0.05) << i;
            if (row.forcedKept) {
                EXPECT_EQ(p.forced, expected[i].forced) << i;
            }
            // Looks half a second into each picture. Standard pictures must therefore last longer
            // than that and not overlap at that moment, or the count of 1 fails.
            const QList<PlacedSubtitleImage> placed = source.picturesAt(expected[i].beginTime + 0.5, QSize(640, 360));
            ASSERT_EQ(placed.size(), 1) << i;
            // The target of 640 x 360 is half the standard canvas, so the expected place is halved
            // as well. PGS allows no deviation here, so odd coordinates in the standard pictures
            // would make the test depend on how halves are rounded.
            const QRect onMovie(expected[i].rect.topLeft() / 2, expected[i].rect.size() / 2);
            EXPECT_TRUE(near(QRect(placed[0].position, placed[0].image.size()), onMovie, row.placeTolerance))
                << i << ": " << placed[0].position.x() << "," << placed[0].position.y() << " "
                << placed[0].image.width() << "x" << placed[0].image.height();
        }
    }
}

TEST_F(BitmapFilesTest, TheMovieLastsAsLongAsItsPictureNotItsEndlessSubtitleStream)
{
    const QString movie = PgsWriter::bitmapMovie(QStringLiteral("vobsub-endless"));
    ASSERT_FALSE(movie.isEmpty());
    Error error;
    auto asset = FFAsset::initWithURL(movie, &error);
    ASSERT_NE(asset, nullptr) << error.localizedDescription().toStdString();
    // The length has to come from the video. The subtitle stream claims to go on for longer and
    // must not stretch it.
    EXPECT_NEAR(asset->duration(), 6.0, 0.1);
    const QList<FFSubtitleTrackPtr> tracks = asset->readEmbeddedSubtitlesNow();
    ASSERT_EQ(tracks.size(), 1);
    const BitmapSubtitlesPtr subs = tracks.first()->bitmapSubtitles();
    ASSERT_NE(subs, nullptr);
    // Checked before the pictures are indexed, as the lines below reach for the first and the
    // third.
    ASSERT_EQ(subs->pictures.size(), 3);
    // Each picture lasts until the next one, the last until the movie ends.
    EXPECT_NEAR(subs->pictures[0].endTime, 3.0, 0.05);
    EXPECT_NEAR(subs->pictures[2].endTime, 6.0, 0.1);
}

TEST_F(BitmapFilesTest, BadFilesAreRefusedWithAReasonOrDrawnAsFarAsTheyGo)
{
    QByteArray random(64 * 1024, Qt::Uninitialized);
    // The seed is fixed, so the bytes are the same on each run and a failure can be repeated. The
    // loop fills the whole array, which starts out uninitialized.
    QRandomGenerator generator(22);
    for (char &c : random)
        c = char(generator.bounded(256));
    const QString randomSup = writeBytes(QStringLiteral("random.sup"), random);
    // The length of 4 has to be given, because the bytes begin with a zero and would otherwise be
    // taken for an empty string. No index is written next to this file, which is the reason
    // expected for refusing it.
    const QString orphanSub
        = writeBytes(QStringLiteral("orphan-pictures.sub"), QByteArray("\x00\x00\x01\xba", 4) + random);
    // Gives the broken index below a picture file, so that it is not refused merely for lacking
    // one.
    writeBytes(QStringLiteral("truncated-index.sub"), QByteArray("\x00\x00\x01\xba", 4) + random);
    // The index breaks off twice: the palette stops within its third colour, and the only
    // timestamp ends before its seconds are complete.
    const QString truncatedIdx = writeBytes(QStringLiteral("truncated-index.idx"),
                                            "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
                                            "palette: 000000, ffffff, 80\nid: en, index: 0\ntimestamp: 00:00:0");
    // The opposite of the orphan above: an index with no .sub file beside it.
    const QString loneIdx = writeBytes(QStringLiteral("lone-index.idx"), "# VobSub index file, v7\nsize: 720x480\n");
    // The file is well formed, but the final argument makes its palette transparent. With nothing
    // to see, it is treated like a file without pictures.
    const QString transparent = PgsWriter::writeSup(QStringLiteral("transparent-palette.sup"), QSize(640, 360),
                                                    {{1, 2, QRect(10, 10, 100, 20)}}, 0);

    struct Row {
        QString path;
        const char *reason; // in the message; empty: any
    };
    // An object larger than its canvas: the decoder refuses it.
    const QString larger = PgsWriter::writeSup(QStringLiteral("larger-than-canvas.sup"), QSize(320, 240),
                                               {{1, 2, QRect(0, 0, 400, 100)}});
    const Row refused[] = {
        {randomSup, ""},    {larger, "no subtitle pictures"}, {orphanSub, "index file"},
        {truncatedIdx, ""}, {loneIdx, "no picture file"},     {transparent, "no subtitle pictures"},
    };
    for (const Row &row : refused) {
        const BitmapSubtitleFile file = readBitmapSubtitleFile(row.path);
        EXPECT_EQ(file.subtitles, nullptr) << row.path.toStdString();
        EXPECT_TRUE(file.error.contains(QFileInfo(row.path).fileName())) << file.error.toStdString();
        // An empty reason is contained in any text, so those rows check just that the message
        // names the file.
        EXPECT_TRUE(file.error.contains(QLatin1String(row.reason))) << file.error.toStdString();
    }

    // A picture reaching out of its canvas is drawn as far as the canvas goes.
    const QString outside = PgsWriter::writeSup(QStringLiteral("reaching-out-of-canvas.sup"), QSize(320, 240),
                                                {{1, 2, QRect(200, 200, 300, 100)}});
    const BitmapSubtitleFile file = readBitmapSubtitleFile(outside);
    ASSERT_NE(file.subtitles, nullptr) << file.error.toStdString();
    ASSERT_EQ(file.subtitles->pictures.size(), 1);
    // From (200, 200) the canvas leaves 320 - 200 = 120 columns and 240 - 200 = 40 rows.
    EXPECT_EQ(file.subtitles->pictures[0].rect, QRect(200, 200, 120, 40));
    // The image is cut along with the rectangle. If only the rectangle shrank, the two sizes would
    // no longer agree.
    EXPECT_EQ(file.subtitles->pictures[0].image.size(), QSize(120, 40));
}
