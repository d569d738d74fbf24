/*
 * Starts the application: names and version are set and the defaults registered before the
 * delegate exists, then the event loop runs until quit.
 */
#include "app/AppDelegate.h"
#include "app/Defaults.h"
#include "app/Settings.h"
#include "BuildConfig.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMIVANE_VERSION));

    registerDefaults(Settings::instance());
    // Declared after app, so it is destroyed while the QApplication still exists.
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching(QCoreApplication::arguments().mid(1));
    return app.exec();
}
