// "Synchronize with Audio" in a movie window: the Subtitles menu's command re-times the current
// track on a worker behind a progress sheet, the summary shows in the alert, "Revert
// Synchronization" puts the times back, and a cancel changes nothing.
#include "document/Document.h"
#include "support/MovieWindowTest.h"
#include "support/SpeechMovie.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/SubtitleSyncController.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/widgets/QVDiscreetAlertView.h"

#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the subtitle synchronizer against generated speech whose true cue times are known, then
// compares the cues the document holds with that truth. SetUp makes the movie and its truth, a
// helper imports a copy of the cues shifted by a chosen number of seconds, and the tests start the
// work from the menu or straight on the controller. The work is asynchronous, so each run is
// awaited through the finished signal, whose two arguments are success and a summary. Times are
// read from the document again after a run, and a new run is started once the controller says it
// can take one.
class SubtitleSyncTest : public MovieWindowTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the helpers below open movies and write files through
        // it.
        MovieWindowTest::SetUp();
        // A skip or a failed assertion here keeps the test body from running, so the tests can
        // rely on a usable movie and filled-in truth.
        if (!SpeechMovie::available())
            GTEST_SKIP() << "needs espeak-ng and ffmpeg";
        SpeechMovie::Options options;
        options.duration = 120;
        options.seed = 7;
        QString why;
        movie = SpeechMovie::make(TestMedia::scratchPath(QStringLiteral("speech-120.mp4")), options, &truth, &why);
        ASSERT_FALSE(movie.isEmpty()) << why.toStdString();
    }

    // The speech movie in a window with the cues `late` seconds late as its one track.
    Document *openWithLateCues(double late)
    {
        // A null result means that the movie did not open or that the track did not arrive within
        // 15 seconds. Callers assert on it before touching the window.
        Document *document = openMovie(QStringLiteral("Speech.mp4"), movie);
        if (!document)
            return nullptr;
        const QString srt
            = writeFile(QStringLiteral("Speech.srt"),
                        SpeechMovie::toSrt(SpeechMovie::distort(truth, [late](int, double t) { return t + late; })));
        document->importSubtitleFiles({srt});
        if (!QTest::qWaitFor([&] { return document->asset()->subtitleTracks().size() == 1; }, 15000))
            return nullptr;
        return document;
    }

    static QAction *subtitlesMenuAction(Document *document, const QString &name)
    {
        // Emitting aboutToShow stands in for opening the menu, so the actions looked through are
        // those for the present state. Null means that the command is not offered, which two
        // checks below rely on.
        QMenu *menu = windowOf(document)->subtitleTracks()->subtitlesMenu();
        Q_EMIT menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->objectName() == name)
                return action;
        }
        return nullptr;
    }

    // Takes a copy of the times in the document's first track as it is now, so a copy made before
    // a run can be compared with one made after it. There must be a track, because first() has no
    // answer for an empty list.
    QList<SpeechMovie::Cue> cuesOf(Document *document) const
    {
        QList<SpeechMovie::Cue> cues;
        for (const FFSubtitleItemPtr &c : document->asset()->subtitleTracks().first()->subtitlesArray())
            cues.append(SpeechMovie::Cue{c->begin_time, c->end_time, c->line});
        return cues;
    }

    QString movie;
    QList<SpeechMovie::Cue> truth;
};

