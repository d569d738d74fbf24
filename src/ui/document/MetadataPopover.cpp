/*
 * Shows and edits a movie's metadata in a popup that holds two ready-made field layouts, with at
 * most one of them in the scroll area. Data runs in a circle: when an edit ends, the layout writes
 * its fields into the metadata object, and that object's change signals make both layouts read
 * their values back. A change of item or kind goes through setupViews, which swaps the layout in
 * and then resizes the popover; while it is visible, a resize also places it against its anchor
 * again. The metadata is held by guarded pointers that are checked before use, so the widgets also
 * work without it.
 */
#include "ui/document/MetadataPopover.h"

#include "document/DocumentMetadata.h"
#include "ui/document/DocumentWindow.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Used for the label's fixed width and for the scaled image, so the poster fills the label
// exactly.
constexpr int kPosterWidth = 120;
constexpr int kDescriptionLines = 5;

// Joins names for display. namesFromText splits at the comma alone and trims, so the shown text
// reads back as the same list as long as no name contains a comma.
const QString kNameSeparator = QStringLiteral(", ");

// Reads a comma-separated field back into names: "Ann, , Bob ," gives Ann and Bob.
QStringList namesFromText(const QString &text)
{
    QStringList names;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        // SkipEmptyParts drops only parts without characters; a part made of spaces becomes empty
        // after trimming and is dropped here.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// A field with the focus belongs to the user, so values arriving from a lookup do not overwrite
// it. Equal text is not set again because setText moves the cursor to the end and clears the undo
// history.
void setTextUnlessEditing(QLineEdit *field, const QString &text)
{
    if (!field->hasFocus() && field->text() != text)
        field->setText(text);
}

// The title a result is listed under: its title (a series: its name) and its year.
QString resultTitle(const TMDbItemPtr &item)
{
    // The item must not be null; reloadResults checks that before it calls.
    QString title = item->title.isEmpty() ? item->name : item->title;
    // A year of zero or less counts as unknown and adds nothing; 1995 adds " (1995)".
    if (item->year() > 0)
        title += QStringLiteral(" (%1)").arg(item->year());
    return title;
}

} // namespace

// Builds the form once for its kind. The series, season and episode pointers stay null in the
// movie layout, so code that uses them has to test m_television or the pointer first.
MetadataLayoutView::MetadataLayoutView(bool television, DocumentMetadata *metadata, QWidget *parent)
    : QWidget(parent)
    , m_television(television)
    , m_metadata(metadata)
{
    // Both layouts give their common fields the same object names, so a search by name has to
    // start from this container to find the right one.
    setObjectName(television ? QStringLiteral("containerViewTVShow") : QStringLiteral("containerViewMovie"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    m_poster = new QLabel(this);
    m_poster->setObjectName(QStringLiteral("posterView"));
    m_poster->setAccessibleName(tr("Poster"));
    m_poster->setFixedWidth(kPosterWidth);
    m_poster->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(m_poster, 0, Qt::AlignTop);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto *formColumn = new QVBoxLayout;
    formColumn->addLayout(form);
    formColumn->addStretch(1); // extra height goes below the fields
    row->addLayout(formColumn, 1);

    // Adds one captioned row and returns the widget with its own type, which lets each call below
    // assign straight to its member. The accessible name is the label without the colon.
    auto field = [this, form](const QString &label, auto *widget, const char *objectName) {
        widget->setObjectName(QLatin1String(objectName));
        widget->setAccessibleName(label);
        auto *caption = new QLabel(label + QLatin1Char(':'), this);
        caption->setBuddy(widget);
        form->addRow(caption, widget);
        return widget;
    };

    m_title = field(television ? tr("Episode title") : tr("Title"), new QLineEdit(this), "titleTextField");
    if (television) {
        m_series = field(tr("Series"), new QLineEdit(this), "seriesTextField");
        m_season = field(tr("Season"), new QSpinBox(this), "seasonField");
        m_episode = field(tr("Episode"), new QSpinBox(this), "episodeField");
        for (QSpinBox *number : {m_season, m_episode}) {
            number->setRange(0, 9999);
            // The special text replaces the lowest value, so 0 reads as "None". updateValues uses
            // the same 0 for a missing number.
            number->setSpecialValueText(tr("None"));
            // editingFinished comes on Return or when the focus leaves, not at each step, so a
            // number is written once the user is done with it.
            connect(number, &QSpinBox::editingFinished, this, [this] {
                commitEdits();
                Q_EMIT editingEnded();
            });
        }
    }
    m_year = field(tr("Year"), new QLabel(this), "yearLabel");
    m_releaseDate
        = field(television ? tr("Air date") : tr("Release date"), new QLineEdit(this), "releaseDateTextField");
    m_releaseDate->setPlaceholderText(tr("YYYY-MM-DD"));
    m_rating = field(tr("Content rating"), new QLabel(this), "contentRatingLabel");
    m_description = field(tr("Description"), new QPlainTextEdit(this), "movieDescriptionTextField");
    // Tab goes on to the next field, as in the line edits, instead of typing a tab character.
    m_description->setTabChangesFocus(true);
    m_description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for five lines plus 12 pixels: a line spacing of 16 gives 92. Longer text scrolls
    // inside the field.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * kDescriptionLines + 12);
    // A plain text edit has no editingFinished signal, so its loss of focus is watched in
    // eventFilter instead.
    m_description->installEventFilter(this);
    m_directors = field(tr("Directors"), new QLineEdit(this), "directorsTextField");
    m_actors = field(tr("Actors"), new QLineEdit(this), "actorsTextField");
    for (QLabel *label : {m_year, m_rating})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLineEdit *edit : {m_title, m_series, m_releaseDate, m_directors, m_actors}) {
        // The series field is null in the movie layout.
        if (!edit)
            continue;
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            commitEdits();
            Q_EMIT editingEnded();
        });
    }
    updateValues();
}

