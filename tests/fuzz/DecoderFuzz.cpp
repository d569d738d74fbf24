// Fuzzes the decoding of subtitle bytes: detection, the Central European rule, the two-step
// decode, a custom encoding picked by the first byte, and the split into lines that follows.
#include "platform/system/TextEncodings.h"
#include "subtitles/SubtitleDecoding.h"
#include "subtitles/TextHelpers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    const SubtitleDecoding decoding = SubtitleDecoding::decode(bytes);
    if (!decoding.decoded && !decoding.text.isEmpty())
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
