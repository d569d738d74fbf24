// The palette follows the desktop's colour-scheme preference; the icon is found.
#include "ui/app/DesktopAppearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

TEST(DesktopAppearanceTest, PaletteFollowsTheColorScheme)
{
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    ASSERT_NE(fusion, nullptr);
    const QPalette light = fusion->standardPalette();
    delete fusion;
    ASSERT_FALSE(DesktopAppearance::isDark(light));

    const QPalette dark = DesktopAppearance::paletteForColorScheme(DesktopAppearance::PreferDark, light);
    EXPECT_TRUE(DesktopAppearance::isDark(dark));
    // Text stays readable on the dark window and base.
    EXPECT_GT(dark.color(QPalette::WindowText).lightness() - dark.color(QPalette::Window).lightness(), 100);
    EXPECT_GT(dark.color(QPalette::Text).lightness() - dark.color(QPalette::Base).lightness(), 100);

    // No preference, or the preference the base already meets: the base stays.
    EXPECT_EQ(DesktopAppearance::paletteForColorScheme(DesktopAppearance::NoPreference, light), light);
    EXPECT_EQ(DesktopAppearance::paletteForColorScheme(DesktopAppearance::PreferLight, light), light);
    EXPECT_EQ(DesktopAppearance::paletteForColorScheme(DesktopAppearance::PreferDark, dark), dark);
    // A light preference on a dark base gives a light palette.
    EXPECT_FALSE(
        DesktopAppearance::isDark(DesktopAppearance::paletteForColorScheme(DesktopAppearance::PreferLight, dark)));
}

TEST(DesktopAppearanceTest, ApplicationIconIsFound)
{
    const QIcon icon = DesktopAppearance::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());
}

} // namespace
