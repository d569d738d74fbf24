#include "platform/reelcore/FFmpegInput.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

FFmpegInput::~FFmpegInput() { avformat_close_input(&m_fmt); }

int FFmpegInput::open(const QString &path)
{
    avformat_close_input(&m_fmt);
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int ret = avformat_open_input(&m_fmt, QFile::encodeName(path).constData(), nullptr, &options);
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
    for (int n = 0; pkt && !runsOn && n < maximumPackets && av_read_frame(m_fmt, pkt) >= 0; ++n) {
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE)
            runsOn = ts * av_q2d(m_fmt->streams[pkt->stream_index]->time_base) > header + toleranceSeconds;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return runsOn ? header : header - start;
}

QString avErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}
