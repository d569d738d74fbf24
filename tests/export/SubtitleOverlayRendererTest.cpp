/*
 * Checks the way from subtitle cues to a transparent ProRes movie in stages: where the text layer
 * lands, how cues and gaps become a timeline, what one frame holds, and what the renderer writes
 * to a file or a pipe. The movie tests build a request through ExportOverlay, start the renderer,
 * wait in the event loop for its finished signal and decode the result with libav to measure times
 * and alpha. The last tests let ffmpeg blend the overlay over a movie and compare pictures. A
 * process-wide flag can make FIFO creation fail, so a test that sets it has to clear it again.
 */
#include "export/SubtitleOverlayRenderer.h"
#include "export/ExportOverlay.h"
#include "export/FfmpegArguments.h"
#include "export/TextCueFrameSource.h"

#include "support/TestMedia.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <atomic>
#include <cerrno>
#include <cmath>
#include <future>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {
// While set, making a FIFO fails as it does on a file system that holds files but no FIFOs
// (FAT, some network shares).
std::atomic_bool refuseFifos{false};
} // namespace

// The renderer's calls to mkfifo come here (it is linked into this program).
extern "C" int mkfifo(const char *path, mode_t mode)
{
    if (refuseFifos) {
        // The caller sees the usual contract of mkfifo: -1 with the reason in errno. EPERM is what
        // a file system without FIFOs reports.
        errno = EPERM;
        return -1;
    }
    using Mkfifo = int (*)(const char *, mode_t);
    // RTLD_NEXT looks up the definition that comes after this one, the C library's; calling mkfifo
    // by name here would recurse without end. The static keeps the address, so the lookup happens
    // once, and its initialisation is thread-safe.
    static const auto real = reinterpret_cast<Mkfifo>(dlsym(RTLD_NEXT, "mkfifo"));
    return real(path, mode);
}

