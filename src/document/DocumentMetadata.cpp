/*
 * Looks up a movie or episode in the movie database and keeps the answer in properties that signal
 * their changes. A query is parsed into a search dictionary; the first match becomes the current
 * item, the others go to the result list, and the item's identifier then fetches the details, with
 * episode and ratings for a series. Completions first check a QPointer, since the object may be
 * gone when they run. Requests are bracketed by requestStarted() and requestFinished(), and
 * follow-ups start before their parent finishes, so the count reaches zero only at the end of the
 * chain. User edits replace the shared items with changed copies.
 */
#include "document/DocumentMetadata.h"

#include "platform/lorebank/Lorebank.h"
#include "platform/system/Workspace.h"
#include "settings/Settings.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Sections requested together with the details, so that one answer brings them all.
const QString kDetailsToAppend = QStringLiteral("credits,images,releases");

// The web site's address from the setting: a host alone gets the secure scheme.
QString webBase(const SettingKey &key, const QString &fallback)
{
    QString base = Settings::instance().stringValue(key).trimmed();
    // A setting of nothing but spaces counts as unset, because it was trimmed above.
    if (base.isEmpty())
        base = fallback;
    if (!base.contains(QLatin1String("://")))
        base.prepend(QStringLiteral("https://"));
    // The callers append paths that begin with a slash, so trailing ones would double it.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// The number stored under `key`, or none when the key is missing or its value does not convert:
// the text "05" gives 5, "x" gives none, and a stored 0 stays a real 0.
std::optional<int> intValue(const QVariantMap &map, const QString &key)
{
    bool ok = false;
    const int v = map.value(key).toInt(&ok);
    return map.contains(key) && ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

// A client passed in is only pointed to and never deleted here, so it must outlive this object.
DocumentMetadata::DocumentMetadata(Lorebank *lorebank, QObject *parent)
    : QObject(parent)
    , m_lorebank(lorebank)
    , m_openUrl([](const QUrl &url) { return Workspace::openURL(url); })
{
}

DocumentMetadata::~DocumentMetadata() = default;

// Reads the settings afresh on each call and passes them on as they are, without the trimming and
// default addresses that webBase() applies to page links.
LorebankConfiguration lorebankConfigurationFromSettings()
{
    const Settings &settings = Settings::instance();
    LorebankConfiguration configuration;
    configuration.apiKey = settings.stringValue(SettingsKeys::tmdbApiKey);
    configuration.apiBaseURL = settings.stringValue(SettingsKeys::tmdbApiBaseURL);
    configuration.imageBaseURL = settings.stringValue(SettingsKeys::tmdbImageBaseURL);
    configuration.webBaseURL = settings.stringValue(SettingsKeys::tmdbWebBaseURL);
    configuration.imdbWebBaseURL = settings.stringValue(SettingsKeys::imdbWebBaseURL);
    configuration.metadataLanguageCode = settings.stringValue(SettingsKeys::preferredMetadataLanguageCode);
    configuration.contentRatingCountryCode = settings.stringValue(SettingsKeys::preferredContentRatingCountryCode);
    return configuration;
}

// Picks the given client or the shared one and pushes the present settings into it on each call,
// so a key or language changed between two requests counts from the next one. This replaces
// whatever configuration the client had before.
Lorebank &DocumentMetadata::lorebank() const
{
    Lorebank &client = m_lorebank ? *m_lorebank : Lorebank::sharedLorebank();
    client.setConfiguration(lorebankConfigurationFromSettings());
    return client;
}

// Goes through lorebank() so that a key just entered in the settings counts at once.
bool DocumentMetadata::hasApiKey() const { return lorebank().hasApiKey(); }

QString DocumentMetadata::placeholderResultTitle() { return tr("No more search results found"); }

QString DocumentMetadata::missingApiKeyHint()
{
    return tr("Add a TMDb API key in the settings to look up movie information.");
}

// Pads both numbers to at least two digits: season 1 and episode 12 give `s01e12`, while season
// 100 stays `s100`. The result is written like a file name because searchForMetadata() parses its
// query as one.
QString DocumentMetadata::televisionQueryText(const QString &originalTitle, int season, int episode)
{
    return QStringLiteral("%1.s%2e%3")
        .arg(originalTitle)
        .arg(season, 2, 10, QLatin1Char('0'))
        .arg(episode, 2, 10, QLatin1Char('0'));
}

// Builds a link for kinds 0 and 1 only: identifier 42 of kind 1 ends in `/tv/42`. Anything else
// gives an invalid URL, which showOnTMDb() takes as nothing to open.
QUrl DocumentMetadata::tmdbPageURL(const TMDbItemPtr &item)
{
    // An item that matched nothing (identifier 0) has no page.
    if (!item || (item->kind != 0 && item->kind != 1) || item->internalBaseClassIdentifier < 1)
        return {};
    const QString base = webBase(SettingsKeys::tmdbWebBaseURL, LorebankConfiguration::defaultWebBaseURL);
    const QString path = item->kind == 0 ? QStringLiteral("/movie/%1") : QStringLiteral("/tv/%1");
    return QUrl(base + path.arg(qint64(item->internalBaseClassIdentifier)));
}

// Percent-encoding turns `a/b?c` into `a%2Fb%3Fc`, so the identifier can't add a path level or a
// query. Strict mode makes QUrl reject a malformed address instead of repairing it, and the caller
// then opens nothing.
QUrl DocumentMetadata::imdbPageURL(const TMDbInfoItemPtr &info)
{
    if (!info || info->imdbId.trimmed().isEmpty())
        return {};
    const QString base = webBase(SettingsKeys::imdbWebBaseURL, LorebankConfiguration::defaultImdbWebBaseURL);
    // The identifier comes from the network: it can only ever be one path segment.
    return QUrl(base + QStringLiteral("/title/") + QString::fromLatin1(QUrl::toPercentEncoding(info->imdbId.trimmed())),
                QUrl::StrictMode);
}

void DocumentMetadata::setUpForMovieFile(const QString &filePath)
{
    // Only the last suffix is dropped: `Show.s01e02.mkv` gives `Show.s01e02`, so the season and
    // episode numbers still reach the parser.
    const QString title = QFileInfo(filePath).completeBaseName();
    if (Settings::instance().boolValue(SettingsKeys::automaticallyFetchMetadata))
        startMetadataLookup(title);
    else
        makeEmptyMovieItem(title);
}

void DocumentMetadata::startMetadataLookup(const QString &title)
{
    // Stored before the search, which reads it for the title of the empty item.
    setMovieTitle(title);
    searchForMetadata(title);
}

// Gives the user something to edit, since setVideoKind() does nothing without a current item.
// Poster, rating and search results stay as they were.
void DocumentMetadata::makeEmptyMovieItem(const QString &title)
{
    setMovieTitle(title);
    auto item = std::make_shared<TMDbItem>();
    item->kind = 0;
    auto info = std::make_shared<TMDbInfoItem>();
    info->title = title;
    setCurrentTMDbItem(item);
    setCurrentTMDbInfoItem(info);
}

// Drops the old poster and details at once but keeps the old item until the answer arrives. An
// empty query returns before that and changes nothing.
void DocumentMetadata::searchForMetadata(const QString &query)
{
    if (query.isEmpty())
        return;
    setCurrentPoster(QImage());
    setCurrentTMDbInfoItem(nullptr);

    // The dictionary also travels with the completion, because the episode lookup needs its
    // season, episode and title later.
    const QVariantMap dict = lorebank().searchDictionaryFromFilename(query);
    // The remembered file title wins over the query, so a fruitless search for an edited title
    // falls back to the file's name. It is fixed now, before the answer arrives.
    const QString emptyTitle = m_movieTitle.isEmpty() ? query : m_movieTitle;
    QPointer<DocumentMetadata> self(this);
    // Counted before the call, so that even a completion run at once finds its request counted.
    requestStarted();
    lorebank().searchForItemOfKind(
        dict.value(QStringLiteral("kind")).toInt(), dict.value(QStringLiteral("title")).toString(),
        dict.value(QStringLiteral("year")),
        [self, dict, emptyTitle](const QList<TMDbItemPtr> &items, const QString &failure) {
            if (!self)
                return;
            if (!items.isEmpty()) {
                QVariantList others;
                if (items.size() == 1) {
                    // A single match leaves no others to offer. This entry is a map and not a
                    // TMDbItemPtr, so pickedAnotherSearchResult() ignores it.
                    others.append(QVariantMap{{QStringLiteral("title"), placeholderResultTitle()}});
                } else {
                    // Starts at 1 because the first match becomes the current item: of three
                    // matches, the second and third are listed.
                    for (int i = 1; i < items.size(); ++i)
                        others.append(QVariant::fromValue(items.at(i)));
                }
                self->setSearchResults(others);
                // Must come before setupTMDbInfoItemForSearchDict(), which takes the item to fetch
                // from this property.
                self->setCurrentTMDbItem(items.first());
                self->setSearchResultsFailureString(QString());
                // Set by the first search with a match and not cleared afterwards, so the signal
                // is sent at most once.
                if (!self->m_metadataFromTMDb) {
                    self->m_metadataFromTMDb = true;
                    Q_EMIT self->metadataFromTMDbChanged();
                }
                self->setupTMDbInfoItemForSearchDict(dict);
            } else {
                // Details with just a title, together with a blank item, so that an earlier match
                // doesn't stay on show.
                auto info = std::make_shared<TMDbInfoItem>();
                info->title = emptyTitle;
                self->setCurrentTMDbItem(std::make_shared<TMDbItem>());
                self->setCurrentTMDbInfoItem(info);
                // Nothing found leaves no text; a database that couldn't be asked says why.
                if (!self->lorebank().hasApiKey())
                    self->setSearchResultsFailureString(missingApiKeyHint());
                else if (!failure.isEmpty())
                    self->setSearchResultsFailureString(failure);
            }
            // Comes after the follow-ups have started. With a poster and details still outstanding
            // the count is 3 here and drops to 2, so the lookup stays in progress.
            self->requestFinished();
        });
}

void DocumentMetadata::searchForMetadataFromCurrentTitle()
{
    const TMDbInfoItemPtr info = m_currentTMDbInfoItem;
    if (!info)
        return;
    QString text = info->title;
    if (m_currentTMDbItem && m_currentTMDbItem->kind == 1) {
        // An info item that never came from a series (the user changed the kind) has no
        // original title yet: its title names the series.
        const QString series = info->originalTitle.isEmpty() ? info->title : info->originalTitle;
        // After an episode answer the title is the episode's name and the original title the
        // series, so the series is what gets searched. Missing numbers become 0: Show without them
        // gives `Show.s00e00`.
        text = televisionQueryText(series, info->season.value_or(0), info->episode.value_or(0));
    }
    searchForMetadata(text);
}

void DocumentMetadata::pickedAnotherSearchResult(const QVariant &representedObject)
{
    if (!representedObject.canConvert<TMDbItemPtr>())
        return;
    const TMDbItemPtr item = representedObject.value<TMDbItemPtr>();
    // A variant can hold the right pointer type and still be null.
    if (!item)
        return;
    setCurrentTMDbItem(item);
    // The season and episode of the last query belonged to the earlier match, so none are passed
    // on.
    setupTMDbInfoItemForSearchDict({});
}

// Sends up to four requests: poster and details first, then for a series the episode and the
// ratings once the details have arrived, because their answers are written into the details. The
// completions hold `item`, so the follow-ups ask for the same series even if the current item has
// changed.
void DocumentMetadata::setupTMDbInfoItemForSearchDict(const QVariantMap &searchDict)
{
    const TMDbItemPtr item = m_currentTMDbItem;
    if (!item)
        return;
    QPointer<DocumentMetadata> self(this);
    Lorebank &client = lorebank();

    if (!item->largePosterURL.isEmpty()) {
        requestStarted();
        client.getImageForURL(item->largePosterURL, [self](const QImage &image) {
            if (!self)
                return;
            self->setCurrentPoster(image);
            self->requestFinished();
        });
    }

    requestStarted();
    client.getInfoForItem(
        item->internalBaseClassIdentifier, item->kind, kDetailsToAppend,
        [self, item, searchDict](const TMDbInfoItemPtr &received) {
            if (!self)
                return;
            // A null answer leaves the details alone, but the request is still counted as finished
            // below.
            if (received) {
                self->setCurrentTMDbInfoItem(received);
                const QString rating = received->contentRating();
                if (!rating.isEmpty())
                    self->setCurrentContentRating(rating);

                // The two follow-ups may answer in either order: one writes texts, date and
                // numbers, the other only the releases.
                if (item->kind == 1) {
                    Lorebank &client = self->lorebank();
                    self->requestStarted();
                    // A season or episode missing from the dictionary is passed as an invalid
                    // QVariant.
                    client.getInfoForTVSeries(
                        item->internalBaseClassIdentifier, searchDict.value(QStringLiteral("season")),
                        searchDict.value(QStringLiteral("episode")), [self, searchDict](const QVariantMap &episode) {
                            if (!self)
                                return;
                            // A failed episode lookup leaves the series' details as they are.
                            if (!episode.isEmpty()) {
                                const QString seriesTitle = searchDict.value(QStringLiteral("title")).toString();
                                // The details are changed in place here and not through a setter,
                                // so the signal has to be sent by hand.
                                if (const TMDbInfoItemPtr info = self->m_currentTMDbInfoItem) {
                                    info->overview = episode.value(QStringLiteral("overview")).toString();
                                    info->season = intValue(searchDict, QStringLiteral("season"));
                                    info->episode = intValue(searchDict, QStringLiteral("episode"));
                                    const QVariant airDate = episode.value(QStringLiteral("air_date"));
                                    info->releaseDate = airDate.isNull() ? QString() : airDate.toString();
                                    // For episode "Pilot" of Show, the title becomes "Pilot" and
                                    // the original title "Show", the form that
                                    // searchForMetadataFromCurrentTitle() reads back.
                                    info->title = episode.value(QStringLiteral("name")).toString();
                                    info->originalTitle = seriesTitle;
                                    Q_EMIT self->currentTMDbInfoItemChanged();
                                }
                                if (const TMDbItemPtr current = self->m_currentTMDbItem) {
                                    current->title = episode.value(QStringLiteral("name")).toString();
                                    current->name = seriesTitle;
                                    Q_EMIT self->currentTMDbItemChanged();
                                }
                                Q_EMIT self->metadataContentChanged();
                            }
                            self->requestFinished();
                        });

                    self->requestStarted();
                    client.getContentRatingsForTVSeries(
                        item->internalBaseClassIdentifier, [self, received](const QVariantList &ratings) {
                            if (!self)
                                return;
                            // No answer keeps the ratings that came with the details.
                            if (!ratings.isEmpty()) {
                                auto releases = std::make_shared<TMDbReleases>();
                                if (const TMDbInfoItemPtr info = self->m_currentTMDbInfoItem) {
                                    info->releases = releases;
                                    Q_EMIT self->currentTMDbInfoItemChanged();
                                }
                                releases->setCountries(ratings);
                                const QString rating = received->contentRating();
                                if (!rating.isEmpty())
                                    self->setCurrentContentRating(rating);
                            }
                            self->requestFinished();
                        });
                }
                Q_EMIT self->metadataContentChanged();
            }
            // Last for the same reason as in the search: the series follow-ups are already
            // counted, so the count can't touch zero between the details and them.
            self->requestFinished();
        });
}

void DocumentMetadata::showOnTMDb()
{
    const QUrl url = tmdbPageURL(m_currentTMDbItem);
    // Calling an empty std::function throws, hence the second test.
    if (url.isValid() && m_openUrl)
        m_openUrl(url);
}

// Works from the details and not from the item, because the identifier is stored there; without
// details nothing opens.
void DocumentMetadata::showMovieOnIMDB()
{
    const QUrl url = imdbPageURL(m_currentTMDbInfoItem);
    if (url.isValid() && m_openUrl)
        m_openUrl(url);
}

// Edits a copy because the result list, running completions and export jobs may share the old
// item. An unchanged kind sends no signal.
void DocumentMetadata::setVideoKind(int kind)
{
    if (!m_currentTMDbItem || m_currentTMDbItem->kind == kind)
        return;
    auto edited = std::make_shared<TMDbItem>(*m_currentTMDbItem);
    edited->kind = kind;
    setCurrentTMDbItem(edited);
}

// Copies the details, or starts from blank ones, applies `edit` and makes the copy current, which
// sends the change signal. `edit` runs before this returns, so the setters' lambdas can capture
// their arguments by reference.
void DocumentMetadata::editInfoItem(const std::function<void(TMDbInfoItem &)> &edit)
{
    auto edited = m_currentTMDbInfoItem ? std::make_shared<TMDbInfoItem>(*m_currentTMDbInfoItem)
                                        : std::make_shared<TMDbInfoItem>();
    edit(*edited);
    setCurrentTMDbInfoItem(edited);
}

// With details present, an equal value changes nothing and sends no signal. Without them any
// value, even an empty one, creates them. The other setters of edited details work the same way.
void DocumentMetadata::setEditedTitle(const QString &title)
{
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->title != title)
        editInfoItem([&](TMDbInfoItem &info) { info.title = title; });
}

void DocumentMetadata::setEditedOverview(const QString &overview)
{
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->overview != overview)
        editInfoItem([&](TMDbInfoItem &info) { info.overview = overview; });
}

