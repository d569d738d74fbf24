// The document's metadata lookup against a local HTTP server with TMDb-shaped answers.
#include "support/FakeTmdbServer.h"

#include "document/DocumentMetadata.h"
#include "platform/lorebank/Lorebank.h"
#include "settings/Settings.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives DocumentMetadata against a FakeTmdbServer and checks the item, details, poster, rating,
// results and failure text it ends up with, along with the requests the server saw. SetUp
// configures the settings before it makes the DocumentMetadata, and replaces the URL opener by one
// that records into `opened`. Lookups are asynchronous: the tests start them through lookUp(),
// which runs the event loop until lookupFinished, while calls expected to start nothing are made
// directly, as waiting for them would time out.
const QByteArray kNoResults = R"({"page":1,"results":[],"total_pages":0,"total_results":0})";

class DocumentMetadataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<FakeTmdbServer>();
        server->configureSettings();
        Settings &s = Settings::instance();
        // Settings is one instance for the whole process, and the web page test leaves its own
        // hosts in it. Removing the keys brings back the defaults that the expected addresses rely
        // on, whatever test ran before.
        s.remove(SettingsKeys::preferredContentRatingCountryCode);
        s.remove(SettingsKeys::tmdbWebBaseURL);
        s.remove(SettingsKeys::imdbWebBaseURL);
        metadata = std::make_unique<DocumentMetadata>(&lorebank);
        // Records the address and reports success, so no browser is started. The lambda keeps the
        // fixture's `this`, which outlives `metadata` as its member.
        metadata->setUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }

    // Runs `start` and waits until every answer of the lookup has arrived.
    void lookUp(const std::function<void()> &start)
    {
        // wait() counts the signals that come while it waits, not earlier ones. A lookup that
        // finished inside start() would therefore fail here after 15 s: lookupFinished has to come
        // from the event loop.
        QSignalSpy finished(metadata.get(), &DocumentMetadata::lookupFinished);
        start();
        // A failure ends this method but not the test that called it, which goes on with its own
        // checks.
        ASSERT_TRUE(finished.wait(15000));
        EXPECT_FALSE(metadata->lookupInProgress());
    }

    // The search text of the latest request to `path`, with escapes such as %20 decoded. Without a
    // request it is empty and so differs from the text a test expects.
    QString lastQuery(const QString &path) const
    {
        const auto requests = server->requestsFor(path);
        return requests.isEmpty() ? QString()
                                  : requests.last().query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    }

    std::unique_ptr<FakeTmdbServer> server;
    // Declared before `metadata`, which gets its address. Members are destroyed in reverse order,
    // so the Lorebank is still there while the DocumentMetadata goes.
    Lorebank lorebank;
    std::unique_ptr<DocumentMetadata> metadata;
    QList<QUrl> opened;
};

