#pragma once
// Movies with speech at known times, for the re-timing tests and benchmark: espeak-ng speaks
// each cue's text, the speech is laid on quiet noise at the cue's time, and ffmpeg muxes the
// sound (AAC, 48 kHz stereo) with a small picture into an MP4. Needs the espeak-ng and ffmpeg
// programs. Made once per name and kept; safe when several processes ask at once.
#include <QList>
#include <QString>

#include <functional>

namespace SpeechMovie {

struct Cue {
    double start = 0; // the speech starts here
    double end = 0; // a little after the speech ends, as a cue stays up
    QString text;
};

// True when espeak-ng and ffmpeg are on PATH.
bool available();

struct Options {
    double duration = 90; // seconds of movie
    unsigned seed = 1; // the texts and the gaps between cues
    int distinctTexts = 0; // 0: every cue its own text; else the texts repeat in a cycle of this many
    bool speech = true; // false: the cues' times are made, but the sound holds noise only
    double noiseLevel = 0.01; // amplitude of the noise (full scale 1)
    // Amplitude (full scale 1) of music under everything: chords that change a few times a
    // second over a low beat, as a score under the voices; 0: none.
    double musicLevel = 0;
    double leadIn = 1; // seconds before the first cue, at least
};

// Writes the movie to `path` (kept when it exists and `cues` come out the same), the cues as
// spoken into `cues`. Empty on failure, with the reason in `why`.
QString make(const QString &path, const Options &options, QList<Cue> *cues, QString *why = nullptr);

// The cues moved as a subtitle file made for another copy would have them: each time t
// becomes `map(index, t)`.
QList<Cue> distort(const QList<Cue> &cues, const std::function<double(int, double)> &map);

// The cues but those starting in [from, to): speech a subtitle file made for a shorter cut has
// no cues for.
QList<Cue> without(const QList<Cue> &cues, double from, double to);

// The cues as a SubRip file.
QByteArray toSrt(const QList<Cue> &cues);

// The share of `found` cue starts within `tolerance` seconds of `truth`'s (same order).
double shareWithin(const QList<Cue> &truth, const QList<Cue> &found, double tolerance);

} // namespace SpeechMovie
