// The playback controls, sizing and full screen of a movie window, driven the way a user does:
// keys, menu commands, clicks on the time slider, the popovers, the scroll wheel, resizing and
// resting or moving the mouse in full screen; and the playback position a reopened movie
// resumes at.
#include "document/Document.h"
#include "document/PlaybackPositions.h"
#include "settings/Settings.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/DocumentWindowMenus.h"
#include "ui/document/DocumentWindowSizing.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/FullScreenControlPanel.h"
#include "ui/document/InspectorPanelController.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/ToolsPopover.h"
#include "ui/document/VolumePopover.h"
#include "ui/export/ExportQueueWindowController.h"
#include "ui/widgets/AccessibleTree.h"
#include "ui/widgets/QVDiscreetAlertView.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A macro because GTEST_SKIP() returns from the function it stands in; inside a helper function it
// would leave the helper and the test would run on without its movies.
#define REQUIRE_FFMPEG()                                                                                               \
    if (!TestMedia::haveFfmpeg())                                                                                      \
    GTEST_SKIP() << "ffmpeg is not installed"

// Encoder options shared by the generated movies. They belong to the output, so callers append
// them after the inputs and maps; "ultrafast" keeps the making of test media short.
QStringList x264()
{
    return {QStringLiteral("-c:v"),      QStringLiteral("libx264"),  QStringLiteral("-preset"),
            QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

// Two hours of a still picture at one frame a second.
QString twoHourMovie()
{
    // One frame a second makes 7200 small, identical frames, so a movie of real two-hour length is
    // cheap to produce and the labels can be tested past the hour.
    return TestMedia::generate(QStringLiteral("two-hours.mkv"),
                               QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("color=c=gray:size=64x48:rate=1:duration=7200")}
                                   + x264());
}

// 40 s with two subtitle streams ("eng", "fre").
QString movieWithTwoSubtitleStreams()
{
    // The same cue file is given to ffmpeg as two inputs and mapped twice, which yields two
    // subtitle streams that differ in language only. It is written when missing and reused
    // afterwards.
    const QString cues = TestMedia::scratchPath(QStringLiteral("resume-cues.srt"));
    QFile file(cues);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write("1\n00:00:01,000 --> 00:00:30,000\nA cue\n");
    file.close();
    // The maps fix the stream order: picture 0, English 1, French 2. A test below relies on it
    // when it stores "stream:2" as the remembered track.
    return TestMedia::generate(QStringLiteral("two-subtitle-streams.mkv"),
                               QStringList{QStringLiteral("-f"),
                                           QStringLiteral("lavfi"),
                                           QStringLiteral("-i"),
                                           QStringLiteral("testsrc=size=160x120:rate=5:duration=40"),
                                           QStringLiteral("-i"),
                                           cues,
                                           QStringLiteral("-i"),
                                           cues,
                                           QStringLiteral("-map"),
                                           QStringLiteral("0:v"),
                                           QStringLiteral("-map"),
                                           QStringLiteral("1:s"),
                                           QStringLiteral("-map"),
                                           QStringLiteral("2:s"),
                                           QStringLiteral("-c:s"),
                                           QStringLiteral("srt"),
                                           QStringLiteral("-metadata:s:s:0"),
                                           QStringLiteral("language=eng"),
                                           QStringLiteral("-metadata:s:s:1"),
                                           QStringLiteral("language=fre")}
                                   + x264());
}

// Fixture for tests that open real movies through the shared document controller. SetUp puts
// settings, the positions file and the error presenter in a known state; open() waits until the
// player is ready; the tests then act on the window and read the player session, since many
// results arrive only once the event loop has run. The controller outlives each test, so TearDown
// closes its documents.
class PlaybackWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a movie is opened, so that the player made for it uses the null output and
        // the tests need no sound device.
        qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
        Settings &settings = Settings::instance();
        // Settings are shared between tests, so these are switched off each time and a test turns
        // on what it needs. Automatic play, for example, would upset tests that expect a movie to
        // open paused.
        for (const SettingKey &key :
             {SettingsKeys::autoPlayOnOpen, SettingsKeys::loadEmbeddedSubtitles, SettingsKeys::loadExternalSubtitles,
              SettingsKeys::centerNewWindows, SettingsKeys::autoPlayOnFullscreen,
              SettingsKeys::mouseScrollToControlVolume, SettingsKeys::rememberSubtitlesTimeOffset})
            settings.setValue(key, false);
        settings.setValue(SettingsKeys::automaticallyFetchMetadata, false);
        // Several tests open the same standard movie. Without this a position remembered by one of
        // them would make the next start part-way.
        QFile::remove(PlaybackPositions::defaultFilePath());
        // Errors are collected and not shown, so no message box can hold up a test. The lambda
        // captures the fixture and has to be taken out before the fixture is destroyed.
        controller().setErrorPresenter(
            [this](QWidget *, const Error &error, const QString &) { errors.append(error); });
    }

    // Documents are closed while the presenter is still in place, so an error raised by closing is
    // recorded too. Then the presenter is removed, and an error that a test did not clear fails
    // it.
    void TearDown() override
    {
        controller().closeAllDocuments();
        controller().setErrorPresenter({});
        EXPECT_TRUE(errors.isEmpty()) << errors.value(0).localizedDescription().toStdString();
    }

    static DocumentController &controller() { return DocumentController::sharedDocumentController(); }

    // Opens `path` and waits for the player; the window is shown and active.
    DocumentWindowController *open(const QString &path)
    {
        // An empty path means the test movie could not be made; the failure is noted here, nearer
        // the cause than a failed open.
        EXPECT_FALSE(path.isEmpty());
        Document *document = controller().openDocument(path);
        if (!document)
            return nullptr;
        DocumentWindowController *wc = controller().windowControllerFor(document);
        // The player is set up after openDocument() has returned, so the event loop runs until it
        // is ready. Callers get null on a timeout and have to check for it.
        if (!QTest::qWaitFor([&] { return wc->playerIsSetUp(); }, 20000))
            return nullptr;
        // Shortcuts reach the commands of the active window only, so key clicks sent before
        // activation could be lost.
        wc->docWindow()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(wc->docWindow()));
        return wc;
    }

    // Polls the player's own position, because a seek lands some time after it was asked for. The
    // tolerance counts both ways: 3.0 with the default accepts 2.85 to 3.15. False after ten
    // seconds.
    static bool waitForTime(DocumentWindowController *wc, double seconds, double tolerance = 0.15)
    {
        return QTest::qWaitFor(
            [&] { return std::abs(wc->playerView()->session()->currentTime() - seconds) <= tolerance; }, 10000);
    }

    // The texts of the discreet alerts over the picture that are not leaving.
    static QStringList alertTexts(DocumentWindowController *wc)
    {
        QStringList texts;
        for (QVDiscreetAlertView *alert : wc->playerView()->findChildren<QVDiscreetAlertView *>())
            if (!alert->willHide())
                texts.append(alert->label()->text());
        return texts;
    }

    // Finds a command by its object name, which is therefore part of what these tests rely on.
    // Null when there is none.
    static QAction *action(DocumentWindowController *wc, const char *name)
    {
        return wc->docWindow()->findChild<QAction *>(QLatin1String(name));
    }

    // Errors presented during the test. A test that provokes one has to clear the list before it
    // ends, or TearDown fails it.
    QList<Error> errors;
};

