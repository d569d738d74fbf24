// Fuzzes the decoding of subtitle bytes: detection (under a file name picked by the last byte,
// with or without a language), the Central European rule, the two-step decode, a custom encoding
// picked by the first byte, and the split into lines that follows. A statistical answer is one
// that decodes the bytes, so its decode never fails.
#include "platform/system/TextEncodings.h"
#include "subtitles/SubtitleDecoding.h"
#include "subtitles/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    static const QString fileNames[] = {
        QString(),
        QStringLiteral("Film.srt"),
        QStringLiteral("Film.cs.srt"),
        QStringLiteral("Film.ru.srt"),
        QStringLiteral("Film.el.srt"),
        QStringLiteral("Film.tr.srt"),
        QStringLiteral("Film.he.srt"),
        QStringLiteral("Film.ar.srt"),
        QStringLiteral("Film.en.srt"),
    };
    const QString &fileName = fileNames[size > 0 ? data[size - 1] % std::size(fileNames) : 0];
    const SubtitleDecoding decoding = SubtitleDecoding::decode(bytes, fileName);
    if (!decoding.decoded && !decoding.text.isEmpty())
        __builtin_trap();
    if (decoding.detection.rule == CharsetDetection::Rule::Statistical && !decoding.decoded)
        __builtin_trap();
    const QStringList lines = componentsSeparatedByLineSeparators(trimWhiteSpace(decoding.text));
    if (lines.isEmpty())
        __builtin_trap();

    if (size > 0) {
        const QList<TextEncoding> &all = TextEncodings::all();
        const int number = all.at(data[0] % all.size()).number;
        QString text;
        if (SubtitleDecoding::decodeWithEncoding(bytes.mid(1), number, &text))
            componentsSeparatedByLineSeparators(trimWhiteSpace(text));
    }
    return 0;
}
