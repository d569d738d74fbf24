/*
 * Shows one export job as a row with a picture, texts, a progress bar and buttons. The constructor
 * builds the widgets and wires them, and refresh then reads the whole state from the item again at
 * each itemChanged, so the row keeps no copy of the job's state. Cancel and Clear go straight to
 * the item, and their effect shows once the item reports a change.
 */
#include "ui/export/ExportQueueRowView.h"

#include "export/ExportQueueItem.h"
#include "ui/widgets/RevealFile.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPictureSize = 64;
// The bar counts in thousandths, finer than whole percent, so long exports move visibly.
constexpr int kProgressSteps = 1000;

QToolButton *actionButton(const QString &text, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    return button;
}

} // namespace

ExportQueueRowView::ExportQueueRowView(ExportQueueItem *item, QWidget *parent)
    : QFrame(parent)
    , m_item(item)
{
    setObjectName(QStringLiteral("ExportQueueRowView"));
    setFrameShape(QFrame::StyledPanel);

    m_picture = new QLabel(this);
    m_picture->setFixedSize(kPictureSize, kPictureSize);
    m_picture->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info = new QLabel(this);
    m_info->setWordWrap(true);
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(tr("Progress"));

    // Made in the order they are laid out, which is the order the keyboard goes through them.
    m_reveal = actionButton(tr("Show in File Manager"), tr("Show the exported file in the file manager"), this);
    m_revealLog = actionButton(tr("Show Log"), tr("Show the export's log file in the file manager"), this);
    m_cancel = actionButton(tr("Cancel"), tr("Stop this export and remove what it wrote"), this);
    m_clear = actionButton(tr("Clear"), tr("Remove this export from the list"), this);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(m_title);
    text->addWidget(m_progress);
    text->addWidget(m_info);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QToolButton *b : {m_reveal, m_revealLog, m_cancel, m_clear})
        buttons->addWidget(b);
    text->addLayout(buttons);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_picture, 0, Qt::AlignTop);
    row->addLayout(text, 1);

    // A row without an item gets no connections, and refresh leaves it as built.
    if (item) {
        connect(item, &ExportQueueItem::itemChanged, this, &ExportQueueRowView::refresh);
        connect(m_cancel, &QToolButton::clicked, item, &ExportQueueItem::cancelExport);
        connect(m_clear, &QToolButton::clicked, item, &ExportQueueItem::clear);
        // The path is read at the click rather than stored here, so it is the item's current one.
        connect(m_reveal, &QToolButton::clicked, this, [this] {
            if (m_item)
                revealFileOrSayWhere(m_item->outfilePath(), this);
        });
        connect(m_revealLog, &QToolButton::clicked, this, [this] {
            if (m_item)
                revealFileOrSayWhere(m_item->logPath(), this);
        });
    }
    refresh();
}

void ExportQueueRowView::refresh()
{
    ExportQueueItem *item = m_item;
    if (!item)
        return;
    // A null image clears the label. Others are fitted into the square with their ratio kept:
    // 1920x1080 becomes 64x36.
    const QImage image = item->progressImage();
    m_picture->setPixmap(image.isNull()
                             ? QPixmap()
                             : QPixmap::fromImage(image.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation)));
    m_title->setText(item->progressTitle());
    m_title->setToolTip(QFileInfo(item->outfilePath()).absoluteFilePath());
    m_info->setText(item->progressInfo());
    setAccessibleName(item->progressTitle());
    setAccessibleDescription(item->progressInfo());

    const bool ended = item->complete();
    // Still running but without a measurable progress; this also disables Cancel below.
    const bool postprocessing = !ended && item->exporting() && item->indeterminate();
    if (postprocessing) {
        // An equal minimum and maximum make QProgressBar show a busy indicator. The other branch
        // has to set the range again, or the bar would stay busy.
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, kProgressSteps);
        // Only a finished job fills its bar: a cancelled or failed one did not get there.
        const int done = qBound(0, qRound(item->progress() * kProgressSteps), kProgressSteps);
        // While the job runs, a progress of 0.4256 gives 426; qBound keeps values outside 0 to 1
        // within the bar. After the end the state alone decides.
        m_progress->setValue(!ended ? done : item->state() == ExportQueueItem::State::Completed ? kProgressSteps : 0);
    }

    m_cancel->setVisible(!ended);
    // Tagging goes to its end whatever is asked, and a job asked to stop is already stopping.
    m_cancel->setEnabled(!postprocessing && !item->wantsToCancelExport());
    // Clear takes the place of Cancel once the job has ended, so one of the two is shown at a
    // time.
    m_clear->setVisible(ended);
    // The file is looked for on disk at each refresh, so one deleted since then loses its button
    // at the next refresh, not at once.
    m_reveal->setVisible(ended && item->exporting() && QFileInfo::exists(item->outfilePath()));
    // Unlike the exported file, the log can be shown while the job is still running.
    m_revealLog->setVisible(!item->logPath().isEmpty() && QFileInfo::exists(item->logPath()));
    // Sent last, when texts and button visibility are settled, so a listener that measures the row
    // sees its new content. The call from the constructor comes before an owner can connect.
    Q_EMIT rowChanged();
}
