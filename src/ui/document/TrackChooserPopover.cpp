/*
 * Turns an asset's audio and subtitle tracks into a flat list of rows and shows them in a popup,
 * where a click or a key picks a track, adds subtitles or opens a track's action menu.
 * trackChooserRows decides content and order; setupContentArray keeps the result in m_rows and
 * makes one list item per row, so an item's index is also its index in m_rows. Choices go to the
 * SubtitleTracksController, and the rows are then rebuilt from the asset rather than patched. The
 * controller is used without a null check and has to be there while the popover is in use.
 */
#include "ui/document/TrackChooserPopover.h"

#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/SubtitleTracksController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The functions outside the class have no tr of their own; this one looks their strings up under
// the class's name.
QString tr(const char *text) { return QCoreApplication::translate("TrackChooserPopover", text); }

TrackChooserRow sectionRow(const QString &title)
{
    TrackChooserRow row;
    row.kind = TrackChooserRow::SectionTitle;
    row.title = title;
    row.height = TrackChooserRow::sectionHeight;
    return row;
}

// `tag` tells the button rows apart in activateRow, as they share one kind.
TrackChooserRow buttonRow(const QString &title, int tag)
{
    TrackChooserRow row;
    row.kind = TrackChooserRow::Button;
    row.title = title;
    row.tag = tag;
    row.height = TrackChooserRow::buttonHeight;
    row.selectable = true;
    return row;
}

QIcon fileTypeIcon(const QString &path)
{
    // Made on the first call and then shared. A provider at namespace scope would be built before
    // the QApplication exists.
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

} // namespace

// Takes the first that is known of language, title and stream index: a track with neither language
// nor title on stream 3 becomes "Track 3".
QString audioTrackTitle(const FFAudioTrack &track)
{
    if (!track.language.isEmpty())
        return track.language;
    if (!track.title.isEmpty())
        return track.title;
    return tr("Track %1").arg(track.streamIndex);
}

// A forced track without a language reads "Unknown (forced)".
QString subtitleTrackTitle(const FFSubtitleTrack &track)
{
    const QString language = track.language();
    const QString title = language.isEmpty() ? tr("Unknown") : language;
    return track.forced() ? tr("%1 (forced)").arg(title) : title;
}

// The kind name wins over the origin. Without one, an embedded track reads "Embedded" and a track
// from "/films/a.srt" reads "a.srt".
QString subtitleTrackSource(const FFSubtitleTrack &track)
{
    if (!track.kindName().isEmpty())
        return track.kindName();
    return track.embedded() ? tr("Embedded") : QFileInfo(track.filePath()).fileName();
}

// A section appears only if it has tracks, while the last four rows (title, two buttons, spacer)
// are there even for a null asset. Two audio tracks and one subtitle track give 3 + 3 + 4 = 10
// rows, the "Off" row counted with the subtitles.
QList<TrackChooserRow> trackChooserRows(FFAsset *asset)
{
    QList<TrackChooserRow> rows;
    if (asset && !asset->audioTracks().isEmpty()) {
        rows.append(sectionRow(tr("Audio")));
        const FFAudioTrackPtr current = asset->currentAudioTrack();
        for (const FFAudioTrackPtr &track : asset->audioTracks()) {
            TrackChooserRow row;
            row.kind = TrackChooserRow::AudioTrack;
            row.title = audioTrackTitle(*track);
            row.audioTrack = track;
            row.height = TrackChooserRow::trackHeight;
            row.selectable = true;
            // Compared by stream index, so the mark is right even if the current track is another
            // object for the same stream. Subtitle tracks below are compared as pointers.
            row.checked = current && current->streamIndex == track->streamIndex;
            rows.append(row);
        }
    }
    if (asset && !asset->subtitleTracks().isEmpty()) {
        rows.append(sectionRow(tr("Subtitles")));
        const FFSubtitleTrackPtr current = asset->currentSubtitleTrack();
        TrackChooserRow off;
        off.kind = TrackChooserRow::SubtitleOff;
        off.title = tr("Off");
        off.height = TrackChooserRow::trackHeight;
        off.selectable = true;
        // No current subtitle track is the "Off" state, so exactly this case puts the check mark
        // here.
        off.checked = !current;
        rows.append(off);
        for (const FFSubtitleTrackPtr &track : asset->subtitleTracks()) {
            TrackChooserRow row;
            row.kind = TrackChooserRow::SubtitleTrack;
            row.title = subtitleTrackTitle(*track);
            row.detail = subtitleTrackSource(*track);
            row.subtitleTrack = track;
            row.height = TrackChooserRow::subtitleTrackHeight;
            row.selectable = true;
            row.checked = track == current;
            rows.append(row);
        }
    }
    rows.append(sectionRow(tr("Add Subtitles")));
    rows.append(buttonRow(tr("From file..."), TrackChooserRow::FromFile));
    rows.append(buttonRow(tr("Using Dredgery..."), TrackChooserRow::UsingDredgery));
    TrackChooserRow spacer;
    spacer.kind = TrackChooserRow::Spacer;
    spacer.height = TrackChooserRow::spacerHeight;
    rows.append(spacer);
    return rows;
}

