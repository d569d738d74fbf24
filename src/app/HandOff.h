#pragma once
// The subtitle search hand-off with the sibling application Dredgery, without windows: the
// request URL this application opens, the call-back URL Dredgery answers with, and which file
// of an answer may be imported. The windows side is ui/app/HandOffHandler.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace HandOff {

// The scheme of the sibling's requests, whose handler makes it count as installed.
inline const QString requestScheme = QStringLiteral("dredgery");
// Our own scheme and the beginning of every call-back.
inline const QString callbackScheme = QStringLiteral("lumivane3");
inline const QString callbackPrefix = QStringLiteral("lumivane3://dredgery-file");
// The sibling's download page, opened when it is not installed.
inline const QString siblingDownloadPage = QStringLiteral("https://www.corvane.com/dredgery/");

// "dredgery:/search?fileurl=<path>&docid=<uuid>&sender=lumivane3", each value percent-encoded
// as UTF-8 (a path stays a plain path, not a file URL).
QUrl searchRequestURL(const QString &moviePath, const QString &documentId);

struct Callback {
    QString filePath; // empty when the call-back named none
    QString documentId; // empty when absent
};

// Reads a call-back: nullopt when `text` does not begin with the call-back prefix. Pairs are
// split on "&" then "="; names and values are percent-decoded ("+" stays a plus sign); a later
// pair replaces an earlier one of the same name. Pairs without "=" or that do not decode as
// UTF-8 are left out.
std::optional<Callback> parseCallbackURL(const QString &text);

// True for an absolute path to an existing regular file with a subtitle extension: the only
// kind of path a call-back may import.
bool isImportableFile(const QString &path);

// The index in `documentIdsFrontFirst` of the document a call-back goes to: the first with
// `documentId`, else the front one (0); -1 without documents.
int targetDocumentIndex(const QStringList &documentIdsFrontFirst, const QString &documentId);

} // namespace HandOff
