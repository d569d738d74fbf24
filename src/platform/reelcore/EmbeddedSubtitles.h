#pragma once
// Reading the subtitle streams inside a movie with libavformat/libavcodec: text (SubRip,
// ASS/SSA, mov_text, WebVTT) as cues, bitmaps (PGS, VobSub, DVB) as pictures. Plain functions: safe to call from a
// worker thread; the results are plain values handed back to the main thread by the caller.
#include "platform/reelcore/BitmapSubtitles.h"
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/StyledScript.h"

#include <QList>
#include <QString>

#include <atomic>

struct EmbeddedSubtitleStream {
    int streamIndex = -1;
    QString languageCode; // as written in the file ("eng", "fre", ...), empty when none
    QString codecName;
    bool forced = false; // the stream is marked forced (its disposition)
    QString kindName; // "PGS", "VobSub", "DVB" for a bitmap stream; empty for text
};

struct EmbeddedSubtitleResult {
    EmbeddedSubtitleStream stream;
    QList<FFSubtitleItemPtr> cues; // in presentation order (text streams)
    // ASS/SSA streams: the codec's header with the stream's events and the fonts attached to
    // the movie; null for the other codecs.
    StyledScriptPtr styledScript;
    BitmapSubtitlesPtr bitmapSubtitles; // bitmap streams
};

// True for the text subtitle codecs whose cues we read.
bool isTextSubtitleCodec(int avCodecId);

// Plain text of one ASS event: the Text field of a "ReadOrder,Layer,Style,Name,MarginL,
// MarginR,MarginV,Effect,Text" line (the form FFmpeg's decoders give) with override blocks
// and drawings removed, "\N" as a line feed, "\h" and "\n" as spaces, each line trimmed.
QString plainTextFromAssEvent(const QString &event);
// The same for bare ASS text (no leading fields).
QString plainTextFromAssText(const QString &text);
// Bare ASS text for our text layer, which applies the override blocks it knows (bold,
// italics, underline, colour) and hides the others: the blocks stay, "\N" becomes a line
// feed, "\n" a space and "\h" a no-break space. Empty when the text has no override block
// (the plain text is drawn then).
QString styledTextFromAssText(const QString &text);

// Opens `path` again and decodes every packet of the given streams. Cue times are in seconds
// from the start of the movie: `movieStart` (FFAsset::startTime) is taken off the stream's
// times. Returns one result per requested stream that could be decoded, in the order asked;
// stops early, returning what it has, once `cancelled` becomes true. A cue without a length
// lasts until the next one, the last until `movieDuration` (seconds, as FFAsset::duration);
// bitmap pictures end as BitmapPictureCollector says.
// Never throws; failures are logged and skipped.
QList<EmbeddedSubtitleResult> readEmbeddedSubtitles(const QString &path, const QList<EmbeddedSubtitleStream> &streams,
                                                    double movieStart, double movieDuration,
                                                    const std::atomic<bool> *cancelled = nullptr);
// The same on an input already open (a subtitle file opened with its own demuxer); `input`'s
// read position moves.
class FFmpegInput;
QList<EmbeddedSubtitleResult> readSubtitleStreams(FFmpegInput &input, const QList<EmbeddedSubtitleStream> &streams,
                                                  double movieStart, double movieDuration,
                                                  const std::atomic<bool> *cancelled = nullptr);
