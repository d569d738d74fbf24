// Bitmap subtitle pictures in the movie window: a PGS file beside the movie is listed in the
// chooser with its kind, drawn at its pictures' places and times (scaled from its canvas to the
// shown picture), shifted by the offset, limited by "Forced Only", and the same pixels as the
// overlay frame the export draws of it.
#include "document/Document.h"
#include "export/PictureOverlayFrameSource.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/reelcore/SubtitlePictureSource.h"
#include "settings/Settings.h"
#include "support/PgsWriter.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/DocumentWindowMenus.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/SubtitleTracksController.h"
#include "ui/document/TrackChooserPopover.h"
#include "ui/styles/SubtitleStyleControls.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// How many pixels of `rect` (view pixels) have the colour of `color` (on the black movie).
int pixelsOf(const QImage &image, const QRect &rect, const QColor &color)
{
    // Counting matches, not comparing whole pictures, lets a caller ask for "most of this area" or
    // "none of it".
    int count = 0;
    // Clipping to the image keeps every lookup in range. A rectangle wholly outside gives an empty
    // one, whose bottom lies above its top, so the loops don't run and the result is 0.
    const QRect area = rect & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // A channel may be off by up to 39 either way, so 200 matches 161 to 239. That leaves
            // room for scaling and video colour conversion. The comparison yields 0 or 1, which is
            // added to the count.
            const QColor p = image.pixelColor(x, y);
            count += std::abs(p.red() - color.red()) < 40 && std::abs(p.green() - color.green()) < 40
                && std::abs(p.blue() - color.blue()) < 40;
        }
    return count;
}

// Opens a real movie with a PGS file beside it for each test. The tests start once the player is
// set up and the picture track is current, so they can use the view and the track at once.
class BitmapDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves before anything is opened, and TearDown still runs, so TearDown must
        // not rely on the document or the view.
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
        ASSERT_TRUE(dir.isValid());
        Settings &settings = Settings::instance();
        // Removing a key brings its default back, so nothing an earlier test stored decides which
        // subtitles load or whether the movie plays.
        for (const SettingKey &key : {SettingsKeys::autoPlayOnOpen, SettingsKeys::loadEmbeddedSubtitles,
                                      SettingsKeys::loadExternalSubtitles, SettingsKeys::automaticallyFetchMetadata})
            settings.remove(key);
        settings.setValue(SettingsKeys::loadExternalSubtitles, true);
        // An error meant for the user becomes a test failure here, so no test can pass while the
        // movie or the subtitle file was refused.
        DocumentController::sharedDocumentController().setErrorPresenter(
            [](QWidget *, const Error &error, const QString &path) {
                ADD_FAILURE() << "error presented: " << error.localizedDescription().toStdString() << " "
                              << path.toStdString();
            });

        // Eight seconds cover the latest moment the tests seek to, 6.5 s. At 25 frames a second,
        // "-g 25" puts a key frame at least once a second, which keeps seeks short. The black
        // picture lets each subtitle colour stand out.
        const QString source = TestMedia::generate(QStringLiteral("black-640x360.mkv"),
                                                   {"-f", "lavfi", "-i", "color=c=black:s=640x360:r=25:d=8", "-c:v",
                                                    "libx264", "-g", "25", "-pix_fmt", "yuv420p"});
        ASSERT_FALSE(source.isEmpty());
        // The movie is copied into the test's own folder, so the subtitle file written next to it
        // doesn't end up among the generated media. Both share the base name "Night".
        const QString movie = dir.filePath(QStringLiteral("Night.mkv"));
        ASSERT_TRUE(QFile::copy(source, movie));
        QFile sup(dir.filePath(QStringLiteral("Night.sup")));
        ASSERT_TRUE(sup.open(QIODevice::WriteOnly));
        sup.write(PgsWriter::supStream(PgsWriter::standardCanvas(), PgsWriter::standardPictures()));
        // Closing flushes the stream to disk; the movie is opened next and must find the whole
        // file.
        sup.close();

        document = DocumentController::sharedDocumentController().openDocument(movie);
        ASSERT_NE(document, nullptr);
        window = DocumentController::sharedDocumentController().windowControllerFor(document);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->playerIsSetUp(); }, 20000));
        // A separate wait, because the subtitle track can arrive later than the player's set-up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return document->asset()->currentSubtitleTrack() != nullptr; }, 20000));
        view = window->playerView();
        track = document->asset()->currentSubtitleTrack();
        ASSERT_EQ(track->kind(), SubtitleKind::BitmapPictures);
        ASSERT_TRUE(view->hasSubtitleLayer());
    }

    void TearDown() override
    {
        // The documents close before the presenter is taken away, so an error raised while closing
        // still fails the test.
        Settings::instance().remove(SettingsKeys::loadExternalSubtitles);
        DocumentController::sharedDocumentController().closeAllDocuments();
        DocumentController::sharedDocumentController().setErrorPresenter({});
    }

    // Moves the paused player to a time and returns once the player reports it. The assertion
    // leaves only this helper: a timeout marks the test as failed, but the caller carries on.
    void pauseAt(double seconds)
    {
        // Paused first, or playback would run past the target while the wait is polling. The 0.045
        // s tolerance is a little more than one frame of 0.04 s.
        view->session()->pause();
        view->session()->seekToTime(seconds);
        // The time the view draws at is the player's last notice, which follows the seek.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(view->session()->reportedTime() - seconds) < 0.045; }, 10000))
            << view->session()->reportedTime();
    }

    // One fixed format without alpha lets two grabs be compared pixel by pixel.
    QImage grabView() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // A rectangle of the 1280 x 720 canvas on the view: the picture shows the canvas scaled.
    QRect onView(const QRect &canvasRect) const
    {
        // One scale serves both directions because the canvas and the movie are both 16:9. With a
        // picture 640 wide the scale is 0.5, so a canvas rectangle at (400, 600) of 480 x 60 lands
        // 200 right and 300 below the picture's corner, 240 x 30 large.
        const QRectF video = view->videoRect();
        const double s = video.width() / 1280.0;
        return QRectF(video.x() + canvasRect.x() * s, video.y() + canvasRect.y() * s, canvasRect.width() * s,
                      canvasRect.height() * s)
            .toRect();
    }

    QTemporaryDir dir;
    Document *document = nullptr;
    DocumentWindowController *window = nullptr;
    FFPlayerLayerView *view = nullptr;
    FFSubtitleTrackPtr track;
};

