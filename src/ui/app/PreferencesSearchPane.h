#pragma once
// The Search pane: the languages subtitles are searched in (`searchSubtitleLanguages`), in
// order, with a language pop-up to add one and removal that always leaves one language.
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;

class PreferencesSearchPane : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesSearchPane(QWidget *parent = nullptr);

    // Appends the language whose display name the pop-up shows (nothing when no code has it).
    void addSearchLanguage();
    // Removes the selected languages unless that would leave none: then the alert, and nothing
    // is removed.
    void removeSearchLanguage();

    QListWidget *tableView() const { return m_tableView; }
    QComboBox *languagePopup() const { return m_languagePopup; }
    QWidget *initialKeyView() const;

    // Replaceable for tests: the modal alert.
    static std::function<void(QWidget *parent, const QString &message, const QString &informative)> alertPresenter;

Q_SIGNALS:
    // The language texts of subtitle search changed (the list changed).
    void languageStringsChanged();

private:
    void reload();

    QListWidget *m_tableView = nullptr;
    QComboBox *m_languagePopup = nullptr;
    QLabel *m_textField = nullptr;
};