void DocumentMetadata::setEditedReleaseDate(const QString &releaseDate)
{
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->releaseDate != releaseDate)
        editInfoItem([&](TMDbInfoItem &info) { info.releaseDate = releaseDate; });
}

void DocumentMetadata::setEditedDirectorNames(const QStringList &names)
{
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->directorNames != names)
        editInfoItem([&](TMDbInfoItem &info) { info.directorNames = names; });
}

void DocumentMetadata::setEditedOriginalTitle(const QString &originalTitle)
{
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->originalTitle != originalTitle)
        editInfoItem([&](TMDbInfoItem &info) { info.originalTitle = originalTitle; });
}

void DocumentMetadata::setEditedSeason(int season)
{
    // Converted before the comparison, so 0 or -1 counts as no change when the details have no
    // season.
    const std::optional<int> value = season > 0 ? std::optional<int>(season) : std::nullopt;
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->season != value)
        editInfoItem([&](TMDbInfoItem &info) { info.season = value; });
}

void DocumentMetadata::setEditedEpisode(int episode)
{
    // Same conversion as for the season: 3 is stored as 3, while 0 clears the number.
    const std::optional<int> value = episode > 0 ? std::optional<int>(episode) : std::nullopt;
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->episode != value)
        editInfoItem([&](TMDbInfoItem &info) { info.episode = value; });
}

