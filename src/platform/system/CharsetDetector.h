#pragma once
// Guesses the character set of a whole buffer of text: byte-order mark first, then a strict
// UTF-8 check, then ICU's statistical detector, whose candidates count only when they decode
// the bytes. A file name that names a language settles the cases the statistics are unsure
// of. Pure function of the bytes and the name; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

struct CharsetDetection {
    // Which rule decided, for the diagnostic log and for tests.
    enum class Rule { ByteOrderMark, ValidUTF8, MostlyUTF8, Statistical, Fallback };

    int encoding = -1; // encoding number (TextEncodings), -1 not determined
    float confidence = 0; // 0..1
    QString charsetName; // IANA/MIME name as the detector spells it ("windows-1250", "UTF-8")
    Rule rule = Rule::Fallback;
    int bomLength = 0; // bytes of the byte-order mark at the start, 0 without one

    QString ruleName() const;
    // One line for the log: charset, number, confidence and rule.
    QString describe() const;
};

namespace CharsetDetector {
// The best of ICU's candidates that decodes the bytes (a sure UTF-16 or UTF-32 one counts even
// when a few units are bad; the decoder replaces them). `fileName` (a path or a bare name, may
// be empty) is the file the bytes come from: when ICU is unsure and the name names a language
// (Film.cs.srt, Film.ru.srt, Film.Greek.srt), the best-ranked candidate that is one of that
// language's usual legacy code pages wins, if ICU gives it at least half the confidence of its
// best.
CharsetDetection detect(const QByteArray &bytes, const QString &fileName = QString());
// Below this confidence (0..100, as ICU counts) a statistical answer counts as unsure.
constexpr int SureConfidence = 60;
// The usual legacy code pages (MIME names, lower case) of the language the file name names: the
// part of the name's stem after its last "." (the whole stem without one), as an ISO 639-1 or
// ISO 639-2 code or an English language name. Empty when it names none we know.
QStringList legacyCodePagesForFileName(const QString &fileName);
// Length of a UTF-8/16/32 byte-order mark at the start of `bytes` and its charset name; 0 without.
int byteOrderMark(const QByteArray &bytes, QString *charsetName = nullptr);
// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF, no truncated
// sequence. Counts the multi-byte sequences in `multiByte` when not null.
bool isValidUTF8(const char *data, qsizetype size, qsizetype *multiByte = nullptr);
// The bad bytes of UTF-8 text, each one counted where it breaks a sequence (the scan goes on at
// the next byte); or, with `stopAtFirst`, 0 or 1. `multiByte` as above, for the valid ones.
qsizetype invalidUTF8(const char *data, qsizetype size, qsizetype *multiByte, bool stopAtFirst = false);
// UTF-8 with bad bytes still counts as UTF-8 (rule MostlyUTF8) when its valid multi-byte
// sequences number at least this many times its bad bytes.
constexpr qsizetype MostlyUTF8Ratio = 8;
}
