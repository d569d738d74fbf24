// lumivane-cli lookup, run as the built program against a local server with TMDb-shaped
// answers; its settings are written with lumivane-cli settings.
#include "support/FakeTmdbServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Looks up a movie and an episode through the built program, with the online service replaced by a
// local server whose answers a test can change. The fixture first stores the server's two
// addresses and a rating country in a settings folder of its own; this has to come before a
// lookup, which goes where the settings point. The key is not stored there, so a test calls
// setKey() when it wants one. cli() runs each command and gathers all output in one string, which
// the last test searches for the key.
const QString kKey = QStringLiteral("c0ffee00d15ea5e0123456789abcdef0");

// The status stays -1 for a run that timed out and is set to -1 for one that crashed, so neither
// looks like an exit code of the program.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

class CliLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(
            cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("tmdbApiBaseURL"), server.apiBase()})
                .status,
            0);
        ASSERT_EQ(cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("tmdbImageBaseURL"),
                       server.imageBase()})
                      .status,
                  0);
        // The expected ratings, PG-13 and TV-14, are those for US. With no country stored the
        // default follows the locale, and the result would depend on the machine.
        ASSERT_EQ(cli({QStringLiteral("settings"), QStringLiteral("set"),
                       QStringLiteral("preferredContentRatingCountryCode"), QStringLiteral("US")})
                      .status,
                  0);
    }

    CliRun cli(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMIVANE_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
        // Turns on the debug lines of one logging category, so that the search for the key covers
        // them as well as the ordinary output.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumivane.lorebank.debug=true"));
        // A key set in the tester's own environment could otherwise stand in for the stored one
        // and spoil the run that is meant to have none.
        env.remove(QStringLiteral("TMDB_API_KEY"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LUMIVANE_BINARY_DIR "/src/lumivane-cli"), args);
        CliRun r;
        if (!p.waitForFinished(60000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        everything += r.out + r.err;
        return r;
    }

    CliRun lookup(const QStringList &args) { return cli(QStringList{QStringLiteral("lookup")} + args); }

    // Kept out of SetUp, so that a lookup can also be run before a key is stored.
    void setKey()
    {
        ASSERT_EQ(cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("tmdbApiKey"), kKey}).status,
                  0);
    }

    FakeTmdbServer server;
    QTemporaryDir dir;
    QString everything; // all output of every run
};

TEST_F(CliLookupTest, PrintsTheMatchAndItsDetails)
{
    setKey();
    const CliRun text = lookup({QStringLiteral("The.Quiet.Harbor.2010.1080p.BluRay.x264-GRP.mkv")});
    ASSERT_EQ(text.status, 0) << text.err.toStdString();
    // The file name is cut down to title and year: the dots become spaces, and what follows 2010
    // is dropped.
    for (const char *expected :
         {"Search: movie \"The Quiet Harbor\", year 2010", "Match: The Quiet Harbor (movie, TMDb id 550011)",
          "Mara Lindqvist", "Arthur Penhallow, Zoë Castellanos", "PG-13 (US)", "tt7654321", "/t/p/w500/poster.png",
          "Other results:  2"}) {
        // Read as UTF-8 because of the ë in one of the names.
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(expected))) << expected << "\n" << text.out.toStdString();
    }

    const CliRun json
        = lookup({QStringLiteral("Northern.Watch.S01E02.720p.HDTV.x264-LOL.mkv"), QStringLiteral("--json")});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // S01E02 in the file name gives season 1 here and episode 2 in the details below.
    EXPECT_EQ(o.value(QStringLiteral("search")).toObject().value(QStringLiteral("season")).toInt(), 1);
    EXPECT_EQ(o.value(QStringLiteral("match")).toObject().value(QStringLiteral("id")).toInteger(), 77001);
    const QJsonObject details = o.value(QStringLiteral("details")).toObject();
    // For an episode the title is the episode's own, and the name of the series goes to
    // originalTitle.
    EXPECT_EQ(details.value(QStringLiteral("title")).toString(), QStringLiteral("The Long Night Shift"));
    EXPECT_EQ(details.value(QStringLiteral("originalTitle")).toString(), QStringLiteral("Northern Watch"));
    EXPECT_EQ(details.value(QStringLiteral("episode")).toInt(), 2);
    EXPECT_EQ(details.value(QStringLiteral("contentRating")).toString(), QStringLiteral("TV-14"));
}

TEST_F(CliLookupTest, NoMatchNoKeyAndFailuresNeverShowTheKey)
{
    // No key: a hint, no request.
    const CliRun noKey = lookup({QStringLiteral("The.Quiet.Harbor.2010.mkv")});
    EXPECT_EQ(noKey.status, 1);
    EXPECT_TRUE(noKey.err.contains(QLatin1String("tmdbApiKey")));
    EXPECT_TRUE(server.requests().isEmpty());

    setKey();
    // Replaces the answer for this one path with an HTTP 401. The lookup then ends as "no match"
    // on standard output, with the reason on the error stream and exit code 1.
    server.setAnswer(QStringLiteral("/3/search/movie"),
                     FakeTmdbServer::json(R"({"status_code":7,"status_message":"Invalid API key"})", 401));
    const CliRun refused = lookup({QStringLiteral("The.Quiet.Harbor.2010.mkv")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.contains(QLatin1String("No match found."))) << refused.out.toStdString();
    EXPECT_TRUE(refused.err.contains(QLatin1String("TMDb answered with HTTP error 401."))) << refused.err.toStdString();

    // The search works again, but the details break off in the middle of the JSON under a status
    // of 200. The match alone is enough for exit code 0.
    server.setAnswer(QStringLiteral("/3/search/movie"), FakeTmdbServer::fixture(QStringLiteral("search_movie.json")));
    server.setAnswer(QStringLiteral("/3/movie/550011"), FakeTmdbServer::json("{\"id\": 550011, broken", 200));
    const CliRun broken = lookup({QStringLiteral("The.Quiet.Harbor.2010.mkv"), QStringLiteral("--json")});
    EXPECT_EQ(broken.status, 0);
    // The key "details" has to be there with the value null. For a missing key the value is
    // undefined, and isNull() is false.
    EXPECT_TRUE(QJsonDocument::fromJson(broken.out.toUtf8()).object().value(QStringLiteral("details")).isNull());

    // Both ways of showing settings are run for their output, which cli() adds to everything for
    // the checks below.
    ASSERT_EQ(cli({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("tmdbApiKey")}).status, 0);
    ASSERT_EQ(cli({QStringLiteral("settings"), QStringLiteral("list")}).status, 0);
    EXPECT_FALSE(server.requests().isEmpty());
    // The masked form has to be present. It shows that request addresses were printed at all;
    // without that, the missing key on the next line would prove little.
    EXPECT_TRUE(everything.contains(QLatin1String("api_key=********"))) << everything.toStdString();
    EXPECT_FALSE(everything.contains(kKey)) << everything.toStdString();
}

} // namespace