TEST_F(PlaybackWindowTest, KeysDrivePlaybackAndThePlayButtonFollows)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    DocumentWindow *window = wc->docWindow();
    FFPlayerLayerView *view = wc->playerView();
    QToolButton *button = window->playPauseButton();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Play"));

    // Each of these keys has to toggle playback. Starting paused, the three leave the movie
    // playing, paused and playing, so the Space after the loop pauses it again for the frame
    // steps.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
    } toggles[] = {{Qt::Key_Space, Qt::NoModifier}, {Qt::Key_7, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    bool playing = false;
    for (const auto &toggle : toggles) {
        SCOPED_TRACE(toggle.key);
        QTest::keyClick(window, Qt::Key(toggle.key), toggle.modifiers);
        playing = !playing;
        // The rate changes once the player has acted, so it is waited for; the tool tip, the
        // refresh timer and the sleep inhibition are then expected to agree with it at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (view->session()->rate() > 0) == playing; }, 5000));
        EXPECT_EQ(button->toolTip(), playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        EXPECT_EQ(button->accessibleName(), button->toolTip());
        EXPECT_EQ(wc->playback()->timeObserverRunning(), playing);
        EXPECT_EQ(DocumentPlayback::displaySleepInhibited(), playing);
    }
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->rate() == 0; }, 5000));

    // Right steps one frame forward, left one back, Ctrl+Left goes to the beginning.
    wc->playback()->gotoChapter(1);
    ASSERT_TRUE(waitForTime(wc, 3.0));
    QTest::keyClick(window, Qt::Key_Right);
    // The bounds describe a single frame without naming the frame rate: more than 0.02 s past 3.0
    // and less than 0.2 s. The step back has to undo at least 0.02 s of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->currentTime() > 3.02; }, 5000));
    const double stepped = view->session()->currentTime();
    EXPECT_LT(stepped, 3.2);
    QTest::keyClick(window, Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->currentTime() < stepped - 0.02; }, 5000));
    QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_TRUE(waitForTime(wc, 0.0, 0.05));
    EXPECT_EQ(view->session()->rate(), 0);
    // The labels follow the seek of the paused movie once it lands.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->tfElapsedTime()->text() == QLatin1String("0:00:00"); }, 5000))
        << window->tfElapsedTime()->text().toStdString();
}

TEST_F(PlaybackWindowTest, MenusHoldEveryCommandWithItsShortcut)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    // The whole shortcut list is compared, so order counts as well: Qt shows the first one beside
    // the menu entry. The aspect ratios are expected to have none.
    const struct {
        const char *name;
        QString text;
        QList<QKeySequence> shortcuts;
    } rows[] = {
        {"actionPlayPause", QStringLiteral("Play/Pause"), {Qt::Key_Space}},
        {"actionGotoBeginning",
         QStringLiteral("Go to Beginning"),
         {QKeySequence(Qt::CTRL | Qt::Key_Left), Qt::Key_Home}},
        {"actionStepBackward", QStringLiteral("Step Backward"), {Qt::Key_Left}},
        {"actionStepForward", QStringLiteral("Step Forward"), {Qt::Key_Right}},
        {"actionToggleFullScreen",
         QStringLiteral("Enter Full Screen"),
         {QKeySequence(Qt::CTRL | Qt::Key_F), Qt::Key_F11}},
        {"actionNormalSize", QStringLiteral("Normal Size"), {QKeySequence(Qt::CTRL | Qt::Key_0)}},
        {"actionAspectRatioOriginal", QStringLiteral("Original"), {}},
        {"actionAspectRatio16x9", QStringLiteral("16:9"), {}},
        {"actionAspectRatio4x3", QStringLiteral("4:3"), {}},
        {"actionAspectRatio3x2", QStringLiteral("3:2"), {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QAction *a = action(wc, row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), row.text);
        EXPECT_EQ(a->shortcuts(), row.shortcuts);
    }
    QStringList menus;
    // A menu title may hold an ampersand that marks its mnemonic; it is removed so that the plain
    // names can be compared.
    for (QAction *a : wc->docWindow()->menuBar()->actions())
        menus.append(a->text().remove(QLatin1Char('&')));
    EXPECT_TRUE(menus.contains(QStringLiteral("View")) && menus.contains(QStringLiteral("Playback")))
        << menus.join(',').toStdString();

    // The chapters of the movie, by title; choosing one goes there.
    QMenu *chapters = wc->docWindow()->findChild<QMenu *>(QStringLiteral("menuChapters"));
    ASSERT_NE(chapters, nullptr);
    // The chapter entries are looked for after aboutToShow(), which a menu emits on opening;
    // emitting it here fills the menu without putting it on screen.
    Q_EMIT chapters->aboutToShow();
    ASSERT_EQ(chapters->actions().size(), 2);
    EXPECT_TRUE(chapters->actions().at(1)->text().startsWith(QStringLiteral("Ending")))
        << chapters->actions().at(1)->text().toStdString();
    // The second entry is the chapter at 3 s. The trip back to the beginning starts from there, so
    // that command has a distance to cover.
    chapters->actions().at(1)->trigger();
    EXPECT_TRUE(waitForTime(wc, 3.0));
    action(wc, "actionGotoBeginning")->trigger();
    EXPECT_TRUE(waitForTime(wc, 0.0, 0.05));

    // A shortcut reaches its command through the window.
    QTest::keyClick(wc->docWindow(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(wc->sizing()->inFullscreenMode());
    EXPECT_EQ(action(wc, "actionToggleFullScreen")->text(), QStringLiteral("Exit Full Screen"));
    QTest::keyClick(wc->docWindow(), Qt::Key_F11);
    EXPECT_FALSE(wc->sizing()->inFullscreenMode());
}

TEST_F(PlaybackWindowTest, VolumeCommandsAreOffForAMovieWithoutSound)
{
    REQUIRE_FFMPEG();
    const QString silent
        = TestMedia::generate(QStringLiteral("video-only.mkv"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=size=160x120:rate=25:duration=2"), QStringLiteral("-c:v"),
                               QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    // The window of the movie with sound stays open while the silent one opens, so the state of
    // the volume commands has to belong to each window and not be shared.
    for (const auto &[path, hasSound] : {std::pair{TestMedia::standardMovie(), true}, std::pair{silent, false}}) {
        SCOPED_TRACE(path.toStdString());
        DocumentWindowController *wc = open(path);
        ASSERT_NE(wc, nullptr);
        EXPECT_EQ(action(wc, "actionVolumeUp")->isEnabled(), hasSound);
        EXPECT_EQ(action(wc, "actionVolumeDown")->isEnabled(), hasSound);
        EXPECT_EQ(wc->docWindow()->findChild<QToolButton *>(QStringLiteral("volumeButton"))->isEnabled(), hasSound);
    }
}

TEST_F(PlaybackWindowTest, PlayAtTheEndStartsTheMovieAgain)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    FFPlayerLayerView *view = wc->playerView();
    // Three rounds, because the movie has to be able to start over again after it has already done
    // so once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The movie lasts 6 s, so from 5.6 the end comes in about 0.4 s of playing and the test
        // need not sit through the whole movie.
        view->session()->seekToTime(5.6);
        ASSERT_TRUE(waitForTime(wc, 5.6));
        wc->playback()->play();
        // The movie ends and stops there.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->session()->rate() == 0 && view->session()->currentTime() > 5.9; }, 10000));
        EXPECT_EQ(wc->docWindow()->playPauseButton()->toolTip(), QStringLiteral("Play"));
        // Play again: from the start, and it keeps playing.
        QTest::keyClick(wc->docWindow(), Qt::Key_Space);
        // Checked without waiting: the key has to set the movie playing right away, although the
        // jump back to the start lands later.
        EXPECT_GT(view->session()->rate(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->currentTime() < 1.0; }, 5000));
        // A few refreshes later it still plays: the time controls have moved on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return wc->docWindow()->currentTimeSlider()->value() > 1300; }, 10000))
            << wc->docWindow()->currentTimeSlider()->value();
        EXPECT_GT(view->session()->rate(), 0);
        EXPECT_EQ(wc->docWindow()->playPauseButton()->toolTip(), QStringLiteral("Pause"));
        // Paused so that the next round's seek to 5.6 stays there until play() is called.
        wc->playback()->pause();
    }
}

TEST_F(PlaybackWindowTest, EveryControlHasAnAccessibleName)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    // Both popovers are opened first so that they exist with their controls; a null root would end
    // the test below.
    wc->menus()->toggleToolsPopover();
    wc->menus()->toggleVolumePopover();
    QList<QWidget *> roots{wc->docWindow(), wc->sizing()->hudPanel(), wc->menus()->toolsPopover(),
                           wc->menus()->volumePopover()};
    int controls = 0;
    for (QWidget *root : roots) {
        ASSERT_NE(root, nullptr);
        QList<QWidget *> widgets = root->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QAbstractSlider *>(w)
                && !qobject_cast<QAbstractSpinBox *>(w))
                continue;
            // isVisibleTo() asks whether the control would show if its root did, so the
            // full-screen panel is covered although it is not on screen. Names beginning with
            // "qt_" are those of parts Qt makes inside its own widgets.
            if (w->objectName().startsWith(QLatin1String("qt_")) || !w->isVisibleTo(root))
                continue;
            ++controls;
            EXPECT_FALSE(w->accessibleName().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
    // A lower limit on the number of controls examined, so the test cannot pass because the filter
    // above let nothing through.
    EXPECT_GE(controls, 18);
}

TEST_F(PlaybackWindowTest, TimeLabelsAtTheExampleTimes)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(twoHourMovie());
    ASSERT_NE(wc, nullptr);
    ASSERT_NEAR(wc->playback()->duration(), 7200, 1);
    // Both labels drop the fraction. At 3725.9 s the elapsed time is 1:02:05, and of the 3474.1 s
    // left 0:57:54 is shown, so the two add up to one second less than the movie. Half a second
    // before the end the remaining time already reads -0:00:00.
    const struct {
        double time;
        const char *elapsed, *remaining;
    } rows[] = {{3725.9, "1:02:05", "-0:57:54"}, {0, "0:00:00", "-2:00:00"}, {7199.5, "1:59:59", "-0:00:00"}};
    for (const auto &row : rows) {
        // The labels are read directly afterwards, without waiting, so they have to follow the
        // requested time and not the player's later answer.
        wc->playback()->setCurrentTime(row.time); // as dragging the slider does
        EXPECT_EQ(wc->docWindow()->tfElapsedTime()->text(), QLatin1String(row.elapsed));
        EXPECT_EQ(wc->docWindow()->tfRemainingTime()->text(), QLatin1String(row.remaining));
    }
}

