#pragma once
// Short display texts for durations (seconds), byte counts and four-character codes. The
// number operations read their value in single precision, exactly as the interface shows it;
// the unit words go through the translation table ("Formatting" context).
#include <QByteArray>
#include <QString>

#include <cstdint>

// Durations at or above this many seconds (about 41 days) are unknown.
inline constexpr float kDurationUpperLimit = 3579139.0f;

// Rounded human duration with quarter hours: "30 seconds", "1 minute", "2¹⁄₂ hours", "3 hours";
// "---" for no time, "Unknown" at or above the limit; from 60 hours on, whole days.
QString durationStringWithFractions(double seconds);
// Rounded human duration in one unit ("59 seconds", "2 hours", "3 days"); empty for no time
// and at or above the limit.
QString durationString(double seconds);
// Clock style with "." separators: "2.05", "1.02.05"; "---" for no time, "Unknown" at the limit.
QString timeString(double seconds);
// Clock style with the first field padded to two places: " 0.00", "12.34", " 1.02.05".
QString hrsMinSecString(double seconds);
// "1.5 KB", "1.0 MB" ... with one decimal; "---" for zero (and negative) sizes.
QString fileSizeString(double bytes);
// The low 32 bits of `value` as a four-character code read in Mac OS Roman, ending at the
// first zero byte ("avc1").
QString OSTypeString(qint64 value);
// The code's characters without its leading zero bytes; 0 gives the empty text.
QString stringForOSType(quint32 code);
// Diagnostic hex dump: "[ data length = 3, bytes = 0x0a0b0c ]"; above 24 bytes the first 16,
// " ... " and the last 8.
QString stringForDataDescription(const QByteArray &bytes);
