// lumivane-cli convert IN OUT [--force]: reads IN through the import and writes OUT with the
// track writer of OUT's extension. An existing OUT is replaced only with --force.
#include "cli/CliCommand.h"
#include "cli/CliImport.h"
#include "cli/CliWrite.h"

#include "platform/reelcore/FFSubtitleTrack.h"
#include "subtitles/SubtitleImportOperation.h"

#include <QFileInfo>

namespace {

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
        cliErr(QStringLiteral("usage: lumivane-cli convert IN OUT [--force]"));
        return 2;
    }
    const QString in = paths[0];
    const QString out = QFileInfo(paths[1]).absoluteFilePath();

    const CliTrackWriter writer = cliTrackWriterFor(out);
    if (!writer) {
        cliErr(QStringLiteral("lumivane-cli convert: can't write \"%1\" files (srt, vtt, stl, itt, ttxt or 3gp)").arg(QFileInfo(out).suffix().toLower()));
        return 2;
    }
    if (!force && QFileInfo::exists(out)) {
        cliErr(QStringLiteral("%1: it already exists (use --force to replace it)").arg(out));
        return 1;
    }

    const CliImport imported = importOneFile(in, std::nullopt);
    if (!imported.rejection.isNull()) {
        cliErr(QStringLiteral("%1: %2. %3").arg(in, imported.rejection.localizedDescription(), imported.rejection.localizedRecoverySuggestion()));
        return 1;
    }
    if (imported.record.isEmpty()) {
        cliErr(QStringLiteral("%1: no subtitles read").arg(in));
        return 3;
    }

    FFSubtitleTrack track;
    track.filePath = in;
    track.languageCode = imported.record.value(SubtitleImportOperation::LanguageTwoCharCodeKey).toString();
    track.encoding = imported.record.value(SubtitleImportOperation::EncodingUsedKey).toInt();
    track.subtitlesArray = SubtitleImportOperation::subtitlesOf(imported.record);

    QString message;
    if (!cliWriteTrack(track, writer, out, force, &message)) {
        cliErr(QStringLiteral("%1: %2").arg(out, message));
        return 1;
    }
    cliOut(QStringLiteral("%1 cues written to %2").arg(track.subtitlesArray.size()).arg(out));
    return 0;
}

const CliRegistrar registrar({"convert", "convert IN OUT [--force]  write IN as srt, vtt, stl, itt or ttxt/3gp (by OUT's extension)", run});

} // namespace
