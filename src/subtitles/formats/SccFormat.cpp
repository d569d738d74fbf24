// Scenarist closed captions are accepted and not read.
#include "subtitles/formats/SubtitleFormats.h"

void parse_SCC_Subtitles(const QString &) { }
