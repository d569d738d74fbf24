#include "platform/system/FreeSpace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace FreeSpace {

namespace {

std::function<std::optional<Volume>(const QString &)> &source()
{
    static std::function<std::optional<Volume>(const QString &)> fake;
    return fake;
}

} // namespace

std::optional<Volume> volumeOf(const QString &path)
{
    if (source())
        return source()(path);
    QString p = QFileInfo(path).absoluteFilePath();
    while (!p.isEmpty()) {
        const QByteArray native = QFile::encodeName(p);
        struct stat st {};
        struct statvfs vfs {};
        if (::stat(native.constData(), &st) == 0 && ::statvfs(native.constData(), &vfs) == 0)
            return Volume{quint64(st.st_dev), qint64(vfs.f_bavail) * qint64(vfs.f_frsize)};
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    return std::nullopt;
}

void setSourceForTesting(std::function<std::optional<Volume>(const QString &)> fake)
{
    source() = std::move(fake);
}

} // namespace FreeSpace
