#pragma once
// The language of a track, chosen in a small window that fits any screen: a search field above
// one list, the suggested languages first (the user's own, then those the movie already uses),
// then every other language by name. Each language is listed once, as "Name (code)"; the
// search keeps those whose name contains the text or whose two- or three-letter code begins
// with it, and highlights the best answer (a code or the whole name, then a name that begins
// with the text). The keys go to the list while the field keeps the focus: Up and Down, Page Up and
// Page Down, Home and End move among the languages shown and stop at the ends; Return picks,
// Escape cancels. Main thread.
#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

class LanguagePicker : public QDialog {
    Q_OBJECT

public:
    // `suggested`: codes listed first, in order (unknown and repeated codes are left out);
    // `current`: the code picked when the picker opens (may be empty).
    LanguagePicker(const QStringList &suggested, const QString &current, QWidget *parent = nullptr);

    // The user's languages (preferred subtitle language, the subtitle search languages, the
    // system's languages) followed by `used`, as codes of the language list, each once.
    static QStringList suggestedLanguageCodes(const QStringList &used);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *languageList() const { return m_list; }
    // The code of the highlighted language; empty when none is.
    QString chosenCode() const;
    // The codes shown now, top to bottom (section titles left out).
    QStringList shownCodes() const;

Q_SIGNALS:
    // The user picked `code` (Return, a double click or the Choose button).
    void languageChosen(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill(const QStringList &suggested);
    void filter(const QString &text);
    void moveCurrent(int key);
    void choose();
    QListWidgetItem *addSection(const QString &title);

    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QListWidgetItem *m_suggestedTitle = nullptr;
    QListWidgetItem *m_allTitle = nullptr;
};
