#pragma once
// The application's look on the desktop: its icon, and a light or dark palette that follows
// the desktop's colour-scheme preference (the freedesktop appearance setting), also when the
// user changes it while the application runs.
#include <QDBusVariant>
#include <QIcon>
#include <QObject>
#include <QPalette>

class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // The desktop's preference: 0 none, 1 prefer dark, 2 prefer light.
    enum ColorScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

    explicit DesktopAppearance(QObject *parent = nullptr);

    // Sets the icon, reads the preference and applies it; follows later changes.
    void install();
    void applyColorScheme(int scheme);

    // The palette for a scheme, given the palette the style would use: a dark palette asked
    // for on a light base (and the other way round) is made; otherwise the base stays.
    static QPalette paletteForColorScheme(int scheme, const QPalette &base);
    static bool isDark(const QPalette &palette);
    // The application's icon: from the icon theme, else the installed or built PNGs.
    static QIcon applicationIcon();

private Q_SLOTS:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    QPalette m_basePalette;
};
