// The single-instance socket outside a runtime folder: it sits in a folder of the user's own, and
// a socket that another user put where this user's would be is neither handed files nor taken
// for this user's program.
#include "platform/system/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(SingleInstanceTest, AnotherUsersSocketInTheTemporaryFolderIsNotOurs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    QTemporaryDir temporary; // stands in for the shared /tmp
    ASSERT_TRUE(temporary.isValid());
    QFile::setPermissions(temporary.path(), QFileDevice::Permissions(0x7777));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temporary.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", runtime);
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
    });
    constexpr uid_t nobody = 65534;

    // Nobody else there: the program listens in a folder of its own.
    {
        SingleInstance instance;
        ASSERT_TRUE(instance.listen());
        const QFileInfo folder(QFileInfo(SingleInstance::serverName()).path());
        EXPECT_NE(folder.filePath(), temporary.path());
        EXPECT_EQ(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        EXPECT_TRUE(QFileInfo::exists(SingleInstance::serverName()));
    }

    // Another user got there first: the socket (and any folder it sits in) is theirs.
    const QString name = SingleInstance::serverName();
    QFile::remove(name);
    QLocalServer squatter;
    if (!name.isEmpty()) {
        ASSERT_TRUE(name.startsWith(temporary.path() + QLatin1Char('/')));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
        ASSERT_TRUE(squatter.listen(name));
        ASSERT_EQ(chown(QFile::encodeName(name).constData(), nobody, nobody), 0);
        const QString folder = QFileInfo(name).path();
        if (folder != temporary.path())
            ASSERT_EQ(chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
    }
    EXPECT_FALSE(SingleInstance::sendToRunningInstance({QStringLiteral("/home/me/Private.mkv")}, 1000));
    QTest::qWait(100);
    EXPECT_FALSE(squatter.hasPendingConnections());
    SingleInstance instance;
    EXPECT_FALSE(instance.listen());
    EXPECT_TRUE(squatter.isListening());
}