TEST_F(SubtitleSyncTest, MenuCommandRetimesTheTrackAndRevertPutsTheTimesBack)
{
    Document *document = openWithLateCues(3.0);
    ASSERT_NE(document, nullptr);
    SubtitleSyncController *sync = windowOf(document)->subtitleTracks()->syncController();
    QSignalSpy finished(sync, &SubtitleSyncController::finished);
    QSignalSpy timesChanged(document, &Document::subtitleTimesChanged);
    // Kept from before the run, as the revert is later checked against these exact start times and
    // not against the truth plus three seconds.
    const QList<SpeechMovie::Cue> late = cuesOf(document);
    EXPECT_EQ(subtitlesMenuAction(document, QStringLiteral("revertSynchronizationAction")), nullptr);

    QAction *synchronize = subtitlesMenuAction(document, QStringLiteral("synchronizeWithAudioAction"));
    ASSERT_NE(synchronize, nullptr);
    EXPECT_EQ(synchronize->text(), QStringLiteral("Synchronize with Audio"));
    synchronize->trigger();
    // No wait stands between the trigger and this check: the sheet has to exist as soon as the
    // command returns.
    ASSERT_NE(sync->progressDialog(), nullptr);
    EXPECT_FALSE(sync->progressDialog()->accessibleName().isEmpty());
    EXPECT_FALSE(sync->canSynchronize(document->asset()->subtitleTracks().first())) << "one at a time";
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_TRUE(finished.first().at(0).toBool());
    // The cues were written 3.0 seconds after the speech, so the correction has to be the same
    // amount in the other direction.
    EXPECT_EQ(finished.first().at(1).toString(), QStringLiteral("Moved 3.0 s earlier"));
    EXPECT_EQ(timesChanged.size(), 1);
    // The match is measured with a tolerance: a share of at least 0.95 with 0.15 seconds allowed.
    // Detected speech need not fall exactly on the written cue times.
    EXPECT_GE(SpeechMovie::shareWithin(truth, cuesOf(document), 0.15), 0.95);
    // The summary in the alert over the picture.
    const QList<QVDiscreetAlertView *> alerts
        = windowOf(document)->playerView()->findChildren<QVDiscreetAlertView *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(alerts.isEmpty());
    EXPECT_EQ(alerts.last()->label()->text(), QStringLiteral("Moved 3.0 s earlier"));
    // The sheet may outlast the finished signal for a moment, so its going is awaited rather than
    // checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sync->progressDialog() == nullptr; }, 5000));

    QAction *revert = subtitlesMenuAction(document, QStringLiteral("revertSynchronizationAction"));
    ASSERT_NE(revert, nullptr);
    EXPECT_EQ(revert->text(), QStringLiteral("Revert Synchronization"));
    revert->trigger();
    // Reverting is immediate, with no worker to wait for. The count goes from one to two, one
    // change for the run and one for the revert.
    EXPECT_EQ(timesChanged.size(), 2);
    const QList<SpeechMovie::Cue> reverted = cuesOf(document);
    ASSERT_EQ(reverted.size(), late.size());
    for (int i = 0; i < late.size(); ++i)
        EXPECT_EQ(reverted[i].start, late[i].start);
    EXPECT_EQ(subtitlesMenuAction(document, QStringLiteral("revertSynchronizationAction")), nullptr);
}

TEST_F(SubtitleSyncTest, ATrackInStepOrACancelLeavesTheTimesAlone)
{
    Document *document = openWithLateCues(0);
    ASSERT_NE(document, nullptr);
    SubtitleSyncController *sync = windowOf(document)->subtitleTracks()->syncController();
    const FFSubtitleTrackPtr track = document->asset()->subtitleTracks().first();
    const QList<FFSubtitleItemPtr> before = track->subtitlesArray();
    // Asks the document for its track each time instead of using the pointer above, so a replaced
    // track would be noticed. The lists hold item pointers, so equality means the very same cues.
    auto held = [document] { return document->asset()->subtitleTracks().first()->subtitlesArray(); };
    QSignalSpy finished(sync, &SubtitleSyncController::finished);

    sync->synchronize(track);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_FALSE(finished.last().at(0).toBool());
    EXPECT_EQ(finished.last().at(1).toString(), QStringLiteral("Already in step"));
    EXPECT_EQ(held(), before);
    EXPECT_FALSE(document->canRevertSynchronization(track));

    // Cancelled from the sheet's button before the worker hands back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync->canSynchronize(track); }, 5000));
    sync->synchronize(track);
    ASSERT_NE(sync->progressDialog(), nullptr);
    QPushButton *cancel = sync->progressDialog()->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_FALSE(finished.last().at(0).toBool());
    // A cancel reports failure with an empty summary, which tells it apart from the run above that
    // failed with "Already in step".
    EXPECT_TRUE(finished.last().at(1).toString().isEmpty());
    EXPECT_EQ(held(), before);
    EXPECT_TRUE(presented.isEmpty()) << "a cancel is no error";
}

