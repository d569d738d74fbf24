// lumivane-cli convert IN OUT [--force]: reads IN through the import and writes OUT with the
// writer of the format table's exportable row that OUT's extension names. An existing OUT is
// replaced only with --force.
#include "cli/CliCommand.h"
#include "cli/CliImport.h"

#include "platform/reelcore/FFSubtitleTrack.h"
#include "subtitles/formats/SubtitleFormatTable.h"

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

// "srt, stl, ttxt, 3gp, itt or vtt": the extensions convert writes.
QString writtenExtensions()
{
    QStringList extensions;
    for (const SubtitleFormat *format : exportableFormats())
        extensions.append(format->extensions);
    const QString last = extensions.takeLast();
    return extensions.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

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

int run(const QStringList &args)
{
    QStringList paths;
    bool force = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--force"))
            force = true;
        else if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("-"))
            paths.append(a);
        else
            paths.append(QString()); // unknown option: usage below
    }
    if (paths.size() != 2 || paths.contains(QString())) {
        cliErr(QStringLiteral("usage: lumivane-cli convert IN OUT [--force]  (OUT's extension: %1)").arg(writtenExtensions()));
        return 2;
    }
    const QString in = paths[0];
    const QString out = QFileInfo(paths[1]).absoluteFilePath();

    const QString extension = QFileInfo(out).suffix().toLower();
    const SubtitleFormat *format = exportFormatForExtension(extension);
    if (!format) {
        cliErr(QStringLiteral("lumivane-cli convert: can't write \"%1\" files (%2)").arg(extension, writtenExtensions()));
        return 2;
    }
    if (!force && QFileInfo::exists(out)) {
        cliErr(QStringLiteral("%1: it already exists (use --force to replace it)").arg(out));
        return 1;
    }

    const CliImport imported = importOneFile(in, std::nullopt);
    if (imported.rejection) {
        const Error &e = imported.rejection->error;
        cliErr(QStringLiteral("%1: %2. %3").arg(in, e.localizedDescription(), e.localizedRecoverySuggestion()));
        return 1;
    }
    if (!imported.file) {
        cliErr(QStringLiteral("%1: no subtitles read").arg(in));
        return 3;
    }

    const FFSubtitleTrackPtr made = imported.file->makeTrack(imported.file->trackInit());
    const FFSubtitleTrack &track = *made;

    // Written beside OUT under a name of our own, then moved into place in one step.
    QTemporaryFile temporary(QFileInfo(out).dir().filePath(QStringLiteral(".%1.XXXXXX").arg(QFileInfo(out).fileName())));
    if (!temporary.open()) {
        cliErr(QStringLiteral("%1: %2").arg(out, temporary.errorString()));
        return 1;
    }
    temporary.close();
    Error error;
    if (!format->write(track, temporary.fileName(), &error)) {
        cliErr(QStringLiteral("%1: %2").arg(out, error.localizedDescription().isEmpty() ? QStringLiteral("writing failed")
                                                                                          : error.localizedDescription()));
        return 1;
    }
    // The temporary name was made private (0600); the result gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(temporary.fileName()).constData(), 0666 & ~mask);
    QString message;
    if (!moveInto(temporary.fileName(), out, force, &message)) {
        cliErr(QStringLiteral("%1: %2").arg(out, message));
        return 1;
    }
    cliOut(QStringLiteral("%1 cues written to %2").arg(track.subtitlesArray().size()).arg(out));
    return 0;
}

const CliRegistrar registrar({"convert", "convert IN OUT [--force]  write IN in the subtitle format OUT's extension names", run});

} // namespace