bool MetadataLayoutView::eventFilter(QObject *watched, QEvent *event)
{
    // Does for the description what editingFinished does for the line edits. The event is passed
    // on afterwards, so the text edit still handles its own loss of focus.
    if (watched == m_description && event->type() == QEvent::FocusOut) {
        commitEdits();
        Q_EMIT editingEnded();
    }
    return QWidget::eventFilter(watched, event);
}

// Setting texts and numbers from code does not emit editingFinished, so filling the fields never
// starts a commit and the circle of write and refresh ends here.
void MetadataLayoutView::updateValues()
{
    if (!m_metadata)
        return;
    const TMDbInfoItemPtr info = m_metadata->currentTMDbInfoItem();
    // Without details the fields show the values of a default-made item, which clears what an
    // earlier item left behind.
    const TMDbInfoItem shown = info ? *info : TMDbInfoItem();

    const QImage poster = m_metadata->currentPoster();
    if (poster.isNull()) {
        m_poster->setPixmap(QPixmap());
        m_poster->setText(tr("No poster"));
    } else {
        // The height follows from the image's proportions: a 500 × 750 poster becomes 120 × 180.
        m_poster->setPixmap(QPixmap::fromImage(poster.scaledToWidth(kPosterWidth, Qt::SmoothTransformation)));
    }
    setTextUnlessEditing(m_title, shown.title);
    setTextUnlessEditing(m_releaseDate, shown.releaseDate);
    setTextUnlessEditing(m_directors, shown.directorNames.join(kNameSeparator));
    setTextUnlessEditing(m_actors, shown.actorNames.join(kNameSeparator));
    // The same rule as setTextUnlessEditing, written out because the description is not a
    // QLineEdit.
    if (!m_description->hasFocus() && m_description->toPlainText() != shown.overview)
        m_description->setPlainText(shown.overview);
    // Takes the year from the first four characters, so "1995-12-15" gives 1995. An empty or
    // unreadable date converts to 0 and leaves the label blank.
    const int year = shown.releaseDate.left(4).toInt();
    m_year->setText(year > 0 ? QString::number(year) : QString());
    const QString rating = m_metadata->currentContentRating();
    m_rating->setText(rating.isEmpty() ? tr("Not rated") : rating);
    if (m_television) {
        // The series name is kept in the details' original title; commitEdits writes it back to
        // the same place.
        setTextUnlessEditing(m_series, shown.originalTitle);
        // Season and episode are optional values; a missing one becomes 0, which the box shows as
        // "None".
        for (auto [box, value] : {std::pair{m_season, shown.season}, std::pair{m_episode, shown.episode}}) {
            if (!box->hasFocus())
                box->setValue(value.value_or(0));
        }
    }
}

