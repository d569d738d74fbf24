/*
 * Opens a local media file with libavformat and works out the lengths of the movie and of single
 * streams, in seconds. The length methods use the context that open() fills and give 0 without one
 * or when no length is found. movieDuration() and a measuring streamLength() may seek and read
 * packets, so the read position has moved afterwards and a caller has to seek before reading on.
 */
#include "platform/reelcore/FFmpegInput.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

FFmpegInput::~FFmpegInput() { avformat_close_input(&m_fmt); }

int FFmpegInput::open(const QString &path, const char *formatName)
{
    avformat_close_input(&m_fmt);
    const AVInputFormat *format = nullptr;
    if (formatName && !(format = av_find_input_format(formatName)))
        return AVERROR_DEMUXER_NOT_FOUND;
    AVDictionary *options = nullptr;
    // Also holds for resources the opened file refers to, such as the segments of a playlist:
    // those too can be opened only through the file protocol.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int ret = avformat_open_input(&m_fmt, QFile::encodeName(path).constData(), format, &options);
    // avformat_open_input() leaves the options it did not use in the dictionary, so it is freed
    // whether or not opening worked.
    av_dict_free(&options);
    return ret;
}

double FFmpegInput::startTime() const
{
    return m_fmt && m_fmt->start_time != AV_NOPTS_VALUE ? double(m_fmt->start_time) / AV_TIME_BASE : 0.0;
}

double FFmpegInput::movieDuration()
{
    if (!m_fmt || m_fmt->duration == AV_NOPTS_VALUE || m_fmt->duration <= 0)
        return 0;
    const double header = double(m_fmt->duration) / AV_TIME_BASE;
    const double start = startTime();
    // Durations measured from the timestamps (MPEG-TS) already run from the start.
    if (m_fmt->duration_estimation_method != AVFMT_DURATION_FROM_STREAM || start < 1.0 || header <= start)
        return header;
    // Counted from the start, the movie runs on past the header's value; counted from 0, it
    // ends there.
    if (av_seek_frame(m_fmt, -1, m_fmt->duration, AVSEEK_FLAG_BACKWARD) < 0)
        return header;
    constexpr double toleranceSeconds = 0.5;
    constexpr int maximumPackets = 5000; // more than a long group of pictures holds
    AVPacket *pkt = av_packet_alloc();
    bool runsOn = false;
    // With header 100 and start 10, a packet at 104 passes 100.5, so the header counts from the
    // start and 100 is returned. If the file ends or the packet limit is hit first, the result is
    // 90.
    for (int n = 0; pkt && !runsOn && n < maximumPackets && av_read_frame(m_fmt, pkt) >= 0; ++n) {
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE)
            runsOn = ts * av_q2d(m_fmt->streams[pkt->stream_index]->time_base) > header + toleranceSeconds;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return runsOn ? header : header - start;
}

double FFmpegInput::streamLength(int index, bool measure)
{
    if (!m_fmt || index < 0 || unsigned(index) >= m_fmt->nb_streams)
        return 0;
    const AVStream *st = m_fmt->streams[index];
    const double tb = av_q2d(st->time_base);
    const double start = startTime();
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        const double begin = st->start_time != AV_NOPTS_VALUE ? st->start_time * tb : start;
        // A gap before the stream counts towards its length: a stream beginning at 12 and lasting
        // 50 in a movie starting at 10 gives 12 + 50 - 10 = 52.
        return std::max(0.0, begin + st->duration * tb - start);
    }
    // "HH:MM:SS.nnnnnnnnn", the end of the stream in the container's clock.
    if (const AVDictionaryEntry *tag = av_dict_get(st->metadata, "DURATION", nullptr, 0)) {
        const QStringList parts = QString::fromLatin1(tag->value).split(QLatin1Char(':'));
        if (parts.size() == 3) {
            bool okH = false, okM = false, okS = false;
            const double end = parts[0].toDouble(&okH) * 3600 + parts[1].toDouble(&okM) * 60 + parts[2].toDouble(&okS);
            // "00:01:30.5" is 90.5, which a start of 10 reduces to 80.5.
            if (okH && okM && okS && end > 0)
                return end > start ? end - start : end;
        }
    }
    if (!measure || m_fmt->duration == AV_NOPTS_VALUE || m_fmt->duration <= 0)
        return 0;
    // The stream's last packets: from the last seek point before the container's end.
    const int64_t target = av_rescale_q(m_fmt->duration + (m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time : 0),
                                        AV_TIME_BASE_Q, st->time_base);
    if (av_seek_frame(m_fmt, index, target, AVSEEK_FLAG_BACKWARD) < 0)
        return 0;
    constexpr int maximumPackets = 20000;
    AVPacket *pkt = av_packet_alloc();
    double end = 0;
    bool reachedEnd = false;
    for (int n = 0; pkt && n < maximumPackets; ++n) {
        if (av_read_frame(m_fmt, pkt) < 0) {
            reachedEnd = true;
            break;
        }
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        // Packets come in decoding order, so the latest end need not belong to the last packet
        // read; hence the maximum.
        if (pkt->stream_index == index && ts != AV_NOPTS_VALUE)
            end = std::max(end, (ts + std::max<int64_t>(0, pkt->duration)) * tb - start);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // A seek that fell short of the last packets measures nothing.
    return reachedEnd ? end : 0;
}

QString avErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}
