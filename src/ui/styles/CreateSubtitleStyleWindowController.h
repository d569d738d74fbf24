#pragma once
// The style editor sheet: makes a new style (no style given) or edits one in place while the
// user works (name with each keystroke, font, size, the three colours, plate and its opacity),
// with a live preview. Ends with code 1 (accept) or 0 (cancel); a cancelled edit puts the
// style back as it was.
#include "platform/reelcore/FFSubtitleStyle.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class SubtitleSampleView;

class CreateSubtitleStyleWindowController : public QDialog {
    Q_OBJECT
public:
    enum Code { CancelCode = 0, AcceptCode = 1 };

    // `style` is edited in place; null makes a new style ("Untitled", a fresh uid).
    explicit CreateSubtitleStyleWindowController(FFSubtitleStylePtr style, QWidget *parent = nullptr);

    FFSubtitleStylePtr subtitleStyle() const { return m_style; }
    QString styleNameText() const;

    void acceptSheet() { done(AcceptCode); }
    void cancelSheet() { done(CancelCode); }
    void updateSampleSubtitle();

    // Asks for a colour (the platform colour dialog with its opacity control unless replaced).
    using ColorPicker
        = std::function<std::optional<QColor>(const QColor &initial, const QString &title, QWidget *parent)>;
    static void setColorPicker(ColorPicker picker);
    static std::optional<QColor> pickColor(const QColor &initial, const QString &title, QWidget *parent);

    SubtitleSampleView *sampleView() const { return m_sampleView; }

    void done(int code) override;

private:
    void chooseColor(int which);
    void updateColorButtons();
    void updatePlateControls();

    FFSubtitleStylePtr m_style;
    std::optional<FFSubtitleStyle> m_original; // an edited style as it was, for Cancel
    SubtitleSampleView *m_sampleView = nullptr;
    QLineEdit *m_styleName = nullptr;
    QComboBox *m_fontPopup = nullptr;
    QComboBox *m_textSizePopup = nullptr;
    QPushButton *m_colorButtons[3] = {};
    QCheckBox *m_plateCheck = nullptr;
    QSlider *m_plateOpacitySlider = nullptr;
    class QDoubleSpinBox *m_strokeWidthField = nullptr;
    QSlider *m_shadowOpacitySlider = nullptr;
    class QDoubleSpinBox *m_shadowRadiusField = nullptr;
    class QDoubleSpinBox *m_shadowOffsetFields[2] = {};
};
