// Readers not built yet behave as readers that find nothing. Each is removed from here as its
// real implementation lands.
#include "subtitles/readers/SubtitleReaders.h"

SubtitleList parse_SRT_Subtitles(const QStringList &) { return {}; }
SubtitleList parse_WEBVTT_Subtitles(const QStringList &) { return {}; }
SubtitleList parse_SBV_Subtitles(const QStringList &) { return {}; }
SubtitleList parse_ASS_SSA_Subtitles(const QStringList &) { return {}; }
SubtitleList parse_SUB_Subtitles(const QStringList &) { return {}; }
SubtitleList parse_MicroDVD_Subtitles(const QStringList &) { return {}; }
SubtitleList parse_STL_Subtitles(const QStringList &) { return {}; }
SubtitleList parse_iTunesTimedText_Subtitles(const QString &, QString *) { return {}; }
void parse_SCC_Subtitles(const QString &) {}
