#include "platform/system/ScratchFolder.h"

#include "platform/system/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ScratchFolder {

namespace {

const QLatin1String kLogs("Logs");

// A path of the user's own: a real folder (not a link) owned by the user.
bool isOwnFolder(const QByteArray &native, struct stat *st)
{
    return lstat(native.constData(), st) == 0 && S_ISDIR(st->st_mode) && st->st_uid == geteuid();
}

} // namespace

QString path()
{
    // The XDG rule: a relative XDG_CACHE_HOME is invalid and ignored.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/lumivane"));
}

QString ensure()
{
    const QString p = path();
    const QByteArray native = QFile::encodeName(p);
    const QString parent = QFileInfo(p).path();
    if (!QFileInfo(parent).isDir()) {
        // The cache folder itself is private too when we are the ones making it.
        if (!QDir().mkpath(parent)) {
            qCWarning(lcSystem, "Can't create the cache folder %s", qPrintable(parent));
            return {};
        }
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcSystem, "Can't create the scratch folder %s", native.constData());
        return {};
    }
    struct stat st {};
    if (!isOwnFolder(native, &st)) {
        qCWarning(lcSystem, "The scratch folder %s is not a folder of this user", native.constData());
        return {};
    }
    if ((st.st_mode & 0077) != 0 && chmod(native.constData(), 0700) != 0) {
        qCWarning(lcSystem, "Can't make the scratch folder %s private", native.constData());
        return {};
    }
    return p;
}

void remove()
{
    const QString p = path();
    struct stat st {};
    // A link or someone else's folder in our place is left alone: nothing of ours is there.
    if (!isOwnFolder(QFile::encodeName(p), &st))
        return;
    QDir dir(p);
    for (const QString &name : dir.entryList({QStringLiteral("*.ap4h")}, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
    const QFileInfo logs(dir.filePath(kLogs));
    if (logs.isDir() && !logs.isSymLink())
        QDir(logs.filePath()).removeRecursively();
    else if (logs.isSymLink())
        QFile::remove(logs.filePath());
    dir.rmdir(p); // only when empty
}

QString logsFolder()
{
    const QString base = ensure();
    if (base.isEmpty())
        return {};
    const QString logs = base + QLatin1Char('/') + kLogs;
    if (!QDir().mkpath(logs))
        return {};
    return logs;
}

} // namespace ScratchFolder
