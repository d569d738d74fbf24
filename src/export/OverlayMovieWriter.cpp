/*
 * Encodes drawn overlay frames as ProRes with alpha and muxes them into a QuickTime movie, written
 * to a file or streamed through a named pipe. Encoding and muxing are separate: a packet leaves
 * the encoder without a real time and gets one only when it is written, so one packet can be
 * written several times. A file goes through open, writePacket and finish; a pipe through
 * makePipe, openStream, writePacket and finish. The pipe descriptor tells the shared code which of
 * the two outputs it serves.
 */
#include "export/OverlayMovieWriter.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

QString avError(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Premultiplied to straight alpha, in place; fully transparent and opaque pixels stay.
void unpremultiply(QImage &image)
{
    // Each colour is divided by its alpha: a premultiplied 64 at alpha 128 becomes about 128.
    // Alpha 0 has nothing to divide by, and at 255 both forms are equal.
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a != 0 && a != 255)
                line[x] = qUnpremultiply(p);
        }
    }
}

constexpr AVRational kMilliseconds{1, 1000};

} // namespace

void OverlayPacketDeleter::operator()(AVPacket *packet) const { av_packet_free(&packet); }

// Builds the encoder, its reusable frame and the colour converter for one fixed size. On failure
// the result is null, and the half-built object's destructor releases what was already allocated.
std::unique_ptr<OverlayFrameEncoder> OverlayFrameEncoder::create(int width, int height, int threads, QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return std::unique_ptr<OverlayFrameEncoder>();
    };
    if (width <= 0 || height <= 0)
        return fail(QStringLiteral("Invalid overlay size %1x%2").arg(width).arg(height));
    const AVCodec *codec = avcodec_find_encoder_by_name("prores_ks");
    if (!codec)
        return fail(QStringLiteral("The ProRes encoder (prores_ks) is not available"));

    std::unique_ptr<OverlayFrameEncoder> e(new OverlayFrameEncoder);
    e->m_width = width;
    e->m_height = height;
    e->m_context = avcodec_alloc_context3(codec);
    e->m_frame = av_frame_alloc();
    if (!e->m_context || !e->m_frame)
        return fail(QStringLiteral("Out of memory"));

    // Players read untagged HD pictures as BT.709 and smaller ones as BT.601; the overlay's
    // colours are blended into the picture as they are, so they follow the same rule.
    const bool hd = height >= 720;
    AVCodecContext *c = e->m_context;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUVA444P10LE;
    c->time_base = kMilliseconds;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    c->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    // At least 1, because 0 would let libavcodec choose the number of threads itself.
    c->thread_count = std::max(1, threads);
    // Slice threads share the work within one frame. Frame threads would delay the output, while
    // encode expects a packet right after each frame.
    c->thread_type = FF_THREAD_SLICE;
    // A fixed quantiser skips the encoder's per-slice quantiser search, by far its slowest
    // part; 4 keeps the text's edges as clean as the search would.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // The quality field is in lambda units, hence the factor on quantiser 4.
    c->global_quality = 4 * FF_QP2LAMBDA;
    av_opt_set(c->priv_data, "profile", "4444", 0);
    av_opt_set(c->priv_data, "vendor", "apl0", 0);
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("Can't open the ProRes encoder: %1").arg(avError(rc)));

    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    e->m_frame->format = AV_PIX_FMT_YUVA444P10LE;
    e->m_frame->width = width;
    e->m_frame->height = height;
    rc = av_frame_get_buffer(e->m_frame, 0);
    if (rc < 0)
        return fail(QStringLiteral("Can't allocate an overlay frame: %1").arg(avError(rc)));

    // QImage's ARGB32 is B, G, R, A in memory on little-endian machines.
    const AVPixelFormat source = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
    // Source and target have the same size, so only the pixel format changes; the full-chroma
    // flags keep colour at full horizontal resolution for the 4:4:4 target.
    e->m_sws = sws_getContext(width, height, source, width, height, AV_PIX_FMT_YUVA444P10LE,
                              SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                              nullptr);
    if (!e->m_sws)
        return fail(QStringLiteral("Can't convert overlay frames to YUV"));
    const int *matrix = sws_getCoefficients(hd ? SWS_CS_ITU709 : SWS_CS_ITU601);
    // Full-range RGB in, limited-range YUV out, as the stream is tagged: black becomes luma 64 and
    // white 940 in 10 bits. Brightness 0 and 1 << 16 (1.0) for contrast and saturation leave the
    // colours unadjusted.
    sws_setColorspaceDetails(e->m_sws, matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
    return e;
}

