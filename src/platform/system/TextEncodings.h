#pragma once
// Text encodings by number (1 ASCII, 4 UTF-8, 12 Windows-1252, 15 Windows-1250, ...; -1 not
// determined), each decoded through an ICU converter. The numbers follow the string-encoding
// numbering that subtitle tools on other desktops store (NSStringEncoding, or
// 0x80000000 | CFStringEncoding where there is no named constant), so stored choices keep their
// meaning. Numbers above 0x7fffffff are held as negative ints; encodingsArray shows them unsigned.
#include <QByteArray>
#include <QList>
#include <QString>

struct TextEncoding {
    int number;
    const char *icuName; // ICU converter name
    const char *mimeName; // IANA/MIME charset name, lower case
    const char *name; // English display name, the key for its translation
};

namespace TextEncodings {
// Every encoding of the table, in table order.
const QList<TextEncoding> &all();
// Null when the number is not in the table.
const TextEncoding *forNumber(int number);
// By IANA/MIME or ICU name, any case (e.g. "windows-1250", "ISO-8859-2", "UTF-16LE"); -1 when unknown.
int numberForCharsetName(const QString &name);
// Strict decode: false (and `out` untouched) when the bytes are not valid in that encoding.
// A leading byte-order mark is not part of the text.
bool decode(const QByteArray &bytes, int number, QString *out);
// The same, but every unit that is not valid (a stray byte, an unpaired surrogate, a truncated
// sequence) becomes U+FFFD instead of failing the decode. False only for an unknown number.
bool decodeReplacingInvalid(const QByteArray &bytes, int number, QString *out);
// Localized display name of an encoding (for menus); empty for a number not in the table.
QString displayName(int number);
}
