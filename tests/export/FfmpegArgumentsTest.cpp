// The ffmpeg argument builder: every worked example of the export path, one row each, and
// paths that a shell or ffmpeg's option parser would misread.
#include "export/FfmpegArguments.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/eval.h>
}

namespace {

// The builder is expected to replace the whole {OUTFILE}.mp4 token with the output path, so
// /exports/OUT.mp4 does not gain a second extension. The 1280x720 after -s acts as a box the
// picture must fit in, not as an exact size.
const QString kTemplate = QStringLiteral("-y -i {INFILE} -vcodec libx264 -s 1280x720 -acodec aac {OUTFILE}.mp4");

// Rows are filled by position, so a new field belongs at the end with a default, or every row must
// be adjusted. The expected pointers are borrowed: the strings behind them must outlive the table.
struct Row {
    const char *name;
    // Fitting keeps the aspect ratio and does not enlarge: 1440x1080 is scaled by 720/1080 to
    // 960x720, 1920x800 would be 1280x533.3 and becomes the even 1280x532, and 720x576 already
    // fits.
    QSizeF natural;
    // The picture is fitted first and padded to the forced ratio afterwards, so the padded frame
    // may be taller than the template's limit. For 1920x1080 forced to 1920x1440 the picture is
    // 1280x720, the frame is 1280*1440/1920 = 960 high, and the bars are (960-720)/2 = 120 each.
    std::optional<QSizeF> forced;
    int audioTracks;
    // Independent of the track count: -an appears when no track is current, while -map 0:a depends
    // on the file having audio tracks and is written only beside a filter graph.
    bool currentAudio;
    bool subtitles;
    // Subtitles without an overlay file mean the first pass, which yields a render size but no
    // arguments. With both set, the overlay becomes the second input and is blended in through the
    // filter graph.
    bool overlay;
    // Seconds, positive for later. It moves both the overlay's timestamps and the stretches in
    // which it is enabled: a span from 1000 ms with offset 1.5 starts at 2.5 s, less the 2 ms
    // margin, giving 2.498.
    double offset;
    const char *expected; // joined with single spaces; "" when the overlay must be rendered first
    QSize renderSize;
    // Rows that set spans have to spell out kTemplate here, because aggregate initialisation
    // cannot skip a field.
    QString tmpl = kTemplate;
    // No value and an empty list differ: without a value the overlay filter has no enable option
    // and blends throughout, while an empty list says nothing is drawn and gives enable='0'.
    std::optional<QList<OverlaySpan>> spans = {};
};

// Uses fixed paths without spaces, because the rows are compared after joining the arguments with
// spaces.
FfmpegArgumentsInput inputFor(const Row &r)
{
    FfmpegArgumentsInput in;
    in.ffmpegArguments = r.tmpl;
    in.infilePath = QStringLiteral("/movies/IN.mkv");
    in.outfilePath = QStringLiteral("/exports/OUT.mp4");
    in.overlayPath = QStringLiteral("/scratch/OVL.ap4h");
    in.naturalSize = r.natural;
    in.forcedSize = r.forced;
    in.audioTrackCount = r.audioTracks;
    in.hasCurrentAudioTrack = r.currentAudio;
    in.hasCurrentSubtitleTrack = r.subtitles;
    in.overlayExists = r.overlay;
    in.subtitlesTimeOffset = r.offset;
    in.overlayShownSpans = r.spans;
    return in;
}

} // namespace