// Movies whose timestamps start 10 hours in, as a user meets them: the time labels, the time
// slider and the chapters menu count from the movie's start; the cues, embedded ones (mkv) and
// a file beside the movie (mp4), show at their times.
TEST_F(PlaybackWindowTest, MovieStartingLateIsTimedFromItsStart)
{
    REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Settings::instance().setValue(SettingsKeys::loadEmbeddedSubtitles, true);
    Settings::instance().setValue(SettingsKeys::loadExternalSubtitles, true);
    // The mkv comes first, while no subtitle file is in the folder, so its cues can come only from
    // the movie. The mp4 is given the file beside it in the second round.
    for (const char *extension : {"mkv", "mp4"}) {
        SCOPED_TRACE(extension);
        const QString path = dir.filePath(QStringLiteral("late.") + QLatin1String(extension));
        ASSERT_TRUE(QFile::copy(TestMedia::startOffsetMovie(QLatin1String(extension)), path));
        // The file shares the movie's base name and has to exist before the movie is opened. The
        // QFile goes out of scope with this block, which closes it and writes the cues to disk in
        // time.
        if (QLatin1String(extension) == QLatin1String("mp4")) {
            QFile srt(dir.filePath(QStringLiteral("late.srt")));
            ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
            srt.write("1\n00:00:01,000 --> 00:00:02,000\nFirst cue\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond cue\n");
        }
        DocumentWindowController *wc = open(path);
        ASSERT_NE(wc, nullptr);
        EXPECT_EQ(wc->docWindow()->tfElapsedTime()->text(), QStringLiteral("0:00:00"));
        EXPECT_TRUE(wc->docWindow()->tfRemainingTime()->text().startsWith(QStringLiteral("-0:00:0")))
            << wc->docWindow()->tfRemainingTime()->text().toStdString();
        // The maximum is the movie's length in milliseconds, about 6000. Counted from the
        // timestamps it would be more than ten hours.
        EXPECT_NEAR(wc->docWindow()->currentTimeSlider()->maximum(), 6000, 100);

        QMenu *chapters = wc->docWindow()->findChild<QMenu *>(QStringLiteral("menuChapters"));
        ASSERT_NE(chapters, nullptr);
        Q_EMIT chapters->aboutToShow();
        ASSERT_EQ(chapters->actions().size(), 2);
        // The time in the entry counts from the movie's start as well: 0:00:03, not 10:00:03.
        EXPECT_EQ(chapters->actions().at(1)->text(), QStringLiteral("Ending (0:00:03)"));
        chapters->actions().at(1)->trigger();
        EXPECT_TRUE(waitForTime(wc, 3.0));

        FFAsset *asset = wc->document()->asset();
        // Subtitles load in the background, so the first drawing has to wait until a track is
        // current.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asset->currentSubtitleTrack() != nullptr; }, 20000));
        FFPlayerLayerView *view = wc->playerView();
        // Draws the subtitles alone on a transparent image and counts the pixels that are no
        // longer fully transparent. Zero means no cue is showing, whatever its text, font or
        // place.
        auto cuePixels = [&] {
            QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(0);
            QPainter painter(&image);
            view->drawSubtitles(painter);
            painter.end();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += qAlpha(image.pixel(x, y)) > 0;
            return n;
        };
        // The cues run from 1 to 2 s and from 3 to 4 s. The times lie in the middle of a cue or of
        // a gap, half a second from the nearest edge, so the 0.05 s tolerance of the seek cannot
        // cross one.
        for (const auto &[time, shown] :
             {std::pair{0.5, false}, std::pair{1.5, true}, std::pair{2.5, false}, std::pair{3.5, true}}) {
            view->session()->seekToTime(time);
            ASSERT_TRUE(waitForTime(wc, time, 0.05));
            // Drawing follows the player's time notices, which may trail its answer a little.
            EXPECT_TRUE(QTest::qWaitFor([&] { return (cuePixels() > 0) == shown; }, 2000))
                << (shown ? "no cue at " : "a cue at ") << time;
        }
        wc->close();
        // Objects released with deleteLater() are normally deleted when control returns to the
        // event loop. Sending those events here finishes the closing before the next movie opens;
        // the controller pointer must not be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PlaybackWindowTest, ClickingTheGrooveJumpsThereAndScrubbingPausesUntilRelease)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    QSlider *slider = wc->docWindow()->currentTimeSlider();
    FFPlayerLayerView *view = wc->playerView();
    wc->playback()->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->rate() > 0; }, 5000));

    // Press at three quarters of the groove: paused, the handle and the labels are there.
    const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(slider->isSliderDown());
    EXPECT_EQ(view->session()->rate(), 0);
    EXPECT_FALSE(wc->playback()->timeObserverRunning());
    EXPECT_NEAR(slider->sliderPosition(), 4500, 400);
    // Integer division drops the fraction: a position of 4480 gives 4 and the label 0:00:04.
    EXPECT_EQ(wc->docWindow()->tfElapsedTime()->text(),
              QStringLiteral("0:00:0%1").arg(slider->sliderPosition() / 1000));
    // Read while the button is still down; after the release the slider moves on with the movie.
    const double target = slider->sliderPosition() / 1000.0;
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
    // The refresh timer is back as soon as the button is released, before playback itself resumes.
    EXPECT_TRUE(wc->playback()->timeObserverRunning());
    EXPECT_TRUE(waitForTime(wc, target, 0.3));
    // It was playing: it plays again half a second later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->session()->rate() > 0; }, 5000));

    // A scrub of a paused movie leaves it paused, with the refresh timer running.
    wc->playback()->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session()->rate() == 0; }, 5000));
    const QPoint quarter(slider->width() / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, quarter);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, quarter);
    EXPECT_TRUE(waitForTime(wc, slider->value() / 1000.0, 0.3));
    // Longer than the half second after which a scrubbed movie resumes, so a resume scheduled for
    // this paused one would have happened by now.
    QTest::qWait(700);
    EXPECT_EQ(view->session()->rate(), 0);
    EXPECT_TRUE(wc->playback()->timeObserverRunning());
}

