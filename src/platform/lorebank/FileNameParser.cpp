/*
 * Takes a movie or episode file name apart into search terms. The name loses its folder, a known
 * media extension and its bracketed parts, and dotted tags such as H.264 are rewritten before
 * tokenize() cuts the rest at dots, spaces and the like. One pass over the tokens then collects
 * title words until an episode, a year or a release tag ends the title, and goes on looking for
 * the year and the episode after that. Rewriting has to come before cutting, and within the pass
 * episodes are tried before years, and years before tags.
 */
#include "platform/lorebank/FileNameParser.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// Extensions removed from the end of the name; anything else after a dot is part of the name.
const QSet<QString> &mediaExtensions()
{
    // Compared with the lower-cased text after the last dot, so entries are lower case and carry
    // no dot. In "Movie.2010" the ending is not listed, which leaves "2010" for the year search.
    static const QSet<QString> set{
        QStringLiteral("mkv"), QStringLiteral("mp4"),  QStringLiteral("m4v"), QStringLiteral("avi"),
        QStringLiteral("mov"), QStringLiteral("wmv"),  QStringLiteral("mpg"), QStringLiteral("mpeg"),
        QStringLiteral("ts"),  QStringLiteral("m2ts"), QStringLiteral("mts"), QStringLiteral("webm"),
        QStringLiteral("flv"), QStringLiteral("ogv"),  QStringLiteral("ogm"), QStringLiteral("vob"),
        QStringLiteral("3gp"), QStringLiteral("divx"), QStringLiteral("iso"), QStringLiteral("rmvb"),
        QStringLiteral("asf"), QStringLiteral("srt"),  QStringLiteral("ass"), QStringLiteral("ssa"),
        QStringLiteral("vtt"), QStringLiteral("sub"),  QStringLiteral("nfo")};
    return set;
}

// Quality, source, codec, audio, language, edition and release tags. A tag ends the title.
const QSet<QString> &releaseTags()
{
    // isTag() looks up the lower-cased token, so an upper-case entry would never match. Hyphenated
    // entries such as "web-dl" work because tokenize() asks isTag() about the whole word before
    // cutting it at its hyphens.
    static const QSet<QString> set{
        // picture
        QStringLiteral("4k"), QStringLiteral("8k"), QStringLiteral("uhd"), QStringLiteral("hdr"),
        QStringLiteral("hdr10"), QStringLiteral("hdr10+"), QStringLiteral("dv"), QStringLiteral("dovi"),
        QStringLiteral("sdr"), QStringLiteral("10bit"), QStringLiteral("8bit"), QStringLiteral("3d"),
        QStringLiteral("hsbs"), QStringLiteral("hou"),
        // source
        QStringLiteral("bluray"), QStringLiteral("blu-ray"), QStringLiteral("bdrip"), QStringLiteral("brrip"),
        QStringLiteral("bdremux"), QStringLiteral("remux"), QStringLiteral("bd"), QStringLiteral("bd25"),
        QStringLiteral("bd50"), QStringLiteral("web"), QStringLiteral("web-dl"), QStringLiteral("webdl"),
        QStringLiteral("webrip"), QStringLiteral("web-rip"), QStringLiteral("hdtv"), QStringLiteral("hdtvrip"),
        QStringLiteral("pdtv"), QStringLiteral("sdtv"), QStringLiteral("dsr"), QStringLiteral("hdrip"),
        QStringLiteral("dvdrip"), QStringLiteral("dvd"), QStringLiteral("dvdr"), QStringLiteral("dvd5"),
        QStringLiteral("dvd9"), QStringLiteral("dvdscr"), QStringLiteral("screener"), QStringLiteral("scr"),
        QStringLiteral("r5"), QStringLiteral("cam"), QStringLiteral("hdcam"), QStringLiteral("telesync"),
        QStringLiteral("hdts"), QStringLiteral("vhsrip"), QStringLiteral("tvrip"), QStringLiteral("amzn"),
        QStringLiteral("nf"), QStringLiteral("dsnp"), QStringLiteral("hmax"), QStringLiteral("atvp"),
        QStringLiteral("hulu"), QStringLiteral("itunes"),
        // video codecs
        QStringLiteral("x264"), QStringLiteral("x265"), QStringLiteral("h264"), QStringLiteral("h265"),
        QStringLiteral("hevc"), QStringLiteral("avc"), QStringLiteral("xvid"), QStringLiteral("divx"),
        QStringLiteral("av1"), QStringLiteral("vp9"), QStringLiteral("mpeg2"), QStringLiteral("vc1"),
        // audio
        QStringLiteral("dts"), QStringLiteral("dts-hd"), QStringLiteral("dts-hdma"), QStringLiteral("dts-x"),
        QStringLiteral("dts-es"), QStringLiteral("dd"), QStringLiteral("ddp"), QStringLiteral("dd+"),
        QStringLiteral("ac3"), QStringLiteral("eac3"), QStringLiteral("aac"), QStringLiteral("mp3"),
        QStringLiteral("flac"), QStringLiteral("truehd"), QStringLiteral("atmos"), QStringLiteral("opus"),
        QStringLiteral("lpcm"), QStringLiteral("pcm"),
        // release flags and editions
        QStringLiteral("proper"), QStringLiteral("repack"), QStringLiteral("rerip"), QStringLiteral("real"),
        QStringLiteral("internal"), QStringLiteral("limited"), QStringLiteral("extended"), QStringLiteral("unrated"),
        QStringLiteral("uncut"), QStringLiteral("uncensored"), QStringLiteral("remastered"),
        QStringLiteral("theatrical"), QStringLiteral("imax"), QStringLiteral("dc"), QStringLiteral("hc"),
        QStringLiteral("readnfo"), QStringLiteral("nfofix"), QStringLiteral("retail"), QStringLiteral("festival"),
        // languages and subtitles
        QStringLiteral("multi"), QStringLiteral("multisub"), QStringLiteral("multisubs"), QStringLiteral("subbed"),
        QStringLiteral("dubbed"), QStringLiteral("hardsub"), QStringLiteral("vostfr"), QStringLiteral("vost"),
        QStringLiteral("truefrench"), QStringLiteral("dual"), QStringLiteral("dual-audio"), QStringLiteral("dualaudio"),
        QStringLiteral("ita"), QStringLiteral("eng"), QStringLiteral("ger"), QStringLiteral("fre"),
        QStringLiteral("spa"), QStringLiteral("rus"), QStringLiteral("nordic"), QStringLiteral("swesub")};
    return set;
}

