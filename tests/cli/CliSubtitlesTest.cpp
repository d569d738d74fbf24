// lumivane-cli cues and convert, run as the built program.
#include "subtitles/SubtitleFiles.h"
#include "subtitles/SubtitleImportOperation.h"
#include "subtitles/formats/SubtitleFormatTable.h"
#include "support/TestMedia.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the built lumivane-cli as a child process and judges it by its exit status, its two output
// streams and the files it leaves. cli() starts the program and fills a Result; CliTest adds a
// temporary folder with write() and read() for the files in it. The tests write an input there,
// run a command, then parse the JSON record or read the output back. The statuses they expect are
// 0 for success, 1 for a rejected file or a refused overwrite, 2 for wrong usage and 3 for nothing
// produced, so the -1 a Result starts with matches none of them.
struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, for at most 60 s. A program that can't be started, or is still
// running by then, gives the untouched Result: status -1 and no output. `env` replaces the child's
// whole environment, so a caller changes a copy of the system's.
Result cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUMIVANE_BINARY_DIR "/src/lumivane-cli"), args);
    Result r;
    if (!p.waitForFinished(60000))
        return r;
    // The exit code has a meaning after a normal exit alone. A crash becomes -1, so that a check
    // for 1, 2 or 3 can't pass on it.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

class CliTest : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        return TestMedia::writeFile(dir.filePath(name), bytes);
    }
    // A file that can't be opened reads as empty, so a check for content covers a missing file
    // too.
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // GoogleTest builds a new fixture for each test, so equal file names in two tests don't meet.
    // The folder is removed with the fixture.
    QTemporaryDir dir;
};

// The late times strain single precision: near 36000 s a float steps by 1/256 s, about 0.0039, so
// 10:00:00,001 rounds to 36000 exactly.
const QByteArray kSrt = "1\n00:01:00,100 --> 10:00:00,001\nCaf\xC3\xA9 <i>noir</i>\nsecond line\n\n"
                        "2\n10:00:01,000 --> 10:00:02,333\nB\n";

TEST_F(CliTest, CommandsSayNothingButTheirOwnWithoutARuntimeFolder)
{
    // Root shells, containers and ssh sessions have no XDG_RUNTIME_DIR: nothing of the start-up
    // reaches the terminal.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("LUMIVANE_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
    const QString srt = write("quiet.srt", kSrt);
    const QList<QStringList> commands = {
        {"--version"}, {"--help"},
        {"presets"},   {"settings", "get", "autoPlayOnOpen"},
        {"cues", srt}, {"convert", srt, dir.filePath(QStringLiteral("quiet.vtt"))},
    };
    for (const QStringList &args : commands) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Result r = cli(args, env);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.out.isEmpty());
        // Its own diagnostics, one line each under a category of the program, and nothing else.
        for (const QByteArray &line : r.err.split('\n')) {
            // Output that ends in a newline splits into a last empty piece, and no output into one
            // empty piece. Both are skipped, so silence passes.
            if (!line.isEmpty()) {
                EXPECT_TRUE(line.startsWith("lumivane.")) << line.toStdString();
            }
        }
    }
}

