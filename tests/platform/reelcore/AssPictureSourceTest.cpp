// Styled scripts drawn by libass: what the pictures show against what the script asks for,
// the change times of animations, the title-safe area, attached fonts (from memory and from a
// Matroska file) and scripts that are broken or hostile.
#include "platform/reelcore/AssPictureSource.h"
#include "platform/reelcore/EmbeddedSubtitles.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "support/TestMedia.h"

#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every Style line in these tests lists its 23 values in exactly this order, because values are
// matched to columns by position. Changing a column here means changing the Default line in
// script() and each line passed as `styles`.
const char *const kStyleFormat
    = "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n";

// A 1280 x 720 script: white "Default" text at the bottom (no border, so colours are exact)
// with `events` ("Dialogue: ..." lines) and `styles` ("Style: ..." lines) added.
QString script(const QString &events, const QString &styles = {},
               const QString &info = QStringLiteral("PlayResX: 1280\nPlayResY: 720\n"))
{
    // `styles` lands after Default inside the styles section and `events` after the Format line of
    // the events section, so both must be whole lines ending in a newline. `info` replaces both
    // PlayRes lines, not one of them. Colours are written as alpha, blue, green, red, with alpha
    // 00 meaning opaque: &H0000FFFF is yellow.
    return QStringLiteral("[Script Info]\nScriptType: v4.00+\n") + info + QStringLiteral("\n[V4+ Styles]\n")
        + QString::fromLatin1(kStyleFormat)
        + QStringLiteral("Style: Default,DejaVu "
                         "Sans,48,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,20,20,20,1\n")
        + styles
        + QStringLiteral(
               "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n")
        + events;
}

QString dialogue(const QString &start, const QString &end, const QString &text,
                 const QString &style = QStringLiteral("Default"))
{
    // The four-argument arg() fills all places in one pass, so a percent sign inside `text` is not
    // substituted again. Text is the last column, which lets it hold commas such as those in
    // \pos(320,360).
    return QStringLiteral("Dialogue: 0,%1,%2,%3,,0,0,0,,%4\n").arg(start, end, style, text);
}

StyledScriptPtr make(const QString &text, const QList<StyledScript::Font> &fonts = {})
{
    // ASSERT_NE cannot be used in a function that returns a value, so a null script is reported
    // here and still handed to the caller.
    StyledScriptPtr s = StyledScript::make(text, fonts);
    EXPECT_NE(s, nullptr);
    return s;
}

// The pictures of `source` at `time` laid onto a transparent frame.
QImage frameAt(SubtitlePictureSource &source, double time, const QSize &size = QSize(640, 360))
{
    // The default 640 x 360 is half of the 1280 x 720 script in each direction, so script
    // coordinates are halved in the expected numbers: \pos(320,360) lands at 160, 180.
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    for (const PlacedSubtitleImage &picture : source.picturesAt(time, size)) {
        // The pixel format is part of what a source promises, so it is checked on every picture
        // that any test draws through this helper.
        EXPECT_EQ(picture.image.format(), QImage::Format_ARGB32_Premultiplied);
        p.drawImage(picture.position, picture.image);
    }
    return frame;
}

// With no matching pixel, count is 0, centre stays at 0, 0 and bounds stays empty, so tests check
// count before relying on the other two. maxAlpha covers the whole searched area whatever the
// colour, and is valid even when count is 0.
struct Ink {
    int count = 0; // pixels close to the colour
    QPointF centre; // their mean position
    QRect bounds;
    int maxAlpha = 0; // of any pixel
};

