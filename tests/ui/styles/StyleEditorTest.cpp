// The style preview and the editor sheet: geometry of the sample text, the plate, the font
// fallback, the sky that keeps running, and the editor's controls editing the style.
#include "app/ReferenceTables.h"
#include "platform/reelcore/FFSubtitlesUtilities.h"
#include "styles/SubtitleStyleLibrary.h"
#include "support/AccessibleNames.h"
#include "ui/styles/CreateSubtitleStyleWindowController.h"
#include "ui/styles/SubtitleSampleView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These tests check how a subtitle style is drawn as sample text and how the editor changes it.
// The sample tests build a style with style(), pass it to SubtitleSampleView and check the
// resulting layer's geometry, pixels and font; one keeps a live view to watch its sky clock. The
// editor tests construct CreateSubtitleStyleWindowController, find its controls by accessible name
// and read the result through the style pointer they share with it. The colour picker is a static
// hook common to all editors, so the fixture resets it after each of its tests.
QString installedFamily()
{
    const QStringList families = QFontDatabase::families();
    // value(0) gives an empty string when the system lists no fonts, where indexing an empty list
    // would not be allowed.
    return families.contains("DejaVu Sans") ? QStringLiteral("DejaVu Sans") : families.value(0);
}

// Replaces only the font and size, so every other field keeps its default. The family has to be an
// installed one: for an unknown family sampleFont falls back to 30 points, and the size checks
// would then fail whatever size was asked for.
FFSubtitleStylePtr style(double size)
{
    auto s = FFSubtitleStyle::defaultSubtitleStyle();
    s->fontName = installedFamily();
    s->fontSize = size;
    return s;
}

TEST(SubtitleSampleViewTest, FortyEightPointTextWrapsWithinTheViewLessTwentyAndIsCentred)
{
    const auto s = style(48);
    // The text may use the view's width less 20, so a 300 wide view leaves 280 for wrapping.
    const FFTextLayer layer = SubtitleSampleView::layerForStyle(*s, QSizeF(300, 200));
    EXPECT_EQ(layer.string.string, "Subtitles will look like this.");
    EXPECT_EQ(layer.string.attributes.font.pointSizeF(), 48);
    EXPECT_LE(layer.boundsSize.width(), 280);
    EXPECT_EQ(layer.boundsSize, FFSubtitlesUtilities::frameSizeForString(layer.string, 280));
    // Wrapped: more than one line, each within the layer.
    const auto layout = layer.layoutText();
    // Stops here if the text fits on one line, because the loop below would then say nothing about
    // wrapping.
    ASSERT_GT(layout->lineCount(), 1);
    for (int i = 0; i < layout->lineCount(); ++i)
        EXPECT_LE(layout->lineAt(i).naturalTextWidth(), layer.boundsSize.width());
    const QRectF frame = layer.frame();
    // The centre may be off by up to a point because the position is aligned to whole pixels; the
    // exact aligned position is compared below.
    EXPECT_NEAR(frame.center().x(), 150, 1);
    EXPECT_NEAR(frame.center().y(), 100, 1);
    EXPECT_EQ(layer.position, layer.pixelAlignedPosition(QPointF(150, 100)));
}

// Renders each case onto a transparent image and reads the pixel at the layer's top left corner.
// Only a plate with square corners reaches that pixel, so red there means plate on and radius 0.
TEST(SubtitleSampleViewTest, PlateOnlyWhenOnAndOutlineDrawnAsNegativeStroke)
{
    struct Case {
        bool plate;
        double cornerRadius;
        QColor cornerPixel; // top-left pixel of the layer
    };
    const Case cases[] = {
        {false, 0, Qt::transparent},
        {true, 0, QColor(255, 0, 0)}, // square corners
        {true, 12, Qt::transparent}, // rounded: the corner stays clear
    };
    for (const Case &c : cases) {
        auto s = style(30);
        s->plate = c.plate;
        s->plateColor = QColor(255, 0, 0);
        s->cornerRadius = c.cornerRadius;
        s->strokeWidth = 3;
        // Without a shadow, nothing but the plate can colour the corner pixel.
        s->shadowOpacity = 0;
        const FFTextLayer layer = SubtitleSampleView::layerForStyle(*s, QSizeF(400, 120));
        // The style holds 3 and the text attribute -3: the negative sign asks for fill and outline
        // together, where a positive one would leave the letters hollow.
        EXPECT_EQ(layer.string.attributes.strokeWidth, -3);
        EXPECT_EQ(layer.backgroundColor.alpha(), c.plate ? 255 : 0);
        QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        layer.render(painter, 120);
        painter.end();
        // The height given here is the one given to render, so the corner is looked up where the
        // layer was drawn, counted from the top of the image.
        const QPoint corner = layer.frameFromTop(120).topLeft().toPoint();
        EXPECT_EQ(image.pixelColor(corner), c.cornerPixel) << c.plate << " " << c.cornerRadius;
    }
}

