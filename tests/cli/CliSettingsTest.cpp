// lumivane-cli settings, run as the built program on a settings folder of its own.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the settings commands set, get, unset and list, each in a process of its own, so a value
// read back must have been stored on disk in between. settings() starts the program with its
// settings folder, home and locale under the test's control and returns a CliRun, whose status is
// -1 after a timeout or a crash. The tests cover how a value is read by the type of its key, what
// list marks and hides, what input is refused, and a store that cannot be written. Exit code 2
// means a wrong command line, and 1 a well-formed command that failed.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

class CliSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The program with its settings, home and locale pointed into the temporary folder.
    CliRun settings(const QStringList &args, const QString &locale = QStringLiteral("sv_SE.UTF-8"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMIVANE_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
        // The default export folder lies below HOME, so the list test can name it exactly.
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("xdg")));
        // LC_ALL overrides the other locale variables, so the tester's own locale cannot reach the
        // defaults. These depend on it: sv_SE gives the languages sv and en and the country SE,
        // while C gives en alone.
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(LUMIVANE_BINARY_DIR "/src/lumivane-cli"),
                QStringList{QStringLiteral("settings")} + args);
        CliRun r;
        if (!p.waitForFinished(60000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Trimmed so that a value can be compared without its newline. The error text stays as it
        // is, because it is only searched for parts.
        r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CliSettingsTest, SetGetAndUnsetByTypeOfKey)
{
    // input is the text given to set, and shown is what get must print for it afterwards. They
    // differ where the type of the key gives the value a normal form.
    struct Row {
        const char *key;
        const char *input;
        const char *shown;
    };
    // no, YES and 0 are all read as booleans and come back as false or true, and the folder loses
    // its trailing slash. The unknown key keeps its text as typed, with the space in [1, 2].
    // searchSubtitleLanguages comes twice: the second set has to replace the first, and a list of
    // one entry has to stay a list.
    const Row rows[] = {
        {"autoPlayOnOpen", "no", "false"},
        {"centerNewWindows", "YES", "true"},
        {"mouseScrollToControlVolume", "0", "false"},
        {"FocusedAdvancedControlIndex", "3", "3"},
        {"subtitleFontSize", "36.5", "36.5"},
        {"subtitleFont", "DejaVu Serif", "DejaVu Serif"},
        {"searchSubtitleLanguages", "[\"de\"]", "[\"de\"]"},
        {"searchSubtitleLanguages", "[\"de\",\"fr\"]", "[\"de\",\"fr\"]"},
        {"someUnknownKey", "[1, 2]", "[1, 2]"},
        {"exportDirURLAsData", "/tmp/My Movies/", "/tmp/My Movies"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        const CliRun set = settings({QStringLiteral("set"), QString::fromLatin1(r.key), QString::fromUtf8(r.input)});
        ASSERT_EQ(set.status, 0) << set.err.toStdString();
        const CliRun get = settings({QStringLiteral("get"), QString::fromLatin1(r.key)});
        EXPECT_EQ(get.status, 0) << get.err.toStdString();
        EXPECT_EQ(get.out.toStdString(), r.shown);
    }
    // The file holds the values for the GUI program to read.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("config/Lumivane.conf"))));

    // Removing a stored value brings the registered default back; a key with no default is gone.
    ASSERT_EQ(settings({QStringLiteral("unset"), QStringLiteral("searchSubtitleLanguages")}).status, 0);
    EXPECT_EQ(settings({QStringLiteral("get"), QStringLiteral("searchSubtitleLanguages")}).out,
              QLatin1String("[\"sv\",\"en\"]"));
    // The default is worked out from the locale of each run and not stored by unset, so the same
    // settings folder gives another answer under C.
    EXPECT_EQ(settings({QStringLiteral("get"), QStringLiteral("searchSubtitleLanguages")}, QStringLiteral("C")).out,
              QLatin1String("[\"en\"]"));
    ASSERT_EQ(settings({QStringLiteral("unset"), QStringLiteral("someUnknownKey")}).status, 0);
    // With neither a stored value nor a default, get fails with 1 instead of printing an empty
    // line.
    EXPECT_EQ(settings({QStringLiteral("get"), QStringLiteral("someUnknownKey")}).status, 1);
}

TEST_F(CliSettingsTest, ListShowsStoredAndRegisteredKeysAndHidesSecrets)
{
    ASSERT_EQ(
        settings({QStringLiteral("set"), QStringLiteral("loadExternalSubtitles"), QStringLiteral("false")}).status, 0);
    ASSERT_EQ(settings({QStringLiteral("set"), QStringLiteral("tmdbApiKey"), QStringLiteral("s3cr3t-key")}).status, 0);
    const CliRun list = settings({QStringLiteral("list")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    // Whole lines are compared, so the mark at the end counts too: a stored value has none, while
    // a registered one ends in two spaces and "(default)".
    const QStringList lines = list.out.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("loadExternalSubtitles = false"))) << list.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("searchSubtitleLanguages = [\"sv\",\"en\"]  (default)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("preferredContentRatingCountryCode = SE  (default)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("tmdbApiKey = (hidden)")));
    // Put together at run time, because the temporary folder has a different name on each run.
    const QString exportLine = QStringLiteral("exportDirURLAsData = ")
        + dir.filePath(QStringLiteral("home/Videos/Lumivane")) + QStringLiteral("  (default)");
    EXPECT_TRUE(lines.contains(exportLine)) << list.out.toStdString();
    // Styles are shown decoded, the built-in outlined one among them.
    EXPECT_TRUE(list.out.contains(QLatin1String("outlined_subtitle_style")));
    // Only the first part of the key is searched for, so a key shown in part would be caught as
    // well. The next check holds get to the same rule as list.
    EXPECT_FALSE(list.out.contains(QLatin1String("s3cr3t")));
    EXPECT_FALSE(settings({QStringLiteral("get"), QStringLiteral("tmdbApiKey")}).out.contains(QLatin1String("s3cr3t")));
}

TEST_F(CliSettingsTest, BadUsageAndBadValuesAreRefused)
{
    // message is a part of the expected error text, not the whole of it.
    struct Row {
        QStringList args;
        int status;
        const char *message;
    };
    // The rows with status 2 have a missing or unknown subcommand or the wrong number of
    // arguments. In the others the value is judged by its key: 1.5 is a number but not a whole
    // one, sv,en is not JSON, and [1] is a JSON list but not of strings.
    const Row rows[] = {
        {{}, 2, "missing subcommand"},
        {{"frob"}, 2, "unknown subcommand"},
        {{"get"}, 2, "get takes one KEY"},
        {{"set", "autoPlayOnOpen"}, 2, "set takes KEY and VALUE"},
        {{"unset"}, 2, "unset takes one KEY"},
        {{"list", "extra"}, 2, "list takes no arguments"},
        {{"set", "autoPlayOnOpen", "maybe"}, 1, "takes a boolean"},
        {{"set", "FocusedAdvancedControlIndex", "1.5"}, 1, "takes a whole number"},
        {{"set", "subtitleFontSize", "big"}, 1, "takes a number"},
        {{"set", "searchSubtitleLanguages", "sv,en"}, 1, "JSON list of strings"},
        {{"set", "searchSubtitleLanguages", "[1]"}, 1, "JSON list of strings"},
        {{"set", "exportDirURLAsData", "relative/dir"}, 1, "absolute folder path"},
        {{"set", "currentSubtitleStyle", "aGVsbG8="}, 1, "base64"},
        {{"set", "bookmarkData", "***"}, 1, "base64"},
        {{"get", "noSuchKey"}, 1, "has no value"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
        const CliRun run = settings(r.args);
        EXPECT_EQ(run.status, r.status);
        EXPECT_TRUE(run.err.contains(QLatin1String(r.message))) << run.err.toStdString();
    }
    // A refused value leaves the stored one alone.
    ASSERT_EQ(settings({QStringLiteral("set"), QStringLiteral("autoPlayOnOpen"), QStringLiteral("false")}).status, 0);
    // The value is checked before anything is written, so the false stored above must still be
    // there in the next line.
    EXPECT_EQ(settings({QStringLiteral("set"), QStringLiteral("autoPlayOnOpen"), QStringLiteral("maybe")}).status, 1);
    EXPECT_EQ(settings({QStringLiteral("get"), QStringLiteral("autoPlayOnOpen")}).out, QLatin1String("false"));
}

TEST_F(CliSettingsTest, UnwritableStoreIsAnError)
{
    // The settings folder is a file: nothing can be written there.
    QFile blocker(dir.filePath(QStringLiteral("config")));
    // Opening for writing creates the file. The name is still free, because no command has run yet
    // in this test's folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const CliRun run = settings({QStringLiteral("set"), QStringLiteral("autoPlayOnOpen"), QStringLiteral("true")});
    // true is a proper value for this key, as the earlier rows show for booleans, so the failure
    // has to come from the writing.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QLatin1String("could not write"))) << run.err.toStdString();
}
