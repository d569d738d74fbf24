#pragma once
// One way of exporting a movie: an ffmpeg argument template, its menu name, folder, icon and
// tooltip. A passive value shared (std::shared_ptr) by the preset list, menus and queue jobs.
// A null QString is an absent field; an empty but non-null one is present.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class ExportPreset;
using ExportPresetPtr = std::shared_ptr<ExportPreset>;

class ExportPreset {
public:
    QString folder;
    QString name; // "(-" makes a separator in menus
    QString ffmpegArguments; // last token "{OUTFILE}.<extension>"
    double sortIndex = 0;
    bool optimizeForWeb = false;
    QString identifier; // absent on folder headings
    QString icon;
    QString desc;
    QString avFoundationPresetName;
    int32_t maxHeight = 0;

    // Anything that is not a map gives a preset with every field empty.
    static ExportPresetPtr modelObjectWithDictionary(const QVariant &dict);
    static ExportPreset initWithDictionary(const QVariant &dict);
    // The value for `key`, or an invalid QVariant when it is missing or null.
    static QVariant objectOrNilForKey(const QString &key, const QVariantMap &dict);

    // The ten keys; absent strings left out, the three scalars always present.
    QVariantMap dictionaryRepresentation() const;
    // The dictionary representation as compact UTF-8 JSON.
    QString description() const;
    // Keyed archive with the same keys and types.
    QVariantMap encodeWithCoder() const;
    static ExportPresetPtr initWithCoder(const QVariantMap &archive);

    bool isFolderHeading() const { return identifier.isNull(); }
    bool isSeparator() const { return name == QLatin1String("(-"); }
    // The output file's extension: the text after the last period of the template's last
    // path component ("mp4" for "... {OUTFILE}.mp4"); empty when there is none.
    QString outputExtension() const;

    bool operator==(const ExportPreset &other) const;
};

// Reads every preset file of `presetsDir` and `presetsProDir` (a name beginning with "pro"
// is looked for in the pro folder, any other in the plain one), adds one folder heading per
// folder and sorts by folder, sort index and name in the user's locale order. Sub-folders
// and files that are not property lists are skipped.
QList<ExportPresetPtr> buildPresetsArray(const QString &presetsDir, const QString &presetsProDir);

// The process-wide preset list from the shipped resources, built on the first call; every
// later call returns the same list. Main thread.
const QList<ExportPresetPtr> &presetsArray();

// The preset with `identifier` in `presets`, or null.
ExportPresetPtr presetWithIdentifier(const QList<ExportPresetPtr> &presets, const QString &identifier);
