#pragma once
// The overlay movie's encoder and container: premultiplied ARGB frames are made
// straight-alpha, converted to 10-bit YUV with alpha and encoded as ProRes 4444 (prores_ks);
// packets go into a QuickTime ("mov") movie at time scale 1000, each with its own time and
// duration. Encoders are independent of the writer so several threads can encode frames at
// once while one thread writes them in order.
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

struct OverlayPacketDeleter {
    void operator()(AVPacket *packet) const;
};
using OverlayPacket = std::unique_ptr<AVPacket, OverlayPacketDeleter>;

class OverlayFrameEncoder {
public:
    // A ProRes 4444 encoder for frames of width x height using `threads` slice threads;
    // null with `error` when the encoder can't be opened.
    static std::unique_ptr<OverlayFrameEncoder> create(int width, int height, int threads, QString *error);
    ~OverlayFrameEncoder();
    OverlayFrameEncoder(const OverlayFrameEncoder &) = delete;
    OverlayFrameEncoder &operator=(const OverlayFrameEncoder &) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Encodes one premultiplied ARGB frame of the encoder's size (the image is turned to
    // straight alpha in place). Null with `error` on failure.
    OverlayPacket encode(QImage &image, QString *error);

    const AVCodecContext *codecContext() const { return m_context; }

private:
    OverlayFrameEncoder() = default;
    int m_width = 0;
    int m_height = 0;
    AVCodecContext *m_context = nullptr;
    SwsContext *m_sws = nullptr;
    AVFrame *m_frame = nullptr;
};

class OverlayMovieWriter {
public:
    OverlayMovieWriter() = default;
    ~OverlayMovieWriter(); // closes the file; an unfinished movie is incomplete
    OverlayMovieWriter(const OverlayMovieWriter &) = delete;
    OverlayMovieWriter &operator=(const OverlayMovieWriter &) = delete;

    // Creates the movie at `path` (QuickTime, whatever the extension) with one video track
    // described by `encoder`.
    bool open(const QString &path, const OverlayFrameEncoder &encoder, QString *error);
    // The same movie sent through a pipe as it is written, in two steps. makePipe makes a FIFO
    // at `path`: from then on a reader may open it. openStream waits for that reader (until
    // `cancelled` is raised), then writes the movie as fragments the reader takes as they
    // come, each frame sent when the next one is written. Readers get each frame's time, not
    // its duration.
    bool makePipe(const QString &path, QString *error);
    bool openStream(const OverlayFrameEncoder &encoder, const std::atomic_bool &cancelled, QString *error);
    // The pipe's reader went away before the movie was finished.
    bool readerGone() const { return m_readerGone; }
    // Writes a copy of `packet` at `ptsMs` lasting `durationMs` (milliseconds). Times must
    // grow from packet to packet.
    bool writePacket(const AVPacket *packet, qint64 ptsMs, qint64 durationMs, QString *error);
    // Writes the movie's index and closes the file.
    bool finish(QString *error);

private:
    void close();
    // Creates the movie into the open pipe or, without one, a file at `path`; `movflags`, when
    // given, are the muxer's.
    bool start(const QString &path, const OverlayFrameEncoder &encoder, const char *movflags, QString *error);
    static int writeToPipe(void *opaque, uint8_t *data, int size);
    AVFormatContext *m_format = nullptr;
    QString m_pipePath; // the FIFO, once made
    int m_pipe = -1; // the FIFO's write end, when streaming
    bool m_readerGone = false;
    AVStream *m_stream = nullptr;
    bool m_headerWritten = false;
};
