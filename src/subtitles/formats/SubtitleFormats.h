#pragma once
// The subtitle formats, one unit each in this folder, holding the format's reader and, where it
// has one, its writer. Which reader reads a file, and which writers a track can be saved with,
// is decided by the format table (SubtitleFormatTable.h), and by nothing else.
//
// Readers take the lines of the file's trimmed text (the iTunes Timed Text and SCC readers take
// the path) and return the cues sorted by start time, possibly empty. Readers never fail.
// Writers build the whole file in memory and save it whole or not at all; false with `error`
// on failure. Safe to call from any thread.
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

using SubtitleList = QList<FFSubtitleItemPtr>;

// SubRip (SrtFormat.cpp). With `unreadTimingLines`, it also receives the number of lines that
// look like timing lines (an arrow between clock times) but hold no timing the reader reads; the
// same for WebVTT.
SubtitleList parse_SRT_Subtitles(const QStringList &lines);
SubtitleList parse_SRT_Subtitles(const QStringList &lines, int *unreadTimingLines);
bool exportToSRT(const FFSubtitleTrack &track, const QString &path, Error *error = nullptr);
// True for a line the SubRip reader takes for a timing line.
bool isSRTTimingLine(const QString &line);

// WebVTT (WebVttFormat.cpp).
SubtitleList parse_WEBVTT_Subtitles(const QStringList &lines);
SubtitleList parse_WEBVTT_Subtitles(const QStringList &lines, int *unreadTimingLines);
bool exportToWebVTT(const FFSubtitleTrack &track, const QString &path, Error *error = nullptr);

// YouTube SBV (SbvFormat.cpp).
SubtitleList parse_SBV_Subtitles(const QStringList &lines);

// Advanced SubStation Alpha and SubStation Alpha (AssSsaFormat.cpp).
SubtitleList parse_ASS_SSA_Subtitles(const QStringList &lines);

// SubViewer 2 (SubViewerFormat.cpp).
SubtitleList parse_SUB_Subtitles(const QStringList &lines);

// MicroDVD (MicroDvdFormat.cpp).
SubtitleList parse_MicroDVD_Subtitles(const QStringList &lines);

// Spruce STL (StlFormat.cpp).
SubtitleList parse_STL_Subtitles(const QStringList &lines);
bool exportToSTL(const FFSubtitleTrack &track, const QString &path, Error *error = nullptr);

// iTunes Timed Text (ITunesTimedTextFormat.cpp). Empty when the file can't be parsed as XML.
// When the root names a language ("xml:lang"), its two-letter code is stored in
// `languageTwoCharCode` (may be null).
SubtitleList parse_iTunesTimedText_Subtitles(const QString &path, QString *languageTwoCharCode = nullptr);
// The same reader on a document already in memory.
SubtitleList parse_iTunesTimedText_Data(const QByteArray &data, QString *languageTwoCharCode = nullptr);
bool exportToITT(const FFSubtitleTrack &track, const QString &path, Error *error = nullptr);

// 3GPP Timed Text, written only (ThreeGppTimedTextFormat.cpp).
bool exportTo3GPP(const FFSubtitleTrack &track, const QString &path, Error *error = nullptr);

// Scenarist closed captions (SccFormat.cpp): accepted and ignored.
void parse_SCC_Subtitles(const QString &path);
