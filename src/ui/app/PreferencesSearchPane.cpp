/*
 * Edits the stored list of subtitle search languages through a table, a pop-up and two buttons.
 * The settings hold the real list and the table only mirrors it: adding and removing write a new
 * list to the settings, and the valueChanged signal then brings reload() to redraw the table
 * before listeners are told. A row number in the table is therefore used directly as an index into
 * the stored list.
 */
#include "ui/app/PreferencesSearchPane.h"

#include "app/ReferenceTables.h"
#include "app/ValueTransformers.h"
#include "settings/Settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

std::function<void(QWidget *, const QString &, const QString &)> PreferencesSearchPane::alertPresenter;

PreferencesSearchPane::PreferencesSearchPane(QWidget *parent)
    : QWidget(parent)
{
    m_textField = new QLabel(tr("Subtitles are searched in these languages, in this order:"), this);
    m_textField->setAccessibleName(m_textField->text());
    m_tableView = new QListWidget(this);
    m_tableView->setAccessibleName(tr("Search Languages"));
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_languagePopup = new QComboBox(this);
    m_languagePopup->setAccessibleName(tr("Language"));
    for (const LanguageEntry &entry : languagesArray()) {
        if (entry.isSeparator())
            m_languagePopup->insertSeparator(m_languagePopup->count());
        else
            m_languagePopup->addItem(entry.name, entry.name);
    }
    auto *add = new QPushButton(tr("Add"), this);
    add->setAccessibleName(tr("Add"));
    auto *remove = new QPushButton(tr("Remove"), this);
    remove->setAccessibleName(tr("Remove"));
    connect(add, &QPushButton::clicked, this, &PreferencesSearchPane::addSearchLanguage);
    connect(remove, &QPushButton::clicked, this, &PreferencesSearchPane::removeSearchLanguage);

    auto *row = new QHBoxLayout;
    row->addWidget(m_languagePopup, 1);
    row->addWidget(add);
    row->addWidget(remove);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_textField);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(row);
    reload();
    // Changes made elsewhere in the program reach the table this way too. The redraw comes before
    // the signal, so listeners find the table current.
    connect(&Settings::instance(), &Settings::valueChanged, this, [this](const QString &key) {
        if (key == SettingsKeys::searchSubtitleLanguages.key()) {
            reload();
            Q_EMIT languageStringsChanged();
        }
    });
}

QWidget *PreferencesSearchPane::initialKeyView() const
{
    // The stored number picks between two widgets: 0 gives the label, another value the table.
    // PreferencesWindow focuses the result when it shows this pane.
    if (Settings::instance().intValue(SettingsKeys::focusedAdvancedControlIndex) != 0)
        return m_tableView;
    return m_textField;
}

void PreferencesSearchPane::reload()
{
    const LanguageCodeToNameTransformer names;
    m_tableView->clear();
    // One row per stored code, in stored order and with none skipped, so that row 2 is list entry
    // 2; removal depends on this.
    for (const QString &code : Settings::instance().stringListValue(SettingsKeys::searchSubtitleLanguages)) {
        auto *item = new QListWidgetItem(names.transformedValue(code).toString(), m_tableView);
        item->setData(Qt::UserRole, code);
    }
}

void PreferencesSearchPane::addSearchLanguage()
{
    const QString name = m_languagePopup->currentData().toString();
    QString code;
    // The pop-up carries the display name, not the code, so the name is looked up again here.
    // Separators are passed over, and the first entry with the name wins.
    for (const LanguageEntry &entry : languagesArray()) {
        if (!entry.isSeparator() && entry.name == name) {
            code = entry.code;
            break;
        }
    }
    if (code.isEmpty())
        return;
    QStringList list = Settings::instance().stringListValue(SettingsKeys::searchSubtitleLanguages);
    list.append(code);
    Settings::instance().setValue(SettingsKeys::searchSubtitleLanguages, list);
}

void PreferencesSearchPane::removeSearchLanguage()
{
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        return;
    QStringList list = Settings::instance().stringListValue(SettingsKeys::searchSubtitleLanguages);
    // At least one language must stay. With three languages, selecting all three is refused as a
    // whole, while selecting two goes through.
    if (list.size() <= 1 || rows.size() >= list.size()) {
        const QString message = tr("Hello there!");
        const QString informative = tr("You need at least one language to be able to search.");
        if (alertPresenter) {
            alertPresenter(this, message, informative);
        } else {
            QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("oneLanguageAlert"));
            box.setInformativeText(informative);
            // A message box takes the width of its texts only: the window manager then cut its
            // title short. Room for the title and the window's buttons beside it.
            if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
                // Half as much again as the text plus 160, but no less than 360: a text 100 wide
                // gives 310 and so 360, one 200 wide gives 460.
                const int titleWidth = box.fontMetrics().horizontalAdvance(message) * 3 / 2 + 160;
                grid->addItem(new QSpacerItem(std::max(titleWidth, 360), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                              grid->rowCount(), 0, 1, grid->columnCount());
            }
            box.exec();
        }
        return;
    }
    // Highest row first, so a removal does not shift the rows still to come. For rows 0 and 2 of
    // three, taking 2 and then 0 leaves the middle entry; taking 0 first would leave two entries,
    // with row 2 past the end.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        if (row < list.size())
            list.removeAt(row);
    }
    Settings::instance().setValue(SettingsKeys::searchSubtitleLanguages, list);
}
