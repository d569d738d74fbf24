#include "BuildConfig.h"
#include "app/Defaults.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/TerminationSignals.h"
#include "settings/Settings.h"
#include "ui/app/AppDelegate.h"
#include "ui/app/DesktopAppearance.h"
#include "ui/app/HandOffHandler.h"
#include "ui/widgets/AccessibleTree.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    installAccessibleTree();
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
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QCoreApplication::translate("main", "Movie files to open, or a Dredgery call-back URL."),
        QStringLiteral("[files...]"));
    parser.process(app);

    // Movies and call-back URLs go to the instance already running, if there is one; a start
    // without them brings it forward. Another process may start listening while this one
    // starts: then this one hands over to it after all.
    const QStringList arguments = SingleInstance::absoluteArguments(parser.positionalArguments());
    if (SingleInstance::sendToRunningInstance(arguments))
        return 0;
    SingleInstance instance;
    if (!instance.listen() && SingleInstance::sendToRunningInstance(arguments))
        return 0;
    DesktopAppearance appearance;
    appearance.install();

    // Ctrl-C, a plain kill, a closed terminal or the end of the session end the event loop, and
    // the application's own clean-up (exports stopped, windows saved) runs as it leaves, instead
    // of the process ending at once.
    TerminationSignals terminations;
    AppDelegate delegate;
    delegate.quitOnTerminationSignals(&terminations);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &HandOffHandler::openArguments);
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching(AppDelegate::moviePathsFromArguments(arguments));
    for (const QString &argument : arguments) {
        if (!AppDelegate::moviePathsFromArguments({argument}).isEmpty())
            continue;
        QTimer::singleShot(0, &delegate, [argument] { HandOffHandler::handleOpenLocation(argument); });
    }
    return app.exec();
}
