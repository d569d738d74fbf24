#pragma once
// Text and list helpers shared by the import operation and the readers.
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Without leading and trailing white space and line breaks (Unicode white space and newlines).
QString trimWhiteSpace(const QString &text);
// Lines without terminators; LF, CR, CRLF, U+0085, U+2028, U+2029 end a line, and so do CRs
// followed by an LF (CR CR LF, from a file converted to CRLF twice). A terminator at
// the very end adds no empty last line; an empty text gives one empty line.
QStringList componentsSeparatedByLineSeparators(const QString &text);
// Removes "<...>" spans, counting nesting; a stray ">" is dropped.
QString stripHTML(const QString &text);
// Removes "{...}" spans the same way; each span that closes at depth 0 leaves one space.
QString stripBrackets(const QString &text);
// Removes every "^B", "^I" and "^U".
QString stripSTLStyling(const QString &text);
// Replaces every backslash + "N" by a line feed.
QString stringByReplacingUppercaseNewline(const QString &text);
// Text from `index` to the end; empty when the index lies beyond the end or is negative.
QString substringFromIndexOrEmpty(const QString &text, qsizetype index);
// A new UUID, canonical 36-character upper-case form.
QString uniqueString();
// Element at `index`, or nothing when out of range.
std::optional<QString> objectAtIndexOrNil(const QStringList &list, qsizetype index);
// The leading decimal integer after optional white space and an optional sign; 0 when none.
int leadingIntegerValue(const QString &text);
inline int leadingIntegerValue(const std::optional<QString> &text) { return text ? leadingIntegerValue(*text) : 0; }