TrackChooserPopover::TrackChooserPopover(SubtitleTracksController *controller, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("audioAndSubtitlesPopover"));
    setAccessibleName(tr("Audio and Subtitles"));
    setFrameShape(QFrame::NoFrame);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setAccessibleName(tr("Tracks"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setUniformItemSizes(false);
    // The list has the keyboard focus while the popover is up, so its keys are caught here before
    // its own navigation handles them.
    m_table->installEventFilter(this);
    column->addWidget(m_table);
    connect(m_table, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { activateRow(m_table->row(item)); });
    // A hidden popover can skip the rebuild because popUp makes the rows afresh.
    connect(controller, &SubtitleTracksController::tracksEdited, this, [this] {
        if (isVisible())
            setupContentArray();
    });
    setupContentArray();
}

TrackChooserPopover::~TrackChooserPopover() = default;

int TrackChooserPopover::contentHeight() const
{
    int height = 0;
    for (const TrackChooserRow &row : m_rows)
        height += row.height;
    return height;
}

void TrackChooserPopover::setupContentArray()
{
    Document *document = m_controller->document();
    m_rows = trackChooserRows(document ? document->asset() : nullptr);
    // Clearing also drops the row widgets with their menus and the current row; activateRow sets
    // the current row again afterwards.
    m_table->clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        const TrackChooserRow &row = m_rows.at(i);
        // Giving the list to the constructor appends the item, which keeps item and row at the
        // same index.
        auto *item = new QListWidgetItem(m_table);
        item->setSizeHint(QSize(popoverWidth, row.height));
        item->setFlags(row.selectable ? Qt::ItemFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable)
                                      : Qt::ItemFlags(Qt::NoItemFlags));
        // The title is not set as the item's display text, which the list would paint underneath
        // the row widget.
        item->setData(Qt::AccessibleTextRole, row.title);
        // The check mark sits in the row's widget, which screen readers do not reach.
        if (row.checked)
            item->setData(Qt::AccessibleDescriptionRole, tr("Selected"));
        m_table->setItemWidget(item, makeRowWidget(i, row));
    }
    // The items' size hints use the same row heights, so the fixed size fits all rows, with the
    // frame added at top and bottom.
    const int height = contentHeight() + 2 * m_table->frameWidth();
    setFixedSize(popoverWidth, height);
}

