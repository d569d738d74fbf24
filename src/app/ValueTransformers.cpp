/*
 * Turns raw values into display texts, images and indexes, and some of them back. Converters are
 * shared objects in one table keyed by name, which registerValueTransformers fills; a lookup
 * before that finds null. Several converters only deal with the missing value and leave the rest
 * to free functions such as dataRateString or volumeIcon, which work without the table.
 */
#include "app/ValueTransformers.h"

#include "platform/reelcore/FFLanguages.h"

#include <QCoreApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>

#include <unicode/uloc.h>

#include <cstdio>

namespace {

// Held for every access to g_registry below, so registering and looking up may happen on different
// threads.
QMutex g_registryMutex;
QHash<QString, std::shared_ptr<ValueTransformer>> g_registry;

bool hasValue(const QVariant &v) { return v.isValid() && !v.isNull(); }

// Looks the text up in the "ValueTransformers" translation context; without a translation it comes
// back unchanged.
QString unit(const char *text) { return QCoreApplication::translate("ValueTransformers", text); }

// printf's "%0.<decimals>f %@".
QString numberWithUnit(double value, int decimals, const char *unitText)
{
    char number[64];
    // The star takes `decimals`, and the space before the closing quote separates number and unit.
    // snprintf cuts a number too long for the buffer instead of writing past it.
    std::snprintf(number, sizeof number, "%0.*f ", decimals, value);
    return QString::fromLatin1(number) + unit(unitText);
}

} // namespace

// A second registration under the same name replaces the first; callers still holding the old
// converter keep it alive through their shared pointer.
void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString &name)
{
    QMutexLocker lock(&g_registryMutex);
    g_registry.insert(name, std::move(transformer));
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString &name)
{
    QMutexLocker lock(&g_registryMutex);
    return g_registry.value(name);
}

