#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFPlayerLayerView.h"
#include "support/TestMedia.h"

#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWaitMs = 15000;

// Video, a subtitle stream, then two audio streams: the audio streams' container indexes
// (2, 3) differ from the player's audio track ids (1, 2).
QString audioAfterSubtitlesMovie()
{
    auto lavfi = [](const QString &graph) {
        return QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
    };
    return TestMedia::generate(
        QStringLiteral("player-audio-after-subtitles.mkv"),
        lavfi(QStringLiteral("testsrc=size=160x120:rate=25:duration=4"))
            + lavfi(QStringLiteral("sine=frequency=440:duration=4"))
            + lavfi(QStringLiteral("sine=frequency=880:duration=4"))
            + QStringList{QStringLiteral("-i"), TestMedia::fixturePath(QStringLiteral("reelcore/styled.ass")),
                          QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("3:s"),
                          QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:a"),
                          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                          QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("flac"),
                          QStringLiteral("-c:s"), QStringLiteral("ass"),
                          QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
                          QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=fre")});
}

double meanLuma(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            sum += qGray(line[x]);
    }
    return rgb.isNull() ? 0 : sum / (double(rgb.width()) * rgb.height());
}

class PlayerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("LUMIVANE_AUDIO_OUTPUT", "null"); }

    void SetUp() override
    {
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    void open(const QString &path)
    {
        ASSERT_FALSE(path.isEmpty());
        Error error;
        asset = FFAsset::initWithURL(path, &error);
        ASSERT_NE(asset, nullptr) << error.localizedDescription().toStdString();
        view = std::make_unique<FFPlayerLayerView>();
        QSignalSpy loaded(view.get(), &FFPlayerLayerView::fileLoaded);
        view->setAsset(asset.get());
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(kWaitMs));
    }

    // The player has finished seeking and shows a frame within `tolerance` of `seconds`. The
    // generated movies' frames sit 23 ms after whole frame steps (ffmpeg shifts every stream by
    // the AAC encoder delay), so a seek lands within one frame (40 ms) of the time asked.
    bool landsAt(double seconds, double tolerance = 0.03)
    {
        return QTest::qWaitFor(
            [&] {
                return !view->playerProperty(QStringLiteral("seeking")).toBool()
                    && std::abs(view->currentTime() - seconds) < tolerance;
            },
            kWaitMs);
    }

    std::unique_ptr<FFAsset> asset;
    std::unique_ptr<FFPlayerLayerView> view;
};

} // namespace

TEST_F(PlayerViewTest, PlayAdvancesAndPauseHolds)
{
    open(TestMedia::standardMovie());
    EXPECT_FALSE(view->usesOpenGL()) << "the offscreen platform has no usable OpenGL";
    EXPECT_EQ(view->rate(), 0.0f) << "a movie is loaded paused";
    EXPECT_NEAR(view->currentTime(), 0.0, 1e-3);

    QSignalSpy rates(view.get(), &FFPlayerLayerView::rateChanged);
    view->play();
    EXPECT_EQ(view->rate(), 1.0f);
    ASSERT_GE(rates.count(), 1);
    EXPECT_EQ(rates.last().at(0).toFloat(), 1.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentTime() > 0.5; }, kWaitMs));

    view->pause();
    EXPECT_EQ(view->rate(), 0.0f);
    EXPECT_EQ(rates.last().at(0).toFloat(), 0.0f);
    QTest::qWait(100);
    const double held = view->currentTime();
    QTest::qWait(400);
    EXPECT_NEAR(view->currentTime(), held, 1e-3);

    view->togglePlayPause();
    EXPECT_EQ(view->rate(), 1.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentTime() > held + 0.2; }, kWaitMs));
    view->togglePlayPause();
    EXPECT_EQ(view->rate(), 0.0f);
}

