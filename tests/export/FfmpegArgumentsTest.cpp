// The ffmpeg argument builder: every worked example of the export path, one row each, and
// paths that a shell or ffmpeg's option parser would misread.
#include "export/FfmpegArguments.h"

#include <gtest/gtest.h>

namespace {

const QString kTemplate = QStringLiteral("-y -i {INFILE} -vcodec libx264 -s 1280x720 -acodec aac {OUTFILE}.mp4");

struct Row {
    const char *name;
    QSizeF natural;
    std::optional<QSizeF> forced;
    int audioTracks;
    bool currentAudio;
    bool subtitles;
    bool overlay;
    double offset;
    const char *expected; // joined with single spaces; "" when the overlay must be rendered first
    QSize renderSize;
    QString tmpl = kTemplate;
};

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
    return in;
}

} // namespace

TEST(FfmpegArguments, WorkedExamples)
{
    const QString graph1280
        = QStringLiteral("[0]scale=1280:720[video],%1,[video][subtitle]overlay=0:main_h-overlay_h[output]");
    const std::string withOverlay
        = QStringLiteral("-y -i /movies/IN.mkv -i /scratch/OVL.ap4h -vcodec libx264 -acodec aac "
                         "-filter_complex %1 -map [output] -map 0:a /exports/OUT.mp4")
              .toStdString();
    auto overlayLine = [&](const char *subtitleChain) {
        return QString::fromStdString(withOverlay).arg(graph1280.arg(QLatin1String(subtitleChain))).toStdString();
    };
    const std::string plain = overlayLine("[1]scale=1280:-1[subtitle]");
    const std::string later = overlayLine("[1]setpts=PTS+1.5/TB,scale=1280:-1[subtitle]");
    const std::string earlier = overlayLine("[1]setpts=PTS-0.5/TB,scale=1280:-1[subtitle]");
    const std::string tiny = overlayLine("[1]setpts=PTS+0.0/TB,scale=1280:-1[subtitle]");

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
         "[video][subtitle]overlay=0:main_h-overlay_h[output] -map [output] -map 0:a /exports/OUT.mp4",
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
         "[0]scale=1280:720[video],[1]scale=1280:-1[subtitle],[video][subtitle]overlay=0:main_h-overlay_h[output] "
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
         "[0]scale=1920:1080[video],[1]scale=1920:-1[subtitle],[video][subtitle]overlay=0:main_h-overlay_h[output] "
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
         "[0]scale=852:480[video],[1]scale=852:-1[subtitle],[video][subtitle]overlay=0:main_h-overlay_h[output] "
         "-map [output] -map 0:a /exports/OUT.mp4",
         {852, 480},
         QStringLiteral("-y -i {INFILE} -vcodec libx264 -acodec aac {OUTFILE}.mp4")},
    };

    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const FfmpegArgumentsResult res = buildFfmpegArguments(inputFor(r));
        EXPECT_EQ(res.renderSize, r.renderSize);
        if (*r.expected == '\0') {
            EXPECT_TRUE(res.needsOverlay);
            EXPECT_TRUE(res.arguments.isEmpty());
        } else {
            EXPECT_FALSE(res.needsOverlay);
            EXPECT_EQ(res.arguments.join(QLatin1Char(' ')).toStdString(), std::string(r.expected));
        }
    }
}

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
    ASSERT_EQ(res.arguments.size(), 10);
    EXPECT_EQ(res.arguments.at(2), QStringLiteral("file:-movie \"quoted\" 'single' $HOME.mkv"));
    EXPECT_EQ(res.arguments.last(), QStringLiteral("/out dir/a \"b\" $c.mp4"));
    EXPECT_EQ(ffmpegPathArgument(QStringLiteral("/abs/-x.mkv")), QStringLiteral("/abs/-x.mkv"));
    EXPECT_EQ(ffmpegPathArgument(QStringLiteral("http:x.mkv")), QStringLiteral("file:http:x.mkv"));
}

TEST(FfmpegArguments, ZeroSizedMovieDoesNotDivideByZero)
{
    FfmpegArgumentsInput in;
    in.ffmpegArguments = kTemplate;
    in.naturalSize = QSizeF(0, 0);
    in.hasCurrentSubtitleTrack = true;
    const FfmpegArgumentsResult res = buildFfmpegArguments(in);
    EXPECT_TRUE(res.renderSize.isEmpty());
}
