// The scratch folder: its place under the cache folder, its mode, and the checks that keep
// overlays out of folders that are not the user's own.
#include "platform/system/ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CACHE_HOME");
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        if (savedCache.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCache);
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat st { };
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 07777;
    }

    QTemporaryDir home;
    QByteArray savedHome;
    QByteArray savedCache;
};

TEST_F(ScratchFolderTest, LivesInTheCacheFolder)
{
    EXPECT_EQ(ScratchFolder::path(), home.path() + QStringLiteral("/.cache/lumivane"));
    qputenv("XDG_CACHE_HOME", "relative/cache"); // invalid by the XDG rule: ignored
    EXPECT_EQ(ScratchFolder::path(), home.path() + QStringLiteral("/.cache/lumivane"));
    const QString cache = home.filePath(QStringLiteral("elsewhere/cache"));
    qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
    EXPECT_EQ(ScratchFolder::path(), cache + QStringLiteral("/lumivane"));
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toLocal8Bit());
    EXPECT_EQ(ScratchFolder::path(), cache + QStringLiteral("/lumivane")); // never the runtime folder

    EXPECT_EQ(ScratchFolder::ensure(), cache + QStringLiteral("/lumivane"));
    EXPECT_EQ(modeOf(ScratchFolder::path()), mode_t(0700));
    EXPECT_EQ(modeOf(cache), mode_t(0700)); // made by us, so private as well
    EXPECT_EQ(ScratchFolder::logsFolder(), cache + QStringLiteral("/lumivane/Logs"));
}

TEST_F(ScratchFolderTest, AFolderOpenToOthersIsClosedAndOneNotOursIsRefused)
{
    const QString p = ScratchFolder::path();
    ASSERT_TRUE(QDir().mkpath(p));
    ASSERT_EQ(chmod(QFile::encodeName(p).constData(), 0777), 0);
    EXPECT_EQ(ScratchFolder::ensure(), p);
    EXPECT_EQ(modeOf(p), mode_t(0700));

    // A link in its place, even to a folder of ours, is refused and left alone by remove().
    ASSERT_TRUE(QDir(p).removeRecursively());
    const QString target = home.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    QFile(target + QStringLiteral("/keep.ap4h")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(target, p));
    EXPECT_TRUE(ScratchFolder::ensure().isEmpty());
    EXPECT_TRUE(ScratchFolder::logsFolder().isEmpty());
    ScratchFolder::remove();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/keep.ap4h")));
    ASSERT_TRUE(QFile::remove(p));

    // Another user's folder: only the superuser can make one to show it.
    if (geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(p));
        ASSERT_EQ(chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
        EXPECT_TRUE(ScratchFolder::ensure().isEmpty());
    }
}

TEST_F(ScratchFolderTest, RemoveTakesOnlyWhatWePutThere)
{
    const QString p = ScratchFolder::ensure();
    ASSERT_FALSE(p.isEmpty());
    QFile(p + QStringLiteral("/A1B2.ap4h")).open(QIODevice::WriteOnly);
    const QString logs = ScratchFolder::logsFolder();
    QFile(logs + QStringLiteral("/Export Log 2024-03-05_9-07-03.txt")).open(QIODevice::WriteOnly);

    ScratchFolder::remove();
    EXPECT_FALSE(QFileInfo::exists(p)); // empty once ours is gone, so gone too

    ASSERT_FALSE(ScratchFolder::ensure().isEmpty());
    QFile(p + QStringLiteral("/B2C3.ap4h")).open(QIODevice::WriteOnly);
    QFile(p + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
    ScratchFolder::remove();
    EXPECT_EQ(QDir(p).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("notes.txt")});

    ScratchFolder::remove(); // nothing of ours left: a no-op
    EXPECT_TRUE(QFileInfo::exists(p + QStringLiteral("/notes.txt")));
}

// Another running instance (a second window, the command line) keeps its overlays and logs
// in the same folder: clearing it at start or at quit must wait until no other process uses it.
TEST_F(ScratchFolderTest, RemoveLeavesTheFolderOfAnotherRunningInstance)
{
    const QString p = ScratchFolder::ensure();
    ASSERT_FALSE(p.isEmpty());
    const QString overlay = p + QStringLiteral("/C3D4.ap4h");
    QFile(overlay).open(QIODevice::WriteOnly);
    const QString log = ScratchFolder::logsFolder() + QStringLiteral("/Export Log 2024-03-05_9-07-03.txt");
    QFile(log).open(QIODevice::WriteOnly);

    // The other instance holds the folder as ScratchFolder::ensure() does in every process.
    const int other = open(QFile::encodeName(p).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    ScratchFolder::remove();
    EXPECT_TRUE(QFileInfo::exists(overlay));
    EXPECT_TRUE(QFileInfo::exists(log));
    EXPECT_EQ(ScratchFolder::ensure(), p); // still usable by this process

    close(other); // that instance has ended
    ScratchFolder::remove();
    EXPECT_FALSE(QFileInfo::exists(p));
}

} // namespace
