/*
 * Looks up movies and television series on TMDb and turns the JSON answers into items, info
 * records and images. A lookup builds a path and query for getJson(), which adds the language and
 * the key and hands the address to getBytes(); from there startRequest() runs on the object's own
 * thread, and the answer travels back through the nested handlers. Images skip getJson() and go
 * without the key. Results arrive only through the handlers, with an empty or null value on
 * failure. Request addresses pass through maskSecrets() before they are logged.
 */
#include "platform/lorebank/Lorebank.h"

#include "platform/lorebank/FileNameParser.h"
#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

namespace {

// A v4 read-access token (a JWT) goes into the Authorization header; a v3 key into the query.
bool isBearerToken(const QString &key)
{
    // A JWT is three base64url parts joined by two dots, and a header part that encodes JSON
    // starting with {" begins with "eyJ".
    return key.startsWith(QLatin1String("eyJ")) && key.count(QLatin1Char('.')) == 2;
}

// Answers larger than this are cut off: no TMDb answer comes near it.
constexpr qint64 MaxAnswerBytes = 32 * 1024 * 1024;

// Printing the double directly would switch to exponent form from 1000000 on ("1.23457e+06" for
// 1234567) and break the request path, so it goes through an integer.
QString idText(double identifier) { return QString::number(qint64(identifier)); }

// Keeps the order of the list and drops empty and repeated names, so someone credited as both
// Writer and Screenplay appears once. Empty `jobs` takes everyone; a `limit` of 0 or less means no
// limit.
QStringList uniqueNames(const QVariantList &people, const QSet<QString> &jobs, int limit = -1)
{
    QStringList names;
    for (const QVariant &p : people) {
        const QVariantMap m = p.toMap();
        if (!jobs.isEmpty() && !jobs.contains(m.value(QStringLiteral("job")).toString()))
            continue;
        const QString name = m.value(QStringLiteral("name")).toString().trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
        if (limit > 0 && names.size() >= limit)
            break;
    }
    return names;
}

QString dateOrNull(const QVariant &v)
{
    // JSON null and "" are both the null date.
    return v.isNull() ? QString() : v.toString().trimmed();
}

// The header holds either a number of seconds or a date. A missing or unreadable one gives 1
// second, a date in the past gives 0, and a long wait is cut to MaxRetryAfterSeconds.
int retryAfterSeconds(const QByteArray &header)
{
    bool ok = false;
    int seconds = header.trimmed().toInt(&ok);
    if (!ok) {
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(header.trimmed()), Qt::RFC2822Date);
        seconds = when.isValid() ? int(QDateTime::currentDateTimeUtc().secsTo(when)) : 1;
    }
    return qBound(0, seconds, Lorebank::MaxRetryAfterSeconds);
}

} // namespace

Lorebank &Lorebank::sharedLorebank()
{
    // The first caller may be on another thread, so the object moves to the application's thread
    // before it gets its parent: Qt refuses to move an object that has a parent, and parent and
    // child must share a thread. The application then owns it, so the reference must not be used
    // once the application object is gone. Without an application it stays on the caller's thread
    // and has no owner.
    static Lorebank *shared = [] {
        auto *lorebank = new Lorebank;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            lorebank->moveToThread(app->thread());
            lorebank->setParent(app);
        }
        return lorebank;
    }();
    return *shared;
}

