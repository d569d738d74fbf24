#include "cli/CliImport.h"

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
    const QVariantMap &objects = operation.importedObjects();
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (it.key() != SubtitleImportOperation::RejectedFilesKey)
            result.record = it.value().toMap();
    }
    if (!operation.rejectedFiles().isEmpty())
        result.rejection = operation.rejectedFiles().first();
    return result;
}

std::optional<int> parseEncodingNumber(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 0);
    if (!ok || value < qlonglong(INT_MIN) || value > qlonglong(UINT_MAX))
        return std::nullopt;
    return int(quint32(value));
}

QList<Error> loadSubtitleTracks(Document &document, const QString &chosenFile)
{
    if (!document.asset())
        return {};
    document.loadEmbeddedSubtitlesNow();
    const bool chosen = !chosenFile.isEmpty();
    const QStringList files = chosen ? QStringList{QFileInfo(chosenFile).absoluteFilePath()}
                                     : subtitleFilesBeside(document.fileURL());
    return document.importSubtitleFilesNow(files, chosen);
}
