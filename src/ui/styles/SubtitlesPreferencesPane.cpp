/*
 * Shows the library's styles as a list with icons and a preview, and makes the selected one
 * current. Row numbers index m_styles, so the table and that list are rebuilt together in
 * reloadStyles. Adding, editing and removing go to the library, whose stylesChanged signal brings
 * the new list back and selects a row again. While m_reloading is set, row changes update the
 * buttons but leave the current style and the preview alone.
 */
#include "ui/styles/SubtitlesPreferencesPane.h"

#include "platform/reelcore/FFSubtitlesUtilities.h"
#include "platform/reelcore/FFTextLayer.h"
#include "settings/Settings.h"
#include "styles/SubtitleStyleLibrary.h"
#include "ui/styles/CreateSubtitleStyleWindowController.h"
#include "ui/styles/SubtitleSampleView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

SubtitlesPreferencesPane::SubtitlesPreferencesPane(QWidget *parent)
    : QWidget(parent)
{
    m_tableView = new QListWidget(this);
    m_tableView->setAccessibleName(tr("Subtitle Styles"));
    m_tableView->setIconSize(QSize(64, 32));
    m_sampleView = new SubtitleSampleView(this);
    m_textField = new QLabel(tr("The selected style is used for subtitles of movies you open."), this);
    m_textField->setWordWrap(true);
    m_textField->setAccessibleName(m_textField->text());

    auto makeButton = [this](const QString &text, const QString &toolTip, const QString &icon) {
        auto *button = new QToolButton(this);
        button->setText(text);
        button->setToolTip(toolTip);
        button->setAccessibleName(toolTip);
        button->setIcon(QIcon::fromTheme(icon));
        return button;
    };
    QToolButton *add = makeButton(QStringLiteral("+"), tr("Add Style"), QStringLiteral("list-add"));
    QToolButton *remove = m_removeButton
        = makeButton(QStringLiteral("−"), tr("Remove Style"), QStringLiteral("list-remove"));
    QToolButton *edit = m_editButton = makeButton(tr("Edit…"), tr("Edit Style"), QStringLiteral("document-edit"));
    connect(add, &QToolButton::clicked, this, &SubtitlesPreferencesPane::addSubtitleStyle);
    connect(remove, &QToolButton::clicked, this, &SubtitlesPreferencesPane::removeSubtitleStyle);
    connect(edit, &QToolButton::clicked, this, &SubtitlesPreferencesPane::editSubtitleStyle);
    connect(m_tableView, &QListWidget::itemDoubleClicked, this, &SubtitlesPreferencesPane::editSubtitleStyle);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(edit);
    buttons->addStretch(1);
    auto *left = new QVBoxLayout;
    left->addWidget(m_tableView, 1);
    left->addLayout(buttons);
    auto *right = new QVBoxLayout;
    right->addWidget(m_sampleView, 1);
    right->addWidget(m_textField);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 2);
    layout->addLayout(right, 3);

    // Opening: the current style as stored, then the library (a damaged one is reset without
    // changing which style was current), and the row of the current style selected.
    SubtitleStyleLibrary &library = SubtitleStyleLibrary::shared();
    const FFSubtitleStylePtr current = library.currentStyle();
    m_reloading = true;
    (void)library.styles();
    reloadStyles();
    // Matched by uid, since the decoded list may hold other objects than the current style; no
    // current style or no match gives -1 and selects nothing.
    const int row = current ? SubtitleStyleLibrary::indexOfUid(m_styles, current->uid) : -1;
    m_tableView->setCurrentRow(row);
    m_reloading = false;
    // This only hands the style over; its text layer is built in showEvent.
    if (row >= 0)
        m_sampleView->setCurrentSubtitleStyle(m_styles.at(row));
    updateButtons();
    // Connected after the first row is set, so opening the pane doesn't write the current style
    // back to the library.
    connect(m_tableView, &QListWidget::currentRowChanged, this, &SubtitlesPreferencesPane::selectionChanged);
    connect(&library, &SubtitleStyleLibrary::stylesChanged, this, [this] {
        // Read before the reload, which clears the table and its selection. With the last of five
        // rows removed, min(4, 3) selects row 3; an emptied list gives -1 and the current style
        // stays.
        const int previous = selectionIndex();
        reloadStyles();
        // The list reloaded: whichever entry is now selected becomes current.
        selectRow(std::min<int>(previous, int(m_styles.size()) - 1));
    });
}

QWidget *SubtitlesPreferencesPane::initialKeyView() const
{
    if (Settings::instance().intValue(SettingsKeys::focusedAdvancedControlIndex) != 0)
        return m_tableView;
    return m_textField;
}

int SubtitlesPreferencesPane::selectionIndex() const { return m_tableView->currentRow(); }

// The layer is built here rather than in the constructor, so it uses the size at showing and picks
// up changes made while the pane was hidden.
void SubtitlesPreferencesPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_sampleView->setupSampleSubtitleLayer();
}