// The pixels of `frame` close to `color` (opaque enough), inside `area`.
Ink inkOf(const QImage &frame, const QColor &color, const QRect &area = QRect(0, 0, 100000, 100000))
{
    Ink ink;
    double sx = 0, sy = 0;
    // The default area is larger than any frame used here, so the intersection is the whole frame.
    // For a null image it is empty, and neither loop runs.
    const QRect r = area.intersected(frame.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // Stored colours are scaled by alpha: white at alpha 128 is kept as about 128, 128,
            // 128. Undoing that gives white again, so the colour test does not depend on how
            // opaque the pixel is.
            const QColor c = QColor::fromRgba(qUnpremultiply(frame.pixel(x, y)));
            // This comes before the filter on purpose: half-faded text lies under the alpha limit
            // of 160 and would otherwise leave no trace for the fade tests.
            ink.maxAlpha = std::max(ink.maxAlpha, c.alpha());
            // The alpha limit drops the thin antialiased edges. A tolerance of 40 per channel
            // still keeps the test colours apart, as white and yellow differ by 255 in blue.
            if (c.alpha() < 160 || std::abs(c.red() - color.red()) > 40 || std::abs(c.green() - color.green()) > 40
                || std::abs(c.blue() - color.blue()) > 40)
                continue;
            ++ink.count;
            sx += x;
            sy += y;
            // Uniting with an empty rectangle yields the other one, so the first pixel needs no
            // special case. The 1 x 1 rectangles make bottom() and right() the last row and column
            // that hold ink.
            ink.bounds = ink.bounds.united(QRect(x, y, 1, 1));
        }
    }
    if (ink.count > 0)
        ink.centre = QPointF(sx / ink.count, sy / ink.count);
    return ink;
}

// Share of pixels that differ by more than a little between two frames of one size.
double differingShare(const QImage &a, const QImage &b)
{
    // Frames of different sizes count as wholly different, so a check that two drawings agree
    // fails instead of reading outside the smaller image.
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The values compared are still premultiplied, so pixels that are transparent in both
            // frames are equal and faint edges weigh little. Differences up to 8 in a channel are
            // ignored as rounding.
            if (std::abs(qAlpha(p) - qAlpha(q)) > 8 || std::abs(qRed(p) - qRed(q)) > 8
                || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
                ++differing;
        }
    }
    // On a 640 x 360 frame of 230400 pixels, the limit 0.001 used for equal drawings is about 230
    // pixels, and 0.005 for different ones is 1152.
    return double(differing) / (a.width() * a.height());
}

// DejaVu Serif under a family name no system has: drawn as serif only through the attachment.
QByteArray renamedSerifFont()
{
    QFile f(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
    // An empty result means the font could not be read; the tests that need it skip themselves
    // then.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    // Both names have 12 characters. The tables of a TrueType file are found by byte offsets, so a
    // replacement of another length would shift everything after it, and the loop below indexes
    // both names by the length of the first.
    const QString from = QStringLiteral("DejaVu Serif"), to = QStringLiteral("Lumivane Zzz");
    data.replace(from.toLatin1(), to.toLatin1());
    QByteArray from16, to16;
    // The font's name table can also hold names as UTF-16 with the high byte first, so the same
    // replacement is needed in that form. Writing a zero byte and then the character gives that
    // order on any machine.
    for (qsizetype i = 0; i < from.size(); ++i) {
        from16.append('\0').append(char(from.at(i).unicode()));
        to16.append('\0').append(char(to.at(i).unicode()));
    }
    data.replace(from16, to16);
    return data;
}

} // namespace

