/*
 * Drives a player view with a test movie and checks its playback state, the pixels it yields and
 * the values it reads from a document. The fixture's open() attaches an asset to a new view and
 * returns once the session reports the file loaded. Commands then go to the session, whose results
 * arrive through the event loop, so the tests poll for a time or a picture before they compare.
 * Pictures are judged by mean brightness, which tells a movie frame from a black one without
 * depending on exact pixels.
 */
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "support/TestMedia.h"
#include "ui/document/FFPlayerLayerView.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Upper limit for each wait, not a delay: the waits end as soon as their condition holds.
constexpr int kWaitMs = 15000;

using TestMedia::meanLuma;

class PlayerViewTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, so the variable is set before any of these tests
    // creates a player.
    static void SetUpTestSuite() { qputenv("LUMIVANE_AUDIO_OUTPUT", "null"); }

    void SetUp() override
    {
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    // Returns nothing because the ASSERT macros need a void function; the results are left in
    // asset and view.
    void open(const QString &path)
    {
        ASSERT_FALSE(path.isEmpty());
        Error error;
        asset = FFAsset::initWithURL(path, &error);
        ASSERT_NE(asset, nullptr) << error.localizedDescription().toStdString();
        view = std::make_unique<FFPlayerLayerView>();
        // The spy must exist before setAsset(), or a signal emitted during that call would be
        // missed.
        QSignalSpy loaded(view->session(), &FFPlayerSession::fileLoaded);
        view->setAsset(asset.get());
        // wait() reacts only to a further emission, so a load that has already been signalled is
        // recognised by the count first.
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(kWaitMs));
    }

    bool landsAt(double seconds, double tolerance = 0.03)
    {
        // Both conditions are needed: the time alone could match while the seek is still running.
        // For a target of 2.0, a time of 2.02 passes and 2.04 does not.
        return QTest::qWaitFor(
            [&] {
                return !view->session()->isSeeking() && std::abs(view->session()->currentTime() - seconds) < tolerance;
            },
            kWaitMs);
    }

    // Declared before the view, so it is destroyed after it: the view holds a plain pointer to
    // this asset.
    std::unique_ptr<FFAsset> asset;
    std::unique_ptr<FFPlayerLayerView> view;
};

} // namespace

// Outside the fixture, so it also runs where ffmpeg is not installed.
TEST(PlayerViewRenderer, EnvironmentOverridesTheChoice)
{
    const QByteArray saved = qgetenv("LUMIVANE_VIDEO_RENDERER");
    qputenv("LUMIVANE_VIDEO_RENDERER", "gl");
    EXPECT_TRUE(FFPlayerLayerView::openGLPreferred());
    qputenv("LUMIVANE_VIDEO_RENDERER", "SW");
    EXPECT_FALSE(FFPlayerLayerView::openGLPreferred());
    qunsetenv("LUMIVANE_VIDEO_RENDERER");
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        EXPECT_FALSE(FFPlayerLayerView::openGLPreferred()) << "the offscreen platform has no usable OpenGL";
    }
    // A null value means the variable was unset before, and it then stays unset; an empty but set
    // value is put back.
    if (!saved.isNull())
        qputenv("LUMIVANE_VIDEO_RENDERER", saved);
}

TEST_F(PlayerViewTest, ViewPassesTransportAndSignalsThrough)
{
    open(TestMedia::standardMovie());
    EXPECT_FALSE(view->usesOpenGL()) << "the offscreen platform has no usable OpenGL";
    EXPECT_EQ(view->session()->asset(), asset.get());
    EXPECT_EQ(view->session()->rate(), 0.0f) << "a movie is loaded paused";

    // Attached after loading, so the spies count only what play() and later calls cause.
    QSignalSpy rates(view->session(), &FFPlayerSession::rateChanged);
    QSignalSpy times(view->session(), &FFPlayerSession::currentTimeChanged);
    view->session()->play();
    EXPECT_EQ(view->session()->rate(), 1.0f);
    ASSERT_GE(rates.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->currentTime() > 0.5; }, kWaitMs));
    EXPECT_GT(times.count(), 0);
    view->session()->pause();
    // The last emission's first argument is the new rate, expected as soon as pause() returns.
    EXPECT_EQ(rates.last().at(0).toFloat(), 0.0f);
    view->session()->seekToTime(2.0);
    ASSERT_TRUE(landsAt(2.0)) << view->session()->currentTime();
}

TEST_F(PlayerViewTest, GrabbedPictureShowsTheMovie)
{
    open(TestMedia::standardMovie());
    view->session()->seekToTime(1.0);
    ASSERT_TRUE(landsAt(1.0));
    // The time can reach the target before the frame has been drawn, so the picture is polled
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return meanLuma(view->grabPicture()) > 40; }, kWaitMs))
        << "mean luma " << meanLuma(view->grabPicture());
    EXPECT_EQ(view->grabPicture().size(), QSize(320, 240)) << "hidden: drawn at the movie's size";

    // Shown, the picture is drawn at the view's size, letterboxed.
    view->resize(480, 240);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->session()->seekToTime(2.0);
    ASSERT_TRUE(landsAt(2.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->grabPicture().size() == QSize(480, 240); }, kWaitMs));
    const QImage shown = view->grabPicture();
    // At height 240 a 4:3 picture is 320 wide, leaving bars of (480 - 320) / 2 = 80. Columns 120
    // to 359 lie inside the picture, and columns 0 to 49 below lie inside the left bar.
    EXPECT_GT(meanLuma(shown.copy(120, 0, 240, 240)), 40);
    EXPECT_LT(meanLuma(shown.copy(0, 0, 50, 240)), 5) << "bars beside a 4:3 picture";
}