namespace {

FFSubtitleItemPtr cue(const QString &text, double begin, double end)
{
    return FFSubtitleItem::initWithLine(text, begin, end);
}

// A style without shadow so measured pixels belong to the text.
FFSubtitleStylePtr plainStyle()
{
    auto s = FFSubtitleStyle::defaultSubtitleStyle();
    s->shadowOpacity = 0;
    return s;
}

// ---------- placement ----------

struct Placement {
    QRectF frame; // the text layer's frame, y up
    Qt::Alignment alignment;
    QSizeF size;
};

// Lays out one cue as the frame source does, in two steps: the text area from the video size with
// 2 % side and 5 % bottom spacing, then the layer inside it. The checks on the tree run for each
// placement test that comes through here.
Placement place(const QSizeF &video, bool titleSafe, const FFSubtitleItem &c, const FFSubtitleStyle &style,
                bool languageRtl = false)
{
    const QRectF area = TextCueFrameSource::textArea(video, titleSafe, 0.02, 0.05);
    const auto tree = TextCueFrameSource::layerForRenderingSubtitleItem(c, area, style, video, titleSafe, languageRtl);
    EXPECT_EQ(tree.bounds, video);
    // With y pointing up, (0.5, 0) is the middle of the bottom edge. The layer therefore hangs on
    // its bottom centre, and a taller text grows upwards from there.
    EXPECT_EQ(tree.textLayer.anchorPoint, QPointF(0.5, 0));
    return {tree.textLayer.frame(), tree.textLayer.alignmentMode, tree.textLayer.boundsSize};
}

TEST(OverlayPlacement, TextArea)
{
    // Without the title-safe area the spacing percentages play no part: the area is the frame less
    // a fixed 10 px at each edge, 1280 - 20 by 720 - 20.
    EXPECT_EQ(TextCueFrameSource::textArea(QSizeF(1280, 720), false, 0.02, 0.05), QRectF(10, 10, 1260, 700));
    const QRectF safe = TextCueFrameSource::textArea(QSizeF(1280, 720), true, 0.02, 0.05);
    // The percentages count at both sides: 1280 less 2 * 2 % is 1228.8, and 720 less 2 * 5 % is
    // 648. The rectangle starts at (0, 0), so it gives a size and not a place; centring it in the
    // frame is what leaves 25.6 and 36 px around it.
    EXPECT_DOUBLE_EQ(safe.width(), 1280 * 0.96);
    EXPECT_DOUBLE_EQ(safe.height(), 648);
    EXPECT_EQ(safe.topLeft(), QPointF(0, 0));
}

TEST(OverlayPlacement, CueWithoutPositionSitsOnTheBottomMargin)
{
    auto c = cue(QStringLiteral("Hello there"), 1, 2);
    const auto style = plainStyle();
    // Bottom centre (640, 10) without the title-safe area, (640, 36) with it.
    for (const auto &[titleSafe, bottom] : {std::pair{false, 10.0}, std::pair{true, 36.0}}) {
        const Placement p = place(QSizeF(1280, 720), titleSafe, *c, *style);
        EXPECT_EQ(p.frame.y(), bottom) << titleSafe;
        // The left edge is rounded to a whole pixel, so the centre of a text with an odd or
        // fractional width can be up to half a pixel off 640.
        EXPECT_NEAR(p.frame.center().x(), 640, 0.5) << titleSafe;
        EXPECT_EQ(p.frame.x(), std::round(p.frame.x())) << "pixel aligned";
        EXPECT_EQ(p.alignment, Qt::AlignHCenter);
        // 36 px DejaVu (5 % of 720) on one line.
        EXPECT_GT(p.size.height(), 36);
        // Two lines of 36 px would need at least 72, so a height below 60 shows that the text was
        // not wrapped.
        EXPECT_LT(p.size.height(), 60);
    }
}

TEST(OverlayPlacement, PositionsPutTheTextAgainstTheEdgesOfTheReference)
{
    const QSizeF video(1280, 720);
    const auto style = plainStyle();
    // One position per row. An empty h or v leaves that direction at its default place; h runs
    // from the left edge to the right, v from the top down, although the expected edges are
    // measured with y up.
    struct Row {
        bool titleSafe;
        std::optional<float> h, v;
        bool rtl;
        // Expected edges (y up); NaN: not checked.
        double left, right, bottom, top;
    } rows[] = {
        // Without the title-safe area the reference is the whole frame.
        {false, 0.0f, {}, false, 0, NAN, 10, NAN},
        {false, 1.0f, {}, false, NAN, 1280, NAN, NAN},
        {false, {}, 0.0f, false, NAN, NAN, NAN, 720},
        {false, {}, 1.0f, false, NAN, NAN, 0, NAN},
        // A right-to-left cue counts h from the right edge.
        {false, 0.0f, {}, true, NAN, 1280, NAN, NAN},
        // With it, the reference is A centred in the frame: 25.6 px at the sides, 36 at top and bottom.
        {true, 0.0f, {}, false, 25.6, NAN, NAN, NAN},
        {true, 1.0f, {}, false, NAN, 1254.4, NAN, NAN},
        {true, {}, 0.0f, false, NAN, NAN, NAN, 684},
        {true, {}, 1.0f, false, NAN, NAN, 36, NAN},
    };
    for (const Row &r : rows) {
        // A new cue per row, so a position set for one row can't carry over to the next.
        auto c = cue(QStringLiteral("Placed"), 0, 1);
        c->horizontalTextPosition = r.h;
        c->verticalTextPosition = r.v;
        const Placement p = place(video, r.titleSafe, *c, *style, r.rtl);
        // An unset position is printed as -1, which none of the rows uses as a real value.
        const auto where = ::testing::Message() << "titleSafe " << r.titleSafe << " h " << r.h.value_or(-1) << " v "
                                                << r.v.value_or(-1) << " rtl " << r.rtl;
        // Pixel alignment moves an edge by at most one pixel.
        if (!std::isnan(r.left)) {
            EXPECT_NEAR(p.frame.left(), r.left, 1) << where;
        }
        if (!std::isnan(r.right)) {
            EXPECT_NEAR(p.frame.right(), r.right, 1) << where;
        }
        if (!std::isnan(r.bottom)) {
            EXPECT_NEAR(p.frame.y(), r.bottom, 1) << where;
        }
        if (!std::isnan(r.top)) {
            EXPECT_NEAR(p.frame.y() + p.frame.height(), r.top, 1) << where;
        }
    }

    // h = 0.25 on a right-to-left cue: a quarter of the usable width from the right.
    auto quarter = cue(QStringLiteral("Placed"), 0, 1);
    quarter->horizontalTextPosition = 0.25f;
    const Placement p = place(video, false, *quarter, *style, true);
    // The text moves over the width that its own width leaves free, which is why h = 0 and h = 1
    // touch the edges exactly. A text 120 px wide has 1160 px to move in; a quarter of that from
    // the right puts its left edge at 870.
    const double usable = 1280 - p.size.width();
    EXPECT_NEAR(p.frame.left(), usable * 0.75, 1);
}

TEST(OverlayPlacement, AlignmentFromStyleCueAndDirection)
{
    // Style alignment 0 is left, 2 is right and the other values here, 1 and 7, are centred.
    // Writing direction 0 follows the language, 1 forces right to left and 2 forces left to right.
    // The side is chosen first, from the cue if it names one and else from the style, and
    // right-to-left text then swaps left and right. So a cue saying "left" with direction 1 ends
    // up on the right, while centred text stays where it is.
    struct Row {
        int styleAlignment;
        QString cueAlignment;
        int writingDirection;
        bool languageRtl;
        Qt::Alignment expected;
    } rows[] = {
        {0, {}, 0, false, Qt::AlignLeft},
        {2, {}, 0, false, Qt::AlignRight},
        {1, {}, 0, false, Qt::AlignHCenter},
        {7, {}, 0, false, Qt::AlignHCenter},
        {0, QStringLiteral("right"), 0, false, Qt::AlignRight}, // the cue's own alignment wins
        {2, QStringLiteral("center"), 0, false, Qt::AlignHCenter},
        {0, {}, 0, true, Qt::AlignRight}, // automatic direction, RTL language
        {0, {}, 2, true, Qt::AlignLeft}, // forced left to right
        {2, {}, 1, false, Qt::AlignLeft}, // forced right to left
        {1, {}, 1, false, Qt::AlignHCenter},
        {0, QStringLiteral("left"), 1, false, Qt::AlignRight},
    };
    for (const Row &r : rows) {
        auto style = plainStyle();
        style->alignmentMode = r.styleAlignment;
        style->writingDirection = r.writingDirection;
        auto c = cue(QStringLiteral("Aligned"), 0, 1);
        // An empty string means the cue names no alignment, and the style's counts.
        c->alignmentMode = r.cueAlignment;
        const Placement p = place(QSizeF(1280, 720), false, *c, *style, r.languageRtl);
        EXPECT_EQ(p.alignment, r.expected) << r.styleAlignment << " " << r.cueAlignment.toStdString() << " "
                                           << r.writingDirection << " " << r.languageRtl;
    }
    EXPECT_TRUE(TextCueFrameSource::languageIsRightToLeft(QStringLiteral("ar")));
    EXPECT_TRUE(TextCueFrameSource::languageIsRightToLeft(QStringLiteral("he")));
    EXPECT_FALSE(TextCueFrameSource::languageIsRightToLeft(QStringLiteral("en")));
    // An empty or unknown language code falls back to left to right.
    EXPECT_FALSE(TextCueFrameSource::languageIsRightToLeft(QString()));
    EXPECT_FALSE(TextCueFrameSource::languageIsRightToLeft(QStringLiteral("zz")));
}

TEST(OverlayPlacement, StyleScalesWithThePictureHeight)
{
    auto style = plainStyle();
    style->shadowOpacity = 0.5f;
    style->shadowOffset = QSizeF(2, -4);
    style->shadowRadius = 3;
    style->plate = true;
    style->cornerRadius = 6;
    auto c = cue(QStringLiteral("Scaled"), 2, 5.5);
    const QRectF area = TextCueFrameSource::textArea(QSizeF(1920, 1080), false, 0, 0);
    const auto tree
        = TextCueFrameSource::layerForRenderingSubtitleItem(*c, area, *style, QSizeF(1920, 1080), false, false);
    // The font is 5 % of the picture height, 1080 * 0.05 = 54, against a style size of 30, which
    // gives the factor 1.8. Lengths the style gives in its own units are multiplied by it: the
    // shadow offset (2, -4) becomes (3.6, -7.2), the radius 3 becomes 5.4 and the corner 6 becomes
    // 10.8.
    const double k = 1080 * style->scaleFactor() / style->fontSize; // 1.8
    EXPECT_DOUBLE_EQ(tree.textLayer.string.attributes.font.pointSizeF(), 54);
    EXPECT_DOUBLE_EQ(tree.textLayer.shadowOffset.width(), 2 * k);
    EXPECT_DOUBLE_EQ(tree.textLayer.shadowOffset.height(), -4 * k);
    EXPECT_DOUBLE_EQ(tree.textLayer.shadowRadius, 3 * k);
    EXPECT_DOUBLE_EQ(tree.textLayer.cornerRadius, 6 * k);
    EXPECT_TRUE(tree.textLayer.masksToBounds);
    // The stroke width is not multiplied by k. It is a percentage of the font size, so it already
    // grows with the font; scaling it too would count the height twice. The layer's string holds
    // it with a negative sign.
    EXPECT_EQ(tree.textLayer.string.attributes.strokeWidth, -style->strokeWidth);
    EXPECT_DOUBLE_EQ(tree.beginTime, 2);
    // The layer keeps a start and a length, not an end: 5.5 - 2.
    EXPECT_DOUBLE_EQ(tree.duration, 3.5);
}

// ---------- timeline ----------

struct Entry {
    // A timeline entry cut down to what the tests compare, so the expected lists can be written as
    // plain values.
    bool gap;
    double begin, duration;
};

std::vector<Entry> timeline(const QList<FFSubtitleItemPtr> &cues, double duration)
{
    std::vector<Entry> out;
    for (const auto &e : TextCueFrameSource::overlayTimeline(cues, duration))
        out.push_back({e.isGap(), e.beginTime, e.duration});
    return out;
}

// A cue gives an entry with its own start and length, and a gap entry fills the time from the end
// reached so far to the next cue or to the movie's end. Touching or overlapping cues get no gap
// between them.
TEST(OverlayTimeline, GapsOverlapsAndCuesPastTheEnd)
{
    // The less obvious rows: overlapping cues keep their full times, so 2 to 5 and 4 to 6 give two
    // entries that overlap as well. The first cue starting past the end stops the walk, which also
    // drops a later one in the list that would fit, here the cue at 3. A cue that runs over the
    // end is not cut: 8 to 12 stays 4 s long in a 10 s movie. A cue without length still gives an
    // entry, with a gap on both sides.
    struct Row {
        const char *name;
        QList<FFSubtitleItemPtr> cues;
        double duration;
        std::vector<Entry> expected;
    } rows[] = {
        {"no cues", {}, 10, {{true, 0, 10}}},
        {"two cues",
         {cue("a", 1, 3), cue("b", 5, 6)},
         10,
         {{true, 0, 1}, {false, 1, 2}, {true, 3, 2}, {false, 5, 1}, {true, 6, 4}}},
        {"cue at zero", {cue("a", 0, 2)}, 5, {{false, 0, 2}, {true, 2, 3}}},
        {"overlap", {cue("a", 2, 5), cue("b", 4, 6)}, 6, {{true, 0, 2}, {false, 2, 3}, {false, 4, 2}}},
        {"past the end",
         {cue("a", 1, 2), cue("b", 11, 12), cue("c", 3, 4)},
         10,
         {{true, 0, 1}, {false, 1, 1}, {true, 2, 8}}},
        {"running over the end", {cue("a", 8, 12)}, 10, {{true, 0, 8}, {false, 8, 4}}},
        {"zero length", {cue("a", 2, 2)}, 4, {{true, 0, 2}, {false, 2, 0}, {true, 2, 2}}},
        {"no duration", {}, 0, {}},
    };
    for (const Row &r : rows) {
        const std::vector<Entry> got = timeline(r.cues, r.duration);
        // Asserted before the loop, because a shorter result would make the indexing below read
        // past its end.
        ASSERT_EQ(got.size(), r.expected.size()) << r.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].gap, r.expected[i].gap) << r.name << " #" << i;
            EXPECT_DOUBLE_EQ(got[i].begin, r.expected[i].begin) << r.name << " #" << i;
            EXPECT_DOUBLE_EQ(got[i].duration, r.expected[i].duration) << r.name << " #" << i;
        }
    }
}

