// lumivane-cli convert IN OUT [--force]: reads IN through the import and writes OUT with the
// writer of the format table's exportable row that OUT's extension names. An existing OUT is
// replaced only with --force.
#include "cli/CliCommand.h"
#include "cli/CliImport.h"
#include "cli/CliWrite.h"

#include "platform/reelcore/FFSubtitleTrack.h"
#include "subtitles/formats/SubtitleFormatTable.h"

#include <QFileInfo>

namespace {

// Exit codes: 2 for a wrong command line or an extension with no writer, 1 when OUT exists or
// can't be written or IN is refused, 3 when IN gives nothing to write as text, 0 once the file is
// in place.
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
    // An unknown option was added as a null string, which compares equal to an empty one, so an
    // empty IN or OUT argument also ends here.
    if (paths.size() != 2 || paths.contains(QString())) {
        cliErr(QStringLiteral("usage: lumivane-cli convert IN OUT [--force]  (OUT's extension: %1)")
                   .arg(cliWrittenExtensions()));
        return 2;
    }
    const QString in = paths[0];
    const QString out = QFileInfo(paths[1]).absoluteFilePath();

    // Only the part after the last dot counts, in lower case: "film.en.SRT" gives "srt".
    const QString extension = QFileInfo(out).suffix().toLower();
    const SubtitleFormat *format = exportFormatForExtension(extension);
    if (!format) {
        cliErr(QStringLiteral("lumivane-cli convert: can't write \"%1\" files (%2)")
                   .arg(extension, cliWrittenExtensions()));
        return 2;
    }
    // Checked before the import to answer early; cliWriteTrack() still refuses an OUT that appears
    // in between.
    if (!force && QFileInfo::exists(out)) {
        cliErr(QStringLiteral("%1: it already exists (use --force to replace it)").arg(out));
        return 1;
    }

    const CliImport imported = importOneFile(in, std::nullopt);
    // A status of 0 means `imported.file` is set, which the dereferences below rely on.
    if (const int status = reportUnwritableImport(imported, in))
        return status;

    if (imported.file->kind == SubtitleKind::BitmapPictures) {
        cliErr(QStringLiteral("%1: holds %2 pictures, not text: there is nothing to write as text")
                   .arg(in, imported.file->kindName));
        return 3;
    }
    // `made` owns the track that `track` refers to, so it has to live until the count is printed.
    const FFSubtitleTrackPtr made = imported.file->makeTrack(imported.file->trackInit());
    const FFSubtitleTrack &track = *made;

    QString message;
    if (!cliWriteTrack(track, format->write, out, force, &message)) {
        cliErr(QStringLiteral("%1: %2").arg(out, message));
        return 1;
    }
    cliOut(QStringLiteral("%1 cues written to %2").arg(track.subtitlesArray().size()).arg(out));
    return 0;
}

const CliRegistrar registrar({"convert",
                              "convert IN OUT [--force]  write IN in the subtitle format OUT's extension names", run});

} // namespace
