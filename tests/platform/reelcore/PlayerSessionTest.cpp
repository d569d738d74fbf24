/*
 * Plays short generated movies through FFPlayerSession and checks what it reports back: load and
 * error signals, current time, rate, volume and the player's own properties. Most tests run on a
 * fixture whose open() makes an asset, gives a session a software renderer and waits until the
 * file is loaded; landsAt() then waits for a seek or step to settle. The waits run the Qt event
 * loop, and the session's state catches up with the player while they do. Tests about order, such
 * as a seek before loading or a step before a landing, hold those waits back on purpose.
 */
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFPlayerSession.h"
#include "support/TestMedia.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Upper limit for waits that are expected to succeed. They return as soon as their condition
// holds, so a large value costs time only when a test fails.
constexpr int kWaitMs = 15000;

// Video, a subtitle stream, then two audio streams: the audio streams' container indexes
// (2, 3) differ from the player's audio track ids (1, 2).
QString audioAfterSubtitlesMovie()
{
    // Each call adds one input, and ffmpeg numbers inputs in order: 0 is the picture, 1 the 440 Hz
    // tone, 2 the 880 Hz tone, and the styled.ass file added after them is 3. The -map arguments
    // rely on these numbers.
    auto lavfi = [](const QString &graph) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
    };
    // The order of the -map arguments sets the stream order: 0:v becomes stream 0, 3:s stream 1,
    // 1:a stream 2 and 2:a stream 3. The metadata specifiers count audio streams alone, so a:0
    // puts "eng" on stream 2 and a:1 puts "fre" on stream 3.
    return TestMedia::generate(QStringLiteral("player-audio-after-subtitles.mkv"),
                               lavfi(QStringLiteral("testsrc=size=160x120:rate=25:duration=4"))
                                   + lavfi(QStringLiteral("sine=frequency=440:duration=4"))
                                   + lavfi(QStringLiteral("sine=frequency=880:duration=4"))
                                   + QStringList{QStringLiteral("-i"),
                                                 TestMedia::fixturePath(QStringLiteral("reelcore/styled.ass")),
                                                 QStringLiteral("-map"),
                                                 QStringLiteral("0:v"),
                                                 QStringLiteral("-map"),
                                                 QStringLiteral("3:s"),
                                                 QStringLiteral("-map"),
                                                 QStringLiteral("1:a"),
                                                 QStringLiteral("-map"),
                                                 QStringLiteral("2:a"),
                                                 QStringLiteral("-c:v"),
                                                 QStringLiteral("libx264"),
                                                 QStringLiteral("-preset"),
                                                 QStringLiteral("ultrafast"),
                                                 QStringLiteral("-c:a"),
                                                 QStringLiteral("flac"),
                                                 QStringLiteral("-c:s"),
                                                 QStringLiteral("ass"),
                                                 QStringLiteral("-metadata:s:a:0"),
                                                 QStringLiteral("language=eng"),
                                                 QStringLiteral("-metadata:s:a:1"),
                                                 QStringLiteral("language=fre")});
}

using TestMedia::meanLuma;

