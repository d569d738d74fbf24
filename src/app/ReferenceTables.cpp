/*
 * Makes the lists of languages, encodings, fonts, font sizes and subtitle file endings that the
 * program chooses from, and turns language codes into text for a search or for display. The list
 * getters build their list on the first call and return the same object from then on, so fonts
 * installed or a locale changed later do not show until the next start. The build functions do the
 * work for them from the arguments they are given, and the name lists are sorted with one shared
 * collator. The language strings are made anew at each call.
 */
#include "app/ReferenceTables.h"

#include "platform/reelcore/FFLanguages.h"
#include "platform/system/TextEncodings.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "subtitles/SubtitleFiles.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

// The context name is part of the key under which translations are looked up, so changing it would
// lose the existing ones.
QString tr(const char *text) { return QCoreApplication::translate("ReferenceTables", text); }

// The face name of a family's bold variant ("DejaVuSans-Bold"): the face the font matcher picks
// for the family's regular font at 12 points made bold. Empty when that is the regular face
// itself, whose bold would only be synthesized.
QString installedBoldFaceName(const QString &family)
{
    QFont regular(family, 12);
    QFont bold = regular;
    bold.setBold(true);
    const QFontInfo regularInfo(regular);
    const QFontInfo boldInfo(bold);
    // QFontInfo tells what the matcher really chose. Another family means a substitute answered,
    // and an unnamed style or the style of the regular font means there is no bold face of its own
    // to name.
    if (boldInfo.family() != family || boldInfo.styleName().isEmpty()
        || boldInfo.styleName() == regularInfo.styleName())
        return {};
    QString face = family;
    face.remove(QLatin1Char(' '));
    QString style = boldInfo.styleName();
    style.remove(QLatin1Char(' '));
    return face + QLatin1Char('-') + style;
}

} // namespace

const QStringList &preferredLanguageCodes()
{
    // The order counts: `buildLanguagesArray` puts these languages at the head of its list just as
    // they stand here, unsorted.
    static const QStringList codes = {
        QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("it"), QStringLiteral("nl"),
        QStringLiteral("sv"), QStringLiteral("es"), QStringLiteral("da"), QStringLiteral("pt"), QStringLiteral("no"),
        QStringLiteral("he"), QStringLiteral("ja"), QStringLiteral("ar"), QStringLiteral("fi"), QStringLiteral("el"),
        QStringLiteral("is"), QStringLiteral("mt"), QStringLiteral("tr"), QStringLiteral("hr"), QStringLiteral("zh"),
        QStringLiteral("ur"), QStringLiteral("hi"), QStringLiteral("th"), QStringLiteral("ko"), QStringLiteral("lt"),
        QStringLiteral("pl"), QStringLiteral("hu"), QStringLiteral("et"), QStringLiteral("lv"), QStringLiteral("se"),
        QStringLiteral("fo"), QStringLiteral("fa"), QStringLiteral("ro"), QStringLiteral("ru"), QStringLiteral("ga"),
        QStringLiteral("sr"), QStringLiteral("sq"), QStringLiteral("bg"), QStringLiteral("cs"), QStringLiteral("sk"),
        QStringLiteral("sl"),
    };
    return codes;
}

// Each call returns a new collator for the default locale of that moment. Ignoring case keeps
// "arial" beside "Arial" instead of after all capitals.
QCollator sortDescriptorsName()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The result has three parts: the preferred languages in their fixed order, one separator entry,
// and the other languages sorted by name. Codes without a display name are left out of both
// groups.
QList<LanguageEntry> buildLanguagesArray(const QStringList &isoCodes, const QString &localeName)
{
    const QStringList &preferred = preferredLanguageCodes();
    QList<LanguageEntry> list;
    // Holds the names of both groups, so another code for a preferred language's name is dropped
    // as well.
    QSet<QString> names;
    for (const QString &code : preferred) {
        const QString name = languageDisplayName(code, localeName);
        if (!name.isEmpty()) {
            list.append({code, name});
            names.insert(name);
        }
    }
    // Some languages have two codes of one name (bh and bho are both Bhojpuri): the first
    // code stands for the name, so that no name is offered twice.
    QList<LanguageEntry> others;
    for (const QString &code : isoCodes) {
        if (preferred.contains(code))
            continue;
        const QString name = languageDisplayName(code, localeName);
        if (!name.isEmpty() && !names.contains(name)) {
            others.append({code, name});
            names.insert(name);
        }
    }
    const QCollator collator = sortDescriptorsName();
    // Names the collator finds equal keep the order of `isoCodes`, so the list comes out the same
    // each time.
    std::stable_sort(others.begin(), others.end(), [&](const LanguageEntry &a, const LanguageEntry &b) {
        return collator.compare(a.name, b.name) < 0;
    });

    // The separator is an entry with an empty code. Whoever walks the list must not take it for a
    // language.
    list.append({QString(), kLanguageSeparatorName});
    list.append(others);
    return list;
}

const QList<LanguageEntry> &languagesArray()
{
    static const QList<LanguageEntry> list = buildLanguagesArray(FFLanguages::isoLanguageCodes(), QString());
    return list;
}

