/*
 * Builds the URL that asks for a subtitle search and takes apart the URL that answers it. The
 * document's id goes out with the movie's path and is expected back beside the path of the found
 * file, which is how an answer finds its document again. The functions keep no state between
 * calls. Parsing does not look at the file system, so a caller has to pass the returned path
 * through `isImportableFile` before importing it.
 */
#include "app/HandOff.h"

#include "platform/system/Logging.h"
#include "subtitles/SubtitleFiles.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace HandOff {

namespace {

// Everything but the unreserved characters and "/" is encoded, "&", "=", "+" and "#" included,
// so that no reader can split or misread a value.
QByteArray encodedQueryValue(const QString &value) { return QUrl::toPercentEncoding(value, QByteArrayLiteral("/")); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `fromPercentEncoding` does not report broken sequences, so they are looked for first: "50%" and
// "%G1" give nullopt, "%41" gives "A".
std::optional<QString> percentDecoded(const QString &field)
{
    const QByteArray bytes = field.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '%')
            continue;
        // The length is tested first, so the two digits are only read when they exist: in "a%4"
        // the sign is at 1, and 1 + 2 reaches the size of 3.
        if (i + 2 >= bytes.size() || !isHexDigit(bytes.at(i + 1)) || !isHexDigit(bytes.at(i + 2)))
            return std::nullopt;
    }
    // Stateless makes a character cut off at the end an error instead of keeping it for a next
    // call, so "%C3" alone is refused. The error can only be asked for after decoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArray::fromPercentEncoding(bytes));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

QUrl searchRequestURL(const QString &moviePath, const QString &documentId)
{
    // The values are encoded one by one before joining, so only the separators written here split
    // the query: "/a b&c.mkv" goes out as "/a%20b%26c.mkv".
    const QByteArray text = requestScheme.toUtf8() + ":/search?fileurl=" + encodedQueryValue(moviePath)
        + "&docid=" + encodedQueryValue(documentId) + "&sender=" + encodedQueryValue(callbackScheme);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

std::optional<Callback> parseCallbackURL(const QString &text)
{
    if (!text.startsWith(callbackPrefix))
        return std::nullopt;
    QString query;
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    // Without a question mark the query stays empty, and the result is a Callback with two empty
    // strings, not nullopt.
    if (question >= 0) {
        query = text.mid(question + 1);
        const qsizetype hash = query.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            query.truncate(hash);
    }
    QHash<QString, QString> values;
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QStringList fields = pair.split(QLatin1Char('='));
        if (fields.size() < 2) {
            qCWarning(lcApp, "Dredgery call-back: a pair without a value was left out");
            continue;
        }
        // Decoding comes after splitting, so an encoded "&" or "=" stays part of its value.
        const std::optional<QString> name = percentDecoded(fields.at(0));
        const std::optional<QString> value = percentDecoded(fields.at(1));
        if (!name || !value) {
            qCWarning(lcApp, "Dredgery call-back: a pair that does not decode was left out");
            continue;
        }
        values.insert(*name, *value);
    }
    return Callback{values.value(QStringLiteral("filepath")), values.value(QStringLiteral("docid"))};
}

bool isImportableFile(const QString &path)
{
    // No file name can contain a null character and an empty path names nothing, so both are
    // turned away before the file system is asked.
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo info(path);
    return info.isAbsolute() && info.exists() && info.isFile() && hasSubtitleFileExtension(path);
}

int targetDocumentIndex(const QStringList &documentIdsFrontFirst, const QString &documentId)
{
    if (documentIdsFrontFirst.isEmpty())
        return -1;
    // An id that no longer matches, for instance of a document closed since, falls through to the
    // front document. With "a", "b" open, "b" gives 1 and "x" gives 0.
    if (!documentId.isEmpty()) {
        const qsizetype index = documentIdsFrontFirst.indexOf(documentId);
        if (index >= 0)
            return static_cast<int>(index);
    }
    return 0;
}

} // namespace HandOff