// Writes all the fields of this layout, not just the one whose edit ended. The popover also calls
// it before a new search.
void MetadataLayoutView::commitEdits()
{
    if (!m_metadata)
        return;
    // Every text is read before the first write: each write announces new details, and the
    // fields not being edited show them.
    const QString title = m_title->text().trimmed();
    const QString releaseDate = m_releaseDate->text().trimmed();
    // Kept exactly as typed, with line breaks and outer spaces, unlike the trimmed single-line
    // fields.
    const QString overview = m_description->toPlainText();
    const QStringList directors = namesFromText(m_directors->text());
    const QStringList actors = namesFromText(m_actors->text());
    // The three television widgets do not exist in the movie layout, so their values are read only
    // behind this test.
    const QString series = m_television ? m_series->text().trimmed() : QString();
    const int season = m_television ? m_season->value() : 0;
    const int episode = m_television ? m_episode->value() : 0;

    m_metadata->setEditedTitle(title);
    m_metadata->setEditedReleaseDate(releaseDate);
    m_metadata->setEditedOverview(overview);
    m_metadata->setEditedDirectorNames(directors);
    m_metadata->setEditedActorNames(actors);
    // The movie layout leaves the series, season and episode in the metadata as they are.
    if (m_television) {
        m_metadata->setEditedOriginalTitle(series);
        m_metadata->setEditedSeason(season);
        m_metadata->setEditedEpisode(episode);
    }
}

// The position in this list is used directly as the kind number, so reordering the names would
// change which kind a choice writes.
QStringList MetadataPopover::kindNames()
{
    return {tr("Movie"), tr("TV Show"), tr("Home Video"), tr("Podcast"), tr("Lecture")};
}

