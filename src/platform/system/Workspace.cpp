#include "platform/system/Workspace.h"

#include "platform/system/Logging.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace Workspace {

void revealFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (QDBusConnection::sessionBus().isConnected()) {
        QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                          QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
        fm.setTimeout(2000);
        const QDBusMessage reply = fm.call(QStringLiteral("ShowItems"), QStringList{url.toString()}, QString());
        if (reply.type() == QDBusMessage::ReplyMessage)
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

bool openURL(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

QStringList mimeAssociationFiles()
{
    auto envList = [](const char *name, const QString &fallback) {
        const QString value = qEnvironmentVariable(name);
        return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    };
    const QString home = QDir::homePath();
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = home + QStringLiteral("/.config");
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = home + QStringLiteral("/.local/share");

    QStringList files;
    files << configHome + QStringLiteral("/mimeapps.list");
    for (const QString &dir : envList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        files << dir + QStringLiteral("/mimeapps.list");
    QStringList dataDirs{dataHome};
    dataDirs << envList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString &dir : dataDirs)
        files << dir + QStringLiteral("/applications/mimeapps.list") << dir + QStringLiteral("/applications/mimeinfo.cache");
    return files;
}

bool hasHandlerForScheme(const QString &scheme)
{
    const QString mimeType = QStringLiteral("x-scheme-handler/") + scheme;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess process;
        process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        if (process.waitForFinished(3000) && process.exitStatus() == QProcess::NormalExit)
            return !QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().isEmpty();
        qCWarning(lcSystem, "xdg-mime did not answer; reading the MIME association files");
    }
    // A line "x-scheme-handler/<scheme>=app.desktop;" in a section that adds or defaults a
    // handler; "[Removed Associations]" does not count.
    for (const QString &path : mimeAssociationFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        bool counting = false;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (line.startsWith(QLatin1Char('['))) {
                counting = line != QStringLiteral("[Removed Associations]");
                continue;
            }
            if (!counting)
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0 || line.left(eq).trimmed() != mimeType)
                continue;
            if (!line.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).isEmpty())
                return true;
        }
    }
    return false;
}

} // namespace Workspace
