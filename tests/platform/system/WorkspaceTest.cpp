// Whether the desktop has a handler for a URL scheme, read from the MIME association files.
#include "platform/system/Workspace.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Builds a private set of XDG folders, writes a pair of association files into them for each row
// of a table, and asks whether dredgery has a handler. The answer may come from mimeapps.list in
// the config folder or mimeinfo.cache in the data folder. The variables have to point at the
// temporary folders before the first query.
TEST(Workspace, SchemeHandlerIsFoundInTheAssociationFiles)
{
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "xdg-mime answers instead of the files";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString config = root.filePath(QStringLiteral("config"));
    const QString data = root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/applications")));
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    // This folder is never created, so association files installed on the machine can't answer for
    // the test.
    qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")).toUtf8());

    auto write = [](const QString &path, const QByteArray &text) { TestMedia::writeFile(path, text); };
    struct Row {
        const char *what;
        QByteArray mimeapps;
        QByteArray cache;
        bool found;
    };
    // The key must match whole and have a value: dredgeryx doesn't count for dredgery, and an
    // entry under Removed Associations is no handler.
    const QList<Row> rows{
        {"nothing", "", "", false},
        {"a default", "[Default Applications]\nx-scheme-handler/dredgery=dredgery.desktop\n", "", true},
        {"an added association", "[Added Associations]\nx-scheme-handler/dredgery=dredgery.desktop;\n", "", true},
        {"only removed", "[Removed Associations]\nx-scheme-handler/dredgery=dredgery.desktop;\n", "", false},
        {"another scheme", "[Default Applications]\nx-scheme-handler/dredgeryx=a.desktop\n", "", false},
        {"an empty value", "[Default Applications]\nx-scheme-handler/dredgery=\n", "", false},
        {"a desktop entry's MIME cache", "", "[MIME Cache]\nx-scheme-handler/dredgery=dredgery.desktop;\n", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Both files are rewritten, even with nothing, so the row before can't leak in.
        write(config + QStringLiteral("/mimeapps.list"), row.mimeapps);
        write(data + QStringLiteral("/applications/mimeinfo.cache"), row.cache);
        EXPECT_EQ(Workspace::hasHandlerForScheme(QStringLiteral("dredgery")), row.found);
    }
}
