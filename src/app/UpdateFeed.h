#pragma once
// The version feed of the software-update check: a JSON document at the address fixed at build
// time (LUMIVANE_UPDATE_FEED_URL), {"version": "1.4.0", "releaseNotesURL": "https://..."}.
// An empty address means the build has no feed: nothing is fetched. Main thread.
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

class UpdateFeed : public QObject {
    Q_OBJECT
public:
    struct Release {
        QString version;
        QUrl releaseNotesURL;
    };

    explicit UpdateFeed(QUrl feedURL = buildFeedURL(), QObject *parent = nullptr);

    static QUrl buildFeedURL();
    QUrl feedURL() const { return m_feedURL; }
    bool isConfigured() const { return m_feedURL.isValid() && !m_feedURL.isEmpty(); }
    bool isChecking() const { return m_checking; }

    // Fetches the feed and ends with checkFinished; does nothing without a feed or while a
    // check runs.
    void checkNow();

    // The release a feed names; nullopt when it names no version (numbers and dots, perhaps
    // with a suffix such as "-beta.1"). The release notes are kept only as a web address.
    static std::optional<Release> parse(const QByteArray &feed);
    // Dotted versions compared number by number ("1.10" after "1.9"); missing parts count 0.
    static int compareVersions(const QString &a, const QString &b);

Q_SIGNALS:
    // `release` is set when the feed names a version newer than `currentVersion`; `error` is
    // empty unless the feed could not be read.
    void checkFinished(const std::optional<UpdateFeed::Release> &release, const QString &error);

public:
    QString currentVersion = applicationVersion(); // the version the feed is compared with
    static QString applicationVersion();

private:
    QUrl m_feedURL;
    QNetworkAccessManager *m_network = nullptr;
    bool m_checking = false;
};
