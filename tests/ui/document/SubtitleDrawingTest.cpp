// Subtitles drawn over the picture by the player view: present during a cue and absent in a
// gap, shifted by the offset, laid out once per cue, and matching the exported overlay frame.
#include "document/Document.h"
#include "export/TextCueFrameSource.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFPlayerSession.h"
#include "platform/reelcore/FFSubtitlePlacement.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "settings/Settings.h"
#include "support/TestMedia.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/FFPlayerLayerView.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Cues of the subtitle file beside the movie.
const char kSrt[] = "1\n00:00:01,000 --> 00:00:03,000\nThe first line of a cue\nand its second line\n\n"
                    "2\n00:00:05,000 --> 00:00:06,000\nA later cue\n\n";

// Pixels of the bottom half of `rect` bright enough to be subtitle text on the black movie.
int brightPixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    const QRect band = QRect(rect.left(), rect.center().y(), rect.width(), rect.height() / 2) & image.rect();
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
        }
    return count;
}

class SubtitleDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("LUMIVANE_AUDIO_OUTPUT", "null");
        ASSERT_TRUE(dir.isValid());
        Settings &settings = Settings::instance();
        for (const SettingKey &key : {SettingsKeys::autoPlayOnOpen, SettingsKeys::loadEmbeddedSubtitles,
                                      SettingsKeys::loadExternalSubtitles, SettingsKeys::automaticallyFetchMetadata})
            settings.remove(key);
        settings.setValue(SettingsKeys::loadExternalSubtitles, true);
        DocumentController::sharedDocumentController().setErrorPresenter(
            [](QWidget *, const Error &error, const QString &path) {
                ADD_FAILURE() << "error presented: " << error.localizedDescription().toStdString() << " "
                              << path.toStdString();
            });

        // A black picture, so everything bright on it is subtitle text.
        const QString source = TestMedia::generate(QStringLiteral("black-640x360.mkv"),
                                                   {"-f", "lavfi", "-i", "color=c=black:s=640x360:r=25:d=8", "-c:v",
                                                    "libx264", "-g", "25", "-pix_fmt", "yuv420p"});
        ASSERT_FALSE(source.isEmpty());
        const QString movie = dir.filePath(QStringLiteral("Night.mkv"));
        ASSERT_TRUE(QFile::copy(source, movie));
        QFile srt(dir.filePath(QStringLiteral("Night.srt")));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write(kSrt);
        srt.close();

        document = DocumentController::sharedDocumentController().openDocument(movie);
        ASSERT_NE(document, nullptr);
        window = DocumentController::sharedDocumentController().windowControllerFor(document);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->playerIsSetUp(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return document->asset()->currentSubtitleTrack() != nullptr; }, 20000));
        view = window->playerView();
        ASSERT_EQ(document->asset()->currentSubtitleTrack()->subtitlesArray().size(), 2);
        ASSERT_TRUE(view->hasSubtitleLayer());
    }

    void TearDown() override
    {
        Settings::instance().remove(SettingsKeys::loadExternalSubtitles);
        DocumentController::sharedDocumentController().closeAllDocuments();
        DocumentController::sharedDocumentController().setErrorPresenter({});
    }

    // Pauses the movie at `seconds` and waits for the player to be there.
    void pauseAt(double seconds)
    {
        view->session()->pause();
        view->session()->seekToTime(seconds);
        // Landed within a frame of it: the player shows the new frame and its time is the one drawing reads.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !view->session()->isSeeking() && std::abs(view->session()->reportedTime() - seconds) < 0.045;
            },
            10000))
            << view->session()->currentTime();
    }

    QImage grabView() { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QTemporaryDir dir;
    Document *document = nullptr;
    DocumentWindowController *window = nullptr;
    FFPlayerLayerView *view = nullptr;
};

