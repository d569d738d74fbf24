#pragma once
// Turns the bytes of a subtitle file into text: detection with the character-set detector,
// the Central European byte-score rule, the two-step decode and the "encodingUsed" rule.
// Pure functions; any thread.
#include "platform/system/CharsetDetector.h"

#include <QByteArray>
#include <QString>

struct SubtitleDecoding {
    bool decoded = false; // false: neither choice decoded the bytes; `text` is empty
    QString text; // without a leading byte-order mark
    int encodingUsed = -1; // the "encodingUsed" of the import record
    int decodedWith = -1; // the encoding that actually decoded the text
    CharsetDetection detection;

    // Detects and decodes. `fileName`, the file the bytes come from (may be empty), may name
    // the language the detector is unsure of.
    static SubtitleDecoding decode(const QByteArray &bytes, const QString &fileName = QString());
    // Decodes with a detection made elsewhere (the rules alone, for tests).
    static SubtitleDecoding decode(const QByteArray &bytes, const CharsetDetection &detection);
    // Strict decode with a chosen encoding; a leading byte-order mark is dropped. False when
    // the encoding is unknown or the bytes are not valid in it.
    static bool decodeWithEncoding(const QByteArray &bytes, int encoding, QString *text);

    // Signed 32-bit sum of the Central European byte scores over every byte.
    static qint32 centralEuropeanScore(const QByteArray &bytes);

    static constexpr int ASCII = 1;
    static constexpr int WindowsLatin1 = 12;
    static constexpr int WindowsLatin2 = 15;
    static constexpr float ConfidenceThreshold = 0.6f;
};
