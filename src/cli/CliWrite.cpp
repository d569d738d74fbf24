#include "cli/CliWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves `from` to `to`; without `replace` it fails when `to` exists, also when it appears
// while we work: link() and renameat2(RENAME_NOREPLACE) refuse atomically.
bool moveInto(const QString &from, const QString &to, bool replace, QString *message)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (replace) {
        if (::rename(f.constData(), t.constData()) == 0)
            return true;
        *message = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // File systems without RENAME_NOREPLACE: a hard link refuses an existing name too.
        if (::link(f.constData(), t.constData()) == 0) {
            ::unlink(f.constData());
            return true;
        }
    }
    *message = errno == EEXIST ? QStringLiteral("it already exists (use --force to replace it)")
                               : QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

QString cliWrittenExtensions()
{
    QStringList extensions;
    for (const SubtitleFormat *format : exportableFormats())
        extensions.append(format->extensions);
    const QString last = extensions.takeLast();
    return extensions.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

bool cliWriteTrack(const FFSubtitleTrack &track, FormatWriter writer, const QString &out, bool replace,
                   QString *message)
{
    // Written beside `out` under a name of our own, then moved into place in one step.
    QTemporaryFile temporary(
        QFileInfo(out).dir().filePath(QStringLiteral(".%1.XXXXXX").arg(QFileInfo(out).fileName())));
    if (!temporary.open()) {
        *message = temporary.errorString();
        return false;
    }
    temporary.close();
    Error error;
    if (!writer(track, temporary.fileName(), &error)) {
        *message
            = error.localizedDescription().isEmpty() ? QStringLiteral("writing failed") : error.localizedDescription();
        return false;
    }
    // The temporary name was made private (0600); the result gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(temporary.fileName()).constData(), 0666 & ~mask);
    return moveInto(temporary.fileName(), out, replace, message);
}
