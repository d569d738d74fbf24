/*
 * Shows the stored subtitle font and lets the user replace it. The pane keeps no font of its own:
 * pickFont() writes the two settings, and the label is refreshed from the settings' change signal,
 * so changes made elsewhere show up as well.
 */
#include "ui/app/PreferencesAudioPane.h"

#include "platform/reelcore/FFSubtitlesUtilities.h"
#include "settings/Settings.h"

#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Empty unless assigned; pickFont() then uses the real dialog.
std::function<std::optional<QFont>(const QFont &, QWidget *)> PreferencesAudioPane::fontPicker;

PreferencesAudioPane::PreferencesAudioPane(QWidget *parent)
    : QWidget(parent)
{
    m_fontLabel = new QLabel(subtitleFontName(), this);
    m_fontLabel->setAccessibleName(tr("Font"));
    auto *choose = new QPushButton(tr("Select…"), this);
    choose->setAccessibleName(tr("Select Font"));
    connect(choose, &QPushButton::clicked, this, &PreferencesAudioPane::pickFont);
    auto *row = new QHBoxLayout;
    row->addWidget(m_fontLabel, 1);
    row->addWidget(choose);
    auto *form = new QFormLayout;
    form->addRow(tr("Font:"), row);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    // Name and size are separate settings, so a change of either one rebuilds the whole text.
    connect(&Settings::instance(), &Settings::valueChanged, this, [this](const QString &key) {
        if (key == SettingsKeys::subtitleFont.key() || key == SettingsKeys::subtitleFontSize.key())
            m_fontLabel->setText(subtitleFontName());
    });
}

QString PreferencesAudioPane::subtitleFontName()
{
    const Settings &settings = Settings::instance();
    // The cast cuts off the fraction: a stored 24.5 is shown as 24.
    return QStringLiteral("%1, %2")
        .arg(settings.stringValue(SettingsKeys::subtitleFont))
        .arg(int(settings.doubleValue(SettingsKeys::subtitleFontSize)));
}

QString PreferencesAudioPane::fontLabelText() const { return m_fontLabel->text(); }

void PreferencesAudioPane::pickFont()
{
    Settings &settings = Settings::instance();
    const double size = settings.doubleValue(SettingsKeys::subtitleFontSize);
    QFont initial
        = FFSubtitlesUtilities::fontWithName(settings.stringValue(SettingsKeys::subtitleFont), size > 0 ? size : 24);
    // Sets the point size again on whatever fontWithName() returned, so the dialog starts at the
    // stored size, or at 24 when that is zero or negative.
    initial.setPointSizeF(size > 0 ? size : 24);
    std::optional<QFont> chosen;
    if (fontPicker) {
        chosen = fontPicker(initial, this);
    } else {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, initial, this, tr("Fonts"));
        if (ok)
            chosen = font;
    }
    // Cancelling leaves both settings untouched.
    if (!chosen)
        return;
    settings.setValue(SettingsKeys::subtitleFont, chosen->family());
    // Stored with its fraction; only the label shortens it.
    settings.setValue(SettingsKeys::subtitleFontSize, chosen->pointSizeF());
}
