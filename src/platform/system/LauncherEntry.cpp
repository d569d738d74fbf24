/*
 * Shows progress and a count on the application's icon by broadcasting a D-Bus signal. update()
 * reduces its input to whole per cents and compares it with the last state, kept in one static
 * record, before sending. The URI from appUri() both identifies the application in the signal and,
 * hashed, forms the object path.
 */
#include "platform/system/LauncherEntry.h"

#include "platform/system/Logging.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace LauncherEntry {

namespace {

struct Shown {
    int percent = -1;
    // While `sent` is false the first update() goes through even if it hides everything.
    int count = -1;
    bool visible = false;
    bool sent = false;
};

Shown &lastShown()
{
    static Shown shown;
    return shown;
}

QString desktopFileName()
{
    QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        name = QStringLiteral("lumivane");
    if (!name.endsWith(QLatin1String(".desktop")))
        name += QLatin1String(".desktop");
    return name;
}

} // namespace

QString appUri() { return QStringLiteral("application://") + desktopFileName(); }

QString objectPath()
{
    // The URI holds characters a D-Bus path can't, such as ':' and '.'; hex digits are allowed.
    const QByteArray hash = QCryptographicHash::hash(appUri().toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("/com/canonical/unity/launcherentry/") + QString::fromLatin1(hash);
}

bool update(double progress, int count, bool visible)
{
    // Rounds down and clamps: 0.509 becomes 50 and 1.2 becomes 100.
    const int percent = visible ? qBound(0, int(progress * 100), 100) : 0;
    Shown &shown = lastShown();
    // While hidden, changes of progress or count alone send nothing.
    if (shown.sent && shown.visible == visible && (!visible || (shown.percent == percent && shown.count == count)))
        return false;
    const bool visibilityChanged = !shown.sent || shown.visible != visible;
    // Recorded before the bus check, so repeated values return early without a bus too.
    shown = {percent, count, visible, true};

    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected()) {
        if (visibilityChanged) {
            qCInfo(lcSystem, "Task bar progress %s (no session bus)",
                   visible ? qPrintable(QStringLiteral("%1 %").arg(percent)) : "hidden");
        }
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    // Sends the rounded step that was compared, so 0.509 goes out as 0.5.
    properties.insert(QStringLiteral("progress"), percent / 100.0);
    properties.insert(QStringLiteral("progress-visible"), visible);
    properties.insert(QStringLiteral("count"), qint64(visible ? count : 0));
    properties.insert(QStringLiteral("count-visible"), visible && count > 0);
    signal << appUri() << properties;
    return QDBusConnection::sessionBus().send(signal);
}

} // namespace LauncherEntry