// Holds one asset and one session per test. The session is given a plain pointer to the asset, so
// the asset has to be owned here for as long as it is to play.
class PlayerSessionTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the variable is set before the fixture's tests
    // make a session. It is not unset afterwards and stays for the rest of the process.
    static void SetUpTestSuite() { qputenv("LUMIVANE_AUDIO_OUTPUT", "null"); }

    void SetUp() override
    {
        // A skip in SetUp() also keeps the test body from running, so the tests need no check of
        // their own before generating movies.
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    // A session with the software renderer playing `path`, loaded.
    void open(const QString &path)
    {
        // A failed ASSERT leaves only open(), not the calling test. A caller that must stop there
        // has to check HasFatalFailure() itself.
        ASSERT_FALSE(path.isEmpty());
        Error error;
        asset = FFAsset::initWithURL(path, &error);
        ASSERT_NE(asset, nullptr) << error.localizedDescription().toStdString();
        session = std::make_unique<FFPlayerSession>();
        // The renderer comes before the asset because the session loads no file until it has one.
        ASSERT_TRUE(session->createSoftwareRenderer());
        // The spy is connected before setAsset() so that no signal is missed. QSignalSpy::wait()
        // reports only signals that arrive during the wait, hence the look at count() first.
        QSignalSpy loaded(session.get(), &FFPlayerSession::fileLoaded);
        session->setAsset(asset.get());
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(kWaitMs));
    }

    // The player has finished seeking and shows a frame within `tolerance` of `seconds`. The
    // generated movies' frames sit 23 ms after whole frame steps (ffmpeg shifts every stream by
    // the AAC encoder delay), so a seek lands within one frame (40 ms) of the time asked.
    bool landsAt(double seconds, double tolerance = 0.03)
    {
        // isSeeking() is checked too, because currentTime() can already give the time asked before
        // the player is there. With the default tolerance a seek to 2.0 may settle on 2.023 or on
        // 1.983, the frame before; the step tests pass 0.002 to tell neighbouring frames apart.
        return QTest::qWaitFor(
            [&] { return !session->isSeeking() && std::abs(session->currentTime() - seconds) < tolerance; }, kWaitMs);
    }

    // Declared before the session, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<FFAsset> asset;
    std::unique_ptr<FFPlayerSession> session;
};

} // namespace

// The AMD row names LLVM although it is a hardware driver, so looking for "LLVM" alone would give
// a wrong answer. An empty renderer string counts as not software.
TEST(PlayerSessionRenderer, SoftwareRasterizersAreRecognised)
{
    const struct {
        const char *renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FFPlayerSession::isSoftwareRasterizer(c.renderer), c.software) << c.renderer;
}

TEST_F(PlayerSessionTest, FileWaitsForARenderer)
{
    asset = FFAsset::initWithURL(TestMedia::standardMovie(), nullptr);
    ASSERT_NE(asset, nullptr);
    session = std::make_unique<FFPlayerSession>();
    EXPECT_EQ(session->renderer(), FFPlayerSession::Renderer::None);
    QSignalSpy loaded(session.get(), &FFPlayerSession::fileLoaded);
    session->setAsset(asset.get());
    // This wait is meant to run out, so it is kept short: the full 300 ms pass each time the test
    // succeeds.
    EXPECT_FALSE(loaded.wait(300)) << "loaded without a renderer";
    EXPECT_TRUE(session->renderSoftwareFrame(QSize(64, 48), true).isNull());

    ASSERT_TRUE(session->createSoftwareRenderer());
    EXPECT_EQ(session->renderer(), FFPlayerSession::Renderer::Software);
    EXPECT_FALSE(session->createSoftwareRenderer()) << "one renderer at a time";
    ASSERT_TRUE(loaded.wait(kWaitMs));
    EXPECT_TRUE(session->isFileLoaded());
}

TEST_F(PlayerSessionTest, SoftwareFramesShowTheMovieAsTheyArrive)
{
    open(TestMedia::standardMovie());
    QSignalSpy frames(session.get(), &FFPlayerSession::frameReady);
    session->seekToTime(1.0);
    ASSERT_TRUE(landsAt(1.0));
    // landsAt() has already handled events, so the frame may have been announced before this line;
    // waiting without checking the count could miss it.
    ASSERT_TRUE(frames.count() > 0 || frames.wait(kWaitMs));
    const QImage forced = session->renderSoftwareFrame(QSize(160, 120), true);
    ASSERT_EQ(forced.size(), QSize(160, 120));
    // A mean brightness above 40 rules out a black picture of the right size.
    EXPECT_GT(meanLuma(forced), 40);

    session->freeRenderer();
    EXPECT_EQ(session->renderer(), FFPlayerSession::Renderer::None);
    EXPECT_TRUE(session->renderSoftwareFrame(QSize(160, 120), true).isNull());
}

