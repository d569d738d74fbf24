#include "platform/system/ScratchFolder.h"

#include "platform/system/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

// Every process that puts files in the folder (a second window, the command line) holds a
// shared lock on it for as long as it runs; clearing takes an exclusive one, so it never
// takes files a running process still uses. This is this process's descriptor, or -1.
int &heldFolder()
{
    static int fd = -1;
    return fd;
}

bool isFolder(int fd, const struct stat &st)
{
    struct stat opened { };
    return fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
}

// Holds the folder at `native` (lstat gave `st`); false when it was replaced meanwhile.
bool hold(const QByteArray &native, const struct stat &st)
{
    int &held = heldFolder();
    if (held >= 0 && isFolder(held, st))
        return true;
    if (held >= 0)
        close(held);
    held = -1;
    const int fd = open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Waits only while another process clears the folder; it may have deleted it by then.
    struct stat now { };
    if (flock(fd, LOCK_SH) != 0 || lstat(native.constData(), &now) != 0 || !isFolder(fd, now)) {
        close(fd);
        return false;
    }
    held = fd;
    return true;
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
    // A second round when another process deleted the folder while this one waited for it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            qCWarning(lcSystem, "Can't create the scratch folder %s", native.constData());
            return {};
        }
        struct stat st { };
        if (!isOwnFolder(native, &st)) {
            qCWarning(lcSystem, "The scratch folder %s is not a folder of this user", native.constData());
            return {};
        }
        if ((st.st_mode & 0077) != 0 && chmod(native.constData(), 0700) != 0) {
            qCWarning(lcSystem, "Can't make the scratch folder %s private", native.constData());
            return {};
        }
        if (hold(native, st))
            return p;
    }
    qCWarning(lcSystem, "Can't hold the scratch folder %s", native.constData());
    return {};
}

void remove()
{
    const QString p = path();
    const QByteArray native = QFile::encodeName(p);
    struct stat st { };
    // A link or someone else's folder in our place is left alone: nothing of ours is there.
    if (!isOwnFolder(native, &st))
        return;
    int &held = heldFolder();
    const bool ours = held >= 0 && isFolder(held, st);
    const int fd = ours ? held : open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another running process uses the folder: what is there may be its own.
        if (ours)
            flock(fd, LOCK_SH);
        else
            close(fd);
        return;
    }
    if (ours)
        held = -1;
    QDir dir(p);
    for (const QString &name : dir.entryList({QStringLiteral("*.ap4h")}, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
    const QFileInfo logs(dir.filePath(kLogs));
    if (logs.isDir() && !logs.isSymLink())
        QDir(logs.filePath()).removeRecursively();
    else if (logs.isSymLink())
        QFile::remove(logs.filePath());
    dir.rmdir(p); // only when empty
    close(fd);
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
