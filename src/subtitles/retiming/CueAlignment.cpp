#include "subtitles/retiming/CueAlignment.h"

#include "platform/system/Logging.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("CueAlignment", text); }

constexpr double kFrame = SpeechActivity::frameSeconds;
// The first moments of a cue weigh more than the rest: a cue usually stays up after its
// speech has ended, and without this every offset that keeps the speech inside the cue would
// score the same.
constexpr int kOnsetFrames = 30;
// Speech just before a cue counts against the offset (at most this much of the gap).
constexpr int kLeadFrames = 50;
// Windows of cues that each look for their own offset, the candidates of the cut search: a
// sixth of the cues, within these bounds, overlapping by half.
constexpr size_t kMinimumWindowCues = 8;
constexpr size_t kMaximumWindowCues = 40;
constexpr int kCoarseStep = 4;
// How far a stretch's offset is refined around its candidate, in frames.
constexpr int kRefineFrames = 30;

// The global search runs on frames this many times longer; the offset it finds is then
// refined frame by frame.
constexpr int kCoarse = 4;

struct Complex {
    float re = 0, im = 0;
};

// An in-place radix-2 complex FFT of one power-of-two size, both ways (the inverse not divided
// by the size). FFmpeg's own transform crashes on large sizes in the 5.1 release we build on.
class Fft {
public:
    explicit Fft(size_t size)
        : m_size(size)
        , m_reversed(size)
        , m_twiddles(size / 2)
    {
        int bits = 0;
        while ((size_t(1) << bits) < size)
            ++bits;
        for (size_t i = 0; i < size; ++i) {
            size_t r = 0;
            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);
            m_reversed[i] = std::uint32_t(r);
        }
        for (size_t k = 0; k < size / 2; ++k) {
            const double angle = -2 * M_PI * double(k) / double(size);
            m_twiddles[k] = Complex{float(std::cos(angle)), float(std::sin(angle))};
        }
    }
    size_t size() const { return m_size; }
    void transform(std::vector<Complex> &a, bool inverse) const
    {
        for (size_t i = 0; i < m_size; ++i) {
            if (i < m_reversed[i])
                std::swap(a[i], a[m_reversed[i]]);
        }
        const float sign = inverse ? -1.f : 1.f;
        for (size_t half = 1; half < m_size; half *= 2) {
            const size_t step = m_size / (2 * half);
            for (size_t i = 0; i < m_size; i += 2 * half) {
                for (size_t j = 0; j < half; ++j) {
                    const Complex w = m_twiddles[j * step];
                    const float wi = sign * w.im;
                    Complex &x = a[i + j];
                    Complex &y = a[i + j + half];
                    const Complex v{y.re * w.re - y.im * wi, y.re * wi + y.im * w.re};
                    y = Complex{x.re - v.re, x.im - v.im};
                    x = Complex{x.re + v.re, x.im + v.im};
                }
            }
        }
    }

private:
    size_t m_size;
    std::vector<std::uint32_t> m_reversed;
    std::vector<Complex> m_twiddles;
};

// Sums of (speech - mean) over frame ranges, frames outside the movie counting 0.
class SpeechSums {
public:
    explicit SpeechSums(const SpeechActivity &speech)
        : m_prefix(speech.frames.size() + 1, 0)
    {
        for (size_t i = 0; i < speech.frames.size(); ++i)
            m_prefix[i + 1] = m_prefix[i] + speech.frames[i];
        m_mean = speech.frames.empty() ? 0 : double(m_prefix.back()) / double(speech.frames.size());
    }
    double mean() const { return m_mean; }
    std::int64_t size() const { return std::int64_t(m_prefix.size()) - 1; }
    double sum(std::int64_t from, std::int64_t to) const
    {
        from = std::clamp<std::int64_t>(from, 0, size());
        to = std::clamp<std::int64_t>(to, 0, size());
        if (to <= from)
            return 0;
        return double(m_prefix[size_t(to)] - m_prefix[size_t(from)]) - m_mean * double(to - from);
    }

private:
    std::vector<std::int32_t> m_prefix;
    double m_mean = 0;
};

