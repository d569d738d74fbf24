/*
 * Shows a dialog in which the user picks one language from a list with two sections, suggested
 * languages first and then the others, narrowed by a search field. The list is filled once, in the
 * constructor; after that a search only hides and shows rows and moves the highlight. A row
 * without a code is a section heading, and the loops that search, step through or report languages
 * rely on this to pass over it. Keys pressed in the field or the list go through the event filter,
 * which moves the highlight or confirms it. Confirming emits the code of the highlighted row and
 * then accepts the dialog.
 */
#include "ui/document/LanguagePicker.h"

#include "app/ReferenceTables.h"
#include "platform/reelcore/FFLanguages.h"
#include "settings/Settings.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The code as the language list spells it; not set on headings, which is how they are recognised.
constexpr int kCodeRole = Qt::UserRole;
constexpr int kCodesRole = Qt::UserRole + 1; // every code of the language, lower case
// The bare name, kept apart because the row's text also holds the code in brackets.
constexpr int kNameRole = Qt::UserRole + 2;

// The entry of the language list for `code` (any ISO 639 code, any case); null when the list
// has none.
const LanguageEntry *listEntry(const QString &code)
{
    if (code.isEmpty())
        return nullptr;
    const FFLanguageRecord *record = lang_for_code_s(code);
    for (const LanguageEntry &entry : languagesArray()) {
        if (entry.isSeparator())
            continue;
        // The first entry in list order that fits directly or through the record wins. The record
        // bridges the different forms of a code: "fre" finds an entry listed as "fra" or "fr".
        if (entry.code.compare(code, Qt::CaseInsensitive) == 0)
            return &entry;
        if (record && (entry.code == record->code2 || entry.code == record->code3t || entry.code == record->code3b))
            return &entry;
    }
    return nullptr;
}

// The given code comes first, then its other forms without repeats: "fra" gives fra, fr, fre. A
// code without a record gives just itself.
QStringList allCodesOf(const QString &code)
{
    QStringList codes{code.toLower()};
    if (const FFLanguageRecord *record = lang_for_code_s(code)) {
        for (const QString &other : {record->code2, record->code3b, record->code3t}) {
            if (!other.isEmpty() && !codes.contains(other.toLower()))
                codes.append(other.toLower());
        }
    }
    return codes;
}

// How well a language answers the search `wanted` (trimmed, not empty): 0 when it is one of its
// codes or its whole name, 1 when its name begins with it, 2 otherwise. Typing "fr" or "eng"
// means French or English, not the first name that holds the letters (Afrihili, Bengali).
int matchRank(const QListWidgetItem *item, const QString &wanted)
{
    const QString name = item->data(kNameRole).toString();
    if (name.compare(wanted, Qt::CaseInsensitive) == 0
        || item->data(kCodesRole).toStringList().contains(wanted.toLower()))
        return 0;
    // Rank 2 is also what a language gets that does not match at all, so callers must leave out
    // hidden rows first.
    return name.startsWith(wanted, Qt::CaseInsensitive) ? 1 : 2;
}

} // namespace