TEST(FfmpegArguments, WorkedExamples)
{
    // The %1 takes the subtitle chain, the only part of the graph that differs between the offset
    // rows.
    const QString graph1280 = QStringLiteral(
        "[0]scale=1280:720[video],%1,[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1[output]");
    const std::string withOverlay
        = QStringLiteral("-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac "
                         "-filter_complex %1 -map [output] -map 0:a /exports/OUT.mp4")
              .toStdString();
    auto overlayLine = [&](const char *subtitleChain) {
        // The inner arg fills the subtitle chain into the graph, and the outer one puts the
        // finished graph into the command line, which has a %1 of its own.
        return QString::fromStdString(withOverlay).arg(graph1280.arg(QLatin1String(subtitleChain))).toStdString();
    };
    // These four strings must stay alive until the loop below has finished, since the rows keep
    // only their c_str() pointers.
    const std::string plain = overlayLine("[1]scale=1280:-1[subtitle]");
    const std::string later = overlayLine("[1]setpts=PTS+1.5/TB,scale=1280:-1[subtitle]");
    const std::string earlier = overlayLine("[1]setpts=PTS-0.5/TB,scale=1280:-1[subtitle]");
    // An offset of 0.04 prints as +0.0 with one decimal, yet the setpts step is still expected.
    // Only an offset of exactly 0 leaves it out, as in the plain line.
    const std::string tiny = overlayLine("[1]setpts=PTS+0.0/TB,scale=1280:-1[subtitle]");

    // When a filter graph is present it does the scaling, so the expected lines drop -s and its
    // value; without a graph -s stays, rewritten to the fitted size. A size token such as hd720,
    // which has no x to split at, counts as no limit, so that row keeps 1920x1080.
    const Row rows[] = {
        {"no subtitles",
         {1920, 1080},
         {},
         1,
         true,
         false,
         false,
         0,
         "-y -i /movies/IN.mkv -vcodec libx264 -s 1280x720 -acodec aac /exports/OUT.mp4",
         {1280, 720}},
        {"subtitles, first pass renders", {1920, 1080}, {}, 1, true, true, false, 0, "", {1280, 720}},
        {"subtitles, second pass", {1920, 1080}, {}, 1, true, true, true, 0, plain.c_str(), {1280, 720}},
        {"offset 1.5", {1920, 1080}, {}, 1, true, true, true, 1.5, later.c_str(), {1280, 720}},
        {"offset -0.5", {1920, 1080}, {}, 1, true, true, true, -0.5, earlier.c_str(), {1280, 720}},
        {"offset 0.04", {1920, 1080}, {}, 1, true, true, true, 0.04, tiny.c_str(), {1280, 720}},
        {"1440x1080 fits by height",
         {1440, 1080},
         {},
         1,
         true,
         false,
         false,
         0,
         "-y -i /movies/IN.mkv -vcodec libx264 -s 960x720 -acodec aac /exports/OUT.mp4",
         {960, 720}},
        {"1920x800 made even",
         {1920, 800},
         {},
         1,
         true,
         false,
         false,
         0,
         "-y -i /movies/IN.mkv -vcodec libx264 -s 1280x532 -acodec aac /exports/OUT.mp4",
         {1280, 532}},
        {"720x576 never enlarged",
         {720, 576},
         {},
         1,
         true,
         false,
         false,
         0,
         "-y -i /movies/IN.mkv -vcodec libx264 -s 720x576 -acodec aac /exports/OUT.mp4",
         {720, 576}},
        {"no audio, forced 4:3 letter-box",
         {1920, 1080},
         QSizeF(1920, 1440),
         0,
         false,
         false,
         false,
         0,
         "-y -i /movies/IN.mkv -vcodec libx264 -an -acodec aac -filter_complex "
         "[0]scale=1280:720,pad=1280:960:0:120[output] -map [output] /exports/OUT.mp4",
         {1280, 960}},
        {"1440x1080 forced 16:9, first pass",
         {1440, 1080},
         QSizeF(1920, 1080),
         1,
         true,
         true,
         false,
         0,
         "",
         {1280, 720}},
        // Pillar-box: the overlay is rendered at the padded size and scaled to the padded width.
        {"1440x1080 forced 16:9 with overlay",
         {1440, 1080},
         QSizeF(1920, 1080),
         1,
         true,
         true,
         true,
         0,
         "-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac -filter_complex "
         "[0]scale=960:720,pad=1280:720:160:0[video],[1]scale=1280:-1[subtitle],"
         "[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1[output] -map [output] -map 0:a "
         "/exports/OUT.mp4",
         {1280, 720}},
        {"audio tracks, none current",
         {1920, 1080},
         {},
         2,
         false,
         true,
         true,
         0,
         "-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -an -acodec aac -filter_complex "
         "[0]scale=1280:720[video],[1]scale=1280:-1[subtitle],"
         "[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {1280, 720}},
        {"size token without x",
         {1920, 1080},
         {},
         1,
         true,
         true,
         true,
         0,
         "-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac -filter_complex "
         "[0]scale=1920:1080[video],[1]scale=1920:-1[subtitle],"
         "[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {1920, 1080},
         QStringLiteral("-y -i {INFILE} -vcodec libx264 -s hd720 -acodec aac {OUTFILE}.mp4")},
        // Without a size limit a forced ratio still pads the picture at its own size.
        {"no size limit, forced ratio",
         {1920, 1080},
         QSizeF(1920, 1440),
         1,
         true,
         false,
         false,
         0,
         "-y -i /movies/IN.mkv -vcodec libx264 -acodec aac -filter_complex "
         "[0]scale=1920:1080,pad=1920:1440:0:180[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {1920, 1440},
         QStringLiteral("-y -i {INFILE} -vcodec libx264 -acodec aac {OUTFILE}.mp4")},
        // Without a size limit an odd size is made even, which the 4:2:0 encoders need.
        {"no size limit, odd size",
         {853, 480},
         {},
         1,
         true,
         false,
         false,
         0,
         "-y -i /movies/IN.mkv -vcodec libx264 -acodec aac -filter_complex [0]scale=852:480[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {852, 480},
         QStringLiteral("-y -i {INFILE} -vcodec libx264 -acodec aac {OUTFILE}.mp4")},
        {"no size limit, odd size, overlay",
         {853, 481},
         {},
         1,
         true,
         true,
         true,
         0,
         "-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac -filter_complex "
         "[0]scale=852:480[video],[1]scale=852:-1[subtitle],"
         "[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {852, 480},
         QStringLiteral("-y -i {INFILE} -vcodec libx264 -acodec aac {OUTFILE}.mp4")},
        // Where the overlay draws something is known: it is blended only there (2 ms wider),
        // shifted as the overlay is.
        {"drawn stretches known",
         {1920, 1080},
         {},
         1,
         true,
         true,
         true,
         0,
         "-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac -filter_complex "
         "[0]scale=1280:720[video],[1]scale=1280:-1[subtitle],"
         "[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1:"
         "enable='if(lt(t,3.498),between(t,0.498,2.502),between(t,3.498,5.502))'[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {1280, 720},
         kTemplate,
         QList<OverlaySpan>{{500, 2500}, {3500, 5500}}},
        {"drawn to the end, offset 1.5",
         {1920, 1080},
         {},
         1,
         true,
         true,
         true,
         1.5,
         "-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac -filter_complex "
         "[0]scale=1280:720[video],[1]setpts=PTS+1.5/TB,scale=1280:-1[subtitle],"
         "[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1:enable='gte(t,2.498)'[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {1280, 720},
         kTemplate,
         QList<OverlaySpan>{{1000, OverlaySpan::kEndless}}},
        {"nothing drawn",
         {1920, 1080},
         {},
         1,
         true,
         true,
         true,
         0,
         "-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac -filter_complex "
         "[0]scale=1280:720[video],[1]scale=1280:-1[subtitle],"
         "[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1:"
         "enable='0'[output] -map [output] -map 0:a /exports/OUT.mp4",
         {1280, 720},
         kTemplate,
         QList<OverlaySpan>{}},
    };

    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const FfmpegArgumentsResult res = buildFfmpegArguments(inputFor(r));
        // Checked before the branch because the first pass has to report the size too, although it
        // returns no arguments.
        EXPECT_EQ(res.renderSize, r.renderSize);
        if (*r.expected == '\0') {
            EXPECT_TRUE(res.needsOverlay);
            EXPECT_TRUE(res.arguments.isEmpty());
        } else {
            EXPECT_FALSE(res.needsOverlay);
            // Joining hides where one argument ends and the next begins, so a path split at a
            // space would go unnoticed here; the path test below checks single arguments instead.
            EXPECT_EQ(res.arguments.join(QLatin1Char(' ')).toStdString(), std::string(r.expected));
        }
    }
}

