/*
 * Turns a list of cues and a movie path into re-timed copies of the cues and a one-line
 * description of the change. `retimeSubtitles` drives the work: it checks the cues, has the speech
 * read, checks again now that the length is known, aligns, then builds the copies and the text.
 * Cues are addressed in two ways, by position in the input list and by rank in start order; the
 * alignment works in ranks, and `startOrder` translates between the two. Nothing is kept between
 * calls.
 */
#include "subtitles/retiming/SubtitleRetiming.h"

#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("SubtitleRetiming", text); }

// Share of the progress the reading of the audio takes; the alignment has the rest.
constexpr double kReadingShare = 0.9;

// The cue indices in the order of their start.
std::vector<int> startOrder(const QList<FFSubtitleItemPtr> &cues)
{
    // Maps rank to input index: starts of 5, 1 and 3 give {1, 2, 0}. The sort is stable so that
    // cues with equal starts get the same ranks each time; three functions here call this
    // separately and have to agree.
    std::vector<int> order(size_t(cues.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&cues](int a, int b) { return cues[a]->begin_time < cues[b]->begin_time; });
    return order;
}

// "0:41:10"
QString clockText(double seconds)
{
    // 2470.4 rounds to 2470 and prints as 0:41:10; a negative time prints as 0:00:00.
    const qint64 s = std::max<qint64>(0, std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Drops the sign, which the words "later" and "earlier" around the number carry.
QString secondsText(double seconds) { return QLocale().toString(std::abs(seconds), 'f', 1); }

} // namespace

Error retimingInputError(const QList<FFSubtitleItemPtr> &cues, double movieDuration)
{
    if (cues.size() < 2)
        return Error::make(Error::appDomain(), RetimingTooFewCues, tr("The subtitles have too few cues."),
                           tr("Synchronizing needs at least two cues."));
    // The larger of start and end is taken for `last`, so a cue whose end lies before its start
    // still counts with its start.
    double first = INFINITY, last = 0;
    for (const FFSubtitleItemPtr &c : cues) {
        first = std::min(first, c->begin_time);
        last = std::max(last, std::max(c->begin_time, c->end_time));
    }
    if (std::all_of(cues.begin(), cues.end(), [](const FFSubtitleItemPtr &c) { return c->begin_time <= 0; }))
        return Error::make(Error::appDomain(), RetimingCuesUntimed, tr("The subtitles have no times."),
                           tr("Every cue starts at 0."));
    // Even played at the slowest of the usual frame-rate pairs, the cues would not fit.
    const std::vector<double> ratios = frameRateRatios();
    // A ratio below 1 shortens the cues, so the smallest one gives the least room they can take:
    // at 0.96, cues spanning 6000 s need 5760 s. The list of ratios must not be empty, as the
    // iterator is dereferenced.
    const double smallest = *std::min_element(ratios.begin(), ratios.end());
    if (movieDuration > 0 && (last - first) * smallest > movieDuration)
        return Error::make(Error::appDomain(), RetimingLongerThanMovie, tr("The subtitles last longer than the movie."),
                           tr("They may belong to another movie."));
    return {};
}

QList<FFSubtitleItemPtr> applyAlignment(const QList<FFSubtitleItemPtr> &cues, const CueAlignment &alignment)
{
    const std::vector<int> order = startOrder(cues);
    // Starts as null pointers; the order holds each index once, so the loop fills every slot and
    // keeps the input's positions.
    QList<FFSubtitleItemPtr> moved(cues.size());
    for (size_t rank = 0; rank < order.size(); ++rank) {
        const FFSubtitleItemPtr &c = cues[order[rank]];
        auto copy = std::make_shared<FFSubtitleItem>(*c);
        // `map` wants the rank, not the input index. Both clamps matter near the start of the
        // movie: a cue from 1 s to 2 s moved 3 s earlier would run from -2 to -1, and becomes 0 to
        // 0.
        copy->begin_time = std::max(0.0, alignment.map(int(rank), c->begin_time));
        copy->end_time = std::max(copy->begin_time, alignment.map(int(rank), c->end_time));
        moved[order[rank]] = copy;
    }
    return moved;
}

QString alignmentSummary(const QList<FFSubtitleItemPtr> &cues, const CueAlignment &alignment)
{
    const std::vector<int> order = startOrder(cues);
    QStringList parts;
    auto shift = [](double seconds) {
        return seconds >= 0 ? tr("%1 s later").arg(secondsText(seconds)) : tr("%1 s earlier").arg(secondsText(seconds));
    };
    // A cue's movement at its start, the way a viewer sees it.
    auto movement = [&](int rank) {
        const double t = cues[order[size_t(rank)]]->begin_time;
        return alignment.map(rank, t) - t;
    };
    const double firstMove = alignment.stretches.isEmpty() ? 0 : alignment.stretches.front().offset;
    // Below 0.05 the text would read "0.0 s", so the part is left out.
    if (std::abs(firstMove) >= 0.05)
        parts.append(tr("Moved %1").arg(shift(firstMove)));
    if (std::abs(alignment.ratio - 1) > 1e-6) {
        // Whole percents, but the tenth of one of 24 against 23.976 frames per second.
        const double percent = std::abs(alignment.ratio - 1) * 100;
        // 24 / 23.976 is 0.1 % off and keeps its decimal; 25 / 24 is 4.17 % off and prints as 4.
        const QString number = QLocale().toString(percent, 'f', percent < 0.95 ? 1 : 0);
        parts.append(alignment.ratio > 1 ? tr("%1 % slower").arg(number) : tr("%1 % faster").arg(number));
    }
    for (qsizetype i = 1; i < alignment.stretches.size(); ++i) {
        const int rank = alignment.stretches[i].firstCue;
        if (rank < 0 || size_t(rank) >= order.size())
            continue;
        // The clock time is the one after the move: a cue at 2473 s that moves 3 s earlier is
        // reported from 0:41:10.
        const double at = alignment.map(rank, cues[order[size_t(rank)]]->begin_time);
        parts.append(tr("%1 from %2").arg(shift(movement(rank)), clockText(at)));
    }
    if (parts.isEmpty())
        return tr("Already in step");
    // Only the first part starts with a capital.
    QString text = parts.join(QStringLiteral("; "));
    text[0] = text[0].toUpper();
    return text;
}

bool retimeSubtitles(const QString &moviePath, const QList<FFSubtitleItemPtr> &cues, const RetimingOptions &options,
                     RetimingResult *result, Error *error)
{
    *result = RetimingResult();
    auto fail = [error](const Error &e) {
        if (error)
            *error = e;
        return false;
    };
    // With 0 as the duration only the length check is skipped, so unusable cues are reported
    // before the slow decoding begins.
    Error bad = retimingInputError(cues, 0);
    if (!bad.isNull())
        return fail(bad);

    SpeechActivityOptions reading;
    reading.audioStreamIndex = options.audioStreamIndex;
    reading.cancelled = options.cancelled;
    // Left empty when the caller gave no function, since calling an empty std::function throws.
    if (options.progress)
        reading.progress = [&options](double share) { options.progress(share * kReadingShare); };
    SpeechActivity speech;
    Error e;
    if (!detectSpeechActivity(moviePath, reading, &speech, &e))
        return fail(e);
    result->decodingSeconds = speech.decodingSeconds;
    result->detectionSeconds = speech.detectionSeconds;
    bad = retimingInputError(cues, speech.duration());
    if (!bad.isNull())
        return fail(bad);

    QElapsedTimer timer;
    timer.start();
    std::vector<CueSpan> spans;
    spans.reserve(size_t(cues.size()));
    // Spans go in by start, so a span's index is the rank that `applyAlignment` later hands to
    // `map`.
    for (int i : startOrder(cues))
        spans.push_back(CueSpan{cues[i]->begin_time, cues[i]->end_time});
    AlignmentOptions alignmentOptions = options.alignment;
    alignmentOptions.cancelled = options.cancelled;
    if (!alignCues(spans, speech, alignmentOptions, &result->alignment, &e))
        return fail(e);
    result->alignmentSeconds = double(timer.nsecsElapsed()) / 1e9;

    // The latest end need not belong to the last span: a long early cue can outlast it.
    double last = 0;
    for (const CueSpan &s : spans)
        last = std::max(last, s.end);
    result->alreadyInStep = result->alignment.isIdentity(last, kInStepTolerance);
    if (result->alreadyInStep) {
        result->summary = tr("Already in step");
    } else {
        result->subtitles = applyAlignment(cues, result->alignment);
        result->summary = alignmentSummary(cues, result->alignment);
    }
    if (options.progress)
        options.progress(1.0);
    qCInfo(lcSubtitles) << "re-timing:" << result->summary;
    return true;
}