TEST_F(DocumentMetadataTest, MovieSearchFillsItemDetailsPosterAndOtherResults)
{
    QSignalSpy tmdbFlag(metadata.get(), &DocumentMetadata::metadataFromTMDbChanged);
    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010.1080p.BluRay.x264-GRP")); });

    // Of the release name, the words before the year become the query, with spaces for the dots,
    // and 2010 goes into a parameter of its own. 1080p, BluRay and the rest are not in the query.
    EXPECT_EQ(lastQuery(QStringLiteral("/3/search/movie")), QStringLiteral("The Quiet Harbor"));
    EXPECT_EQ(
        server->requestsFor(QStringLiteral("/3/search/movie")).last().query.queryItemValue(QStringLiteral("year")),
        QStringLiteral("2010"));
    ASSERT_TRUE(metadata->currentTMDbItem());
    // The identifier is a double, hence the decimal point in the expected values.
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 550011.0);
    ASSERT_TRUE(metadata->currentTMDbInfoItem());
    EXPECT_EQ(metadata->currentTMDbInfoItem()->directorNames, QStringList{QStringLiteral("Mara Lindqvist")});
    EXPECT_EQ(metadata->currentContentRating(), QStringLiteral("PG-13"));
    EXPECT_EQ(metadata->currentPoster().size(), QSize(60, 90));
    EXPECT_TRUE(metadata->metadataFromTMDb());
    EXPECT_EQ(tmdbFlag.count(), 1);
    EXPECT_TRUE(metadata->searchResultsFailureString().isEmpty());

    // Every result but the first, in order.
    const QVariantList others = metadata->searchResults();
    ASSERT_EQ(others.size(), 2);
    EXPECT_EQ(others[0].value<TMDbItemPtr>()->internalBaseClassIdentifier, 550012.0);
    EXPECT_EQ(others[1].value<TMDbItemPtr>()->internalBaseClassIdentifier, 550013.0);

    // Choosing another result loads its details; the placeholder and nothing are ignored.
    lookUp([&] { metadata->pickedAnotherSearchResult(others[0]); });
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 550012.0);
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("The Quiet Harbor: Making Of"));
    // Kept to compare pointers: the three ignored choices must leave this very object in place,
    // not an equal one.
    const TMDbItemPtr chosen = metadata->currentTMDbItem();
    metadata->pickedAnotherSearchResult(
        QVariantMap{{QStringLiteral("title"), DocumentMetadata::placeholderResultTitle()}});
    metadata->pickedAnotherSearchResult(QVariant());
    metadata->pickedAnotherSearchResult(QVariant::fromValue(TMDbItemPtr()));
    EXPECT_EQ(metadata->currentTMDbItem(), chosen);
    // Had one of the ignored choices started a lookup, it would still be running here, as no event
    // loop has run since.
    EXPECT_FALSE(metadata->lookupInProgress());

    // Details that fail to load leave the previous details in place.
    const TMDbInfoItemPtr before = metadata->currentTMDbInfoItem();
    lookUp([&] { metadata->pickedAnotherSearchResult(others[1]); }); // 550013: 404
    // The item switches although its details don't arrive. After the 404 the two describe
    // different results: item 550013 with the details of 550012.
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 550013.0);
    EXPECT_EQ(metadata->currentTMDbInfoItem(), before);
}

TEST_F(DocumentMetadataTest, OneResultGivesThePlaceholderList)
{
    QByteArray one = FakeTmdbServer::fixture(QStringLiteral("search_movie.json")).body;
    // Cuts the fixture's list down to its first result. The text searched for is four spaces, a
    // brace and a comma; keeping five characters of it keeps the brace and drops the comma, and
    // the added text closes the array and the object. This relies on the fixture's indentation:
    // the first match must be the end of the first result.
    one = one.left(one.indexOf("    },") + 5) + "\n  ],\n  \"total_pages\": 1,\n  \"total_results\": 1\n}";
    server->setAnswer(QStringLiteral("/3/search/movie"), FakeTmdbServer::json(one));
    lookUp([&] { metadata->searchForMetadata(QStringLiteral("The Quiet Harbor (2010)")); });
    ASSERT_TRUE(metadata->currentTMDbItem());
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 550011.0);
    // With nothing else to choose from, the list holds one map with a title instead of being
    // empty. It is the kind of value that pickedAnotherSearchResult ignores.
    ASSERT_EQ(metadata->searchResults().size(), 1);
    EXPECT_EQ(metadata->searchResults()[0].toMap(),
              (QVariantMap{{QStringLiteral("title"), QStringLiteral("No more search results found")}}));
}

