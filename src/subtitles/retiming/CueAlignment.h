#pragma once
// The alignment of cue times to a movie's speech activity: one frame-rate ratio for the whole
// track, and one offset per stretch of cues between cuts. A cue's new time is
// `ratio * time + offset` of its stretch.
//
// The ratio and the main offset come from cross-correlating the speech with the cues'
// activity, through an FFT, for each usual pair of frame rates; then offsets found in windows
// of cues are candidates for a dynamic-programming search over the cues that pays a penalty
// for each change of offset, so a cut is only made where the speech clearly asks for one.
// A pure function of its inputs; any thread.
#include "platform/system/Error.h"
#include "subtitles/retiming/SpeechActivity.h"

#include <QList>

#include <atomic>
#include <vector>

struct CueSpan {
    double start = 0; // seconds
    double end = 0;
};

struct AlignmentStretch {
    int firstCue = 0; // index in the cues, sorted by start, from which this offset holds
    double offset = 0; // seconds added after the ratio
};

struct CueAlignment {
    double ratio = 1;
    QList<AlignmentStretch> stretches; // the first starts at cue 0
    // How far the correlation's peak stands out of the other offsets (standard deviations).
    double peakScore = 0;

    // The aligned time of `time`, a time of cue `cue`.
    double map(int cue, double time) const;
    // Whether nothing moves by more than `tolerance` seconds over the cues' span.
    bool isIdentity(double lastTime, double tolerance) const;
};

struct AlignmentOptions {
    double maximumOffset = 300; // seconds, either way
    double cutPenalty = 5; // seconds of cue time matched with speech a cut must win
    // Below this, the best correlation is taken for chance: the cues don't match the speech.
    double minimumPeakScore = 6;
    const std::atomic_bool *cancelled = nullptr;
};

// The ratios of the usual frame-rate pairs (23.976, 24, 25, 29.97, 30), 1 included, each once.
std::vector<double> frameRateRatios();

// `cues` sorted by start. False with `error` (application domain, RetimingErrorCode) when the
// activity holds no speech, the cues match no offset, or the search was cancelled.
bool alignCues(const std::vector<CueSpan> &cues, const SpeechActivity &speech, const AlignmentOptions &options,
               CueAlignment *alignment, Error *error);