// What reaches the screen, not a fresh render: the view must redraw as frames arrive. Runs with
// the software renderer here, and under xvfb-run twice more (see CMakeLists.txt): OpenGL forced,
// and left to choose, where Xvfb's CPU rasteriser must make it pick the software renderer.
TEST_F(PlayerViewTest, ShownViewRedrawsAsTheMovieAdvances)
{
    // Set up by hand instead of with open(), because here the view is shown before it gets its
    // asset.
    asset = FFAsset::initWithURL(TestMedia::standardMovie(), nullptr);
    ASSERT_NE(asset, nullptr);
    view = std::make_unique<FFPlayerLayerView>();
    view->resize(320, 240);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // When unset, neither branch applies and either renderer is accepted.
    const QByteArray expected = qgetenv("LUMIVANE_EXPECT_RENDERER");
    if (expected == "gl") {
        ASSERT_TRUE(view->usesOpenGL());
    } else if (expected == "sw") {
        // The choice may be made once the OpenGL child has its context.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->usesOpenGL(); }, kWaitMs));
    }
    QSignalSpy loaded(view->session(), &FFPlayerSession::fileLoaded);
    view->setAsset(asset.get());
    ASSERT_TRUE(loaded.wait(kWaitMs));

    // Reads the window's pixels back from the screen, whereas grabPicture() asks the view for a
    // picture. The common format keeps the later comparison about pixels alone.
    auto onScreen
        = [&] { return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    view->session()->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->currentTime() > 1.2; }, kWaitMs));
    view->session()->pause();
    // The paused picture reaches the screen.
    QImage first;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Assigned inside the condition, so the grab that passed is the one kept for
            // comparison.
            first = onScreen();
            return meanLuma(first) > 40;
        },
        kWaitMs));
    view->session()->seekToTime(4.0);
    ASSERT_TRUE(landsAt(4.0));
    ASSERT_FALSE(first.isNull());
    // The new frame reaches the screen on a later paint: on a busy machine that takes a while.
    QImage later;
    // Kept rather than asserted, so the brightness checks still run. They matter because a screen
    // gone black would also count as changed.
    const bool changed = QTest::qWaitFor(
        [&] {
            later = onScreen();
            return later != first;
        },
        kWaitMs);
    EXPECT_GT(meanLuma(first), 40);
    EXPECT_GT(meanLuma(later), 40);
    EXPECT_TRUE(changed) << "the screen kept the picture of 1 s at 4 s";
}

TEST_F(PlayerViewTest, ViewReadsTheDocumentsValuesAndFollowsTheAsset)
{
    open(TestMedia::standardMovie());
    // Without a document: unshifted, without the title-safe area, on the movie's own frame.
    EXPECT_DOUBLE_EQ(view->subtitlesTimeOffset(), 0.0);
    EXPECT_FALSE(view->useTitleSafeArea());
    EXPECT_DOUBLE_EQ(view->titleSafeAreaVerticalSpacingPercent(), 0.05);
    EXPECT_DOUBLE_EQ(view->titleSafeAreaHorizontalSpacingPercent(), 0.02);
    EXPECT_FALSE(view->forcedSize().has_value());

    view->session()->setVolume(0.25f);
    EXPECT_FLOAT_EQ(asset->volume(), 0.25f);
    // The session and asset use a fraction, the player property a percentage: 0.25 becomes 25.
    EXPECT_NEAR(view->session()->playerProperty(QStringLiteral("volume")).toDouble(), 25.0, 1e-6);

    // Destroyed while the view still shows it: the view must drop its pointer at once, while the
    // player becomes idle later.
    asset.reset();
    EXPECT_EQ(view->asset(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->playerProperty(QStringLiteral("idle-active")).toBool(); },
                                kWaitMs));

    // With a document the view draws with its values as they are when drawn, those set before
    // and after it was given alike, and loads its movie.
    auto document = std::make_unique<Document>();
    Error error;
    ASSERT_TRUE(document->readFromURL(TestMedia::standardMovie(), &error))
        << error.localizedDescription().toStdString();
    document->setSubtitlesTimeOffset(1.5);
    view->setDocument(document.get());
    EXPECT_EQ(view->asset(), document->asset());
    document->setUseTitleSafeArea(true);
    document->setTitleSafeAreaVerticalSpacingPercent(0.1);
    document->setForcedSizeValue(QSizeF(640, 360));
    EXPECT_DOUBLE_EQ(view->subtitlesTimeOffset(), 1.5);
    EXPECT_TRUE(view->useTitleSafeArea());
    EXPECT_DOUBLE_EQ(view->titleSafeAreaVerticalSpacingPercent(), 0.1);
    EXPECT_EQ(view->forcedSize(), std::optional<QSizeF>(QSizeF(640, 360)));
    view->resize(640, 480);
    // The 640x360 frame fits the width unscaled, leaving (480 - 360) / 2 = 60 above and below.
    EXPECT_EQ(view->videoRect(), QRectF(0, 60, 640, 360)) << "the forced frame, letterboxed into the view";

    // A document that goes first leaves the view with nothing to read.
    view->setAsset(nullptr);
    // The view still has this document set, so its pointer must clear itself and the getters
    // return to their values without a document.
    document.reset();
    EXPECT_EQ(view->document(), nullptr);
    EXPECT_DOUBLE_EQ(view->subtitlesTimeOffset(), 0.0);
    EXPECT_FALSE(view->forcedSize().has_value());
}