TEST(SubtitleSampleViewTest, UnknownFontFallsBackWithoutChangingTheStyle)
{
    auto s = style(48);
    s->fontName = QStringLiteral("No Such Font Family 7");
    const QFont font = SubtitleSampleView::sampleFont(*s);
    // The fallback brings its own size of 30 and ignores the style's 48; an installed family keeps
    // its size, as the 42 below shows.
    EXPECT_EQ(font.pointSizeF(), 30);
    EXPECT_EQ(s->fontName, "No Such Font Family 7");
    EXPECT_EQ(s->fontSize, 48);
    EXPECT_EQ(SubtitleSampleView::sampleFont(*style(42)).pointSizeF(), 42);
}

TEST(SubtitleSampleViewTest, SkyStartsOnceAndRebuildsLeaveItRunning)
{
    SubtitleSampleView view;
    view.resize(300, 150);
    // A negative time means the sky has not started yet.
    EXPECT_LT(view.skySeconds(), 0);
    view.setCurrentSubtitleStyle(style(30));
    EXPECT_FALSE(view.hasSubtitleLayer()); // setting the style alone draws nothing
    view.setupSampleSubtitleLayer();
    ASSERT_TRUE(view.hasSubtitleLayer());
    // Lets the clock run past 0.1 s first, so that a restart by the second setup would show as a
    // value back near zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.skySeconds() > 0.1; }, 5000));
    view.setupSampleSubtitleLayer();
    EXPECT_GT(view.skySeconds(), 0.1);
    // The drawn view shows the sky behind the text: not white at the corner.
    const QImage shot = view.grab().toImage();
    EXPECT_NE(shot.pixelColor(2, 2), QColor(Qt::white));
}

class StyleEditorTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so a test's picker never reaches the next one.
    void TearDown() override { CreateSubtitleStyleWindowController::setColorPicker({}); }
};

TEST_F(StyleEditorTest, NewStyleStartsUntitledMediumWithAFreshUid)
{
    // Given no style, the editor makes a new one of its own instead of editing an existing one.
    CreateSubtitleStyleWindowController editor(nullptr);
    const auto s = editor.subtitleStyle();
    ASSERT_TRUE(s);
    EXPECT_EQ(editor.styleNameText(), "Untitled");
    // The default font is one the system has (fontconfig's match where it lacks the first
    // choice), chosen in the font list by its family name.
    EXPECT_TRUE(fontsArray().contains(s->fontName)) << s->fontName.toStdString();
    // The expected family is resolved the same way on each system, so the test holds with or
    // without Helvetica Neue installed.
    EXPECT_EQ(s->fontName, installedFontFamily(QStringLiteral("Helvetica Neue")));
    EXPECT_EQ(AccessibleNames::find<QComboBox>(&editor, "Font")->currentText(), s->fontName);
    EXPECT_EQ(AccessibleNames::find<QComboBox>(&editor, "Font")->findText(QStringLiteral("Helvetica Neue")) >= 0,
              fontsArray().contains(QStringLiteral("Helvetica Neue")))
        << "a font that is not installed is not offered";
    EXPECT_EQ(s->fontSize, 30);
    EXPECT_EQ(AccessibleNames::find<QComboBox>(&editor, "Size")->currentText(), "Medium");
    for (const auto &entry : SubtitleStyleLibrary::builtInStyles())
        EXPECT_NE(s->uid, entry->uid);
    EXPECT_FALSE(s->uid.isEmpty());
    // A second new editor must give another uid, since styles are told apart by uid and not by
    // name.
    EXPECT_NE(CreateSubtitleStyleWindowController(nullptr).subtitleStyle()->uid, s->uid);
    EXPECT_TRUE(AccessibleNames::unnamedControls(&editor).isEmpty())
        << AccessibleNames::unnamedControls(&editor).join(", ").toStdString();
}