// The widget is returned without a parent; setItemWidget hands it to the list. `index` must be the
// position of `row` in m_rows, as the action menu is looked up by it.
QWidget *TrackChooserPopover::makeRowWidget(int index, const TrackChooserRow &row)
{
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(row.kind == TrackChooserRow::SectionTitle ? 8 : 12, 0, 8, 0);
    layout->setSpacing(6);
    cell->setObjectName(row.kind == TrackChooserRow::SectionTitle        ? QStringLiteral("SectionCellView")
                            : row.kind == TrackChooserRow::SubtitleTrack ? QStringLiteral("SubtitleCellView")
                                                                         : QStringLiteral("MainCellView"));
    cell->setAccessibleName(row.title);

    if (row.kind == TrackChooserRow::SectionTitle) {
        auto *title = new QLabel(row.title, cell);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setEnabled(false);
        layout->addWidget(title);
        return cell;
    }
    if (row.kind == TrackChooserRow::Spacer)
        return cell;

    // Unchecked rows get the label too, empty but 16 wide, so that titles line up with those of
    // checked rows.
    auto *check = new QLabel(cell);
    check->setObjectName(QStringLiteral("checkmark"));
    check->setFixedWidth(16);
    check->setText(row.checked ? QStringLiteral("\u2713") : QString());
    check->setAccessibleName(row.checked ? tr("Selected") : QString());
    layout->addWidget(check);

    if (row.kind == TrackChooserRow::SubtitleTrack) {
        const FFSubtitleTrackPtr &track = row.subtitleTrack;
        Document *document = m_controller->document();
        auto *icon = new QLabel(cell);
        icon->setObjectName(QStringLiteral("iconView"));
        // An embedded track has no file of its own to take an icon from, so the movie's file type
        // is shown for it.
        const QString typePath = track->embedded() && document ? document->fileURL() : track->filePath();
        icon->setPixmap(fileTypeIcon(typePath).pixmap(32, 32));
        icon->setFixedSize(32, 32);
        layout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *language = new QLabel(row.title, cell);
        language->setObjectName(QStringLiteral("textField"));
        auto *source = new QLabel(row.detail, cell);
        source->setObjectName(QStringLiteral("sourceField"));
        QFont small = source->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        source->setFont(small);
        source->setEnabled(false);
        texts->addWidget(language);
        texts->addWidget(source);
        layout->addLayout(texts, 1);
        auto *actions = new QToolButton(cell);
        actions->setObjectName(QStringLiteral("actionsButton"));
        actions->setToolTip(tr("Actions"));
        actions->setAccessibleName(tr("Actions"));
        // The second theme icon is the fallback for the first. If the theme has neither, the
        // button shows an ellipsis as text.
        const QIcon actionIcon = QIcon::fromTheme(QStringLiteral("view-more-symbolic"),
                                                  QIcon::fromTheme(QStringLiteral("open-menu-symbolic")));
        if (actionIcon.isNull()) {
            actions->setText(QStringLiteral("\u22EF"));
            actions->setToolButtonStyle(Qt::ToolButtonTextOnly);
        } else {
            actions->setIcon(actionIcon);
        }
        actions->setAutoRaise(true);
        actions->setPopupMode(QToolButton::InstantPopup);
        // Not null here: the row is known to be a subtitle track, and setupContentArray has filled
        // m_rows before it builds the widgets.
        QMenu *menu = actionMenuForRowAtIndex(index);
        // setMenu does not take ownership, so the button is made the parent. The window flags are
        // passed along because setParent without them would turn the popup menu into a plain child
        // widget.
        menu->setParent(actions, menu->windowFlags()); // it goes with its row
        actions->setMenu(menu);
        layout->addWidget(actions);
        return cell;
    }

    auto *text = new QLabel(row.title, cell);
    text->setObjectName(QStringLiteral("textField"));
    layout->addWidget(text, 1);
    return cell;
}

// Makes a new menu on each call, and the caller sees to its end: makeRowWidget ties it to the
// row's button, the Menu key has it deleted on closing. Null for other kinds of row and for an
// index out of range, such as the -1 of a list without a current row.
QMenu *TrackChooserPopover::actionMenuForRowAtIndex(int index)
{
    if (index < 0 || index >= m_rows.size() || m_rows.at(index).kind != TrackChooserRow::SubtitleTrack)
        return nullptr;
    auto *menu = new QMenu(m_table);
    menu->setObjectName(QStringLiteral("trackActionMenu"));
    m_controller->fillTrackActionMenu(menu, m_rows.at(index).subtitleTrack);
    return menu;
}

