// The overlay step's frames of a styled script: PictureOverlayFrameSource over the libass
// picture source gives one entry per change (every frame while a sign moves or fades, none
// inside still text), and each entry draws what the source draws at its start.
#include "export/PictureOverlayFrameSource.h"
#include "platform/reelcore/AssPictureSource.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Wraps event lines in a complete ASS script with one style. PlayResX and PlayResY match the
// 640x360 size drawn below, so a script coordinate such as y = 300 in the move is also a pixel
// row.
QString script(const QString &events)
{
    return QStringLiteral(
               "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n[V4+ Styles]\n"
               "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
               "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
               "MarginL, MarginR, MarginV, Encoding\n"
               "Style: Default,DejaVu Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,"
               "20,20,20,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
               "Text\n")
        + events;
}

// The expected picture of a moment: the source's images painted in list order, so a later one
// covers an earlier one where they overlap.
QImage composed(SubtitlePictureSource &source, double time, const QSize &size)
{
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with uninitialised pixels, which would show wherever no
    // picture is drawn.
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    for (const PlacedSubtitleImage &picture : source.picturesAt(time, size))
        p.drawImage(picture.position, picture.image);
    return frame;
}

} // namespace

TEST(StyledOverlay, EntriesFollowTheScriptAndDrawWhatTheSourceDraws)
{
    const StyledScriptPtr s = StyledScript::make(
        script(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Still line\n"
                              "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\move(100,300,500,300)}Moving\n"
                              "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,{\\fad(250,0)}Fading\n")));
    ASSERT_NE(s, nullptr);
    AssPictureSource source(s, {});
    const QSize size(640, 360);
    const double step = 1.0 / 25;
    // Seven seconds in steps of 0.04 s, so the timeline also has to cover the blank second after
    // the last line ends at 6.
    PictureOverlayFrameSource overlay(source, 7.0, size, step);
    const QList<OverlayFrameSource::Entry> entries = overlay.timeline();
    ASSERT_FALSE(entries.isEmpty());

    // Consecutive from 0 to the end.
    double t = 0;
    for (const OverlayFrameSource::Entry &e : entries) {
        EXPECT_NEAR(e.beginTime, t, 1e-9);
        t = e.beginTime + e.duration;
    }
    EXPECT_NEAR(t, 7.0, 1e-9);

    // Counts entries by their start in [a, b). One that began before a and reaches into the range
    // is not counted.
    const auto entriesIn = [&](double a, double b) {
        return std::count_if(entries.begin(), entries.end(),
                             [&](const OverlayFrameSource::Entry &e) { return e.beginTime >= a && e.beginTime < b; });
    };
    EXPECT_EQ(entriesIn(1, 2), 1) << "still text is one entry";
    // One second holds 25 steps of 0.04 s; 24 leaves room for one lost at a boundary.
    EXPECT_GE(entriesIn(3, 4), 24) << "a move is one entry per frame";
    EXPECT_GE(entriesIn(5, 5.3), 5) << "a fade too, while it fades";
    // The fade is over at 5.25, so the entry of the steady text may begin before 5.3 and the count
    // may be 0.
    EXPECT_LE(entriesIn(5.3, 6), 1);

    // A second source over the same script, so the expected pictures don't depend on calls the
    // overlay has made on the first.
    AssPictureSource check(s, {});
    for (int i = 0; i < entries.size(); ++i) {
        const OverlayFrameSource::Entry &e = entries[i];
        const QImage drawn = overlay.drawEntry(i, size, 0);
        SCOPED_TRACE(e.beginTime);
        if (e.blank) {
            EXPECT_TRUE(check.picturesAt(e.beginTime, size).isEmpty());
            continue;
        }
        EXPECT_EQ(drawn, composed(check, e.beginTime, size));
    }
    // Text at the bottom only: the band starts well below the top.
    EXPECT_GT(overlay.bandTop(size), 200);
}
