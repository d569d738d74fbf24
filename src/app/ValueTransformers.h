#pragma once
// Named value converters bound by interface elements, registered by name at start
// (registerValueTransformers). Converters keep no state; the current locale is QLocale().
#include "styles/SubtitleFontSizes.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <QVariant>

#include <memory>

class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    // An invalid QVariant stands for "no value" both ways.
    virtual QVariant transformedValue(const QVariant &value) const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant &value) const { return {}; }

    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString &name);
    // Null when nothing is registered under `name`.
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString &name);
};

// Language code -> display name; reverse: the first ISO 639 code (FFLanguages::isoLanguageCodes
// order) whose display name equals the text exactly, else "us".
class LanguageCodeToNameTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// Region code -> display name; reverse: the first ISO 3166 code whose name equals it, else "US".
class CountryCodeToNameTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// Kilobits per second -> "128.00 kbit/s", "10.00 mbit/s", "2.50 gbit/s"; no value "---", 0 "".
class DataRateToStringTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
};

// Bytes -> "1.5 KB", "1.0 MB", ...; 0 and no value "".
class DataSizeToStringTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
};

// File-name extension -> the icon theme's image for files of that type, 32 x 32 (QImage).
class FileTypeToIconTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
};

// Volume 0...1 -> the icon "volumeMute" (0 or less), "volumeHalf" (up to 0.5), "volumeFull".
class VolumeToIconTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
};

// Font size -> index of the six sizes (18 -> 0, 24 -> 1, 36 -> 3, 42 -> 4, 48 -> 5, else 2);
// reverse: index 0...5 -> 18 + 6 x index, any other -> 30.
class FontSizeToIndexTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// Registers the seven converters above under their class names.
void registerValueTransformers();

// The texts and images the converters produce, for callers that hold plain values.
QString dataRateString(double kilobitsPerSecond);
QString dataSizeString(double bytes);
QString volumeIconName(double volume);
QIcon volumeIcon(double volume);
// The icon theme's image for files with `extension`; null when the theme has none.
QImage fileTypeIcon(const QString &extension, int size = 32);
