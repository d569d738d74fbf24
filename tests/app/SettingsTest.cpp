// The settings store: stored values over registered defaults, and a file only its user reads.
#include "app/Settings.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Settings, StoredValueWinsAndItsRemovalBringsTheDefaultBack)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Lumivane.conf")));
    settings.registerDefaults({{QStringLiteral("searchSubtitleLanguages"), QStringList{QStringLiteral("sv"), QStringLiteral("en")}}});
    settings.setValue(QStringLiteral("searchSubtitleLanguages"), QStringList{QStringLiteral("de")});
    EXPECT_EQ(settings.stringListValue(QStringLiteral("searchSubtitleLanguages")), QStringList{QStringLiteral("de")});

    // A second store on the same file (another process: the command line) reads it too.
    Settings other(settings.filePath());
    EXPECT_EQ(other.stringListValue(QStringLiteral("searchSubtitleLanguages")), QStringList{QStringLiteral("de")});
    EXPECT_FALSE(other.hasValue(QStringLiteral("nothing")));

    settings.remove(QStringLiteral("searchSubtitleLanguages"));
    EXPECT_EQ(settings.stringListValue(QStringLiteral("searchSubtitleLanguages")),
              (QStringList{QStringLiteral("sv"), QStringLiteral("en")}));
    EXPECT_FALSE(settings.hasStoredValue(QStringLiteral("searchSubtitleLanguages")));
}

TEST(Settings, FileHoldingCredentialsIsReadableByItsUserOnly)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Lumivane.conf")));
    settings.setValue(QStringLiteral("tmdbApiKey"), QStringLiteral("0123456789abcdef"));
    settings.setValue(QStringLiteral("autoPlayOnOpen"), false); // a rewrite keeps the permissions
    const QFileInfo info(settings.filePath());
    ASSERT_TRUE(info.exists());
    EXPECT_EQ(info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