TEST_F(PlayerSessionTest, PlayAdvancesAndPauseHolds)
{
    open(TestMedia::standardMovie());
    EXPECT_EQ(session->rate(), 0.0f) << "a movie is loaded paused";
    EXPECT_NEAR(session->currentTime(), 0.0, 1e-3);

    QSignalSpy rates(session.get(), &FFPlayerSession::rateChanged);
    QSignalSpy times(session.get(), &FFPlayerSession::currentTimeChanged);
    session->play();
    EXPECT_EQ(session->rate(), 1.0f);
    // No events are handled between play() and this check, so rateChanged has to be emitted within
    // the call itself.
    ASSERT_GE(rates.count(), 1);
    EXPECT_EQ(rates.last().at(0).toFloat(), 1.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->currentTime() > 0.5; }, kWaitMs));
    EXPECT_GT(times.count(), 1) << "time notifications while playing";

    session->pause();
    EXPECT_EQ(session->rate(), 0.0f);
    EXPECT_EQ(rates.last().at(0).toFloat(), 0.0f);
    // Lets time notices still under way at the pause arrive before the held time is read. The 400
    // ms that follow would be ten frames at 25 fps if the movie were still running.
    QTest::qWait(100);
    const double held = session->currentTime();
    QTest::qWait(400);
    EXPECT_NEAR(session->currentTime(), held, 1e-3);

    session->togglePlayPause();
    EXPECT_EQ(session->rate(), 1.0f);
    // Playback has to go on from the held time; starting over would take longer to get here but
    // pass as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->currentTime() > held + 0.2; }, kWaitMs));
    session->togglePlayPause();
    EXPECT_EQ(session->rate(), 0.0f);
}

TEST_F(PlayerSessionTest, SeeksStepsAndChapterJumpsLandWhereAsked)
{
    open(TestMedia::standardMovie());

    session->seekToTime(2.0);
    ASSERT_TRUE(landsAt(2.0)) << session->currentTime();
    // Steps are measured from the frame the seek really landed on, not from 2.0: from 2.023, one
    // step gives 2.063 and the step back 2.023 again.
    const double frame = session->currentTime();
    session->stepForward();
    ASSERT_TRUE(landsAt(frame + 0.04, 0.002)) << "one frame at 25 fps; now " << session->currentTime();
    EXPECT_EQ(session->rate(), 0.0f);
    session->stepBackward();
    ASSERT_TRUE(landsAt(frame, 0.002)) << session->currentTime();

    session->gotoChapter(1);
    ASSERT_TRUE(landsAt(3.0)) << session->currentTime();
    session->gotoChapter(7); // no such chapter: stays
    // Gives a wrongly started seek time to show before the position is compared.
    QTest::qWait(100);
    EXPECT_NEAR(session->currentTime(), 3.0, 0.03);

    // From 3 s this would be -12 s, so the session has to stop at 0.
    session->skipBack15Seconds();
    ASSERT_TRUE(landsAt(0.0)) << "not before the start; now " << session->currentTime();

    session->previewSeekToTime(4.0);
    session->scrubDidEnd();
    ASSERT_TRUE(landsAt(4.0)) << session->currentTime();
    session->gotoBeginning();
    ASSERT_TRUE(landsAt(0.0)) << session->currentTime();
}

TEST_F(PlayerSessionTest, StepsAskedBeforeASeekLandsStartFromItsFrame)
{
    open(TestMedia::standardMovie());

    // Frames sit at 23 ms past each 40 ms step: a seek to 2 s lands on 2.023.
    session->seekToTime(2.0);
    // Asked with no event handling after the seek, so the seek is still pending. The step must
    // count from the landing frame: 2.023 + 0.04 = 2.063.
    session->stepForward();
    ASSERT_TRUE(landsAt(2.063, 0.002)) << "one frame past the seek's; now " << session->currentTime();
    EXPECT_EQ(session->rate(), 0.0f);

    session->seekToTime(3.0);
    session->stepBackward();
    ASSERT_TRUE(landsAt(2.983, 0.002)) << "one frame before the seek's; now " << session->currentTime();

    // Several steps waiting on one seek have to add up: 1.023 + 0.04 + 0.04 - 0.04 = 1.063.
    // Keeping just the last one would give 0.983.
    session->seekToTime(1.0);
    session->stepForward();
    session->stepForward();
    session->stepBackward();
    ASSERT_TRUE(landsAt(1.063, 0.002)) << "two up and one back; now " << session->currentTime();
    EXPECT_EQ(session->rate(), 0.0f);
}