// The report's file: a dialogue line with an italic word at the bottom, a bold yellow sign at
// the top starting with it, a red line placed with \pos and a line anchored top-left.
TEST(AssPictureSource, DrawsWhatTheScriptAsks)
{
    // The Sign style sets Bold to -1, which is true in this format, and Alignment to 8, top
    // centre. The override \c&H0000FF& is red because the digits run blue, green, red.
    const QString text
        = script(dialogue("0:00:01.00", "0:00:04.00", QStringLiteral("Bottom {\\i1}line{\\i0}"))
                     + dialogue("0:00:01.00", "0:00:04.00", QStringLiteral("SIGN"), QStringLiteral("Sign"))
                     + dialogue("0:00:05.00", "0:00:06.00", QStringLiteral("{\\an5\\pos(320,360)\\c&H0000FF&}Red"))
                     + dialogue("0:00:05.00", "0:00:06.00", QStringLiteral("{\\an7}TL")),
                 QStringLiteral(
                     "Style: Sign,DejaVu "
                     "Sans,40,&H0000FFFF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,0,0,8,20,20,20,1\n"));
    AssPictureSource source(make(text), {});
    ASSERT_TRUE(source.isValid());
    EXPECT_EQ(source.scriptResolution(), QSize(1280, 720));

    EXPECT_TRUE(source.picturesAt(0.5, QSize(640, 360)).isEmpty()) << "nothing before the first event";
    const QImage both = frameAt(source, 2.0);
    const Ink sign = inkOf(both, Qt::yellow);
    const Ink bottom = inkOf(both, Qt::white);
    ASSERT_GT(sign.count, 50);
    ASSERT_GT(bottom.count, 50);
    EXPECT_LT(sign.bounds.bottom(), 60) << "the sign is at the top";
    EXPECT_NEAR(sign.centre.x(), 320, 20) << "and centred";
    EXPECT_GT(bottom.bounds.top(), 290) << "the dialogue at the bottom";
    EXPECT_EQ(inkOf(both, Qt::yellow, QRect(0, 180, 640, 180)).count, 0) << "no yellow below the middle";

    const QImage placed = frameAt(source, 5.5);
    const Ink red = inkOf(placed, Qt::red);
    ASSERT_GT(red.count, 30);
    EXPECT_NEAR(red.centre.x(), 160, 8) << "\\pos(320,360) of 1280 x 720 on 640 x 360";
    EXPECT_NEAR(red.centre.y(), 180, 8);
    const Ink topLeft = inkOf(placed, Qt::white, QRect(0, 0, 100, 60));
    EXPECT_GT(topLeft.count, 20) << "\\an7 puts the line at the top left";
    EXPECT_EQ(inkOf(placed, Qt::white, QRect(0, 200, 640, 160)).count, 0) << "nothing drawn at the bottom";
}

TEST(AssPictureSource, ItalicsSlant)
{
    // Tall upright bars: slanted, their top lies right of their bottom.
    AssPictureSource source(
        make(script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("{\\an5\\pos(640,360)\\fs200}IIII"))
                    + dialogue("0:00:03.00", "0:00:04.00", QStringLiteral("{\\an5\\pos(640,360)\\fs200\\i1}IIII")))),
        {});
    // Returns how far the upper half of the ink lies right of the lower half. The two halves'
    // centres are half the ink height apart, so a slant of 0.2 on ink 60 pixels high would give
    // 0.2 * 30 = 6. Upright bars give about 0.
    const auto lean = [&](double time) {
        const QImage frame = frameAt(source, time);
        const Ink ink = inkOf(frame, Qt::white);
        const int middle = ink.bounds.center().y();
        // The upper part stops one row above `middle` and the lower part starts on it, so each row
        // is measured once.
        const Ink top = inkOf(frame, Qt::white, QRect(0, ink.bounds.top(), 640, middle - ink.bounds.top()));
        const Ink low = inkOf(frame, Qt::white, QRect(0, middle, 640, ink.bounds.bottom() - middle + 1));
        return top.centre.x() - low.centre.x();
    };
    EXPECT_NEAR(lean(1.5), 0, 1.0);
    EXPECT_GT(lean(3.5), 4.0);
}

