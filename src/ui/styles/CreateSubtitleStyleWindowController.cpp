/*
 * Edits a subtitle style in a dialog that writes changes straight into the style object and shows
 * them on a sample. The constructor builds the controls, fills them from m_style and connects them
 * last; from then on the handlers change the style and, except for the name, redraw the sample.
 * For a style handed in, m_original holds a copy, and done() puts it back unless the dialog is
 * accepted; without one the dialog starts a new style of its own. Colours go through pickColor(),
 * whose dialog can be replaced for the whole process.
 */
#include "ui/styles/CreateSubtitleStyleWindowController.h"

#include "app/ReferenceTables.h"
#include "styles/SubtitleFontSizes.h"
#include "ui/styles/SubtitleSampleView.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Shared by all dialogs of the process and empty until setColorPicker() is called.
CreateSubtitleStyleWindowController::ColorPicker &colorPicker()
{
    static CreateSubtitleStyleWindowController::ColorPicker picker;
    return picker;
}

// Draws a 28 × 16 picture of the colour over a checkerboard: (x + y) / 4 is even at (0, 0), giving
// white, and odd at (4, 0), giving grey.
QIcon swatch(const QColor &color)
{
    QPixmap pixmap(28, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Checks show through a colour that is not opaque.
    for (int x = 0; x < 28; x += 4)
        for (int y = 0; y < 16; y += 4)
            painter.fillRect(x, y, 4, 4, ((x + y) / 4) % 2 ? Qt::lightGray : Qt::white);
    painter.fillRect(pixmap.rect(), color);
    painter.setPen(Qt::darkGray);
    // A one pixel outline reaches one pixel past the rect it is given; without the -1 the right
    // and bottom edges would fall outside the pixmap.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}
} // namespace

void CreateSubtitleStyleWindowController::setColorPicker(ColorPicker picker) { colorPicker() = std::move(picker); }

std::optional<QColor> CreateSubtitleStyleWindowController::pickColor(const QColor &initial, const QString &title,
                                                                     QWidget *parent)
{
    // An installed picker replaces the dialog; setting an empty one brings it back.
    if (colorPicker())
        return colorPicker()(initial, title, parent);
    const QColor color = QColorDialog::getColor(initial, parent, title, QColorDialog::ShowAlphaChannel);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

CreateSubtitleStyleWindowController::CreateSubtitleStyleWindowController(FFSubtitleStylePtr style, QWidget *parent)
    : QDialog(parent)
    , m_style(std::move(style))
{
    setWindowTitle(tr("Subtitle Style"));
    setWindowModality(Qt::WindowModal);

    m_sampleView = new SubtitleSampleView(this);
    m_styleName = new QLineEdit(this);
    m_styleName->setAccessibleName(tr("Name"));
    m_fontPopup = new QComboBox(this);
    m_fontPopup->setAccessibleName(tr("Font"));
    m_fontPopup->addItems(fontsArray());
    m_textSizePopup = new QComboBox(this);
    m_textSizePopup->setAccessibleName(tr("Size"));
    m_textSizePopup->addItems(fontSizeNames());
    const QString colorNames[3] = {tr("Text Color"), tr("Outline Color"), tr("Plate Color")};
    for (int i = 0; i < 3; ++i) {
        m_colorButtons[i] = new QPushButton(colorNames[i], this);
        m_colorButtons[i]->setAccessibleName(colorNames[i]);
        // i is the number chooseColor() expects: 0 text, 1 outline, 2 plate. updateColorButtons()
        // relies on the same order.
        connect(m_colorButtons[i], &QPushButton::clicked, this, [this, i] { chooseColor(i); });
    }
    m_plateCheck = new QCheckBox(tr("Show Plate"), this);
    m_plateCheck->setAccessibleName(tr("Show Plate"));
    m_plateOpacitySlider = new QSlider(Qt::Horizontal, this);
    m_plateOpacitySlider->setRange(0, 100);
    m_plateOpacitySlider->setAccessibleName(tr("Plate Opacity"));

    // Outline and shadow: the style record's own fields, in its units.
    auto numberField = [this](const QString &name, double minimum, double maximum, double step, const QString &suffix) {
        auto *field = new QDoubleSpinBox(this);
        field->setAccessibleName(name);
        // Some of these fields share a form row without a label of their own, so the name is shown
        // as a tool tip too.
        field->setToolTip(name);
        field->setRange(minimum, maximum);
        field->setSingleStep(step);
        // One decimal: a value set from the style is shown rounded to 0.1.
        field->setDecimals(1);
        field->setSuffix(suffix);
        return field;
    };
    m_strokeWidthField = numberField(tr("Outline Width"), 0, 20, 0.5, tr(" % of the size"));
    m_shadowOpacitySlider = new QSlider(Qt::Horizontal, this);
    m_shadowOpacitySlider->setRange(0, 100);
    m_shadowOpacitySlider->setAccessibleName(tr("Shadow Opacity"));
    m_shadowOpacitySlider->setToolTip(tr("Shadow Opacity"));
    m_shadowRadiusField = numberField(tr("Shadow Blur"), 0, 20, 0.5, tr(" pt"));
    m_shadowOffsetFields[0] = numberField(tr("Shadow Horizontal Offset"), -20, 20, 0.5, tr(" pt"));
    m_shadowOffsetFields[1] = numberField(tr("Shadow Vertical Offset"), -20, 20, 0.5, tr(" pt"));

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setAccessibleName(tr("OK"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setAccessibleName(tr("Cancel"));
    connect(ok, &QPushButton::clicked, this, &CreateSubtitleStyleWindowController::acceptSheet);
    connect(cancel, &QPushButton::clicked, this, &CreateSubtitleStyleWindowController::cancelSheet);

    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), m_styleName);
    form->addRow(tr("Font:"), m_fontPopup);
    form->addRow(tr("Size:"), m_textSizePopup);
    auto *colors = new QHBoxLayout;
    for (QPushButton *b : m_colorButtons)
        colors->addWidget(b);
    form->addRow(tr("Colors:"), colors);
    auto *plate = new QHBoxLayout;
    plate->addWidget(m_plateCheck);
    plate->addWidget(m_plateOpacitySlider, 1);
    form->addRow(tr("Plate:"), plate);
    form->addRow(tr("Outline width:"), m_strokeWidthField);
    auto *shadow = new QHBoxLayout;
    shadow->addWidget(m_shadowOpacitySlider, 1);
    shadow->addWidget(new QLabel(tr("Blur:"), this));
    shadow->addWidget(m_shadowRadiusField);
    form->addRow(tr("Shadow:"), shadow);
    auto *offset = new QHBoxLayout;
    offset->addWidget(m_shadowOffsetFields[0]);
    offset->addWidget(m_shadowOffsetFields[1]);
    offset->addStretch(1);
    form->addRow(tr("Shadow offset:"), offset);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_sampleView, 1);
    layout->addLayout(form);
    layout->addWidget(buttons);

    if (m_style) {
        // Copied before any control can write to the style; done() needs the untouched values.
        m_original = *m_style;
        m_styleName->setText(m_style->name);
    } else {
        m_styleName->setText(tr("Untitled"));
        m_style = FFSubtitleStyle::defaultSubtitleStyle();
        // A new style gets its own identifier. m_original stays empty, so done() has nothing to
        // restore for it.
        m_style->uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The default font as the system has it: fontconfig's match for a font that is not installed.
        m_style->fontName = installedFontFamily(QStringLiteral("Helvetica Neue"));
        // Indexes match the rows of the size pop-up, so this is its third entry.
        m_style->fontSize = indexToFontSize(2);
    }
    // The view is given the style only here and updateSampleSubtitle() passes nothing on, so
    // m_style must not be pointed at another object later without calling this again.
    m_sampleView->setCurrentSubtitleStyle(m_style);
    m_style->name = m_styleName->text();

    // The font pop-up shows the style's font, listing it first when it is not installed.
    if (m_fontPopup->findText(m_style->fontName) < 0)
        m_fontPopup->insertItem(0, m_style->fontName);
    // The insertion above makes sure that this search finds an entry; -1 would leave the pop-up
    // blank.
    m_fontPopup->setCurrentIndex(m_fontPopup->findText(m_style->fontName));
    m_textSizePopup->setCurrentIndex(fontSizeToIndex(m_style->fontSize));
    m_plateCheck->setChecked(m_style->plate);
    // Sliders work in whole percent: an alpha of 0.502 is shown as 50.
    m_plateOpacitySlider->setValue(qRound(m_style->plateColor.alphaF() * 100));
    // A negative width (fill and outline) keeps its sign; the field shows its size.
    m_strokeWidthField->setValue(std::abs(m_style->strokeWidth));
    m_shadowOpacitySlider->setValue(qRound(m_style->shadowOpacity * 100));
    m_shadowRadiusField->setValue(m_style->shadowRadius);
    m_shadowOffsetFields[0]->setValue(m_style->shadowOffset.width());
    m_shadowOffsetFields[1]->setValue(m_style->shadowOffset.height());
    updateColorButtons();
    updatePlateControls();

    // Connected only after the controls are filled. Otherwise filling them would write rounded
    // values back: a shadow opacity of 0.333 shows as 33 and would become 0.33 though the user
    // touched nothing. textEdited, unlike textChanged, reports typing alone.
    connect(m_styleName, &QLineEdit::textEdited, this, [this](const QString &text) { m_style->name = text; });
    connect(m_fontPopup, &QComboBox::currentTextChanged, this, [this](const QString &name) {
        m_style->fontName = name;
        updateSampleSubtitle();
    });
    connect(m_textSizePopup, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_style->fontSize = indexToFontSize(index);
        updateSampleSubtitle();
    });
    connect(m_plateCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_style->plate = on;
        updatePlateControls();
        updateSampleSubtitle();
    });
    connect(m_plateOpacitySlider, &QSlider::valueChanged, this, [this](int value) {
        // The slider changes only the alpha; the plate's red, green and blue stay.
        m_style->plateColor.setAlphaF(value / 100.0f);
        updateColorButtons();
        updateSampleSubtitle();
    });
    connect(m_strokeWidthField, &QDoubleSpinBox::valueChanged, this, [this](double width) {
        m_style->strokeWidth = m_style->strokeWidth < 0 ? -float(width) : float(width);
        updateSampleSubtitle();
    });
    connect(m_shadowOpacitySlider, &QSlider::valueChanged, this, [this](int value) {
        m_style->shadowOpacity = value / 100.0f;
        updateSampleSubtitle();
    });
    connect(m_shadowRadiusField, &QDoubleSpinBox::valueChanged, this, [this](double radius) {
        m_style->shadowRadius = radius;
        updateSampleSubtitle();
    });
    for (int i = 0; i < 2; ++i) {
        connect(m_shadowOffsetFields[i], &QDoubleSpinBox::valueChanged, this, [this, i](double value) {
            // The offset is kept as a size: its width is the horizontal part, its height the
            // vertical.
            if (i == 0)
                m_style->shadowOffset.setWidth(value);
            else
                m_style->shadowOffset.setHeight(value);
            updateSampleSubtitle();
        });
    }
    resize(560, 520);
    updateSampleSubtitle();
}

