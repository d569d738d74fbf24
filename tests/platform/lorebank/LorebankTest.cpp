// The movie database client against a local HTTP server with TMDb-shaped answers.
#include "support/FakeTmdbServer.h"

#include "platform/lorebank/Lorebank.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <functional>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("5ecre7a91b2c3d4e5f60718293a4b5c6");

class LorebankTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<FakeTmdbServer>();
        config = server->configuration(kKey);
        config.metadataLanguageCode = QStringLiteral("en");
        lorebank = std::make_unique<Lorebank>();
        lorebank->setConfiguration(config);
    }

    void configure(const std::function<void(LorebankConfiguration &)> &change)
    {
        change(config);
        lorebank->setConfiguration(config);
    }

    LorebankConfiguration config;
    QString lastFailure; // of the last search()

    // Waits until `done` turns true; false after 15 s.
    static bool wait(const bool &done)
    {
        return QTest::qWaitFor([&] { return done; }, 15000);
    }

    QList<TMDbItemPtr> search(int kind, const QString &title, const QVariant &year)
    {
        bool done = false;
        int calls = 0;
        QList<TMDbItemPtr> result;
        lorebank->searchForItemOfKind(kind, title, year, [&](const QList<TMDbItemPtr> &items, const QString &failure) {
            result = items;
            lastFailure = failure;
            ++calls;
            done = true;
        });
        EXPECT_TRUE(wait(done));
        QTest::qWait(20); // a second call would arrive here
        EXPECT_EQ(calls, 1);
        return result;
    }

    TMDbInfoItemPtr info(double id, int kind)
    {
        bool done = false;
        TMDbInfoItemPtr result;
        lorebank->getInfoForItem(id, kind, QStringLiteral("credits,images,releases"), [&](const TMDbInfoItemPtr &i) {
            result = i;
            done = true;
        });
        EXPECT_TRUE(wait(done));
        return result;
    }

    std::unique_ptr<FakeTmdbServer> server;
    std::unique_ptr<Lorebank> lorebank;
};

TEST_F(LorebankTest, SearchesMoviesAndSeriesWithTheirYears)
{
    const QList<TMDbItemPtr> movies = search(0, QStringLiteral("The Quiet Harbor"), 2010);
    ASSERT_EQ(movies.size(), 3);
    EXPECT_TRUE(lastFailure.isEmpty()) << qPrintable(lastFailure);
    EXPECT_EQ(movies[0]->kind, 0);
    EXPECT_EQ(movies[0]->internalBaseClassIdentifier, 550011.0);
    EXPECT_EQ(movies[0]->title, QStringLiteral("The Quiet Harbor"));
    EXPECT_EQ(movies[0]->firstAirDate, QStringLiteral("2010-07-15"));
    EXPECT_EQ(movies[0]->largePosterURL, server->imageBase() + QStringLiteral("w500/poster.png"));
    EXPECT_TRUE(movies[1]->largePosterURL.isEmpty()); // poster_path null
    EXPECT_TRUE(movies[1]->firstAirDate.isEmpty()); // release_date ""

    const auto movieRequests = server->requestsFor(QStringLiteral("/3/search/movie"));
    ASSERT_EQ(movieRequests.size(), 1);
    const QUrlQuery &q = movieRequests[0].query;
    EXPECT_EQ(q.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded), QStringLiteral("The Quiet Harbor"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("year")), QStringLiteral("2010"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("language")), QStringLiteral("en"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("api_key")), kKey);

    const QList<TMDbItemPtr> series = search(1, QStringLiteral("Northern Watch"), QVariant());
    ASSERT_EQ(series.size(), 1);
    EXPECT_EQ(series[0]->kind, 1);
    EXPECT_EQ(series[0]->title, QStringLiteral("Northern Watch"));
    EXPECT_EQ(series[0]->firstAirDate, QStringLiteral("2011-04-17"));
    const auto tvRequests = server->requestsFor(QStringLiteral("/3/search/tv"));
    ASSERT_EQ(tvRequests.size(), 1);
    EXPECT_FALSE(tvRequests[0].query.hasQueryItem(QStringLiteral("first_air_date_year")));

    search(1, QStringLiteral("Northern Watch"), 2011);
    EXPECT_EQ(server->requestsFor(QStringLiteral("/3/search/tv"))
                  .last()
                  .query.queryItemValue(QStringLiteral("first_air_date_year")),
              QStringLiteral("2011"));
}

