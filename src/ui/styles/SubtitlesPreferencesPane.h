#pragma once
// The Subtitles pane of the preferences window: the style library as a list (names and a small
// rendering of each style), add, edit and remove through the style editor sheet, and a preview
// of the selected style. Selecting a style makes it the current style. The list follows every
// write of the library.
#include "platform/reelcore/FFSubtitleStyle.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/styles/CreateSubtitleStyleWindowController.h"
class QLabel;
class QListWidget;
class QToolButton;
class SubtitleSampleView;

class SubtitlesPreferencesPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewRebuildDelayMs = 10;

    explicit SubtitlesPreferencesPane(QWidget *parent = nullptr);

    QString identifier() const { return QStringLiteral("Subtitles"); }

    void addSubtitleStyle();
    void editSubtitleStyle();
    void removeSubtitleStyle();

    QListWidget *tableView() const { return m_tableView; }
    SubtitleSampleView *sampleView() const { return m_sampleView; }
    QWidget *initialKeyView() const;
    // The entries shown, in order.
    QList<FFSubtitleStylePtr> arrangedStyles() const { return m_styles; }
    int selectionIndex() const;
    // The editor sheet while one is open.
    CreateSubtitleStyleWindowController *openEditor() const { return m_editor; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reloadStyles();
    void selectRow(int row);
    void selectionChanged();
    void updateButtons();
    QIcon iconForStyle(const FFSubtitleStyle &style) const;

    QListWidget *m_tableView = nullptr;
    SubtitleSampleView *m_sampleView = nullptr;
    QLabel *m_textField = nullptr;
    QToolButton *m_editButton = nullptr;
    QToolButton *m_removeButton = nullptr;
    QList<FFSubtitleStylePtr> m_styles;
    QPointer<CreateSubtitleStyleWindowController> m_editor;
    bool m_reloading = false;
};
