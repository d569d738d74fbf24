/*
 * Asks a web address for a small JSON document, reads a version and a link from it, and reports
 * whether that version is newer than currentVersion. checkNow starts one request at a time; the
 * reply's handlers run later, pass the body through parse and compareVersions, and end in
 * checkFinished. m_checking is cleared just before that signal, so a receiver may start the next
 * check from its slot.
 */
#include "app/UpdateFeed.h"

#include "BuildConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {
// A feed is a few hundred bytes; an answer past this is not one, and is not read further.
constexpr qint64 kMaximumFeedSize = 64 * 1024;
} // namespace

UpdateFeed::UpdateFeed(QUrl feedURL, QObject *parent)
    : QObject(parent)
    , m_feedURL(std::move(feedURL))
{
}

QUrl UpdateFeed::buildFeedURL() { return QUrl(QStringLiteral(LUMIVANE_UPDATE_FEED_URL)); }

QString UpdateFeed::applicationVersion() { return QStringLiteral(LUMIVANE_VERSION); }

void UpdateFeed::checkNow()
{
    if (!isConfigured() || m_checking)
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_checking = true;
    QNetworkRequest request(m_feedURL);
    // Milliseconds. A transfer that stalls this long is aborted and reaches the finished handler
    // as an error.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so the bytes received are tested as well.
        if (received <= kMaximumFeedSize && total <= kMaximumFeedSize)
            return;
        // abort() emits finished itself; without disconnecting first, the other handler would
        // report this check a second time.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_checking = false;
        Q_EMIT checkFinished(std::nullopt, tr("The update information could not be read."));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        m_checking = false;
        if (reply->error() != QNetworkReply::NoError) {
            Q_EMIT checkFinished(std::nullopt, reply->errorString());
            return;
        }
        const std::optional<Release> release = parse(reply->readAll());
        if (!release) {
            Q_EMIT checkFinished(std::nullopt, tr("The update information could not be read."));
            return;
        }
        if (compareVersions(release->version, currentVersion) > 0)
            Q_EMIT checkFinished(release, QString());
        else
            Q_EMIT checkFinished(std::nullopt, QString());
    });
}

std::optional<UpdateFeed::Release> UpdateFeed::parse(const QByteArray &feed)
{
    // Malformed JSON or a top-level array gives an empty object, whose missing version then fails
    // the pattern.
    const QJsonObject object = QJsonDocument::fromJson(feed).object();
    // Numbers and dots, with an optional suffix such as "-beta.1": nothing else is shown as one.
    static const QRegularExpression versionPattern(QStringLiteral("^\\d+(\\.\\d+)*([-+~][0-9A-Za-z.]+)?$"));
    const QString version = object.value(QStringLiteral("version")).toString().trimmed();
    if (!versionPattern.match(version).hasMatch())
        return std::nullopt;
    Release release{version, QUrl(object.value(QStringLiteral("releaseNotesURL")).toString())};
    const QString scheme = release.releaseNotesURL.scheme();
    // An unusable link costs only the link: the release is still returned, with an empty URL.
    if (!release.releaseNotesURL.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        release.releaseNotesURL = QUrl(); // only a web page is offered as a link
    return release;
}

// The shorter list is padded with zeros: for "2.0" against "2.0.1" the first two parts tie, then 0
// < 1 gives -1.
int UpdateFeed::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.')), right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int l = i < left.size() ? left.at(i).toInt() : 0;
        const int r = i < right.size() ? right.at(i).toInt() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}
