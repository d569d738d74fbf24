#pragma once
// Re-timing a track's cues to a movie's speech: the checks on the cues, the speech activity
// of the chosen audio stream, the alignment, the re-timed cues and a short summary of what
// moved. Runs on any thread (the window runs it on a worker with a copy of the cues); the
// progress function is called on that thread.
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/system/Error.h"
#include "subtitles/retiming/CueAlignment.h"
#include "subtitles/retiming/SpeechActivity.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

struct RetimingOptions {
    int audioStreamIndex = -1; // the container's stream index; -1: the movie's main audio
    std::function<void(double)> progress; // share done, 0...1
    const std::atomic_bool *cancelled = nullptr;
    AlignmentOptions alignment;
};

struct RetimingResult {
    CueAlignment alignment;
    // Nothing moves by more than a frame or two: the cues are left as they were.
    bool alreadyInStep = false;
    // New cues (copies; the originals are untouched), in the order of the input. Empty when
    // already in step.
    QList<FFSubtitleItemPtr> subtitles;
    // "Moved 2.7 s later; 4 % slower; 3.0 s earlier from 0:41:10", or "Already in step".
    QString summary;
    // Processor seconds of each step (decoding and detection add up over the threads) and the
    // wall-clock seconds of the alignment.
    double decodingSeconds = 0;
    double detectionSeconds = 0;
    double alignmentSeconds = 0;
};

// Largest movement still taken for "in step", in seconds.
inline constexpr double kInStepTolerance = 0.1;

// Why `cues` can't be re-timed against a movie of `movieDuration` seconds (0: unknown, not
// checked), or a null error: fewer than two cues, every cue at 0, or longer than the movie.
Error retimingInputError(const QList<FFSubtitleItemPtr> &cues, double movieDuration);

// The whole job. False with `error` (nothing changed) on bad input, a movie without audio or
// speech, no match, or a cancel.
bool retimeSubtitles(const QString &moviePath, const QList<FFSubtitleItemPtr> &cues, const RetimingOptions &options,
                     RetimingResult *result, Error *error);

// The cues moved by `alignment` (copies), and its summary line.
QList<FFSubtitleItemPtr> applyAlignment(const QList<FFSubtitleItemPtr> &cues, const CueAlignment &alignment);
QString alignmentSummary(const QList<FFSubtitleItemPtr> &cues, const CueAlignment &alignment);
