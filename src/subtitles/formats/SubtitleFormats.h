#pragma once
// The subtitle readers, one family per file. Each takes the lines of the file's trimmed
// text (the iTunes Timed Text and SCC readers take the path) and returns the cues sorted by
// start time, possibly empty. Readers never fail. Safe to call from any thread.
#include "platform/reelcore/FFSubtitleItem.h"

#include <QList>
#include <QString>
#include <QStringList>

using SubtitleList = QList<FFSubtitleItemPtr>;

SubtitleList parse_SRT_Subtitles(const QStringList &lines);
SubtitleList parse_WEBVTT_Subtitles(const QStringList &lines);
SubtitleList parse_SBV_Subtitles(const QStringList &lines);
SubtitleList parse_ASS_SSA_Subtitles(const QStringList &lines);
SubtitleList parse_SUB_Subtitles(const QStringList &lines);
SubtitleList parse_MicroDVD_Subtitles(const QStringList &lines);
SubtitleList parse_STL_Subtitles(const QStringList &lines);
// Empty when the file can't be parsed as XML. When the root names a language ("xml:lang"),
// its two-letter code is stored in `languageTwoCharCode` (may be null).
SubtitleList parse_iTunesTimedText_Subtitles(const QString &path, QString *languageTwoCharCode = nullptr);
// The same reader on a document already in memory.
SubtitleList parse_iTunesTimedText_Data(const QByteArray &data, QString *languageTwoCharCode = nullptr);
// Accepted and ignored.
void parse_SCC_Subtitles(const QString &path);
