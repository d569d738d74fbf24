// The format table: which row the extension and the first line choose, the rows offered to
// export, and every exportable row's files read back by the import as the table says.
#include "subtitles/SubtitleFiles.h"
#include "subtitles/SubtitleImportOperation.h"
#include "subtitles/formats/SubtitleFormatTable.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString nameOf(const SubtitleFormat *format)
{
    return format ? QString::fromLatin1(format->name) : QStringLiteral("(unknown)");
}

// The first line decides before the extension, the longest starting text wins, and the file's
// own extension decides only for the formats read from the file or ignored.
TEST(FormatTable, TheExtensionAndTheFirstLineChooseTheRow)
{
    const struct {
        const char *firstLine;
        const char *extension;
        const char *format;
    } rows[] = {
        {"1", "srt", "SRT"},
        {" +12 ", "txt", "SRT"},
        {"00:00:01,000 --> 00:00:02,000", "srt", "SRT"}, // the first cue lost its number
        {"#1", "srt", nullptr},
        {"WEBVTT", "srt", "WebVTT"},
        {"WEBVTT - Title", "stl", "WebVTT"},
        {"[INFORMATION]", "sub", "SubViewer"},
        {"[Script Info]", "txt", "ASS/SSA"},
        {"!: comment", "ssa", "ASS/SSA"},
        {"{QTtext}{font:Tahoma}", "txt", "QuickTime Text"},
        {"{1}{25}Hello", "sub", "MicroDVD"},
        {"1", "stl", "STL"},
        {"0:00:01.000,0:00:02.000", "sbv", "SBV"},
        {"0:00:01.000,0:00:02.000", "txt", nullptr},
        {"", "srt", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.firstLine);
        EXPECT_EQ(formatForFile(QStringLiteral("/x/a.") + QLatin1String(row.extension), QLatin1String(row.extension)),
                  nullptr);
        const SubtitleFormat *format = formatForText(QLatin1String(row.firstLine), QLatin1String(row.extension));
        EXPECT_EQ(nameOf(format), row.format ? QLatin1String(row.format) : QStringLiteral("(unknown)"));
    }
    EXPECT_EQ(nameOf(formatForFile(QStringLiteral("/x/a.itt"), QStringLiteral("itt"))), "iTunes Timed Text");
    EXPECT_EQ(nameOf(formatForFile(QStringLiteral("/x/a.scc"), QStringLiteral("scc"))), "SCC");
    // QuickTime's text is recognised only to be refused.
    EXPECT_EQ(formatForText(QStringLiteral("{QTtext}"), QStringLiteral("txt"))->read, nullptr);
}

// What the routes that pick files by name, the Export menu and convert take from the table.
TEST(FormatTable, ExtensionsAndExportableRows)
{
    EXPECT_EQ(subtitleFileExtensions(),
              (QStringList{"srt", "vtt", "sub", "itt", "stl", "ass", "ssa", "sbv", "sup", "idx"}));
    // "3gp" names movies: a written format only, never a subtitle file to pick.
    EXPECT_FALSE(subtitleFileExtensions().contains(QStringLiteral("3gp")));

    QStringList names;
    for (const SubtitleFormat *format : exportableFormats()) {
        names << QString::fromLatin1(format->name);
        ASSERT_FALSE(format->extensions.isEmpty()) << format->name;
        for (const QString &extension : format->extensions)
            EXPECT_EQ(exportFormatForExtension(extension), format) << extension.toStdString();
    }
    EXPECT_EQ(names, (QStringList{"SRT", "STL", "3GPP Timed Text", "iTunes Timed Text", "WebVTT"}));
    EXPECT_EQ(exportFormatForExtension(QStringLiteral("3gp"))->menuIconType(), "3gp");
    EXPECT_EQ(exportFormatForExtension(QStringLiteral("ttxt"))->extensions.first(), "ttxt");
    for (const char *unwritten : {"ass", "sbv", "sub", "scc", "doc", ""})
        EXPECT_EQ(exportFormatForExtension(QLatin1String(unwritten)), nullptr) << unwritten;
}

// Every exportable row, under each of its extensions, writes a file that the import reads back
// cue for cue when the extension names subtitle files.
TEST(FormatTable, WrittenFilesReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const FFSubtitleTrackPtr made
        = FFSubtitleTrack::makeTextCues({},
                                        {FFSubtitleItem::initWithLine(QStringLiteral("First"), 1.0, 2.5),
                                         FFSubtitleItem::initWithLine(QStringLiteral("Second\nline"), 3.0, 4.0)});
    const FFSubtitleTrack &track = *made;
    QSet<QString> readBack;
    for (const SubtitleFormat *format : exportableFormats()) {
        for (const QString &extension : format->extensions) {
            SCOPED_TRACE(extension.toStdString());
            const QString path = dir.filePath(QStringLiteral("track.") + extension);
            Error error;
            ASSERT_TRUE(format->write(track, path, &error)) << error.localizedDescription().toStdString();
            if (!subtitleFileExtensions().contains(extension))
                continue;
            SubtitleImportOperation operation(nullptr, {path}, true);
            operation.run();
            ASSERT_EQ(operation.result().files.size(), 1);
            const ImportedFile &file = operation.result().files.first();
            EXPECT_EQ(file.formatName, QString::fromLatin1(format->name));
            ASSERT_EQ(file.subtitles.size(), 2);
            EXPECT_EQ(file.subtitles[0]->begin_time, 1.0);
            EXPECT_EQ(file.subtitles[1]->end_time, 4.0);
            EXPECT_EQ(file.subtitles[1]->line, QStringLiteral("Second\nline"));
            readBack.insert(extension);
        }
    }
    EXPECT_EQ(readBack, (QSet<QString>{"srt", "stl", "itt", "vtt"}));
}

} // namespace
