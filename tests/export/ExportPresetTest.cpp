// Presets: the list built from two folders (headings, sorting, skipped entries), the JSON text
// form round trip, and the shipped preset files.
#include "export/ExportPreset.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes `body` the root element of an XML property list. Callers pass a complete element, so the
// root can be a dictionary or, as in the non-dictionary test, an array. The text goes in
// unescaped, so a bare & or < in it would make the XML malformed.
void writePlist(const QString &path, const QString &body)
{
    TestMedia::writeFile(
        path,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n%1\n</plist>\n")
            .arg(body)
            .toUtf8());
}

// The order of the arg calls matters: each fills the lowest-numbered markers left, so folder and
// name take %1 and %2 together, then sortIndex takes %3 and id takes %4. A sortIndex of 2 comes
// out as <real>2</real>.
QString preset(const QString &folder, const QString &name, double sortIndex, const QString &id)
{
    return QStringLiteral("<dict><key>folder</key><string>%1</string><key>name</key><string>%2</string>"
                          "<key>sortIndex</key><real>%3</real><key>identifier</key><string>%4</string>"
                          "<key>ffmpegArguments</key><string>-i {INFILE} {OUTFILE}.mp4</string></dict>")
        .arg(folder, name)
        .arg(sortIndex)
        .arg(id);
}

// Flattens headings and presets into one list of strings, a heading as "[A]" and a preset as its
// name, so a single comparison covers grouping, order and skipped entries.
QStringList summary(const QList<ExportPresetPtr> &list)
{
    QStringList out;
    for (const ExportPresetPtr &p : list)
        out << (p->isFolderHeading() ? QStringLiteral("[%1]").arg(p->folder) : p->name);
    return out;
}

} // namespace

TEST(ExportPresetList, GroupsSortsAndSkips)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("Presets"));
    const QString pro = dir.filePath(QStringLiteral("PresetsPro"));
    QDir().mkpath(plain);
    QDir().mkpath(pro);
    writePlist(plain + QStringLiteral("/b2.plist"),
               preset(QStringLiteral("B"), QStringLiteral("B two"), 2, QStringLiteral("b2")));
    writePlist(plain + QStringLiteral("/a3.plist"),
               preset(QStringLiteral("A"), QStringLiteral("A three"), 3, QStringLiteral("a3")));
    writePlist(plain + QStringLiteral("/a1.plist"),
               preset(QStringLiteral("A"), QStringLiteral("A one"), 1, QStringLiteral("a1")));
    writePlist(plain + QStringLiteral("/b1.plist"),
               preset(QStringLiteral("B"), QStringLiteral("B one"), 1, QStringLiteral("b1")));
    // Equal sort index: ordered by name.
    writePlist(plain + QStringLiteral("/a2z.plist"),
               preset(QStringLiteral("A"), QStringLiteral("A zed"), 2, QStringLiteral("a2z")));
    writePlist(plain + QStringLiteral("/a2b.plist"),
               preset(QStringLiteral("A"), QStringLiteral("A bee"), 2, QStringLiteral("a2b")));
    // Skipped: not a property list, a sub-folder, a "pro" name that is only in the plain folder,
    // and a plain name that is only in the pro folder.
    QFile junk(plain + QStringLiteral("/junk.plist"));
    // Stops the test here if the file can't be created, since the skip would otherwise pass
    // without a junk file to skip.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no property list");
    // Closing flushes the buffered text to disk before the folder is read.
    junk.close();
    // The directory name ends in .plist, so a match on the extension alone would pick it up.
    QDir().mkpath(plain + QStringLiteral("/sub.plist"));
    // This preset and the stray one below share folder P, so if either got through, a "[P]"
    // heading would show up too.
    writePlist(plain + QStringLiteral("/pro-lost.plist"),
               preset(QStringLiteral("P"), QStringLiteral("lost"), 1, QStringLiteral("x")));
    writePlist(pro + QStringLiteral("/stray.plist"),
               preset(QStringLiteral("P"), QStringLiteral("stray"), 1, QStringLiteral("y")));
    // Found: a "pro" file in the pro folder.
    writePlist(pro + QStringLiteral("/pro-one.plist"),
               preset(QStringLiteral("Pro"), QStringLiteral("Pro one"), 1, QStringLiteral("p1")));

    const QList<ExportPresetPtr> list = buildPresetsArray(plain, pro);
    // Folder A has sort indexes 1, 2, 2 and 3; the tie at 2 puts "A bee" before "A zed". The
    // parentheses around the list keep the macro from splitting its arguments at the commas.
    EXPECT_EQ(
        summary(list),
        (QStringList{QStringLiteral("[A]"), QStringLiteral("A one"), QStringLiteral("A bee"), QStringLiteral("A zed"),
                     QStringLiteral("A three"), QStringLiteral("[B]"), QStringLiteral("B one"), QStringLiteral("B two"),
                     QStringLiteral("[Pro]"), QStringLiteral("Pro one")}));
    const ExportPresetPtr heading = list.first();
    EXPECT_TRUE(heading->name.isNull());
    EXPECT_TRUE(heading->ffmpegArguments.isNull());
    EXPECT_EQ(heading->sortIndex, 0);
}