OverlayFrameEncoder::~OverlayFrameEncoder()
{
    sws_freeContext(m_sws);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

// Converts `image` to straight alpha in place although its format still says premultiplied, so the
// same image must not be passed twice: its colours would be divided by alpha again.
OverlayPacket OverlayFrameEncoder::encode(QImage &image, QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return OverlayPacket();
    };
    if (image.width() != m_width || image.height() != m_height || image.format() != QImage::Format_ARGB32_Premultiplied)
        return fail(QStringLiteral("Overlay frame of the wrong size or format"));

    // ffmpeg's overlay filter blends straight alpha.
    unpremultiply(image);
    // The encoder may still hold a reference to the last frame's buffer; this gives the frame its
    // own copy in that case.
    int rc = av_frame_make_writable(m_frame);
    if (rc < 0)
        return fail(avError(rc));
    const uint8_t *src[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_sws, src, srcStride, 0, m_height, m_frame->data, m_frame->linesize);
    // A placeholder; writePacket sets the real time.
    m_frame->pts = 0;

    rc = avcodec_send_frame(m_context, m_frame);
    if (rc < 0)
        return fail(QStringLiteral("Encoding an overlay frame failed: %1").arg(avError(rc)));
    OverlayPacket packet(av_packet_alloc());
    if (!packet)
        return fail(QStringLiteral("Out of memory"));
    // One frame in must give one packet out, so a request for more input also counts as a failure
    // here.
    rc = avcodec_receive_packet(m_context, packet.get());
    if (rc < 0)
        return fail(QStringLiteral("Encoding an overlay frame failed: %1").arg(avError(rc)));
    return packet;
}

OverlayMovieWriter::~OverlayMovieWriter() { close(); }

// Releases everything without writing a trailer, which only finish does. The fields are reset, so
// calling it again does nothing. The pipe's path is kept.
void OverlayMovieWriter::close()
{
    if (m_format) {
        // The pipe's I/O context was built by hand in start, so it is also taken apart by hand.
        // The buffer is freed through the context because libavformat may have replaced the one
        // first allocated.
        if (m_pipe >= 0) {
            if (m_format->pb) {
                av_freep(&m_format->pb->buffer);
                avio_context_free(&m_format->pb);
            }
        } else if (m_format->pb) {
            avio_closep(&m_format->pb);
        }
        avformat_free_context(m_format);
    }
    if (m_pipe >= 0)
        ::close(m_pipe);
    m_pipe = -1;
    m_format = nullptr;
    m_stream = nullptr;
    m_headerWritten = false;
}

// Shared by both outputs: m_pipe must already hold the open pipe, or be -1 for a file. Any failure
// ends in close(), which also closes the pipe.
bool OverlayMovieWriter::start(const QString &path, const OverlayFrameEncoder &encoder, const char *movflags,
                               QString *error)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        close();
        return false;
    };
    const QByteArray file = QFile::encodeName(path);
    int rc = avformat_alloc_output_context2(&m_format, nullptr, "mov", file.constData());
    if (rc < 0 || !m_format)
        return fail(QStringLiteral("Can't create the overlay movie: %1").arg(avError(rc)));
    m_stream = avformat_new_stream(m_format, nullptr);
    if (!m_stream)
        return fail(QStringLiteral("Out of memory"));
    rc = avcodec_parameters_from_context(m_stream->codecpar, encoder.codecContext());
    if (rc < 0)
        return fail(avError(rc));
    // The QuickTime code for ProRes 4444, matching the encoder's profile.
    m_stream->codecpar->codec_tag = MKTAG('a', 'p', '4', 'h');
    m_stream->time_base = kMilliseconds;
    if (m_pipe >= 0) {
        constexpr int kBufferSize = 1 << 16;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
        // Write-only and without a seek callback, so the muxer can't go back to change what it has
        // sent.
        m_format->pb
            = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &writeToPipe, nullptr) : nullptr;
        if (!m_format->pb) {
            av_free(buffer);
            return fail(QStringLiteral("Out of memory"));
        }
        // Tells libavformat that the I/O context belongs to the caller.
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
        rc = avio_open(&m_format->pb, file.constData(), AVIO_FLAG_WRITE);
        if (rc < 0)
            return fail(QStringLiteral("Can't create the overlay movie %1: %2").arg(path, avError(rc)));
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "video_track_timescale", "1000", 0);
    if (movflags)
        av_dict_set(&options, "movflags", movflags, 0);
    // The muxer may change the stream's time base here, which is why writePacket rescales. Options
    // it did not use stay in the dictionary and are freed next.
    rc = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(QStringLiteral("Can't write the overlay movie %1: %2").arg(path, avError(rc)));
    m_headerWritten = true;
    return true;
}

bool OverlayMovieWriter::open(const QString &path, const OverlayFrameEncoder &encoder, QString *error)
{
    // Also sets m_pipe to -1, so start takes the file branch.
    close();
    return start(path, encoder, nullptr, error);
}

