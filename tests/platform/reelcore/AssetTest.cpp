/*
 * Opens short movies made with ffmpeg through FFAsset::initWithURL and checks what the asset
 * reports: streams, languages, size, duration, chapters, container name and the error for input
 * that cannot be opened. Embedded subtitles arrive later through a callback, so tests that need
 * them go through readEmbedded, which runs the event loop until the tracks come. Tests on the
 * AssetTest fixture are skipped when ffmpeg is not installed. Those declared with plain TEST call
 * text and naming functions directly and need no media. Generated files go to a scratch place
 * under fixed names, so each test uses names of its own.
 */
#include "platform/reelcore/EmbeddedSubtitles.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFLanguages.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The list ends right after the input, so callers can append further inputs and then output
// options. ffmpeg applies options to the next file named on the command line, which makes that
// order matter. With the defaults the pattern runs 5 s at 25 frames a second, 125 frames.
QStringList videoInput(const QString &size = QStringLiteral("160x120"), int seconds = 5)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size).arg(seconds)};
}

// The tone carries no language tag, and MovieWithOnlyVideoOrOnlyAudioOpens relies on that when it
// expects an empty language name.
QStringList audioInput(int seconds = 5)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
}

// Output options, so they must follow the last input. The pixel format is given because the test
// pattern is RGB and libx264 would otherwise keep full colour resolution, a less common kind of
// H.264.
const QStringList kX264 = {QStringLiteral("-c:v"),      QStringLiteral("libx264"),  QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};

QString writeFile(const QString &name, const QByteArray &bytes)
{
    return TestMedia::writeFile(TestMedia::scratchPath(name), bytes);
}

// The code a track keeps for a stream's language: two letters when the table knows them.
QString expectedTrackCode(const QString &fileCode)
{
    // The expected code is looked up and not written out, so the tests follow the language table
    // in use: "ger" becomes "de" if its record holds that two-letter code, and stays "ger" when
    // there is no record or the record has no short code.
    const FFLanguageRecord *rec = lang_for_code_s(fileCode);
    return rec && !rec->code2.isEmpty() ? rec->code2 : fileCode;
}

class AssetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so the bodies can call
        // ffmpeg without checking again.
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
};

// The tracks the asset's embedded streams read into; empty when none came back in time.
QList<FFSubtitleTrackPtr> readEmbedded(FFAsset &asset)
{
    // The callback owns a share of the result. If the wait below times out and the callback runs
    // later, it still writes into live memory and not into a finished stack frame. The optional
    // tells "not handed back yet" from "handed back an empty list".
    auto read = std::make_shared<std::optional<QList<FFSubtitleTrackPtr>>>();
    asset.readEmbeddedSubtitles([read](const QList<FFSubtitleTrackPtr> &tracks) { *read = tracks; });
    // Waiting this way keeps the event loop turning, which a plain sleep would not do. EXPECT is
    // used because the ASSERT macros return without a value and cannot stand in a function that
    // returns a list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return read->has_value(); }, 20000));
    // After a timeout this gives an empty list, so the size checks in the callers stop the test
    // before they take a first element.
    return read->value_or(QList<FFSubtitleTrackPtr>());
}

} // namespace

