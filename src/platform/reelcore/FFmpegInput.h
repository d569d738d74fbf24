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

    // 0, or FFmpeg's negative error code. `formatName`, when given, names the demuxer to use
    // instead of probing the file ("sup", "vobsub").
    int open(const QString &path, const char *formatName = nullptr);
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
    // Seconds from startTime() to the end of stream `index`, from what the file says of it (the
    // stream's duration, a Matroska DURATION tag); 0 when it says nothing. With `measure`, a
    // stream the file says nothing of is measured from its last packets (the read position moves).
    double streamLength(int index, bool measure);

private:
    AVFormatContext *m_fmt = nullptr;
};

// FFmpeg's text for an error code.
QString avErrorText(int err);