// The cues in frames of movie time before any offset (the ratio applied).
struct ScaledCue {
    std::int64_t start;
    std::int64_t end;
    std::int64_t lead; // frames of gap before it that count against speech
};

std::vector<ScaledCue> scaleCues(const std::vector<CueSpan> &cues, double ratio)
{
    std::vector<ScaledCue> scaled;
    scaled.reserve(cues.size());
    std::int64_t previousEnd = std::numeric_limits<std::int64_t>::min() / 2;
    for (const CueSpan &c : cues) {
        ScaledCue s;
        s.start = std::llround(c.start * ratio / kFrame);
        s.end = std::max<std::int64_t>(s.start + 1, std::llround(c.end * ratio / kFrame));
        s.lead = std::clamp<std::int64_t>(s.start - previousEnd, 0, kLeadFrames);
        previousEnd = std::max(previousEnd, s.end);
        scaled.push_back(s);
    }
    return scaled;
}

// How well cue `c` matches the speech when moved by `offset` frames.
double cueScore(const SpeechSums &sums, const ScaledCue &c, std::int64_t offset)
{
    const std::int64_t a = c.start + offset;
    const std::int64_t b = c.end + offset;
    return sums.sum(a, b) + sums.sum(a, std::min(a + kOnsetFrames, b)) - sums.sum(a - c.lead, a);
}

double cuesScore(const SpeechSums &sums, const std::vector<ScaledCue> &cues, size_t from, size_t to,
                 std::int64_t offset)
{
    double total = 0;
    for (size_t i = from; i < to; ++i)
        total += cueScore(sums, cues[i], offset);
    return total;
}

// The offset in [low, high] that scores best for cues [from, to): coarse steps, then frames.
std::int64_t bestOffset(const SpeechSums &sums, const std::vector<ScaledCue> &cues, size_t from, size_t to,
                        std::int64_t low, std::int64_t high, int step, double *score)
{
    std::int64_t best = low;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::int64_t o = low; o <= high; o += step) {
        const double s = cuesScore(sums, cues, from, to, o);
        if (s > bestScore) {
            bestScore = s;
            best = o;
        }
    }
    if (step > 1) {
        const std::int64_t centre = best;
        for (std::int64_t o = std::max(low, centre - step + 1); o <= std::min(high, centre + step - 1); ++o) {
            const double s = cuesScore(sums, cues, from, to, o);
            if (s > bestScore) {
                bestScore = s;
                best = o;
            }
        }
    }
    if (score)
        *score = bestScore;
    return best;
}

struct GlobalPeak {
    double ratio = 1;
    std::int64_t offset = 0;
    double score = -std::numeric_limits<double>::infinity();
    double peakScore = 0;
};

bool cancelled(const AlignmentOptions &options) { return options.cancelled && options.cancelled->load(); }

Error cancelledError() { return Error::make(Error::appDomain(), RetimingCancelled, tr("Cancelled.")); }