// The timeline expression, evaluated by ffmpeg's own expression evaluator: true wherever a
// span shows (never false inside one), false well away from every span, and short however many
// spans a long film has.
TEST(FfmpegArguments, EnableExpressionHoldsExactlyTheDrawnStretches)
{
    struct Case {
        const char *name;
        QList<OverlaySpan> spans;
        // In seconds, whereas the spans are in milliseconds.
        double shift;
        // Upper bound on separate windows in the expression. With more spans than this, neighbours
        // are merged across their gaps, so the overlay may be enabled where nothing is drawn but
        // must not be disabled inside a span.
        int maxWindows;
        bool exact; // no windows merged: false away from every span
    };
    QList<OverlaySpan> film; // 3 hours: a cue of 2.2 s every 3.1 s, some touching
    // The loop makes 3484 cues, so a limit of 4000 needs no merging while 1024 and 7 force it.
    // Every seventh cue lasts the full 3100 ms and ends exactly where the next begins, for example
    // 1000 to 4100; the others leave a gap of 900 ms.
    for (qint64 t = 1000; t < 3 * 3600 * 1000; t += 3100)
        film.push_back({t, t + ((t / 3100) % 7 == 0 ? 3100 : 2200)});
    // The span 1500 to 1800 lies inside 1000 to 2000, and the endless one from 4000 swallows 9000
    // to 9500, so sorting by start alone is not enough: the furthest end reached so far has to
    // count.
    QList<OverlaySpan> unsorted{{9000, 9500}, {1000, 2000}, {1500, 1800}, {4000, OverlaySpan::kEndless}};
    const Case cases[] = {
        {"one span", {{1000, 2000}}, 0, 1024, true},
        {"shifted earlier", {{1000, 2000}, {2600, 2700}}, -0.5, 1024, true},
        {"unsorted, nested and endless", unsorted, 0.3, 1024, true},
        {"empty and reversed spans are ignored", {{500, 500}, {900, 800}, {3000, 3040}}, 0, 1024, true},
        {"a long film, in step", film, 0, 4000, true},
        {"a long film, shortest gaps closed", film, 0, 1024, false},
        {"a long film in few windows", film, 1.2, 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString expr = overlayEnableExpression(c.spans, c.shift, c.maxWindows);
        // The case with 4000 windows is exempt, as it exists to check exactness rather than
        // length.
        if (c.maxWindows <= 1024)
            EXPECT_LT(expr.size(), 64 * 1024);
        AVExpr *parsed = nullptr;
        // The name list ends with a null pointer, and its order fixes the order of the values
        // passed at evaluation; with the single name t, the address of one double serves as the
        // value array.
        static const char *const names[] = {"t", nullptr};
        ASSERT_GE(
            av_expr_parse(&parsed, expr.toUtf8().constData(), names, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0)
            << expr.left(200).toStdString();
        // The expression is parsed once and evaluated for each sample; any non-zero result counts
        // as enabled.
        auto enabled = [&](double t) { return av_expr_eval(parsed, &t, nullptr) != 0; };
        // A plain linear search over the original spans, kept independent of the sorting and
        // merging under test. A positive margin widens each span at both ends.
        auto inSpan = [&](double t, double margin) {
            for (const OverlaySpan &s : c.spans) {
                const double b = double(s.beginMs) / 1000 + c.shift - margin;
                const double e
                    = s.endMs == OverlaySpan::kEndless ? INFINITY : double(s.endMs) / 1000 + c.shift + margin;
                // Empty and reversed spans are skipped here as well, so the check expects nothing
                // to be shown for them.
                if (s.endMs > s.beginMs && t >= b && t <= e)
                    return true;
            }
            return false;
        };
        int checkedOutside = 0;
        // Starting at -1 covers times before the film, and the end lies past the last cue. The
        // coarse step keeps the long film to about 79,000 samples, each searched through 3484
        // spans, and still lands several times in every 0.9 s gap.
        for (double t = -1; t < 3 * 3600 + 5; t += (c.spans.size() > 100 ? 0.137 : 0.001)) {
            // Windows are 2 ms wider than the spans, so the expression must hold up to 1.5 ms
            // outside a span and, in exact cases, fail beyond 2.5 ms. The band between is left
            // unchecked, which absorbs rounding at the edges.
            if (inSpan(t, 0.0015))
                ASSERT_TRUE(enabled(t)) << t;
            else if (c.exact && !inSpan(t, 0.0025) && ++checkedOutside)
                ASSERT_FALSE(enabled(t)) << t;
        }
        // Guards against an exact case passing without a single sample outside the spans; the
        // pre-increment above is always non-zero, so it counts without affecting the condition.
        if (c.exact)
            EXPECT_GT(checkedOutside, 0);
        av_expr_free(parsed);
    }
    // The constant 0 is false at every time, which matches the row where nothing is drawn.
    EXPECT_EQ(overlayEnableExpression({}, 0), QStringLiteral("0"));
}

// Arguments are compared one by one, so quotes, spaces and $ must come through unchanged and
// unescaped. A leading dash would read as an option and a leading http: as a protocol, so such
// paths get a file: prefix; an absolute path starts with a slash and needs none.
TEST(FfmpegArguments, PathsStaySingleArgumentsAndNeverLookLikeOptions)
{
    FfmpegArgumentsInput in;
    in.ffmpegArguments = kTemplate;
    in.naturalSize = QSizeF(640, 480);
    in.audioTrackCount = 1;
    in.hasCurrentAudioTrack = true;
    in.infilePath = QStringLiteral("-movie \"quoted\" 'single' $HOME.mkv");
    in.outfilePath = QStringLiteral("/out dir/a \"b\" $c.mp4");
    const FfmpegArgumentsResult res = buildFfmpegArguments(in);
    // The template has ten tokens and no filter graph is needed, so a path split at its spaces
    // would raise the count. Index 2 is the input path, after -y and -i.
    ASSERT_EQ(res.arguments.size(), 10);
    EXPECT_EQ(res.arguments.at(2), QStringLiteral("file:-movie \"quoted\" 'single' $HOME.mkv"));
    EXPECT_EQ(res.arguments.last(), QStringLiteral("/out dir/a \"b\" $c.mp4"));
    EXPECT_EQ(ffmpegPathArgument(QStringLiteral("/abs/-x.mkv")), QStringLiteral("/abs/-x.mkv"));
    EXPECT_EQ(ffmpegPathArgument(QStringLiteral("http:x.mkv")), QStringLiteral("file:http:x.mkv"));
}

// With a natural size of 0x0 any scale or ratio computed from it would divide by zero. The builder
// must return an empty render size instead, even with a subtitle track that asks for an overlay.
TEST(FfmpegArguments, ZeroSizedMovieDoesNotDivideByZero)
{
    FfmpegArgumentsInput in;
    in.ffmpegArguments = kTemplate;
    in.naturalSize = QSizeF(0, 0);
    in.hasCurrentSubtitleTrack = true;
    const FfmpegArgumentsResult res = buildFfmpegArguments(in);
    EXPECT_TRUE(res.renderSize.isEmpty());
}
