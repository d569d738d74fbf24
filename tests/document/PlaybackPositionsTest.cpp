// The record of where the user stopped each movie: the resume rule near the ends, the file
// round trip, replacement and the cap with the oldest dropped first.
#include "document/PlaybackPositions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A stop within ten seconds of either end starts the movie over. With 7200 seconds, 9.9 gives 0
// but 10 is kept; 7190.1 leaves 9.9 seconds and gives 0, while 7189.9 leaves 10.1 and is kept.
// Times past the end, negative ones and NaN give 0 as well.
TEST(PlaybackPositionsTest, ResumesOnlyWhenClosedPartWay)
{
    struct Row {
        double closedAt;
        double duration;
        double expected;
    };
    const Row rows[] = {
        {0, 7200, 0},      {9.9, 7200, 0},          {10, 7200, 10},  {3725.9, 7200, 3725.9},
        {7190.1, 7200, 0}, {7189.9, 7200, 7189.9},  {7200, 7200, 0}, {7300, 7200, 0},
        {15, 20, 0}, // a short movie is always near one end
        {42, 0, 42}, // unknown duration: only the beginning counts
        {-3, 7200, 0},     {std::nan(""), 7200, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.closedAt << " of " << row.duration);
        // Compared exactly: a time that is kept comes back unrounded.
        EXPECT_EQ(PlaybackPositions::resumeTime(row.closedAt, row.duration), row.expected);
    }
}

TEST(PlaybackPositionsTest, RecordsSurviveAReloadAndTheNewestReplacesTheOld)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder "sub" does not exist yet, so the first remember() has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/PlaybackPositions.json"));
    const PlaybackPosition a{QStringLiteral("/movies/A.mkv"), 61.5, QStringLiteral("stream:3"), -1.25};
    // A stop at zero, an empty track key and a non-ASCII path must still make a full record.
    const PlaybackPosition b{QStringLiteral("/movies/B é.mp4"), 0, QString(), 0};
    {
        // This store is gone before the reload, so what is read back can come just from the file.
        PlaybackPositions store(path);
        EXPECT_TRUE(store.positions().isEmpty());
        ASSERT_TRUE(store.remember(a));
        ASSERT_TRUE(store.remember(b));
    }
    PlaybackPositions reloaded(path);
    ASSERT_EQ(reloaded.positions().size(), 2);
    EXPECT_EQ(reloaded.positionFor(a.filePath), a);
    EXPECT_EQ(reloaded.positionFor(b.filePath), b);
    EXPECT_FALSE(reloaded.positionFor(QStringLiteral("/movies/C.mkv")).has_value());

    // Closing A again updates its record and makes it the newest.
    PlaybackPosition again = a;
    again.time = 100;
    again.subtitleTrackKey = QStringLiteral("file:/movies/A.fr.srt");
    // The path identifies a record, so the list stays at two. The updated record moves to the end,
    // which leaves B first as the oldest.
    ASSERT_TRUE(reloaded.remember(again));
    const PlaybackPositions third(path);
    ASSERT_EQ(third.positions().size(), 2);
    EXPECT_EQ(third.positions().first().filePath, b.filePath);
    EXPECT_EQ(third.positions().last(), again);
}

TEST(PlaybackPositionsTest, KeepsAtMostFiveHundredDroppingTheOldest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PlaybackPositions.json"));
    PlaybackPositions store(path);
    // Fills the store exactly to the cap; movie i gets the time 20 + i, so movie 2 is expected to
    // hold 22 at the end.
    for (int i = 0; i < PlaybackPositions::maximumCount; ++i)
        store.remember({QStringLiteral("/m/%1.mkv").arg(i), 20.0 + i, {}, 0});
    // Movie 0, the oldest, is closed again: movie 1 becomes the oldest.
    store.remember({QStringLiteral("/m/0.mkv"), 30, {}, 0});
    // One record over the cap, so the first in line, now movie 1, is dropped.
    store.remember({QStringLiteral("/m/new.mkv"), 40, {}, 0});

    const PlaybackPositions reloaded(path);
    EXPECT_EQ(reloaded.positions().size(), PlaybackPositions::maximumCount);
    EXPECT_FALSE(reloaded.positionFor(QStringLiteral("/m/1.mkv")).has_value());
    EXPECT_EQ(reloaded.positionFor(QStringLiteral("/m/0.mkv"))->time, 30);
    EXPECT_EQ(reloaded.positionFor(QStringLiteral("/m/2.mkv"))->time, 22);
    EXPECT_EQ(reloaded.positions().last().filePath, QStringLiteral("/m/new.mkv"));
}

TEST(PlaybackPositionsTest, UnreadableFileGivesNoRecords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PlaybackPositions.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text breaks off inside a word, so it is not valid JSON as a whole, and the complete
    // first record is not rescued either.
    file.write("[{\"file\": \"/m/a.mkv\", \"time\": 12}, {\"time\": 5}, tru");
    file.close();
    PlaybackPositions store(path);
    EXPECT_TRUE(store.positions().isEmpty());
    // An unreadable file does not block the store: the next record replaces it, and a new store
    // then reads exactly one.
    EXPECT_TRUE(store.remember({QStringLiteral("/m/b.mkv"), 12, {}, 0}));
    EXPECT_EQ(PlaybackPositions(path).positions().size(), 1);
}

} // namespace