LanguagePicker::LanguagePicker(const QStringList &suggested, const QString &current, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("languagePicker"));
    setWindowTitle(tr("Language"));
    setAccessibleName(tr("Language"));

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("languageSearchField"));
    m_search->setPlaceholderText(tr("Search by name or code"));
    m_search->setAccessibleName(tr("Search Languages"));
    m_search->setClearButtonEnabled(true);
    // Lets the arrow and page keys move the highlight in the list while the focus stays in the
    // search field.
    m_search->installEventFilter(this);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("languageList"));
    m_list->setAccessibleName(tr("Languages"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows share one height; moveCurrent() likewise measures a single row to work out a page.
    m_list->setUniformItemSizes(true);
    m_list->installEventFilter(this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *chooseButton = buttons->addButton(tr("Choose"), QDialogButtonBox::AcceptRole);
    chooseButton->setAccessibleName(chooseButton->text());
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(buttons->button(QDialogButtonBox::Cancel)->text());
    chooseButton->setDefault(true);
    // Goes to choose() rather than accept(), so the dialog cannot be confirmed without a language.
    connect(buttons, &QDialogButtonBox::accepted, this, &LanguagePicker::choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemActivated, this, &LanguagePicker::choose);
    connect(m_list, &QListWidget::currentItemChanged, this, [chooseButton](QListWidgetItem *item) {
        chooseButton->setEnabled(item && !item->data(kCodeRole).toString().isEmpty());
    });
    connect(m_search, &QLineEdit::textChanged, this, &LanguagePicker::filter);

    auto *column = new QVBoxLayout(this);
    column->addWidget(m_search);
    column->addWidget(m_list, 1);
    column->addWidget(buttons);

    fill(suggested);
    // `current` may be any form of a code, while the rows hold the list's own form, so it is
    // translated before comparing. An empty or unknown code leaves nothing selected, and the first
    // language is taken below.
    if (const LanguageEntry *entry = listEntry(current)) {
        for (int row = 0; row < m_list->count(); ++row) {
            if (m_list->item(row)->data(kCodeRole).toString() == entry->code) {
                m_list->setCurrentRow(row);
                break;
            }
        }
    }
    if (!m_list->currentItem())
        moveCurrent(Qt::Key_Home);
    if (m_list->currentItem())
        m_list->scrollToItem(m_list->currentItem(), QAbstractItemView::PositionAtCenter);
    // Set by hand as well, because currentItemChanged does not fire if no row ever became current.
    chooseButton->setEnabled(m_list->currentItem() != nullptr);

    // A short list that fits the smallest screens; the search does the rest.
    QSize size(360, 460);
    // At most 90% of the available screen: with 600 x 480 available the limit is 540 x 432, so the
    // dialog becomes 360 x 432. Without a parent the size stays as it is.
    if (QScreen *screen = parent ? parent->screen() : nullptr)
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    m_search->setFocus();
}

QStringList LanguagePicker::suggestedLanguageCodes(const QStringList &used)
{
    const Settings &settings = Settings::instance();
    // The order here is the order of the suggestions: preferred language, search languages, system
    // languages, then the ones in use.
    QStringList candidates{settings.stringValue(SettingsKeys::preferredSubtitleLanguageCode)};
    candidates += settings.stringListValue(SettingsKeys::searchSubtitleLanguages);
    // Keeps only the language part of a locale: "pt-BR" is named "pt_BR" and becomes "pt".
    for (const QString &name : QLocale::system().uiLanguages())
        candidates.append(QLocale(name).name().section(QLatin1Char('_'), 0, 0));
    candidates += used;
    QStringList codes;
    for (const QString &candidate : std::as_const(candidates)) {
        // Candidates that are different forms of one code fall together once they resolve to the
        // same entry; those the list does not know are dropped.
        const LanguageEntry *entry = listEntry(candidate);
        if (entry && !codes.contains(entry->code))
            codes.append(entry->code);
    }
    return codes;
}

QListWidgetItem *LanguagePicker::addSection(const QString &title)
{
    auto *item = new QListWidgetItem(title, m_list);
    // Without flags a heading can be neither selected nor activated.
    item->setFlags(Qt::NoItemFlags);
    QFont bold = m_list->font();
    bold.setBold(true);
    item->setFont(bold);
    return item;
}

void LanguagePicker::fill(const QStringList &suggested)
{
    auto addLanguage = [this](const LanguageEntry &entry) {
        auto *item = new QListWidgetItem(tr("%1 (%2)").arg(entry.name, entry.code), m_list);
        item->setData(kCodeRole, entry.code);
        // Worked out once here, so that filter() needs no lookups while the user types.
        item->setData(kCodesRole, allCodesOf(entry.code));
        item->setData(kNameRole, entry.name);
    };
    // Shared by both sections, so a language already suggested is not listed again below. Names
    // are checked besides codes because two entries may carry the same name under different codes;
    // the first one wins.
    QSet<QString> listed;
    QSet<QString> listedNames;
    m_suggestedTitle = addSection(tr("Suggested"));
    for (const QString &code : suggested) {
        const LanguageEntry *entry = listEntry(code);
        if (!entry || listed.contains(entry->code) || listedNames.contains(entry->name))
            continue;
        listed.insert(entry->code);
        listedNames.insert(entry->name);
        addLanguage(*entry);
    }
    if (listed.isEmpty())
        m_suggestedTitle->setHidden(true);

    // Every other language once, by name: the list's preferred block is sorted in with the rest.
    QList<LanguageEntry> others;
    for (const LanguageEntry &entry : languagesArray()) {
        if (entry.isSeparator() || listed.contains(entry.code) || listedNames.contains(entry.name))
            continue;
        listed.insert(entry.code);
        listedNames.insert(entry.name);
        others.append(entry);
    }
    const QCollator collator = sortDescriptorsName();
    std::stable_sort(others.begin(), others.end(), [&](const LanguageEntry &a, const LanguageEntry &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    // A heading must be added before its languages, since filter() counts rows towards the last
    // heading above them.
    m_allTitle = addSection(tr("All Languages"));
    for (const LanguageEntry &entry : std::as_const(others))
        addLanguage(entry);
}

void LanguagePicker::filter(const QString &text)
{
    const QString wanted = text.trimmed();
    QListWidgetItem *section = nullptr;
    bool sectionHasRows = false;
    // Whether a heading is shown is known only after its rows have been visited, so this runs when
    // the next heading is reached and once more after the loop. At the first heading there is no
    // section to close yet.
    auto closeSection = [&] {
        if (section)
            section->setHidden(!sectionHasRows);
    };
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const QString code = item->data(kCodeRole).toString();
        if (code.isEmpty()) {
            closeSection();
            section = item;
            sectionHasRows = false;
            continue;
        }
        bool matches = wanted.isEmpty();
        if (!matches) {
            // A name may hold the text anywhere, but a code must begin with it: "fr" keeps French
            // and also Afrihili.
            matches = item->data(kNameRole).toString().contains(wanted, Qt::CaseInsensitive);
            const QStringList codes = item->data(kCodesRole).toStringList();
            for (const QString &c : codes)
                matches = matches || c.startsWith(wanted.toLower());
        }
        item->setHidden(!matches);
        sectionHasRows = sectionHasRows || matches;
    }
    closeSection();
    // The best answer to the search is highlighted, so Return picks it; the highlighted language
    // stays while it answers as well.
    QListWidgetItem *best = nullptr;
    if (!wanted.isEmpty()) {
        // One above the worst rank, so the first visible language is always taken. Only a strictly
        // better rank replaces it, so among equals the topmost row wins, which favours the
        // suggestions.
        int bestRank = 3;
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem *item = m_list->item(row);
            if (item->isHidden() || item->data(kCodeRole).toString().isEmpty())
                continue;
            const int rank = matchRank(item, wanted);
            if (rank < bestRank) {
                best = item;
                bestRank = rank;
            }
        }
        QListWidgetItem *current = m_list->currentItem();
        // With Finnish highlighted, typing "f" keeps it, as it ranks 1 like French; typing "fr"
        // hides it and French takes over with rank 0.
        if (current && !current->isHidden() && matchRank(current, wanted) <= bestRank)
            best = current;
    }
    if (best) {
        m_list->setCurrentItem(best);
        m_list->scrollToItem(best);
    } else if (!m_list->currentItem() || m_list->currentItem()->isHidden()) {
        // Reached when no visible row is current. The first visible language is taken, or none if
        // the search found nothing, which also disables the Choose button.
        m_list->setCurrentItem(nullptr);
        moveCurrent(Qt::Key_Home);
    }
}

void LanguagePicker::moveCurrent(int key)
{
    // Steps are counted in this list of selectable rows, so headings and hidden rows are skipped:
    // with rows 1, 2 and 5 and row 2 current, Down goes to row 5. Moves stop at either end instead
    // of wrapping round.
    QList<int> rows;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        if (!item->isHidden() && !item->data(kCodeRole).toString().isEmpty())
            rows.append(row);
    }
    if (rows.isEmpty()) {
        m_list->setCurrentItem(nullptr);
        return;
    }
    // -1 when no selectable row is current; the keys then start from the first one.
    const int at = int(rows.indexOf(m_list->currentRow()));
    // At least 1, as it is divided by below.
    const int rowHeight = std::max(1, m_list->sizeHintForRow(rows.first()));
    // One row less than fits, so a row of the old page stays in view: a height of 200 with rows of
    // 20 gives a page of 9.
    const int page = std::max(1, m_list->viewport()->height() / rowHeight - 1);
    int next = 0;
    switch (key) {
    case Qt::Key_Up: next = at < 0 ? 0 : std::max(0, at - 1); break;
    case Qt::Key_Down: next = at < 0 ? 0 : std::min(int(rows.size()) - 1, at + 1); break;
    case Qt::Key_PageUp: next = at < 0 ? 0 : std::max(0, at - page); break;
    case Qt::Key_PageDown: next = std::min(int(rows.size()) - 1, std::max(at, 0) + page); break;
    case Qt::Key_End: next = int(rows.size()) - 1; break;
    default: // Home
        next = 0;
        break;
    }
    m_list->setCurrentRow(rows.at(next));
    m_list->scrollToItem(m_list->currentItem());
}

// Returning true keeps a handled key from the field and the list; other keys, such as letters,
// reach them as usual.
bool LanguagePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_search || watched == m_list)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: moveCurrent(key->key()); return true;
        case Qt::Key_Home:
        case Qt::Key_End:
            // In the field they move its cursor, unless it is empty.
            if (watched == m_list || m_search->text().isEmpty()) {
                moveCurrent(key->key());
                return true;
            }
            break;
        case Qt::Key_Return:
        // Consumed even when nothing can be chosen, so the dialog's default button does not act on
        // the same key press.
        case Qt::Key_Enter: choose(); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Empty when no language is current or the current one is hidden by the search.
QString LanguagePicker::chosenCode() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item && !item->isHidden() ? item->data(kCodeRole).toString() : QString();
}

// The languages left by the search, in list order.
QStringList LanguagePicker::shownCodes() const
{
    QStringList codes;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem *item = m_list->item(row);
        const QString code = item->data(kCodeRole).toString();
        if (!item->isHidden() && !code.isEmpty())
            codes.append(code);
    }
    return codes;
}

// Shared by the Choose button, Return and the activation of a row. Without a language it does
// nothing and the dialog stays open.
void LanguagePicker::choose()
{
    const QString code = chosenCode();
    if (code.isEmpty())
        return;
    // Emitted before accept(), so directly connected receivers have the code before the dialog
    // finishes.
    Q_EMIT languageChosen(code);
    accept();
}