TEST_F(PlaybackWindowTest, ScrollWheelAndVolumePopoverChangeTheVolume)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    FFAsset *asset = wc->document()->asset();
    asset->setVolume(0.5f);
    // A wheel delta of 120 is one notch of an ordinary mouse. The event is sent and not posted, so
    // it has been handled when scroll() returns and the volume can be read at once.
    auto scroll = [&](int delta) {
        QWidget *target = wc->playerView();
        const QPointF pos(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    };
    scroll(120);
    EXPECT_FLOAT_EQ(asset->volume(), 0.5f); // off by default here
    Settings::instance().setValue(SettingsKeys::mouseScrollToControlVolume, true);
    scroll(120);
    EXPECT_FLOAT_EQ(asset->volume(), 0.6f);
    // A notch is worth 0.1. Eight of them down from 0.6 would give -0.2, so the result of 0 shows
    // that the volume is clamped.
    for (int i = 0; i < 8; ++i)
        scroll(-120);
    EXPECT_FLOAT_EQ(asset->volume(), 0.0f);

    wc->menus()->toggleVolumePopover();
    VolumePopover *popover = wc->menus()->volumePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->volumeSlider()->value(), 0);
    // The slider counts in percent: 80 stands for a volume of 0.8, which has to reach both the
    // asset and the running player.
    popover->volumeSlider()->setValue(80);
    EXPECT_FLOAT_EQ(asset->volume(), 0.8f);
    EXPECT_NEAR(wc->playerView()->session()->volume(), 0.8f, 1e-6);
    wc->menus()->toggleVolumePopover();
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(PlaybackWindowTest, ToolsPopoverSetsTheOffsetAndTitleSafeAreaWithALivePreview)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    Document *document = wc->document();
    action(wc, "actionToolsPopover")->trigger();
    ToolsPopover *tools = wc->menus()->toolsPopover();
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(tools->isVisible());
    ASSERT_NE(wc->menus()->titleSafeAreaPreview(), nullptr);
    EXPECT_TRUE(wc->menus()->titleSafeAreaPreview()->isVisible());

    // Typed values, negative ones too, then coarse and fine steps.
    tools->offsetField()->setFocus();
    // Selecting the old text makes the typed value replace it; Return then commits it.
    tools->offsetField()->selectAll();
    QTest::keyClicks(tools->offsetField(), QStringLiteral("-2.25"));
    QTest::keyClick(tools->offsetField(), Qt::Key_Return);
    // The document holds the offset and the player view draws with it, so both are checked after
    // the one edit.
    EXPECT_DOUBLE_EQ(document->subtitlesTimeOffset(), -2.25);
    EXPECT_DOUBLE_EQ(wc->playerView()->subtitlesTimeOffset(), -2.25);
    // The steps add to the typed value: -2.25 plus two seconds is -0.25, and +0.1, -0.1 and +0.1
    // bring it to -0.15. Mixing the signs tests both fine buttons.
    for (const char *text : {"+1 s", "+1 s", "+0.1 s", "-0.1 s", "+0.1 s"}) {
        QPushButton *step = nullptr;
        for (QPushButton *b : tools->findChildren<QPushButton *>())
            if (b->text() == QLatin1String(text))
                step = b;
        ASSERT_NE(step, nullptr) << text;
        step->click();
    }
    EXPECT_DOUBLE_EQ(document->subtitlesTimeOffset(), -0.15);
    EXPECT_DOUBLE_EQ(tools->offsetField()->value(), -0.15);

    // The title-safe box and spacings; the preview outlines the area inside the picture.
    tools->titleSafeAreaCheckbox()->click();
    EXPECT_TRUE(document->useTitleSafeArea());
    EXPECT_TRUE(wc->playerView()->useTitleSafeArea());
    // The fields hold percentages and the document fractions, so 10 becomes 0.10 and 5 becomes
    // 0.05.
    tools->verticalSpacingField()->setValue(10);
    tools->horizontalSpacingField()->setValue(5);
    EXPECT_DOUBLE_EQ(document->titleSafeAreaVerticalSpacingPercent(), 0.10);
    EXPECT_DOUBLE_EQ(document->titleSafeAreaHorizontalSpacingPercent(), 0.05);
    const QRectF area = wc->menus()->titleSafeAreaPreview()->titleSafeRect();
    const QSize viewSize = wc->playerView()->size();
    // The movie is 320 by 240 and is fitted into the view with its shape kept, so the area is
    // measured against the picture and not against any bars around it. A margin of 10% at top and
    // bottom leaves 0.8 of the height, and 5% at each side leaves 0.9 of the width.
    const QSizeF picture = QSizeF(320, 240).scaled(QSizeF(viewSize), Qt::KeepAspectRatio);
    EXPECT_NEAR(area.height(), picture.height() * 0.8, 1.0);
    EXPECT_NEAR(area.width(), picture.width() * 0.9, 1.0);

    // Reset: offset 0 and the default spacings; the box is left as it is.
    wc->menus()->resetToolsPopover();
    EXPECT_EQ(document->subtitlesTimeOffset(), 0.0);
    EXPECT_DOUBLE_EQ(document->titleSafeAreaVerticalSpacingPercent(), 0.05);
    EXPECT_DOUBLE_EQ(document->titleSafeAreaHorizontalSpacingPercent(), 0.02);
    EXPECT_DOUBLE_EQ(tools->verticalSpacingField()->value(), 5.0);
    EXPECT_DOUBLE_EQ(tools->offsetField()->value(), 0.0);

    wc->menus()->toggleToolsPopover();
    EXPECT_FALSE(tools->isVisible());
    EXPECT_FALSE(wc->menus()->titleSafeAreaPreview()->isVisible());
}

