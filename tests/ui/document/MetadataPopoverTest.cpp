// The metadata popover against a local HTTP server with TMDb-shaped answers: the two layouts,
// the other results and the placeholder, the kind selector, searching again, the web pages,
// edits reaching the export snapshot, and the sizes without an item.
#include "support/FakeTmdbServer.h"

#include "document/Document.h"
#include "document/DocumentMetadata.h"
#include "platform/lorebank/Lorebank.h"
#include "platform/system/Workspace.h"
#include "settings/Settings.h"
#include "support/AccessibleNames.h"
#include "ui/document/MetadataPopover.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture for driving a metadata popover over a document of its own and a fake server of its own.
// Tests usually start a lookup through lookUp(), show the popover and read the fields of the
// layout it displays; web pages the popover would open are gathered in a list. The popover and the
// tests share the document's metadata object, so an edit in a field can be checked on the item and
// in an export snapshot.
class MetadataPopoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<FakeTmdbServer>();
        server->configureSettings();
        Settings &s = Settings::instance();
        // Settings are shared by the whole process, so values left by another test are removed
        // here. The page addresses and the country of the content rating then fall back to what
        // the program uses without a setting.
        s.remove(SettingsKeys::tmdbWebBaseURL);
        s.remove(SettingsKeys::imdbWebBaseURL);
        s.remove(SettingsKeys::preferredContentRatingCountryCode);
        metadata = document.metadata();
        popover = std::make_unique<MetadataPopover>(metadata);
        // The opener records the address and reports success, so no browser starts. It captures
        // the fixture, which is why TearDown has to replace it before the fixture goes away.
        Workspace::setURLOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override { Workspace::setURLOpener({}); }

    // Runs one lookup to its end. The spy is connected before the start, so the signal cannot be
    // missed, and the lookup has to be running still when start() returns: one that finished
    // inside start() would fail the check and leave wait() without a signal. A failed ASSERT
    // leaves this helper only, so the calling test carries on with the failure recorded.
    void lookUp(const std::function<void()> &start)
    {
        QSignalSpy finished(metadata, &DocumentMetadata::lookupFinished);
        start();
        // The window goes on while the answers come.
        EXPECT_TRUE(metadata->lookupInProgress());
        ASSERT_TRUE(finished.wait(15000));
    }

    // Text of the newest search sent to the path, with percent encoding undone: "Northern%20Watch"
    // reads as "Northern Watch". Empty when no request reached that path.
    QString lastQuery(const QString &path) const
    {
        const auto requests = server->requestsFor(path);
        return requests.isEmpty() ? QString()
                                  : requests.last().query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    }

    // The popover swaps the widget inside its scroll view, so the widget found there tells which
    // layout is in use. Null when it is no layout view, which is why tests compare it with an
    // expected container before reading its fields.
    MetadataLayoutView *shownLayout() const
    {
        return qobject_cast<MetadataLayoutView *>(popover->metadataScrollView()->widget());
    }

    QStringList resultTitles() const
    {
        QStringList titles;
        for (int i = 0; i < popover->resultsPopUp()->count(); ++i)
            titles << popover->resultsPopUp()->itemText(i);
        return titles;
    }

    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the signal is emitted by hand after the index has changed.
    void choose(QComboBox *popUp, int index)
    {
        popUp->setCurrentIndex(index);
        Q_EMIT popUp->activated(index);
    }

    // Members are destroyed in reverse order: the popover goes first, then the document that owns
    // the metadata it points to, then the server. Moving the popover above the document would
    // leave it with a dangling pointer during destruction.
    std::unique_ptr<FakeTmdbServer> server;
    Document document;
    DocumentMetadata *metadata = nullptr;
    std::unique_ptr<MetadataPopover> popover;
    QList<QUrl> opened;
};

TEST_F(MetadataPopoverTest, WithoutAnItemTheEmptySize)
{
    popover->show();
    // No lookup has run and no empty item was made, so there is nothing to lay out: the scroll
    // area stays hidden and both actions that need an item are off.
    EXPECT_EQ(popover->size(), QSize(480, 100));
    EXPECT_FALSE(popover->metadataScrollView()->isVisible());
    EXPECT_FALSE(popover->showOnTMDbButton()->isEnabled());
    EXPECT_FALSE(popover->searchAgainButton()->isEnabled());
}