// The correlation of the speech (its spectrum given) with the cues played at `ratio`, on
// coarse frames: its highest point within `maxShift` either way, and how far it stands out.
GlobalPeak correlate(const Fft &fft, const std::vector<Complex> &speechSpectrum, const std::vector<CueSpan> &cues,
                     double ratio, std::int64_t maxShift, std::vector<Complex> &buffer)
{
    const auto size = std::int64_t(fft.size());
    // The cues' activity: the cues themselves, their first moments once more, and the gaps
    // between them against.
    const std::vector<ScaledCue> scaled = scaleCues(cues, ratio);
    std::fill(buffer.begin(), buffer.end(), Complex{});
    std::int64_t last = 0;
    for (const ScaledCue &c : scaled)
        last = std::max(last, c.end);
    const std::int64_t from = std::max<std::int64_t>(0, (scaled.front().start - kLeadFrames) / kCoarse);
    const std::int64_t to = std::min<std::int64_t>(size, (last + kLeadFrames) / kCoarse);
    for (std::int64_t i = from; i < to; ++i)
        buffer[size_t(i)].re = -1;
    for (const ScaledCue &c : scaled) {
        for (std::int64_t i = std::max<std::int64_t>(0, c.start / kCoarse);
             i < std::min<std::int64_t>(c.end / kCoarse, size); ++i)
            buffer[size_t(i)].re = i * kCoarse < c.start + kOnsetFrames ? 2 : 1;
    }
    fft.transform(buffer, false);
    for (size_t i = 0; i < buffer.size(); ++i) {
        const Complex s = speechSpectrum[i];
        const Complex c = buffer[i];
        // The speech times the conjugate of the cues: the correlation at every offset.
        buffer[i] = Complex{s.re * c.re + s.im * c.im, s.im * c.re - s.re * c.im};
    }
    fft.transform(buffer, true);
    GlobalPeak peak;
    peak.ratio = ratio;
    double sum = 0, sumSquares = 0;
    for (std::int64_t o = -maxShift; o <= maxShift; ++o) {
        const double v = buffer[size_t((o + size) % size)].re;
        sum += v;
        sumSquares += v * v;
        if (v > peak.score) {
            peak.score = v;
            peak.offset = o * kCoarse;
        }
    }
    const double n = double(2 * maxShift + 1);
    const double mean = sum / n;
    const double deviation = std::sqrt(std::max(1e-12, sumSquares / n - mean * mean));
    peak.peakScore = (peak.score - mean) / deviation;
    return peak;
}

} // namespace

double CueAlignment::map(int cue, double time) const
{
    double offset = 0;
    for (const AlignmentStretch &s : stretches) {
        if (s.firstCue <= cue)
            offset = s.offset;
    }
    return ratio * time + offset;
}

bool CueAlignment::isIdentity(double lastTime, double tolerance) const
{
    if (std::abs(ratio - 1) * lastTime > tolerance)
        return false;
    for (const AlignmentStretch &s : stretches) {
        if (std::abs(s.offset) > tolerance)
            return false;
    }
    return true;
}

std::vector<double> frameRateRatios()
{
    const double rates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30};
    std::vector<double> ratios{1.0};
    for (double a : rates) {
        for (double b : rates) {
            const double r = a / b;
            if (std::none_of(ratios.begin(), ratios.end(), [r](double x) { return std::abs(x - r) < 1e-6; }))
                ratios.push_back(r);
        }
    }
    return ratios;
}