TEST(ExportPresetList, NonDictionaryRootAndMissingFolders)
{
    QTemporaryDir dir;
    // A well-formed list with the wrong root type still yields an entry, unlike the unreadable
    // junk file in the test above.
    writePlist(dir.filePath(QStringLiteral("array.plist")), QStringLiteral("<array><string>x</string></array>"));
    const QList<ExportPresetPtr> list = buildPresetsArray(dir.path(), dir.filePath(QStringLiteral("missing")));
    // An empty preset, listed after its (untitled) heading.
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list.at(1)->folder.isNull());
    EXPECT_TRUE(list.at(1)->identifier.isNull());
    // A null path and a folder that doesn't exist both give an empty list, without even a heading.
    EXPECT_TRUE(buildPresetsArray(QString(), dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(ExportPreset, DescriptionRoundTripKeepsEveryField)
{
    // Give any new field a non-default value here, or its loss in a round trip could go unnoticed.
    // The accented name exercises the UTF-8 step, and 2.5 would expose a sort index cut to an
    // integer.
    ExportPreset full;
    full.folder = QStringLiteral("Folder");
    full.name = QStringLiteral("Name \u00e9");
    full.ffmpegArguments = QStringLiteral("-i {INFILE} -s 1280x720 {OUTFILE}.mp4");
    full.sortIndex = 2.5;
    full.optimizeForWeb = true;
    full.identifier = QStringLiteral("id");
    full.icon = QStringLiteral("icon");
    full.desc = QStringLiteral("tooltip");
    full.avFoundationPresetName = QStringLiteral("av");
    full.maxHeight = 720;

    ExportPreset sparse;
    sparse.name = QStringLiteral("only a name");

    for (const ExportPreset &p : {full, sparse}) {
        const QString text = p.description();
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
        const ExportPresetPtr back
            = ExportPreset::modelObjectWithDictionary(QJsonDocument::fromJson(text.toUtf8()).toVariant());
        EXPECT_EQ(*back, p) << qPrintable(text);
        EXPECT_EQ(*ExportPreset::initWithCoder(p.encodeWithCoder()), p);
    }
    // Unset strings are left out, while the numbers and the flag are written even at their
    // defaults. QVariantMap keeps its keys sorted, hence the alphabetical list.
    const QVariantMap dict = sparse.dictionaryRepresentation();
    EXPECT_EQ(dict.keys(),
              (QStringList{QStringLiteral("maxHeight"), QStringLiteral("name"), QStringLiteral("optimizeForWeb"),
                           QStringLiteral("sortIndex")}));
    // Input of the wrong type gives a default preset, not a null pointer.
    EXPECT_EQ(*ExportPreset::modelObjectWithDictionary(QStringLiteral("not a map")), ExportPreset());
}

TEST(ExportPreset, ShippedPresetsAreComplete)
{
    const QList<ExportPresetPtr> &presets = presetsArray();
    EXPECT_EQ(&presets, &presetsArray()); // built once
    QStringList ids;
    for (const ExportPresetPtr &p : presets) {
        if (p->isFolderHeading())
            continue;
        ids << p->identifier;
        // The output path has to be the last space-separated argument.
        const QString last = p->ffmpegArguments.split(QLatin1Char(' ')).last();
        EXPECT_TRUE(last.startsWith(QLatin1String("{OUTFILE}."))) << qPrintable(p->identifier);
        // "{OUTFILE}." is 10 characters long, so "{OUTFILE}.mp4" leaves "mp4".
        EXPECT_EQ(last.mid(10), p->outputExtension());
        EXPECT_TRUE(p->ffmpegArguments.contains(QLatin1String("-i {INFILE}")));
    }
    // Extra presets are fine; removing or renaming one of these identifiers fails the test.
    for (const char *id :
         {"h264-480p", "h264-720p", "h264-1080p", "h265-1080p", "same-size", "mkv-archive", "avi-xvid", "prores422"})
        EXPECT_TRUE(ids.contains(QLatin1String(id))) << id;
}
