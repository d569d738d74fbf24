// The version feed: what a feed names, version order, and a check against a feed file.
#include "app/UpdateFeed.h"
#include "app/UpdateScheduler.h"
#include "settings/Settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs one check of `feed` and waits up to 10 s for its end: the release found, and the error
// text ("unset" when the check never ended).
std::pair<std::optional<UpdateFeed::Release>, QString> checkOnce(UpdateFeed &feed)
{
    std::optional<UpdateFeed::Release> found;
    QString error = "unset";
    const QMetaObject::Connection connection
        = QObject::connect(&feed, &UpdateFeed::checkFinished, [&](const auto &release, const QString &e) {
              found = release;
              error = e;
          });
    feed.checkNow();
    static_cast<void>(QTest::qWaitFor([&] { return error != "unset"; }, 10000)); // the callers check
    QObject::disconnect(connection);
    return {found, error};
}

} // namespace

TEST(UpdateFeedTest, ParsesTheVersionAndAnAbsoluteReleaseNotesAddress)
{
    struct Case {
        QByteArray feed;
        QString version; // empty: no release
        QString notes;
    };
    const Case cases[] = {
        {R"({"version": "2.1.0", "releaseNotesURL": "https://example.org/notes"})", "2.1.0",
         "https://example.org/notes"},
        {R"({"version": " 3 "})", "3", ""},
        {R"({"version": "2.0", "releaseNotesURL": "notes.html"})", "2.0", ""},
        // Release notes are a web page: other schemes are not offered to be opened.
        {R"({"version": "2.0", "releaseNotesURL": "file:///home/me/Desktop/run.desktop"})", "2.0", ""},
        {R"j({"version": "2.0", "releaseNotesURL": "javascript:alert(1)"})j", "2.0", ""},
        {R"({"version": "2.0", "releaseNotesURL": "http://example.org/notes"})", "2.0", "http://example.org/notes"},
        {R"({"version": "2.1.0-beta.1"})", "2.1.0-beta.1", ""},
        // A version is a version, not text of the feed's choosing shown to the user.
        {R"({"version": "99.2 <b>Install now</b> <a href=\"file:///tmp/x\">here</a>"})", "", ""},
        {R"({"version": "99\nnewline"})", "", ""},
        {R"({"releaseNotesURL": "https://example.org"})", "", ""},
        {"<rss/>", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        const auto release = UpdateFeed::parse(c.feed);
        EXPECT_EQ(release.has_value(), !c.version.isEmpty()) << c.feed.toStdString();
        if (release) {
            EXPECT_EQ(release->version, c.version);
            EXPECT_EQ(release->releaseNotesURL.toString(), c.notes);
        }
    }
}

TEST(UpdateFeedTest, VersionsCompareNumberByNumber)
{
    const std::tuple<const char *, const char *, int> cases[] = {
        {"1.10", "1.9", 1}, {"1.0", "1", 0}, {"1.0.1", "1.0", 1}, {"0.9", "1.0", -1}, {"2", "10", -1},
    };
    for (const auto &[a, b, expected] : cases)
        EXPECT_EQ(UpdateFeed::compareVersions(a, b), expected) << a << " " << b;
}

TEST(UpdateFeedTest, CheckReportsANewerVersionOnlyAndNothingWithoutAFeed)
{
    UpdateFeed none{QUrl()};
    EXPECT_FALSE(none.isConfigured());
    QSignalSpy noneSpy(&none, &UpdateFeed::checkFinished);
    none.checkNow();
    EXPECT_FALSE(none.isChecking());
    QTest::qWait(0);
    EXPECT_EQ(noneSpy.count(), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath("feed.json");
    for (const auto &[version, newer] : {std::pair{"99.0", true}, std::pair{"0.0.1", false}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(R"({"version": ")") + version + R"(", "releaseNotesURL": "https://example.org/n"})");
        file.close();
        UpdateFeed feed{QUrl::fromLocalFile(path)};
        const auto [found, error] = checkOnce(feed);
        ASSERT_NE(error, "unset");
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(found.has_value(), newer) << version;
    }
}

TEST(UpdateFeedTest, AFeedLargerThanAnyFeedIsNotReadToTheEnd)
{
    // A server that sends far more than a feed (a wrong address, an endless answer) ends the
    // check with an error instead of filling memory.
    QTemporaryDir dir;
    QFile file(dir.filePath("feed.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": "99.0", "padding": ")" + QByteArray(8 * 1024 * 1024, 'x') + R"("})");
    file.close();
    UpdateFeed feed{QUrl::fromLocalFile(file.fileName())};
    const auto [found, error] = checkOnce(feed);
    ASSERT_NE(error, "unset");
    EXPECT_FALSE(found.has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(feed.isChecking());
}

TEST(UpdateSchedulerTest, ChecksOnlyWhenOnAndFedAndFollowsTheSettings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("feed.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": "99.0", "releaseNotesURL": "https://example.org/n"})");
    file.close();

    Settings &settings = Settings::instance();
    settings.setValue(SettingsKeys::automaticallyCheckForUpdates, false);
    settings.setValue(SettingsKeys::updateCheckInterval, 7200);

    UpdateScheduler withoutFeed(new UpdateFeed(QUrl()));
    UpdateScheduler scheduler(new UpdateFeed(QUrl::fromLocalFile(path)));
    scheduler.start();
    withoutFeed.start();
    EXPECT_FALSE(scheduler.isScheduled()) << "automatic checks are off";

    QStringList found;
    QObject::connect(&scheduler, &UpdateScheduler::updateAvailable,
                     [&](const UpdateFeed::Release &release) { found.append(release.version); });
    settings.setValue(SettingsKeys::automaticallyCheckForUpdates, true);
    EXPECT_FALSE(withoutFeed.isScheduled()) << "a build without a feed never checks";
    ASSERT_TRUE(scheduler.isScheduled());
    EXPECT_EQ(scheduler.nextCheckInMs(), UpdateScheduler::firstCheckDelayMs);

    // The first check (its timer fired at once), then the next one an interval later.
    scheduler.check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty(); }, 10000));
    EXPECT_EQ(found, QStringList{QStringLiteral("99.0")});
    EXPECT_EQ(scheduler.nextCheckInMs(), 7200 * 1000);

    settings.setValue(SettingsKeys::updateCheckInterval, 60); // below the floor of an hour
    EXPECT_EQ(scheduler.nextCheckInMs(), UpdateScheduler::minimumIntervalSeconds * 1000);
    settings.setValue(SettingsKeys::automaticallyCheckForUpdates, false);
    EXPECT_FALSE(scheduler.isScheduled());
}