TEST(AssPictureSource, MovesAndFadesChangeEveryFrameStillTextDoesNot)
{
    AssPictureSource source(
        make(script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("Still"))
                    + dialogue("0:00:03.00", "0:00:04.00", QStringLiteral("{\\move(100,360,1100,360)\\an5}Moving"))
                    + dialogue("0:00:05.00", "0:00:07.00", QStringLiteral("{\\fad(200,200)}Fading")))),
        {});
    const double step = 0.04;
    const QList<double> times = source.changeTimes(0, 10, step);
    ASSERT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Counts changes strictly inside the interval. The margin of 1e-6 leaves out a change at
    // either end, such as the event's own start and stop.
    const auto countIn = [&](double a, double b) {
        return std::count_if(times.begin(), times.end(), [&](double t) { return t > a + 1e-6 && t < b - 1e-6; });
    };
    for (double edge : {1.0, 2.0, 3.0, 4.0, 5.0, 7.0})
        EXPECT_TRUE(times.contains(edge)) << edge;
    EXPECT_EQ(countIn(1, 2), 0) << "still text changes at its ends only";
    // At 0.04 s a step, one second holds 24 steps between its ends; 20 leaves some slack. A 0.2 s
    // fade spans 5 steps, of which at least 3 are asked for.
    EXPECT_GE(countIn(3, 4), 20) << "a move changes every frame";
    EXPECT_GE(countIn(5, 5.25), 3) << "the fade in";
    EXPECT_GE(countIn(6.75, 7), 3) << "the fade out";
    // The fade in ends at 5.2 and the fade out starts at 6.8, so this window keeps 0.1 s clear of
    // both.
    EXPECT_EQ(countIn(5.3, 6.7), 0) << "the still middle of a fade";
    for (double t : times) {
        if (t > 3 && t < 4) {
            // std::remainder gives the signed distance to the nearest multiple, so a time slightly
            // below a grid point gives a small negative value and not one close to 0.04, as fmod
            // would.
            EXPECT_NEAR(std::remainder(t, step), 0, 1e-3) << "steps lie on the frame grid: " << t;
        }
    }
    // The range lies between the end of the move at 4 and the start of the fade at 5, where
    // nothing is on screen.
    EXPECT_TRUE(source.changeTimes(4.5, 4.9, step).isEmpty());

    // \move(100,360,1100,360) over the second: a tenth in, x is 200 of 1280.
    const Ink early = inkOf(frameAt(source, 3.1), Qt::white);
    // Nine tenths in, x is 100 + 0.9 * 1000 = 1000 in the script, which is 500 on the frame.
    const Ink late = inkOf(frameAt(source, 3.9), Qt::white);
    EXPECT_NEAR(early.centre.x(), 100, 8);
    EXPECT_NEAR(late.centre.x(), 500, 8);
    EXPECT_NEAR(early.centre.y(), 180, 8);

    // Halfway through the 200 ms fade the alpha should be near 128. That is too faint for inkOf to
    // count, so maxAlpha is compared.
    const int halfIn = inkOf(frameAt(source, 5.1), Qt::white).maxAlpha;
    const int full = inkOf(frameAt(source, 6.0), Qt::white).maxAlpha;
    EXPECT_EQ(full, 255);
    EXPECT_GT(halfIn, 60);
    EXPECT_LT(halfIn, 200);
}

TEST(AssPictureSource, FadedEventLastingLongerThanThe32BitClockIsShown)
{
    // libass keeps fade times in 32-bit milliseconds (about 24.8 days): a fade on a line whose
    // end lies beyond that (a file's "until the end" as 999 hours) must not hide the line.
    AssPictureSource source(
        make(script(dialogue("0:00:01.00", "999:00:00.00", QStringLiteral("{\\fad(200,200)}Long fade")))), {});
    // 999 hours are 3,596,400,000 ms, beyond the signed 32-bit limit of 2,147,483,647. At 5.0 the
    // fade in has long ended, so the text must be fully opaque.
    EXPECT_EQ(inkOf(frameAt(source, 5.0), Qt::white).maxAlpha, 255);
    EXPECT_EQ(inkOf(frameAt(source, 0.5), Qt::white).maxAlpha, 0);
}

TEST(AssPictureSource, TitleSafeAreaMovesPicturesInsideAndCloneDrawsTheSame)
{
    const StyledScriptPtr s
        = make(script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("{\\an7\\pos(0,0)}Corner"))));
    AssPictureSource plain(s, {});
    SubtitlePictureOptions safe;
    safe.useTitleSafeArea = true;
    // Despite the name, the value is a fraction: 0.1 of the 640 pixel width is 64, and 0.1 of the
    // 360 pixel height is 36.
    safe.leftRightSpacingPercent = 0.1;
    safe.bottomSpacingPercent = 0.1;
    AssPictureSource inside(s, safe);
    const QList<PlacedSubtitleImage> a = plain.picturesAt(1.5, QSize(640, 360));
    const QList<PlacedSubtitleImage> b = inside.picturesAt(1.5, QSize(640, 360));
    ASSERT_EQ(a.size(), 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_LT(a[0].position.x(), 10);
    EXPECT_LT(a[0].position.y(), 10);
    // The text sits at the top, yet it moves down by the bottom spacing: the same margin holds at
    // the upper edge. The picture ends exactly on the corner of the area.
    EXPECT_EQ(b[0].position, QPoint(64, 36));
    EXPECT_EQ(b[0].image, a[0].image) << "moved, not scaled";

    // The copy is compared with `inside` and not with `plain`, so it must carry the options over
    // as well as the script.
    std::unique_ptr<SubtitlePictureSource> copy = inside.clone();
    const QList<PlacedSubtitleImage> c = copy->picturesAt(1.5, QSize(640, 360));
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c[0].position, b[0].position);
    EXPECT_EQ(c[0].image, b[0].image);
}