TEST_F(DocumentMetadataTest, TelevisionEpisodeFlow)
{
    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("Northern.Watch.S01E02.720p.HDTV.x264-LOL")); });

    // S01E02 in the name makes this a television lookup: the query holds the series' name alone,
    // and the numbers come back in the request for season 1, episode 2 below.
    EXPECT_EQ(lastQuery(QStringLiteral("/3/search/tv")), QStringLiteral("Northern Watch"));
    const TMDbItemPtr item = metadata->currentTMDbItem();
    const TMDbInfoItemPtr info = metadata->currentTMDbInfoItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(info);
    // Kind 1 is a series. The episode's title takes over `title` in both objects, while the
    // series' name stays in the item's `name` and in the details' `originalTitle`, which a later
    // search starts from.
    EXPECT_EQ(item->kind, 1);
    EXPECT_EQ(item->title, QStringLiteral("The Long Night Shift"));
    EXPECT_EQ(item->name, QStringLiteral("Northern Watch"));
    EXPECT_EQ(info->title, QStringLiteral("The Long Night Shift"));
    EXPECT_EQ(info->originalTitle, QStringLiteral("Northern Watch"));
    EXPECT_EQ(info->overview, QStringLiteral("Ness sends Brann beyond the wall of ice to find the missing patrol."));
    EXPECT_EQ(info->releaseDate, QStringLiteral("2011-04-24"));
    EXPECT_EQ(info->season, 1);
    EXPECT_EQ(info->episode, 2);
    // The series' own ratings replace those that came with the details (TV-MA).
    EXPECT_EQ(metadata->currentContentRating(), QStringLiteral("TV-14"));
    EXPECT_EQ(info->contentRating(), QStringLiteral("TV-14"));
    EXPECT_EQ(server->requestsFor(QStringLiteral("/3/tv/77001/season/1/episode/2")).size(), 1);

    // Searching again sends the television query text built from the info item.
    server->clearRequests();
    lookUp([&] { metadata->searchForMetadataFromCurrentTitle(); });
    // The text built for the search has the form of "Show.s01e02". It is taken apart again, so the
    // server sees the bare name and the episode is found once more.
    EXPECT_EQ(lastQuery(QStringLiteral("/3/search/tv")), QStringLiteral("Northern Watch"));
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("The Long Night Shift"));

    // Choosing a series without a search dictionary asks for no episode and keeps the
    // series' details.
    server->clearRequests();
    lookUp([&] { metadata->pickedAnotherSearchResult(QVariant::fromValue(item)); });
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/3/tv/77001/season/1/episode/2")).isEmpty());
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("Northern Watch"));
    // No episode was loaded, so the season is unset, which is not the same as 0.
    EXPECT_FALSE(metadata->currentTMDbInfoItem()->season.has_value());
}

TEST_F(DocumentMetadataTest, SearchingAgainAfterTheKindWasCorrected)
{
    // Season and episode are padded to two digits but not cut to them: 1 and 2 give s01e02, while
    // 105 stays e105.
    EXPECT_EQ(DocumentMetadata::televisionQueryText(QStringLiteral("Show"), 1, 2), QStringLiteral("Show.s01e02"));
    EXPECT_EQ(DocumentMetadata::televisionQueryText(QStringLiteral("Series"), 12, 105),
              QStringLiteral("Series.s12e105"));

    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("The Quiet Harbor 2010")); });
    // The popover sets the kind and the user fills in the episode.
    metadata->currentTMDbItem()->kind = 1;
    // The name goes into `originalTitle`, while `title` still holds the movie's. The query below
    // shows that for kind 1 the search is built from the former.
    metadata->currentTMDbInfoItem()->originalTitle = QStringLiteral("Northern Watch");
    metadata->currentTMDbInfoItem()->season = 1;
    metadata->currentTMDbInfoItem()->episode = 2;
    server->clearRequests();
    lookUp([&] { metadata->searchForMetadataFromCurrentTitle(); });
    EXPECT_EQ(lastQuery(QStringLiteral("/3/search/tv")), QStringLiteral("Northern Watch"));
    EXPECT_TRUE(server->requestsFor(QStringLiteral("/3/search/movie")).isEmpty());
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("The Long Night Shift"));
}

