#pragma once
// Text encodings by number (1 ASCII, 4 UTF-8, 12 Windows-1252, 15 Windows-1250, ...; -1 not
// determined), each decoded through an ICU converter.
#include <QByteArray>
#include <QList>
#include <QString>

struct TextEncoding {
    int number;
    const char *icuName; // ICU converter name
    const char *mimeName; // IANA/MIME charset name, lower case
};

namespace TextEncodings {
// Every encoding of the table, in table order.
const QList<TextEncoding> &all();
// Null when the number is not in the table.
const TextEncoding *forNumber(int number);
// By IANA/MIME or ICU name, any case (e.g. "windows-1250", "ISO-8859-2", "UTF-16LE"); -1 when unknown.
int numberForCharsetName(const QString &name);
// Strict decode: false (and `out` untouched) when the bytes are not valid in that encoding.
bool decode(const QByteArray &bytes, int number, QString *out);
// Localized display name of an encoding (for menus).
QString displayName(int number);
}