TEST(AssPictureSource, FileStylesSwitchPicksTheDrawing)
{
    const StyledScriptPtr hi = make(script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("Hi"))));
    const FFSubtitleTrackPtr track = FFSubtitleTrack::makeStyledScript({}, hi, {});
    std::unique_ptr<SubtitlePictureSource> source = makeSubtitlePictureSource(*track, {});
    ASSERT_NE(source, nullptr) << "the file's styles by default";
    EXPECT_FALSE(source->picturesAt(1.5, QSize(320, 180)).isEmpty());
    // A null source is the signal that the text layer should draw the track, here because the
    // file's styles are switched off. A track made from plain cues gives null too.
    EXPECT_EQ(makeSubtitlePictureSource(*track->withUseFileStyles(false), {}), nullptr)
        << "the text layer draws the library style";
    EXPECT_EQ(makeSubtitlePictureSource(*FFSubtitleTrack::makeTextCues({}, {}), {}), nullptr);

    // A script libass cannot read is drawn from its cues by the text layer.
    const StyledScriptPtr bare
        = make(QStringLiteral("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Bare\n"));
    // make() accepts this script although it lacks the info and styles sections, so the refusal
    // comes from the picture source. The factory must then return null and not a source that draws
    // nothing.
    EXPECT_FALSE(AssPictureSource(bare, {}).isValid());
    EXPECT_EQ(makeSubtitlePictureSource(*FFSubtitleTrack::makeStyledScript({}, bare, {}), {}), nullptr);
}

// The size chosen for the track scales the script's dialogue (30, the middle size, draws it as
// written); signs placed with \\pos keep the size they were typeset at.
TEST(AssPictureSource, TrackSizeScalesTheDialogue)
{
    const StyledScriptPtr s
        = make(script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("HIH"))
                      + dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("{\\pos(640,200)}Sign"))));
    // Draws the script through a track of the given font size and returns the ink of the dialogue,
    // from row 140 down, and of the sign, in rows 0 to 109. The sign's anchor is at y 200 in the
    // script, row 100 on the frame.
    const auto inkWithSize = [&](double fontSize) {
        FFSubtitleStylePtr style = FFSubtitleStyle::defaultSubtitleStyle();
        style->fontSize = fontSize;
        FFSubtitleTrackInit init;
        init.subtitleStyle = style;
        std::unique_ptr<SubtitlePictureSource> source
            = makeSubtitlePictureSource(*FFSubtitleTrack::makeStyledScript(init, s, {}), {});
        EXPECT_NE(source, nullptr);
        // Without a source the frame is a null image, which gives empty ink, so the test fails on
        // its checks instead of crashing.
        const QImage frame = source ? frameAt(*source, 1.5) : QImage();
        return std::pair{inkOf(frame, Qt::white, QRect(0, 140, 640, 220)),
                         inkOf(frame, Qt::white, QRect(0, 0, 640, 110))};
    };
    // The reference is drawn without any track, so it shows the sizes as the script states them.
    AssPictureSource asWritten(s, {});
    const QImage frame = frameAt(asWritten, 1.5);
    const Ink line = inkOf(frame, Qt::white, QRect(0, 140, 640, 220));
    const Ink sign = inkOf(frame, Qt::white, QRect(0, 0, 640, 110));
    ASSERT_GT(line.count, 50);
    ASSERT_GT(sign.count, 50);
    const auto medium = inkWithSize(30);
    EXPECT_EQ(medium.first.bounds, line.bounds);
    const auto large = inkWithSize(48);
    const auto small = inkWithSize(18);
    // The scale is the chosen size over 30: 48 / 30 = 1.6 and 18 / 30 = 0.6. The tolerances allow
    // for glyph heights rounding to whole pixels.
    EXPECT_NEAR(double(large.first.bounds.height()) / line.bounds.height(), 1.6, 0.15);
    EXPECT_NEAR(double(small.first.bounds.height()) / line.bounds.height(), 0.6, 0.1);
    for (const auto &ink : {medium, large, small}) {
        EXPECT_NEAR(ink.first.bounds.center().x(), line.bounds.center().x(), 3) << "still centred";
        EXPECT_EQ(ink.second.bounds, sign.bounds) << "the sign as typeset";
    }
}

