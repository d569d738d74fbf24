/*
 * Turns the subtitle packets of a movie into cues, styled scripts and picture tracks.
 * readEmbeddedSubtitles opens the input and passes it to readSubtitleStreams, which sets up a
 * decoder for each stream it accepts, makes a single pass over the packets and routes them by
 * stream index. An end that isn't known during the pass is held as NaN and filled in afterwards,
 * when the events are sorted and the following one can be looked up. The ASS helpers serve two
 * outputs: plain text for cues, and text that keeps its override blocks for styled lines.
 */
#include "platform/reelcore/EmbeddedSubtitles.h"

#include "platform/reelcore/BitmapSubtitleDecoding.h"
#include "platform/reelcore/FFmpegInput.h"
#include "platform/system/Logging.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// readSubtitleStreams skips a stream that passes neither this test nor isBitmapSubtitleCodec. A
// codec added here must decode to ASS or plain text rects, the two kinds textOfSubtitle reads.
bool isTextSubtitleCodec(int avCodecId)
{
    switch (avCodecId) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_SRT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_MOV_TEXT:
    case AV_CODEC_ID_WEBVTT: return true;
    default: return false;
    }
}

QString plainTextFromAssText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool drawing = false; // inside a {\pN} vector drawing: its commands are not text
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            // A brace that is never closed starts no block: it falls through to the copy below
            // like any other character.
            if (close >= 0) {
                const QString block = text.mid(i + 1, close - i - 1);
                // The last \p tag of the block decides whether drawing mode is on.
                for (qsizetype p = block.indexOf(QLatin1String("\\p")); p >= 0;
                     p = block.indexOf(QLatin1String("\\p"), p + 2)) {
                    // Takes the digits right after the tag: "{\p1}" gives 1 and turns drawing on,
                    // "{\p0}" gives 0 and turns it off. A tag such as \pos has no digit there and
                    // leaves the mode as it was.
                    qsizetype q = p + 2;
                    while (q < block.size() && block.at(q).isDigit())
                        ++q;
                    if (q > p + 2)
                        drawing = block.mid(p + 2, q - p - 2).toInt() > 0;
                }
                i = close;
                continue;
            }
        }
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(i + 1);
            if (n == QLatin1Char('N') || n == QLatin1Char('n') || n == QLatin1Char('h')) {
                // Inside a drawing the escape is swallowed with the commands, but both of its
                // characters are still skipped.
                if (!drawing)
                    out += n == QLatin1Char('N') ? QLatin1Char('\n') : QLatin1Char(' ');
                ++i;
                continue;
            }
        }
        if (!drawing)
            out += c;
    }
    // Blank lines go at both ends and stay in the middle: "\N a \N\Nb" splits into four lines and
    // comes out as "a", an empty line and "b".
    QStringList lines = out.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

QString styledTextFromAssText(const QString &text)
{
    // An opening brace alone decides; whether it is ever closed isn't checked here.
    if (!text.contains(QLatin1Char('{')))
        return {};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(i + 1);
            if (n == QLatin1Char('N') || n == QLatin1Char('n') || n == QLatin1Char('h')) {
                out += n == QLatin1Char('N') ? QChar(u'\n') : n == QLatin1Char('n') ? QChar(u' ') : QChar(0x00A0);
                ++i;
                continue;
            }
        }
        out += c;
    }
    // Trims the ends of the whole text, not each line as plainTextFromAssText does. Qt counts a
    // no-break space as white space, so an "\h" at either end goes too.
    return out.trimmed();
}

namespace {

// Everything after the `count`-th comma; null when there are fewer.
QString afterCommas(const QString &text, int count)
{
    // Each search starts just past the comma found before. For "5,0,Default" and a count of 1 the
    // comma is at 1, pos becomes 2 and "0,Default" is returned.
    qsizetype pos = 0;
    for (int field = 0; field < count; ++field) {
        pos = text.indexOf(QLatin1Char(','), pos);
        if (pos < 0)
            return {};
        ++pos;
    }
    return text.mid(pos);
}

} // namespace