void TrackChooserPopover::popUp(QWidget *anchor)
{
    // Comes first because tracks may have changed while the popover was hidden, and because the
    // placement below needs the new width and height.
    setupContentArray();
    m_table->clearSelection();
    // With no current row, the first Down key goes to the first selectable row and the first Up
    // key to the last.
    m_table->setCurrentRow(-1);
    if (anchor) {
        const QPoint topRight = anchor->mapToGlobal(QPoint(anchor->width(), 0));
        // Right edges line up and the popover sits on top of the anchor: for a top right corner at
        // (1000, 700) and a size of 300x200 the origin is (700, 500).
        QPoint origin(topRight.x() - width(), topRight.y() - height());
        if (QScreen *screen = anchor->screen()) {
            const QRect available = screen->availableGeometry();
            origin.setX(
                std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - width())));
            // Too little room above, so the popover hangs from the anchor's bottom edge instead.
            if (origin.y() < available.top())
                origin.setY(anchor->mapToGlobal(QPoint(0, anchor->height())).y());
        }
        move(origin);
    }
    show();
    m_table->setFocus();
}

void TrackChooserPopover::activateRow(int index)
{
    if (index < 0 || index >= m_rows.size() || !m_rows.at(index).selectable)
        return;
    // A copy, not a reference: if tracksEdited arrives during the controller call, m_rows is
    // replaced while the row is still in use.
    const TrackChooserRow row = m_rows.at(index);
    switch (row.kind) {
    case TrackChooserRow::Button:
        // A popup holds the mouse and keyboard, so it is closed before the controller opens
        // anything.
        close();
        if (row.tag == TrackChooserRow::FromFile)
            m_controller->addSubtitlesFromFile();
        else
            m_controller->searchSubtitlesUsingDredgery();
        return;
    case TrackChooserRow::AudioTrack: m_controller->selectAudioTrack(row.audioTrack); break;
    case TrackChooserRow::SubtitleOff: m_controller->selectSubtitleTrack({}); break;
    case TrackChooserRow::SubtitleTrack: m_controller->selectSubtitleTrack(row.subtitleTrack); break;
    default: return;
    }
    // Moves the check mark to the new choice. The rebuild loses the current row, so it is set
    // again by index and the arrow keys go on from there.
    setupContentArray();
    m_table->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

// `step` is 1 or -1. Titles and the spacer are skipped, and at either end the selection stays
// where it is instead of wrapping round.
void TrackChooserPopover::moveSelection(int step)
{
    int index = m_table->currentRow();
    // Starts just outside the list, so that the first step reaches an end row: with 10 rows, Up
    // begins at 10 and looks at 9, the spacer, then stops on 8, the last button.
    if (index < 0)
        index = step > 0 ? -1 : static_cast<int>(m_rows.size());
    for (int i = index + step; i >= 0 && i < m_rows.size(); i += step) {
        if (m_rows.at(i).selectable) {
            m_table->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

bool TrackChooserPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        // An accepted key is held back from the list, which would otherwise move its own selection
        // as well. A key that keyPressEvent ignored goes on to the list.
        return event->isAccepted();
    }
    return QFrame::eventFilter(watched, event);
}

void TrackChooserPopover::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up: moveSelection(-1); break;
    case Qt::Key_Down: moveSelection(1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Without a current row the index is -1, which activateRow turns away.
    case Qt::Key_Space: activateRow(m_table->currentRow()); break;
    case Qt::Key_Menu: {
        const int index = m_table->currentRow();
        if (QMenu *menu = actionMenuForRowAtIndex(index)) {
            // This menu belongs to no row button, so it has to delete itself; otherwise each press
            // of the key would leave one more under the list.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // visualItemRect is in viewport coordinates, so the viewport's global origin is added
            // to open the menu at the middle of the row.
            menu->popup(m_table->visualItemRect(m_table->item(index)).center()
                        + m_table->viewport()->mapToGlobal(QPoint()));
        }
        break;
    }
    case Qt::Key_Escape: close(); break;
    default: event->ignore(); return;
    }
    event->accept();
}