TEST_F(LorebankTest, QueryTextReachesTheServerExactly)
{
    for (const QString &title : {QStringLiteral("Tom & Jerry + Friends"), QStringLiteral("100% Wolf #2"),
                                 QStringLiteral("Amélie ?=&"), QStringLiteral("A/B\\C")}) {
        server->clearRequests();
        search(0, title, QVariant());
        const auto requests = server->requestsFor(QStringLiteral("/3/search/movie"));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded), title);
        EXPECT_EQ(requests[0].query.queryItems().size(), 4); // query, include_adult, api_key, language
    }
}

TEST_F(LorebankTest, MovieDetailsFillTheInfoItem)
{
    const TMDbInfoItemPtr movie = info(550011, 0);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->title, QStringLiteral("The Quiet Harbor"));
    EXPECT_EQ(movie->releaseDate, QStringLiteral("2010-07-15"));
    EXPECT_EQ(movie->imdbId, QStringLiteral("tt7654321"));
    EXPECT_EQ(movie->actorNames,
              QStringList({QStringLiteral("Arthur Penhallow"), QStringLiteral("Zoë Castellanos"),
                           QStringLiteral("Kenji Watanabe-Hale")}));
    EXPECT_EQ(movie->directorNames, QStringList{QStringLiteral("Mara Lindqvist")});
    EXPECT_EQ(movie->producerNames, QStringList{QStringLiteral("Samuel Okafor")});
    EXPECT_EQ(movie->screenwriterNames,
              QStringList({QStringLiteral("Mara Lindqvist"), QStringLiteral("Owen Tremayne")}));
    EXPECT_EQ(movie->studios, QStringLiteral("Harborlight Pictures, Gull Island Films"));
    EXPECT_EQ(movie->genre, QStringLiteral("Drama"));
    EXPECT_EQ(movie->contentRating(), QStringLiteral("PG-13")); // no preferred country: US
    movie->contentRatingCountryCode = QStringLiteral("de");
    EXPECT_EQ(movie->contentRating(), QStringLiteral("12"));
    movie->contentRatingCountryCode = QStringLiteral("FR");
    EXPECT_EQ(movie->contentRating(), QString()); // FR has an empty certification

    const auto requests = server->requestsFor(QStringLiteral("/3/movie/550011"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("append_to_response"), QUrl::FullyDecoded),
              QStringLiteral("credits,images,releases"));

    // A movie with none of the optional parts.
    const TMDbInfoItemPtr bare = info(550012, 0);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->imdbId.isEmpty());
    EXPECT_TRUE(bare->releaseDate.isEmpty());
    EXPECT_TRUE(bare->actorNames.isEmpty());
    EXPECT_TRUE(bare->contentRating().isEmpty());
}