const QList<EncodingEntry> &encodingsArray()
{
    static const QList<EncodingEntry> list = [] {
        QList<EncodingEntry> entries;
        for (const TextEncoding &e : TextEncodings::all())
            entries.append({uint(e.number), TextEncodings::displayName(e.number)});
        // One collator serves the whole sort; making one inside the comparison would repeat its
        // set-up for every pair.
        const QCollator collator = sortDescriptorsName();
        std::stable_sort(entries.begin(), entries.end(), [&](const EncodingEntry &a, const EncodingEntry &b) {
            return collator.compare(a.name, b.name) < 0;
        });
        return entries;
    }();
    return list;
}

// `families` is a copy, since it is sorted in place. A bold face follows directly after its family
// and is not sorted itself: "Serif" and "arial", with a bold face only for the second, give
// "arial", "arial-Bold", "Serif". Families that begin with "#" are skipped, and duplicates are the
// caller's to remove.
QStringList buildFontNames(QStringList families, const std::function<QString(const QString &)> &boldFaceName)
{
    const QCollator collator = sortDescriptorsName();
    std::stable_sort(families.begin(), families.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    QStringList names;
    for (const QString &family : families) {
        if (family.startsWith(QLatin1Char('#')))
            continue;
        names.append(family);
        const QString bold = boldFaceName(family);
        if (!bold.isEmpty() && bold != family)
            names.append(bold);
    }
    return names;
}

QString familyWithoutFoundry(const QString &family)
{
    // Qt adds the foundry in brackets when several offer the same family, so "Courier [x]" becomes
    // "Courier". Requiring a position above 0 keeps a name from being cut to nothing.
    const qsizetype bracket = family.lastIndexOf(QLatin1String(" ["));
    return bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family;
}

QString installedFontFamily(const QString &family)
{
    const QStringList installed = QFontDatabase::families();
    // The match ignores case but returns the installed spelling: "dejavu sans" gives "DejaVu Sans"
    // where that is installed.
    for (const QString &name : installed) {
        if (familyWithoutFoundry(name).compare(family, Qt::CaseInsensitive) == 0)
            return familyWithoutFoundry(name);
    }
    // Qt asks fontconfig, whose aliases and substitutes answer for a missing family.
    return familyWithoutFoundry(QFontInfo(QFont(family)).family());
}

const QStringList &fontsArray()
{
    static const QStringList names = [] {
        QStringList families;
        for (const QString &family : QFontDatabase::families()) {
            const QString name = familyWithoutFoundry(family);
            // Several foundries' versions of a family become equal once the brackets are gone, and
            // only the first is kept.
            if (!families.contains(name))
                families.append(name);
        }
        return buildFontNames(families, installedBoldFaceName);
    }();
    return names;
}

const QStringList &subtitleFileExtensionsArray()
{
    // Each extension is listed bare and then once with every language code, such as ".srt"
    // followed by ".en.srt", so the length is the extensions times the codes plus one.
    static const QStringList endings = [] {
        const QStringList codes = FFLanguages::languageCodes();
        QStringList list;
        for (const QString &e : subtitleFileExtensions()) {
            list.append(QStringLiteral(".%1").arg(e));
            for (const QString &c : codes)
                list.append(QStringLiteral(".%1.%2").arg(c, e));
        }
        return list;
    }();
    return endings;
}

const QStringList &fontSizeNames()
{
    // The names are translated on the first call and kept, so the translator has to be installed
    // before that.
    static const QStringList names
        = {tr("Extra Small"), tr("Small"), tr("Medium"), tr("Large"), tr("Extra Large"), tr("Very Large")};
    return names;
}

QString languageStringForSubtitleSearch(const QStringList &codes)
{
    QStringList out;
    for (const QString &code : codes) {
        // Codes of three or more letters pass through unchecked, and only shorter ones are looked
        // up. Two codes that lead to the same result are both kept, and no codes give an empty
        // string.
        if (code.size() > 2) {
            out.append(code);
        } else if (const FFLanguageRecord *rec = lang_for_code2(code)) {
            out.append(rec->code3b);
        }
        // A one- or two-letter code the table does not know names no language: left out.
    }
    return out.join(QLatin1Char(','));
}

// A code without a display name is left out together with its comma, so the text has no gaps; it
// is empty when no code has a name.
QString languageStringForSubtitleSheet(const QStringList &codes, const QString &localeName)
{
    QStringList names;
    for (const QString &code : codes) {
        const QString name = languageDisplayName(code, localeName);
        if (!name.isEmpty())
            names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

QString languageStringForSubtitleSearch()
{
    // The setting is read at each call, so a changed choice of languages counts from the next
    // search on.
    return languageStringForSubtitleSearch(Settings::instance().stringListValue(SettingsKeys::searchSubtitleLanguages));
}

QString languageStringForSubtitleSheet()
{
    return languageStringForSubtitleSheet(Settings::instance().stringListValue(SettingsKeys::searchSubtitleLanguages));
}
