// lumivane-cli lookup: the online metadata lookup of a document, for one movie file name.
#include "cli/CliCommand.h"

#include "document/DocumentMetadata.h"
#include "platform/lorebank/Lorebank.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// Turns one movie file name into a TMDb match and prints it as text or JSON. run() reads the
// arguments, gives the settings to the shared Lorebank, then has a DocumentMetadata do the lookup
// while a local event loop waits for it. The results come back through that object: matchMap and
// detailsMap shape them for JSON, printLine for text. The exit status is 2 for bad usage, 1
// without an API key or a match, and 0 with a match, even one whose details are missing.
const QString kUsage = QStringLiteral("usage: lumivane-cli lookup FILE [--json]");

// Only 1 means television. Any other number reads as a movie, and so does the 0 that toInt() gives
// when the search has no "kind" entry.
QString kindName(int kind) { return kind == 1 ? QStringLiteral("television") : QStringLiteral("movie"); }

// Dereferences item unchecked, so callers test the pointer first, as run() does for the match and
// for each other result.
QVariantMap matchMap(const TMDbItemPtr &item)
{
    return {{QStringLiteral("kind"), item->kind},
            {QStringLiteral("id"), qint64(item->internalBaseClassIdentifier)},
            {QStringLiteral("title"), item->title},
            {QStringLiteral("name"), item->name},
            {QStringLiteral("firstAirDate"), item->firstAirDate},
            {QStringLiteral("year"), item->year()},
            {QStringLiteral("posterURL"), item->largePosterURL},
            {QStringLiteral("tmdbPage"), DocumentMetadata::tmdbPageURL(item).toString()}};
}

// The rating is passed in because it comes from the DocumentMetadata, while its country is asked
// of info.
QVariantMap detailsMap(const TMDbInfoItemPtr &info, const QString &rating)
{
    QVariantMap m{{QStringLiteral("title"), info->title},
                  {QStringLiteral("originalTitle"), info->originalTitle},
                  {QStringLiteral("overview"), info->overview},
                  {QStringLiteral("releaseDate"), info->releaseDate},
                  {QStringLiteral("genre"), info->genre},
                  {QStringLiteral("studios"), info->studios},
                  {QStringLiteral("directors"), info->directorNames},
                  {QStringLiteral("cast"), info->actorNames},
                  {QStringLiteral("producers"), info->producerNames},
                  {QStringLiteral("screenwriters"), info->screenwriterNames},
                  {QStringLiteral("contentRating"), rating},
                  {QStringLiteral("contentRatingCountry"), info->ratingCountry()},
                  {QStringLiteral("imdbId"), info->imdbId}};
    // Tests whether a season is present, not whether it is nonzero. Without one the key is left
    // out instead of being written as null; the episode works the same way.
    if (info->season)
        m.insert(QStringLiteral("season"), *info->season);
    if (info->episode)
        m.insert(QStringLiteral("episode"), *info->episode);
    return m;
}

void printLine(const QString &label, const QString &value)
{
    // Pads the label to 15 columns, the length of "Original title:", so the values line up. The
    // value is filled in last, so a "%1" inside an overview text is printed as it stands.
    if (!value.isEmpty())
        cliOut(QStringLiteral("  %1 %2").arg(label + QLatin1Char(':'), -15).arg(value));
}