// The network manager is a child of this object, so the moveToThread() in sharedLorebank() takes
// it along.
Lorebank::Lorebank(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

Lorebank::~Lorebank() = default;

QVariantMap Lorebank::searchDictionaryFromFilename(const QString &fileName) const
{
    // The leading :: picks the free function; without it this method would call itself.
    return ::searchDictionaryFromFilename(fileName);
}

// A configured key wins over the environment variable, and an empty result means there is no key.
// It is worked out on each call, so a changed key applies from the next request on.
QString Lorebank::apiKey() const
{
    QString key = m_config.apiKey.trimmed();
    if (key.isEmpty())
        key = qEnvironmentVariable("TMDB_API_KEY").trimmed();
    return key;
}

QString Lorebank::address(const QString &configured, const QString &builtIn) const
{
    const QString value = configured.trimmed();
    return value.isEmpty() ? builtIn : value;
}

bool Lorebank::hasApiKey() const { return !apiKey().isEmpty(); }

// Hides the current key, its percent-encoded form and whatever follows "api_key=". The last step
// also covers an address that was built with an earlier key.
QString Lorebank::maskSecrets(const QString &text) const
{
    static const QString stars = QStringLiteral("********");
    QString masked = text;
    const QString key = apiKey();
    // Replacing an empty string would put stars between all the characters of the text.
    if (!key.isEmpty()) {
        masked.replace(key, stars);
        masked.replace(QString::fromLatin1(QUrl::toPercentEncoding(key)), stars);
    }
    static const QRegularExpression queryKey(QStringLiteral("(api_key=)[^&\\s#\"']*"),
                                             QRegularExpression::CaseInsensitiveOption);
    masked.replace(queryKey, QStringLiteral("\\1") + stars);
    return masked;
}

// Request paths begin with a slash, so the slashes at the end of the base are removed to avoid a
// double one.
QString Lorebank::apiBaseURL() const
{
    QString base = address(m_config.apiBaseURL, LorebankConfiguration::defaultApiBaseURL);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// With size "w500" and poster path "/a b.jpg" the base is followed by "w500/a%20b.jpg"; slashes
// inside the path are left unencoded. An empty poster path gives an empty string, which
// getImageForURL() answers with a null image.
QString Lorebank::imageURL(const QString &posterPath, const QString &size) const
{
    if (posterPath.isEmpty())
        return {};
    QString base = address(m_config.imageBaseURL, LorebankConfiguration::defaultImageBaseURL);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString path = posterPath;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return base + size + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// Series and movies use different field names, so `kind` must match the search that gave the
// result; with the wrong one the title and date come out empty.
TMDbItemPtr Lorebank::itemFromSearchResult(const QVariantMap &r, int kind) const
{
    auto item = std::make_shared<TMDbItem>();
    item->kind = kind;
    item->internalBaseClassIdentifier = r.value(QStringLiteral("id")).toDouble();
    item->largePosterURL = imageURL(r.value(QStringLiteral("poster_path")).toString());
    item->overview = r.value(QStringLiteral("overview")).toString();
    if (kind == 1) {
        item->title = r.value(QStringLiteral("name")).toString();
        item->name = item->title;
        item->originalTitle = r.value(QStringLiteral("original_name")).toString();
        item->firstAirDate = dateOrNull(r.value(QStringLiteral("first_air_date")));
    } else {
        item->title = r.value(QStringLiteral("title")).toString();
        item->name = item->title;
        item->originalTitle = r.value(QStringLiteral("original_title")).toString();
        item->firstAirDate = dateOrNull(r.value(QStringLiteral("release_date")));
    }
    return item;
}

// Parts such as the credits are in the answer only if the request asked to have them appended.
// Without them the lists here come out empty and nothing fails.
TMDbInfoItemPtr Lorebank::infoItemFromDetails(const QVariantMap &d, int kind) const
{
    auto info = std::make_shared<TMDbInfoItem>();
    info->contentRatingCountryCode = m_config.contentRatingCountryCode;
    const bool tv = kind == 1;
    info->title = d.value(tv ? QStringLiteral("name") : QStringLiteral("title")).toString();
    info->originalTitle = d.value(tv ? QStringLiteral("original_name") : QStringLiteral("original_title")).toString();
    info->overview = d.value(QStringLiteral("overview")).toString();
    info->releaseDate = dateOrNull(d.value(tv ? QStringLiteral("first_air_date") : QStringLiteral("release_date")));
    info->imdbId = tv ? d.value(QStringLiteral("external_ids")).toMap().value(QStringLiteral("imdb_id")).toString()
                      : d.value(QStringLiteral("imdb_id")).toString();

    const QVariantList genres = d.value(QStringLiteral("genres")).toList();
    if (!genres.isEmpty())
        info->genre = genres.first().toMap().value(QStringLiteral("name")).toString();
    QStringList companies = uniqueNames(d.value(QStringLiteral("production_companies")).toList(), {});
    if (companies.isEmpty() && tv)
        companies = uniqueNames(d.value(QStringLiteral("networks")).toList(), {});
    info->studios = companies.join(QStringLiteral(", "));

    const QVariantMap credits = d.value(QStringLiteral("credits")).toMap();
    // The limit counts distinct names, so a cast member listed twice does not use up two of the 15
    // places.
    info->actorNames = uniqueNames(credits.value(QStringLiteral("cast")).toList(), {}, 15);
    const QVariantList crew = credits.value(QStringLiteral("crew")).toList();
    info->directorNames = uniqueNames(crew, {QStringLiteral("Director")});
    info->producerNames = uniqueNames(crew, {QStringLiteral("Producer")});
    info->screenwriterNames
        = uniqueNames(crew, {QStringLiteral("Screenplay"), QStringLiteral("Writer"), QStringLiteral("Teleplay")});
    if (tv && info->producerNames.isEmpty())
        info->producerNames = uniqueNames(d.value(QStringLiteral("created_by")).toList(), {});

    // The ratings sit in different places: "results" under "content_ratings" for a series,
    // "countries" under "releases" for a movie. getInfoForItem() renames the requested part to
    // suit.
    const QVariantList countries = tv
        ? d.value(QStringLiteral("content_ratings")).toMap().value(QStringLiteral("results")).toList()
        : d.value(QStringLiteral("releases")).toMap().value(QStringLiteral("countries")).toList();
    if (!countries.isEmpty()) {
        info->releases = std::make_shared<TMDbReleases>();
        info->releases->setCountries(countries);
    }
    return info;
}

// A missing, unreadable or non-positive year leaves the search unfiltered. An empty list with an
// empty failure text means that nothing matched or that the title was blank.
void Lorebank::searchForItemOfKind(int kind, const QString &title, const QVariant &year, ItemsHandler handler)
{
    QList<QPair<QString, QString>> query{{QStringLiteral("query"), title},
                                         {QStringLiteral("include_adult"), QStringLiteral("false")}};
    const int y = year.toInt();
    if (y > 0)
        query.append({kind == 1 ? QStringLiteral("first_air_date_year") : QStringLiteral("year"), QString::number(y)});
    const QString path = kind == 1 ? QStringLiteral("/search/tv") : QStringLiteral("/search/movie");
    if (title.trimmed().isEmpty()) {
        // The zero timer answers from the event loop, so callers can rely on the handler not
        // running before this method returns, as with a real request. The other early exits do the
        // same. With `this` as context, the call is dropped if the object is destroyed first.
        QTimer::singleShot(0, this, [handler] { handler({}, QString()); });
        return;
    }
    getJson(path, query, [this, handler, kind](const std::optional<QVariantMap> &answer, const QString &failure) {
        QList<TMDbItemPtr> items;
        if (answer) {
            for (const QVariant &r : answer->value(QStringLiteral("results")).toList()) {
                const QVariantMap m = r.toMap();
                // The detail lookups refuse identifiers of 0 or less, so a result without a usable
                // one is left out of the list.
                if (m.value(QStringLiteral("id")).toDouble() > 0)
                    items.append(itemFromSearchResult(m, kind));
            }
        }
        handler(items, failure);
    });
}

void Lorebank::getImageForURL(const QString &url, ImageHandler handler)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    // An empty address has no scheme and ends here too.
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QTimer::singleShot(0, this, [handler] { handler(QImage()); });
        return;
    }
    // `false` keeps the Authorization header off the image request and lets it follow redirects to
    // another host.
    getBytes(u, false, [handler](const std::optional<QByteArray> &bytes, const QString &) {
        QImage image;
        // A failed download and undecodable data look the same to the handler: a null image.
        if (bytes && !image.loadFromData(*bytes))
            qCWarning(lcLorebank, "The poster image could not be decoded");
        handler(image);
    });
}

void Lorebank::getInfoForItem(double identifier, int kind, const QString &appendToResponse, InfoHandler handler)
{
    if (identifier <= 0) {
        QTimer::singleShot(0, this, [handler] { handler(nullptr); });
        return;
    }
    const bool tv = kind == 1;
    // For a series "credits,releases" becomes "credits,content_ratings,external_ids", and an empty
    // list becomes "external_ids". For a movie the text is sent unchanged.
    QString append = appendToResponse;
    if (tv) {
        // The series' equivalent of the movie's parts: ratings and the IMDb identifier.
        append.replace(QLatin1String("releases"), QLatin1String("content_ratings"));
        if (!append.contains(QLatin1String("external_ids")))
            append += append.isEmpty() ? QStringLiteral("external_ids") : QStringLiteral(",external_ids");
    }
    QList<QPair<QString, QString>> query;
    if (!append.isEmpty())
        query.append({QStringLiteral("append_to_response"), append});
    const QString path = (tv ? QStringLiteral("/tv/") : QStringLiteral("/movie/")) + idText(identifier);
    getJson(path, query, [this, handler, kind](const std::optional<QVariantMap> &answer, const QString &) {
        // An answer without an "id" is treated like a failed request. The handler gets null in
        // both cases and no reason.
        if (!answer || !answer->contains(QStringLiteral("id"))) {
            handler(nullptr);
            return;
        }
        handler(infoItemFromDetails(*answer, kind));
    });
}

void Lorebank::getInfoForTVSeries(double identifier, const QVariant &season, const QVariant &episode,
                                  EpisodeHandler handler)
{
    bool seasonOk = false, episodeOk = false;
    const int s = season.toInt(&seasonOk);
    const int e = episode.toInt(&episodeOk);
    // Season 0 and episode 0 are accepted. The two flags matter because toInt() returns 0 for text
    // such as "two", which would otherwise pass as a valid number.
    if (identifier <= 0 || !season.isValid() || !episode.isValid() || !seasonOk || !episodeOk || s < 0 || e < 0) {
        QTimer::singleShot(0, this, [handler] { handler({}); });
        return;
    }
    // Identifier 1234, season 1 and episode 2 give "/tv/1234/season/1/episode/2".
    const QString path = QStringLiteral("/tv/%1/season/%2/episode/%3").arg(idText(identifier)).arg(s).arg(e);
    getJson(path, {}, [handler](const std::optional<QVariantMap> &answer, const QString &) {
        handler(answer.value_or(QVariantMap()));
    });
}

// The handler can't tell a failed request from a series without ratings: both give an empty list.
void Lorebank::getContentRatingsForTVSeries(double identifier, RatingsHandler handler)
{
    if (identifier <= 0) {
        QTimer::singleShot(0, this, [handler] { handler({}); });
        return;
    }
    getJson(QStringLiteral("/tv/%1/content_ratings").arg(idText(identifier)), {},
            [handler](const std::optional<QVariantMap> &answer, const QString &) {
                handler(answer ? answer->value(QStringLiteral("results")).toList() : QVariantList());
            });
}

// `query` is taken by value because the language and, with a v3 key, the key are added to it here.
// Without a key nothing is sent.
void Lorebank::getJson(const QString &path, QList<QPair<QString, QString>> query, JsonHandler handler)
{
    const QString key = apiKey();
    if (key.isEmpty()) {
        qCInfo(lcLorebank, "No TMDb API key: the lookup %s is skipped", qPrintable(path));
        QTimer::singleShot(0, this, [handler] { handler(std::nullopt, tr("No TMDb API key is set.")); });
        return;
    }
    // Accepts "en" or "en-US"; with other text the language parameter is left out.
    static const QRegularExpression languageCode(QStringLiteral("^[A-Za-z]{2}(-[A-Za-z]{2})?$"));
    const QString language = m_config.metadataLanguageCode.trimmed();
    if (languageCode.match(language).hasMatch())
        query.append({QStringLiteral("language"), language});
    // A bearer token stays out of the address; startRequest() puts it into the header.
    if (!isBearerToken(key))
        query.prepend({QStringLiteral("api_key"), key});

    // Names and values are encoded one by one, so that "&" or "+" in a title can't be read as a
    // separator or a space: "Romeo + Juliet" is sent as "Romeo%20%2B%20Juliet".
    QByteArray encoded;
    for (const auto &[name, value] : query) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url(apiBaseURL() + path);
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid()) {
        qCWarning(lcLorebank, "Invalid TMDb address %s", qPrintable(maskSecrets(url.toString())));
        QTimer::singleShot(0, this, [handler] { handler(std::nullopt, tr("The TMDb address is not valid.")); });
        return;
    }
    getBytes(url, true, [this, handler, url](const std::optional<QByteArray> &bytes, const QString &failure) {
        if (!bytes) {
            handler(std::nullopt, failure);
            return;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
        // Valid JSON that is not an object, such as an array, is refused as well, because the
        // handlers expect a map.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            qCWarning(lcLorebank, "Malformed answer from %s: %s", qPrintable(maskSecrets(url.toString())),
                      qPrintable(error.errorString()));
            handler(std::nullopt, tr("TMDb's answer can't be read."));
            return;
        }
        handler(doc.object().toVariantMap(), QString());
    });
}

