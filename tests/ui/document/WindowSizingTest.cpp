// The sizing rules of a movie window, the key table and the scroll-wheel volume step, as tables.
#include "ui/document/WindowSizing.h"
#include "ui/document/PlaybackMenus.h"
#include "ui/document/VolumePopover.h"

#include <gtest/gtest.h>

namespace {

using namespace WindowSizing;

// Pins the forced display size by worked numbers. One side of the natural picture is kept and the
// other grows to reach the ratio: 1440x1080 at 16:9 would be only 810 high at its own width, so
// the height stays and the width becomes 1920.
TEST(WindowSizingTest, ForcedAspectRatios)
{
    struct Row {
        QSizeF natural;
        int tag;
        QSizeF forced; // empty: none
        bool same;
    };
    // Fractions are cut before odd sides grow: 240 * 16 / 9 is 426.67 and gives 426, while 1001 *
    // 3 / 4 is 750.75 and gives 750, with the odd width going to 1002.
    const Row rows[] = {
        {{1920, 1080}, AspectRatio4x3, {1920, 1440}, false}, // 1080 is not taller than 1440
        {{1440, 1080}, AspectRatio16x9, {1920, 1080}, false},
        {{1920, 1080}, AspectRatio16x9, {}, true},
        {{1920, 1080}, AspectRatio3x2, {1920, 1280}, false},
        {{720, 576}, AspectRatio16x9, {1024, 576}, false},
        {{320, 240}, AspectRatio4x3, {}, true},
        {{320, 240}, AspectRatio16x9, {426, 240}, false},
        {{1001, 100}, AspectRatio4x3, {1002, 750}, false}, // odd sides grow by one
        {{1920, 1080}, 99, {}, false}, // unknown tag: nothing
        {QSizeF(), AspectRatio16x9, {}, false}, // no picture (sound only): nothing
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.natural.width() << "x" << row.natural.height() << " tag " << row.tag);
        const ForcedAspect result = forcedAspectSize(row.tag, row.natural);
        EXPECT_EQ(result.sameAspectRatio, row.same);
        // A missing size becomes the default QSizeF, which is also what an empty row holds. An
        // unknown tag and an already matching ratio both give no size, so only the flag tells them
        // apart.
        EXPECT_EQ(result.size.value_or(QSizeF()), row.forced);
    }
    EXPECT_EQ(aspectRatioName(AspectRatio16x9), QStringLiteral("16:9"));
    EXPECT_EQ(aspectRatioName(AspectRatio4x3), QStringLiteral("4:3"));
    EXPECT_EQ(aspectRatioName(AspectRatio3x2), QStringLiteral("3:2"));
    EXPECT_TRUE(aspectRatioName(OriginalAspectRatio).isEmpty());
}

TEST(WindowSizingTest, NormalSizeHasAMinimumWidthAndFitsTheScreen)
{
    // Pictures narrower than 420 are scaled up to that width and the height is rounded up: 1000 *
    // 420 / 419 is 1002.39 and gives 1003. With a zero height there is no ratio to keep, and
    // 420x210 is used.
    const struct {
        QSizeF in, out;
    } pictures[] = {{{320, 240}, {420, 315}},     {{400, 0}, {420, 210}},   {{0, 0}, {420, 210}},
                    {{1920, 1080}, {1920, 1080}}, {{420, 100}, {420, 100}}, {{419, 1000}, {420, 1003}}};
    for (const auto &row : pictures)
        EXPECT_EQ(normalPictureSize(row.in), row.out) << row.in.width() << "x" << row.in.height();

    // The chrome is a fixed height added below or above the picture and is never scaled. At 1280
    // wide the 1920x1080 picture is 720 high, plus 60 makes 780; the 1000x1000 one has 700 - 50 =
    // 650 left, which sets its width too.
    const struct {
        QSizeF picture;
        double chrome;
        QSizeF max, content;
    } contents[] = {
        {{420, 315}, 60, {1280, 800}, {420, 375}},
        {{1920, 1080}, 60, {1280, 800}, {1280, 780}}, // too wide: the width is cut, the ratio kept
        {{1000, 1000}, 50, {1200, 700}, {650, 700}}, // too tall: the height is cut
        {{3000, 3000}, 50, {1200, 700}, {650, 700}}, // both
    };
    for (const auto &row : contents)
        EXPECT_EQ(normalContentSize(row.picture, row.chrome, row.max), row.content) << row.picture.width();
}