bool alignCues(const std::vector<CueSpan> &cues, const SpeechActivity &speech, const AlignmentOptions &options,
               CueAlignment *alignment, Error *error)
{
    auto fail = [error](const Error &e) {
        if (error)
            *error = e;
        return false;
    };
    const SpeechSums sums(speech);
    // The detector takes a few frames of noise or music for speech now and then; less speech
    // than a couple of sentences, or than one part in 500 of the sound, is none.
    constexpr double minimumSpeechFrames = 200;
    if (sums.mean() * double(sums.size()) < std::max(minimumSpeechFrames, double(sums.size()) / 500))
        return fail(Error::make(Error::appDomain(), RetimingNoSpeech, tr("No speech found"),
                                tr("The movie's sound holds no speech to synchronize the subtitles with.")));
    if (cues.size() < 2)
        return fail(Error::make(Error::appDomain(), RetimingTooFewCues, tr("The subtitles have too few cues."),
                                tr("Synchronizing needs at least two cues.")));

    const std::int64_t movieFrames = sums.size();
    const std::int64_t maxShift = std::llround(options.maximumOffset / kFrame);
    const std::vector<double> ratios = frameRateRatios();
    const double maxRatio = *std::max_element(ratios.begin(), ratios.end());
    double lastEnd = 0;
    for (const CueSpan &c : cues)
        lastEnd = std::max(lastEnd, c.end);
    const std::int64_t cueFrames = std::llround(lastEnd * maxRatio / kFrame) + 2 * kLeadFrames;
    size_t size = 1;
    while (std::int64_t(size) * kCoarse < std::max(movieFrames, cueFrames) + maxShift + kCoarse)
        size *= 2;
    const Fft fft(size);

    // The speech, less its mean so that long stretches of cues don't win by their length.
    std::vector<Complex> speechSpectrum(size);
    for (std::int64_t i = 0; i < movieFrames; ++i)
        speechSpectrum[size_t(i / kCoarse)].re += float(speech.frames[size_t(i)] - sums.mean());
    fft.transform(speechSpectrum, false);

    // One correlation per ratio, the ratios shared out among a few threads.
    std::vector<GlobalPeak> peaks(ratios.size());
    std::atomic<size_t> nextRatio{0};
    auto work = [&] {
        std::vector<Complex> buffer(size);
        for (size_t r; (r = nextRatio++) < ratios.size() && !cancelled(options);)
            peaks[r] = correlate(fft, speechSpectrum, cues, ratios[r], maxShift / kCoarse, buffer);
    };
    std::vector<std::thread> threads;
    const size_t threadCount
        = std::min<size_t>(ratios.size(), std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    for (size_t t = 1; t < threadCount; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    if (cancelled(options))
        return fail(cancelledError());
    // The ratios whose correlation comes near the best: a small change of speed can pass for a
    // few cuts and the other way round, so each is searched for cuts and the best total wins.
    std::vector<GlobalPeak> ranked = peaks;
    std::sort(ranked.begin(), ranked.end(), [](const GlobalPeak &a, const GlobalPeak &b) { return a.score > b.score; });
    qCInfo(lcSubtitles) << "alignment: ratio" << ranked.front().ratio << "offset" << ranked.front().offset * kFrame
                        << "s, peak" << ranked.front().peakScore << "deviations";
    if (ranked.front().peakScore < options.minimumPeakScore)
        return fail(Error::make(Error::appDomain(), RetimingNoMatch,
                                tr("The subtitles don't match the movie's speech."),
                                tr("They may belong to another movie.")));
    constexpr size_t maximumRatioCandidates = 3;
    constexpr double ratioCandidateShare = 0.5;
    const double penalty = options.cutPenalty / kFrame;

    // The stretches for one ratio, and their total score (matches less the cuts' penalties).
    auto searchStretches = [&](const GlobalPeak &best, CueAlignment *result, double *total) {
        // Candidates for the stretches between cuts: the main offset and each window's own.
        const std::vector<ScaledCue> scaled = scaleCues(cues, best.ratio);
        const size_t n = scaled.size();
        std::vector<std::int64_t> candidates{
            bestOffset(sums, scaled, 0, n, best.offset - kRefineFrames, best.offset + kRefineFrames, 1, nullptr)};
        const size_t windowCues = std::clamp(n / 6, kMinimumWindowCues, kMaximumWindowCues);
        std::vector<size_t> windowStarts;
        for (size_t w = 0; w < n; w += windowCues / 2) {
            windowStarts.push_back(w);
            if (w + windowCues >= n)
                break;
        }
        // Each window's best offset and its gain over the main one, the windows shared out among
        // the threads.
        std::vector<std::pair<std::int64_t, double>> windowBest(windowStarts.size());
        std::atomic<size_t> nextWindow{0};
        auto searchWindows = [&] {
            for (size_t i; (i = nextWindow++) < windowStarts.size() && !cancelled(options);) {
                const size_t w = windowStarts[i];
                const size_t end = std::min(n, w + windowCues);
                double score = 0;
                const std::int64_t o = bestOffset(sums, scaled, w, end, best.offset - maxShift, best.offset + maxShift,
                                                  kCoarseStep, &score);
                windowBest[i] = {o, score - cuesScore(sums, scaled, w, end, candidates.front())};
            }
        };
        threads.clear();
        for (size_t t = 1; t < std::min(threadCount, windowStarts.size()); ++t)
            threads.emplace_back(searchWindows);
        searchWindows();
        for (std::thread &t : threads)
            t.join();
        if (cancelled(options))
            return false;
        for (const auto &[o, gain] : windowBest) {
            const bool known = std::any_of(candidates.begin(), candidates.end(),
                                           [o = o](std::int64_t c) { return std::llabs(c - o) <= kCoarseStep * 2; });
            if (!known && gain > penalty / 2)
                candidates.push_back(o);
        }

        // The cut search: each cue takes one candidate; changing candidate between two cues costs
        // the penalty.
        const size_t k = candidates.size();
        std::vector<double> value(k), next(k);
        std::vector<std::uint16_t> from(n * k);
        for (size_t j = 0; j < k; ++j)
            value[j] = cueScore(sums, scaled[0], candidates[j]);
        for (size_t i = 1; i < n; ++i) {
            const size_t bestPrevious = size_t(std::max_element(value.begin(), value.end()) - value.begin());
            for (size_t j = 0; j < k; ++j) {
                size_t came = j;
                double v = value[j];
                if (value[bestPrevious] - penalty > v) {
                    came = bestPrevious;
                    v = value[bestPrevious] - penalty;
                }
                from[i * k + j] = std::uint16_t(came);
                next[j] = v + cueScore(sums, scaled[i], candidates[j]);
            }
            value.swap(next);
        }
        std::vector<size_t> chosen(n);
        chosen[n - 1] = size_t(std::max_element(value.begin(), value.end()) - value.begin());
        for (size_t i = n - 1; i > 0; --i)
            chosen[i - 1] = from[i * k + chosen[i]];

        *total = *std::max_element(value.begin(), value.end());
        *result = CueAlignment();
        result->ratio = best.ratio;
        result->peakScore = best.peakScore;
        for (size_t i = 0; i < n;) {
            size_t end = i;
            while (end < n && chosen[end] == chosen[i])
                ++end;
            const std::int64_t c = candidates[chosen[i]];
            const std::int64_t o = bestOffset(sums, scaled, i, end, c - kRefineFrames, c + kRefineFrames, 1, nullptr);
            result->stretches.append(AlignmentStretch{int(i), double(o) * kFrame});
            i = end;
        }
        qCInfo(lcSubtitles) << "alignment: ratio" << best.ratio << "in" << result->stretches.size() << "stretches from"
                            << k << "candidates, score" << *total;
        return true;
    };

    // The best few, and the unchanged speed whenever it comes near.
    std::vector<GlobalPeak> searched;
    for (const GlobalPeak &p : ranked) {
        const bool near = p.score >= ratioCandidateShare * ranked.front().score;
        if (near && (searched.size() < maximumRatioCandidates || p.ratio == 1.0))
            searched.push_back(p);
    }
    CueAlignment chosen;
    double chosenTotal = 0;
    for (const GlobalPeak &peak : searched) {
        CueAlignment candidate;
        double total = 0;
        if (!searchStretches(peak, &candidate, &total))
            return fail(cancelledError());
        // On a short track the nearest ratios (a tenth of a percent) score nearly alike: no
        // change of speed unless it clearly matches better.
        constexpr double sameRatioMargin = 0.005;
        const bool unchangedSpeed = candidate.ratio == 1.0;
        if (chosen.stretches.isEmpty()
            || total > chosenTotal + (unchangedSpeed ? -sameRatioMargin : sameRatioMargin) * std::abs(chosenTotal)) {
            chosen = candidate;
            chosenTotal = total;
        }
    }
    *alignment = chosen;
    return true;
}