TEST_F(DocumentMetadataTest, NothingFoundLeavesAnEmptyItemTitledWithTheFileName)
{
    // A lookup that finds something comes first, to show what the empty one replaces: item,
    // details and poster change, while the list of results and the TMDb flag stay as they were.
    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010")); });
    const QVariantList previousResults = metadata->searchResults();
    ASSERT_EQ(previousResults.size(), 2);

    server->setAnswer(QStringLiteral("/3/search/movie"), FakeTmdbServer::json(kNoResults));
    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("Holiday.Video.2019")); });
    ASSERT_TRUE(metadata->currentTMDbItem());
    EXPECT_EQ(metadata->currentTMDbItem()->kind, 0);
    // Identifier 0 stands for an item that matched nothing; showOnTMDb opens no page for it.
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 0.0);
    ASSERT_TRUE(metadata->currentTMDbInfoItem());
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("Holiday.Video.2019"));
    EXPECT_TRUE(metadata->currentPoster().isNull());
    EXPECT_EQ(metadata->searchResults(), previousResults);
    EXPECT_TRUE(metadata->metadataFromTMDb()); // never cleared
    // An empty answer is a result and not a failure, so there is no text to show.
    EXPECT_TRUE(metadata->searchResultsFailureString().isEmpty());

    // An empty text does nothing.
    const TMDbItemPtr item = metadata->currentTMDbItem();
    // Called without lookUp(), since no lookupFinished will come.
    metadata->searchForMetadata(QString());
    EXPECT_EQ(metadata->currentTMDbItem(), item);
    EXPECT_FALSE(metadata->lookupInProgress());
}

TEST_F(DocumentMetadataTest, WithoutAKeyAHintInsteadOfAnError)
{
    // Cleared in the settings and in the environment, so that neither supplies a key. qunsetenv
    // acts on the whole test process, not just on this test.
    Settings::instance().remove(SettingsKeys::tmdbApiKey);
    qunsetenv("TMDB_API_KEY");
    // No request goes out, yet lookupFinished must still come, and from the event loop, or
    // lookUp() fails.
    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010")); });
    EXPECT_EQ(metadata->searchResultsFailureString(), DocumentMetadata::missingApiKeyHint());
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("The.Quiet.Harbor.2010"));
    EXPECT_TRUE(server->requests().isEmpty());
}

