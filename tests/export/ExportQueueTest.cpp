// Queue pieces without an ffmpeg run: status texts, output naming, log names, tag values.
#include "export/ExportOverlay.h"
#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "export/ExportSpace.h"
#include "export/ExportStarter.h"
#include "export/ExportTagging.h"
#include "subtitles/Formatting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

TEST(ExportQueueItem, StatusTexts)
{
    const QString minute = durationStringWithFractions(60);
    EXPECT_EQ(ExportQueueItem::progressText(0.5, 60, 25),
              QStringLiteral("Completed: 50%, Speed: 25 fps, Remaining: %1.").arg(minute));
    EXPECT_EQ(ExportQueueItem::progressText(0.5, 60, 0), QStringLiteral("Completed: 50%, Remaining: %1.").arg(minute));
    EXPECT_TRUE(ExportQueueItem::progressText(0.999, 6000, 0).startsWith(QLatin1String("Completed: 99%,")));
    // Less than a second left is no remainder to tell.
    EXPECT_EQ(ExportQueueItem::progressText(0.999, 0.5, 0), QStringLiteral("Completed: 99%."));
    EXPECT_EQ(ExportQueueItem::progressText(0.999, 0.5, 30), QStringLiteral("Completed: 99%, Speed: 30 fps."));
    EXPECT_EQ(ExportQueueItem::progressText(0.5, 3, 0), QStringLiteral("Completed: 50%, Remaining: 3 seconds."));
    EXPECT_EQ(ExportQueueItem::progressText(0, 0, 0), QStringLiteral("Completed: 0%."));

    ExportQueueItem item;
    EXPECT_TRUE(item.waiting());
    EXPECT_EQ(item.progressInfo(), QStringLiteral("Waiting..."));
    EXPECT_EQ(item.uuid().size(), 36);
    EXPECT_EQ(item.uuid(), item.uuid().toUpper());
    item.errorProgress(Error::make(Error::appDomain(), 1, QStringLiteral("Broken")));
    EXPECT_TRUE(item.complete());
    EXPECT_FALSE(item.indeterminate());
    EXPECT_EQ(item.progress(), 1);
    EXPECT_EQ(item.progressInfo(), QStringLiteral("Broken"));

    ExportQueueItem cancelled;
    cancelled.cancelProgress();
    EXPECT_EQ(cancelled.progressInfo(), QStringLiteral("Cancelled"));
    EXPECT_TRUE(cancelled.failed());
}