TEST(AssPictureSource, AttachedFontIsUsed)
{
    const QByteArray font = renamedSerifFont();
    if (font.isEmpty())
        GTEST_SKIP() << "DejaVu Serif is not installed";
    const auto frameWith = [](const QString &family, const QList<StyledScript::Font> &fonts) {
        AssPictureSource source(
            make(script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("{\\fn%1\\fs90}Serif faces").arg(family))),
                 fonts),
            {});
        return frameAt(source, 1.5);
    };
    // The script asks for the family name held inside the font data, while the attachment is
    // called zzz.ttf.
    const QImage attached = frameWith(QStringLiteral("Lumivane Zzz"), {{QStringLiteral("zzz.ttf"), font}});
    const QImage fallback = frameWith(QStringLiteral("Lumivane Zzz"), {});
    const QImage serif = frameWith(QStringLiteral("DejaVu Serif"), {});
    EXPECT_GT(inkOf(fallback, Qt::white).count, 100) << "a missing font falls back";
    // The renamed font has the glyphs of DejaVu Serif, so both frames must agree. The next check
    // is needed as well: only a difference from the fallback shows that the attachment was used.
    EXPECT_LT(differingShare(attached, serif), 0.001);
    EXPECT_GT(differingShare(attached, fallback), 0.005);
}