// ---------- frames ----------

QRect opaqueBounds(const QImage &image)
{
    // The rectangle around the pixels with any alpha at all, faint edges included. It starts null,
    // and united() with a null rectangle returns the other one, so an image without drawn pixels
    // gives an empty result.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

TEST(OverlayFrames, CueFrameHoldsTheTextAtItsPlaceAndNothingElse)
{
    const QSizeF video(640, 360);
    auto style = plainStyle();
    style->strokeColor = QColor(255, 0, 0);
    style->strokeWidth = 20; // 3.6 px at 18 px text
    auto c = cue(QStringLiteral("Hello <i>world</i>"), 1.2345, 3.5);
    const QRectF area = TextCueFrameSource::textArea(video, false, 0, 0);
    const auto tree = TextCueFrameSource::layerForRenderingSubtitleItem(*c, area, *style, video, false, false);
    const auto frame = TextCueFrameSource::sampleBufferForLayer(tree, video);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.size(), QSize(640, 360));
    EXPECT_EQ(frame->image.format(), QImage::Format_ARGB32_Premultiplied);
    // The start is 1234.5 ms and becomes 1235. The duration is rounded by itself: 3.5 - 1.2345 =
    // 2.2655 s becomes 2266, so start and duration add up to 3501 and not 3500.
    EXPECT_EQ(frame->presentationTimeMs, 1235); // seconds rounded to whole milliseconds
    EXPECT_EQ(frame->durationMs, 2266);

    // Drawn pixels lie inside the layer's frame (top-left origin), centred, near the bottom.
    const QRect layerRect = tree.textLayer.frameFromTop(360).toAlignedRect();
    const QRect drawn = opaqueBounds(frame->image);
    ASSERT_FALSE(drawn.isEmpty());
    // The 3 px of slack leave room for the outline, which reaches beyond the glyphs themselves.
    EXPECT_TRUE(layerRect.adjusted(-3, -3, 3, 3).contains(drawn));
    EXPECT_NEAR(drawn.center().x(), 320, 6);
    // Row 310: above the 10 px bottom margin there are 30 rows for one line of 18 px text and 10
    // to spare. Text centred vertically or wrapped onto more lines would start higher.
    EXPECT_GT(drawn.top(), 360 - 10 - 30 - 10);
    EXPECT_LE(drawn.bottom(), 360 - 10);
    // White fill and the red outline are both there.
    int white = 0, red = 0;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        for (int x = drawn.left(); x <= drawn.right(); ++x) {
            const QColor p = QColor::fromRgba(frame->image.pixel(x, y));
            // Full alpha is required so that smoothed edge pixels, which mix fill, outline and
            // background, count for neither colour. The comparison adds 0 or 1.
            white += p.alpha() == 255 && p.red() > 230 && p.green() > 230 && p.blue() > 230;
            red += p.alpha() == 255 && p.red() > 200 && p.green() < 60 && p.blue() < 60;
        }
    }
    EXPECT_GT(white, 50);
    EXPECT_GT(red, 50);

    const auto gap = TextCueFrameSource::getGapSampleBufferWithSize(video);
    ASSERT_TRUE(gap);
    EXPECT_TRUE(opaqueBounds(gap->image).isEmpty());
    // The gap picture carries no length of its own; how long a gap lasts comes from its timeline
    // entry.
    EXPECT_EQ(gap->durationMs, 0);
    // Sizes without one whole pixel in both directions give no frame instead of an empty image. A
    // width of 0.5 counts as none, just like 0.
    EXPECT_FALSE(TextCueFrameSource::getGapSampleBufferWithSize(QSizeF(0, 0)));
    EXPECT_FALSE(TextCueFrameSource::sampleBufferForLayer(tree, QSizeF(0.5, 100)));
}

// ---------- the movie ----------

struct MovieFrame {
    // Times come from the packet and the alpha values from the decoded picture. A picture without
    // any alpha keeps the defaults: 0, 0 and a first row of -1.
    qint64 ptsMs = 0;
    qint64 durationMs = 0;
    int maxAlpha = 0; // highest alpha of the decoded frame
    int alphaRows = 0; // rows holding any non-zero alpha
    int firstAlphaRow = -1;
};

// What readMovie found. When the file can't be opened, opened stays false and the frames stay
// empty, so tests check it before they look at the rest.
struct Movie {
    bool opened = false;
    QString codec;
    unsigned tag = 0;
    int profile = -1;
    QString pixelFormat;
    bool hasAlpha = false;
    int opaqueAlpha = 0; // alpha of an opaque pixel at the decoded depth
    int width = 0, height = 0;
    qint64 durationMs = 0;
    std::vector<MovieFrame> frames;
};