// The flags each state shows, as the queue window binds to them.
TEST(ExportQueueItem, FlagsFollowTheState)
{
    using S = ExportQueueItem::State;
    using F = ExportQueueItem::Flags;
    struct Row {
        S state;
        bool postprocessed;
        F flags; // waiting, rendering, exporting, complete, indeterminate
    };
    const Row rows[] = {
        {S::Waiting, false, {true, false, false, false, false}},
        {S::Checking, false, {false, false, false, false, false}},
        {S::Rendering, false, {false, true, false, false, false}},
        {S::Exporting, false, {false, false, true, false, false}},
        {S::Postprocessing, true, {false, false, true, false, true}},
        {S::Completed, true, {false, false, true, true, true}},
        {S::Completed, false, {false, false, true, true, false}},
        {S::Cancelled, false, {false, false, true, true, false}},
        {S::Failed, true, {false, false, true, true, false}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ExportQueueItem::flagsForState(r.state, r.postprocessed), r.flags) << int(r.state) << r.postprocessed;
}

// The job's language comes from the asset's current track unless the snapshot names one, and
// the snapshot is a copy: changing the caller's afterwards does not reach the job.
TEST(ExportQueueItem, HoldsACopyOfItsSnapshot)
{
    ExportSnapshot s;
    s.moviePath = QStringLiteral("/m/Holiday.mkv");
    s.subtitlesTimeOffset = 1.5;
    s.useTitleSafeArea = true;
    s.titleSafeAreaVerticalSpacingPercent = 0.05;
    s.titleSafeAreaHorizontalSpacingPercent = 0.02;
    s.subtitlesLanguageCode = QStringLiteral("he");
    ExportQueueItem item(s, QStringLiteral("/out/Holiday.heb.mp4"));
    s.subtitlesTimeOffset = 9;
    EXPECT_EQ(item.snapshot().subtitlesTimeOffset, 1.5);
    EXPECT_EQ(item.outfilePath(), QStringLiteral("/out/Holiday.heb.mp4"));

    const FfmpegArgumentsInput in = item.argumentsInput(QStringLiteral("/scratch/x.ap4h"), true);
    EXPECT_EQ(in.infilePath, QStringLiteral("/m/Holiday.mkv"));
    EXPECT_EQ(in.outfilePath, QStringLiteral("/out/Holiday.heb.mp4"));
    EXPECT_EQ(in.subtitlesTimeOffset, 1.5);

    // The overlay takes the placement from the snapshot and copies the track's cues and style:
    // what the document changes afterwards does not reach the overlay step.
    const FFSubtitleStylePtr style = FFSubtitleStyle::defaultSubtitleStyle();
    style->fontSize = 40;
    FFSubtitleTrackInit init;
    init.subtitleStyle = style;
    const QList<FFSubtitleItemPtr> items{FFSubtitleItem::initWithLine(QStringLiteral("Shalom"), 1, 2)};
    const FFSubtitleTrackPtr track = FFSubtitleTrack::makeTextCues(init, items);
    const ExportOverlay overlay = ExportOverlay::take(track.get(), item.snapshot(), 10, 25);
    // Whoever kept the style and the cues may still change them.
    style->fontSize = 80;
    items.first()->line = QStringLiteral("Changed");
    ASSERT_TRUE(overlay.textCues);
    const TextCueOverlay &cues = *overlay.textCues;
    EXPECT_TRUE(cues.useTitleSafeArea);
    EXPECT_EQ(cues.bottomSpacingPercent, 0.05);
    EXPECT_EQ(cues.leftRightSpacingPercent, 0.02);
    EXPECT_EQ(cues.languageCode, QStringLiteral("he"));
    EXPECT_EQ(cues.style.fontSize, 40);
    ASSERT_EQ(cues.cues.size(), 1);
    EXPECT_EQ(cues.cues.first()->line, QStringLiteral("Shalom"));
    EXPECT_EQ(overlay.duration, 10);
    EXPECT_EQ(overlay.frameStep, 0.04);
    const OverlayRenderRequest r = overlay.request(QSizeF(1280, 720), QStringLiteral("/scratch/x.ap4h"));
    EXPECT_EQ(r.renderSize, QSizeF(1280, 720));
    EXPECT_TRUE(r.makeSource);

    // No track: nothing to burn in. Bitmap pictures are drawn as pictures, not by the text layer.
    EXPECT_TRUE(ExportOverlay::take(nullptr, item.snapshot(), 10, 25).isEmpty());
    EXPECT_FALSE(ExportOverlay::take(FFSubtitleTrack::makeBitmapPictures(init, nullptr, QStringLiteral("PGS")).get(),
                                     item.snapshot(), 10, 25)
                     .textCues);
    // A styled script is drawn by libass as the file styles it; in the library style ("Use the
    // File's Styles" off), or when libass can't read it, its cues are burned in by the text layer.
    const StyledScriptPtr script = StyledScript::make(
        QStringLiteral("[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                       "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                       "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Shalom\n"));
    const FFSubtitleTrackPtr styled = FFSubtitleTrack::makeStyledScript(init, script, items);
    const struct {
        const char *what;
        FFSubtitleTrackPtr track;
        bool fromCues;
    } styledRows[] = {
        {"the file's styles", styled, false},
        {"the library style", styled->withUseFileStyles(false), true},
        {"a script libass can't read", FFSubtitleTrack::makeStyledScript(init, nullptr, items), true},
    };
    for (const auto &row : styledRows) {
        SCOPED_TRACE(row.what);
        const ExportOverlay o = ExportOverlay::take(row.track.get(), item.snapshot(), 10, 25);
        EXPECT_FALSE(o.isEmpty());
        EXPECT_EQ(bool(o.pictures), !row.fromCues);
        ASSERT_EQ(bool(o.textCues), row.fromCues);
        if (row.fromCues) {
            ASSERT_EQ(o.textCues->cues.size(), 1);
            EXPECT_EQ(o.textCues->cues.first()->line, QStringLiteral("Changed"));
            EXPECT_EQ(o.textCues->style.fontSize, 80);
            EXPECT_TRUE(o.textCues->useTitleSafeArea);
        }
    }
}

TEST(ExportQueueItem, ProgressFromAnotherThreadArrivesOnTheMainThread)
{
    ExportQueueItem item;
    std::thread([&item] { item.progressChanged(0.25); }).join();
    EXPECT_EQ(item.progress(), 0); // posted, not applied on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(item.progress(), 0.25);
}

TEST(ExportStarter, OutputNames)
{
    EXPECT_EQ(exportFileName(QStringLiteral("/m/Holiday.mkv"), QStringLiteral("eng"), QStringLiteral("mp4")),
              QStringLiteral("Holiday.eng.mp4"));
    EXPECT_EQ(exportFileName(QStringLiteral("/m/Holiday.mkv"), QString(), QStringLiteral("mp4")),
              QStringLiteral("Holiday.mp4"));
    EXPECT_EQ(exportFileName(QStringLiteral("/m/My.Holiday.2019.mkv"), QString(), QStringLiteral("mov")),
              QStringLiteral("My.Holiday.2019.mov"));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Holiday.eng.mp4"));
    auto none = [](const QString &) { return false; };
    EXPECT_EQ(uniqueOutputPath(target, none), target);
    QFile(target).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueOutputPath(target, none), dir.filePath(QStringLiteral("Holiday.eng_1.mp4")));
    QDir().mkdir(dir.filePath(QStringLiteral("Holiday.eng_1.mp4"))); // a folder counts as taken
    EXPECT_EQ(uniqueOutputPath(target, none), dir.filePath(QStringLiteral("Holiday.eng_2.mp4")));
    // Outputs of queued jobs count as taken.
    auto queued = [&](const QString &p) { return p == dir.filePath(QStringLiteral("Holiday.eng_2.mp4")); };
    EXPECT_EQ(uniqueOutputPath(target, queued), dir.filePath(QStringLiteral("Holiday.eng_3.mp4")));
    // All 256 numbered names taken: no name, nothing touched.
    auto all = [](const QString &) { return true; };
    EXPECT_TRUE(uniqueOutputPath(target, all).isEmpty());
    // A movie name with placeholder-like text keeps it in the numbered name.
    const QString percent = dir.filePath(QStringLiteral("50%1 off %2.eng.mp4"));
    QFile(percent).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueOutputPath(percent, none), dir.filePath(QStringLiteral("50%1 off %2.eng_1.mp4")));
}