TEST_F(LorebankTest, SeriesDetailsEpisodeAndRatings)
{
    const TMDbInfoItemPtr series = info(77001, 1);
    ASSERT_TRUE(series);
    EXPECT_EQ(series->title, QStringLiteral("Northern Watch"));
    EXPECT_EQ(series->imdbId, QStringLiteral("tt1234567")); // from external_ids
    EXPECT_EQ(series->releaseDate, QStringLiteral("2011-04-17"));
    EXPECT_EQ(series->genre, QStringLiteral("Sci-Fi & Fantasy"));
    EXPECT_EQ(series->studios, QStringLiteral("Frostline Television"));
    EXPECT_EQ(series->producerNames, QStringList{QStringLiteral("Ida Sørensen")}); // the creators
    EXPECT_EQ(series->contentRating(), QStringLiteral("TV-MA"));
    const auto requests = server->requestsFor(QStringLiteral("/3/tv/77001"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("append_to_response"), QUrl::FullyDecoded),
              QStringLiteral("credits,images,content_ratings,external_ids"));

    bool done = false;
    QVariantMap episode;
    lorebank->getInfoForTVSeries(77001, 1, 2, [&](const QVariantMap &e) {
        episode = e;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(episode.value(QStringLiteral("name")).toString(), QStringLiteral("The Long Night Shift"));
    EXPECT_EQ(episode.value(QStringLiteral("air_date")).toString(), QStringLiteral("2011-04-24"));

    done = false;
    QVariantList ratings;
    lorebank->getContentRatingsForTVSeries(77001, [&](const QVariantList &r) {
        ratings = r;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    TMDbReleases releases;
    releases.setCountries(ratings);
    EXPECT_EQ(releases.contentRatingForCountry(QStringLiteral("US")), QStringLiteral("TV-14"));
    EXPECT_EQ(releases.contentRatingForCountry(QStringLiteral("gb")), QStringLiteral("15"));

    // Without a season or an episode there is nothing to ask for.
    server->clearRequests();
    done = false;
    episode = {{QStringLiteral("x"), 1}};
    lorebank->getInfoForTVSeries(77001, QVariant(), 2, [&](const QVariantMap &e) {
        episode = e;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_TRUE(episode.isEmpty());
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(LorebankTest, LoadsPosterImages)
{
    bool done = false;
    QImage image;
    lorebank->getImageForURL(server->imageBase() + QStringLiteral("w500/poster.png"), [&](const QImage &i) {
        image = i;
        done = true;
    });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(image.size(), QSize(60, 90));
    EXPECT_FALSE(server->requests().first().query.hasQueryItem(QStringLiteral("api_key"))); // never sent to images

    // Missing images, undecodable bytes and addresses that aren't web addresses give no image.
    server->setAnswer(QStringLiteral("/t/p/w500/broken.png"), FakeTmdbServer::json("not an image"));
    for (const QString &url :
         {server->imageBase() + QStringLiteral("w500/missing.png"),
          server->imageBase() + QStringLiteral("w500/broken.png"), QStringLiteral("file:///etc/passwd"), QString()}) {
        SCOPED_TRACE(url.toStdString());
        done = false;
        image = QImage(1, 1, QImage::Format_RGB32);
        lorebank->getImageForURL(url, [&](const QImage &i) {
            image = i;
            done = true;
        });
        ASSERT_TRUE(wait(done));
        EXPECT_TRUE(image.isNull());
    }
}

TEST_F(LorebankTest, FailuresCompleteOnceWithNoResult)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = closed.serverPort();
    closed.close();

    FakeTmdbServer::Answer hang;
    hang.hang = true;
    FakeTmdbServer::Answer tooMany = FakeTmdbServer::json(
        R"({"status_code":25,"status_message":"Your request count is over the allowed limit."})", 429);
    tooMany.headers = {{"Retry-After", "0"}};

    struct Case {
        const char *name;
        QList<FakeTmdbServer::Answer> answers;
        QString apiBase; // empty: the server
        int expectedRequests;
        QString failure; // what the search says; empty: the database answered, with nothing
    };
    const QString refused = QStringLiteral("TMDb can't be reached: Connection refused.");
    const QList<Case> cases{
        {"404",
         {FakeTmdbServer::json(R"({"success":false,"status_code":34})", 404)},
         {},
         1,
         QStringLiteral("TMDb answered with HTTP error 404.")},
        {"500",
         {FakeTmdbServer::json("<html>Internal error</html>", 500)},
         {},
         1,
         QStringLiteral("TMDb answered with HTTP error 500.")},
        {"401 invalid key",
         {FakeTmdbServer::json(
             R"({"status_code":7,"status_message":"Invalid API key: You must be granted a valid key."})", 401)},
         {},
         1,
         QStringLiteral("TMDb answered with HTTP error 401.")},
        {"malformed JSON",
         {FakeTmdbServer::json(R"({"page":1,"results":[{"id":1,)")},
         {},
         1,
         QStringLiteral("TMDb's answer can't be read.")},
        {"JSON that is not an object",
         {FakeTmdbServer::json("[1,2,3]")},
         {},
         1,
         QStringLiteral("TMDb's answer can't be read.")},
        {"results that are not a list", {FakeTmdbServer::json(R"({"results":"none"})")}, {}, 1, {}},
        {"429 twice: one retry only", {tooMany}, {}, 2, QStringLiteral("TMDb answered with HTTP error 429.")},
        {"no answer within the time-out", {hang}, {}, 1, QStringLiteral("TMDb did not answer in time.")},
        {"connection refused", {}, QStringLiteral("http://127.0.0.1:%1/3").arg(closedPort), 0, refused},
    };
    lorebank->setRequestTimeout(500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        server->setAnswers(QStringLiteral("/3/search/movie"), c.answers);
        configure([&](LorebankConfiguration &config) {
            config.apiBaseURL = c.apiBase.isEmpty() ? server->apiBase() : c.apiBase;
        });
        EXPECT_TRUE(search(0, QStringLiteral("The Quiet Harbor"), 2010).isEmpty());
        EXPECT_EQ(server->requestsFor(QStringLiteral("/3/search/movie")).size(), c.expectedRequests);
        EXPECT_EQ(lastFailure, c.failure);
    }
}

TEST_F(LorebankTest, RateLimitIsHonouredOnce)
{
    FakeTmdbServer::Answer tooMany = FakeTmdbServer::json(R"({"status_code":25})", 429);
    tooMany.headers = {{"Retry-After", "1"}};
    tooMany.timesBeforeNext = 1;
    server->setAnswers(QStringLiteral("/3/search/movie"),
                       {tooMany, FakeTmdbServer::fixture(QStringLiteral("search_movie.json"))});
    EXPECT_EQ(search(0, QStringLiteral("The Quiet Harbor"), 2010).size(), 3);
    EXPECT_EQ(server->requestsFor(QStringLiteral("/3/search/movie")).size(), 2);
}

TEST_F(LorebankTest, WithoutAKeyNothingIsAsked)
{
    configure([](LorebankConfiguration &c) { c.apiKey.clear(); });
    qunsetenv("TMDB_API_KEY");
    EXPECT_FALSE(lorebank->hasApiKey());
    EXPECT_TRUE(search(0, QStringLiteral("The Quiet Harbor"), 2010).isEmpty());
    EXPECT_EQ(info(550011, 0), nullptr);
    EXPECT_TRUE(server->requests().isEmpty());

    // The environment variable serves when no key is configured.
    qputenv("TMDB_API_KEY", "envkey000111");
    EXPECT_EQ(search(0, QStringLiteral("The Quiet Harbor"), 2010).size(), 3);
    EXPECT_EQ(server->requests().last().query.queryItemValue(QStringLiteral("api_key")),
              QStringLiteral("envkey000111"));
    qunsetenv("TMDB_API_KEY");
}

TEST_F(LorebankTest, ReadAccessTokenTravelsInTheHeader)
{
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJ4In0.c2lnbmF0dXJl");
    configure([&](LorebankConfiguration &c) { c.apiKey = token; });
    EXPECT_EQ(search(0, QStringLiteral("The Quiet Harbor"), 2010).size(), 3);
    const auto request = server->requests().last();
    EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("api_key")));
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + token.toUtf8());
}

QMutex g_logMutex;
QString g_log;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_logMutex);
    g_log += message + QLatin1Char('\n');
}

TEST_F(LorebankTest, KeyNeverAppearsInTheLog)
{
    QLoggingCategory::setFilterRules(QStringLiteral("lumivane.lorebank.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    lorebank->setRequestTimeout(500);

    search(0, QStringLiteral("The Quiet Harbor"), 2010); // success
    info(99, 0); // 404: the error text holds the address
    server->setAnswer(QStringLiteral("/3/search/tv"), FakeTmdbServer::json("{broken"));
    search(1, QStringLiteral("Northern Watch"), QVariant()); // malformed
    FakeTmdbServer::Answer hang;
    hang.hang = true;
    server->setAnswer(QStringLiteral("/3/movie/550011"), hang);
    info(550011, 0); // time-out

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    const QString log = g_log;
    EXPECT_TRUE(log.contains(QLatin1String("api_key=********"))) << log.toStdString();
    EXPECT_FALSE(log.contains(kKey)) << log.toStdString();

    EXPECT_EQ(lorebank->maskSecrets(QStringLiteral("GET /3/x?api_key=%1&query=a failed: %1").arg(kKey)),
              QStringLiteral("GET /3/x?api_key=********&query=a failed: ********"));
}

TEST_F(LorebankTest, HandlersRunOnTheMainThreadWhenCalledFromAWorker)
{
    bool done = false;
    bool onMain = false;
    QThread *worker = QThread::create([&] {
        lorebank->searchForItemOfKind(0, QStringLiteral("The Quiet Harbor"), 2010,
                                      [&](const QList<TMDbItemPtr> &items, const QString &) {
                                          onMain = QThread::currentThread() == qApp->thread() && items.size() == 3;
                                          done = true;
                                      });
    });
    worker->start();
    ASSERT_TRUE(wait(done));
    worker->wait();
    delete worker;
    EXPECT_TRUE(onMain);
}

TEST(LorebankDefaults, BuiltInAddressesServeWhenNoneIsConfigured)
{
    Lorebank client;
    LorebankConfiguration config;
    config.apiBaseURL.clear();
    config.imageBaseURL = QStringLiteral("  ");
    client.setConfiguration(config);
    EXPECT_EQ(client.imageURL(QStringLiteral("/abc.jpg")), QStringLiteral("https://image.tmdb.org/t/p/w500/abc.jpg"));
    EXPECT_EQ(client.apiBaseURL(), QStringLiteral("https://api.themoviedb.org/3"));
    config.apiBaseURL = QStringLiteral("http://127.0.0.1:9/3///");
    client.setConfiguration(config);
    EXPECT_EQ(client.apiBaseURL(), QStringLiteral("http://127.0.0.1:9/3"));
}

} // namespace