TEST_F(AssetTest, DescribesTheStandardMovie)
{
    // A successful open must leave the error null, which is checked below along with the returned
    // asset.
    Error error;
    auto asset = FFAsset::initWithURL(TestMedia::standardMovie(), &error);
    ASSERT_NE(asset, nullptr) << error.localizedDescription().toStdString();
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(asset->hasVideo());
    EXPECT_EQ(asset->naturalSize(), QSizeF(320, 240));
    EXPECT_NEAR(asset->duration(), 6.0, 0.1);

    const QList<FFAudioTrackPtr> audio = asset->audioTracks();
    ASSERT_EQ(audio.size(), 2);
    // The index counts the streams of the file, not the audio tracks, so the first audio track has
    // 1 and the second 2.
    EXPECT_EQ(audio[0]->streamIndex, 1);
    EXPECT_EQ(audio[0]->languageCode, QStringLiteral("eng"));
    EXPECT_EQ(audio[0]->language, languageDisplayName(QStringLiteral("eng")));
    // The comparison above would also pass if both names were empty, so the name is checked on its
    // own.
    EXPECT_FALSE(audio[0]->language.isEmpty());
    EXPECT_EQ(audio[1]->streamIndex, 2);
    // Audio tracks keep the three-letter code as the file has it. Embedded subtitle tracks differ:
    // theirs is shortened where the table allows, see expectedTrackCode.
    EXPECT_EQ(audio[1]->languageCode, QStringLiteral("fre"));
    EXPECT_EQ(audio[1]->codecName, QStringLiteral("aac"));
    // The first audio track is current right after opening, and it is the same object that
    // audioTracks lists.
    EXPECT_EQ(asset->currentAudioTrack(), audio[0]);

    const QList<FFChapter> chapters = asset->chaptersArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[0].title, QStringLiteral("Opening"));
    EXPECT_NEAR(chapters[0].beginTime, 0.0, 1e-3);
    EXPECT_EQ(chapters[1].title, QStringLiteral("Ending"));
    EXPECT_NEAR(chapters[1].beginTime, 3.0, 1e-3);
    EXPECT_NEAR(chapters[1].endTime, 6.0, 1e-3);

    // The movie does hold a subtitle stream, index 3, which EmbeddedTextSubtitlesBecomeTracks
    // reads. An empty list here therefore shows that opening alone does not load it.
    EXPECT_TRUE(asset->subtitleTracks().isEmpty()) << "embedded streams are read only when asked";
}

TEST_F(AssetTest, StatusBecomesReadyOnceOnTheNextLoopTurn)
{
    auto asset = FFAsset::initWithURL(TestMedia::standardMp4(), nullptr);
    ASSERT_NE(asset, nullptr);
    // The spy can be attached after initWithURL has returned because the change is announced from
    // the event loop, which has not run since. The status must still be Unknown at this point.
    QSignalSpy spy(asset.get(), &FFAsset::statusChanged);
    EXPECT_EQ(asset->status(), FFAsset::Unknown);
    ASSERT_TRUE(spy.wait(5000));
    // wait() returns at the first signal. The extra 50 ms give a second one time to arrive, so the
    // count of 1 means something.
    QTest::qWait(50);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), int(FFAsset::ReadyToPlay));
    EXPECT_EQ(asset->status(), FFAsset::ReadyToPlay);
    EXPECT_TRUE(asset->error().isNull());
}