TEST(ExportStarter, SizeAnswers)
{
    EXPECT_FALSE(canExportTo720p({640, 480}));
    EXPECT_TRUE(canExportTo720p({641, 480}));
    EXPECT_TRUE(canExportTo720p({640, 481}));
    EXPECT_FALSE(canExportTo1080p({1280, 720}));
    EXPECT_TRUE(canExportTo1080p({1920, 1080}));
}

TEST(ExportFinishing, LogNamesKindsAndChapters)
{
    const QDateTime end(QDate(2024, 3, 5), QTime(9, 7, 3));
    EXPECT_EQ(ExportQueueItem::exportLogFileName(end), QStringLiteral("Export Log 2024-03-05_9-07-03.txt"));

    const std::pair<std::optional<int>, int> kinds[]
        = {{0, 9}, {1, 10}, {2, 0}, {3, 21}, {4, 23}, {7, 9}, {std::nullopt, 9}};
    for (const auto &[kind, code] : kinds)
        EXPECT_EQ(mediaKindForTMDbKind(kind), code) << kind.value_or(-1);

    const QList<MP4ChapterItem> items = chapterItemsForChapters({{83.4567, 90, QStringLiteral("Middle")}});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().timestamp, 83456u);
    EXPECT_EQ(items.first().title, QStringLiteral("Middle"));
}

// The room an export asks for, against sizes measured on real exports: an estimate must not
// fall below them, nor lie far above them (a needless refusal on a disk with room enough).
TEST(ExportSpace, EstimatesCoverMeasuredSizes)
{
    // A 45-minute movie: the 720p preset wrote 1.1 GB.
    const QString t720
        = QStringLiteral("-y -i {INFILE} -vcodec libx264 -preset medium -crf 21 -pix_fmt yuv420p -s 1280x720 "
                         "-acodec aac -b:a 160k {OUTFILE}.mp4");
    const qint64 out = estimatedOutputBytes(t720, QSize(1280, 720), 2700, 900 << 20);
    EXPECT_GE(out, qint64(1100) << 20);
    EXPECT_LE(out, qint64(2500) << 20);
    // A copied stream takes the source's rate; no audio adds none.
    const QString copy = QStringLiteral("-y -i {INFILE} -vcodec copy -an {OUTFILE}.mkv");
    EXPECT_EQ(estimatedOutputBytes(copy, QSize(1920, 1080), 100, 50 << 20), qint64(50) << 20);
    EXPECT_EQ(withMargin(0), qint64(64) << 20);

    // A header claiming an absurd length asks for more room than any disk has; neither the
    // estimate nor its margin wraps around to a small or negative size.
    for (const double seconds : {1e300, std::numeric_limits<double>::infinity()}) {
        const qint64 absurd = estimatedOutputBytes(t720, QSize(1280, 720), seconds, 900 << 20);
        EXPECT_GT(absurd, qint64(1) << 60) << seconds;
        EXPECT_GT(withMargin(absurd), absurd) << seconds;
    }
}