// Walks through the controls one by one, checking the style after each change without pressing OK,
// and then cancels to see every change undone.
TEST_F(StyleEditorTest, ControlsEditTheStyleAtOnceAndCancelPutsItBack)
{
    auto s = style(24);
    s->name = "Mine";
    // A copy by value: the editor changes the object behind s, so a second pointer to it would
    // change along with it.
    const FFSubtitleStyle original = *s;
    // Stands in for the colour dialog, which would otherwise wait for a user. It cancels for the
    // outline and answers a half transparent colour for any other title, so the alpha is checked
    // too.
    CreateSubtitleStyleWindowController::setColorPicker(
        [](const QColor &, const QString &title, QWidget *) -> std::optional<QColor> {
            if (title == "Outline Color")
                return std::nullopt; // cancelled
            return QColor(10, 200, 30, 128);
        });
    CreateSubtitleStyleWindowController editor(s);
    editor.show();
    auto *name = AccessibleNames::find<QLineEdit>(&editor, "Name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Mine");
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClicks(name, "Bi");
    // The name follows each key typed, with no Return or loss of focus needed.
    EXPECT_EQ(s->name, "Bi");
    QTest::keyClick(name, Qt::Key_G);
    EXPECT_EQ(s->name, "Big");

    auto *size = AccessibleNames::find<QComboBox>(&editor, "Size");
    // Entry 1 is the 24 points the style came with; entry 5 below is 48.
    EXPECT_EQ(size->currentIndex(), 1);
    size->setCurrentIndex(5);
    EXPECT_EQ(s->fontSize, 48);
    auto *font = AccessibleNames::find<QComboBox>(&editor, "Font");
    ASSERT_GT(font->count(), 1);
    font->setCurrentIndex(font->count() - 1);
    EXPECT_EQ(s->fontName, font->currentText());

    AccessibleNames::find<QPushButton>(&editor, "Text Color")->click();
    EXPECT_EQ(s->fontColor, QColor(10, 200, 30, 128));
    AccessibleNames::find<QPushButton>(&editor, "Outline Color")->click();
    EXPECT_EQ(s->strokeColor, original.strokeColor);
    auto *plate = AccessibleNames::find<QCheckBox>(&editor, "Show Plate");
    // Flips whatever the default is, because setting a check box to the state it already has emits
    // no signal.
    plate->setChecked(!original.plate);
    EXPECT_EQ(s->plate, !original.plate);
    auto *opacity = AccessibleNames::find<QSlider>(&editor, "Plate Opacity");
    opacity->setValue(25);
    // The slider counts in percent, so 25 becomes an alpha of about 0.25; the tolerance covers the
    // rounding of the stored colour.
    EXPECT_NEAR(s->plateColor.alphaF(), 0.25, 0.01);
    // Outline and shadow, in the record's units; a negative width (fill and outline) keeps its sign.
    auto *outline = AccessibleNames::named<QDoubleSpinBox>(&editor, "Outline Width");
    ASSERT_TRUE(outline);
    // The spin box shows the width without its sign, so the sign has to be kept by the editor when
    // a new width is written back.
    EXPECT_DOUBLE_EQ(outline->value(), std::abs(original.strokeWidth));
    outline->setValue(4.5);
    EXPECT_FLOAT_EQ(std::abs(s->strokeWidth), 4.5f);
    EXPECT_EQ(s->strokeWidth < 0, original.strokeWidth < 0);
    auto *shadowOpacity = AccessibleNames::find<QSlider>(&editor, "Shadow Opacity");
    ASSERT_TRUE(shadowOpacity);
    shadowOpacity->setValue(40);
    EXPECT_FLOAT_EQ(s->shadowOpacity, 0.4f);
    AccessibleNames::named<QDoubleSpinBox>(&editor, "Shadow Blur")->setValue(6);
    EXPECT_DOUBLE_EQ(s->shadowRadius, 6);
    AccessibleNames::named<QDoubleSpinBox>(&editor, "Shadow Horizontal Offset")->setValue(1.5);
    AccessibleNames::named<QDoubleSpinBox>(&editor, "Shadow Vertical Offset")->setValue(-3);
    EXPECT_EQ(s->shadowOffset, QSizeF(1.5, -3));
    // The preview holds the very same style object, not a copy.
    EXPECT_EQ(editor.sampleView()->currentSubtitleStyle(), s);
    // Compared through sampleFont and not with 48, because the last family in the list may not
    // resolve and would then be drawn at the fallback size.
    EXPECT_EQ(editor.sampleView()->subtitleLayer().string.attributes.font.pointSizeF(),
              SubtitleSampleView::sampleFont(*s).pointSizeF());

    AccessibleNames::find<QPushButton>(&editor, "Cancel")->click();
    EXPECT_EQ(editor.result(), CreateSubtitleStyleWindowController::CancelCode);
    // Cancel restores the contents of the caller's object, so everyone who holds the pointer sees
    // the old values again.
    EXPECT_TRUE(*s == original);
}

} // namespace