QString CreateSubtitleStyleWindowController::styleNameText() const { return m_styleName->text(); }

void CreateSubtitleStyleWindowController::updateSampleSubtitle() { m_sampleView->setupSampleSubtitleLayer(); }

void CreateSubtitleStyleWindowController::chooseColor(int which)
{
    QColor current = which == 0 ? m_style->effectiveFontColor()
        : which == 1            ? m_style->effectiveStrokeColor()
                                : m_style->plateColor;
    const std::optional<QColor> chosen = pickColor(current, m_colorButtons[which]->text(), this);
    // A replaced picker may also hand back an invalid colour, so both cases count as cancelled and
    // the style stays as it is.
    if (!chosen || !chosen->isValid())
        return;
    if (which == 0)
        m_style->fontColor = *chosen;
    else if (which == 1)
        m_style->strokeColor = *chosen;
    else {
        m_style->plateColor = *chosen;
        // The slider holds whole percent. Unblocked, its handler would write the rounded alpha
        // back: 0.502 would become 0.5.
        const QSignalBlocker block(m_plateOpacitySlider);
        m_plateOpacitySlider->setValue(qRound(chosen->alphaF() * 100));
    }
    updateColorButtons();
    updateSampleSubtitle();
}

void CreateSubtitleStyleWindowController::updateColorButtons()
{
    m_colorButtons[0]->setIcon(swatch(m_style->effectiveFontColor()));
    m_colorButtons[1]->setIcon(swatch(m_style->effectiveStrokeColor()));
    m_colorButtons[2]->setIcon(swatch(m_style->plateColor));
}

// The plate's opacity and colour are greyed while the plate is off, but keep their values, so
// switching it on again brings them back.
void CreateSubtitleStyleWindowController::updatePlateControls()
{
    m_plateOpacitySlider->setEnabled(m_style->plate);
    m_colorButtons[2]->setEnabled(m_style->plate);
}

// Escape and the window's close button reach this through reject(), so they restore the style as
// well. Assigning to the object, not the pointer, gives everyone who shares the style the old
// values. This happens before QDialog::done(), so that receivers of finished() already see them.
void CreateSubtitleStyleWindowController::done(int code)
{
    if (code != AcceptCode && m_original)
        *m_style = *m_original; // the edited entry goes back as it was
    QDialog::done(code);
}