// Words that are a tag only when followed by "edition" or "cut" ("Director's Cut").
const QSet<QString> &editionWords()
{
    // "Final Cut" ends the title, while "Final Destination" stays in it. The words that are also
    // in releaseTags(), such as "extended", end the title without a second word.
    static const QSet<QString> set{
        QStringLiteral("director's"),  QStringLiteral("directors"),  QStringLiteral("special"),
        QStringLiteral("collector's"), QStringLiteral("collectors"), QStringLiteral("ultimate"),
        QStringLiteral("anniversary"), QStringLiteral("criterion"),  QStringLiteral("final"),
        QStringLiteral("extended"),    QStringLiteral("theatrical"), QStringLiteral("unrated"),
        QStringLiteral("remastered"),  QStringLiteral("deluxe"),     QStringLiteral("definitive")};
    return set;
}

bool isTag(const QString &token)
{
    const QString t = token.toLower();
    if (releaseTags().contains(t))
        return true;
    // Accepts "720p" or "1080i"; the required p or i keeps a plain number such as "300" from
    // ending a title.
    static const QRegularExpression resolution(QStringLiteral("^\\d{3,4}[pi]$"));
    // Channel layouts, normalised before splitting: "5ch1", "dd5ch1", "aac2ch0", "ddp5".
    static const QRegularExpression audio(
        QStringLiteral("^(dd|ddp|dd\\+|aac|dts|ac3|eac3|truehd|atmos|flac|opus)?[1-9]ch[0-2]$"
                       "|^(dd|ddp|aac|eac3|ac3)[1-9]$"));
    return resolution.match(t).hasMatch() || audio.match(t).hasMatch();
}