TEST_F(SubtitleDrawingTest, CueIsDrawnDuringItsTimeAndNotInGaps)
{
    struct Case {
        double time;
        bool drawn;
    };
    for (const Case &c :
         {Case{0.5, false}, Case{1.5, true}, Case{2.9, true}, Case{4.0, false}, Case{5.5, true}, Case{7.0, false}}) {
        pauseAt(c.time);
        const QImage picture = grabView();
        const int bright = brightPixels(picture, view->videoRect().toRect());
        if (c.drawn)
            EXPECT_GT(bright, 100) << "at " << c.time;
        else
            EXPECT_EQ(bright, 0) << "at " << c.time;
    }

    // Removed, nothing is drawn during a cue; set up again, it is back.
    pauseAt(1.5);
    view->removeSubtitleLayer();
    EXPECT_EQ(brightPixels(grabView(), view->videoRect().toRect()), 0);
    view->setupSubtitleLayer();
    EXPECT_GT(brightPixels(grabView(), view->videoRect().toRect()), 100);
}

TEST_F(SubtitleDrawingTest, OffsetShiftsTheCuesAtOnce)
{
    pauseAt(4.0); // in the gap between the cues
    EXPECT_EQ(brightPixels(grabView(), view->videoRect().toRect()), 0);

    // Subtitles 1.5 s later: the first cue now lasts until 4.5 s.
    document->setSubtitlesTimeOffset(1.5);
    EXPECT_DOUBLE_EQ(view->subtitlesTimeOffset(), 1.5);
    EXPECT_GT(brightPixels(grabView(), view->videoRect().toRect()), 100);

    // And its start moves to 2.5 s: at 2 s nothing shows.
    pauseAt(2.0);
    EXPECT_EQ(brightPixels(grabView(), view->videoRect().toRect()), 0);

    // Earlier subtitles (negative offset): the later cue (5-6 s) is due at 4 s.
    document->setSubtitlesTimeOffset(-1.5);
    pauseAt(4.0);
    EXPECT_GT(brightPixels(grabView(), view->videoRect().toRect()), 100);
}

// A styled script is drawn as the file styles it (a yellow line at the top) and, with "Use the
// File's Styles" off, from its cues in the library style (white, at the bottom).
TEST_F(SubtitleDrawingTest, StyledTrackInTheLibraryStyleIsDrawnFromItsCues)
{
    QFile ass(dir.filePath(QStringLiteral("Styled.ass")));
    ASSERT_TRUE(ass.open(QIODevice::WriteOnly));
    ass.write("[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
              "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
              "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
              "Alignment, MarginL, MarginR, MarginV, Encoding\n"
              "Style: Default,DejaVu Sans,40,&H0000FFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,"
              "8,20,20,20,1\n\n[Events]\n"
              "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
              "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Top sign\n");
    ass.close();
    ASSERT_TRUE(document->importSubtitleFilesNow({ass.fileName()}, true).isEmpty());
    FFSubtitleTrackPtr styled;
    for (const FFSubtitleTrackPtr &t : document->asset()->subtitleTracks())
        if (t->kind() == SubtitleKind::StyledScript)
            styled = t;
    ASSERT_NE(styled, nullptr);
    document->setCurrentSubtitleTrack(styled);
    pauseAt(2.0);
    const QRect video = view->videoRect().toRect();
    const QRect top(video.left(), video.top(), video.width(), video.height() / 2);
    const auto yellow = [](const QImage &image, const QRect &rect) {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                count += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80;
            }
        return count;
    };
    // Drawn just before the line starts, then on a frame at its very start.
    pauseAt(0.96);
    EXPECT_EQ(yellow(grabView(), video), 0);
    pauseAt(1.0);
    EXPECT_GT(yellow(grabView(), top), 100) << "shown from the frame it starts on";
    pauseAt(2.0);
    QImage picture = grabView();
    EXPECT_GT(yellow(picture, top), 100) << "the file's styles: yellow, at the top";
    EXPECT_EQ(brightPixels(picture, video), 0);

    document->setSubtitleTrackUsesFileStyles(styled, false);
    picture = grabView();
    EXPECT_EQ(yellow(picture, video), 0);
    EXPECT_GT(brightPixels(picture, video), 100) << "the library style: white, at the bottom";

    pauseAt(4.0);
    EXPECT_EQ(brightPixels(grabView(), video), 0) << "and only during the cue";
}

