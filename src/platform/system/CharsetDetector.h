#pragma once
// Guesses the character set of a whole buffer of text: byte-order mark first, then a strict
// UTF-8 check, then ICU's statistical detector. Pure function of the bytes; any thread.
#include <QByteArray>
#include <QString>

struct CharsetDetection {
    // Which rule decided, for the diagnostic log and for tests.
    enum class Rule { ByteOrderMark, ValidUTF8, Statistical, Fallback };

    int encoding = -1;      // encoding number (TextEncodings), -1 not determined
    float confidence = 0;   // 0..1
    QString charsetName;    // IANA/MIME name as the detector spells it ("windows-1250", "UTF-8")
    Rule rule = Rule::Fallback;
    int bomLength = 0;      // bytes of the byte-order mark at the start, 0 without one

    QString ruleName() const;
    // One line for the log: charset, number, confidence and rule.
    QString describe() const;
};

namespace CharsetDetector {
CharsetDetection detect(const QByteArray &bytes);
// Length of a UTF-8/16/32 byte-order mark at the start of `bytes` and its charset name; 0 without.
int byteOrderMark(const QByteArray &bytes, QString *charsetName = nullptr);
// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF, no truncated
// sequence. Counts the multi-byte sequences in `multiByte` when not null.
bool isValidUTF8(const char *data, qsizetype size, qsizetype *multiByte = nullptr);
}