// Hostile scripts are drawn as far as they go; nothing crashes or hangs.
TEST(AssPictureSource, BadScripts)
{
    // The sizes cycle from 20 to 59. The event below uses S999, the last style defined, at 20 +
    // 999 % 40 = 59, so it depends on the whole list having been read.
    QString thousandStyles;
    for (int i = 0; i < 1000; ++i)
        thousandStyles
            += QStringLiteral(
                   "Style: S%1,DejaVu "
                   "Sans,%2,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,20,20,20,1\n")
                   .arg(i)
                   .arg(20 + i % 40);
    const QString longEvent = dialogue("0:00:01.00", "0:00:02.00", QString(10 * 1024 * 1024, u'x'));
    const struct {
        const char *what;
        QString text;
        QList<StyledScript::Font> fonts;
        // True requires pictures at 1.5 s. False does not require their absence; it leaves the
        // result open and asks only that the calls return.
        bool drawn;
    } rows[] = {
        {"a thousand styles",
         script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("Last"), QStringLiteral("S999")), thousandStyles),
         {},
         true},
        {"malformed override blocks",
         script(dialogue("0:00:01.00", "0:00:02.00",
                         QStringLiteral("{\\pos(10,\\c&HZZ&\\t(\\fad(}Text{\\\\}{\\move(1,2,3}{{\\clip(}more{"))),
         {},
         true},
        {"an event of 10 MB beside a short one",
         script(longEvent + dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("Short"))),
         {},
         true},
        {"a huge PlayResX",
         script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("Wide")), {},
                QStringLiteral("PlayResX: 2147483647\nPlayResY: 720\n")),
         {},
         false},
        {"negative PlayRes",
         script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("Odd")), {},
                QStringLiteral("PlayResX: -5\nPlayResY: -7\n")),
         {},
         true},
        {"a font attachment that is not a font",
         script(dialogue("0:00:01.00", "0:00:02.00", QStringLiteral("{\\fnBogus}Text"))),
         {{QStringLiteral("bogus.ttf"), QByteArray(5000, '\x7f')}, {QStringLiteral("empty.ttf"), QByteArray()}},
         true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const StyledScriptPtr s = StyledScript::make(row.text, row.fonts);
        ASSERT_NE(s, nullptr);
        AssPictureSource source(s, {});
        ASSERT_TRUE(source.isValid());
        const QList<PlacedSubtitleImage> pictures = source.picturesAt(1.5, QSize(640, 360));
        if (row.drawn) {
            EXPECT_FALSE(pictures.isEmpty());
        }
        (void)source.changeTimes(0, 3, 0.04);
        // Every event in the table ends at 2 s, so nothing may remain at 2.5, whatever happened to
        // the broken parts.
        EXPECT_TRUE(source.picturesAt(2.5, QSize(640, 360)).isEmpty());
    }
    // An event lasting for ever that fades in: its change times stay within what is asked.
    AssPictureSource endless(make(script(dialogue("0:00:01.00", "99:59:59.99", QStringLiteral("{\\fad(1500,0)}Long")))),
                             {});
    // The fade runs from 1.0 to 2.5, about 37 steps of 0.04 s, so 20 is a loose lower bound. The
    // end of the asked range is exclusive, and the event's own end almost 100 hours later must not
    // appear.
    const QList<double> times = endless.changeTimes(0, 3, 0.04);
    EXPECT_GE(times.size(), 20);
    EXPECT_LT(times.last(), 3.0);
    EXPECT_FALSE(endless.picturesAt(2.9, QSize(640, 360)).isEmpty());

    // The counter reports events left out for their size. Dropping the only event still yields a
    // script; null is kept for text that is no script at all.
    int dropped = 0;
    EXPECT_NE(StyledScript::make(script(longEvent), {}, &dropped), nullptr);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(StyledScript::make(QStringLiteral("not a script at all")), nullptr);
    // A source built on a null script must stay usable: it reports itself invalid and answers each
    // query with an empty list.
    AssPictureSource none(nullptr, {});
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.picturesAt(1, QSize(10, 10)).isEmpty());
    EXPECT_TRUE(none.changeTimes(0, 10, 0.04).isEmpty());
}

// Text of many screen heights (libass takes minutes and gigabytes for each frame of it) is
// drawn at twice the script's height, borders at a quarter of it.
TEST(AssPictureSource, OversizedTextIsBounded)
{
    // Each row pairs the tags asked for with the tags whose drawing must match. For a PlayResY of
    // 720 the limits are 2 * 720 = 1440 for the font size and 720 / 4 = 180 for the border.
    const struct {
        const char *asked;
        const char *drawnAs;
    } rows[] = {
        {"\\fs100000", "\\fs1440"},
        {"\\t(\\fs100000)", "\\t(\\fs1440)"},
        {"\\fs150\\bord5000", "\\fs150\\bord180"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.asked);
        const auto frame = [](const char *tags) {
            AssPictureSource source(
                make(script(dialogue("0:00:01.00", "0:00:02.00",
                                     QStringLiteral("{\\an5\\pos(640,360)%1}I").arg(QString::fromLatin1(tags))))),
                {});
            // A \t without times runs over the whole event, so at 1.99 s it is 99 percent done and
            // the animated size is close to its target: from 48 towards 1440 that is about 1426.
            return frameAt(source, 1.99);
        };
        const QImage asked = frame(row.asked);
        // Two blank frames would also compare as equal, so the text has to be visible first.
        EXPECT_GT(inkOf(asked, Qt::white).count, 100);
        EXPECT_LT(differingShare(asked, frame(row.drawnAs)), 0.001);
    }
}