TEST_F(AssetTest, NaturalSizeAppliesSampleAspectRatioAndRotation)
{
    // The picture is stored as 160x120 with pixels twice as wide as high, so it should be shown as
    // 320x120.
    const QString anamorphic
        = TestMedia::generate(QStringLiteral("asset-sar2.mkv"),
                              videoInput(QStringLiteral("160x120"), 1)
                                  + QStringList{QStringLiteral("-vf"), QStringLiteral("setsar=2")} + kX264);
    ASSERT_FALSE(anamorphic.isEmpty());
    // Made from the first file by copying the stream, so the stored pixels and their 2:1 shape
    // stay the same and only the rotation is added.
    const QString rotated
        = TestMedia::generate(QStringLiteral("asset-sar2-rot90.mp4"),
                              {QStringLiteral("-i"), anamorphic, QStringLiteral("-c"), QStringLiteral("copy"),
                               QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")});
    ASSERT_FALSE(rotated.isEmpty());

    // The aspect ratio applies before the rotation: 160x120 widens to 320x120, then a quarter turn
    // swaps the sides to 120x320. Turning first and widening afterwards would give 240x160, which
    // the second row would catch.
    struct Row {
        QString path;
        QSizeF size;
    } rows[] = {
        {anamorphic, QSizeF(320, 120)},
        {rotated, QSizeF(120, 320)},
    };
    for (const Row &r : rows) {
        auto asset = FFAsset::initWithURL(r.path, nullptr);
        ASSERT_NE(asset, nullptr) << r.path.toStdString();
        EXPECT_EQ(asset->naturalSize(), r.size) << r.path.toStdString();
    }
}

TEST_F(AssetTest, MovieWithOnlyVideoOrOnlyAudioOpens)
{
    const QString videoOnly = TestMedia::generate(QStringLiteral("asset-video-only.mkv"), videoInput() + kX264);
    const QString audioOnly
        = TestMedia::generate(QStringLiteral("asset-audio-only.mka"),
                              audioInput() + QStringList{QStringLiteral("-c:a"), QStringLiteral("flac")});
    ASSERT_FALSE(videoOnly.isEmpty());
    ASSERT_FALSE(audioOnly.isEmpty());

    Error error;
    auto video = FFAsset::initWithURL(videoOnly, &error);
    ASSERT_NE(video, nullptr) << error.localizedDescription().toStdString();
    EXPECT_TRUE(video->hasVideo());
    EXPECT_TRUE(video->audioTracks().isEmpty());
    // Without audio there is no current track, so callers must be ready for null.
    EXPECT_EQ(video->currentAudioTrack(), nullptr);
    EXPECT_TRUE(video->chaptersArray().isEmpty());

    auto audio = FFAsset::initWithURL(audioOnly, &error);
    ASSERT_NE(audio, nullptr) << error.localizedDescription().toStdString();
    EXPECT_FALSE(audio->hasVideo());
    // QSizeF counts as empty when either side is zero or negative, so the check holds for a zero
    // size and for an invalid one alike.
    EXPECT_TRUE(audio->naturalSize().isEmpty());
    ASSERT_EQ(audio->audioTracks().size(), 1);
    EXPECT_TRUE(audio->audioTracks()[0]->language.isEmpty()) << "no language tag, no name";
    EXPECT_NEAR(audio->duration(), 5.0, 0.1);
}

TEST_F(AssetTest, FilesThatAreNoMovieFailWithAReadableError)
{
    // The folder bears a movie extension, so its name alone cannot get it refused. mkpath also
    // succeeds when the folder is left from an earlier run.
    const QString dir = TestMedia::scratchPath(QStringLiteral("asset-a-folder.mkv"));
    QDir().mkpath(dir);
    QByteArray head;
    {
        QFile movie(TestMedia::standardMovie());
        ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
        // The first 300 bytes of a real Matroska movie: it starts as a movie should and then
        // breaks off.
        head = movie.read(300);
    }
    // A well-formed Matroska file with a subtitle stream and nothing else. It can be opened as a
    // container, so the refusal has to come from looking at its streams.
    const QString subtitlesOnly
        = TestMedia::generate(QStringLiteral("asset-subtitles-only.mkv"),
                              {QStringLiteral("-i"), TestMedia::fixturePath(QStringLiteral("reelcore/styled.ass")),
                               QStringLiteral("-c:s"), QStringLiteral("ass")});
    ASSERT_FALSE(subtitlesOnly.isEmpty());

    // The field mentions is a fragment the message must contain. Left empty, as for the truncated
    // header, it leaves the wording open. Text under an mkv name and text under a txt name expect
    // different messages.
    struct Row {
        const char *what;
        QString path;
        QString mentions;
    } rows[] = {
        {"missing file", TestMedia::scratchPath(QStringLiteral("asset-no-such-file.mkv")),
         QStringLiteral("no such file")},
        {"folder", dir, QStringLiteral("not a movie file")},
        {"empty file", writeFile(QStringLiteral("asset-empty.mkv"), {}), QStringLiteral("empty")},
        {"text renamed", writeFile(QStringLiteral("asset-text.mkv"), "This is not a movie.\nJust some words.\n"),
         QStringLiteral("as a movie")},
        {"text file", writeFile(QStringLiteral("asset-notes.txt"), QByteArray("Reel two starts late.\n").repeated(200)),
         QStringLiteral("not a movie file")},
        {"truncated header", writeFile(QStringLiteral("asset-truncated.mkv"), head), QString()},
        {"subtitles only", subtitlesOnly, QStringLiteral("no video or audio")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A new error for each row, so that one left by the row before cannot satisfy the checks.
        Error error;
        auto asset = FFAsset::initWithURL(r.path, &error);
        ASSERT_EQ(asset, nullptr);
        EXPECT_EQ(error.domain, Error::mediaDomain());
        // The error carries the full path, while the text shown to the user needs to contain just
        // the file name.
        EXPECT_EQ(error.filePath(), r.path);
        const QString text = error.localizedDescription();
        EXPECT_TRUE(text.contains(QFileInfo(r.path).fileName())) << text.toStdString();
        if (!r.mentions.isEmpty()) {
            EXPECT_TRUE(text.contains(r.mentions, Qt::CaseInsensitive)) << text.toStdString();
        }
        EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());
    }
}

TEST_F(AssetTest, PreferredSubtitleTrackFollowsThePreferredLanguage)
{
    // An empty list must give null even when a language is preferred.
    EXPECT_EQ(preferredSubtitleTrack({}, QStringLiteral("en")), nullptr) << "no tracks, nothing chosen";

    QList<FFSubtitleTrackPtr> tracks;
    // A track that still carries its file's three-letter code matches its two-letter form.
    for (const char *code : {"fr", "en", "", "ger"}) {
        FFSubtitleTrackInit init;
        init.languageCode = QString::fromLatin1(code);
        // The tracks have no cues, since the choice under test depends on the language codes.
        tracks << FFSubtitleTrack::makeTextCues(init, {});
    }
    // Whether "de" can match "ger" depends on the language table, so the last row below asks it
    // and expects the fallback when German is missing.
    const bool tableKnowsGerman = lang_for_code_s(QStringLiteral("ger")) != nullptr;

    // Case and surrounding spaces in the preference are ignored. A language that no track has,
    // such as "ja", falls back to the first track. So does an empty preference: it must not pick
    // tracks[2], whose own code is empty.
    struct Row {
        QString preferred;
        FFSubtitleTrackPtr expected;
    } rows[] = {
        {QStringLiteral("en"), tracks[1]},
        {QStringLiteral("EN"), tracks[1]},
        {QStringLiteral(" en "), tracks[1]},
        {QStringLiteral("ja"), tracks[0]},
        {QString(), tracks[0]},
        {QStringLiteral("de"), tableKnowsGerman ? tracks[3] : tracks[0]},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.preferred.toStdString());
        EXPECT_EQ(preferredSubtitleTrack(tracks, r.preferred), r.expected);
    }
}

TEST(EmbeddedSubtitleText, AssMarkupBecomesPlainLines)
{
    // Eight commas come before the text, and later ones belong to it, as in "Hello, world". An
    // event with fewer fields gives nothing. Override blocks vanish, and so does the drawing
    // between \p1 and \p0, yet \pos, which also starts with \p, must not hide the word after it. A
    // brace that is never closed stays as text. Lines are trimmed, and empty ones at either end
    // are dropped.
    struct Row {
        const char *event;
        const char *text;
    } rows[] = {
        {"0,0,Default,,0,0,0,,Hello", "Hello"},
        {"0,0,Default,,0,0,0,,{\\an8}Hello, {\\i1}world{\\i0}", "Hello, world"},
        {"0,0,Default,,0,0,0,,Line one\\NLine two", "Line one\nLine two"},
        {"0,0,Default,,0,0,0,,  One \\N  Two  ", "One\nTwo"},
        {"0,0,Default,,0,0,0,,soft\\nbreak and\\hhard space", "soft break and hard space"},
        {"0,0,Default,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100{\\p0}Sign", "Sign"},
        {"0,0,Default,,0,0,0,,{\\pos(10,20)\\c&H00FF00&}Green", "Green"},
        {"0,0,Default,,0,0,0,,a {broken", "a {broken"},
        {"0,0,Default,,0,0,0,,\\N\\NOnly\\N", "Only"},
        {"0,0,Default,,0,0,0,,{\\b1}", ""},
        {"too,few,fields", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(plainTextFromAssEvent(QString::fromUtf8(r.event)), QString::fromUtf8(r.text)) << r.event;
}

TEST_F(AssetTest, EmbeddedTextSubtitlesBecomeTracks)
{
    const QString ass = TestMedia::fixturePath(QStringLiteral("reelcore/styled.ass"));
    auto movieWith = [&](const QString &name, const QString &codec) {
        // Both inputs come before the output options. The two maps take the video of input 0 and
        // the subtitles of input 1, in that order, so the subtitle stream gets index 1, as the
        // rows below expect.
        return TestMedia::generate(name,
                                   videoInput()
                                       + QStringList{QStringLiteral("-i"), ass, QStringLiteral("-map"),
                                                     QStringLiteral("0:v"), QStringLiteral("-map"),
                                                     QStringLiteral("1:s")}
                                       + kX264
                                       + QStringList{QStringLiteral("-c:s"), codec, QStringLiteral("-metadata:s:s:0"),
                                                     QStringLiteral("language=ger")});
    };
    struct Cue {
        QString text;
        double begin, end;
    };
    // The cues expected from styled.ass. Three rows share them, because the plain text and the
    // times should come out the same whichever codec the script was converted to.
    const QList<Cue> styled
        = {{QStringLiteral("Hello, world"), 1.0, 2.5}, {QStringLiteral("Line one\nLine two"), 3.0, 4.0}};
    struct Row {
        const char *what;
        QString path;
        int streamIndex;
        QString fileCode;
        QList<Cue> cues;
        SubtitleKind kind = SubtitleKind::TextCues; // ASS tracks draw from their script
    } rows[] = {
        {"subrip in Matroska",
         TestMedia::standardMovie(),
         3,
         QStringLiteral("eng"),
         {{QStringLiteral("First cue"), 1.0, 2.0}, {QStringLiteral("Second cue"), 3.0, 4.0}}},
        {"ass in Matroska", movieWith(QStringLiteral("asset-sub-ass.mkv"), QStringLiteral("ass")), 1,
         QStringLiteral("ger"), styled, SubtitleKind::StyledScript},
        {"mov_text in MP4", movieWith(QStringLiteral("asset-sub-movtext.mp4"), QStringLiteral("mov_text")), 1,
         QStringLiteral("ger"), styled},
        {"webvtt in Matroska", movieWith(QStringLiteral("asset-sub-webvtt.mkv"), QStringLiteral("webvtt")), 1,
         QStringLiteral("ger"), styled},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.path.isEmpty());
        // Each row opens its own asset, because an asset hands its embedded tracks back once, as
        // the end of the loop checks.
        auto asset = FFAsset::initWithURL(r.path, nullptr);
        ASSERT_NE(asset, nullptr);
        const QList<FFSubtitleTrackPtr> tracks = readEmbedded(*asset);
        ASSERT_EQ(tracks.size(), 1);
        const FFSubtitleTrackPtr track = tracks.first();
        EXPECT_TRUE(track->embedded());
        EXPECT_FALSE(track->loading());
        EXPECT_EQ(track->kind(), r.kind);
        // The script is there for the styled kind and null for the others. The cue checks below
        // run for both kinds, so a styled track must fill its plain cues as well.
        EXPECT_EQ(track->styledScript() != nullptr, r.kind == SubtitleKind::StyledScript);
        // An embedded track names the movie as its file, and the stream index tells which part of
        // that file it came from.
        EXPECT_EQ(track->filePath(), asset->filePath());
        EXPECT_EQ(track->streamIndex(), r.streamIndex);
        EXPECT_EQ(track->languageCode(), expectedTrackCode(r.fileCode));
        EXPECT_TRUE(asset->subtitleTracks().isEmpty()) << "the tracks are handed to the document, which adds them";
        // The loop below indexes both lists with the same counter, so a differing size has to stop
        // the test here.
        ASSERT_EQ(track->subtitlesArray().size(), r.cues.size());
        for (qsizetype i = 0; i < r.cues.size(); ++i) {
            EXPECT_EQ(track->subtitlesArray()[i]->line, r.cues[i].text);
            // ffmpeg shifts the streams of a movie with AAC audio by the encoder delay (23 ms).
            EXPECT_NEAR(track->subtitlesArray()[i]->begin_time, r.cues[i].begin, 0.03);
            EXPECT_NEAR(track->subtitlesArray()[i]->end_time, r.cues[i].end, 0.03);
        }
        // Asking again reads nothing: no worker runs, nothing is handed back.
        bool handedBackAgain = false;
        asset->readEmbeddedSubtitles([&](const QList<FFSubtitleTrackPtr> &) { handedBackAgain = true; });
        // Workers are waited for first and events handled second. The other way round, a result
        // queued by a worker that finished late would go unnoticed. The flag is a local captured
        // by reference, so nothing may be left running when the loop turn ends.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        EXPECT_FALSE(handedBackAgain);
    }
}

TEST_F(AssetTest, AssetGoingAwayWhileReadingSubtitlesIsSafe)
{
    for (int i = 0; i < 5; ++i) {
        auto asset = FFAsset::initWithURL(TestMedia::standardMovie(), nullptr);
        ASSERT_NE(asset, nullptr);
        // The callback captures nothing, so even a late call touches no dead variable; it just
        // records a failure.
        asset->readEmbeddedSubtitles(
            [](const QList<FFSubtitleTrackPtr> &) { ADD_FAILURE() << "handed back after going away"; });
        // The asset is dropped right after the read was requested, at a moment when the reader may
        // be waiting, running or done.
        asset.reset();
        // The pause grows from 0 to 40 ms over the rounds, which varies how far a reader gets
        // before the next movie is opened. It also runs the event loop, so a result handed back by
        // mistake would be delivered and seen.
        QTest::qWait(i * 10);
    }
    // The readers finish (or stop) with nothing left to hand their result to.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    // Delivers whatever the last readers may have queued, so that an unwanted call fails here and
    // not in a later test.
    QCoreApplication::processEvents();
}

// A movie whose timestamps start hours in plays, jumps to chapters and shows its cues on a
// clock that starts with the movie: 6 s long, chapters at 0 and 3 s, cues at 1 and 3 s.
TEST_F(AssetTest, MovieStartingLateIsTimedFromItsStart)
{
    // 36000 s is ten hours. The ts row starts 1.4 s later still, a lead that ffmpeg puts before
    // the first timestamp of a transport stream. The flags say what to check: without chapters the
    // list must be empty, while without cues the subtitles are not looked at.
    struct Row {
        const char *extension;
        double start;
        bool chapters;
        bool cues;
    } rows[] = {
        {"mkv", 36000, true, true}, // chapters in the movie's clock
        {"mp4", 36000, true, false}, // chapters counted from the beginning
        {"ts", 36001.4, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.extension);
        const QString path = TestMedia::startOffsetMovie(QString::fromLatin1(r.extension));
        ASSERT_FALSE(path.isEmpty());
        auto asset = FFAsset::initWithURL(path, nullptr);
        ASSERT_NE(asset, nullptr);
        // The AAC encoder delay makes the audio start 23 ms before the picture.
        EXPECT_NEAR(asset->startTime(), r.start, 0.05);
        // The duration is a length, not the last timestamp: 6 s, not 36006.
        EXPECT_NEAR(asset->duration(), 6.0, 0.1);

        const QList<FFChapter> chapters = asset->chaptersArray();
        ASSERT_EQ(chapters.size(), r.chapters ? 2 : 0);
        // Chapters in the movie's clock need the start taken off, 36003 - 36000 = 3, while those
        // counted from the beginning must be left alone or they would turn negative. The 0.03 s
        // allowed covers the 23 ms by which the audio leads.
        if (r.chapters) {
            EXPECT_NEAR(chapters[0].beginTime, 0.0, 0.03);
            EXPECT_NEAR(chapters[1].beginTime, 3.0, 0.03);
            EXPECT_NEAR(chapters[1].endTime, 6.0, 0.03);
        }
        if (r.cues) {
            const QList<FFSubtitleTrackPtr> tracks = readEmbedded(*asset);
            ASSERT_EQ(tracks.size(), 1);
            const QList<FFSubtitleItemPtr> cues = tracks.first()->subtitlesArray();
            ASSERT_EQ(cues.size(), 2);
            // Cue times get the same shift as the chapters: a cue stamped 36001 s appears at 1 s.
            EXPECT_NEAR(cues[0]->begin_time, 1.0, 0.03);
            EXPECT_NEAR(cues[1]->begin_time, 3.0, 0.03);
            EXPECT_NEAR(cues[1]->end_time, 4.0, 0.03);
        }
    }
}

TEST(ContainerNameTest, NamesTheFormatThatFFmpegReadsTogetherWithOthers)
{
    // One ffmpeg demuxer reads this whole family, so its name cannot tell an MP4 from a QuickTime
    // movie. The brand written in the file decides, and the extension is asked when there is none.
    const QString mov = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    const QString quickTime = QStringLiteral("QuickTime / MOV");
    // Brands have four characters, padded with spaces as in "qt  ", and are passed with the
    // padding. Extensions match in any case, as MOV and WebM show. When neither brand nor
    // extension settles it, the long name is used, and if that is missing too, the format name.
    struct Case {
        QString formatName;
        QString longName;
        QString brand;
        QString extension;
        QString expected;
    };
    const Case cases[] = {
        {mov, quickTime, QStringLiteral("isom"), QStringLiteral("mp4"), QStringLiteral("MP4")},
        {mov, quickTime, QStringLiteral("mp42"), QStringLiteral("m4v"), QStringLiteral("MP4")},
        {mov, quickTime, QStringLiteral("M4V "), QStringLiteral("m4v"), QStringLiteral("MPEG-4 Video")},
        {mov, quickTime, QStringLiteral("M4A "), QStringLiteral("m4a"), QStringLiteral("MPEG-4 Audio")},
        {mov, quickTime, QStringLiteral("qt  "), QStringLiteral("mov"), QStringLiteral("QuickTime")},
        {mov, quickTime, QStringLiteral("qt  "), QStringLiteral("mp4"), QStringLiteral("QuickTime")}, // the brand wins
        {mov, quickTime, QStringLiteral("3gp5"), QStringLiteral("3gp"), QStringLiteral("3GPP")},
        {mov, quickTime, QStringLiteral("3g2a"), QStringLiteral("3g2"), QStringLiteral("3GPP2")},
        {mov, quickTime, QString(), QStringLiteral("MOV"), QStringLiteral("QuickTime")},
        {mov, quickTime, QString(), QStringLiteral("mp4"), QStringLiteral("MP4")},
        {mov, quickTime, QString(), QStringLiteral("bin"), quickTime},
        {QStringLiteral("matroska,webm"), QStringLiteral("Matroska / WebM"), QString(), QStringLiteral("mkv"),
         QStringLiteral("Matroska")},
        {QStringLiteral("matroska,webm"), QStringLiteral("Matroska / WebM"), QString(), QStringLiteral("WebM"),
         QStringLiteral("WebM")},
        {QStringLiteral("avi"), QStringLiteral("AVI (Audio Video Interleaved)"), QString(), QStringLiteral("avi"),
         QStringLiteral("AVI (Audio Video Interleaved)")},
        {QStringLiteral("mpegts"), QString(), QString(), QStringLiteral("ts"), QStringLiteral("mpegts")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(containerDisplayName(c.formatName, c.longName, c.brand, c.extension), c.expected)
            << c.brand.toStdString() << " " << c.extension.toStdString();
    }
}

TEST_F(AssetTest, AnMp4IsNamedMp4)
{
    // The test above passes the brand and extension by hand. Here both have to come from a real
    // file, which checks that the asset collects them.
    const QString movie = TestMedia::generate(QStringLiteral("asset-container.mp4"), videoInput() + kX264);
    ASSERT_FALSE(movie.isEmpty());
    auto asset = FFAsset::initWithURL(movie, nullptr);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->containerName(), QStringLiteral("MP4"));
}