QString plainTextFromAssEvent(const QString &event)
{
    // Eight fields come before the text, which may itself hold commas.
    return plainTextFromAssText(afterCommas(event, 8));
}

namespace {

// The working state of one stream during the pass. It owns ctx and is built in place in the
// decoder map; it must not be copied, since both copies would free the same context.
struct StreamDecoder {
    AVCodecContext *ctx = nullptr;
    AVRational timeBase{1, 1000};
    int resultIndex = -1;
    bool bitmap = false;
    BitmapPictureCollector pictures;
    QSize streamSize; // the picture size the stream's header gives
    bool styled = false; // ASS/SSA: its events make a styled script
    QByteArray header; // the codec's script header
    struct Event {
        double begin = 0;
        double end = 0; // NaN until known
        QString fields; // "Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
    };
    // In decoding order until readSubtitleStreams sorts them and fills in the missing ends.
    QList<Event> events;
    // Also runs when a stream is dropped during setup, with ctx possibly still null, which FFmpeg
    // accepts.
    ~StreamDecoder() { avcodec_free_context(&ctx); }
};

// h:mm:ss.cc, as a script writes times.
QString assTime(double seconds)
{
    // Rounding to whole hundredths comes first, so that a carry reaches the seconds and minutes:
    // 3661.239 s is 366124 hundredths and prints as 1:01:01.24. Times before zero become zero.
    const long long cs = std::max(0ll, std::llround(seconds * 100));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(cs / 360000)
        .arg((cs / 6000) % 60, 2, 10, QLatin1Char('0'))
        .arg((cs / 100) % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'));
}

// The whole script of a stream: its header up to the events section, then the events.
QString scriptOfStream(const StreamDecoder &dec)
{
    QString header = QString::fromUtf8(dec.header);
    // The header may bring an events section with a Format line of its own. It is cut there, with
    // all that follows, so that the Format line written below is the one that describes the
    // events.
    const qsizetype events = header.indexOf(QLatin1String("[Events]"), 0, Qt::CaseInsensitive);
    if (events >= 0)
        header.truncate(events);
    // A stream without a usable header still needs this section to form a script.
    if (!header.contains(QLatin1String("[Script Info]"), Qt::CaseInsensitive))
        header.prepend(QStringLiteral("[Script Info]\nScriptType: v4.00+\n\n"));
    QString script = header;
    if (!script.endsWith(QLatin1Char('\n')))
        script += QLatin1Char('\n');
    script += QStringLiteral(
        "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    for (const StreamDecoder::Event &e : dec.events) {
        // The two times go in after the layer: "0,Default,,0,0,0,,Hi" from 1 s to 2.5 s becomes
        // "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hi". Every end must be a number by
        // now, as assTime can't write a NaN.
        script += QLatin1String("Dialogue: ") + e.fields.section(QLatin1Char(','), 0, 0) + QLatin1Char(',')
            + assTime(e.begin) + QLatin1Char(',') + assTime(e.end) + QLatin1Char(',') + afterCommas(e.fields, 1)
            + QLatin1Char('\n');
    }
    return script;
}

// The fonts attached to the movie (Matroska attachments).
QList<StyledScript::Font> attachedFonts(const AVFormatContext *fmt)
{
    QList<StyledScript::Font> fonts;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream *st = fmt->streams[i];
        // FFmpeg keeps the bytes of an attachment in its stream's extradata; one without bytes is
        // passed over.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT || !st->codecpar->extradata
            || st->codecpar->extradata_size <= 0)
            continue;
        const AVDictionaryEntry *mime = av_dict_get(st->metadata, "mimetype", nullptr, 0);
        const AVDictionaryEntry *name = av_dict_get(st->metadata, "filename", nullptr, 0);
        const QString fileName = name ? QString::fromUtf8(name->value) : QString();
        // Either tag may be missing and is then passed as an empty string.
        if (!StyledScript::isFontAttachment(mime ? QString::fromUtf8(mime->value) : QString(), fileName))
            continue;
        // The bytes are copied, so the fonts don't depend on the input staying open.
        fonts.append(
            {fileName,
             QByteArray(reinterpret_cast<const char *>(st->codecpar->extradata), st->codecpar->extradata_size)});
    }
    return fonts;
}

