/*
 * Turns property-list dictionaries into presets and back, and builds the sorted list that menus
 * and jobs share. The string fields go through one table of keys and members, which reading,
 * writing and comparing all walk, keeping a null string distinct from an empty one.
 * buildPresetsArray() reads the files, puts a heading before a folder's first preset and sorts;
 * presetsArray() keeps one such list for the process.
 */
#include "export/ExportPreset.h"

#include "BuildConfig.h"
#include "platform/system/Logging.h"
#include "platform/system/PropertyList.h"
#include "platform/system/Resources.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kFolder = QStringLiteral("folder");
const QString kName = QStringLiteral("name");
const QString kArguments = QStringLiteral("ffmpegArguments");
const QString kSortIndex = QStringLiteral("sortIndex");
const QString kOptimizeForWeb = QStringLiteral("optimizeForWeb");
const QString kIdentifier = QStringLiteral("identifier");
const QString kIcon = QStringLiteral("icon");
const QString kDesc = QStringLiteral("desc");
const QString kAVFoundationPresetName = QStringLiteral("avFoundationPresetName");
const QString kMaxHeight = QStringLiteral("maxHeight");

// Keeps absent and empty apart: a missing or null value gives a null string, while a present value
// gives a non-null one, even where its conversion to text came out null.
QString stringOrAbsent(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    QString s = v.toString();
    if (s.isNull())
        s = QStringLiteral("");
    return s;
}

// The string fields with their keys, in field order.
struct StringField {
    const QString *key;
    QString ExportPreset::*member;
};
// A string field added to ExportPreset needs a row here, or it is neither read, written nor
// compared. The scalars are handled by hand in those methods.
const StringField kStringFields[] = {
    {&kFolder, &ExportPreset::folder},
    {&kName, &ExportPreset::name},
    {&kArguments, &ExportPreset::ffmpegArguments},
    {&kIdentifier, &ExportPreset::identifier},
    {&kIcon, &ExportPreset::icon},
    {&kDesc, &ExportPreset::desc},
    {&kAVFoundationPresetName, &ExportPreset::avFoundationPresetName},
};

// Locale order with absent values first.
int compareOptional(const QCollator &collator, const QString &a, const QString &b)
{
    // With a absent and b present this is 0 - 1 = -1, so a comes first; both absent give 0. The
    // collator is not asked about null strings.
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    return collator.compare(a, b);
}

} // namespace

ExportPreset ExportPreset::initWithDictionary(const QVariant &dict)
{
    ExportPreset p;
    if (dict.typeId() != QMetaType::QVariantMap)
        return p;
    const QVariantMap map = dict.toMap();
    for (const StringField &f : kStringFields)
        p.*f.member = stringOrAbsent(objectOrNilForKey(*f.key, map));
    if (const QVariant v = objectOrNilForKey(kSortIndex, map); v.isValid())
        p.sortIndex = v.toDouble();
    if (const QVariant v = objectOrNilForKey(kOptimizeForWeb, map); v.isValid())
        p.optimizeForWeb = v.toBool();
    if (const QVariant v = objectOrNilForKey(kMaxHeight, map); v.isValid())
        p.maxHeight = int32_t(v.toLongLong());
    return p;
}

ExportPresetPtr ExportPreset::modelObjectWithDictionary(const QVariant &dict)
{
    return std::make_shared<ExportPreset>(initWithDictionary(dict));
}

QVariant ExportPreset::objectOrNilForKey(const QString &key, const QVariantMap &dict)
{
    const QVariant v = dict.value(key);
    if (!v.isValid() || v.isNull())
        return {};
    return v;
}

QVariantMap ExportPreset::dictionaryRepresentation() const
{
    QVariantMap map;
    for (const StringField &f : kStringFields) {
        if (!(this->*f.member).isNull())
            map.insert(*f.key, this->*f.member);
    }
    map.insert(kSortIndex, sortIndex);
    map.insert(kOptimizeForWeb, optimizeForWeb);
    map.insert(kMaxHeight, int(maxHeight));
    return map;
}

QString ExportPreset::description() const
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(dictionaryRepresentation())).toJson(QJsonDocument::Compact));
}

