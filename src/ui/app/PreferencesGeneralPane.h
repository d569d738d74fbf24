#pragma once
// The General pane: the export folder (each part of its path opens that folder in the file
// manager; "Choose…" picks another, refusing one that can't be written to), the switches of
// opening and playing movies, the preferred languages and country, and the TMDb key.
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;

class PreferencesGeneralPane : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesGeneralPane(QWidget *parent = nullptr);

    // Makes `folder` the export folder; refuses (false, with the message shown) one that is not
    // a folder this user can write to, keeping the previous one.
    bool chooseExportFolder(const QString &folder);
    // Runs the folder picker, then chooseExportFolder.
    void pickSourceFolder();
    // Opens the folder of path component `index` (0 the root) in the file manager.
    void handlePathControlClick(int index);
    QStringList pathComponents() const { return m_components; }
    QString lastRefusal() const { return m_lastRefusal; }

    // Replaceable for tests: the folder picker (empty when cancelled), the opener of folders,
    // and the presenter of a refusal.
    static std::function<QString(QWidget *parent, const QString &start)> folderPicker;
    static std::function<void(const QString &folder)> folderOpener;
    static std::function<void(QWidget *parent, const QString &message, const QString &detail)> refusalPresenter;

protected:
    // Tab and Backtab go through the pane in the order it is laid out: the folder path's
    // buttons are made afresh at each change and would otherwise come last.
    bool focusNextPrevChild(bool next) override;

private:
    void showExportFolder();

    QHBoxLayout *m_pathLayout = nullptr;
    QWidget *m_pathControl = nullptr;
    QStringList m_components; // absolute path of each component
    QString m_lastRefusal;
};
