#pragma once
// A document's online metadata: the lookup of its movie in the movie database and what came
// back (matched item, details, poster, rating, other results). Owned by the Document, which
// forwards its lookup operations and properties here. Main thread only; the lookup
// completions write the properties directly. No widgets.
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbItem.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class Lorebank;
struct LorebankConfiguration;

// The movie database client's configuration as the settings give it (key, addresses,
// metadata language, rating country).
LorebankConfiguration lorebankConfigurationFromSettings();

class DocumentMetadata : public QObject {
    Q_OBJECT
    Q_PROPERTY(TMDbItemPtr currentTMDbItem READ currentTMDbItem WRITE setCurrentTMDbItem NOTIFY currentTMDbItemChanged)
    Q_PROPERTY(TMDbInfoItemPtr currentTMDbInfoItem READ currentTMDbInfoItem WRITE setCurrentTMDbInfoItem NOTIFY
                   currentTMDbInfoItemChanged)
    Q_PROPERTY(QImage currentPoster READ currentPoster WRITE setCurrentPoster NOTIFY currentPosterChanged)
    Q_PROPERTY(QString currentContentRating READ currentContentRating WRITE setCurrentContentRating NOTIFY
                   currentContentRatingChanged)
    Q_PROPERTY(QVariantList searchResults READ searchResults WRITE setSearchResults NOTIFY searchResultsChanged)
    Q_PROPERTY(QString searchResultsFailureString READ searchResultsFailureString WRITE setSearchResultsFailureString
                   NOTIFY searchResultsFailureStringChanged)
    Q_PROPERTY(bool metadataFromTMDb READ metadataFromTMDb NOTIFY metadataFromTMDbChanged)
    Q_PROPERTY(bool lookupInProgress READ lookupInProgress NOTIFY lookupInProgressChanged)

public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    // `lorebank` null: the shared instance.
    explicit DocumentMetadata(Lorebank *lorebank = nullptr, QObject *parent = nullptr);
    ~DocumentMetadata() override;

    // Window set-up with the movie's file name or path: a search for the file name without
    // its extension when `automaticallyFetchMetadata` is on, else makeEmptyMovieItem().
    void setUpForMovieFile(const QString &filePath);
    // Remembers `title` (the file name without its extension) and searches for it.
    void startMetadataLookup(const QString &title);
    // An empty movie item and an info item titled `title`; no search.
    void makeEmptyMovieItem(const QString &title);
    // The movie's file name without its extension: the title of the empty item made when a
    // search finds nothing.
    void setMovieTitle(const QString &title) { m_movieTitle = title; }
    QString movieTitle() const { return m_movieTitle; }

    // The lookup operations.
    void searchForMetadata(const QString &query);
    void searchForMetadataFromCurrentTitle();
    // `representedObject`: the selected result of the results pop-up (a TMDbItemPtr); the
    // placeholder entry and anything else are ignored.
    void pickedAnotherSearchResult(const QVariant &representedObject);
    // `searchDict` empty: none (after choosing another result).
    void setupTMDbInfoItemForSearchDict(const QVariantMap &searchDict);
    void showOnTMDb();
    void showMovieOnIMDB();

    // Addresses of the web pages; invalid when there is none for the item.
    static QUrl tmdbPageURL(const TMDbItemPtr &item);
    static QUrl imdbPageURL(const TMDbInfoItemPtr &info);
    // "Show.s01e02" for the series Show, season 1, episode 2.
    static QString televisionQueryText(const QString &originalTitle, int season, int episode);
    static QString placeholderResultTitle();
    // The hint shown instead of results when no API key is configured.
    static QString missingApiKeyHint();

    // Whether the movie database client has a key to ask with (settings or environment).
    bool hasApiKey() const;
    // How web pages are opened; Workspace::openURL by default.
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    TMDbItemPtr currentTMDbItem() const { return m_currentTMDbItem; }
    TMDbInfoItemPtr currentTMDbInfoItem() const { return m_currentTMDbInfoItem; }
    QImage currentPoster() const { return m_currentPoster; }
    QString currentContentRating() const { return m_currentContentRating; }
    QVariantList searchResults() const { return m_searchResults; }
    QString searchResultsFailureString() const { return m_searchResultsFailureString; }
    bool metadataFromTMDb() const { return m_metadataFromTMDb; }
    // True while answers of a started lookup are outstanding.
    bool lookupInProgress() const { return m_pendingRequests > 0; }

    // The user's corrections. Each one replaces the item or the details with an edited copy,
    // so export jobs queued before keep what they were made with; later exports tag the edit.
    // The kind of video (0 movie, 1 television episode, 2 to 4 the further kinds); nothing
    // without a current item.
    void setVideoKind(int kind);
    void setEditedTitle(const QString &title);
    void setEditedOverview(const QString &overview);
    void setEditedReleaseDate(const QString &releaseDate);
    void setEditedDirectorNames(const QStringList &names);
    // The series of an episode, and its season and episode numbers (0 or less: none).
    void setEditedOriginalTitle(const QString &originalTitle);
    void setEditedSeason(int season);
    void setEditedEpisode(int episode);
    void setEditedActorNames(const QStringList &names);

    void setCurrentTMDbItem(const TMDbItemPtr &item);
    void setCurrentTMDbInfoItem(const TMDbInfoItemPtr &info);
    void setCurrentPoster(const QImage &poster);
    void setCurrentContentRating(const QString &rating);
    void setSearchResults(const QVariantList &results);
    void setSearchResultsFailureString(const QString &text);

Q_SIGNALS:
    void currentTMDbItemChanged();
    void currentTMDbInfoItemChanged();
    void currentPosterChanged();
    void currentContentRatingChanged();
    void searchResultsChanged();
    void searchResultsFailureStringChanged();
    void metadataFromTMDbChanged();
    void lookupInProgressChanged();
    // The details changed: a shown popover fits itself to its content.
    void metadataContentChanged();
    // Every answer of the lookups started so far has arrived.
    void lookupFinished();

private:
    Lorebank &lorebank() const;
    void editInfoItem(const std::function<void(TMDbInfoItem &)> &edit);
    void requestStarted();
    void requestFinished();

    Lorebank *m_lorebank = nullptr;
    UrlOpener m_openUrl;
    QString m_movieTitle;
    TMDbItemPtr m_currentTMDbItem;
    TMDbInfoItemPtr m_currentTMDbInfoItem;
    QImage m_currentPoster;
    QString m_currentContentRating;
    QVariantList m_searchResults;
    QString m_searchResultsFailureString;
    bool m_metadataFromTMDb = false;
    int m_pendingRequests = 0;
};
