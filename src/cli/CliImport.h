#pragma once
// One subtitle file read through a synchronous import operation, for the cues and convert
// commands.
#include "subtitles/SubtitleImportOperation.h"

#include <QList>
#include <QString>

#include <optional>

class Document;

struct CliImport {
    std::optional<ImportedFile> file; // none when nothing was read
    std::optional<Rejection> rejection; // none when not rejected
};

// Added by hand, with the custom encoding when given.
CliImport importOneFile(const QString &path, std::optional<int> encoding);
// Says on stderr why `path` gave no subtitles to write and returns the exit code (1 refused,
// 3 nothing read); 0 when `imported` holds a file.
int reportUnwritableImport(const CliImport &imported, const QString &path);
// An encoding number as the encodings table shows it (unsigned 32-bit) or as stored (signed);
// nothing for text that is no number in either range.
std::optional<int> parseEncodingNumber(const QString &text);

// Adds a movie's subtitle tracks to `document` as its window finds them: the streams inside the
// movie first, then `chosenFile` when given (added by hand), else the files beside the movie.
// The track that ends up current is the one the window would show. Says on stderr which files
// were refused and why.
void loadSubtitleTracks(Document &document, const QString &chosenFile = QString());
