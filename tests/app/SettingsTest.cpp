// The settings store: stored values over registered defaults, and a file only its user reads.
#include "settings/Settings.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Settings, StoredValueWinsAndItsRemovalBringsTheDefaultBack)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Lumivane.conf")));
    settings.registerDefaults(
        {{QStringLiteral("searchSubtitleLanguages"), QStringList{QStringLiteral("sv"), QStringLiteral("en")}}});
    settings.setValue(SettingsKeys::searchSubtitleLanguages, QStringList{QStringLiteral("de")});
    EXPECT_EQ(settings.stringListValue(SettingsKeys::searchSubtitleLanguages), QStringList{QStringLiteral("de")});

    // A second store on the same file (another process: the command line) reads it too.
    Settings other(settings.filePath());
    EXPECT_EQ(other.stringListValue(SettingsKeys::searchSubtitleLanguages), QStringList{QStringLiteral("de")});
    EXPECT_FALSE(other.hasValueForName(QStringLiteral("nothing")));

    settings.remove(SettingsKeys::searchSubtitleLanguages);
    EXPECT_EQ(settings.stringListValue(SettingsKeys::searchSubtitleLanguages),
              (QStringList{QStringLiteral("sv"), QStringLiteral("en")}));
    EXPECT_FALSE(settings.hasStoredValue(SettingsKeys::searchSubtitleLanguages));
}

TEST(Settings, FileHoldingCredentialsIsReadableByItsUserOnly)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Lumivane.conf")));
    settings.setValue(SettingsKeys::tmdbApiKey, QStringLiteral("0123456789abcdef"));
    settings.setValue(SettingsKeys::autoPlayOnOpen, false); // a rewrite keeps the permissions
    const QFileInfo info(settings.filePath());
    ASSERT_TRUE(info.exists());
    EXPECT_EQ(info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