// The canvas a bitmap stream's positions refer to when neither its header nor its decoder says.
QSize fallbackCanvas(AVCodecID codec)
{
    return codec == AV_CODEC_ID_HDMV_PGS_SUBTITLE ? QSize(1920, 1080) : QSize(720, 576);
}

// Joins the rects' texts with line feeds. A rect that yields no text, such as a bitmap or a pure
// drawing, leaves no blank line behind.
QString textOfSubtitle(const AVSubtitle &sub)
{
    QStringList parts;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect *rect = sub.rects[i];
        QString text;
        if (rect->type == SUBTITLE_ASS && rect->ass)
            text = plainTextFromAssEvent(QString::fromUtf8(rect->ass));
        else if (rect->type == SUBTITLE_TEXT && rect->text)
            text = QString::fromUtf8(rect->text).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QLatin1Char('\n'));
}

// Returns text as soon as one rect has override blocks, and takes the others as plain text so that
// none is lost: "{\i1}Hi" and "There" give both lines. When no rect has a block the result is
// empty.
QString styledTextOfSubtitle(const AVSubtitle &sub)
{
    QStringList parts;
    bool styled = false;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect *rect = sub.rects[i];
        if (rect->type != SUBTITLE_ASS || !rect->ass)
            continue;
        const QString text = afterCommas(QString::fromUtf8(rect->ass), 8);
        const QString styledText = styledTextFromAssText(text);
        styled = styled || !styledText.isEmpty();
        const QString part = styledText.isEmpty() ? plainTextFromAssText(text) : styledText;
        if (!part.isEmpty())
            parts << part;
    }
    return styled ? parts.join(QLatin1Char('\n')) : QString();
}

} // namespace

QList<EmbeddedSubtitleResult> readEmbeddedSubtitles(const QString &path, const QList<EmbeddedSubtitleStream> &streams,
                                                    double movieStart, double movieDuration,
                                                    const std::atomic<bool> *cancelled)
{
    if (streams.isEmpty())
        return {};
    // The stream indexes are looked up in this newly opened input, so they must come from the same
    // file.
    FFmpegInput fmt;
    if (const int ret = fmt.open(path); ret < 0) {
        qCWarning(lcReelcore, "Failed to read embedded subtitles of %s: %s", qPrintable(path),
                  qPrintable(avErrorText(ret)));
        return {};
    }
    return readSubtitleStreams(fmt, streams, movieStart, movieDuration, cancelled);
}