TEST_F(PlayerSessionTest, TheFilesStartIsNotTakenForTheLandingOfASeekAskedBeforeIt)
{
    // The player has started the file (its "playback restarted" waits in the queue, unread)
    // when a seek and a step are asked: the step must wait for the seek's own landing.
    open(TestMedia::standardMovie());
    QElapsedTimer started;
    started.start();
    // Asks the player directly instead of using isSeeking(), since the session learns of the start
    // only through events, and those must stay unhandled here.
    while (session->playerProperty(QStringLiteral("seeking")).toBool() && started.elapsed() < kWaitMs)
        QThread::msleep(5); // no events are handled here, so the start's notice stays queued
    // Tells a finished start from a loop that ran out of time.
    ASSERT_FALSE(session->playerProperty(QStringLiteral("seeking")).toBool());

    session->seekToTime(2.0);
    session->stepForward();
    ASSERT_TRUE(landsAt(2.063, 0.002)) << "one frame past the seek's; now " << session->currentTime();
    EXPECT_EQ(session->rate(), 0.0f);
}

TEST_F(PlayerSessionTest, MovieStartingLateCountsFromItsStart)
{
    for (const char *extension : {"mp4", "mkv", "ts"}) {
        SCOPED_TRACE(extension);
        open(TestMedia::startOffsetMovie(QString::fromLatin1(extension)));
        if (HasFatalFailure())
            return;
        // The file's own clock starts at about 36000 s, ten hours in, while the session's times
        // below count from the movie's start.
        ASSERT_GT(asset->startTime(), 36000 - 1);
        // The first frame sits 23 ms after the audio's start (the AAC encoder delay).
        EXPECT_NEAR(session->currentTime(), 0.023, 0.03);
        session->seekToTime(2.0);
        ASSERT_TRUE(landsAt(2.0)) << session->currentTime();
        EXPECT_NEAR(session->reportedTime(), session->currentTime(), 0.05);
        if (!asset->chaptersArray().isEmpty()) {
            session->gotoChapter(1);
            ASSERT_TRUE(landsAt(3.0)) << session->currentTime();
        }
        session->gotoBeginning();
        ASSERT_TRUE(landsAt(0.0, 0.05)) << session->currentTime();
        session->seekToTime(5.5);
        ASSERT_TRUE(landsAt(5.5)) << session->currentTime();
        session->play();
        // play() sets the rate to 1 before it returns, so a rate of 0 here means that the end was
        // reached.
        ASSERT_TRUE(QTest::qWaitFor([&] { return session->rate() == 0.0f; }, kWaitMs)) << "paused at the end";
        // The player's last time notice of an MPEG-TS movie comes a few frames before its end.
        EXPECT_NEAR(session->currentTime(), asset->duration(),
                    QLatin1String(extension) == QLatin1String("ts") ? 0.6 : 0.1);
        // The session goes before the next open() replaces the asset it was given.
        session.reset();
    }
}

TEST_F(PlayerSessionTest, SeekBeforeTheFileIsLoadedIsKept)
{
    asset = FFAsset::initWithURL(TestMedia::standardMovie(), nullptr);
    ASSERT_NE(asset, nullptr);
    session = std::make_unique<FFPlayerSession>();
    session->setAsset(asset.get());
    session->seekToTime(1.2);
    // With no file loaded, currentTime() gives the time asked for, exactly.
    EXPECT_NEAR(session->currentTime(), 1.2, 1e-9);
    ASSERT_TRUE(session->createSoftwareRenderer()); // the file loads now
    ASSERT_TRUE(landsAt(1.2)) << session->currentTime();
}