QVariantMap ExportPreset::encodeWithCoder() const { return dictionaryRepresentation(); }

ExportPresetPtr ExportPreset::initWithCoder(const QVariantMap &archive) { return modelObjectWithDictionary(archive); }

QString ExportPreset::outputExtension() const
{
    // For "-c copy {OUTFILE}.mp4" there is no slash, so the whole template is searched and the
    // last period leaves "mp4". A template that ends in a period gives an empty string.
    const QString last = ffmpegArguments.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return last.mid(dot + 1);
}

bool ExportPreset::operator==(const ExportPreset &o) const
{
    for (const StringField &f : kStringFields) {
        const QString &a = this->*f.member;
        const QString &b = o.*f.member;
        // QString's == takes a null and an empty string as equal, so absence is compared
        // separately.
        if (a.isNull() != b.isNull() || a != b)
            return false;
    }
    return sortIndex == o.sortIndex && optimizeForWeb == o.optimizeForWeb && maxHeight == o.maxHeight;
}

QList<ExportPresetPtr> buildPresetsArray(const QString &presetsDir, const QString &presetsProDir)
{
    QStringList names;
    for (const QString &dir : {presetsDir, presetsProDir}) {
        if (!dir.isEmpty())
            names += QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QList<ExportPresetPtr> list;
    for (const QString &name : std::as_const(names)) {
        const QString dir = name.startsWith(QLatin1String("pro")) ? presetsProDir : presetsDir;
        const QFileInfo info(QDir(dir).filePath(name));
        // A name whose prefix points to the other folder is skipped here unless that folder has it
        // too. An empty folder path would look names up in the working directory.
        if (dir.isEmpty() || !info.exists() || info.isDir())
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            qCInfo(lcExport, "propertyListFromData failed: %s", qPrintable(file.errorString()));
            continue;
        }
        const QVariant root = PropertyList::fromData(file.readAll());
        if (!root.isValid()) {
            qCInfo(lcExport, "propertyListFromData failed: %s",
                   "The data couldn't be read because it isn't in the correct format.");
            continue;
        }
        ExportPresetPtr preset = ExportPreset::modelObjectWithDictionary(root);
        // The null test keeps presets without a folder apart from those whose folder is an empty
        // string; the two get separate headings.
        const bool haveHeading = std::any_of(list.cbegin(), list.cend(), [&](const ExportPresetPtr &p) {
            return p->folder.isNull() == preset->folder.isNull() && p->folder == preset->folder;
        });
        if (!haveHeading) {
            auto heading = std::make_shared<ExportPreset>();
            heading->folder = preset->folder;
            list.append(heading);
        }
        list.append(preset);
    }

    QCollator collator; // the user's locale
    // A heading has sort index 0 and no name, so it comes before its folder's presets of index 0
    // or above; stability keeps it first on a full tie, as it was appended before them.
    std::stable_sort(list.begin(), list.end(), [&](const ExportPresetPtr &a, const ExportPresetPtr &b) {
        if (const int c = compareOptional(collator, a->folder, b->folder))
            return c < 0;
        if (a->sortIndex != b->sortIndex)
            return a->sortIndex < b->sortIndex;
        return compareOptional(collator, a->name, b->name) < 0;
    });
    return list;
}

const QList<ExportPresetPtr> &presetsArray()
{
    // The lambda runs on the first call only. Callers share the preset objects through the
    // pointers, so a change to one shows for all.
    static const QList<ExportPresetPtr> presets = [] {
        const QString res = lumivaneResourcesDir();
        return buildPresetsArray(res + QStringLiteral("/Presets"), res + QStringLiteral("/PresetsPro"));
    }();
    return presets;
}

// Headings have no identifier and are passed over, so an empty `identifier` can't return one; of
// duplicates the first in list order wins.
ExportPresetPtr presetWithIdentifier(const QList<ExportPresetPtr> &presets, const QString &identifier)
{
    for (const ExportPresetPtr &p : presets) {
        if (!p->identifier.isNull() && p->identifier == identifier)
            return p;
    }
    return nullptr;
}
