/*
 * Imports subtitle files for the command line and turns failures into stderr lines and exit
 * statuses. importOneFile returns a file, a rejection or neither, which reportUnwritableImport
 * maps to a status; loadSubtitleTracks fills a Document instead, and there a rejected file is only
 * reported.
 */
#include "cli/CliImport.h"

#include "cli/CliCommand.h"

#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "subtitles/SubtitleFiles.h"
#include "subtitles/SubtitleImportOperation.h"

#include <QFileInfo>

#include <climits>

CliImport importOneFile(const QString &path, std::optional<int> encoding)
{
    SubtitleImportOperation operation(nullptr, {path}, true, encoding);
    operation.run();
    CliImport result;
    if (!operation.result().files.isEmpty())
        result.file = operation.result().files.first();
    if (!operation.result().rejections.isEmpty())
        result.rejection = operation.result().rejections.first();
    return result;
}

std::optional<int> parseEncodingNumber(const QString &text)
{
    bool ok = false;
    // Base 0 also accepts "0x" hexadecimal and octal with a leading 0. The range admits both the
    // signed and unsigned form of a 32-bit number: 2147483649 and -2147483647 return the same int.
    const qlonglong value = text.trimmed().toLongLong(&ok, 0);
    if (!ok || value < qlonglong(INT_MIN) || value > qlonglong(UINT_MAX))
        return std::nullopt;
    return int(quint32(value));
}

void loadSubtitleTracks(Document &document, const QString &chosenFile)
{
    if (!document.asset())
        return;
    document.loadEmbeddedSubtitlesNow();
    const bool chosen = !chosenFile.isEmpty();
    // A chosen file replaces the search beside the document; the two are not combined.
    const QStringList files
        = chosen ? QStringList{QFileInfo(chosenFile).absoluteFilePath()} : subtitleFilesBeside(document.fileURL());
    // The file and the reason: "Couldn't read file" alone doesn't say which, nor why.
    for (const Error &rejection : document.importSubtitleFilesNow(files, chosen)) {
        const QString name = QFileInfo(rejection.filePath()).fileName();
        cliErr(name.isEmpty() ? QStringLiteral("lumivane-cli: %1").arg(cliErrorText(rejection))
                              : QStringLiteral("lumivane-cli: %1: %2").arg(name, cliErrorText(rejection)));
    }
}

int reportUnwritableImport(const CliImport &imported, const QString &path)
{
    // Tested first, so a rejection decides the status even if a file is present too.
    if (imported.rejection) {
        const Error &e = imported.rejection->error;
        cliErr(QStringLiteral("%1: %2").arg(path, cliErrorText(e)));
        return 1;
    }
    if (!imported.file) {
        cliErr(QStringLiteral("%1: no subtitles read").arg(path));
        return 3;
    }
    return 0;
}