// Reads the movie from front to back, noting the time of each packet and measuring the alpha of
// its picture. It never seeks itself and opens the path once, so the same function serves a file
// and a pipe.
Movie readMovie(const QString &path)
{
    Movie m;
    AVFormatContext *fmt = nullptr;
    // On failure avformat_open_input leaves no context behind, so there is nothing to free on this
    // return.
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return m;
    // Packets read ahead here are kept and handed out again by av_read_frame, so a pipe loses no
    // frames to the probing.
    avformat_find_stream_info(fmt, nullptr);
    m.opened = true;
    // The movie's video is taken to be its first stream; packets are not sorted by stream further
    // down.
    AVStream *st = fmt->streams[0];
    m.codec = QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id));
    m.tag = st->codecpar->codec_tag;
    m.profile = st->codecpar->profile;
    m.width = st->codecpar->width;
    m.height = st->codecpar->height;
    m.durationMs = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000});
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        MovieFrame f;
        // Stream time units become milliseconds, the unit in which the renderer times its frames.
        f.ptsMs = av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000});
        f.durationMs = av_rescale_q(pkt->duration, st->time_base, AVRational{1, 1000});
        // ProRes codes each picture on its own, so a packet sent gives its frame straight back and
        // the decoder needs no draining at the end. If decoding fails, the frame is still listed
        // with its times and zero alpha, which keeps the frame count right.
        if (avcodec_send_packet(dec, pkt) >= 0 && avcodec_receive_frame(dec, frame) >= 0) {
            const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
            m.pixelFormat = QString::fromUtf8(desc->name);
            m.hasAlpha = desc->flags & AV_PIX_FMT_FLAG_ALPHA;
            // Component 3 is the alpha in formats that have it. The largest value follows from its
            // depth: 12 bits give 4095, 16 bits 65535.
            m.opaqueAlpha = (1 << desc->comp[3].depth) - 1;
            // The rows are read as 16-bit samples, which holds for depths above 8. An 8-bit alpha
            // would not be measured, and its frames would look transparent.
            if (m.hasAlpha && desc->comp[3].depth > 8) {
                const int plane = desc->comp[3].plane;
                for (int y = 0; y < frame->height; ++y) {
                    // The line size counts bytes, so the row's offset is added to the byte pointer
                    // before the cast; after it, each step would count double.
                    const auto *row
                        = reinterpret_cast<const uint16_t *>(frame->data[plane] + y * frame->linesize[plane]);
                    int rowMax = 0;
                    for (int x = 0; x < frame->width; ++x)
                        rowMax = std::max<int>(rowMax, row[x]);
                    if (rowMax > 0) {
                        ++f.alphaRows;
                        // Set by the first row with alpha and left alone afterwards, since -1
                        // marks that none has been seen yet.
                        if (f.firstAlphaRow < 0)
                            f.firstAlphaRow = y;
                    }
                    f.maxAlpha = std::max(f.maxAlpha, rowMax);
                }
            }
        }
        m.frames.push_back(f);
        // Drops the packet's data so the same packet can take the next read.
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return m;
}

// Shared helpers for tests that render a movie and read it back. googletest makes a new fixture
// for each test, so the temporary folder is new as well and goes away with whatever is left in it.
class OverlayMovie : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Builds the request from an ExportOverlay. The path is the same on each call, so a second
    // rendering in one test replaces the first unless the test sets another. The default style is
    // a temporary that lives until the call ends, which is enough because it is copied into the
    // cue overlay.
    SubtitleOverlayRenderer::Request request(const QList<FFSubtitleItemPtr> &cues, double duration,
                                             QSizeF size = QSizeF(320, 240),
                                             const FFSubtitleStyle &style = *plainStyle(), bool titleSafe = false)
    {
        auto cueOverlay = std::make_shared<TextCueOverlay>();
        cueOverlay->cues = cues;
        cueOverlay->style = style;
        cueOverlay->useTitleSafeArea = titleSafe;
        cueOverlay->leftRightSpacingPercent = 0.02;
        cueOverlay->bottomSpacingPercent = 0.05;
        ExportOverlay overlay;
        overlay.textCues = cueOverlay;
        overlay.duration = duration;
        // folder made on start
        return overlay.request(size, dir.filePath(QStringLiteral("sub/folder/job.ap4h")));
    }

    // How a rendering ended: the two arguments of the finished signal, and the progress values in
    // the order they came. It stays at "not ok" when no signal arrived.
    struct Result {
        bool ok = false;
        Error error;
        QList<float> progress;
    };

    // Runs one rendering to its end. With cancelAtOnce the cancel follows the start directly,
    // before the event loop has had a turn.
    Result run(SubtitleOverlayRenderer &renderer, const SubtitleOverlayRenderer::Request &r, bool cancelAtOnce = false)
    {
        // Both spies are connected before the start, so that no signal can slip by unrecorded.
        QSignalSpy finished(&renderer, &SubtitleOverlayRenderer::finished);
        QSignalSpy progress(&renderer, &SubtitleOverlayRenderer::progressChanged);
        renderer.start(r);
        if (cancelAtOnce)
            renderer.cancel();
        // The wait runs the event loop and counts signals that arrive meanwhile. The renderer
        // therefore has to report after start() has returned, even for a request it refuses.
        EXPECT_TRUE(finished.wait(120000));
        Result result;
        // An end reported twice would fail here; the check below covers an end that never came,
        // where reading the first signal would be out of range.
        EXPECT_EQ(finished.count(), 1);
        if (finished.isEmpty())
            return result;
        result.ok = finished.first().at(0).toBool();
        result.error = finished.first().at(1).value<Error>();
        for (const QList<QVariant> &args : progress)
            result.progress.append(args.at(0).toFloat());
        // By the time finished is handled the renderer must be idle, because callers start the
        // next rendering on the same object.
        EXPECT_FALSE(renderer.isRunning());
        return result;
    }

    // `cues` rendered into a file by `renderer`, and that file read back.
    Movie renderedFile(SubtitleOverlayRenderer &renderer, const QList<FFSubtitleItemPtr> &cues, double duration)
    {
        const auto r = request(cues, duration);
        EXPECT_TRUE(run(renderer, r).ok);
        return readMovie(r.outputPath);
    }

    // `read` holds the frames of `file`: the same times, opacity and drawn rows.
    static void expectSameFrames(const Movie &read, const Movie &file)
    {
        // The rest indexes both lists together. The assert leaves just this function, so a test
        // goes on after a mismatch in length.
        ASSERT_EQ(read.frames.size(), file.frames.size());
        for (size_t i = 0; i < file.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read.frames[i].ptsMs, file.frames[i].ptsMs);
            EXPECT_EQ(read.frames[i].maxAlpha, file.frames[i].maxAlpha);
            EXPECT_EQ(read.frames[i].alphaRows, file.frames[i].alphaRows);
        }
    }

    // Starts `r` streamed and waits until its reader may start; the spy watches the rendering's
    // end. Null when it never got that far.
    static std::unique_ptr<QSignalSpy> startStreamed(SubtitleOverlayRenderer &renderer,
                                                     SubtitleOverlayRenderer::Request r)
    {
        // The request is a copy, so the caller's own stays unstreamed and can be used for another
        // start.
        r.streamed = true;
        QSignalSpy ready(&renderer, &SubtitleOverlayRenderer::streamReady);
        // Watching for the end starts before the rendering does and goes on after this function
        // returns, so an end that comes early is still in the returned spy.
        auto finished = std::make_unique<QSignalSpy>(&renderer, &SubtitleOverlayRenderer::finished);
        renderer.start(r);
        if (!ready.wait(30000))
            return nullptr;
        return finished;
    }
};

