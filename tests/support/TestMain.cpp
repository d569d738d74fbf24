// Test entry: a QApplication (tests of windows) or a QGuiApplication (tests of core code) on
// the offscreen platform with a private settings folder, home, runtime and cache folder, so no
// test reads or writes the user's settings, export folder or scratch
// folder, and test programs running side by side keep out of each other's way. Programs a test
// starts inherit the same folders.
#include "settings/Settings.h"

#ifdef LUMIVANE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configDir;
    qputenv("LUMIVANE_CONFIG_DIR", configDir.path().toLocal8Bit());
    QTemporaryDir homeDir;
    qputenv("HOME", homeDir.path().toLocal8Bit());
    QTemporaryDir runtimeDir; // made with mode 0700, as a runtime folder must be
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    QTemporaryDir cacheDir; // the scratch folder's parent
    qputenv("XDG_CACHE_HOME", cacheDir.path().toLocal8Bit());
    TestApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivane"));
    Settings::resetInstance(configDir.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