TEST_F(BitmapDrawingTest, PicturesShowAtTheirTimesAndPlacesShiftedByTheOffsetAndForcedOnly)
{
    const QList<PgsWriter::Picture> pictures = PgsWriter::standardPictures();
    struct Case {
        double time;
        int shown; // index of the picture drawn, -1 none
    };
    // Seeks to each case's time and looks for every picture, not just the expected one, so a
    // picture that stays too long or comes too early fails as well.
    const auto check = [&](const QList<Case> &cases, const char *what) {
        for (const Case &c : cases) {
            pauseAt(c.time);
            const QImage shot = grabView();
            // Set BITMAP_DUMP to an existing folder to keep the grabs for a look by eye, named
            // like "plain-1.5.png".
            if (qEnvironmentVariableIsSet("BITMAP_DUMP"))
                shot.save(QStringLiteral("%1/%2-%3.png")
                              .arg(qEnvironmentVariable("BITMAP_DUMP"), QLatin1String(what))
                              .arg(c.time));
            for (int i = 0; i < pictures.size(); ++i) {
                // Two pixels are taken off each side, since scaling blends the edges with the
                // black around them.
                const QRect place = onView(pictures[i].rect).adjusted(2, 2, -2, -2);
                // Nine tenths of the place must have the colour when the picture is due: more than
                // 1800 pixels of a 100 x 20 place. When it isn't due, a single matching pixel
                // fails.
                const int inside = pixelsOf(shot, place, pictures[i].color);
                if (i == c.shown)
                    EXPECT_GT(inside, place.width() * place.height() * 9 / 10) << what << " at " << c.time << ": " << i;
                else
                    EXPECT_EQ(inside, 0) << what << " at " << c.time << ": " << i;
            }
        }
    };
    // The times fall before, inside, between and after the three pictures.
    check({{0.5, -1}, {1.5, 0}, {2.5, -1}, {3.5, 1}, {4.2, -1}, {5.0, 2}, {6.5, -1}}, "plain");

    // With the offset at 1, movie time 2.5 shows what 1.5 showed before, and 1.5 shows the empty
    // moment of 0.5.
    document->setSubtitlesTimeOffset(1.0); // the pictures come a second later
    check({{1.5, -1}, {2.5, 0}, {4.5, 1}, {6.0, 2}}, "offset");
    document->setSubtitlesTimeOffset(0);

    // Only the picture at index 1 carries the forced mark, so the moments of the other two must
    // now be empty.
    document->setSubtitleTrackForcedOnly(track, true);
    check({{1.5, -1}, {3.5, 1}, {5.0, -1}}, "forced only");
}