QList<EmbeddedSubtitleResult> readSubtitleStreams(FFmpegInput &fmt, const QList<EmbeddedSubtitleStream> &streams,
                                                  double movieStart, double movieDuration,
                                                  const std::atomic<bool> *cancelled)
{
    QList<EmbeddedSubtitleResult> results;
    const QString path = QString::fromUtf8(fmt->url ? fmt->url : "");

    // Keyed by stream index, which is how a packet finds its decoder.
    std::map<int, StreamDecoder> decoders;
    for (const EmbeddedSubtitleStream &wanted : streams) {
        // An index the file doesn't have is skipped without failing the rest. The results can thus
        // be fewer than the requests: match them by their stream field, not by position.
        if (wanted.streamIndex < 0 || unsigned(wanted.streamIndex) >= fmt->nb_streams)
            continue;
        AVStream *st = fmt->streams[wanted.streamIndex];
        const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
        const bool bitmap = isBitmapSubtitleCodec(st->codecpar->codec_id);
        if (!codec || !(bitmap || isTextSubtitleCodec(st->codecpar->codec_id)))
            continue;
        StreamDecoder &dec = decoders[wanted.streamIndex];
        dec.ctx = avcodec_alloc_context3(codec);
        if (!dec.ctx || avcodec_parameters_to_context(dec.ctx, st->codecpar) < 0) {
            decoders.erase(wanted.streamIndex);
            continue;
        }
        // FFmpeg needs the packets' time base to express sub.pts in its own units, which the
        // bitmap branch below relies on.
        dec.ctx->pkt_timebase = st->time_base;
        if (avcodec_open2(dec.ctx, codec, nullptr) < 0) {
            qCWarning(lcReelcore, "No decoder for subtitle stream %d of %s", wanted.streamIndex, qPrintable(path));
            decoders.erase(wanted.streamIndex);
            continue;
        }
        dec.timeBase = st->time_base;
        dec.styled = st->codecpar->codec_id == AV_CODEC_ID_ASS || st->codecpar->codec_id == AV_CODEC_ID_SSA;
        if (dec.styled && st->codecpar->extradata && st->codecpar->extradata_size > 0)
            dec.header
                = QByteArray(reinterpret_cast<const char *>(st->codecpar->extradata), st->codecpar->extradata_size);
        dec.bitmap = bitmap;
        dec.streamSize = QSize(st->codecpar->width, st->codecpar->height);
        // Assigned only once the decoder is open, so a refused stream leaves no gap in the
        // results.
        dec.resultIndex = int(results.size());
        results.append(EmbeddedSubtitleResult{wanted, {}, nullptr});
    }
    if (decoders.empty())
        return {};
    // Spares the demuxer from handing over pictures and sound. The setting stays on the caller's
    // input after this returns; a packet of another stream that arrives all the same is dropped by
    // the lookup below.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = decoders.count(int(i)) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    AVPacket *pkt = av_packet_alloc();
    // The flag is read before each packet. The end of the file and a read error both end the loop,
    // and what was decoded up to then is kept.
    while (!(cancelled && cancelled->load()) && av_read_frame(fmt.get(), pkt) >= 0) {
        auto it = decoders.find(pkt->stream_index);
        // The decoding time stands in for a missing presentation time. A packet with neither can't
        // be placed in the movie and is skipped.
        const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (it != decoders.end() && pts != AV_NOPTS_VALUE) {
            StreamDecoder &dec = it->second;
            AVSubtitle sub{};
            int got = 0;
            if (dec.bitmap) {
                // A decoder may hand a subtitle over only with a later packet: its own time
                // (sub.pts) is the one that counts.
                if (avcodec_decode_subtitle2(dec.ctx, &sub, &got, pkt) >= 0 && got) {
                    // sub.pts counts microseconds and start_display_time milliseconds: 5000000 and
                    // 200, with a movieStart of 1.4 s, give a begin of 3.8 s.
                    const double at
                        = sub.pts != AV_NOPTS_VALUE ? double(sub.pts) / AV_TIME_BASE : pts * av_q2d(dec.timeBase);
                    const double begin = at + sub.start_display_time / 1000.0 - movieStart;
                    dec.pictures.add(sub, begin, pkt->duration > 0 ? pkt->duration * av_q2d(dec.timeBase) : 0);
                    avsubtitle_free(&sub);
                }
            } else if (avcodec_decode_subtitle2(dec.ctx, &sub, &got, pkt) >= 0 && got) {
                const QString text = textOfSubtitle(sub);
                const double begin = pts * av_q2d(dec.timeBase) - movieStart;
                double end = std::numeric_limits<double>::quiet_NaN(); // not known yet
                // The packet's length comes first: from 10 s, 2000 ticks of 1/1000 s end at 12 s.
                // Without it the display times are used, so 0 and 3000 ms end at 13 s. UINT32_MAX
                // stands for no end and leaves the NaN.
                if (pkt->duration > 0)
                    end = begin + pkt->duration * av_q2d(dec.timeBase);
                else if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX)
                    end = begin + (sub.end_display_time - sub.start_display_time) / 1000.0;
                // A null item adds no cue, but the script events below are gathered regardless of
                // it.
                if (auto item = FFSubtitleItem::initWithLine(text, begin, end)) {
                    if (dec.styled)
                        item->styledLine = styledTextOfSubtitle(sub);
                    results[dec.resultIndex].cues.append(item);
                }
                if (dec.styled) {
                    for (unsigned r = 0; r < sub.num_rects; ++r) {
                        // Drops the ReadOrder field, so that "7,0,Default,..." is stored from the
                        // layer on, as Event::fields expects.
                        if (sub.rects[r]->type == SUBTITLE_ASS && sub.rects[r]->ass)
                            dec.events.append({begin, end, afterCommas(QString::fromUtf8(sub.rects[r]->ass), 1)});
                    }
                }
                avsubtitle_free(&sub);
            }
        }
        // Released whether it was used or not: av_read_frame fills the packet without freeing what
        // it held before.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);

    // Attachments belong to the movie rather than to a stream, so they are gathered once, at the
    // first styled stream, and given to each script.
    QList<StyledScript::Font> fonts;
    bool fontsRead = false;
    for (auto &[index, dec] : decoders) {
        if (!dec.styled)
            continue;
        if (!fontsRead) {
            fonts = attachedFonts(fmt.get());
            fontsRead = true;
        }
        // An event without a length lasts until the next one begins, the last until the end.
        std::stable_sort(
            dec.events.begin(), dec.events.end(),
            [](const StreamDecoder::Event &a, const StreamDecoder::Event &b) { return a.begin < b.begin; });
        for (qsizetype i = 0; i < dec.events.size(); ++i) {
            if (std::isnan(dec.events[i].end)) {
                // Begins at 1 and 4 s in a movie of 10 s get the ends 4 and 10. The maximum below
                // keeps an end from falling before its begin, as when movieDuration is 0.
                const double next = i + 1 < dec.events.size() ? dec.events[i + 1].begin : movieDuration;
                dec.events[i].end = std::max(next, dec.events[i].begin);
            }
        }
        results[dec.resultIndex].styledScript = StyledScript::make(scriptOfStream(dec), fonts);
    }

    for (auto &[index, dec] : decoders) {
        if (!dec.bitmap)
            continue;
        // Read after the pass because a decoder may learn its picture size only from the packets.
        // The size in the stream's header comes second, and finish gets the codec's fallback for
        // when both are empty.
        const QSize decoded(dec.ctx->width, dec.ctx->height);
        const QSize canvas = !decoded.isEmpty() ? decoded : dec.streamSize;
        results[dec.resultIndex].bitmapSubtitles
            = dec.pictures.finish(canvas, fallbackCanvas(dec.ctx->codec_id), movieDuration);
    }
    for (EmbeddedSubtitleResult &result : results) {
        QList<FFSubtitleItemPtr> &cues = result.cues;
        // Sorting must come before the ends are filled in, since they are taken from the following
        // cue. Cues that begin together keep their decoding order.
        std::stable_sort(cues.begin(), cues.end(), [](const FFSubtitleItemPtr &a, const FFSubtitleItemPtr &b) {
            return a->begin_time < b->begin_time;
        });
        // A cue without a duration lasts until the next one begins, the last until the end.
        for (qsizetype i = 0; i < cues.size(); ++i) {
            if (!std::isnan(cues[i]->end_time))
                continue;
            const double next = i + 1 < cues.size() ? cues[i + 1]->begin_time : movieDuration;
            cues[i]->end_time = std::max(next, cues[i]->begin_time);
        }
    }
    return results;
}