TEST_F(PlaybackWindowTest, WindowSizeFollowsThePictureAndTheForcedRatio)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie()); // 320 x 240
    ASSERT_NE(wc, nullptr);
    DocumentWindow *window = wc->docWindow();
    // The picture gets what is left of the window under its bars and controls, so the chrome
    // height is taken off before ratios are compared.
    auto pictureSize = [&] { return QSize(window->width(), window->height() - window->chromeHeight()); };
    // The movie is narrower than the smallest picture width of 420, so it opens at that width, and
    // its 4:3 shape gives 420 * 240 / 320 = 315 for the height.
    EXPECT_EQ(pictureSize(), QSize(420, 315));

    // Dragged wider, the height follows the ratio; narrower than 420 it stops there.
    window->resize(640, 200);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pictureSize() == QSize(640, 480); }, 2000))
        << pictureSize().width() << "x" << pictureSize().height();
    window->resize(300, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pictureSize() == QSize(420, 315); }, 2000))
        << pictureSize().width() << "x" << pictureSize().height();

    // 16:9 is forced to 426 x 240, and the window follows.
    action(wc, "actionAspectRatio16x9")->trigger();
    ASSERT_TRUE(wc->document()->forcedSizeValue().has_value());
    EXPECT_EQ(*wc->document()->forcedSizeValue(), QSizeF(426, 240));
    EXPECT_EQ(pictureSize(), QSize(426, 240));
    // Resizing now has to follow the forced shape: 852 is twice 426, so the height becomes twice
    // 240.
    window->resize(852, 100);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pictureSize() == QSize(852, 480); }, 2000))
        << pictureSize().width() << "x" << pictureSize().height();
    // Lets pending events run before the check mark is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(action(wc, "actionAspectRatio16x9")->isChecked());

    // The movie already is 4:3: the sheet says so and the forced size goes.
    action(wc, "actionAspectRatio4x3")->trigger();
    QMessageBox *sheet = window->findChild<QMessageBox *>(QStringLiteral("sameAspectRatioSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Same Aspect Ratio"));
    EXPECT_EQ(sheet->text(), QStringLiteral("The movie already has an aspect ratio of 4:3."));
    EXPECT_FALSE(wc->document()->forcedSizeValue().has_value());
    EXPECT_EQ(pictureSize(), QSize(852, 480)); // the window is left as it is
    sheet->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(action(wc, "actionAspectRatioOriginal")->isChecked());

    // Original, and Normal Size: back to the movie's own size.
    action(wc, "actionAspectRatio3x2")->trigger();
    // 240 * 3 / 2 is 360. The forced size may be narrower than the smallest window picture; the
    // limit of 420 applies to the window.
    EXPECT_EQ(*wc->document()->forcedSizeValue(), QSizeF(360, 240));
    action(wc, "actionAspectRatioOriginal")->trigger();
    EXPECT_FALSE(wc->document()->forcedSizeValue().has_value());
    // 1000 by 750 is 4:3, so the resize itself asks for no correction and Normal Size alone brings
    // the picture back to 420 by 315.
    window->resize(1000, 750 + window->chromeHeight());
    action(wc, "actionNormalSize")->trigger();
    EXPECT_EQ(pictureSize(), QSize(420, 315));
}

TEST_F(PlaybackWindowTest, MoviesOpenAtTheSizeNormalSizeGivesWhateverTheirContainer)
{
    REQUIRE_FFMPEG();
    // One 1280 x 720 stream in Matroska and in MP4: the Matroska one opened at the window's
    // first size (640 wide) and only View > Normal Size fixed it.
    const QStringList picture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=1280x720:rate=25:duration=2")};
    for (const QString &name : {QStringLiteral("hd-720.mkv"), QStringLiteral("hd-720.mp4")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = TestMedia::generate(name, picture + x264());
        ASSERT_FALSE(path.isEmpty());
        DocumentWindowController *wc = open(path);
        ASSERT_NE(wc, nullptr);
        DocumentWindow *window = wc->docWindow();
        // The size has to be known to the document as soon as the movie is open, since the window
        // is sized from it.
        EXPECT_EQ(wc->document()->pictureSize(), QSizeF(1280, 720));
        // The player has read the file: its own idea of the picture comes too late for sizing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wc->playerView()->session()->isFileLoaded(); }, 10000));
        QCoreApplication::processEvents();
        // Taken after the player has loaded the file and pending events have run, so a late resize
        // is included. Normal Size then has to leave the window exactly as it is.
        const QSize opened = window->size();
        action(wc, "actionNormalSize")->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == opened; }, 2000))
            << "opened at " << opened.width() << "x" << opened.height() << ", normal size is " << window->width() << "x"
            << window->height();
        // Without this, two equally wrong sizes would agree and pass.
        EXPECT_GT(opened.width(), 640);
        wc->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PlaybackWindowTest, FullScreenPanelHidesWithTheRestingMouseAndReturnsWhenItMoves)
{
    REQUIRE_FFMPEG();
    Settings::instance().setValue(SettingsKeys::autoPlayOnFullscreen, true);
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    DocumentWindow *window = wc->docWindow();
    FullScreenMouseRest *rest = wc->sizing()->mouseRest();
    FullScreenControlPanel *panel = wc->sizing()->hudPanel();
    EXPECT_EQ(rest->restDelay(), 3000);
    EXPECT_EQ(FullScreenMouseRest::pingIntervalMs, 250);
    QPoint mouse(100, 100);
    // The location is read through this function, so the test moves the mouse by assigning to the
    // variable and the real pointer has no influence.
    rest->setMouseLocationSource([&] { return mouse; });
    // Without a fade the panel's visibility follows the request closely, so the short waits below
    // are enough.
    panel->setFadeDuration(0);

    // A position other than zero shows that the panel takes over the current time when it appears;
    // zero could be just its first text.
    wc->playback()->gotoChapter(1);
    ASSERT_TRUE(waitForTime(wc, 3.0));
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(wc->sizing()->inFullscreenMode());
    EXPECT_TRUE(window->isFullScreen());
    // The panel shows the time at once.
    EXPECT_EQ(panel->tfElapsedTimeHUD()->text(), QStringLiteral("0:00:03"));
    EXPECT_EQ(panel->tfRemainingTimeHUD()->text(), window->tfRemainingTime()->text());
    EXPECT_NEAR(panel->currentTimeSliderHUD()->value(), 3000, 100);
    EXPECT_FALSE(window->controlBar()->isVisible());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(rest->isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return wc->playerView()->session()->rate() > 0; }, 5000)); // autoPlayOnFullscreen
    // Both labels have to agree on a time later than 0:00:03. Comparing them with each other and
    // not with a fixed time lets a slow machine take as long as it needs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return panel->tfElapsedTimeHUD()->text() == window->tfElapsedTime()->text()
                && panel->tfElapsedTimeHUD()->text() != QLatin1String("0:00:03");
        },
        20000))
        << panel->tfElapsedTimeHUD()->text().toStdString() << " " << window->tfElapsedTime()->text().toStdString()
        << " " << wc->playerView()->session()->currentTime() << " " << panel->isVisible();
    EXPECT_EQ(panel->playPauseButtonHUD()->toolTip(), QStringLiteral("Pause"));

    // The mouse rests: one request each for the cursor and the panel, then both go.
    rest->setRestDelay(0);
    rest->startFullscreenTimer();
    rest->fullscreenTimerPing();
    EXPECT_TRUE(rest->hideCursorRequestInstalled());
    EXPECT_TRUE(rest->hideHUDWindowRequestInstalled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 1000));
    EXPECT_EQ(window->cursor().shape(), Qt::BlankCursor);
    rest->fullscreenTimerPing(); // still resting: nothing new
    EXPECT_FALSE(panel->isVisible());

    // The first movement brings the panel and the cursor back at once.
    mouse = QPoint(101, 100);
    rest->fullscreenTimerPing();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NE(window->cursor().shape(), Qt::BlankCursor);
    EXPECT_FALSE(rest->hideHUDWindowRequestInstalled());

    // A movement before the delay cancels the pending hide.
    rest->setRestDelay(60000);
    rest->fullscreenTimerPing();
    EXPECT_TRUE(rest->hideHUDWindowRequestInstalled());
    mouse = QPoint(150, 120);
    rest->fullscreenTimerPing();
    EXPECT_FALSE(rest->hideHUDWindowRequestInstalled());
    EXPECT_TRUE(panel->isVisible());

    // Escape leaves full screen.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(wc->sizing()->inFullscreenMode());
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_FALSE(rest->isRunning());
    // Leaving hides the panel a little later, whereas the window's own control bar is expected to
    // be back by the next line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 1000));
    EXPECT_TRUE(window->controlBar()->isVisible());
}