void registerValueTransformers()
{
    ValueTransformer::setValueTransformer(std::make_shared<LanguageCodeToNameTransformer>(),
                                          QStringLiteral("LanguageCodeToNameTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<CountryCodeToNameTransformer>(),
                                          QStringLiteral("CountryCodeToNameTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<DataRateToStringTransformer>(),
                                          QStringLiteral("DataRateToStringTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<DataSizeToStringTransformer>(),
                                          QStringLiteral("DataSizeToStringTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<FileTypeToIconTransformer>(),
                                          QStringLiteral("FileTypeToIconTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<VolumeToIconTransformer>(),
                                          QStringLiteral("VolumeToIconTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<FontSizeToIndexTransformer>(),
                                          QStringLiteral("FontSizeToIndexTransformer"));
}

QVariant LanguageCodeToNameTransformer::transformedValue(const QVariant &value) const
{
    if (!hasValue(value))
        return {};
    const QString name = languageDisplayName(value.toString());
    return name.isEmpty() ? QVariant() : QVariant(name);
}

// Builds the display name of one code after another until one matches, so a miss costs the whole
// list. Empty text skips the search, since it could otherwise match a code that has no name.
QVariant LanguageCodeToNameTransformer::reverseTransformedValue(const QVariant &value) const
{
    const QString name = value.toString();
    if (!name.isEmpty()) {
        for (const QString &code : FFLanguages::isoLanguageCodes()) {
            if (languageDisplayName(code) == name)
                return code;
        }
    }
    return QStringLiteral("us");
}

QVariant CountryCodeToNameTransformer::transformedValue(const QVariant &value) const
{
    if (!hasValue(value))
        return {};
    const QString name = regionDisplayName(value.toString());
    return name.isEmpty() ? QVariant() : QVariant(name);
}

QVariant CountryCodeToNameTransformer::reverseTransformedValue(const QVariant &value) const
{
    const QString name = value.toString();
    if (!name.isEmpty()) {
        // ICU owns this array and ends it with a null pointer, which stops the loop; nothing here
        // is to be freed.
        for (const char *const *code = uloc_getISOCountries(); code && *code; ++code) {
            const QString region = QString::fromLatin1(*code);
            if (regionDisplayName(region) == name)
                return region;
        }
    }
    return QStringLiteral("US");
}

// Steps are 1000, but kbit/s is kept up to 10000: 9999 gives "9999.00 kbit/s" and 10000 gives
// "10.00 mbit/s". The next step comes at 1000000, shown as "1.00 gbit/s".
QString dataRateString(double v)
{
    if (v == 0)
        return QString(QLatin1String(""));
    if (v < 10000)
        return numberWithUnit(v, 2, "kbit/s");
    if (v < 1000000)
        return numberWithUnit(v / 1000, 2, "mbit/s");
    return numberWithUnit(v / 1000000, 2, "gbit/s");
}

QVariant DataRateToStringTransformer::transformedValue(const QVariant &value) const
{
    if (!hasValue(value))
        return QStringLiteral("---");
    return dataRateString(value.toDouble());
}

// Steps are 1024 and KB is the smallest unit, so 100 bytes give "0.1 KB" and 10 bytes "0.0 KB".
// The unit is chosen before rounding: 1048575 bytes are still below the MB limit and show as
// "1024.0 KB".
QString dataSizeString(double v)
{
    constexpr double KB = 1024.0;
    if (v == 0)
        return QString(QLatin1String(""));
    if (v < KB * KB)
        return numberWithUnit(v / KB, 1, "KB");
    if (v < KB * KB * KB)
        return numberWithUnit(v / (KB * KB), 1, "MB");
    if (v < KB * KB * KB * KB)
        return numberWithUnit(v / (KB * KB * KB), 1, "GB");
    return numberWithUnit(v / (KB * KB * KB * KB), 1, "TB");
}

QVariant DataSizeToStringTransformer::transformedValue(const QVariant &value) const
{
    return dataSizeString(hasValue(value) ? value.toDouble() : 0);
}

QImage fileTypeIcon(const QString &extension, int size)
{
    if (extension.isEmpty())
        return {};
    // MatchExtension looks at the name alone, so the made-up "file.srt" for "srt" need not exist
    // on disk.
    const QMimeType mime
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // The type's own icon comes first, then the broader one for its family; a theme often has only
    // the latter.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        return {};
    // The pixmap may be smaller than `size` when the icon has no image that large. Pixmaps need a
    // running QGuiApplication.
    return icon.pixmap(size, size).toImage();
}

QVariant FileTypeToIconTransformer::transformedValue(const QVariant &value) const
{
    if (!hasValue(value))
        return {};
    const QImage image = fileTypeIcon(value.toString());
    return image.isNull() ? QVariant() : QVariant(image);
}

QString volumeIconName(double volume)
{
    if (volume <= 0)
        return QStringLiteral("volumeMute");
    if (volume <= 0.5)
        return QStringLiteral("volumeHalf");
    return QStringLiteral("volumeFull");
}

QIcon volumeIcon(double volume)
{
    // The application's own image where it ships one, else the icon theme's.
    static const QHash<QString, QString> themeNames = {
        {QStringLiteral("volumeMute"), QStringLiteral("audio-volume-muted")},
        {QStringLiteral("volumeHalf"), QStringLiteral("audio-volume-medium")},
        {QStringLiteral("volumeFull"), QStringLiteral("audio-volume-high")},
    };
    const QString name = volumeIconName(volume);
    const QIcon own(QStringLiteral(":/images/%1.png").arg(name));
    // An icon made from a file name is not null even when the file is absent, so the sizes tell
    // whether an image was really found.
    if (!own.availableSizes().isEmpty())
        return own;
    return QIcon::fromTheme(themeNames.value(name));
}

QVariant VolumeToIconTransformer::transformedValue(const QVariant &value) const
{
    if (!hasValue(value))
        return {};
    return volumeIcon(value.toDouble());
}

QVariant FontSizeToIndexTransformer::transformedValue(const QVariant &value) const
{
    // No test for a missing value: it converts to 0 and gets the index for an unlisted size.
    return fontSizeToIndex(value.toDouble());
}

QVariant FontSizeToIndexTransformer::reverseTransformedValue(const QVariant &value) const
{
    // toInt() gives 0 for a missing value or text that is no number, which selects the first size.
    return indexToFontSize(value.toInt());
}