TEST_F(CliTest, CuesJsonRecordMatchesTheImport)
{
    const QString path = write("movie.de.srt", kSrt);
    const Result r = cli({"cues", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o.value("filePath").toString(), path);
    // Taken from the file's name, the "de" in movie.de.srt; the cues are French and don't say it.
    EXPECT_EQ(o.value("languageTwoCharCode").toString(), "de");
    EXPECT_EQ(o.value("encodingUsed").toInt(), 4);
    EXPECT_TRUE(o.value("manuallyAdded").toBool());

    // The same file goes through the import in this process, as the reference for what the program
    // printed.
    SubtitleImportOperation op(nullptr, {path}, true);
    op.run();
    // Stops here when the import gave no file, since first() needs one.
    ASSERT_EQ(op.result().files.size(), 1);
    const QList<FFSubtitleItemPtr> cues = op.result().files.first().subtitles;
    const QJsonArray list = o.value("subtitlesArray").toArray();
    ASSERT_EQ(list.size(), cues.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject c = list[i].toObject();
        EXPECT_EQ(c.value("line").toString(), cues[i]->line);
        // Bit for bit the same doubles.
        EXPECT_EQ(c.value("begin_time").toDouble(), cues[i]->begin_time);
        EXPECT_EQ(c.value("end_time").toDouble(), cues[i]->end_time);
        // Cues without placement leave the key out instead of writing an empty value.
        EXPECT_FALSE(c.contains("alignmentMode"));
    }
}

TEST_F(CliTest, CuesJsonPlacementFields)
{
    const QString path = write(
        "placed.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000 align:start position:10% line:85% size:50%\nHi\n");
    const Result r = cli({"cues", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // at(0) of an empty array gives an undefined value and so an empty object: without a cue the
    // checks below fail but don't crash.
    const QJsonObject c = QJsonDocument::fromJson(r.out).object().value("subtitlesArray").toArray().at(0).toObject();
    EXPECT_EQ(c.value("alignmentMode").toString(), "left");
    // For position, line and size the presence of the key is checked, not its number.
    EXPECT_TRUE(c.contains("horizontalTextPosition"));
    EXPECT_TRUE(c.contains("verticalTextPosition"));
    EXPECT_TRUE(c.contains("size"));
}

TEST_F(CliTest, CuesRejectionNothingAndListing)
{
    const QString bad = write("bad.srt", "#1\nnothing\n");
    Result r = cli({"cues", bad, "--json"});
    EXPECT_EQ(r.status, 1);
    // A rejection still prints its record on standard output, next to exit status 1.
    const QJsonArray rejected = QJsonDocument::fromJson(r.out).object().value("rejectedFiles").toArray();
    ASSERT_EQ(rejected.size(), 1);
    const QJsonObject e = rejected[0].toObject();
    EXPECT_EQ(e.value("domain").toString(), Error::appDomain());
    EXPECT_EQ(e.value("code").toInt(), 100);
    EXPECT_EQ(e.value("localizedDescription").toString(), "Unknown subtitle file format");
    EXPECT_EQ(e.value("localizedRecoverySuggestion").toString(),
              "Can't figure out the subtitle file format for bad.srt");
    EXPECT_EQ(e.value("filePath").toString(), bad);

    // A custom encoding that doesn't fit: rejected; the same with a missing file.
    const QString latin = write("latin.srt", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9\n");
    // The byte E9 in latin.srt can't be read under encoding 4. Encoding 12 below takes the same
    // file and is reported back as encodingUsed.
    r = cli({"cues", latin, "--encoding", "4", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(QJsonDocument::fromJson(r.out)
                  .object()
                  .value("rejectedFiles")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("localizedDescription")
                  .toString(),
              "Couldn't read file");
    r = cli({"cues", latin, "--encoding", "12", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(QJsonDocument::fromJson(r.out).object().value("encodingUsed").toInt(), 12);

    // Nothing produced: unreadable without a custom encoding, or "scc".
    for (const QString &path : {dir.filePath("missing.srt"), write("caps.scc", "Scenarist_SCC V1.0\n")}) {
        r = cli({"cues", path, "--json"});
        // 3 and not 1: nothing was rejected either, so the record has no rejectedFiles key.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out.trimmed(), "{}");
    }

    // The readable listing.
    r = cli({"cues", write("plain.srt", kSrt)});
    EXPECT_EQ(r.status, 0);
    // Times as stored: single precision, so 10:00:00,001 shows as ten hours.
    EXPECT_TRUE(r.out.contains("00:01:00.100 --> 10:00:00.000")) << r.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.out).contains(QStringLiteral("Café")));

    EXPECT_EQ(cli({"cues"}).status, 2);
    // latin.srt exists and is readable under encoding 12, so this 2 comes from the option's value,
    // which isn't a number.
    EXPECT_EQ(cli({"cues", latin, "--encoding", "x"}).status, 2);
}

// The format table's exportable rows, under each of their extensions, and nothing else.
TEST_F(CliTest, ConvertWritesEveryFormatAndNeverOverwritesWithoutForce)
{
    const QString in = write("in.srt", kSrt);
    QStringList written;
    for (const SubtitleFormat *format : exportableFormats()) {
        for (const QString &ext : format->extensions) {
            SCOPED_TRACE(ext.toStdString());
            const QString out = dir.filePath(QStringLiteral("out.%1").arg(ext));
            const Result r = cli({"convert", in, out});
            ASSERT_EQ(r.status, 0) << r.err.toStdString();
            EXPECT_FALSE(read(out).isEmpty());
            written << ext;
            // Nothing left behind beside it.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".out.")).size(), 0);
            // Some written formats may not be readable by cues. Where the extension is, both cues
            // must survive the round trip.
            if (subtitleFileExtensions().contains(ext)) {
                const Result back = cli({"cues", out, "--json"});
                ASSERT_EQ(back.status, 0) << back.err.toStdString();
                const QJsonArray cues = QJsonDocument::fromJson(back.out).object().value("subtitlesArray").toArray();
                ASSERT_EQ(cues.size(), 2);
                EXPECT_EQ(cues[1].toObject().value("line").toString(), "B");
            }
        }
    }
    // Pins the order of the table as well as its contents: adding or moving an exportable format
    // changes this list.
    EXPECT_EQ(written, (QStringList{"srt", "stl", "ttxt", "3gp", "itt", "vtt"}));
    // Formats the table reads but doesn't write are refused before anything is read.
    for (const SubtitleFormat &format : subtitleFormats()) {
        for (const QString &ext : format.extensions) {
            if (!written.contains(ext)) {
                EXPECT_EQ(cli({"convert", in, dir.filePath(QStringLiteral("refused.") + ext)}).status, 2)
                    << ext.toStdString();
            }
        }
    }

    const QString existing = write("existing.vtt", "keep me");
    Result r = cli({"convert", in, existing});
    // Refused with 1, as the command line is well formed and the existing file is what stands in
    // the way.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read(existing), "keep me");
    r = cli({"convert", in, existing, "--force"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(read(existing).startsWith("WEBVTT"));

    // An extension outside the table is wrong usage, 2. An input that can't be parsed gives 1 and
    // leaves no output, not even an empty file.
    EXPECT_EQ(cli({"convert", in, dir.filePath("out.doc")}).status, 2);
    EXPECT_EQ(cli({"convert", write("bad.srt", "#1\n"), dir.filePath("x.srt")}).status, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.srt")));
}

} // namespace
