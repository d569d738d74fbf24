#pragma once
// One audio stream of a movie. An equal streamIndex marks the current track.
#include <QString>

#include <memory>

struct FFAudioTrack {
    QString language; // display name, empty when the stream names no language
    QString languageCode; // the stream's code as written in the file (often ISO 639-2)
    QString title;
    int streamIndex = -1; // index of the stream in the container
    int channels = 0;
    QString codecName;
};

using FFAudioTrackPtr = std::shared_ptr<FFAudioTrack>;