TEST_F(SubtitleDrawingTest, CueImageIsLaidOutOncePerCueSizeAndStyle)
{
    pauseAt(1.5);
    grabView();
    const int first = view->subtitleLayoutCount();
    EXPECT_GE(first, 1);
    pauseAt(2.0); // same cue, same size
    grabView();
    grabView();
    EXPECT_EQ(view->subtitleLayoutCount(), first);

    view->setupSubtitleLayer(); // the style may have changed
    grabView();
    EXPECT_EQ(view->subtitleLayoutCount(), first + 1);

    const QSize before = view->size();
    window->docWindow()->resize(window->docWindow()->size() + QSize(80, 45)); // another picture size
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->size() != before; }, 5000));
    grabView();
    EXPECT_EQ(view->subtitleLayoutCount(), first + 2);

    pauseAt(5.5); // another cue
    grabView();
    EXPECT_EQ(view->subtitleLayoutCount(), first + 3);
}

// The paused picture's subtitle and the exported overlay frame of the same cue at the same
// size, laid over the same picture, differ by no more than anti-aliasing.
TEST_F(SubtitleDrawingTest, PreviewMatchesTheExportedOverlayFrame)
{
    struct Case {
        const char *name;
        bool titleSafe;
        std::optional<QSizeF> forcedSize; // 4:3 on the 16:9 movie: the export pads the picture to it
    };
    for (const Case &c : {Case{"whole frame", false, {}}, Case{"title-safe area", true, {}},
                          Case{"forced 4:3", false, QSizeF(640, 480)}}) {
        SCOPED_TRACE(c.name);
        const bool titleSafe = c.titleSafe;
        document->setUseTitleSafeArea(titleSafe);
        document->setForcedSizeValue(c.forcedSize);
        pauseAt(2.0);
        const QRect video = view->videoRect().toRect();
        ASSERT_FALSE(video.isEmpty());
        const QSizeF frameSize = c.forcedSize.value_or(QSizeF(640, 360));
        EXPECT_NEAR(double(video.width()) / video.height(), frameSize.width() / frameSize.height(), 0.02);
        const QImage shown = grabView();
        if (qEnvironmentVariableIsSet("SUBDRAW_DUMP"))
            shown.save(qEnvironmentVariable("SUBDRAW_DUMP"));

        const FFSubtitleTrackPtr track = document->asset()->currentSubtitleTrack();
        const FFSubtitleItemPtr cue = track->subtitlesArray().first();
        const FFSubtitleStyleConstPtr style = track->subtitleStyle();
        const QSizeF size(video.size());
        const QRectF area
            = TextCueFrameSource::textArea(size, titleSafe, document->titleSafeAreaHorizontalSpacingPercent(),
                                           document->titleSafeAreaVerticalSpacingPercent());
        const auto tree = TextCueFrameSource::layerForRenderingSubtitleItem(
            *cue, area, *style, size, titleSafe, TextCueFrameSource::languageIsRightToLeft(track->languageCode()));
        const auto frame = TextCueFrameSource::sampleBufferForLayer(tree, size);
        ASSERT_TRUE(frame.has_value());

        // The exported picture: the overlay over the movie's picture as the view shows it.
        view->removeSubtitleLayer();
        QImage exported = grabView();
        view->setupSubtitleLayer();
        {
            QPainter painter(&exported);
            painter.drawImage(video.topLeft(), frame->image);
        }

        int differing = 0;
        int worst = 0;
        int text = 0;
        for (int y = video.top(); y <= video.bottom(); ++y)
            for (int x = video.left(); x <= video.right(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = exported.pixel(x, y);
                const int diff = std::max(
                    {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                worst = std::max(worst, diff);
                differing += diff > 2;
                text += qRed(b) > 200;
            }
        EXPECT_GT(text, 100); // there is a subtitle to compare
        EXPECT_LE(differing, video.width() * video.height() / 1000) << "worst difference " << worst;
        EXPECT_LE(worst, 64);
    }
}

} // namespace