TEST_F(OverlayMovie, ProRes4444WithOneFramePerCueAndGapTimedInMilliseconds)
{
    SubtitleOverlayRenderer renderer;
    // The third cue starts and ends at 8. It gets a timeline entry but can't become a frame, since
    // a frame without length has no place in the movie.
    auto r = request({cue("First", 1, 3), cue("Second\nline", 5, 6), cue("Empty", 8, 8)}, 10);
    r.cropToSubtitles = false; // frames of the whole render size
    const Result result = run(renderer, r);
    ASSERT_TRUE(result.ok) << result.error.localizedDescription().toStdString();

    const Movie m = readMovie(r.outputPath);
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.codec, QStringLiteral("prores"));
    EXPECT_EQ(m.tag, unsigned(MKTAG('a', 'p', '4', 'h')));
    EXPECT_EQ(m.profile, FF_PROFILE_PRORES_4444);
    EXPECT_TRUE(m.hasAlpha) << m.pixelFormat.toStdString();
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 240);
    EXPECT_EQ(m.durationMs, 10000); // the asset's duration

    // gap, cue, gap, cue, gap, (zero-length cue dropped), gap
    const std::vector<std::pair<qint64, qint64>> expected
        = {{0, 1000}, {1000, 2000}, {3000, 2000}, {5000, 1000}, {6000, 2000}, {8000, 2000}};
    ASSERT_EQ(m.frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m.frames[i].ptsMs, expected[i].first) << i;
        EXPECT_EQ(m.frames[i].durationMs, expected[i].second) << i;
    }
    // Gaps are fully transparent; cues are opaque in the lower part of the picture only.
    for (size_t i : {0u, 2u, 4u, 5u})
        EXPECT_EQ(m.frames[i].maxAlpha, 0) << i;
    for (size_t i : {1u, 3u}) {
        // A share of the full value for the decoded depth, so the check holds for 12-bit and
        // 16-bit alpha alike and allows small differences from coding.
        EXPECT_GT(m.frames[i].maxAlpha, m.opaqueAlpha * 0.98) << i;
        EXPECT_GT(m.frames[i].firstAlphaRow, 240 / 2) << i;
    }
    EXPECT_GT(m.frames[3].alphaRows, m.frames[1].alphaRows); // two lines are taller than one

    // Progress per entry (the share done before it), then 1.
    const QList<float> progress = {0.0f, 1 / 7.0f, 2 / 7.0f, 3 / 7.0f, 4 / 7.0f, 5 / 7.0f, 6 / 7.0f, 1.0f};
    EXPECT_EQ(result.progress, progress);
}

TEST_F(OverlayMovie, TrackWithoutCuesGivesOneTransparentFrame)
{
    SubtitleOverlayRenderer renderer;
    auto r = request({}, 10);
    const Result result = run(renderer, r);
    ASSERT_TRUE(result.ok);
    const Movie m = readMovie(r.outputPath);
    // With no cue the timeline is a single gap from 0 to 10, so the movie still has its full
    // length and one step of progress.
    ASSERT_EQ(m.frames.size(), 1u);
    EXPECT_EQ(m.frames[0].ptsMs, 0);
    EXPECT_EQ(m.frames[0].durationMs, 10000);
    EXPECT_EQ(m.frames[0].maxAlpha, 0);
    EXPECT_EQ(result.progress, (QList<float>{0.0f, 1.0f}));
}

TEST_F(OverlayMovie, BadSizesAndCancelEndCleanly)
{
    SubtitleOverlayRenderer renderer;
    // Nothing, less than one whole pixel across, and negative: each is refused before any file is
    // made, with an error that has a text to show.
    for (const QSizeF size : {QSizeF(0, 0), QSizeF(0.7, 240), QSizeF(-5, 100)}) {
        const auto r = request({cue("x", 1, 2)}, 4, size);
        const Result result = run(renderer, r);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.code, SubtitleOverlayRenderer::ErrorInvalidSize);
        EXPECT_FALSE(result.error.localizedDescription().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(r.outputPath));
    }

    // A long track cancelled at once: promptly ends, no file left.
    QList<FFSubtitleItemPtr> many;
    // One second of text every two seconds: the last cue starts at 798 and ends at 799. In full HD
    // that is enough work for the cancel to arrive long before the end.
    for (int i = 0; i < 400; ++i)
        many.append(cue(QStringLiteral("Cue number %1").arg(i), i * 2.0, i * 2.0 + 1));
    const auto r = request(many, 800, QSizeF(1920, 1080));
    const Result result = run(renderer, r, true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.code, SubtitleOverlayRenderer::ErrorCancelled);
    EXPECT_FALSE(QFileInfo::exists(r.outputPath));

    // The renderer can run again afterwards; an existing file is replaced.
    QFile stale(r.outputPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    const Result again = run(renderer, request({cue("x", 0, 1)}, 2));
    EXPECT_TRUE(again.ok);
    // The cue from 0 to 1 and the gap from 1 to 2. Reading by the old request's path works because
    // the new request has the same one.
    EXPECT_EQ(readMovie(r.outputPath).frames.size(), 2u);
}

// A picture track (styled or bitmap) through the same renderer: one frame per stretch between
// the source's change times, blank stretches transparent, the band cropped to the pictures.
class FakePictureSource : public SubtitlePictureSource {
public:
    // A 40x10 opaque red picture at (100, 200) from 1 s to 2 s.
    QList<PlacedSubtitleImage> picturesAt(double time, const QSize &) override
    {
        // Half open: at exactly 2 s the picture is gone, which agrees with the change time
        // reported for that moment.
        if (time < 1 || time >= 2)
            return {};
        QImage red(40, 10, QImage::Format_ARGB32_Premultiplied);
        red.fill(Qt::red);
        return {{red, QPoint(100, 200)}};
    }
    QList<QRect> placedAt(double time, const QSize &size) override
    {
        // Derived from picturesAt, so the places the band is measured from can't differ from what
        // is drawn.
        QList<QRect> rects;
        for (const PlacedSubtitleImage &p : picturesAt(time, size))
            rects.append(QRect(p.position, p.image.size()));
        return rects;
    }
    // Gives the moments at which the picture appears and goes, within [from, to). The step is not
    // needed because nothing here moves or fades between them.
    QList<double> changeTimes(double from, double to, double) const override
    {
        QList<double> times;
        for (const double t : {1.0, 2.0}) {
            if (t >= from && t < to)
                times.append(t);
        }
        return times;
    }
    // The source holds no state, so a newly made one equals a copy.
    std::unique_ptr<SubtitlePictureSource> clone() const override { return std::make_unique<FakePictureSource>(); }
};

TEST_F(OverlayMovie, PicturesAreTimedByTheirChangesAndCroppedToTheirBand)
{
    ExportOverlay overlay;
    // The pictures are set and the text cues are left unset, so the request draws from this
    // source.
    overlay.pictures = std::make_shared<FakePictureSource>();
    overlay.duration = 4;
    const auto r = overlay.request(QSizeF(320, 240), dir.filePath(QStringLiteral("pictures.ap4h")));
    SubtitleOverlayRenderer renderer;
    const Result result = run(renderer, r);
    ASSERT_TRUE(result.ok) << result.error.localizedDescription().toStdString();

    const Movie m = readMovie(r.outputPath);
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.width, 320);
    // Row 200 lies in the block of 16 rows that starts at 12 * 16 = 192, so 48 rows remain down to
    // the bottom. The picture then begins at row 8 of the band.
    EXPECT_EQ(m.height, 240 - 192) << "from row 192, the 16-row line above the picture";
    // The changes at 1 s and 2 s cut the four seconds into three stretches.
    const std::vector<std::pair<qint64, qint64>> expected = {{0, 1000}, {1000, 1000}, {2000, 2000}};
    ASSERT_EQ(m.frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m.frames[i].ptsMs, expected[i].first) << i;
        EXPECT_EQ(m.frames[i].durationMs, expected[i].second) << i;
    }
    EXPECT_EQ(m.frames[0].maxAlpha, 0);
    EXPECT_GT(m.frames[1].maxAlpha, m.opaqueAlpha * 0.98);
    EXPECT_EQ(m.frames[1].firstAlphaRow, 200 - 192);
    EXPECT_EQ(m.frames[1].alphaRows, 10);
    EXPECT_EQ(m.frames[2].maxAlpha, 0);
}