TEST_F(PlayerViewTest, SeeksStepsAndChapterJumpsLandWhereAsked)
{
    open(TestMedia::standardMovie());

    view->seekToTime(2.0);
    ASSERT_TRUE(landsAt(2.0)) << view->currentTime();
    const double frame = view->currentTime();
    view->stepForward();
    ASSERT_TRUE(landsAt(frame + 0.04, 0.002)) << "one frame at 25 fps; now " << view->currentTime();
    EXPECT_EQ(view->rate(), 0.0f);
    view->stepBackward();
    ASSERT_TRUE(landsAt(frame, 0.002)) << view->currentTime();

    view->gotoChapter(1);
    ASSERT_TRUE(landsAt(3.0)) << view->currentTime();
    view->gotoChapter(7); // no such chapter: stays
    QTest::qWait(100);
    EXPECT_NEAR(view->currentTime(), 3.0, 0.03);

    view->skipBack15Seconds();
    ASSERT_TRUE(landsAt(0.0)) << "not before the start; now " << view->currentTime();

    view->previewSeekToTime(4.0);
    view->scrubDidEnd();
    ASSERT_TRUE(landsAt(4.0)) << view->currentTime();
    view->gotoBeginning();
    ASSERT_TRUE(landsAt(0.0)) << view->currentTime();
}

TEST_F(PlayerViewTest, SeekBeforeTheFileIsLoadedIsKept)
{
    Error error;
    asset = FFAsset::initWithURL(TestMedia::standardMovie(), &error);
    ASSERT_NE(asset, nullptr);
    view = std::make_unique<FFPlayerLayerView>();
    view->setAsset(asset.get());
    view->seekToTime(1.2);
    EXPECT_NEAR(view->currentTime(), 1.2, 1e-9);
    ASSERT_TRUE(landsAt(1.2)) << view->currentTime();
}

TEST_F(PlayerViewTest, AudioSwitchMapsStreamIndexToThePlayersTrack)
{
    open(audioAfterSubtitlesMovie());
    const QList<FFAudioTrackPtr> audio = asset->audioTracks();
    ASSERT_EQ(audio.size(), 2);
    ASSERT_EQ(audio[0]->streamIndex, 2);
    ASSERT_EQ(audio[1]->streamIndex, 3);

    auto playing = [&] { return view->playerProperty(QStringLiteral("current-tracks/audio")).toMap(); };
    ASSERT_EQ(asset->currentAudioTrack(), audio[0]);
    EXPECT_EQ(view->playerProperty(QStringLiteral("aid")).toInt(), 1);
    EXPECT_EQ(playing().value(QStringLiteral("lang")).toString(), QStringLiteral("eng"));

    view->play();
    asset->setCurrentAudioTrack(audio[1]); // the view follows the asset
    EXPECT_EQ(view->playerProperty(QStringLiteral("aid")).toInt(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing().value(QStringLiteral("lang")).toString() == QStringLiteral("fre"); },
                                kWaitMs));
    EXPECT_EQ(playing().value(QStringLiteral("ff-index")).toInt(), 3);

    asset->setCurrentAudioTrack(audio[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playing().value(QStringLiteral("lang")).toString() == QStringLiteral("eng"); },
                                kWaitMs));
    EXPECT_EQ(view->playerProperty(QStringLiteral("aid")).toInt(), 1);
}

TEST_F(PlayerViewTest, GrabbedPictureShowsTheMovie)
{
    open(TestMedia::standardMovie());
    view->seekToTime(1.0);
    ASSERT_TRUE(landsAt(1.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return meanLuma(view->grabPicture()) > 40; }, kWaitMs))
        << "mean luma " << meanLuma(view->grabPicture());
    EXPECT_EQ(view->grabPicture().size(), QSize(320, 240)) << "hidden: drawn at the movie's size";

    // Shown, the picture is drawn at the view's size, letterboxed.
    view->resize(480, 240);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->seekToTime(2.0);
    ASSERT_TRUE(landsAt(2.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->grabPicture().size() == QSize(480, 240); }, kWaitMs));
    const QImage shown = view->grabPicture();
    EXPECT_GT(meanLuma(shown.copy(120, 0, 240, 240)), 40);
    EXPECT_LT(meanLuma(shown.copy(0, 0, 50, 240)), 5) << "bars beside a 4:3 picture";
}