// Only creates the pipe in the file system, so a reader can be given the path before openStream
// waits for it. If creation fails, the path stays empty and openStream refuses to run.
bool OverlayMovieWriter::makePipe(const QString &path, QString *error)
{
    close();
    m_readerGone = false;
    m_pipePath.clear();
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) {
        // Saved at once, as later calls may overwrite errno.
        const int err = errno;
        if (error)
            *error = QStringLiteral("Can't create the overlay pipe %1: %2").arg(path, avError(AVERROR(err)));
        return false;
    }
    m_pipePath = path;
    return true;
}

bool OverlayMovieWriter::openStream(const OverlayFrameEncoder &encoder, const std::atomic_bool &cancelled,
                                    QString *error)
{
    if (m_pipePath.isEmpty() || m_format) {
        if (error)
            *error = QStringLiteral("No overlay pipe to open");
        return false;
    }
    const QByteArray file = QFile::encodeName(m_pipePath);
    // Opening a pipe for writing waits for its reader; without blocking, so that a cancel is
    // heard while no reader comes.
    for (;;) {
        // Without a reader this fails with ENXIO and is tried again every 5 ms. O_CLOEXEC keeps
        // the descriptor out of programs started meanwhile; a copy held there would keep the
        // reader from seeing the end of the stream.
        m_pipe = ::open(file.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_pipe >= 0)
            break;
        const int err = errno;
        if (err != ENXIO && err != EINTR) {
            if (error)
                *error = QStringLiteral("Can't open the overlay pipe %1: %2").arg(m_pipePath, avError(AVERROR(err)));
            return false;
        }
        if (cancelled) {
            if (error)
                *error = QStringLiteral("Cancelled");
            return false;
        }
        ::usleep(5000);
    }
    ::fcntl(m_pipe, F_SETFL, ::fcntl(m_pipe, F_GETFL) & ~O_NONBLOCK);
    // A pipe can't be rewound to fill in an index, so the header goes out first with no samples
    // and each frame follows as its own fragment.
    return start(m_pipePath, encoder, "empty_moov+frag_every_frame+default_base_moof", error);
}

// The muxer's output callback. The pipe is blocking again by now, so a full pipe makes write wait
// for the reader; short writes continue where they stopped.
int OverlayMovieWriter::writeToPipe(void *opaque, uint8_t *data, int size)
{
    auto *self = static_cast<OverlayMovieWriter *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->m_pipe, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Records that the reader closed its end, apart from other errors. write returns EPIPE
            // only while SIGPIPE is ignored or blocked; by default the signal ends the process.
            if (errno == EPIPE)
                self->m_readerGone = true;
            return AVERROR(errno);
        }
        done += int(n);
    }
    return done;
}

bool OverlayMovieWriter::writePacket(const AVPacket *packet, qint64 ptsMs, qint64 durationMs, QString *error)
{
    if (!m_headerWritten || !packet) {
        if (error)
            *error = QStringLiteral("The overlay movie is not open");
        return false;
    }
    // The clone shares the data but has its own times, so the caller's packet stays unchanged and
    // can be written again at another time.
    OverlayPacket copy(av_packet_clone(packet));
    if (!copy) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return false;
    }
    // ProRes frames are not reordered, so both times are equal, and each decodes alone, hence the
    // key flag.
    copy->pts = copy->dts = ptsMs;
    copy->duration = durationMs;
    copy->stream_index = m_stream->index;
    copy->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(copy.get(), kMilliseconds, m_stream->time_base);
    // Writes straight away without sorting, so calls must come in time order.
    const int rc = av_write_frame(m_format, copy.get());
    // A reader waits for each frame; a file is written in large pieces.
    if (rc >= 0 && m_pipe >= 0)
        avio_flush(m_format->pb);
    // A failed flush shows only in the context's error field, not in rc.
    if (rc < 0 || (m_format->pb && m_format->pb->error < 0)) {
        if (error)
            *error = avError(rc < 0 ? rc : m_format->pb->error);
        return false;
    }
    return true;
}

bool OverlayMovieWriter::finish(QString *error)
{
    if (!m_headerWritten) {
        if (error)
            *error = QStringLiteral("The overlay movie is not open");
        return false;
    }
    int rc = av_write_trailer(m_format);
    if (rc >= 0 && m_format->pb)
        rc = m_format->pb->error;
    // Closing a file writes its last buffered bytes, so that result counts too unless an earlier
    // error is already held. The pointer becomes null, and close() won't close it twice.
    if (m_pipe < 0) {
        const int closeRc = avio_closep(&m_format->pb);
        if (rc >= 0)
            rc = closeRc;
    }
    // For a pipe this closes the write end, which the reader sees as the end of the stream.
    close();
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Finishing the overlay movie failed: %1").arg(avError(rc));
        return false;
    }
    return true;
}
