// Free space of the file system under a path, as the checks before an export read it.
#include "platform/system/FreeSpace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

// A file system that reports no size at all (ramfs, and FUSE or network mounts that don't
// answer the question) has room the system can't tell: no answer, rather than "0 bytes free",
// and never the answer of the disk it is mounted on.
TEST(FreeSpace, AFileSystemWithoutASizeGivesNoAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<FreeSpace::Volume> disk = FreeSpace::volumeOf(dir.path());
    ASSERT_TRUE(disk);
    EXPECT_GT(disk->available, 0);
    EXPECT_EQ(FreeSpace::volumeOf(dir.filePath(QStringLiteral("not/made/yet")))->device, disk->device);

    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a ramfs";
    const QString mount = dir.filePath(QStringLiteral("ram"));
    ASSERT_TRUE(QDir().mkpath(mount));
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("ramfs"), QStringLiteral("ramfs"), mount})
        != 0)
        GTEST_SKIP() << "ramfs can't be mounted here";
    QFile written(mount + QStringLiteral("/written"));
    const bool writable = written.open(QIODevice::WriteOnly) && written.write("data") == 4;
    written.close();
    const std::optional<FreeSpace::Volume> ram = FreeSpace::volumeOf(mount);
    const std::optional<FreeSpace::Volume> below = FreeSpace::volumeOf(mount + QStringLiteral("/not/made/yet"));
    QProcess::execute(QStringLiteral("umount"), {mount});
    EXPECT_TRUE(writable);
    EXPECT_FALSE(ram) << ram->available;
    EXPECT_FALSE(below) << below->available;
}