TEST(WindowSizingTest, FramesStayInsideTheVisibleArea)
{
    // The area ends at x = 1280 and y = 30 + 770 = 800, so a 400x300 frame can start no further
    // than 880 and 500. QRect::right() and bottom() are one less than these edges, which would
    // shift the results by one.
    const QRect visible(0, 30, 1280, 770);
    const struct {
        QRect frame;
        QPoint topLeft;
    } rows[] = {
        {{100, 100, 400, 300}, {100, 100}}, // inside: the top-left corner stays
        {{1000, 100, 400, 300}, {880, 100}}, // past the right edge: moved left
        {{-50, 100, 400, 300}, {0, 100}},    {{100, 10, 400, 300}, {100, 30}}, // above the top
        {{100, 600, 400, 300}, {100, 500}}, // past the bottom
    };
    for (const auto &row : rows)
        EXPECT_EQ(frameInsideVisibleArea(row.frame, visible).topLeft(), row.topLeft)
            << row.frame.x() << "," << row.frame.y();
}

TEST(WindowSizingTest, LiveResizeKeepsThePictureRatio)
{
    // The proposed height plays no part unless the picture has no size. In the third row 1200 wide
    // needs 900 + 80 = 980, more than 700; the 620 left for the picture gives 826.67, rounded to
    // 827.
    const struct {
        QSize proposed;
        QSizeF picture;
        int visibleHeight;
        QSize result;
    } rows[] = {
        {{800, 123}, {320, 240}, 1000, {800, 680}}, // the width decides; 600 + 50 + 30
        {{300, 900}, {320, 240}, 1000, {420, 395}}, // not narrower than 420
        {{1200, 100}, {320, 240}, 700, {827, 700}}, // cut to the visible height, width recomputed
        {{800, 500}, {1920, 1080}, 1000, {800, 530}},
        {{777, 333}, {0, 0}, 1000, {777, 333}}, // no picture size: as proposed
    };
    for (const auto &row : rows)
        EXPECT_EQ(liveResizeSize(row.proposed, row.picture, 50, 30, row.visibleHeight), row.result)
            << row.proposed.width() << "x" << row.proposed.height();
}

TEST(PlaybackKeysTest, KeysMapToCommands)
{
    using K = PlaybackKeyCommand;
    // The keypad modifier is ignored, as the Right rows show, but Shift or Control makes a
    // different key: Control+Left has its own command, and Control+Space has none.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        K command;
    } rows[] = {
        {Qt::Key_7, Qt::NoModifier, K::TogglePlayPause},
        {Qt::Key_Space, Qt::NoModifier, K::TogglePlayPause},
        {Qt::Key_Enter, Qt::KeypadModifier, K::TogglePlayPause},
        {Qt::Key_Return, Qt::NoModifier, K::None},
        {Qt::Key_Left, Qt::NoModifier, K::StepBackward},
        {Qt::Key_Left, Qt::ControlModifier, K::GotoBeginning},
        {Qt::Key_Left, Qt::ShiftModifier, K::None},
        {Qt::Key_Right, Qt::NoModifier, K::StepForward},
        {Qt::Key_Right, Qt::KeypadModifier, K::StepForward},
        {Qt::Key_Space, Qt::ControlModifier, K::None},
        {Qt::Key_8, Qt::NoModifier, K::None},
    };
    for (const auto &row : rows)
        EXPECT_EQ(playbackKeyCommand(row.key, row.modifiers), row.command) << row.key << " " << int(row.modifiers);
}

TEST(PlaybackKeysTest, ScrollStepsVolumeInTenthsWithinZeroAndOne)
{
    // A delta of 120 moves the volume by 0.1, and the result is clamped: 0.95 + 0.1 stops at 1,
    // and 0.05 - 0.1 stops at 0.
    const struct {
        float volume;
        int delta;
        float result;
    } rows[] = {{0.5f, 120, 0.6f},   {0.5f, -120, 0.4f}, {0.95f, 120, 1.0f}, {1.0f, 120, 1.0f},
                {0.05f, -120, 0.0f}, {0.0f, -15, 0.0f},  {0.3f, 0, 0.3f}};
    // Tenths have no exact float form, so the comparison allows a few units in the last place.
    for (const auto &row : rows)
        EXPECT_FLOAT_EQ(VolumePopover::volumeAfterScroll(row.volume, row.delta), row.result)
            << row.volume << " " << row.delta;
}

} // namespace
