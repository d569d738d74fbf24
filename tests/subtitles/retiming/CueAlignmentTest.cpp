// The alignment of cue times to speech activity, on activity made from known speech times (no
// audio): offsets, frame-rate ratios and cuts found back; the checks on bad input; the summary.
#include "subtitles/retiming/CueAlignment.h"
#include "subtitles/retiming/SubtitleRetiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <random>

namespace {

constexpr double kFrame = SpeechActivity::frameSeconds;

// `count` cues of 1-4 s with gaps of 0.5-4 s from 10 s on; their speech ends 0.4 s before them.
std::vector<CueSpan> makeCues(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> length(1.0, 4.0), gap(0.5, 4.0);
    std::vector<CueSpan> cues;
    double t = 10;
    for (int i = 0; i < count; ++i) {
        const double l = length(random);
        cues.push_back(CueSpan{t, t + l});
        t += l + gap(random);
    }
    return cues;
}

SpeechActivity speechOf(const std::vector<CueSpan> &cues, double duration)
{
    SpeechActivity speech;
    speech.frames.assign(size_t(duration / kFrame), 0);
    for (const CueSpan &c : cues) {
        for (auto f = size_t(c.start / kFrame); f < size_t((c.end - 0.4) / kFrame) && f < speech.frames.size(); ++f)
            speech.frames[f] = 1;
    }
    return speech;
}

QList<FFSubtitleItemPtr> itemsOf(const std::vector<CueSpan> &cues)
{
    QList<FFSubtitleItemPtr> items;
    for (size_t i = 0; i < cues.size(); ++i)
        items.append(FFSubtitleItem::initWithLine(QStringLiteral("cue %1").arg(i), cues[i].start, cues[i].end));
    return items;
}

TEST(CueAlignment, FindsOffsetsRatiosAndCutsBack)
{
    const std::vector<CueSpan> truth = makeCues(400, 3);
    const double duration = truth.back().end + 200;
    const SpeechActivity speech = speechOf(truth, duration);
    const double pal = 25 / (24000.0 / 1001); // a 25 fps release's times on a 23.976 one
    // Two cuts: the subtitles' copy has 8.5 s more from the 150th cue on, and lacks the 20 s of
    // speech before the 300th (those cues are not in the file).
    const double firstCut = truth[150].start;
    const double secondCut = truth[300].start;
    std::vector<CueSpan> shorter;
    std::copy_if(truth.begin(), truth.end(), std::back_inserter(shorter),
                 [&](const CueSpan &c) { return c.start < secondCut - 20 || c.start >= secondCut; });
    const struct {
        const char *name;
        const std::vector<CueSpan> &truth;
        std::function<double(const CueSpan &, double)> moved; // a time t of a cue as the subtitle file has it
        double ratio;
        int stretches;
    } rows[] = {
        {"later", truth, [](const CueSpan &, double t) { return t + 123.4; }, 1, 1},
        {"earlier", truth, [](const CueSpan &, double t) { return t - 4.56; }, 1, 1},
        {"25 for 23.976", truth, [pal](const CueSpan &, double t) { return t / pal + 2; }, pal, 1},
        {"24 for 25", truth, [](const CueSpan &, double t) { return t * 25 / 24; }, 24.0 / 25, 1},
        {"30 for 29.97", truth, [](const CueSpan &, double t) { return t * 1.001 - 1; }, 1 / 1.001, 1},
        {"two cuts", shorter,
         [&](const CueSpan &c, double t) {
             return t + (c.start >= firstCut ? 8.5 : 0) + (c.start >= secondCut ? -20 : 0);
         },
         1, 3},
        {"in step", truth, [](const CueSpan &, double t) { return t; }, 1, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CueSpan> moved;
        for (const CueSpan &c : row.truth)
            moved.push_back(CueSpan{row.moved(c, c.start), row.moved(c, c.end)});
        CueAlignment alignment;
        Error error;
        ASSERT_TRUE(alignCues(moved, speech, AlignmentOptions(), &alignment, &error))
            << error.localizedDescription().toStdString();
        EXPECT_NEAR(alignment.ratio, row.ratio, 1e-6);
        EXPECT_EQ(alignment.stretches.size(), row.stretches);
        int off = 0;
        for (size_t i = 0; i < row.truth.size(); ++i)
            off += std::abs(alignment.map(int(i), moved[i].start) - row.truth[i].start) > 0.05;
        EXPECT_EQ(off, 0);
    }
}

TEST(CueAlignment, RefusesWhatItCannotAlign)
{
    const std::vector<CueSpan> cues = makeCues(200, 5);
    const double duration = cues.back().end + 30;
    // Speech of other cues altogether: no offset stands out.
    const SpeechActivity elsewhere = speechOf(makeCues(200, 99), duration);
    const SpeechActivity matching = speechOf(cues, duration);
    SpeechActivity silence;
    silence.frames.assign(size_t(duration / kFrame), 0);
    // A few stray frames of "speech" in an hour of noise are still none.
    SpeechActivity blips = silence;
    for (size_t i = 0; i < blips.frames.size(); i += 5000)
        blips.frames[i] = 1;
    std::atomic_bool cancelled{true};
    AlignmentOptions cancelling;
    cancelling.cancelled = &cancelled;
    const struct {
        const char *name;
        std::vector<CueSpan> cues;
        const SpeechActivity &speech;
        AlignmentOptions options;
        int code;
        const char *message;
    } rows[] = {
        {"no speech", cues, silence, {}, RetimingNoSpeech, "No speech found"},
        {"stray frames", cues, blips, {}, RetimingNoSpeech, "No speech found"},
        {"another movie", cues, elsewhere, {}, RetimingNoMatch, "The subtitles don't match the movie's speech."},
        {"one cue", {cues.front()}, matching, {}, RetimingTooFewCues, "The subtitles have too few cues."},
        {"cancelled", cues, matching, cancelling, RetimingCancelled, "Cancelled."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CueAlignment alignment;
        Error error;
        EXPECT_FALSE(alignCues(row.cues, row.speech, row.options, &alignment, &error));
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.localizedDescription(), QString::fromLatin1(row.message));
    }
}

TEST(SubtitleRetiming, InputChecksBeforeAnyDecoding)
{
    const struct {
        const char *name;
        std::vector<CueSpan> cues;
        double movieDuration;
        int code; // 0: fine
    } rows[] = {
        {"none", {}, 100, RetimingTooFewCues},
        {"one cue", {{5, 7}}, 100, RetimingTooFewCues},
        {"all at 0", {{0, 0}, {0, 2}, {0, 1}}, 100, RetimingCuesUntimed},
        {"longer than the movie", {{5, 7}, {200, 202}}, 100, RetimingLongerThanMovie},
        // 25 fps times of a 23.976 movie are 4 % shorter than the movie: still fits.
        {"a little longer, as a faster release's", {{1, 2}, {99, 103}}, 100, 0},
        {"later than the movie, but not longer", {{500, 501}, {550, 552}}, 100, 0},
        {"duration unknown", {{5, 7}, {20000, 20001}}, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(retimingInputError(itemsOf(row.cues), row.movieDuration).code, row.code);
    }
}

TEST(SubtitleRetiming, SummarySaysWhatMovedAndFromWhere)
{
    const QList<FFSubtitleItemPtr> cues = itemsOf({{10, 12}, {2400, 2402}, {2470, 2472}});
    const double pal = 25 / (24000.0 / 1001);
    const struct {
        const char *name;
        CueAlignment alignment;
        const char *summary;
    } rows[] = {
        {"later", {1, {{0, 2.7}}, 0}, "Moved 2.7 s later"},
        {"earlier", {1, {{0, -0.96}}, 0}, "Moved 1.0 s earlier"},
        {"slower", {pal, {{0, 2.7}}, 0}, "Moved 2.7 s later; 4 % slower"},
        {"faster, in place", {1 / pal, {{0, 0}}, 0}, "4 % faster"},
        {"a tenth of a percent", {1.001, {{0, 0}}, 0}, "0.1 % slower"},
        // From the second cue, moved 3 s earlier: it now starts at 0:39:57.
        {"a cut", {1, {{0, 2.7}, {1, -3}}, 0}, "Moved 2.7 s later; 3.0 s earlier from 0:39:57"},
        {"nothing", {1, {{0, 0}}, 0}, "Already in step"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(alignmentSummary(cues, row.alignment), QString::fromUtf8(row.summary));
    }
}

TEST(SubtitleRetiming, MovedCuesAreNewAndKeepTheirOrder)
{
    // Out of order on purpose: stretches count in order of start.
    const QList<FFSubtitleItemPtr> cues = itemsOf({{100, 101}, {10, 11}, {50, 51}});
    const CueAlignment alignment{2, {{0, 1}, {2, -1}}, 0};
    const QList<FFSubtitleItemPtr> moved = applyAlignment(cues, alignment);
    ASSERT_EQ(moved.size(), 3);
    EXPECT_EQ(moved[0]->line, cues[0]->line);
    EXPECT_DOUBLE_EQ(moved[0]->begin_time, 199); // the latest, in the second stretch
    EXPECT_DOUBLE_EQ(moved[1]->begin_time, 21);
    EXPECT_DOUBLE_EQ(moved[2]->begin_time, 101);
    EXPECT_DOUBLE_EQ(moved[2]->end_time, 103);
    EXPECT_DOUBLE_EQ(cues[0]->begin_time, 100) << "the originals stay";
    EXPECT_NE(moved[0], cues[0]);
}

} // namespace
