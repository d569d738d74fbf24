// lumivane-cli settings: reads and writes the settings store, typed by the key table.
#include "cli/CliCommand.h"

#include "app/Defaults.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Lists, reads, writes and removes entries of the settings store. runSettings picks the
// subcommand; valueText turns a value into text by the type the key table gives it, and parseValue
// goes the other way, returning nullopt and a message for text that does not fit. Both set and
// unset finish in syncStore, so a failed write reaches the exit status. A malformed command gives
// 2; a bad value, a key without a value or a failed write gives 1.
constexpr int kBadUsage = 2;
constexpr int kBadValue = 1;

const QString kUsage
    = QStringLiteral("settings list | get KEY | set KEY VALUE | unset KEY   (booleans true/false/yes/no/1/0, "
                     "lists as JSON arrays, data as base64, the export folder as a path)");

// Returns the status as well as printing, so a caller can report and leave in one return
// statement; valueError works the same way.
int usageError(const QString &message)
{
    cliErr(QStringLiteral("lumivane-cli settings: %1\nUsage: lumivane-cli %2").arg(message, kUsage));
    return kBadUsage;
}

int valueError(const QString &message)
{
    cliErr(QStringLiteral("lumivane-cli settings: %1").arg(message));
    return kBadValue;
}

// The compact form has no line breaks, so a list takes one line of output.
QString jsonText(const QJsonDocument &doc) { return QString::fromUtf8(doc.toJson(QJsonDocument::Compact)); }

QString stringListText(const QStringList &list) { return jsonText(QJsonDocument(QJsonArray::fromStringList(list))); }

// A data value shown the way it means something: the export folder as a path, styles as their
// keyed form in JSON, anything else as base64.
QString dataText(const QString &key, const QByteArray &data)
{
    if (key == SettingsKeys::exportDirURLAsData.key()) {
        // An empty result means the bytes did not decode to a folder; they are then shown as
        // base64 by the last line.
        const QString folder = decodeExportDirURL(data);
        if (!folder.isEmpty())
            return folder;
    } else if (key == SettingsKeys::subtitleStyles.key()) {
        if (const auto styles = FFSubtitleStyle::decodeListFromData(data)) {
            QVariantList list;
            for (const FFSubtitleStylePtr &s : *styles)
                list.append(s->encode());
            return jsonText(QJsonDocument::fromVariant(list));
        }
    } else if (key == SettingsKeys::currentSubtitleStyle.key()) {
        if (const FFSubtitleStylePtr style = FFSubtitleStyle::decodeFromData(data))
            return jsonText(QJsonDocument::fromVariant(style->encode()));
    }
    // Also the way out for the folder and style keys when their data does not decode, so the
    // stored bytes can still be seen.
    return QString::fromLatin1(data.toBase64());
}

QString valueText(const QString &key, const Settings &settings)
{
    const SettingKey *known = settingKeyNamed(key);
    // Comes before any value is read, so neither get nor list prints a secret.
    if (known && known->secret)
        return QStringLiteral("(hidden)");
    // A key outside the table has no declared type, so the type of the value itself decides the
    // form.
    if (!known) {
        const QVariant v = settings.valueForName(key);
        switch (v.typeId()) {
        case QMetaType::QStringList:
        case QMetaType::QVariantList: return stringListText(v.toStringList());
        case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toBase64());
        default: return v.toString();
        }
    }
    switch (known->type) {
    case SettingType::Bool: return settings.boolValue(*known) ? QStringLiteral("true") : QStringLiteral("false");
    case SettingType::Int: return QString::number(settings.intValue(*known));
    // QString::number keeps six significant digits by default: 0.12345678 is shown as 0.123457.
    case SettingType::Double: return QString::number(settings.doubleValue(*known));
    case SettingType::String: return settings.stringValue(*known);
    case SettingType::StringList: return stringListText(settings.stringListValue(*known));
    case SettingType::Data: return dataText(key, settings.dataValue(*known));
    }
    return {};
}