// As a Qt::Popup window it closes when the user clicks outside it. Everything is built here, even
// without metadata; the last calls then leave it in its empty state.
MetadataPopover::MetadataPopover(DocumentMetadata *metadata, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_metadata(metadata)
{
    setObjectName(QStringLiteral("MetadataPopover"));
    setAccessibleName(tr("Movie Information"));
    setFrameShape(QFrame::StyledPanel);
    // A click on the control-bar button that closes the popover must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);

    auto *top = new QHBoxLayout;
    auto *kindCaption = new QLabel(tr("Kind:"), this);
    m_kindPopUp = new QComboBox(this);
    m_kindPopUp->setObjectName(QStringLiteral("kindPopUp"));
    m_kindPopUp->setAccessibleName(tr("Kind"));
    m_kindPopUp->addItems(kindNames());
    kindCaption->setBuddy(m_kindPopUp);
    // activated comes only from a choice by the user, so the setCurrentIndex in setupViews does
    // not come back here as a change of kind.
    connect(m_kindPopUp, &QComboBox::activated, this, [this](int index) { setVideoKindIndex(unsigned(index)); });
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(kindCaption);
    top->addWidget(m_kindPopUp);
    top->addStretch(1);
    column->addLayout(top);
    column->addWidget(m_status);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("metadataScrollView"));
    // The layout takes the width of the viewport. With the horizontal bar switched off,
    // resizePopoverToFitContent has to make the popover wide enough for the fields.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scrollView, 1);
    m_movieView = new MetadataLayoutView(false, metadata);
    m_tvView = new MetadataLayoutView(true, metadata);
    // A layout that is not in the scroll view stays a hidden child of the popover, so it is kept
    // for the next change of kind and deleted with the popover.
    for (MetadataLayoutView *view : {m_movieView, m_tvView}) {
        view->hide();
        view->setParent(this);
        connect(view, &MetadataLayoutView::editingEnded, this, &MetadataPopover::resizePopoverToFitContent);
    }

    m_resultsRow = new QWidget(this);
    auto *results = new QHBoxLayout(m_resultsRow);
    results->setContentsMargins(0, 0, 0, 0);
    auto *resultsCaption = new QLabel(tr("Other results:"), m_resultsRow);
    m_resultsPopUp = new QComboBox(m_resultsRow);
    m_resultsPopUp->setObjectName(QStringLiteral("resultsPopUp"));
    m_resultsPopUp->setAccessibleName(tr("Other results"));
    // The box is sized for about 20 characters rather than for its longest title, so a long result
    // does not widen the popover.
    m_resultsPopUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_resultsPopUp->setMinimumContentsLength(20);
    resultsCaption->setBuddy(m_resultsPopUp);
    // The item data is the whole result as reloadResults stored it, so the pick does not depend on
    // the text shown.
    connect(m_resultsPopUp, &QComboBox::activated, this, [this](int index) {
        if (m_metadata)
            m_metadata->pickedAnotherSearchResult(m_resultsPopUp->itemData(index));
    });
    results->addWidget(resultsCaption);
    results->addWidget(m_resultsPopUp, 1);
    column->addWidget(m_resultsRow);

    auto *buttons = new QHBoxLayout;
    m_searchAgain = new QPushButton(tr("Search Again"), this);
    m_showOnTMDb = new QPushButton(tr("Show on TMDb"), this);
    m_showOnIMDb = new QPushButton(tr("Show on IMDb"), this);
    m_searchAgain->setObjectName(QStringLiteral("searchAgainButton"));
    m_showOnTMDb->setObjectName(QStringLiteral("showOnTMDbButton"));
    m_showOnIMDb->setObjectName(QStringLiteral("showOnIMDbButton"));
    for (QPushButton *button : {m_searchAgain, m_showOnTMDb, m_showOnIMDb}) {
        button->setAccessibleName(button->text());
        button->setAutoDefault(false);
    }
    connect(m_searchAgain, &QPushButton::clicked, this, [this] {
        // The fields' texts are what the user searches for.
        if (!m_metadata)
            return;
        // The cast holds because setupViews puts nothing but the two layouts into the scroll view.
        // Committing first gets text into the metadata even if its field still has the focus.
        if (QWidget *shown = m_scrollView->widget())
            static_cast<MetadataLayoutView *>(shown)->commitEdits();
        m_metadata->searchForMetadataFromCurrentTitle();
    });
    connect(m_showOnTMDb, &QPushButton::clicked, this, [this] {
        if (m_metadata)
            m_metadata->showOnTMDb();
    });
    connect(m_showOnIMDb, &QPushButton::clicked, this, [this] {
        if (m_metadata)
            m_metadata->showMovieOnIMDB();
    });
    buttons->addWidget(m_searchAgain);
    buttons->addStretch(1);
    buttons->addWidget(m_showOnTMDb);
    buttons->addWidget(m_showOnIMDb);
    column->addLayout(buttons);

    if (metadata) {
        connect(metadata, &DocumentMetadata::currentTMDbItemChanged, this, &MetadataPopover::metadataItemChanged);
        // Both layouts are refreshed, the hidden one too. These signals change values only; a new
        // item goes through metadataItemChanged because its kind may call for the other layout.
        for (auto signal : {&DocumentMetadata::currentTMDbInfoItemChanged, &DocumentMetadata::currentPosterChanged,
                            &DocumentMetadata::currentContentRatingChanged}) {
            connect(metadata, signal, this, [this] {
                m_movieView->updateValues();
                m_tvView->updateValues();
                updateButtons();
            });
        }
        connect(metadata, &DocumentMetadata::searchResultsChanged, this, &MetadataPopover::reloadResults);
        for (auto signal :
             {&DocumentMetadata::searchResultsFailureStringChanged, &DocumentMetadata::lookupInProgressChanged}) {
            connect(metadata, signal, this, &MetadataPopover::updateStatus);
        }
        // While hidden the size can wait, since toggle and showEvent work it out again.
        connect(metadata, &DocumentMetadata::metadataContentChanged, this, [this] {
            if (isVisible())
                resizePopoverToFitContent();
        });
        // A negative kind counts as 0. Without the max, -1 would turn into a huge unsigned index.
        m_videoKindIndex = metadata->currentTMDbItem() ? unsigned(std::max(0, metadata->currentTMDbItem()->kind)) : 0;
    }
    resize(emptyWidth, emptyHeight);
    // Results are loaded before setupViews, which looks at their number to decide whether their
    // row is shown.
    reloadResults();
    updateStatus();
    setupViews();
}

