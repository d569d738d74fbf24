// Scenarist closed captions are accepted and not read.
#include "subtitles/readers/SubtitleReaders.h"

void parse_SCC_Subtitles(const QString &) {}