std::optional<bool> parseBool(const QString &text)
{
    // Blanks around the word and its case don't matter: " Yes " is true. Other words, such as
    // "on", give nullopt, which callers must keep apart from false.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("no") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// The value to store for `text` under `key`; nullopt with `error` when it is not one.
std::optional<QVariant> parseValue(const QString &key, const QString &text, QString *error)
{
    // A key outside the table accepts any text and stores it as a string, so a misspelled key
    // raises no error.
    const SettingKey *known = settingKeyNamed(key);
    if (!known)
        return QVariant(text);
    switch (known->type) {
    case SettingType::Bool:
        // Tests whether the optional is filled, not the boolean in it, so "false" is accepted as
        // well.
        if (const auto b = parseBool(text))
            return QVariant(*b);
        *error = QStringLiteral("%1 takes a boolean (true/false, yes/no, 1/0), not \"%2\"").arg(key, text);
        return std::nullopt;
    case SettingType::Int: {
        bool ok = false;
        // Fails for "3.0" and for numbers outside the range of int.
        const int n = text.trimmed().toInt(&ok);
        if (ok)
            return QVariant(n);
        *error = QStringLiteral("%1 takes a whole number, not \"%2\"").arg(key, text);
        return std::nullopt;
    }
    case SettingType::Double: {
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return QVariant(d);
        *error = QStringLiteral("%1 takes a number, not \"%2\"").arg(key, text);
        return std::nullopt;
    }
    // Kept exactly as typed, blanks included; the number and boolean cases trim first.
    case SettingType::String: return QVariant(text);
    case SettingType::StringList: {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        const QJsonArray array = doc.array();
        // True for an empty array as well, which is also what a failed parse or a JSON object
        // gives. The check below therefore needs all three tests: "[]" is stored as an empty list,
        // {"a":1} and ["sv",2] are refused.
        const bool allStrings
            = std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isString(); });
        if (parseError.error == QJsonParseError::NoError && doc.isArray() && allStrings) {
            QStringList list;
            for (const QJsonValue &v : array)
                list.append(v.toString());
            return QVariant(list);
        }
        *error = QStringLiteral("%1 takes a JSON list of strings such as [\"sv\",\"en\"], not \"%2\"").arg(key, text);
        return std::nullopt;
    }
    case SettingType::Data: {
        if (key == SettingsKeys::exportDirURLAsData.key()) {
            // The folder need not exist. cleanPath tidies the text first: /a//b/../c is stored as
            // /a/c.
            if (QDir::isAbsolutePath(text))
                return QVariant(encodeExportDirURL(QDir::cleanPath(text)));
            *error = QStringLiteral("%1 takes an absolute folder path, not \"%2\"").arg(key, text);
            return std::nullopt;
        }
        // Without the abort flag, characters that are not base64 would be skipped and mistyped
        // text stored as other bytes.
        const auto decoded
            = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        bool valid = bool(decoded);
        // The two style keys must also decode as styles. They are taken as base64, although
        // dataText shows them as JSON.
        if (valid && key == SettingsKeys::subtitleStyles.key())
            valid = FFSubtitleStyle::decodeListFromData(*decoded).has_value();
        else if (valid && key == SettingsKeys::currentSubtitleStyle.key())
            valid = FFSubtitleStyle::decodeFromData(*decoded) != nullptr;
        if (valid)
            return QVariant(*decoded);
        *error = QStringLiteral("%1 takes base64 data that decodes to its kind of value").arg(key);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// 0, or 1 with a message when the store could not be written.
int syncStore(Settings &settings)
{
    // Must precede status(), which can report a failed write only once the write has been tried.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return 0;
    return valueError(QStringLiteral("could not write the settings file %1").arg(settings.filePath()));
}

int runSettings(const QStringList &args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("missing subcommand"));
    const QString sub = args.first();
    const QStringList rest = args.mid(1);
    Settings &settings = Settings::instance();

    if (sub == QLatin1String("list")) {
        if (!rest.isEmpty())
            return usageError(QStringLiteral("list takes no arguments"));
        const QStringList stored = settings.storedKeys();
        // Joins stored keys and registered defaults; the set lists a key found in both once.
        QSet<QString> keys(stored.begin(), stored.end());
        const QVariantMap registered = settings.registeredDefaults();
        for (auto it = registered.begin(); it != registered.end(); ++it)
            keys.insert(it.key());
        QStringList sorted(keys.begin(), keys.end());
        // A QSet has no fixed order, so the keys are sorted to keep the listing steady between
        // runs.
        sorted.sort(Qt::CaseInsensitive);
        for (const QString &key : sorted) {
            const QString origin = settings.hasStoredValueForName(key) ? QString() : QStringLiteral("  (default)");
            cliOut(QStringLiteral("%1 = %2%3").arg(key, valueText(key, settings), origin));
        }
        return 0;
    }
    if (sub == QLatin1String("get")) {
        if (rest.size() != 1)
            return usageError(QStringLiteral("get takes one KEY"));
        if (!settings.hasValueForName(rest.first()))
            return valueError(QStringLiteral("%1 has no value").arg(rest.first()));
        cliOut(valueText(rest.first(), settings));
        return 0;
    }
    if (sub == QLatin1String("set")) {
        if (rest.size() != 2)
            return usageError(QStringLiteral("set takes KEY and VALUE"));
        if (rest.first().isEmpty())
            return usageError(QStringLiteral("the key is empty"));
        QString error;
        const std::optional<QVariant> value = parseValue(rest.at(0), rest.at(1), &error);
        // Leaves before the store is touched, so a refused value keeps the old one in place.
        if (!value)
            return valueError(error);
        settings.setValueForName(rest.at(0), *value);
        return syncStore(settings);
    }
    if (sub == QLatin1String("unset")) {
        if (rest.size() != 1)
            return usageError(QStringLiteral("unset takes one KEY"));
        // There is no test for an existing value first, unlike get.
        settings.removeValueForName(rest.first());
        return syncStore(settings);
    }
    return usageError(QStringLiteral("unknown subcommand \"%1\"").arg(sub));
}

const CliRegistrar registrar({"settings", "settings list | get KEY | set KEY VALUE | unset KEY", runSettings});

} // namespace