TEST_F(MetadataPopoverTest, MovieLayoutShowsTheMatchAndChoosesAnotherResult)
{
    // A release-style name goes in, and the lookup has to find the movie in spite of the dots, the
    // year and the tags. The fields checked below come from the server's answers.
    lookUp([&] { document.startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010.1080p.BluRay.x264-GRP")); });
    popover->show();
    MetadataLayoutView *layout = shownLayout();
    ASSERT_EQ(layout, popover->containerViewMovie());
    EXPECT_EQ(popover->kindPopUp()->currentIndex(), 0);
    EXPECT_EQ(layout->titleTextField()->text(), QStringLiteral("The Quiet Harbor"));
    EXPECT_EQ(layout->yearLabel()->text(), QStringLiteral("2010"));
    EXPECT_EQ(layout->directorsTextField()->text(), QStringLiteral("Mara Lindqvist"));
    EXPECT_FALSE(layout->actorsTextField()->text().isEmpty());
    EXPECT_FALSE(layout->movieDescriptionTextField()->toPlainText().isEmpty());
    EXPECT_EQ(layout->contentRatingLabel()->text(), QStringLiteral("PG-13"));
    EXPECT_FALSE(layout->posterView()->pixmap().isNull());

    // Sized to the content: the width stays, the height is the layout's plus the rest.
    EXPECT_EQ(popover->width(), 480);
    EXPECT_GT(popover->height(), 100);
    // The viewport is measured, not the scroll view, because a frame would take part of the
    // height. If it were shorter than the layout's hint, the fields would need scrolling; one
    // pixel of rounding is allowed.
    EXPECT_GE(popover->metadataScrollView()->viewport()->height(), layout->sizeHint().height() - 1);

    // The other results, and choosing one.
    ASSERT_EQ(resultTitles().size(), 2);
    // The match itself is not among the other results, so index 0 is the second movie of the
    // answer. Only the beginning is compared, since an entry may hold more than the title.
    EXPECT_TRUE(resultTitles().first().startsWith(QStringLiteral("The Quiet Harbor: Making Of")));
    // Choosing a result loads its details from the server, so this is a second lookup and has to
    // be waited for like the first.
    lookUp([&] { choose(popover->resultsPopUp(), 0); });
    // The identifier is compared as a floating-point number; a whole number of this size is held
    // exactly, so plain equality works.
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 550012.0);
    EXPECT_EQ(shownLayout()->titleTextField()->text(), QStringLiteral("The Quiet Harbor: Making Of"));

    // The web pages of the item.
    popover->showOnTMDbButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/movie/550012"));
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));
    // The button may be off for this item, and then the TMDb page alone is checked. When it is on,
    // its page has to be added as a second entry after the first.
    if (popover->showOnIMDbButton()->isEnabled()) {
        popover->showOnIMDbButton()->click();
        ASSERT_EQ(opened.size(), 2);
        EXPECT_TRUE(opened.last().path().startsWith(QStringLiteral("/title/")));
    }
}

TEST_F(MetadataPopoverTest, TelevisionLayoutShowsTheEpisode)
{
    // S01E02 in the name is what makes this a television lookup: the kind becomes index 1, and the
    // season and episode fields have to show 1 and 2.
    lookUp([&] { document.startMetadataLookup(QStringLiteral("Northern.Watch.S01E02.720p.HDTV.x264-LOL")); });
    popover->show();
    MetadataLayoutView *layout = shownLayout();
    ASSERT_EQ(layout, popover->containerViewTVShow());
    EXPECT_EQ(popover->kindPopUp()->currentIndex(), 1);
    EXPECT_EQ(layout->titleTextField()->text(), QStringLiteral("The Long Night Shift"));
    EXPECT_EQ(layout->seriesTextField()->text(), QStringLiteral("Northern Watch"));
    EXPECT_EQ(layout->seasonField()->value(), 1);
    EXPECT_EQ(layout->episodeField()->value(), 2);
    EXPECT_EQ(layout->releaseDateTextField()->text(), QStringLiteral("2011-04-24"));
    EXPECT_EQ(layout->movieDescriptionTextField()->toPlainText(),
              QStringLiteral("Ness sends Brann beyond the wall of ice to find the missing patrol."));
    EXPECT_EQ(layout->contentRatingLabel()->text(), QStringLiteral("TV-14"));

    popover->showOnTMDbButton()->click();
    ASSERT_EQ(opened.size(), 1);
    // The page is that of the series, 77001, even though the fields describe one episode of it.
    EXPECT_EQ(opened.first().path(), QStringLiteral("/tv/77001"));
}

