#pragma once
// One job of the export queue window: its picture, title, status text and progress bar, and
// the actions its state allows (cancel while waiting or running; clear once ended; show the
// output and the log once they exist). Follows the job's change signal.
#include <QFrame>
#include <QPointer>

#include "export/ExportQueueItem.h"
class QLabel;
class QProgressBar;
class QToolButton;

class ExportQueueRowView : public QFrame {
    Q_OBJECT
public:
    explicit ExportQueueRowView(ExportQueueItem *item, QWidget *parent = nullptr);

    ExportQueueItem *item() const { return m_item; }
    QLabel *pictureView() const { return m_picture; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *infoLabel() const { return m_info; }
    QProgressBar *progressBar() const { return m_progress; }
    QToolButton *cancelButton() const { return m_cancel; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *revealButton() const { return m_reveal; }
    QToolButton *revealLogButton() const { return m_revealLog; }

    // Shows the job's present fields.
    void refresh();

Q_SIGNALS:
    void rowChanged();

private:
    QPointer<ExportQueueItem> m_item;
    QLabel *m_picture = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_info = nullptr;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_cancel = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_reveal = nullptr;
    QToolButton *m_revealLog = nullptr;
};
