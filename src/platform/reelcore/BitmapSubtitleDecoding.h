#pragma once
// Bitmap subtitles (PGS, VobSub, DVB) decoded with libavcodec's subtitle decoders into
// BitmapSubtitles: from a stream inside a movie (through EmbeddedSubtitles' reader) or from a
// file of their own (.sup, .idx with its .sub). Plain functions and a collector object owned by
// one thread; safe on worker threads.
#include "platform/reelcore/BitmapSubtitles.h"

#include <QList>
#include <QSize>
#include <QString>

#include <atomic>

struct AVSubtitle;

// True for the bitmap subtitle codecs we decode.
bool isBitmapSubtitleCodec(int avCodecId);
// "PGS", "VobSub" or "DVB" for those codecs; empty for others.
QString bitmapSubtitleKindName(int avCodecId);

// Gathers the decoded subtitles of one stream, in any order, and makes the track's pictures.
// Each decoded subtitle replaces what was shown before it (as on a disc): a picture ends at its
// own end when the stream gives one, else at the next subtitle or clear, else at the movie's end.
class BitmapPictureCollector {
public:
    // `beginTime`: seconds of movie time at which `sub` shows (its start_display_time added);
    // `duration`: seconds from the packet when the stream gives one, else 0.
    void add(const AVSubtitle &sub, double beginTime, double duration);

    // The pictures, cut to `canvas` (the decoder's picture size when it knew one; else the
    // fallback of the kind, grown to hold every picture). `endOfMovie` (0: unknown) ends an
    // open picture, and every picture at the latest.
    BitmapSubtitlesPtr finish(const QSize &canvas, const QSize &fallbackCanvas, double endOfMovie) const;

    // Pictures decoded so far, clears not counted.
    int pictureCount() const;

private:
    struct Event {
        double begin = 0;
        double end = -1; // < 0: until the next event
        QList<BitmapSubtitles::Picture> pictures; // empty: a clear
    };
    QList<Event> m_events;
};

// The result of reading a bitmap subtitle file.
struct BitmapSubtitleFile {
    BitmapSubtitlesPtr subtitles; // null when the file was refused (see `error`)
    QString kindName; // "PGS", "VobSub"
    QString languageCode; // from a VobSub index's "id:" line; empty when none
    QString error; // why it was refused, for the user
};

// True for the extensions of bitmap subtitle files: "sup" and "idx" (lower case).
bool isBitmapSubtitleFileExtension(const QString &extension);
// True when `path` is a VobSub picture file (.sub holding an MPEG program stream), which is read
// through its index file, not as text.
bool isVobSubPictureFile(const QString &path);
// The index file (.idx) of a VobSub picture file, whatever its case; empty when there is none.
QString vobSubIndexFor(const QString &subPath);

// Reads a .sup (PGS) file, a VobSub .idx file (with the .sub beside it) or a .sub picture file
// (through its .idx). Never throws; a file that can't be read, or that holds no picture, comes
// back with `error` set. Stops early, returning what it has, once `cancelled` becomes true.
BitmapSubtitleFile readBitmapSubtitleFile(const QString &path, const std::atomic<bool> *cancelled = nullptr);