// An ASS track in a Matroska file with a font attached as ffmpeg writes it: the track's
// script has the stream's events and the font, and draws with it.
TEST(AssPictureSource, MatroskaTrackWithAttachedFont)
{
    if (!TestMedia::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QByteArray font = renamedSerifFont();
    if (font.isEmpty())
        GTEST_SKIP() << "DejaVu Serif is not installed";
    const QString fontPath = TestMedia::scratchPath(QStringLiteral("styled-zzz.ttf"));
    const QString assPath = TestMedia::scratchPath(QStringLiteral("styled-attached.ass"));
    const QString text
        = script(dialogue("0:00:01.00", "0:00:02.50", QStringLiteral("{\\fnLumivane Zzz\\fs90}Serif {\\i1}faces"))
                 + dialogue("0:00:03.00", "0:00:04.00", QStringLiteral("{\\an8\\c&H00FFFF&}Sign")));
    // The QFile goes out of scope at the end of each pass, which closes it and flushes the bytes
    // before ffmpeg reads the files.
    for (const auto &[path, bytes] : {std::pair{fontPath, font}, std::pair{assPath, text.toUtf8()}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The order of the two -map options makes the video stream 0 and the subtitles stream 1, the
    // index asked for below. The mimetype tag is needed because ffmpeg's Matroska writer refuses
    // an attachment whose type it cannot tell.
    const QString movie = TestMedia::generate(QStringLiteral("styled-attached-font.mkv"),
                                              {QStringLiteral("-f"),
                                               QStringLiteral("lavfi"),
                                               QStringLiteral("-i"),
                                               QStringLiteral("color=c=black:s=320x180:d=5:r=25"),
                                               QStringLiteral("-i"),
                                               assPath,
                                               QStringLiteral("-map"),
                                               QStringLiteral("0:v"),
                                               QStringLiteral("-map"),
                                               QStringLiteral("1:s"),
                                               QStringLiteral("-c:v"),
                                               QStringLiteral("libx264"),
                                               QStringLiteral("-preset"),
                                               QStringLiteral("ultrafast"),
                                               QStringLiteral("-c:s"),
                                               QStringLiteral("ass"),
                                               QStringLiteral("-attach"),
                                               fontPath,
                                               QStringLiteral("-metadata:s:t"),
                                               QStringLiteral("mimetype=application/x-truetype-font")});
    ASSERT_FALSE(movie.isEmpty());
    const QList<EmbeddedSubtitleResult> results
        = readEmbeddedSubtitles(movie, {{1, QString(), QStringLiteral("ass")}}, 0, 5);
    ASSERT_EQ(results.size(), 1);
    const EmbeddedSubtitleResult &r = results.first();
    ASSERT_NE(r.styledScript, nullptr);
    ASSERT_EQ(r.styledScript->attachedFonts.size(), 1);
    // The attachment keeps the file name without its directory, and its bytes must come back
    // unchanged.
    EXPECT_EQ(r.styledScript->attachedFonts[0].name, QStringLiteral("styled-zzz.ttf"));
    EXPECT_EQ(r.styledScript->attachedFonts[0].data, font);
    ASSERT_EQ(r.cues.size(), 2);
    // Each cue carries the text twice: `line` with the override blocks removed, for plain display,
    // and `styledLine` with them kept.
    EXPECT_EQ(r.cues[0]->line, QStringLiteral("Serif faces"));
    EXPECT_EQ(r.cues[0]->styledLine, QStringLiteral("{\\fnLumivane Zzz\\fs90}Serif {\\i1}faces"));

    // The embedded script draws as the file does with the same font.
    AssPictureSource embedded(r.styledScript, {});
    AssPictureSource file(make(text, {{QStringLiteral("zzz.ttf"), font}}), {});
    AssPictureSource withoutFont(make(text), {});
    // One time falls in each event: 1.5 in the white line set in the attached font, 3.5 in the
    // yellow sign, which uses the default style's font.
    for (double t : {1.5, 3.5}) {
        SCOPED_TRACE(t);
        const QImage a = frameAt(embedded, t);
        EXPECT_GT(inkOf(a, t < 3 ? QColor(Qt::white) : QColor(Qt::yellow)).count, 30);
        EXPECT_LT(differingShare(a, frameAt(file, t)), 0.001);
    }
    // Compared at 1.5 because only the first event names the attached font. This shows that the
    // font read from the movie, and not a fallback, made the drawings above agree.
    EXPECT_GT(differingShare(frameAt(embedded, 1.5), frameAt(withoutFont, 1.5)), 0.005);
}