TEST_F(SubtitleSyncTest, CuesAreAlignedWhereTheOffsetShowsThem)
{
    Document *document = openWithLateCues(3.0);
    ASSERT_NE(document, nullptr);
    SubtitleSyncController *sync = windowOf(document)->subtitleTracks()->syncController();
    // One spy serves both rows, so the results are read with last() and not first().
    QSignalSpy finished(sync, &SubtitleSyncController::finished);
    const QList<SpeechMovie::Cue> late = cuesOf(document);
    const struct {
        const char *name;
        double offset; // the subtitle offset set by hand
        const char *summary;
        double stored; // where the cues are then kept, against the truth
    } rows[] = {
        {"put in step by hand", -3.0, "Already in step", 3.0},
        {"half-way there", -1.0, "Moved 2.0 s earlier", 1.0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // What counts is the stored time plus this offset. In the second row the cues are 3
        // seconds late and shown 1 second earlier, so 2 seconds remain to be moved and the stored
        // cues end up 1 second after the truth.
        document->setSubtitlesTimeOffset(row.offset);
        const FFSubtitleTrackPtr track = document->asset()->subtitleTracks().first();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync->canSynchronize(track); }, 5000));
        sync->synchronize(track);
        ASSERT_TRUE(finished.wait(120000));
        EXPECT_EQ(finished.last().at(1).toString(), QString::fromLatin1(row.summary));
        // The run changes the stored times and leaves the hand-set offset as it was, or the
        // correction would be counted twice on screen.
        EXPECT_DOUBLE_EQ(document->subtitlesTimeOffset(), row.offset);
        // Shown with the offset, the cues are on the speech.
        EXPECT_GE(
            SpeechMovie::shareWithin(
                truth, SpeechMovie::distort(cuesOf(document), [&](int, double t) { return t - row.stored; }), 0.15),
            0.95);
    }
    EXPECT_EQ(cuesOf(document).size(), late.size());
}

TEST_F(SubtitleSyncTest, AMovieWithoutSpeechIsPresentedAsAnError)
{
    SpeechMovie::Options options;
    options.duration = 60;
    // The movie has no speech, yet cues are still handed back, so there is a track to import and
    // the failure comes from the audio.
    options.speech = false;
    QList<SpeechMovie::Cue> cues;
    const QString silent
        = SpeechMovie::make(TestMedia::scratchPath(QStringLiteral("no-speech-60.mp4")), options, &cues);
    ASSERT_FALSE(silent.isEmpty());
    Document *document = openMovie(QStringLiteral("Quiet.mp4"), silent);
    ASSERT_NE(document, nullptr);
    document->importSubtitleFiles({writeFile(QStringLiteral("Quiet.srt"), SpeechMovie::toSrt(cues))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->asset()->subtitleTracks().size() == 1; }, 15000));
    const FFSubtitleTrackPtr track = document->asset()->subtitleTracks().first();
    const QList<FFSubtitleItemPtr> before = track->subtitlesArray();
    auto held = [document] { return document->asset()->subtitleTracks().first()->subtitlesArray(); };
    SubtitleSyncController *sync = windowOf(document)->subtitleTracks()->syncController();
    QSignalSpy finished(sync, &SubtitleSyncController::finished);
    sync->synchronize(track);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_FALSE(finished.last().at(0).toBool());
    EXPECT_EQ(finished.last().at(1).toString(), QStringLiteral("No speech found"));
    // Unlike a cancel or a track already in step, this outcome is also presented as an error, once
    // and with the same words as the summary.
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented.first().error.localizedDescription(), QStringLiteral("No speech found"));
    EXPECT_EQ(held(), before);
}

} // namespace
