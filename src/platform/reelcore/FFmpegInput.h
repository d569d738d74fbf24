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
    double startTime() const;

private:
    AVFormatContext *m_fmt = nullptr;
};

// FFmpeg's text for an error code.
QString avErrorText(int err);