// The limit also keeps the later toInt() in range: callers allow 2 digits for a season, 3 for an
// episode and 4 for a year.
bool isNumber(const QString &token, int maxDigits)
{
    if (token.isEmpty() || token.size() > maxDigits)
        return false;
    for (QChar c : token) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

// A tokensUsed above 0 is what marks a match, and it tells the main loop how far to skip. Season
// and episode stay -1 where nothing was found.
struct Episode {
    int season = -1;
    int episode = -1;
    int tokensUsed = 0;
};

// Television forms starting at tokens[i]: S01E02 (also s1e2, S01E02E03, S01E02-E03), 1x02,
// "S01 E02", "Season 1 Episode 2" and a season alone (S01, "Season 1").
Episode episodeAt(const QStringList &tokens, int i)
{
    Episode e;
    const QString t = tokens.at(i);
    // Only the first episode of a run is captured: "S01E02E03" gives season 1, episode 2, and the
    // repeated group merely lets the rest match.
    static const QRegularExpression sxe(QStringLiteral("^s(\\d{1,2})e(\\d{1,3})(?:-?e?\\d{1,3})*$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // At most two digits before the x, so "1920x1080" is not read as an episode.
    static const QRegularExpression nxn(QStringLiteral("^(\\d{1,2})x(\\d{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sOnly(QStringLiteral("^s(\\d{1,2})$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression eOnly(QStringLiteral("^e(\\d{1,3})$"), QRegularExpression::CaseInsensitiveOption);
    // Past the last token this gives an empty string, which neither eOnly nor isNumber() accepts,
    // so looking ahead needs no length checks below.
    auto next = [&](int k) { return i + k < tokens.size() ? tokens.at(i + k) : QString(); };

    if (const auto m = sxe.match(t); m.hasMatch())
        return {m.captured(1).toInt(), m.captured(2).toInt(), 1};
    if (const auto m = nxn.match(t); m.hasMatch())
        return {m.captured(1).toInt(), m.captured(2).toInt(), 1};
    if (const auto m = sOnly.match(t); m.hasMatch()) {
        if (const auto n = eOnly.match(next(1)); n.hasMatch())
            return {m.captured(1).toInt(), n.captured(1).toInt(), 2};
        return {m.captured(1).toInt(), -1, 1};
    }
    // "Season 1 Episode 2" uses four tokens and "Season 1" two. Without a short number behind it
    // "season" is an ordinary word, so "Open Season" keeps both its words.
    if (t.compare(QLatin1String("season"), Qt::CaseInsensitive) == 0 && isNumber(next(1), 2)) {
        const QString ep = next(2).toLower();
        if ((ep == QLatin1String("episode") || ep == QLatin1String("ep")) && isNumber(next(3), 3))
            return {next(1).toInt(), next(3).toInt(), 4};
        return {next(1).toInt(), -1, 2};
    }
    return e;
}

// Splits the cleaned name into tokens. A hyphenated word stays whole ("Spider-Man") unless
// one of its parts is a tag, a year or an episode ("x264-GROUP", "2010-GROUP").
QStringList tokenize(const QString &cleaned, int maxYear)
{
    static const QRegularExpression separators(QStringLiteral("[\\s._,+]+"));
    QStringList tokens;
    for (const QString &raw : cleaned.split(separators, Qt::SkipEmptyParts)) {
        // A complete tag such as "WEB-DL" stays in one piece, and a lone "-" has to survive as a
        // token because the main loop needs it to recognise "Show - 01".
        if (raw.contains(QLatin1Char('-')) && raw != QLatin1String("-") && !isTag(raw)) {
            const QStringList parts = raw.split(QLatin1Char('-'), Qt::SkipEmptyParts);
            bool split = false;
            for (int k = 0; k < parts.size() && !split; ++k) {
                const int y = isNumber(parts.at(k), 4) && parts.at(k).size() == 4 ? parts.at(k).toInt() : 0;
                split = isTag(parts.at(k)) || (y >= 1900 && y <= maxYear) || episodeAt(parts, k).tokensUsed > 0;
            }
            if (split) {
                // Splitting drops empty parts and with them a leading hyphen, so it is put back as
                // a token of its own: "-2010" becomes "-" and "2010".
                if (raw.startsWith(QLatin1Char('-')))
                    tokens.append(QStringLiteral("-"));
                tokens.append(parts);
                continue;
            }
        }
        tokens.append(raw);
    }
    return tokens;
}

} // namespace

// "Show.Name.S01E02.720p.mkv" becomes the tokens Show, Name, S01E02 and 720p, which give kind 1,
// title "Show Name", season 1 and episode 2.
QVariantMap searchDictionaryFromFilename(const QString &fileName, int currentYear)
{
    const int maxYear = (currentYear > 0 ? currentYear : QDate::currentDate().year()) + 1;

    QString name = fileName.section(QLatin1Char('/'), -1);
    // A dot at position 0 does not count, so a file called ".mkv" is not cut down to nothing.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && mediaExtensions().contains(name.mid(dot + 1).toLower()))
        name.truncate(dot);

    QString cleaned = name;
    // Bracketed parts are group names, hashes and tags; a bracketed year is kept.
    static const QRegularExpression bracketYear(QStringLiteral("[\\[{]\\s*((?:19|20)\\d\\d)\\s*[\\]}]"));
    // Must run before the next replacement, which would delete "[2010]" together with its
    // brackets. Round brackets only turn into spaces, so "(2010)" needs no such step.
    cleaned.replace(bracketYear, QStringLiteral(" \\1 "));
    static const QRegularExpression brackets(QStringLiteral("\\[[^\\]]*\\]|\\{[^}]*\\}|【[^】]*】"));
    cleaned.replace(brackets, QStringLiteral(" "));
    cleaned.replace(QLatin1Char('('), QLatin1Char(' ')).replace(QLatin1Char(')'), QLatin1Char(' '));
    // Dotted tags that would fall apart at the dots: H.264, DD5.1, AAC2.0, 5.1, 7.1.
    static const QRegularExpression dottedCodec(QStringLiteral("\\b([hH])\\.(26[45])\\b"));
    cleaned.replace(dottedCodec, QStringLiteral("\\1\\2"));
    static const QRegularExpression dottedChannels(
        QStringLiteral("(?i)\\b(dd|ddp|dd\\+|aac|dts|ac3|eac3|truehd|atmos|flac|opus)[ ._]?([1-9])\\.([0-2])(?!\\d)"));
    // "DD5.1" becomes "DD5ch1", a single token that the audio pattern in isTag() accepts. The
    // added space parts it from text joined on by a hyphen.
    cleaned.replace(dottedChannels, QStringLiteral(" \\1\\2ch\\3"));
    // No digit or dot may stand in front, so "15.1" and "2.5.1" stay as they are, while " 5.1"
    // becomes "5ch1".
    static const QRegularExpression bareChannels(QStringLiteral("(?<![\\d.])([57])\\.([01])(?![\\d])"));
    cleaned.replace(bareChannels, QStringLiteral("\\1ch\\2"));

    const QStringList tokens = tokenize(cleaned, maxYear);
    auto yearOf = [&](int i) {
        if (i < 0 || i >= tokens.size() || !isNumber(tokens.at(i), 4) || tokens.at(i).size() != 4)
            return 0;
        const int y = tokens.at(i).toInt();
        return y >= 1900 && y <= maxYear ? y : 0;
    };

    QStringList titleWords;
    bool titleEnded = false;
    int year = 0;
    Episode found;
    bool previousWasDash = false;
    for (int i = 0; i < tokens.size(); ++i) {
        const QString &t = tokens.at(i);
        if (t == QLatin1String("-")) {
            previousWasDash = true;
            continue;
        }
        // The flag covers just the token right after the dash. The dash itself is dropped, so
        // "Show - Pilot" gives the title "Show Pilot".
        const bool afterDash = previousWasDash;
        previousWasDash = false;
        // Years, tags and editions count only once there is a title word. That is how
        // "Cam.2018.1080p" keeps the title "Cam" although "cam" is a tag.
        const bool haveTitle = !titleWords.isEmpty();

        if (const Episode e = episodeAt(tokens, i); e.tokensUsed > 0) {
            if (found.tokensUsed == 0)
                found = e;
            // An episode in front of the title does not end it: "S01E02.Show.Name" still gives
            // "Show Name".
            titleEnded = titleEnded || haveTitle;
            // The loop's own ++i steps over the last token, so a match of four tokens adds three
            // here.
            i += e.tokensUsed - 1;
            continue;
        }
        // A year ends the title, but not the first word ("2012", "1917") nor a year followed
        // by another one ("Wonder Woman 1984 2020").
        if (const int y = yearOf(i); y > 0 && haveTitle && yearOf(i + 1) == 0) {
            // The first release year wins. In "Wonder Woman 1984 2020" the 1984 fails the test
            // above and falls through to the title words, and 2020 is stored here.
            if (year == 0)
                year = y;
            titleEnded = true;
            continue;
        }
        if (haveTitle && isTag(t)) {
            titleEnded = true;
            continue;
        }
        if (haveTitle && i + 1 < tokens.size() && editionWords().contains(t.toLower())) {
            const QString n = tokens.at(i + 1).toLower();
            if (n == QLatin1String("cut") || n == QLatin1String("edition")) {
                titleEnded = true;
                ++i;
                continue;
            }
        }
        // "Show - 01": an episode number after a dash (season 1).
        if (haveTitle && afterDash && found.tokensUsed == 0 && isNumber(t, 3)) {
            // Taken only while no episode is known, so the 03 in "Show S01E02 - 03" changes
            // nothing. The last 1 marks the match in tokensUsed.
            found = {1, t.toInt(), 1};
            titleEnded = true;
            continue;
        }
        if (!titleEnded)
            titleWords.append(t);
    }

    QString title = titleWords.join(QLatin1Char(' ')).trimmed();
    // Reached when the name holds nothing but brackets or an episode: "S01E02.mkv" gets the title
    // "S01E02", its name without the extension.
    if (title.isEmpty())
        title = name.simplified();

    QVariantMap dict;
    dict.insert(QStringLiteral("kind"), found.tokensUsed > 0 ? 1 : 0);
    dict.insert(QStringLiteral("title"), title);
    if (year > 0)
        dict.insert(QStringLiteral("year"), year);
    if (found.tokensUsed > 0) {
        dict.insert(QStringLiteral("season"), found.season);
        // Episode 0 is a value and is stored; -1 means none, so "Show.S01" gives season 1 and no
        // "episode" entry.
        if (found.episode >= 0)
            dict.insert(QStringLiteral("episode"), found.episode);
    }
    return dict;
}
