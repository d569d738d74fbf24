#pragma once
// The movie database client (TMDb API v3 over QtNetwork). One shared instance lives on the
// main thread; calls from other threads are moved there. Every completion handler runs on
// the main thread, exactly once. Failures of any kind (no key, no network, HTTP errors,
// rate limiting, malformed answers, time-outs) complete with an empty result; a search also
// says why, so "nothing found" and "not asked" can be told apart.
//
// The client reads no settings: its caller passes the key, the addresses and the languages in
// a LorebankConfiguration. Without a key in it, the environment variable TMDB_API_KEY serves.
// The key never appears in a log line or error text: maskSecrets() hides it.
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbItem.h"

#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <QVariantMap>

#include <functional>
#include <optional>

class QNetworkReply;

// What the client is told by its caller. An empty address means the built-in one below.
struct LorebankConfiguration {
    static inline const QString defaultApiBaseURL = QStringLiteral("https://api.themoviedb.org/3");
    static inline const QString defaultImageBaseURL = QStringLiteral("https://image.tmdb.org/t/p/");
    static inline const QString defaultWebBaseURL = QStringLiteral("https://www.themoviedb.org");
    static inline const QString defaultImdbWebBaseURL = QStringLiteral("https://www.imdb.com");

    QString apiKey;
    QString apiBaseURL = defaultApiBaseURL;
    QString imageBaseURL = defaultImageBaseURL;
    QString webBaseURL = defaultWebBaseURL;
    QString imdbWebBaseURL = defaultImdbWebBaseURL;
    QString metadataLanguageCode; // "de", "pt-BR"; anything else is not sent
    QString contentRatingCountryCode; // whose rating info items give; empty: "US"
};

class Lorebank : public QObject {
    Q_OBJECT
public:
    // `failure`: empty when the database answered (with matches or none), else a short text
    // for the user saying why it could not be asked (never with the key in it).
    using ItemsHandler = std::function<void(const QList<TMDbItemPtr> &, const QString &failure)>;
    using ImageHandler = std::function<void(const QImage &)>;
    using InfoHandler = std::function<void(const TMDbInfoItemPtr &)>;
    using EpisodeHandler = std::function<void(const QVariantMap &)>;
    using RatingsHandler = std::function<void(const QVariantList &)>;

    static constexpr int DefaultTimeoutMs = 10000;
    static constexpr int MaxRetryAfterSeconds = 10;

    // The shared instance, made on first use (on the main thread).
    static Lorebank &sharedLorebank();

    explicit Lorebank(QObject *parent = nullptr);
    ~Lorebank() override;

    const LorebankConfiguration &configuration() const { return m_config; }
    void setConfiguration(const LorebankConfiguration &configuration) { m_config = configuration; }

    QVariantMap searchDictionaryFromFilename(const QString &fileName) const;

    // kind 1 searches television series, any other kind movies. `year` may be invalid or 0.
    void searchForItemOfKind(int kind, const QString &title, const QVariant &year, ItemsHandler handler);
    // Only http and https addresses are fetched; a null image on failure.
    void getImageForURL(const QString &url, ImageHandler handler);
    // Movie details with `appendToResponse` ("credits,images,releases"); for kind 1 the series
    // details with its credits, images, content ratings and external identifiers. Null on failure.
    void getInfoForItem(double identifier, int kind, const QString &appendToResponse, InfoHandler handler);
    // The episode as TMDb gives it ("name", "overview", "air_date", ...); empty on failure or
    // when `season` or `episode` is absent.
    void getInfoForTVSeries(double identifier, const QVariant &season, const QVariant &episode, EpisodeHandler handler);
    // The series' ratings, one {"iso_3166_1", "rating"} map per country; empty on failure.
    void getContentRatingsForTVSeries(double identifier, RatingsHandler handler);

    // True when a key is configured (configuration or environment).
    bool hasApiKey() const;
    // `text` with the API key (and any api_key query value) replaced by asterisks.
    QString maskSecrets(const QString &text) const;

    // Transfer time-out of each request (10 s by default).
    void setRequestTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int requestTimeout() const { return m_timeoutMs; }

    // Address of a poster image of the given size ("w500", "original") below the image base.
    QString imageURL(const QString &posterPath, const QString &size = QStringLiteral("w500")) const;
    QString apiBaseURL() const;

    // Parsers of TMDb answers, public for the command line and tests.
    TMDbItemPtr itemFromSearchResult(const QVariantMap &result, int kind) const;
    TMDbInfoItemPtr infoItemFromDetails(const QVariantMap &details, int kind) const;

private:
    // Failures come with a short text for the user, as ItemsHandler's.
    using BytesHandler = std::function<void(const std::optional<QByteArray> &, const QString &failure)>;
    using JsonHandler = std::function<void(const std::optional<QVariantMap> &, const QString &failure)>;
    void getJson(const QString &path, QList<QPair<QString, QString>> query, JsonHandler handler);
    void getBytes(const QUrl &url, bool withKey, BytesHandler handler);
    void startRequest(const QUrl &url, bool withKey, bool mayRetry, BytesHandler handler);
    // Why a finished request gave nothing, for the user.
    QString failureText(const QNetworkReply &reply, int status) const;

    QString apiKey() const;
    QString address(const QString &configured, const QString &builtIn) const;

    LorebankConfiguration m_config;
    QNetworkAccessManager *m_network = nullptr;
    int m_timeoutMs = DefaultTimeoutMs;
};