// The lambda holds copies of the arguments, since a call from another thread only queues it and
// returns before it runs. The `true` allows the first attempt one retry.
void Lorebank::getBytes(const QUrl &url, bool withKey, BytesHandler handler)
{
    // The network manager lives on this object's thread; requests start there.
    QMetaObject::invokeMethod(
        this, [this, url, withKey, handler] { startRequest(url, withKey, true, handler); },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void Lorebank::startRequest(const QUrl &url, bool withKey, bool mayRetry, BytesHandler handler)
{
    QNetworkRequest request(url);
    // This limits the time without any data, not the whole transfer. When it runs out, Qt cancels
    // the request, which failureText() reports as no answer in time.
    request.setTransferTimeout(m_timeoutMs);
    request.setRawHeader("Accept", withKey ? "application/json" : "image/*");
    // Requests that carry the key follow redirects only within the same site.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         withKey ? QNetworkRequest::SameOriginRedirectPolicy
                                 : QNetworkRequest::NoLessSafeRedirectPolicy);
    if (withKey) {
        const QString key = apiKey();
        if (isBearerToken(key))
            request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    }
    const QString shown = maskSecrets(url.toString());
    qCDebug(lcLorebank, "GET %s", qPrintable(shown));

    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxAnswerBytes) {
            // Must be set before abort(), which emits finished() at once; failureText() reads it
            // there to tell this case from a timeout.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, withKey, mayRetry, handler, shown] {
        // The reply is still emitting its signal here, so it can only be deleted later.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // On the first 429 the handler is not called yet; it waits for the second attempt. That
        // one runs with mayRetry false, so another 429 is reported as a failure.
        if (status == 429 && mayRetry) {
            const int wait = retryAfterSeconds(reply->rawHeader("Retry-After"));
            qCInfo(lcLorebank, "Rate limited by %s; trying again in %d s", qPrintable(shown), wait);
            QPointer<Lorebank> self(this);
            QTimer::singleShot(wait * 1000, this, [self, url, withKey, handler] {
                if (self)
                    self->startRequest(url, withKey, false, handler);
            });
            return;
        }
        // The status is 0 when no HTTP answer arrived, and then reply->error() alone decides. A
        // redirect that was not followed leaves a 3xx status and fails here as well.
        if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status >= 300))) {
            // Qt's error text can quote the full address, including a v3 key in its query, so it
            // is masked too.
            qCWarning(lcLorebank, "Request %s failed: %s (HTTP %d)", qPrintable(shown),
                      qPrintable(maskSecrets(reply->errorString())), status);
            handler(std::nullopt, failureText(*reply, status));
            return;
        }
        handler(reply->readAll(), QString());
    });
}

// The order of the tests matters. An answer cut off for its size usually has status 200 and a
// cancelled error, so the "tooLarge" mark is checked before both; otherwise the text would speak
// of HTTP error 200.
QString Lorebank::failureText(const QNetworkReply &reply, int status) const
{
    if (reply.property("tooLarge").toBool())
        return tr("TMDb's answer is too large.");
    if (status != 0)
        return tr("TMDb answered with HTTP error %1.").arg(status);
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return tr("TMDb did not answer in time.");
    return tr("TMDb can't be reached: %1.").arg(maskSecrets(reply.errorString()));
}
