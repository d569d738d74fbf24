#include "ui/app/AppDelegate.h"
#include "ui/app/DesktopAppearance.h"
#include "app/Defaults.h"
#include "settings/Settings.h"
#include "BuildConfig.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("lumivane"));
    // The welcome window, not the last closed window, decides when the application ends.
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything reads a setting.
    registerDefaults(Settings::instance());

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("main", "Plays movies with subtitles."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QCoreApplication::translate("main", "Movie files to open."),
                                 QStringLiteral("[files...]"));
    parser.process(app);

    DesktopAppearance appearance;
    appearance.install();

    AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching(AppDelegate::moviePathsFromArguments(parser.positionalArguments()));
    return app.exec();
}