QIcon SubtitlesPreferencesPane::iconForStyle(const FFSubtitleStyle &style) const
{
    // "Aa" in the style at a small size over a mid grey.
    FFTextAttributes attributes;
    attributes.font = SubtitleSampleView::sampleFont(style);
    // Replaces the style's own size, so the icons of a small and a large style can be compared.
    attributes.font.setPointSizeF(18);
    attributes.foregroundColor = style.effectiveFontColor();
    attributes.strokeWidth = -double(style.strokeWidth);
    attributes.strokeColor = style.effectiveStrokeColor();
    FFTextLayer layer;
    layer.string = FFSubtitlesUtilities::attributedStringForSubtitle(QStringLiteral("Aa"), attributes);
    if (style.plate) {
        layer.backgroundColor = style.plateColor;
        // The radius is capped to suit the small plate: 10 becomes 6, while 4 stays 4.
        layer.cornerRadius = std::min(style.cornerRadius, 6.0);
        layer.masksToBounds = true;
    }
    layer.boundsSize = FFSubtitlesUtilities::frameSizeForString(layer.string, 64);
    // The middle of the 64 by 32 image.
    layer.position = layer.pixelAlignedPosition(QPointF(32, 16));
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    layer.render(painter, 32);
    // Painting must be finished before the image is turned into a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

void SubtitlesPreferencesPane::reloadStyles()
{
    // The earlier value is put back at the end, so a call made while the flag is already set, as
    // in the constructor, doesn't clear it too soon.
    const bool wasReloading = m_reloading;
    m_reloading = true;
    m_styles = SubtitleStyleLibrary::shared().decodedStyles().value_or(QList<FFSubtitleStylePtr>());
    m_tableView->clear();
    for (const FFSubtitleStylePtr &style : m_styles) {
        // Giving the table as parent appends the item, which keeps row i on m_styles[i].
        auto *item = new QListWidgetItem(iconForStyle(*style), style->name, m_tableView);
        item->setData(Qt::AccessibleTextRole, style->name);
    }
    m_reloading = wasReloading;
}

// Signals are blocked and selectionChanged is called directly, so it runs exactly once, even if
// the row was already current and the table would have sent nothing.
void SubtitlesPreferencesPane::selectRow(int row)
{
    {
        const QSignalBlocker block(m_tableView);
        m_tableView->setCurrentRow(row);
    }
    selectionChanged();
}

void SubtitlesPreferencesPane::updateButtons()
{
    // Edit and remove act on the selected entry.
    const int row = selectionIndex();
    // The upper bound matters during a reload, when m_styles is already new but the table still
    // holds its old rows.
    const bool selected = row >= 0 && row < m_styles.size();
    m_editButton->setEnabled(selected);
    m_removeButton->setEnabled(selected);
}

void SubtitlesPreferencesPane::selectionChanged()
{
    // Done before the m_reloading check, so the buttons follow the table during a rebuild too.
    updateButtons();
    if (m_reloading)
        return;
    const int row = selectionIndex();
    if (row < 0 || row >= m_styles.size())
        return; // nothing selected: the current style stays
    const FFSubtitleStylePtr selected = m_styles.at(row);
    SubtitleStyleLibrary::shared().setCurrentStyle(selected);
    m_sampleView->setCurrentSubtitleStyle(selected);
    // The rebuild is delayed and reads whichever style the view holds by then, so after quick
    // moves through the list the last selection is shown. With the view as context, a pending call
    // is dropped if the view is destroyed.
    QTimer::singleShot(previewRebuildDelayMs, m_sampleView, &SubtitleSampleView::setupSampleSubtitleLayer);
}

void SubtitlesPreferencesPane::addSubtitleStyle()
{
    // One editor at a time, whether for a new or an existing style.
    if (m_editor)
        return;
    auto *editor = new CreateSubtitleStyleWindowController(nullptr, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    // Deletion on close is deferred to the event loop, so the editor can still be read here. A
    // cancelled new style is not added to the library.
    connect(editor, &QDialog::finished, this, [this, editor](int code) {
        if (code != CreateSubtitleStyleWindowController::AcceptCode)
            return;
        FFSubtitleStylePtr style = editor->subtitleStyle();
        style->name = editor->styleNameText();
        SubtitleStyleLibrary::shared().appendStyle(style);
        // Waits for the event loop, so that the reload set off by the library's change can come
        // first; the new style is then the last row, 4 of five.
        QTimer::singleShot(0, this, [this] { selectRow(int(m_styles.size()) - 1); });
    });
    editor->open();
}

void SubtitlesPreferencesPane::editSubtitleStyle()
{
    const int row = selectionIndex();
    if (m_editor || row < 0 || row >= m_styles.size())
        return;
    // The handler below holds this shared pointer, so the edited style stays alive even if
    // m_styles is rebuilt while the sheet is open.
    const FFSubtitleStylePtr entry = m_styles.at(row);
    auto *editor = new CreateSubtitleStyleWindowController(entry, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    connect(editor, &QDialog::finished, this, [this, editor, entry, row](int code) {
        if (code == CreateSubtitleStyleWindowController::AcceptCode) {
            entry->name = editor->styleNameText();
            // A separate copy, because a reload during setStyles assigns m_styles anew. The edited
            // entry is in it, as the sheet works on the same object.
            const QList<FFSubtitleStylePtr> shown = m_styles;
            SubtitleStyleLibrary::shared().setStyles(shown);
            QTimer::singleShot(0, this, [this, row] { selectRow(row); });
        }
        // Runs after a cancel as well, when the style has its old values back and the preview must
        // show them.
        m_sampleView->setupSampleSubtitleLayer();
    });
    editor->open();
}

// Removes by uid and leaves the table alone; the stylesChanged handler rebuilds it and picks the
// next selection.
void SubtitlesPreferencesPane::removeSubtitleStyle()
{
    const int row = selectionIndex();
    if (row < 0 || row >= m_styles.size())
        return;
    SubtitleStyleLibrary::shared().removeStyle(m_styles.at(row)->uid);
}