TEST_F(MetadataPopoverTest, OneResultListsThePlaceholderWhichDoesNothing)
{
    // Cuts the canned answer down to its first result. Six characters are searched for, four
    // spaces, a brace and a comma, and five are kept, so the comma goes; the array and the object
    // are then closed by hand with totals of 1.
    QByteArray one = FakeTmdbServer::fixture(QStringLiteral("search_movie.json")).body;
    one = one.left(one.indexOf("    },") + 5) + "\n  ],\n  \"total_pages\": 1,\n  \"total_results\": 1\n}";
    server->setAnswer(QStringLiteral("/3/search/movie"), FakeTmdbServer::json(one));
    lookUp([&] { document.startMetadataLookup(QStringLiteral("The Quiet Harbor (2010)")); });
    popover->show();
    EXPECT_EQ(resultTitles(), QStringList{QStringLiteral("No more search results found")});

    // The item is kept to compare by pointer afterwards, and the request log is cleared so that a
    // single request caused by the placeholder would show.
    const TMDbItemPtr item = metadata->currentTMDbItem();
    server->clearRequests();
    choose(popover->resultsPopUp(), 0);
    // Gives a lookup started by mistake time to reach the server; checking at once could miss it.
    QTest::qWait(50);
    EXPECT_EQ(metadata->currentTMDbItem(), item);
    EXPECT_FALSE(metadata->lookupInProgress());
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(MetadataPopoverTest, KindChangeSwitchesTheLayoutAndSearchAgainAsksForTheSeries)
{
    lookUp([&] { document.startMetadataLookup(QStringLiteral("The Quiet Harbor 2010")); });
    popover->show();
    ASSERT_EQ(shownLayout(), popover->containerViewMovie());
    // Holds the old item across the change of kind. It has to keep kind 0 while the current item
    // gets kind 1, so the change must produce a new object and not alter the shared one.
    const TMDbItemPtr before = metadata->currentTMDbItem();

    // Television: the item's kind changes, the layout follows.
    choose(popover->kindPopUp(), 1);
    EXPECT_EQ(popover->videoKindIndex(), 1u);
    EXPECT_EQ(metadata->currentTMDbItem()->kind, 1);
    EXPECT_EQ(before->kind, 0) << "an export queued before keeps its item";
    EXPECT_EQ(shownLayout(), popover->containerViewTVShow());

    // The user names the series and the episode; searching again sends the television query
    // text (Northern Watch.s01e02): the series is searched and the episode loaded.
    MetadataLayoutView *tv = shownLayout();
    tv->seriesTextField()->setText(QStringLiteral("Northern Watch"));
    tv->seasonField()->setValue(1);
    tv->episodeField()->setValue(2);
    // Setting text from code does not emit editingFinished(), so it is emitted here as if the user
    // had left the field.
    Q_EMIT tv->seriesTextField()->editingFinished();
    EXPECT_EQ(metadata->currentTMDbInfoItem()->season, 1);
    server->clearRequests();
    lookUp([&] { popover->searchAgainButton()->click(); });
    EXPECT_EQ(lastQuery(QStringLiteral("/3/search/tv")), QStringLiteral("Northern Watch"));
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/3/search/movie")).isEmpty());
    // One episode request shows that the season and episode typed above were used: the series
    // search finds 77001, and the details of episode 2 of season 1 follow.
    EXPECT_EQ(server->requestsFor(QStringLiteral("/3/tv/77001/season/1/episode/2")).size(), 1);
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 77001.0);
    EXPECT_EQ(shownLayout()->titleTextField()->text(), QStringLiteral("The Long Night Shift"));

    // A kind without a page opens nothing.
    choose(popover->kindPopUp(), 2);
    // Index 2 uses the movie layout as well, so the layout follows the kind but there is not one
    // layout for each kind.
    EXPECT_EQ(shownLayout(), popover->containerViewMovie());
    EXPECT_FALSE(popover->showOnTMDbButton()->isEnabled());
    // Called on the metadata object directly, past the disabled button, to check that the object
    // itself refuses to open a page for this kind.
    metadata->showOnTMDb();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MetadataPopoverTest, EditsReachTheExportSnapshot)
{
    lookUp([&] { document.startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010")); });
    popover->show();
    // Taken before the edits. Its title has to be the old one at the end, so a snapshot may not
    // share an item that later edits change.
    const ExportSnapshot queuedBefore = document.exportSnapshot(nullptr);

    MetadataLayoutView *layout = shownLayout();
    layout->movieDescriptionTextField()->setPlainText(QStringLiteral("A lighthouse keeper's last winter."));
    // Names are split at commas, trimmed, and empty pieces dropped: this text gives "Ana Ruiz" and
    // "Bo Lin", not a third, empty name after the last comma.
    layout->directorsTextField()->setText(QStringLiteral("Ana Ruiz,  Bo Lin ,"));
    layout->actorsTextField()->setText(QStringLiteral("Cy Dean"));
    layout->titleTextField()->setText(QStringLiteral("The Quiet Harbour"));
    Q_EMIT layout->titleTextField()->editingFinished();

    const ExportSnapshot snapshot = document.exportSnapshot(nullptr);
    ASSERT_TRUE(snapshot.currentTMDbInfoItem);
    EXPECT_EQ(snapshot.currentTMDbInfoItem->title, QStringLiteral("The Quiet Harbour"));
    EXPECT_EQ(snapshot.currentTMDbInfoItem->overview, QStringLiteral("A lighthouse keeper's last winter."));
    EXPECT_EQ(snapshot.currentTMDbInfoItem->directorNames,
              (QStringList{QStringLiteral("Ana Ruiz"), QStringLiteral("Bo Lin")}));
    EXPECT_EQ(snapshot.currentTMDbInfoItem->actorNames, QStringList{QStringLiteral("Cy Dean")});
    EXPECT_EQ(queuedBefore.currentTMDbInfoItem->title, QStringLiteral("The Quiet Harbor"));
}

TEST_F(MetadataPopoverTest, WithoutAKeyItSaysHowToSetOne)
{
    Settings::instance().remove(SettingsKeys::tmdbApiKey);
    qunsetenv("TMDB_API_KEY");
    // A second popover is built once the key is gone from both the settings and the environment;
    // the fixture's own was made while a key was set.
    MetadataPopover fresh(metadata);
    fresh.show();
    EXPECT_TRUE(fresh.statusLabel()->isVisible());
    EXPECT_EQ(fresh.statusLabel()->text(), DocumentMetadata::missingApiKeyHint());
}

TEST_F(MetadataPopoverTest, UnmatchedItemOpensAgainstItsButtonWithoutATMDbPage)
{
    // No key: the status line shows above the fields of the empty item the window set up.
    Settings::instance().remove(SettingsKeys::tmdbApiKey);
    qunsetenv("TMDB_API_KEY");
    // There is now an item, but one without a match. That is why Search Again is on below while
    // the TMDb button is off; without an item both are off.
    metadata->makeEmptyMovieItem(QStringLiteral("Home Video"));

    // A control bar near the bottom of the screen: the popover opens above its button.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget bar;
    // The bar starts 60 pixels above the bottom of the free screen area, too little for a popover
    // below the button, so it has to go above.
    bar.setGeometry(room.right() - 320, room.bottom() - 60, 300, 40);
    auto *button = new QPushButton(QStringLiteral("i"), &bar);
    button->setGeometry(250, 5, 40, 30);
    bar.show();
    popover->toggle(button);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->statusLabel()->isVisible());
    // The popover's geometry is in screen coordinates while the button's is relative to the bar,
    // so the button is mapped to the screen first.
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    // QRect::bottom() is the last row inside the rectangle, so one is added to say that the
    // popover ends where the button begins. The right edges are both inclusive and compare
    // directly.
    EXPECT_EQ(popover->geometry().bottom() + 1, anchor.top());
    EXPECT_EQ(popover->geometry().right(), anchor.right());

    // An item that matched nothing has no page on TMDb.
    EXPECT_FALSE(popover->showOnTMDbButton()->isEnabled());
    EXPECT_TRUE(popover->searchAgainButton()->isEnabled());
}

TEST_F(MetadataPopoverTest, EveryControlHasAnAccessibleName)
{
    lookUp([&] { document.startMetadataLookup(QStringLiteral("Northern.Watch.S01E02")); });
    popover->show();
    // The search goes through nested children and does not filter by visibility, so controls of a
    // layout that is not on show are checked too.
    for (QWidget *widget : popover->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
            || qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget)
            || qobject_cast<QAbstractSpinBox *>(widget)) {
            // The editors inside pop-ups and spin boxes are named by their owner.
            if (qobject_cast<QLineEdit *>(widget)
                && (qobject_cast<QComboBox *>(widget->parentWidget())
                    || qobject_cast<QAbstractSpinBox *>(widget->parentWidget())))
                continue;
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    // The names also have to lead to the right widgets: these look a control up by type and name
    // and compare it with the popover's own accessor.
    EXPECT_EQ(AccessibleNames::named<QPushButton>(popover.get(), QStringLiteral("Search Again")),
              popover->searchAgainButton());
    EXPECT_EQ(AccessibleNames::named<QComboBox>(popover.get(), QStringLiteral("Kind")), popover->kindPopUp());
    EXPECT_EQ(AccessibleNames::named<QComboBox>(popover.get(), QStringLiteral("Other results")),
              popover->resultsPopUp());
    EXPECT_NE(AccessibleNames::named<QPlainTextEdit>(popover.get(), QStringLiteral("Description")), nullptr);
}

} // namespace
