#include "platform/system/FreeSpace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>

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
        struct stat st { };
        if (::stat(native.constData(), &st) == 0) {
            // The file system that holds the path answers, or nothing does: a parent folder
            // may be another file system. One that reports no blocks at all (ramfs, many FUSE
            // and network mounts) can't tell its room.
            struct statvfs vfs { };
            if (::statvfs(native.constData(), &vfs) != 0 || vfs.f_blocks == 0 || vfs.f_frsize == 0)
                return std::nullopt;
            const quint64 most = quint64(std::numeric_limits<qint64>::max());
            const quint64 blocks = vfs.f_bavail, blockSize = vfs.f_frsize;
            const qint64 available = blocks > most / blockSize ? qint64(most) : qint64(blocks * blockSize);
            return Volume{quint64(st.st_dev), available};
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return std::nullopt;
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    return std::nullopt;
}

void setSourceForTesting(std::function<std::optional<Volume>(const QString &)> fake) { source() = std::move(fake); }

} // namespace FreeSpace