void DocumentMetadata::setEditedActorNames(const QStringList &names)
{
    if (!m_currentTMDbInfoItem || m_currentTMDbInfoItem->actorNames != names)
        editInfoItem([&](TMDbInfoItem &info) { info.actorNames = names; });
}

// Signals without comparing, so setting the same pointer again still makes listeners reread the
// item.
void DocumentMetadata::setCurrentTMDbItem(const TMDbItemPtr &item)
{
    m_currentTMDbItem = item;
    Q_EMIT currentTMDbItemChanged();
}

void DocumentMetadata::setCurrentTMDbInfoItem(const TMDbInfoItemPtr &info)
{
    m_currentTMDbInfoItem = info;
    Q_EMIT currentTMDbInfoItemChanged();
}

void DocumentMetadata::setCurrentPoster(const QImage &poster)
{
    m_currentPoster = poster;
    Q_EMIT currentPosterChanged();
}

// Compares first, because a series can report the same rating twice, with its details and with its
// ratings answer.
void DocumentMetadata::setCurrentContentRating(const QString &rating)
{
    if (rating == m_currentContentRating)
        return;
    m_currentContentRating = rating;
    Q_EMIT currentContentRatingChanged();
}

void DocumentMetadata::setSearchResults(const QVariantList &results)
{
    m_searchResults = results;
    Q_EMIT searchResultsChanged();
}

void DocumentMetadata::setSearchResultsFailureString(const QString &text)
{
    if (text == m_searchResultsFailureString)
        return;
    m_searchResultsFailureString = text;
    Q_EMIT searchResultsFailureStringChanged();
}

void DocumentMetadata::requestStarted()
{
    // The old count is tested, so only the step from 0 to 1 signals; further requests join the
    // running lookup.
    if (m_pendingRequests++ == 0)
        Q_EMIT lookupInProgressChanged();
}

void DocumentMetadata::requestFinished()
{
    // The first test keeps the count from going below zero. Going from 2 to 1 is silent; going
    // from 1 to 0 sends both signals, and listeners already see lookupInProgress() as false.
    if (m_pendingRequests > 0 && --m_pendingRequests == 0) {
        Q_EMIT lookupInProgressChanged();
        Q_EMIT lookupFinished();
    }
}