TEST_F(BitmapDrawingTest, ChooserListsTheKindAndStyleChoicesAreGreyedOut)
{
    SubtitleTracksController *controller = window->subtitleTracks();
    ASSERT_NE(controller, nullptr);
    const QList<TrackChooserRow> rows = trackChooserRows(document->asset());
    // The row is found by the track itself, not by its title, so the text checks below can't pick
    // the wrong row.
    const auto row
        = std::find_if(rows.cbegin(), rows.cend(), [&](const TrackChooserRow &r) { return r.subtitleTrack == track; });
    ASSERT_NE(row, rows.cend());
    EXPECT_EQ(row->detail, QStringLiteral("PGS"));
    EXPECT_FALSE(row->title.contains(QStringLiteral("forced"))); // only some pictures are

    QMenu menu;
    controller->fillTrackActionMenu(&menu, track);
    QAction *forcedOnly = menu.findChild<QAction *>(QStringLiteral("forcedOnlyAction"));
    ASSERT_NE(forcedOnly, nullptr);
    EXPECT_FALSE(forcedOnly->isChecked());
    EXPECT_TRUE(forcedOnly->isEnabled());
    // Triggering the action goes the whole way from the menu to the document; the result is read
    // back from the asset's current track.
    forcedOnly->trigger();
    EXPECT_TRUE(document->asset()->currentSubtitleTrack()->forcedOnly());

    // A track without any forced picture (DVB keeps no such mark): the switch would blank it.
    auto unmarked = std::make_shared<BitmapSubtitles>(*track->bitmapSubtitles());
    // The marks are cleared on a copy, so the open movie's own track keeps its forced picture.
    for (BitmapSubtitles::Picture &p : unmarked->pictures)
        p.forced = false;
    // A second menu, because a search by object name in the first could return the action made for
    // the other track.
    QMenu unmarkedMenu;
    controller->fillTrackActionMenu(&unmarkedMenu,
                                    FFSubtitleTrack::makeBitmapPictures({}, unmarked, QStringLiteral("DVB")));
    QAction *unmarkedForcedOnly = unmarkedMenu.findChild<QAction *>(QStringLiteral("forcedOnlyAction"));
    ASSERT_NE(unmarkedForcedOnly, nullptr);
    EXPECT_FALSE(unmarkedForcedOnly->isEnabled());

    // The style and size pop-ups (in the tools popover) don't apply to pictures.
    window->menus()->toggleToolsPopover();
    auto *controls = window->docWindow()->findChild<SubtitleStyleControls *>();
    ASSERT_NE(controls, nullptr);
    // The pop-ups are disabled because the current track consists of pictures, which have no font
    // to style.
    EXPECT_FALSE(controls->stylePopup()->isEnabled());
    EXPECT_FALSE(controls->sizePopup()->isEnabled());
}

// The window's drawing and the export's overlay frame of the same moment, at the same size,
// over the same picture, differ in no more than 1 % of the pixels.
TEST_F(BitmapDrawingTest, PreviewMatchesTheExportedOverlayFrame)
{
    // Both placements are compared, since the safe area can move a picture and the two drawing
    // paths must agree on where to.
    for (const bool titleSafe : {false, true}) {
        SCOPED_TRACE(titleSafe ? "title-safe" : "whole frame");
        document->setUseTitleSafeArea(titleSafe);
        pauseAt(3.5);
        // Rounded to whole pixels: the overlay is drawn at this size and the loops below index
        // pixels with it.
        const QRect video = view->videoRect().toRect();
        // Grabbed while the subtitle layer is still there; further down the layer is removed to
        // get the bare movie.
        const QImage shown = grabView();

        SubtitlePictureOptions options;
        // The options come from the document's own settings, so a difference in the result comes
        // from the drawing and not from the input.
        options.useTitleSafeArea = titleSafe;
        options.leftRightSpacingPercent = document->titleSafeAreaHorizontalSpacingPercent();
        options.bottomSpacingPercent = document->titleSafeAreaVerticalSpacingPercent();
        std::unique_ptr<SubtitlePictureSource> source = makeSubtitlePictureSource(*track, options);
        ASSERT_NE(source, nullptr);
        const PictureOverlayFrameSource overlay(*source, document->asset()->duration(), video.size(), 0.04);
        const QList<OverlayFrameSource::Entry> timeline = overlay.timeline();
        // The end is exclusive: an entry that ends at exactly 3.5 doesn't match, one that begins
        // there does, so adjoining entries can't both claim the moment.
        const auto entry = std::find_if(timeline.cbegin(), timeline.cend(), [](const OverlayFrameSource::Entry &e) {
            return e.beginTime <= 3.5 && 3.5 < e.beginTime + e.duration;
        });
        ASSERT_NE(entry, timeline.cend());
        ASSERT_FALSE(entry->blank);
        const QImage frame = overlay.drawEntry(int(entry - timeline.cbegin()), video.size(), 0);

        // Without the layer the grab is the plain movie to lay the export's frame on. The layer is
        // put back at once because the next round of the loop grabs it again.
        view->removeSubtitleLayer();
        QImage exported = grabView();
        view->setupSubtitleLayer();
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter painter(&exported);
            // The grab covers the whole view, the frame only the movie picture, so it is drawn
            // from the picture's corner.
            painter.drawImage(video.topLeft(), frame);
        }
        int differing = 0;
        int drawn = 0;
        for (int y = video.top(); y <= video.bottom(); ++y)
            for (int x = video.left(); x <= video.right(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = exported.pixel(x, y);
                // A pixel counts once if its most different channel is off by more than 8, so
                // rounding between the two scalers passes. A red of 250 against 240 counts, 250
                // against 243 doesn't.
                differing += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b))})
                    > 8;
                drawn += qRed(b) > 200;
            }
        // Without this, two black pictures would match perfectly and the test would prove nothing.
        EXPECT_GT(drawn, 1000); // the yellow picture is there to compare
        // For a 640 x 360 picture that allows 2304 pixels out of 230400.
        EXPECT_LE(differing, video.width() * video.height() / 100);
    }
}

} // namespace