// Streamed through a pipe: the reader gets the movie a file would hold, frame for frame, and
// the spans are known when it may start; a cancel while no reader comes, and a reader that
// goes away early, end the rendering promptly, leaving no pipe.
TEST_F(OverlayMovie, StreamedThroughAPipeAsAFileWouldBe)
{
    // Cues with a gap before them, and two that touch at 3 s, so the comparison covers both kinds
    // of boundary.
    const QList<FFSubtitleItemPtr> cues{cue("One", 0.5, 1.5), cue("Two", 2, 3), cue("Three", 3, 3.5)};
    SubtitleOverlayRenderer fileRenderer;
    const Movie file = renderedFile(fileRenderer, cues, 5);
    ASSERT_TRUE(file.opened);

    auto streamed = request(cues, 5);
    // Its own path, away from the file rendered above, so the check for a pipe can't meet that
    // file.
    streamed.outputPath = dir.filePath(QStringLiteral("streamed.ap4h"));
    SubtitleOverlayRenderer renderer;
    const std::unique_ptr<QSignalSpy> finishedSpy = startStreamed(renderer, streamed);
    ASSERT_TRUE(finishedSpy);
    QSignalSpy &finished = *finishedSpy;
    // Asked for before any reader has opened the pipe: whoever starts the reader needs the spans
    // for its command line.
    ASSERT_TRUE(renderer.shownSpans().has_value());
    const QList<OverlaySpan> spans = *renderer.shownSpans(), fileSpans = *fileRenderer.shownSpans();
    ASSERT_EQ(spans.size(), fileSpans.size());
    for (qsizetype i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].beginMs, fileSpans[i].beginMs) << i;
        EXPECT_EQ(spans[i].endMs, fileSpans[i].endMs) << i;
    }
    QFileInfo pipe(streamed.outputPath);
    EXPECT_FALSE(pipe.isFile()) << "a pipe, not a file";
    EXPECT_TRUE(pipe.exists());
    // The reading needs its own thread. Opening a FIFO blocks until the other end is open too, and
    // this thread has to run the event loop below for the finished signal to arrive. A pipe also
    // buffers little, so writer and reader have to work at the same time.
    std::future<Movie> reading = std::async(std::launch::async, [&] { return readMovie(streamed.outputPath); });
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_TRUE(finished.first().at(0).toBool())
        << qPrintable(finished.first().at(1).value<Error>().localizedDescription());
    // Waits until the reader has come to the end of the stream, which it sees when the writer
    // closes its end.
    const Movie read = reading.get();
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.width, file.width);
    EXPECT_EQ(read.height, file.height);
    // Fragments carry each frame's time; a frame lasts until the next, as in the file.
    expectSameFrames(read, file);

    // No reader comes: a cancel ends the wait for one.
    {
        SubtitleOverlayRenderer waiting;
        const std::unique_ptr<QSignalSpy> waitingSpy = startStreamed(waiting, streamed);
        ASSERT_TRUE(waitingSpy);
        QSignalSpy &waitingFinished = *waitingSpy;
        // Nothing may be reported within 200 ms: the rendering neither fails nor ends for lack of
        // a reader, so the cancel below really meets a waiting one.
        EXPECT_FALSE(waitingFinished.wait(200)) << "it waits for its reader";
        waiting.cancel();
        ASSERT_TRUE(waitingFinished.wait(5000));
        EXPECT_FALSE(waitingFinished.first().at(0).toBool());
        EXPECT_EQ(waitingFinished.first().at(1).value<Error>().code, SubtitleOverlayRenderer::ErrorCancelled);
        EXPECT_FALSE(QFileInfo::exists(streamed.outputPath));
    }

    // The reader reads a little and goes: the rendering ends, saying so.
    {
        QList<FFSubtitleItemPtr> busy;
        // 600 cues of half a second with half-second gaps make 1200 entries, so plenty is left to
        // write after the reader has taken its 1000 bytes.
        for (int i = 0; i < 600; ++i)
            busy.append(cue(QStringLiteral("Line %1").arg(i), i, i + 0.5));
        auto many = request(busy, 600);
        many.outputPath = streamed.outputPath;
        SubtitleOverlayRenderer left;
        const std::unique_ptr<QSignalSpy> leftSpy = startStreamed(left, many);
        ASSERT_TRUE(leftSpy);
        QSignalSpy &leftFinished = *leftSpy;
        {
            // The file closes at the end of this block. From then on the pipe has no reader, and
            // writing to it fails.
            QFile reader(many.outputPath);
            ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
            EXPECT_FALSE(reader.read(1000).isEmpty());
        }
        ASSERT_TRUE(leftFinished.wait(30000));
        EXPECT_FALSE(leftFinished.first().at(0).toBool());
        // A reader that left has its own code, apart from a failed writer and from a cancel, so a
        // caller can tell which side stopped.
        EXPECT_EQ(leftFinished.first().at(1).value<Error>().code, SubtitleOverlayRenderer::ErrorReaderGone);
        EXPECT_FALSE(QFileInfo::exists(many.outputPath));
    }
}

TEST_F(OverlayMovie, StreamedWhereNoPipeCanBeMadeIsWrittenAsAFile)
{
    // A folder that takes files but no pipes: the movie is written as a file, and no reader is
    // told to start before it is finished.
    const QList<FFSubtitleItemPtr> cues{cue("One", 0.5, 1.5), cue("Two", 2, 3)};
    // The plain file is rendered first, while FIFOs are still allowed, and serves as the expected
    // result.
    SubtitleOverlayRenderer fileRenderer;
    const Movie file = renderedFile(fileRenderer, cues, 4);
    ASSERT_TRUE(file.opened);

    auto r = request(cues, 4);
    r.outputPath = dir.filePath(QStringLiteral("no-pipes/job.ap4h"));
    r.streamed = true;
    SubtitleOverlayRenderer renderer;
    QSignalSpy ready(&renderer, &SubtitleOverlayRenderer::streamReady);
    refuseFifos = true;
    // Cleared on every way out, including an assert that returns early. The flag belongs to the
    // whole process, and later tests that stream would otherwise be given files.
    const auto allowFifos = qScopeGuard([] { refuseFifos = false; });
    const Result result = run(renderer, r);
    ASSERT_TRUE(result.ok) << qPrintable(result.error.localizedDescription());
    // A reader started on a half-written file would run into its end too soon, so the ready signal
    // must not have come at all.
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(QFileInfo(r.outputPath).isFile());
    const Movie read = readMovie(r.outputPath);
    ASSERT_TRUE(read.opened);
    expectSameFrames(read, file);
}

