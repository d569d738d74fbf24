#pragma once
#include <QString>

// A display text naming the media layer and the libraries under it.
QString getReelcoreVersionString();
// The version of the libmpv library in use ("mpv 0.35.1"); empty when it cannot be told.
QString getMpvVersionString();
// The version of the FFmpeg libraries in use.
QString getFfmpegVersionString();
