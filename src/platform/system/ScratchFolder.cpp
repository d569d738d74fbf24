#include "platform/system/ScratchFolder.h"

#include "platform/system/Logging.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace ScratchFolder {

QString path()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/lumivane");
    return QDir::tempPath() + QStringLiteral("/lumivane-") + QString::number(getuid());
}

QString ensure()
{
    const QString p = path();
    const QByteArray native = QFile::encodeName(p);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcSystem, "Can't create the scratch folder %s", native.constData());
        return {};
    }
    struct stat st {};
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        qCWarning(lcSystem, "The scratch folder %s is not a folder of this user", native.constData());
        return {};
    }
    if ((st.st_mode & 0077) != 0)
        chmod(native.constData(), 0700);
    return p;
}

void remove()
{
    const QString p = path();
    QFileInfo info(p);
    if (info.isSymLink()) {
        QFile::remove(p);
        return;
    }
    if (info.exists())
        QDir(p).removeRecursively();
}

QString logsFolder()
{
    const QString base = ensure();
    if (base.isEmpty())
        return {};
    const QString logs = base + QStringLiteral("/Logs");
    if (!QDir().mkpath(logs))
        return {};
    return logs;
}

} // namespace ScratchFolder
