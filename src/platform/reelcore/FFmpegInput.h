#pragma once
// A movie file opened with libavformat, closed when the object goes away. Local files only:
// a playlist or reference file inside the movie must not reach out to other protocols.
#include <QString>

struct AVFormatContext;

class FFmpegInput {
public:
    FFmpegInput() = default;
    FFmpegInput(const FFmpegInput &) = delete;
    FFmpegInput &operator=(const FFmpegInput &) = delete;
    ~FFmpegInput();

    // 0, or FFmpeg's negative error code.
    int open(const QString &path);
    AVFormatContext *get() const { return m_fmt; }
    AVFormatContext *operator->() const { return m_fmt; }

    // The container's start time in seconds (0 when unknown); times we hand out count from it.
    // Known once the streams have been probed (avformat_find_stream_info).
    double startTime() const;
    // Seconds of movie from startTime() to its end; 0 when unknown. A duration in the
    // container's header may count from the container's time 0 (an MP4 with an empty edit, a
    // Matroska file FFmpeg wrote with an offset) or from the first timestamp (other writers),
    // which differ by the start time: for a movie starting a second or more in, the packets at
    // the header's end decide. Moves the read position, so call it before reading packets.
    double movieDuration();

private:
    AVFormatContext *m_fmt = nullptr;
};

// FFmpeg's text for an error code.
QString avErrorText(int err);