TEST_F(OverlayMovie, UnwritableFolderFails)
{
    SubtitleOverlayRenderer renderer;
    auto r = request({cue("x", 1, 2)}, 4);
    // Folders can't be created under /proc, not even by root, so the failure doesn't depend on who
    // runs the tests.
    r.outputPath = QStringLiteral("/proc/no-such-place/job.ap4h");
    const Result result = run(renderer, r);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.code, SubtitleOverlayRenderer::ErrorWriterFailed);

    // Streamed, the pipe can't be made there either: no reader is told to start.
    SubtitleOverlayRenderer streamedRenderer;
    QSignalSpy ready(&streamedRenderer, &SubtitleOverlayRenderer::streamReady);
    r.streamed = true;
    const Result streamed = run(streamedRenderer, r);
    // A refused pipe leads to a plain file, and here that can't be made either, so the error is
    // the same as without streaming.
    EXPECT_FALSE(streamed.ok);
    EXPECT_EQ(streamed.error.code, SubtitleOverlayRenderer::ErrorWriterFailed);
    EXPECT_EQ(ready.count(), 0);
}

TEST_F(OverlayMovie, CroppedFramesCoverTheBandTheSubtitlesUse)
{
    SubtitleOverlayRenderer renderer;
    // Bottom cues only: a band at the bottom, even, with the text in it.
    auto r = request({cue("Low", 1, 2), cue("Two\nlines", 3, 4)}, 5);
    ASSERT_TRUE(run(renderer, r).ok);
    Movie m = readMovie(r.outputPath);
    EXPECT_EQ(m.width, 320);
    EXPECT_LT(m.height, 120);
    EXPECT_GE(m.height, 16);
    // The band starts at a multiple of 16 rows counted from the top. A height of 64, for instance,
    // means it starts at 176, which is 11 * 16.
    EXPECT_EQ((240 - m.height) % 16, 0);
    // Gap, cue, gap, cue, gap. Index 3 is the cue with two lines, the taller of the two, which
    // decides how high the band has to be.
    ASSERT_EQ(m.frames.size(), 5u);
    EXPECT_GT(m.frames[3].maxAlpha, 0);
    EXPECT_GT(m.frames[3].firstAlphaRow, 0); // margin kept above the text

    // A cue placed at the top makes the band the whole picture.
    auto top = cue("High", 1, 2);
    // A vertical position of 0 puts the text against the top edge, so a band reaching from there
    // to the bottom is the full 240 rows.
    top->verticalTextPosition = 0.0f;
    r = request({top}, 3);
    ASSERT_TRUE(run(renderer, r).ok);
    m = readMovie(r.outputPath);
    EXPECT_EQ(m.height, 240);
    ASSERT_EQ(m.frames.size(), 3u);
    EXPECT_LT(m.frames[1].firstAlphaRow, 20);

    // Without cues the frames are a thin transparent band.
    r = request({}, 3);
    ASSERT_TRUE(run(renderer, r).ok);
    m = readMovie(r.outputPath);
    EXPECT_EQ(m.height, 16);
    EXPECT_EQ(m.frames.size(), 1u);
}

// ffmpeg reads the overlay and lays it over a movie: the picture changes in the subtitle's
// region while the cue shows, and nowhere else, and not at all between cues. A cropped
// overlay gives the same picture as a full-size one.
TEST_F(OverlayMovie, FfmpegOverlaysIt)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    const QString base = TestMedia::standardMovie();
    ASSERT_FALSE(base.isEmpty());
    SubtitleOverlayRenderer renderer;
    auto outlined = plainStyle();
    outlined->strokeWidth = 6;
    auto full = request({cue("Burned in", 1, 2)}, 6, QSizeF(320, 240), *outlined);
    full.outputPath = dir.filePath(QStringLiteral("full.ap4h"));
    // Frames of the full 320x240 size serve as the reference; the second request is a copy that
    // differs in path and cropping alone.
    full.cropToSubtitles = false;
    ASSERT_TRUE(run(renderer, full).ok);
    auto r = full;
    r.outputPath = dir.filePath(QStringLiteral("cropped.ap4h"));
    r.cropToSubtitles = true;
    ASSERT_TRUE(run(renderer, r).ok);

    // The engine's graph: scaled to the output width, bottom on the picture's bottom.
    auto grab = [&](bool withOverlay, double at, const QString &overlay) {
        // Returns the picture at one moment as grey bytes, with or without the overlay as a second
        // input. An ffmpeg that fails or can't be started shows up as a failed check or as too few
        // bytes.
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-i"), base};
        if (withOverlay)
            args << QStringLiteral("-i") << overlay << QStringLiteral("-filter_complex")
                 << QStringLiteral("[1]scale=320:-1[subtitle],[0:v][subtitle]overlay=0:main_h-overlay_h");
        // The seek stands after the inputs, so it applies to the output: ffmpeg decodes and blends
        // from the start and throws away what comes before, which keeps both inputs on the same
        // clock. Grey gives one byte per pixel, 76800 for the picture.
        args << QStringLiteral("-ss") << QString::number(at) << QStringLiteral("-frames:v") << QStringLiteral("1")
             << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
             << QStringLiteral("gray") << QStringLiteral("-");
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), args);
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    };
    // 1.5 s is in the middle of the cue and 3.5 s lies in the gap after it.
    const QByteArray plainCue = grab(false, 1.5, {}), overlaidCue = grab(true, 1.5, r.outputPath);
    const QByteArray plainGap = grab(false, 3.5, {}), overlaidGap = grab(true, 3.5, r.outputPath);
    EXPECT_EQ(overlaidCue, grab(true, 1.5, full.outputPath));
    // The sizes are settled before changedRows indexes into both arrays without checking.
    ASSERT_EQ(plainCue.size(), 320 * 240);
    ASSERT_EQ(overlaidCue.size(), 320 * 240);
    // Counts rows in [from, to) with at least one clearly changed pixel. A difference of up to 24
    // grey levels is ignored, so small conversion differences don't count. The bytes go through
    // uchar because a plain char may be signed, and 200 would then read as -56.
    auto changedRows = [](const QByteArray &a, const QByteArray &b, int from, int to) {
        int rows = 0;
        for (int y = from; y < to; ++y) {
            int changed = 0;
            for (int x = 0; x < 320; ++x)
                changed += std::abs(int(uchar(a[y * 320 + x])) - int(uchar(b[y * 320 + x]))) > 24;
            rows += changed > 0;
        }
        return rows;
    };
    EXPECT_GT(changedRows(plainCue, overlaidCue, 240 - 40, 240), 5); // the subtitle
    EXPECT_EQ(changedRows(plainCue, overlaidCue, 0, 240 - 40), 0); // nothing above it
    EXPECT_EQ(changedRows(plainGap, overlaidGap, 0, 240), 0); // nothing between cues
}