TEST_F(PlaybackWindowTest, FullScreenPanelShowsTheTimeThePausedMovieMovedToWhileItWasHidden)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    DocumentWindow *window = wc->docWindow();
    FullScreenControlPanel *panel = wc->sizing()->hudPanel();
    panel->setFadeDuration(0);
    QPoint mouse(100, 100);
    wc->sizing()->mouseRest()->setMouseLocationSource([&] { return mouse; });
    wc->sizing()->enterFullScreen();
    ASSERT_EQ(panel->tfElapsedTimeHUD()->text(), QStringLiteral("0:00:00"));

    // The mouse rests, the panel goes; the paused movie moves to the second chapter.
    panel->hideHUD();
    ASSERT_FALSE(panel->isVisible());
    wc->playback()->gotoChapter(1);
    ASSERT_TRUE(waitForTime(wc, 3.0));
    // The window's label serves as the reference: once it shows 0:00:03 the refresh for the seek
    // has happened, and a panel that missed it would still say 0:00:00.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->tfElapsedTime()->text() == QLatin1String("0:00:03"); }, 5000));
    ASSERT_EQ(wc->playerView()->session()->rate(), 0);

    // The mouse moves: the panel comes back showing where the movie is.
    wc->sizing()->mouseRest()->startFullscreenTimer();
    mouse = QPoint(140, 120);
    wc->sizing()->mouseRest()->fullscreenTimerPing();
    ASSERT_TRUE(panel->isVisible());
    // Read without waiting: the movie is paused, so no later refresh can be relied on to correct
    // an old time.
    EXPECT_EQ(panel->tfElapsedTimeHUD()->text(), QStringLiteral("0:00:03"));
    EXPECT_EQ(panel->tfRemainingTimeHUD()->text(), window->tfRemainingTime()->text());
    EXPECT_NEAR(panel->currentTimeSliderHUD()->value(), 3000, 100);
}

TEST_F(PlaybackWindowTest, FullScreenPanelStaysCentredOnThePictureWhenTheWindowSettlesLater)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    DocumentWindow *window = wc->docWindow();
    FullScreenControlPanel *panel = wc->sizing()->hudPanel();
    panel->setFadeDuration(0);
    wc->sizing()->enterFullScreen();
    ASSERT_TRUE(panel->isVisible());

    // A window manager grants full screen after the request, and a screen may change its size
    // while the movie is full screen: the window moves and takes another size.
    window->setGeometry(QRect(window->geometry().topLeft() + QPoint(40, 30), window->size() - QSize(160, 120)));
    QCoreApplication::processEvents();
    const QWidget *view = wc->playerView();
    // The panel is placed on the screen and not inside the view, so the view's rectangle is mapped
    // to screen coordinates before the two are compared.
    const QRect picture(view->mapToGlobal(QPoint(0, 0)), view->size());
    EXPECT_NEAR(panel->geometry().center().x(), picture.center().x(), 2);
    // The panel ends 15% of the picture's height above the picture's lower edge; for a height of
    // 1000 that is 150 pixels. The added ones turn QRect's inclusive bottom into the edge itself.
    EXPECT_NEAR(panel->geometry().bottom() + 1, picture.bottom() + 1 - picture.height() * 0.15, 2);
}

TEST_F(PlaybackWindowTest, MenuShortcutsStillWorkInFullScreen)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    DocumentWindow *window = wc->docWindow();
    wc->sizing()->hudPanel()->setFadeDuration(0);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(wc->sizing()->inFullscreenMode());
    // Qt does not fire the shortcut of an action that lives only in a hidden menu bar. The hidden
    // bar is therefore a condition of this test: the commands have to be reachable some other way.
    ASSERT_FALSE(window->menuBar()->isVisible());

    // A command of a menu that is not the window's own, with its key.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QFileDialog *panel = wc->subtitleTracks()->subtitleFilePanel();
    ASSERT_NE(panel, nullptr);
    // The file panel is closed so that it does not take the Escape and the second Ctrl+Shift+O
    // meant for the movie window.
    panel->reject();
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_FALSE(wc->sizing()->inFullscreenMode());

    // Back in the window, the key still reaches the command.
    EXPECT_TRUE(window->menuBar()->isVisible());
    // Pressing the key again in the window also checks that leaving full screen did not leave the
    // shortcut bound twice, since Qt triggers neither action when a key is ambiguous.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    panel = wc->subtitleTracks()->subtitleFilePanel();
    ASSERT_NE(panel, nullptr);
    panel->reject();
}

TEST_F(PlaybackWindowTest, AudioTrackSwitchKeepsTimeAndPlayback)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    FFAsset *asset = wc->document()->asset();
    ASSERT_EQ(asset->audioTracks().size(), 2);
    wc->playback()->play();
    // Playing past 1 s first gives the switch a position to keep; near zero a jump back to the
    // start would go unnoticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wc->playerView()->session()->currentTime() > 1.0; }, 10000));
    wc->playback()->changeAudioTrack(asset->audioTracks().at(1));
    EXPECT_EQ(asset->currentAudioTrack(), asset->audioTracks().at(1));
    // The switch pauses the player at once and takes up playing again later, so the rate is zero
    // here and has to be waited for on the next line.
    EXPECT_EQ(wc->playerView()->session()->rate(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wc->playerView()->session()->rate() > 0; }, 5000));
    // The switch may land on the audio packet before the position (a fraction of a second on a
    // busy machine), never back at the start.
    EXPECT_GT(wc->playerView()->session()->currentTime(), 0.6);
}

