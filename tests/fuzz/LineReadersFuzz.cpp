// Fuzzes the line readers: the input, as UTF-8 text, trimmed and split into lines as the import
// does, goes through every line reader. Each result must be sorted and hold no null cue and no
// cue with empty text.
#include "subtitles/TextHelpers.h"
#include "subtitles/formats/SubtitleFormats.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void check(const SubtitleList &cues)
{
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (!cues.at(i) || cues.at(i)->line.isEmpty())
            __builtin_trap();
        if (i > 0 && !std::isnan(cues.at(i)->begin_time) && cues.at(i - 1)->begin_time > cues.at(i)->begin_time)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = componentsSeparatedByLineSeparators(trimWhiteSpace(text));
    check(parse_SRT_Subtitles(lines));
    check(parse_WEBVTT_Subtitles(lines));
    check(parse_SBV_Subtitles(lines));
    check(parse_ASS_SSA_Subtitles(lines));
    check(parse_SUB_Subtitles(lines));
    check(parse_MicroDVD_Subtitles(lines));
    check(parse_STL_Subtitles(lines));
    return 0;
}