// The export's graph blends the overlay only while it draws something: every output frame is
// the same as when the overlay is blended on every frame (on slice threads, holding its last
// frame), whatever the offset, the padding of a forced size, the title-safe area or where the
// last cue ends.
TEST_F(OverlayMovie, GraphBlendingOnlyWhereSomethingIsDrawnGivesTheSameFrames)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "no ffmpeg";
    const QString movie = TestMedia::standardMovie(); // 6 s, 320x240, 25 fps
    ASSERT_FALSE(movie.isEmpty());
    const double movieLength = 6;
    // One overlay setup. The offset moves the subtitles in seconds, later when positive; an empty
    // forced size keeps the movie's own.
    struct Case {
        const char *name;
        QList<FFSubtitleItemPtr> cues;
        double offset;
        std::optional<QSizeF> forcedSize;
        bool titleSafe;
    };
    const Case cases[] = {
        {"cues, touching cues and gaps",
         {cue("One", 0.52, 1.3), cue("Two", 1.3, 2.02), cue("Three", 3.1, 4.2)},
         0,
         {},
         false},
        {"offset later", {cue("One", 0.5, 1.5), cue("Two", 3.0, 3.7)}, 0.7, {}, false},
        {"offset earlier", {cue("One", 0.9, 1.5), cue("Two", 3.0, 3.7)}, -0.5, {}, false},
        {"forced size, letterboxed", {cue("One", 1.0, 2.0)}, 0, QSizeF(320, 280), false},
        {"forced size, pillar-boxed", {cue("One", 1.0, 2.0)}, 0, QSizeF(400, 240), false},
        {"title-safe area", {cue("One", 1.0, 2.0)}, 0, {}, true},
        {"a cue lasting to the end", {cue("One", 1.0, 2.0), cue("Last", 4.0, 30.0)}, 0, {}, false},
        {"nothing in the last seconds", {cue("One", 0.2, 1.0)}, 0, {}, false},
    };
    auto outlined = plainStyle();
    outlined->strokeWidth = 4;

    // Runs ffmpeg and returns one line per output picture, with its times and a hash of its
    // content. Two equal lists therefore mean the same pictures at the same times. The last
    // argument has to be the output path, as that is the file read back.
    auto framesOf = [&](const QStringList &arguments) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")} + arguments);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QFile f(arguments.last());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << arguments.last().toStdString();
        QStringList frames;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // Lines starting with # are the header of the list and say nothing about a frame.
            if (!line.startsWith('#') && !line.trimmed().isEmpty())
                frames << QString::fromLatin1(line);
        }
        return frames;
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegArgumentsInput in;
        // The audio is dropped, so the list holds pictures alone, and framemd5 writes hashes in
        // place of a movie.
        in.ffmpegArguments = QStringLiteral("-y -i {INFILE} -an -pix_fmt yuv420p "
                                            "-s 320x240 -f framemd5 {OUTFILE}.md5");
        in.infilePath = movie;
        in.overlayPath = dir.filePath(QStringLiteral("%1.ap4h").arg(c.name));
        in.naturalSize = QSizeF(320, 240);
        in.forcedSize = c.forcedSize;
        in.hasCurrentSubtitleTrack = true;
        in.subtitlesTimeOffset = c.offset;
        // A first call, before the overlay exists, tells whether one is needed and in which size
        // to render it. The later calls use the finished overlay.
        const FfmpegArgumentsResult first = buildFfmpegArguments(in);
        ASSERT_TRUE(first.needsOverlay);

        SubtitleOverlayRenderer renderer;
        // The overlay has to last as long as the movie does after the shift. The lower limit keeps
        // the duration above zero, since a zero duration gives a timeline without entries.
        auto r = request(c.cues, std::max(0.001, movieLength - overlayTimeShift(c.offset)), first.renderSize, *outlined,
                         c.titleSafe);
        r.outputPath = in.overlayPath;
        ASSERT_TRUE(run(renderer, r).ok);
        ASSERT_TRUE(renderer.shownSpans().has_value());
        EXPECT_FALSE(renderer.shownSpans()->isEmpty());

        in.overlayExists = true;
        in.outfilePath = dir.filePath(QStringLiteral("everywhere.md5"));
        // No spans are set yet, so this graph blends the overlay on every frame.
        const FfmpegArgumentsResult everywhere = buildFfmpegArguments(in);
        // The spans and the output name are the whole difference from the graph before, so a
        // difference in frames can come from nothing else.
        in.overlayShownSpans = renderer.shownSpans();
        in.outfilePath = dir.filePath(QStringLiteral("where-drawn.md5"));
        const FfmpegArgumentsResult whereDrawn = buildFfmpegArguments(in);
        // Makes sure the spans reached the graph. Without this, two equal graphs would be compared
        // and the test would prove nothing.
        ASSERT_TRUE(whereDrawn.arguments.join(QLatin1Char(' ')).contains(QLatin1String(":enable='")));
        in.overlayShownSpans.reset();
        in.overlayExists = false;
        // For the third graph the subtitle track is switched off as well, which leaves the movie
        // by itself.
        in.hasCurrentSubtitleTrack = false;
        in.outfilePath = dir.filePath(QStringLiteral("without.md5"));
        const FfmpegArgumentsResult without = buildFfmpegArguments(in);

        const QStringList expected = framesOf(everywhere.arguments);
        const QStringList frames = framesOf(whereDrawn.arguments);
        // Six seconds at 25 frames per second, so the overlay neither shortens nor lengthens the
        // movie.
        ASSERT_EQ(expected.size(), 150);
        EXPECT_EQ(frames, expected);
        // Blending on one thread gives what the overlay's slice threads gave.
        QStringList sliced = everywhere.arguments;
        sliced.replaceInStrings(QStringLiteral(":threads=1"), QString());
        sliced.replaceInStrings(QStringLiteral("everywhere.md5"), QStringLiteral("sliced.md5"));
        // Prepended in reverse order: the value first, then the option, so the option ends up in
        // front of its value.
        sliced.prepend(QStringLiteral("4"));
        sliced.prepend(QStringLiteral("-filter_complex_threads"));
        EXPECT_EQ(framesOf(sliced), expected);
        // Not holding the overlay's last frame gives what holding it gave: the movie ends on
        // a transparent frame, also when a cue lasts past the movie's end. (Holding it, ffmpeg
        // also repeats the movie's last picture at the time of an overlay frame after the
        // movie's end; those frames are left out.)
        QStringList holding = everywhere.arguments;
        holding.replaceInStrings(QStringLiteral(":repeatlast=0"), QString());
        holding.replaceInStrings(QStringLiteral("everywhere.md5"), QStringLiteral("holding.md5"));
        ASSERT_NE(holding, everywhere.arguments);
        // The third field of a framemd5 line is the presentation time; spaces around the number
        // don't disturb the conversion.
        const auto ptsOf = [](const QString &frame) { return frame.section(QLatin1Char(','), 2, 2).toLongLong(); };
        QStringList held = framesOf(holding);
        // Cuts the end back to the last expected time. Checking for an empty list first keeps
        // last() from being called on nothing.
        while (!held.isEmpty() && ptsOf(held.last()) > ptsOf(expected.last()))
            held.removeLast();
        EXPECT_EQ(held, expected);
        // The subtitles are there to compare: many frames differ from the movie without them.
        const QStringList bare = framesOf(without.arguments);
        if (!c.forcedSize) {
            ASSERT_EQ(bare.size(), expected.size());
            int differing = 0;
            for (qsizetype i = 0; i < bare.size(); ++i)
                differing += bare[i] != expected[i];
            // Ten frames are 0.4 s. The case with the least text shows a cue for 0.8 s, about 20
            // frames, so the limit is met as long as the subtitles are really drawn.
            EXPECT_GT(differing, 10);
        }
    }
}

} // namespace