// What reaches the screen, not a fresh render: the view must redraw as frames arrive. Runs with
// the software renderer here, and with OpenGL when run under xvfb-run (see CMakeLists.txt).
TEST_F(PlayerViewTest, ShownViewRedrawsAsTheMovieAdvances)
{
    asset = FFAsset::initWithURL(TestMedia::standardMovie(), nullptr);
    ASSERT_NE(asset, nullptr);
    view = std::make_unique<FFPlayerLayerView>();
    view->resize(320, 240);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    if (qEnvironmentVariableIsSet("LUMIVANE_EXPECT_OPENGL")) {
        ASSERT_TRUE(view->usesOpenGL());
    }
    QSignalSpy loaded(view.get(), &FFPlayerLayerView::fileLoaded);
    view->setAsset(asset.get());
    ASSERT_TRUE(loaded.wait(kWaitMs));

    auto onScreen = [&] {
        return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    view->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentTime() > 1.2; }, kWaitMs));
    view->pause();
    QTest::qWait(300);
    const QImage first = onScreen();
    view->seekToTime(4.0);
    ASSERT_TRUE(landsAt(4.0));
    QTest::qWait(300);
    const QImage later = onScreen();
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(meanLuma(first), 40);
    EXPECT_GT(meanLuma(later), 40);
    EXPECT_NE(first, later) << "the screen kept the picture of 1 s at 4 s";
}

TEST_F(PlayerViewTest, EndStopsPlaybackAndPlayStartsOver)
{
    open(TestMedia::standardMovie());
    view->seekToTime(5.5);
    ASSERT_TRUE(landsAt(5.5));
    view->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rate() == 0.0f; }, kWaitMs)) << "paused at the end";
    EXPECT_GT(view->currentTime(), 5.8);
    view->play();
    EXPECT_EQ(view->rate(), 1.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->currentTime() > 0.1 && view->currentTime() < 3.0; }, kWaitMs))
        << view->currentTime();
}

TEST_F(PlayerViewTest, MovieGoneBeforePlayingReportsAnError)
{
    const QString copy = TestMedia::scratchPath(QStringLiteral("player-vanishing.mkv"));
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), copy));
    asset = FFAsset::initWithURL(copy, nullptr);
    ASSERT_NE(asset, nullptr);
    ASSERT_TRUE(QFile::remove(copy));

    view = std::make_unique<FFPlayerLayerView>();
    QSignalSpy errors(view.get(), &FFPlayerLayerView::playbackError);
    QSignalSpy loaded(view.get(), &FFPlayerLayerView::fileLoaded);
    view->setAsset(asset.get());
    ASSERT_TRUE(errors.wait(kWaitMs));
    EXPECT_TRUE(errors.first().at(0).toString().startsWith(QStringLiteral("The movie couldn’t be played")))
        << errors.first().at(0).toString().toStdString();
    EXPECT_EQ(loaded.count(), 0);
    view->play(); // harmless without a movie
    view->seekToTime(1.0);
    view->stepForward();
    EXPECT_EQ(view->rate(), 1.0f);
}

TEST_F(PlayerViewTest, VolumeFollowsTheAssetAndTheViewKeepsItsSettings)
{
    open(TestMedia::standardMovie());
    EXPECT_FALSE(view->useTitleSafeArea());
    EXPECT_DOUBLE_EQ(view->titleSafeAreaVerticalSpacingPercent(), 0.05);
    EXPECT_DOUBLE_EQ(view->titleSafeAreaHorizontalSpacingPercent(), 0.02);

    view->setVolume(0.25f);
    EXPECT_FLOAT_EQ(asset->volume(), 0.25f);
    EXPECT_NEAR(view->playerProperty(QStringLiteral("volume")).toDouble(), 25.0, 1e-6);
    asset->setVolume(0.8f);
    EXPECT_FLOAT_EQ(view->volume(), 0.8f);
    EXPECT_NEAR(view->playerProperty(QStringLiteral("volume")).toDouble(), 80.0, 1e-4);
    view->setVolume(3.0f);
    EXPECT_FLOAT_EQ(asset->volume(), 1.0f);

    // An asset that goes away leaves the player idle.
    asset.reset();
    EXPECT_EQ(view->asset(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->playerProperty(QStringLiteral("idle-active")).toBool(); }, kWaitMs));
}