int run(const QStringList &args)
{
    bool json = false;
    QString file;
    for (const QString &a : args) {
        // An unknown option or a second file name ends in the usage message. A file whose name
        // begins with "--" has to be given with a path, such as ./--name.mkv.
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a.startsWith(QLatin1String("--")) || !file.isEmpty()) {
            cliErr(kUsage);
            return 2;
        } else {
            file = a;
        }
    }
    if (file.isEmpty()) {
        cliErr(kUsage);
        return 2;
    }

    // A movie file is searched for by its name without the extension, as a document does.
    const QFileInfo info(file);
    // For an existing file only the last suffix goes: Some.Movie.2010.mkv gives Some.Movie.2010. A
    // name that is no file here is kept whole, since cutting Some.Movie.2010 at its last dot would
    // lose the year.
    const QString title = info.isFile() ? info.completeBaseName() : info.fileName();
    Lorebank &lorebank = Lorebank::sharedLorebank();
    // Must come before the search and the key check below, which ask this same shared instance.
    lorebank.setConfiguration(lorebankConfigurationFromSettings());
    const QVariantMap search = lorebank.searchDictionaryFromFilename(title);
    if (!lorebank.hasApiKey()) {
        cliErr(
            QStringLiteral("lumivane-cli lookup: no TMDb API key. Set one with "
                           "\"lumivane-cli settings set tmdbApiKey KEY\" or the environment variable TMDB_API_KEY."));
        // Even without a key, --json prints an object with the parsed search, so the name parsing
        // can be looked at offline.
        if (json)
            cliOut(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap({{QStringLiteral("search"), search}}))
                                         .toJson(QJsonDocument::Indented))
                       .trimmed());
        return 1;
    }

    DocumentMetadata metadata;
    // Opens nothing and reports false, so the lookup can't bring up a web page from the command
    // line.
    metadata.setUrlOpener([](const QUrl &) { return false; });
    QEventLoop loop;
    // Connected before the lookup starts. If the lookup ends inside startMetadataLookup, quit()
    // does nothing to a loop that is not running yet, and exec() would then wait for a signal
    // already gone; hence the lookupInProgress() test.
    QObject::connect(&metadata, &DocumentMetadata::lookupFinished, &loop, &QEventLoop::quit);
    metadata.startMetadataLookup(title);
    if (metadata.lookupInProgress())
        loop.exec();

    // A failure text does not end the command; the exit status depends on the match alone.
    if (!metadata.searchResultsFailureString().isEmpty())
        cliErr(QStringLiteral("lumivane-cli lookup: ") + metadata.searchResultsFailureString());
    // The current item counts only when metadataFromTMDb() is true, and details are taken only
    // along with a match.
    const TMDbItemPtr match = metadata.metadataFromTMDb() ? metadata.currentTMDbItem() : nullptr;
    const TMDbInfoItemPtr details = match ? metadata.currentTMDbInfoItem() : nullptr;
    QVariantList others;
    for (const QVariant &v : metadata.searchResults()) {
        // A variant holding something else yields a null pointer and is skipped.
        if (const TMDbItemPtr other = v.value<TMDbItemPtr>())
            others.append(matchMap(other));
    }

    if (json) {
        QVariantMap out{{QStringLiteral("search"), search},
                        {QStringLiteral("match"), match ? QVariant(matchMap(match)) : QVariant()},
                        {QStringLiteral("details"),
                         details ? QVariant(detailsMap(details, metadata.currentContentRating())) : QVariant()},
                        {QStringLiteral("otherResults"), others}};
        cliOut(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(out)).toJson(QJsonDocument::Indented))
                   .trimmed());
        return match ? 0 : 1;
    }

    QString searchLine = QStringLiteral("Search: %1 \"%2\"")
                             .arg(kindName(search.value(QStringLiteral("kind")).toInt()),
                                  search.value(QStringLiteral("title")).toString());
    if (search.contains(QStringLiteral("year")))
        searchLine += QStringLiteral(", year %1").arg(search.value(QStringLiteral("year")).toInt());
    if (search.contains(QStringLiteral("season")))
        searchLine += QStringLiteral(", season %1").arg(search.value(QStringLiteral("season")).toInt());
    if (search.contains(QStringLiteral("episode")))
        searchLine += QStringLiteral(", episode %1").arg(search.value(QStringLiteral("episode")).toInt());
    cliOut(searchLine);
    if (!match) {
        cliOut(QStringLiteral("No match found."));
        return 1;
    }
    cliOut(QStringLiteral("Match: %1 (%2, TMDb id %3)")
               .arg(match->title, kindName(match->kind))
               .arg(qint64(match->internalBaseClassIdentifier)));
    if (details) {
        printLine(QStringLiteral("Title"), details->title);
        if (details->originalTitle != details->title)
            printLine(QStringLiteral("Original title"), details->originalTitle);
        // Needs both numbers, unlike the JSON, which writes either one alone.
        if (details->season && details->episode)
            printLine(QStringLiteral("Episode"),
                      QStringLiteral("season %1, episode %2").arg(*details->season).arg(*details->episode));
        printLine(QStringLiteral("Released"), details->releaseDate);
        printLine(QStringLiteral("Overview"), details->overview);
        printLine(QStringLiteral("Genre"), details->genre);
        printLine(QStringLiteral("Studios"), details->studios);
        printLine(QStringLiteral("Directors"), details->directorNames.join(QStringLiteral(", ")));
        printLine(QStringLiteral("Cast"), details->actorNames.join(QStringLiteral(", ")));
        printLine(QStringLiteral("Producers"), details->producerNames.join(QStringLiteral(", ")));
        printLine(QStringLiteral("Screenwriters"), details->screenwriterNames.join(QStringLiteral(", ")));
        // Tested here because the formatted text holds at least " ()" and so would get past
        // printLine's own check for empty values.
        if (!metadata.currentContentRating().isEmpty())
            printLine(QStringLiteral("Rating"),
                      QStringLiteral("%1 (%2)").arg(metadata.currentContentRating(), details->ratingCountry()));
        printLine(QStringLiteral("IMDb"), details->imdbId);
    } else {
        cliOut(QStringLiteral("  (the details could not be loaded)"));
    }
    printLine(QStringLiteral("Poster"), match->largePosterURL);
    // An empty string makes printLine drop the line, where a count of 0 would be printed.
    printLine(QStringLiteral("Other results"), others.isEmpty() ? QString() : QString::number(others.size()));
    return 0;
}

// Nothing in this file calls run(); it is reached through this object, built during static
// initialization.
const CliRegistrar registrar({"lookup", "lookup FILE [--json]         look a movie file up on TMDb and print the match",
                              run});

} // namespace