TEST_F(PlaybackWindowTest, ReopenedMovieResumesWhereTheUserStopped)
{
    REQUIRE_FFMPEG();
    Settings::instance().setValue(SettingsKeys::loadEmbeddedSubtitles, true);
    Settings::instance().setValue(SettingsKeys::rememberSubtitlesTimeOffset, true);
    const QString path = movieWithTwoSubtitleStreams();
    ASSERT_FALSE(path.isEmpty());

    DocumentWindowController *wc = open(path);
    ASSERT_NE(wc, nullptr);
    FFAsset *asset = wc->document()->asset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asset->subtitleTracks().size() == 2; }, 20000));
    // The second track is chosen so that the reopened movie has to restore it; the first might
    // become current without anything being remembered.
    wc->document()->setCurrentSubtitleTrack(asset->subtitleTracks().at(1));
    // The key is a string that outlives the document. The track objects belong to the asset of
    // this opening, and the reopened movie has its own.
    const QString frenchKey = PlaybackPositions::subtitleTrackKey(asset->subtitleTracks().at(1).get());
    wc->document()->setSubtitlesTimeOffset(-0.7);
    // About the middle of the 40 s, well away from the end, where closing would store the
    // beginning.
    wc->playerView()->session()->seekToTime(21.0);
    ASSERT_TRUE(waitForTime(wc, 21.0));
    wc->close();
    // Closing is completed before the movie is opened again, so the second opening starts from a
    // fresh window and document.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    wc = open(path);
    ASSERT_NE(wc, nullptr);
    asset = wc->document()->asset();
    EXPECT_TRUE(waitForTime(wc, 21.0, 0.25));
    EXPECT_EQ(wc->docWindow()->tfElapsedTime()->text(), QStringLiteral("0:00:21"));
    EXPECT_DOUBLE_EQ(wc->document()->subtitlesTimeOffset(), -0.7);
    EXPECT_EQ(alertTexts(wc), QStringList{QStringLiteral("Subtitle offset: -0.700 s")});
    // The track list fills in the background, and the remembered track can become current only
    // once it is there, so both are waited for in turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asset->subtitleTracks().size() == 2; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return PlaybackPositions::subtitleTrackKey(asset->currentSubtitleTrack().get()) == frenchKey; }, 5000));

    // Closed near the end, it opens from the beginning next time.
    wc->playerView()->session()->seekToTime(35.0);
    ASSERT_TRUE(waitForTime(wc, 35.0));
    wc->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A new object reads the file from disk, so this checks what was saved. Records are found by
    // the canonical path, hence the conversion before the lookup.
    const auto record
        = PlaybackPositions(PlaybackPositions::defaultFilePath()).positionFor(QFileInfo(path).canonicalFilePath());
    ASSERT_TRUE(record.has_value());
    // The record is kept with the time set to zero and is not deleted, so the choice of subtitle
    // track survives a movie watched to the end.
    EXPECT_EQ(record->time, 0.0);
    EXPECT_EQ(record->subtitleTrackKey, frenchKey);
    wc = open(path);
    ASSERT_NE(wc, nullptr);
    // A resume would come as a seek after opening; the wait gives a wrong one time to land.
    QTest::qWait(300);
    EXPECT_LT(wc->playerView()->session()->currentTime(), 0.5);
}

TEST_F(PlaybackWindowTest, ARememberedOffsetComesBackOnlyWhenAskedForAndSaysSo)
{
    REQUIRE_FFMPEG();
    const QString path = movieWithTwoSubtitleStreams(); // 40 s: long enough to resume part-way
    ASSERT_FALSE(path.isEmpty());
    struct Case {
        bool remember;
        double offset;
        double expectedOffset;
        QStringList expectedAlerts;
    };
    // With the setting off, a stored offset of 3 is ignored without a message. With it on, the
    // offset returns together with an alert, while an offset of zero has nothing to announce.
    const Case cases[] = {
        {false, 3.0, 0.0, {}},
        {true, 3.0, 3.0, {QStringLiteral("Subtitle offset: +3.000 s")}},
        {true, 0.0, 0.0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "remember " << c.remember << ", offset " << c.offset);
        Settings::instance().setValue(SettingsKeys::rememberSubtitlesTimeOffset, c.remember);
        // The record is written by hand, so each case starts from an exact state. The path has to
        // be canonical, as that is the form the movie is looked up by, and the record has to be on
        // disk before open().
        PlaybackPosition position;
        position.filePath = QFileInfo(path).canonicalFilePath();
        position.time = 12;
        position.subtitlesTimeOffset = c.offset;
        ASSERT_TRUE(PlaybackPositions(PlaybackPositions::defaultFilePath()).remember(position));

        DocumentWindowController *wc = open(path);
        ASSERT_NE(wc, nullptr);
        EXPECT_EQ(alertTexts(wc), c.expectedAlerts);
        EXPECT_DOUBLE_EQ(wc->document()->subtitlesTimeOffset(), c.expectedOffset);
        EXPECT_TRUE(waitForTime(wc, 12.0, 0.25)) << "the position comes back either way";
        wc->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PlaybackWindowTest, ScrollingTheVolumeShowsTheLevel)
{
    REQUIRE_FFMPEG();
    Settings::instance().setValue(SettingsKeys::mouseScrollToControlVolume, true);
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    wc->document()->asset()->setVolume(0.5f);
    // Calls the action behind the wheel directly: one notch down takes 0.5 to 0.4, shown as 40%.
    // value(0) yields an empty string when there is no alert, so the comparison fails without
    // reading past the list.
    wc->playback()->scrollWheelAction(-120);
    EXPECT_EQ(alertTexts(wc).value(0), QStringLiteral("Volume: 40%"));
}

TEST_F(PlaybackWindowTest, PopoversAreChildrenOfTheApplicationAndTheTimeSliderSeeks)
{
    REQUIRE_FFMPEG();
    // Installed before the movie window and its pop-ups exist, so that the accessible objects made
    // for them come from this tree.
    installAccessibleTree();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    // Looks for the widget among the application's children by the object behind each interface.
    // Null is a valid answer, used further down to show that a hidden pop-up has left the tree.
    auto childOfApplication = [&](QWidget *widget) -> QAccessibleInterface * {
        for (int i = 0; i < application->childCount(); ++i) {
            QAccessibleInterface *child = application->child(i);
            if (child && child->object() == widget)
                return child;
        }
        return nullptr;
    };

    // Each pop-up of the control bar, while it shows, is a window of the application.
    const std::pair<const char *, std::function<QWidget *()>> popovers[] = {
        {"Volume",
         [&] {
             wc->menus()->toggleVolumePopover();
             return static_cast<QWidget *>(wc->menus()->volumePopover());
         }},
        {"Subtitle Offset and Title-Safe Area",
         [&] {
             wc->menus()->toggleToolsPopover();
             return static_cast<QWidget *>(wc->menus()->toolsPopover());
         }},
        {"Audio and Subtitles",
         [&] {
             wc->subtitleTracks()->showTrackChooser();
             return static_cast<QWidget *>(wc->subtitleTracks()->trackChooser());
         }},
    };
    for (const auto &[name, show] : popovers) {
        SCOPED_TRACE(name);
        QWidget *popover = show();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 5000));
        QAccessibleInterface *child = childOfApplication(popover);
        ASSERT_NE(child, nullptr) << "not among the application's children";
        EXPECT_EQ(child->parent(), application);
        // The index reported for the child has to match its place found by walking the list. A
        // screen reader uses both directions, and a wrong index would lead it to another window.
        EXPECT_EQ(application->indexOfChild(child), [&] {
            for (int i = 0; i < application->childCount(); ++i)
                if (application->child(i) == child)
                    return i;
            return -1;
        }());
        EXPECT_FALSE(child->text(QAccessible::Name).isEmpty());
        popover->hide();
        EXPECT_EQ(childOfApplication(popover), nullptr) << "a hidden pop-up is no child";
    }

    // The inspector and the export queue window, plain widgets, are windows to a screen reader
    // too: Qt took them for client areas ("filler").
    for (QWidget *window : {static_cast<QWidget *>(&InspectorPanelController::sharedInspectorPanelController()),
                            static_cast<QWidget *>(&ExportQueueWindowController::sharedWindowController())}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Window) << window->metaObject()->className();
    }

    // A value set on the Time slider through the interface seeks there, as a drag does.
    QAccessibleInterface *slider = QAccessible::queryAccessibleInterface(wc->docWindow()->currentTimeSlider());
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(slider->valueInterface(), nullptr);
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Time"));
    // The slider counts milliseconds, so 4000 is 4 s. Setting a value this way involves no press
    // or release, so the seek must not depend on mouse events.
    slider->valueInterface()->setCurrentValue(4000);
    EXPECT_TRUE(waitForTime(wc, 4.0, 0.25)) << wc->playerView()->session()->currentTime();
    EXPECT_EQ(wc->docWindow()->tfElapsedTime()->text(), QStringLiteral("0:00:04"));
    EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 4000);
}

