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

QString avErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}