// When the item goes away the last index stays, and setupViews shrinks the popover to its empty
// size.
void MetadataPopover::metadataItemChanged()
{
    if (m_metadata && m_metadata->currentTMDbItem())
        m_videoKindIndex = unsigned(std::max(0, m_metadata->currentTMDbItem()->kind));
    setupViews();
}

// Without an item the index is only remembered, and the kind of the next item replaces it.
void MetadataPopover::setVideoKindIndex(unsigned index)
{
    m_videoKindIndex = index;
    if (m_metadata && m_metadata->currentTMDbItem()) {
        m_metadata->setVideoKind(int(index)); // announces the item, which lays the views out
        // A further pass leaves a layout that is already in place where it is and just refreshes
        // its values and the size.
        setupViews();
    }
}

// Brings the whole popover in line with the current item and kind. It can be called at any time
// and as often as needed; toggle does so before each showing.
void MetadataPopover::setupViews()
{
    updateButtons();
    const bool haveItem = m_metadata && m_metadata->currentTMDbItem();
    m_kindPopUp->setEnabled(haveItem);
    m_resultsRow->setVisible(haveItem && m_resultsPopUp->count() > 0);
    m_searchAgain->setEnabled(haveItem);
    // An index beyond the list leaves the box as it is.
    if (m_kindPopUp->currentIndex() != int(m_videoKindIndex) && int(m_videoKindIndex) < m_kindPopUp->count())
        m_kindPopUp->setCurrentIndex(int(m_videoKindIndex));
    if (!haveItem) {
        m_scrollView->hide();
        resize(emptyWidth, emptyHeight);
        return;
    }
    // Kinds 0 and 2 (Movie and Home Video) use the movie layout; 1, 3, 4 and any higher number use
    // the television one.
    MetadataLayoutView *wanted = (m_videoKindIndex == 0 || m_videoKindIndex == 2) ? m_movieView : m_tvView;
    if (m_scrollView->widget() != wanted) {
        // setWidget deletes the widget it replaces. Taking the old layout out first, and giving it
        // back to the popover, keeps it alive for the next switch.
        if (QWidget *old = m_scrollView->takeWidget()) {
            old->hide();
            old->setParent(this);
        }
        m_scrollView->setWidget(wanted);
        // The layout was hidden while it was out of use, and the scroll area does not show it by
        // itself.
        wanted->show();
    }
    wanted->updateValues();
    m_scrollView->show();
    // Must follow the show above, because a hidden scroll view is sized as an empty popover.
    resizePopoverToFitContent();
}

// Works out the outer size from the layout's own size hints plus everything around the scroll
// view.
void MetadataPopover::resizePopoverToFitContent()
{
    QWidget *docView = m_scrollView->widget();
    // isHidden tells whether the scroll view itself was hidden. isVisible would also be false
    // whenever the popover is not on screen.
    if (!docView || m_scrollView->isHidden()) {
        resize(emptyWidth, emptyHeight);
        return;
    }
    // Applies pending layout changes, such as a row just shown or hidden, so the heights read
    // below are current.
    layout()->activate();
    // Wide enough for the layout's fields; the height is the layout's plus the rest.
    const QMargins margins = layout()->contentsMargins();
    // Space beside the fields. The vertical bar's width is always counted, so the bar takes no
    // room from the fields when it appears.
    const int sideChrome = margins.left() + margins.right() + 2 * m_scrollView->frameWidth()
        + m_scrollView->verticalScrollBar()->sizeHint().width();
    // The width never shrinks. With a current width of 480, fields that need 500 and 40 at the
    // sides, it becomes 540.
    const int width = std::max({this->width(), emptyWidth, docView->minimumSizeHint().width() + sideChrome});
    // Height of all that is not the scroll view. A popover 300 high with a scroll view of 200 has
    // 100 around it, so a layout of 350 asks for 450.
    const int chrome = int(std::trunc(double(height() - m_scrollView->height())));
    int height = docView->sizeHint().height() + chrome + 2 * m_scrollView->frameWidth();
    // What does not fit on the screen is reached by scrolling.
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        height = std::min(height, screen->availableGeometry().height());
    resize(width, height);
}

