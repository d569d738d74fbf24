#pragma once
// The Audio pane: the font choice (the platform font dialog), shown as "Name, size" and stored
// in `subtitleFont` and `subtitleFontSize`.
#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

class PreferencesAudioPane : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesAudioPane(QWidget *parent = nullptr);

    // "%@, %d": the font name and the size as a whole number.
    static QString subtitleFontName();
    void pickFont();
    QString fontLabelText() const;

    // Replaceable for tests: the font dialog (nullopt when cancelled).
    static std::function<std::optional<QFont>(const QFont &initial, QWidget *parent)> fontPicker;

private:
    QLabel *m_fontLabel = nullptr;
};
