// Fuzzes the iTunes Timed Text reader on documents in memory. The result must be sorted and hold
// no empty cue; libFuzzer's time and memory limits catch runaway entity expansion.
#include "subtitles/formats/SubtitleFormats.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QString language;
    const SubtitleList cues = parse_iTunesTimedText_Data(bytes, &language);
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (!cues.at(i) || cues.at(i)->line.isEmpty())
            __builtin_trap();
        if (i > 0 && !std::isnan(cues.at(i)->begin_time) && cues.at(i - 1)->begin_time > cues.at(i)->begin_time)
            __builtin_trap();
    }
    return 0;
}
