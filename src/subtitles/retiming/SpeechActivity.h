#pragma once
// Speech activity of a movie: one audio stream decoded (no other stream is decoded), down-mixed
// to mono at 16 kHz and passed through a voice-activity detector, one decision per 10 ms frame.
// Long movies are read in a few stretches at once, each on a thread of its own with its own
// decoder and detector. Call from any thread; the progress function is called on the calling
// thread.
#include "platform/system/Error.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct SpeechActivity {
    static constexpr double frameSeconds = 0.01;
    // 1 where the frame holds speech, one entry per frame from the movie's start.
    std::vector<std::uint8_t> frames;
    // Seconds of audio read.
    double duration() const { return double(frames.size()) * frameSeconds; }
    // How long each step took, added up over the threads (seconds of processor time).
    double decodingSeconds = 0;
    double detectionSeconds = 0;
};

struct SpeechActivityOptions {
    // The container's stream index of the audio stream to read; -1: the movie's main one.
    int audioStreamIndex = -1;
    // Threads reading stretches at once; 0: one per processor, at most 4.
    int threads = 0;
    // Called now and then with the share read so far (0...1).
    std::function<void(double)> progress;
    // Looked at while reading: when it becomes true, the read stops with a cancelled error.
    const std::atomic_bool *cancelled = nullptr;
};

// Codes of the errors `detectSpeechActivity` and the alignment return (application domain).
enum RetimingErrorCode {
    RetimingCancelled = 600,
    RetimingUnreadableMovie = 601,
    RetimingNoAudio = 602,
    RetimingNoSpeech = 603,
    RetimingTooFewCues = 604,
    RetimingCuesUntimed = 605,
    RetimingLongerThanMovie = 606,
    RetimingNoMatch = 607,
};

// The speech of `moviePath`'s audio stream. False with `error` when the movie can't be read,
// has no such audio stream, or the read was cancelled. A movie without speech succeeds with
// no frame set; the caller decides what that means.
bool detectSpeechActivity(const QString &moviePath, const SpeechActivityOptions &options, SpeechActivity *activity,
                          Error *error);