TEST_F(PlaybackWindowTest, ATrackTheUserPicksAfterAResumeStaysCurrent)
{
    REQUIRE_FFMPEG();
    Settings::instance().setValue(SettingsKeys::loadEmbeddedSubtitles, true);
    const QString path = movieWithTwoSubtitleStreams();
    ASSERT_FALSE(path.isEmpty());
    PlaybackPosition position;
    position.filePath = QFileInfo(path).canonicalFilePath();
    position.time = 12;
    // Stream 2 is the French track, since the picture is stream 0 and English is stream 1.
    position.subtitleTrackKey = QStringLiteral("stream:2");
    ASSERT_TRUE(PlaybackPositions(PlaybackPositions::defaultFilePath()).remember(position));

    DocumentWindowController *wc = open(path);
    ASSERT_NE(wc, nullptr);
    FFAsset *asset = wc->document()->asset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asset->subtitleTracks().size() == 2; }, 20000));
    // The remembered track has to be current before the user picks another; otherwise the pick
    // could come first and the test would not show that it replaces the restored choice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asset->currentSubtitleTrack() == asset->subtitleTracks().at(1); }, 5000));

    // The user picks the other track, then renames its language (the inspector): the pick holds.
    const FFSubtitleTrackPtr english = asset->subtitleTracks().at(0);
    wc->subtitleTracks()->selectSubtitleTrack(english);
    // Changing the language changes the track list, and the notice about it must not make the
    // document restore the remembered track a second time.
    wc->document()->setSubtitleTrackLanguage(asset->currentSubtitleTrack(), QStringLiteral("de"));
    QCoreApplication::processEvents(); // the track list's change notices are queued
    ASSERT_TRUE(asset->currentSubtitleTrack());
    // Asked through isSameTrack() and not by pointer, so the check also holds if renaming puts
    // another object for the same track in the list.
    EXPECT_TRUE(asset->currentSubtitleTrack()->isSameTrack(*english));
    EXPECT_EQ(asset->currentSubtitleTrack()->languageCode(), QStringLiteral("de"));
}

TEST_F(PlaybackWindowTest, APositionPastTheEndOfAShorterMovieStartsFromTheBeginning)
{
    REQUIRE_FFMPEG();
    // The movie was replaced by a shorter one (6 s) since it was closed at 40 s.
    const QString path = TestMedia::standardMovie();
    PlaybackPosition position;
    position.filePath = QFileInfo(path).canonicalFilePath();
    // A time far beyond the 6 s of the movie. Seeking there would put it at its end, so the stored
    // position has to be dropped, not clamped.
    position.time = 40;
    ASSERT_TRUE(PlaybackPositions(PlaybackPositions::defaultFilePath()).remember(position));

    DocumentWindowController *wc = open(path);
    ASSERT_NE(wc, nullptr);
    // The position is read after the player has loaded the file, when it has a real position to
    // report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wc->playerView()->session()->isFileLoaded(); }, 10000));
    EXPECT_LT(wc->playerView()->session()->currentTime(), 0.5);
    EXPECT_EQ(wc->docWindow()->tfElapsedTime()->text(), QStringLiteral("0:00:00"));
    // The movie plays on from its start: the slider (milliseconds) may already have moved a little.
    EXPECT_LT(wc->docWindow()->currentTimeSlider()->value(), 500);
}

TEST_F(PlaybackWindowTest, AMovieThePlayerCannotPlayIsReportedOnItsWindow)
{
    REQUIRE_FFMPEG();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Vanishing.mkv"));
    // A copy is used because the file is removed during the test, and the standard movie is shared
    // with other tests.
    ASSERT_TRUE(QFile::copy(TestMedia::standardMovie(), path));
    Document *document = controller().openDocument(path);
    ASSERT_NE(document, nullptr);
    // Gone before the player gets to read it.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 10000));
    EXPECT_TRUE(errors.first().localizedDescription().contains(QStringLiteral("couldn’t be played")))
        << errors.first().localizedDescription().toStdString();
    // The error was expected. Left in the list, it would make TearDown fail the test.
    errors.clear();
}

TEST_F(PlaybackWindowTest, FullScreenLeftThroughTheWindowManagerBringsTheControlsBack)
{
    REQUIRE_FFMPEG();
    DocumentWindowController *wc = open(TestMedia::standardMovie());
    ASSERT_NE(wc, nullptr);
    DocumentWindow *window = wc->docWindow();
    wc->sizing()->hudPanel()->setFadeDuration(0);
    wc->sizing()->enterFullScreen();
    ASSERT_TRUE(window->isFullScreen());

    // The window manager's own command (a key of its own, a title-bar button) leaves it.
    window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
    EXPECT_FALSE(wc->sizing()->inFullscreenMode());
    EXPECT_TRUE(window->controlBar()->isVisible());
    EXPECT_FALSE(wc->sizing()->mouseRest()->isRunning());
    // The panel is a window apart from the movie's, so it does not vanish with the change of state
    // and has to be hidden explicitly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wc->sizing()->hudPanel()->isVisible(); }, 1000));
}

} // namespace