TEST_F(PlayerSessionTest, AudioSwitchMapsStreamIndexToThePlayersTrack)
{
    open(audioAfterSubtitlesMovie());
    const QList<FFAudioTrackPtr> audio = asset->audioTracks();
    ASSERT_EQ(audio.size(), 2);
    ASSERT_EQ(audio[0]->streamIndex, 2);
    ASSERT_EQ(audio[1]->streamIndex, 3);

    auto playing = [&] { return session->playerProperty(QStringLiteral("current-tracks/audio")).toMap(); };
    ASSERT_EQ(asset->currentAudioTrack(), audio[0]);
    EXPECT_EQ(session->playerProperty(QStringLiteral("aid")).toInt(), 1);
    EXPECT_EQ(playing().value(QStringLiteral("lang")).toString(), QStringLiteral("eng"));

    session->play();
    // The choice is made on the asset alone. "aid" changes at once, but the track really playing
    // follows later, which is why its language is waited for.
    asset->setCurrentAudioTrack(audio[1]); // the session follows the asset
    EXPECT_EQ(session->playerProperty(QStringLiteral("aid")).toInt(), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return playing().value(QStringLiteral("lang")).toString() == QStringLiteral("fre"); }, kWaitMs));
    EXPECT_EQ(playing().value(QStringLiteral("ff-index")).toInt(), 3);

    asset->setCurrentAudioTrack(audio[0]);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return playing().value(QStringLiteral("lang")).toString() == QStringLiteral("eng"); }, kWaitMs));
    EXPECT_EQ(session->playerProperty(QStringLiteral("aid")).toInt(), 1);
}

TEST_F(PlayerSessionTest, EndStopsPlaybackAndPlayStartsOver)
{
    open(TestMedia::standardMovie());
    session->seekToTime(5.5);
    ASSERT_TRUE(landsAt(5.5));
    session->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->rate() == 0.0f; }, kWaitMs)) << "paused at the end";
    EXPECT_GT(session->currentTime(), 5.8);
    session->play();
    EXPECT_EQ(session->rate(), 1.0f);
    // The upper bound rules out the old position near the end, and the lower one shows that the
    // movie is running again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->currentTime() > 0.1 && session->currentTime() < 3.0; }, kWaitMs))
        << session->currentTime();
}

TEST_F(PlayerSessionTest, MovieGoneBeforePlayingReportsAnError)
{
    const QString copy = TestMedia::scratchPath(QStringLiteral("player-vanishing.mkv"));
    // QFile::copy() does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), copy));
    asset = FFAsset::initWithURL(copy, nullptr);
    ASSERT_NE(asset, nullptr);
    // Removed only after the asset was made, so that the failure comes from playing the movie and
    // not from opening the asset.
    ASSERT_TRUE(QFile::remove(copy));

    session = std::make_unique<FFPlayerSession>();
    ASSERT_TRUE(session->createSoftwareRenderer());
    QSignalSpy errors(session.get(), &FFPlayerSession::playbackError);
    QSignalSpy loaded(session.get(), &FFPlayerSession::fileLoaded);
    session->setAsset(asset.get());
    ASSERT_TRUE(errors.wait(kWaitMs));
    EXPECT_TRUE(errors.first().at(0).toString().startsWith(QStringLiteral("The movie couldn’t be played")))
        << errors.first().at(0).toString().toStdString();
    EXPECT_EQ(loaded.count(), 0);
    session->play(); // harmless without a movie
    session->seekToTime(1.0);
    session->stepForward();
    // The rate keeps what play() asked for even though nothing is loaded.
    EXPECT_EQ(session->rate(), 1.0f);
}

TEST_F(PlayerSessionTest, VolumeFollowsTheAssetAndAGoneAssetLeavesThePlayerIdle)
{
    open(TestMedia::standardMovie());
    session->setVolume(0.25f);
    EXPECT_FLOAT_EQ(asset->volume(), 0.25f);
    // The player's scale is 0 to 100, the session's 0 to 1. 0.25 is exact in binary, but 0.8f is
    // slightly more than 0.8 and gives about 80.000001, so the later check allows more.
    EXPECT_NEAR(session->playerProperty(QStringLiteral("volume")).toDouble(), 25.0, 1e-6);
    asset->setVolume(0.8f);
    EXPECT_FLOAT_EQ(session->volume(), 0.8f);
    EXPECT_NEAR(session->playerProperty(QStringLiteral("volume")).toDouble(), 80.0, 1e-4);
    // Values above 1 are cut to 1, and the asset gets the cut value.
    session->setVolume(3.0f);
    EXPECT_FLOAT_EQ(asset->volume(), 1.0f);

    // The asset goes while the session still lives: the session must answer with a null asset at
    // once, and the player unloads the file a little later.
    asset.reset();
    EXPECT_EQ(session->asset(), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return session->playerProperty(QStringLiteral("idle-active")).toBool(); }, kWaitMs));
}