// A database that can't be asked says why, unlike one that found nothing; the next search that
// finds something clears the text.
TEST_F(DocumentMetadataTest, AFailedLookupSaysWhy)
{
    // The body isn't JSON. The expected message names the HTTP status and shows nothing of the
    // body.
    server->setAnswer(QStringLiteral("/3/search/movie"), FakeTmdbServer::json("<html>Internal error</html>", 500));
    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010")); });
    EXPECT_EQ(metadata->searchResultsFailureString(), QStringLiteral("TMDb answered with HTTP error 500."));
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("The.Quiet.Harbor.2010"));

    // An answer set for a path stays in force, so the usual one has to be put back before the next
    // lookup.
    server->setAnswer(QStringLiteral("/3/search/movie"), FakeTmdbServer::fixture(QStringLiteral("search_movie.json")));
    lookUp([&] { metadata->startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010")); });
    EXPECT_TRUE(metadata->searchResultsFailureString().isEmpty());
    ASSERT_TRUE(metadata->currentTMDbItem());
    // An identifier above 0 tells a real match from the empty item of the failed lookup, which has
    // a title too.
    EXPECT_GT(metadata->currentTMDbItem()->internalBaseClassIdentifier, 0.0);
}

TEST_F(DocumentMetadataTest, WindowSetUpFollowsTheAutomaticFetchSetting)
{
    Settings::instance().setValue(SettingsKeys::automaticallyFetchMetadata, false);
    // The test creates no such file. The title is the name without its folder and extension, with
    // the dots kept.
    metadata->setUpForMovieFile(QStringLiteral("/movies/The.Quiet.Harbor.2010.mkv"));
    ASSERT_TRUE(metadata->currentTMDbItem());
    EXPECT_EQ(metadata->currentTMDbItem()->kind, 0);
    EXPECT_EQ(metadata->currentTMDbInfoItem()->title, QStringLiteral("The.Quiet.Harbor.2010"));
    EXPECT_FALSE(metadata->lookupInProgress());
    // A request would leave through the event loop, so it gets 50 ms to show up before the
    // server's list is checked.
    QTest::qWait(50);
    EXPECT_TRUE(server->requests().isEmpty());

    Settings::instance().setValue(SettingsKeys::automaticallyFetchMetadata, true);
    lookUp([&] { metadata->setUpForMovieFile(QStringLiteral("/movies/The.Quiet.Harbor.2010.mkv")); });
    EXPECT_EQ(metadata->currentTMDbItem()->internalBaseClassIdentifier, 550011.0);
}

TEST_F(DocumentMetadataTest, WebPagesForMoviesAndSeriesOnly)
{
    // Made by hand, so this test needs no lookup. The document shares both objects once they are
    // set: the changes made below through these pointers take effect without setting them again.
    auto item = std::make_shared<TMDbItem>();
    auto info = std::make_shared<TMDbInfoItem>();
    metadata->showOnTMDb(); // no item
    metadata->showMovieOnIMDB(); // no info item
    EXPECT_TRUE(opened.isEmpty());

    metadata->setCurrentTMDbItem(item);
    metadata->setCurrentTMDbInfoItem(info);
    metadata->showOnTMDb(); // an item that matched nothing has no page
    EXPECT_TRUE(opened.isEmpty());
    // The fraction is cut off: the addresses below have 550011, where rounding would give 550012.
    item->internalBaseClassIdentifier = 550011.7;
    struct Row {
        int kind;
        const char *expected; // empty: nothing opened
    };
    for (const Row &row : {Row{0, "https://www.themoviedb.org/movie/550011"},
                           Row{1, "https://www.themoviedb.org/tv/550011"}, Row{2, ""}, Row{3, ""}, Row{4, ""}}) {
        SCOPED_TRACE(row.kind);
        opened.clear();
        item->kind = row.kind;
        metadata->showOnTMDb();
        // The first character of an empty string is its terminating zero, so the rows that expect
        // nothing go to the else branch.
        if (*row.expected) {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0].toString(), QString::fromLatin1(row.expected));
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
    }

    opened.clear();
    // This call opens nothing, so of the two calls just the second leaves an address in `opened`.
    metadata->showMovieOnIMDB(); // no imdbId
    info->imdbId = QStringLiteral("tt7654321");
    metadata->showMovieOnIMDB();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://www.imdb.com/title/tt7654321"));

    // The hosts are settings; an identifier from the network stays one path segment.
    Settings::instance().setValue(SettingsKeys::tmdbWebBaseURL, QStringLiteral("tmdb.example.org"));
    // The TMDb host has no scheme and gets https. The IMDb address ends in a slash, which must not
    // be doubled before "title".
    Settings::instance().setValue(SettingsKeys::imdbWebBaseURL, QStringLiteral("https://imdb.example.org/"));
    // The loop above left the kind at 4, which has no page.
    item->kind = 0;
    info->imdbId = QStringLiteral("../../evil?x=1#y");
    opened.clear();
    metadata->showOnTMDb();
    metadata->showMovieOnIMDB();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://tmdb.example.org/movie/550011"));
    EXPECT_EQ(opened[1].host(), QStringLiteral("imdb.example.org"));
    // Slash, question mark and number sign come out as %2F, %3F and %23, so the text can't leave
    // /title/ or begin a query or fragment. The encoded form is compared because a fully decoded
    // path would show the plain characters and hide the difference.
    EXPECT_EQ(opened[1].path(QUrl::FullyEncoded), QStringLiteral("/title/..%2F..%2Fevil%3Fx%3D1%23y"));
    EXPECT_FALSE(opened[1].hasQuery());
    EXPECT_FALSE(opened[1].hasFragment());
}

TEST_F(DocumentMetadataTest, ClosingTheDocumentDuringALookupIsSafe)
{
    // Started without lookUp(), which would return after the lookup's end and leave nothing
    // pending.
    metadata->startMetadataLookup(QStringLiteral("The.Quiet.Harbor.2010"));
    EXPECT_TRUE(metadata->lookupInProgress());
    // Destroys the document in the middle of its lookup. The server and the Lorebank live on until
    // the fixture goes.
    metadata.reset();
    // qWaitFor runs the event loop, for up to 15 s, until the server has seen the request; it is
    // expected even though the document is gone.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !server->requestsFor(QStringLiteral("/3/search/movie")).isEmpty(); }, 15000));
    // Nothing is checked after this. The test passes by getting through the late answer without a
    // crash.
    QTest::qWait(200); // the answer arrives for a document that is gone
}

} // namespace