// Catches up with changes of content that came while the popover was hidden.
void MetadataPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_scrollView->widget() && !m_scrollView->isHidden())
        resizePopoverToFitContent();
}

// Clearing and filling the box does not emit activated, so a reload never picks a result.
void MetadataPopover::reloadResults()
{
    m_resultsPopUp->clear();
    if (!m_metadata)
        return;
    for (const QVariant &result : m_metadata->searchResults()) {
        // A result is either a non-null item pointer or a map with a "title" entry. Both are
        // stored whole as item data, for the pick to hand back.
        if (result.canConvert<TMDbItemPtr>() && result.value<TMDbItemPtr>())
            m_resultsPopUp->addItem(resultTitle(result.value<TMDbItemPtr>()), result);
        else
            m_resultsPopUp->addItem(result.toMap().value(QStringLiteral("title")).toString(), result);
    }
    m_resultsRow->setVisible(m_metadata->currentTMDbItem() && m_resultsPopUp->count() > 0);
}

// One message at a time: a missing key comes before a running lookup, and that before the last
// failure.
void MetadataPopover::updateStatus()
{
    QString text;
    if (m_metadata) {
        if (!m_metadata->hasApiKey())
            text = DocumentMetadata::missingApiKeyHint();
        else if (m_metadata->lookupInProgress())
            text = tr("Looking up the movie…");
        else
            text = m_metadata->searchResultsFailureString();
    }
    m_status->setText(text);
    // With no message the label is hidden and takes up no height.
    m_status->setVisible(!text.isEmpty());
}

// The TMDb page depends on the item and the IMDb page on its details, so one button can be enabled
// without the other.
void MetadataPopover::updateButtons()
{
    const bool haveMetadata = bool(m_metadata);
    m_showOnTMDb->setEnabled(haveMetadata && DocumentMetadata::tmdbPageURL(m_metadata->currentTMDbItem()).isValid());
    m_showOnIMDb->setEnabled(haveMetadata
                             && DocumentMetadata::imdbPageURL(m_metadata->currentTMDbInfoItem()).isValid());
}

void MetadataPopover::toggle(QWidget *anchor)
{
    if (isVisible()) {
        hide();
        return;
    }
    updateStatus();
    setupViews();
    // Set before show, because a resize during the showing already places the popover against it.
    m_anchor = anchor;
    show();
    resizePopoverToFitContent();
    // The size is final only once shown: place it now, and again whenever it changes.
    placeAgainstAnchor();
}

// The anchor is a guarded pointer: if it was never set or has been deleted, the popover stays
// where it is.
void MetadataPopover::placeAgainstAnchor()
{
    QWidget *anchor = m_anchor;
    if (!anchor)
        return;
    // Lines up the right edges: for an anchor 30 wide and a popover 480 wide, x starts 450 to the
    // left of the anchor.
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height()));
    QPoint where = below;
    if (const QScreen *screen = anchor->screen()) {
        // The inner max below keeps the clamp's upper bound from falling under its lower one. On a
        // screen narrower than the popover, the left edge stays visible.
        const QRect room = screen->availableGeometry();
        if (below.y() + height() > room.bottom())
            where.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
        where.setX(std::clamp(where.x(), room.left(), std::max(room.left(), room.right() - width())));
        where.setY(std::max(where.y(), room.top()));
    }
    move(where);
}

// A popover placed above its anchor would grow down over it if it were not moved again.
void MetadataPopover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (isVisible())
        placeAgainstAnchor();
}

QToolButton *addMetadataPopoverButton(DocumentWindow *window, DocumentMetadata *metadata)
{
    auto *button = new QToolButton(window->controlBar());
    button->setObjectName(QStringLiteral("metadataButton"));
    button->setIcon(window->style()->standardIcon(QStyle::SP_FileDialogInfoView));
    button->setToolTip(MetadataPopover::tr("Movie Information"));
    button->setAccessibleName(button->toolTip());
    button->setAutoRaise(true);
    auto *popover = new MetadataPopover(metadata, window);
    // The popover is the receiver, so the connection ends when it is deleted.
    QObject::connect(button, &QToolButton::clicked, popover, [popover, button] { popover->toggle(button); });
    window->addControlBarWidget(button);
    return button;
}
