// The MP4 tagging layer on real MP4 files, read back with ffprobe, TagLib and ffmpeg.
#include "platform/mp4/MP4File.h"

#include "support/TestMedia.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <plist/plist.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ProcessResult {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

ProcessResult runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QJsonObject probe(const QString &path)
{
    const ProcessResult r = runProgram(QStringLiteral("ffprobe"),
                                       {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                        QStringLiteral("-show_chapters"), QStringLiteral("-show_streams"),
                                        QStringLiteral("-of"), QStringLiteral("json"), path});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

QByteArray sha1(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

QByteArray pngArtwork()
{
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString freeformText(const QString &path, const char *name)
{
    TagLib::MP4::File f(QFile::encodeName(path).constData());
    const TagLib::String key = TagLib::String("----:com.apple.iTunes:", TagLib::String::Latin1) + name;
    if (!f.isValid() || !f.tag()->contains(key))
        return {};
    return QString::fromStdString(f.tag()->item(key).toStringList().toString().to8Bit(true));
}

class RecordingDelegate : public MP4FileDelegate {
public:
    void progressChanged(double progress) override { values.append(progress); }
    QList<double> values;
};

class MP4FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestMedia::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(dir.isValid());
        const QString source = TestMedia::standardMp4();
        ASSERT_FALSE(source.isEmpty());
        path = dir.filePath(QStringLiteral("Northern Watch s02e05.mp4"));
        ASSERT_TRUE(QFile::copy(source, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }

    QStringList folderEntries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(MP4FileTest, TagsArtworkAndChaptersReadBack)
{
    Error error;
    std::unique_ptr<MP4File> file = MP4File::initWithFilePath(path, &error);
    ASSERT_TRUE(file) << error.localizedDescription().toStdString();
    EXPECT_EQ(file->videoSize(), QSize(320, 240));

    MP4Metadata &m = file->metadata();
    m.setType(10);
    m.setHd(true);
    m.setName(QStringLiteral("The Long Night Shift"));
    m.setLongDescription(QStringLiteral("Ness sends Brann beyond the wall of ice. ").repeated(10).trimmed());
    m.setShortDescription(QStringLiteral("Ness sends Brann beyond the wall of ice. ").repeated(10).trimmed());
    m.setCast({QStringLiteral("Harriet Vale"), QStringLiteral("Tomás Ferreira")});
    m.setDirectors({QStringLiteral("Rhys Calder")});
    m.setProducers({QStringLiteral("Colm Abernathy")});
    m.setScreenwriters({QStringLiteral("Ida Sørensen")});
    m.setStudio(QStringLiteral("Frostline Television"));
    m.setGenre(QStringLiteral("Drama"));
    m.setArtwork(pngArtwork());
    m.setReleaseDate(QStringLiteral("2011-04-24"));
    m.setShow(QStringLiteral("Northern Watch"));
    m.setSeason(2);
    m.setEpisode(5);
    m.setContentRating(QStringLiteral("TV-14"));

    QList<MP4ChapterItem> chapters;
    const QList<QPair<uint64_t, QString>> wanted{{0, QStringLiteral("Cold Open")},
                                                 {1500, QStringLiteral("Act One")},
                                                 {4250, QStringLiteral("Act Two — Ünïcode")}};
    for (const auto &[ms, title] : wanted) {
        MP4ChapterItem c;
        c.setTimestamp(ms);
        c.setTitle(title);
        chapters.append(c);
    }
    file->setChapters(chapters);
    RecordingDelegate delegate;
    file->setDelegate(&delegate);
    ASSERT_TRUE(file->save(&error)) << error.localizedDescription().toStdString();

    ASSERT_FALSE(delegate.values.isEmpty());
    EXPECT_TRUE(std::is_sorted(delegate.values.begin(), delegate.values.end()));
    EXPECT_EQ(delegate.values.last(), 1.0);
    EXPECT_EQ(folderEntries(), QStringList{QFileInfo(path).fileName()}); // no temporary file left
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup);

    const QJsonObject probed = probe(path);
    const QJsonObject tags = probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("The Long Night Shift"));
    EXPECT_EQ(tags.value(QStringLiteral("description")).toString().size(), 255);
    EXPECT_TRUE(tags.value(QStringLiteral("synopsis")).toString().endsWith(QLatin1String("wall of ice.")));
    EXPECT_EQ(tags.value(QStringLiteral("show")).toString(), QStringLiteral("Northern Watch"));
    EXPECT_EQ(tags.value(QStringLiteral("season_number")).toString(), QStringLiteral("2"));
    EXPECT_EQ(tags.value(QStringLiteral("episode_sort")).toString(), QStringLiteral("5"));
    EXPECT_EQ(tags.value(QStringLiteral("media_type")).toString(), QStringLiteral("10"));
    EXPECT_EQ(tags.value(QStringLiteral("hd_video")).toString(), QStringLiteral("1"));
    EXPECT_EQ(tags.value(QStringLiteral("genre")).toString(), QStringLiteral("Drama"));
    EXPECT_EQ(tags.value(QStringLiteral("date")).toString(), QStringLiteral("2011-04-24"));

    int covers = 0;
    int media = 0;
    for (const QJsonValue &s : probed.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        if (stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1) {
            ++covers;
            EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("png"));
            EXPECT_EQ(stream.value(QStringLiteral("width")).toInt(), 40);
        } else if (stream.value(QStringLiteral("codec_type")).toString() != QLatin1String("data")) {
            ++media;
        }
    }
    EXPECT_EQ(covers, 1);
    EXPECT_EQ(media, 2); // the picture and the sound

    const QJsonArray probedChapters = probed.value(QStringLiteral("chapters")).toArray();
    ASSERT_EQ(probedChapters.size(), wanted.size());
    for (int i = 0; i < wanted.size(); ++i) {
        const QJsonObject c = probedChapters[i].toObject();
        EXPECT_EQ(c.value(QStringLiteral("start_time")).toString().toDouble() * 1000, double(wanted[i].first));
        EXPECT_EQ(c.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
                  wanted[i].second);
    }
    EXPECT_EQ(probedChapters.last().toObject().value(QStringLiteral("end_time")).toString().toDouble(), 6.0);

    // The people and the studio in the movie-information property list, the rating in its scheme.
    const QString movieInfo = freeformText(path, "iTunMOVI");
    ASSERT_FALSE(movieInfo.isEmpty());
    plist_t root = nullptr;
    const QByteArray xml = movieInfo.toUtf8();
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    ASSERT_TRUE(root);
    std::unique_ptr<void, void (*)(plist_t)> rootGuard(root, plist_free);
    auto text = [](plist_t node) {
        char *value = nullptr;
        if (node && plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &value);
        const QString s = value ? QString::fromUtf8(value) : QString();
        free(value);
        return s;
    };
    auto name = [&](const char *list, uint32_t index) {
        plist_t array = plist_dict_get_item(root, list);
        plist_t person
            = array && plist_get_node_type(array) == PLIST_ARRAY ? plist_array_get_item(array, index) : nullptr;
        return text(person ? plist_dict_get_item(person, "name") : nullptr);
    };
    EXPECT_EQ(name("cast", 1), QStringLiteral("Tomás Ferreira"));
    EXPECT_EQ(name("directors", 0), QStringLiteral("Rhys Calder"));
    EXPECT_EQ(name("producers", 0), QStringLiteral("Colm Abernathy"));
    EXPECT_EQ(name("screenwriters", 0), QStringLiteral("Ida Sørensen"));
    EXPECT_EQ(text(plist_dict_get_item(root, "studio")), QStringLiteral("Frostline Television"));
    EXPECT_EQ(freeformText(path, "iTunEXTC"), QStringLiteral("us-tv|TV-14|500|"));

    // The movie still decodes from start to end.
    const ProcessResult decode = runProgram(QStringLiteral("ffmpeg"),
                                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_EQ(decode.status, 0);
    EXPECT_TRUE(decode.err.trimmed().isEmpty()) << decode.err.toStdString();
}

TEST_F(MP4FileTest, ChaptersStayUnlessNewOnesAreGivenAndTagsSurviveARewrite)
{
    Error error;
    {
        auto file = MP4File::initWithFilePath(path, &error);
        ASSERT_TRUE(file);
        file->metadata().setType(9);
        file->metadata().setName(QStringLiteral("The Quiet Harbor"));
        file->metadata().setArtwork(pngArtwork());
        file->metadata().setContentRating(QStringLiteral("PG-13"));
        ASSERT_TRUE(file->save(&error));
    }
    QJsonObject probed = probe(path);
    QJsonArray chapters = probed.value(QStringLiteral("chapters")).toArray();
    ASSERT_EQ(chapters.size(), 2); // the movie's own: Opening, Ending
    EXPECT_EQ(chapters[1].toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Ending"));
    EXPECT_EQ(freeformText(path, "iTunEXTC"), QStringLiteral("mpaa|PG-13|300|"));

    // New chapters alone: the earlier tags and artwork are kept.
    {
        auto file = MP4File::initWithFilePath(path, &error);
        ASSERT_TRUE(file);
        MP4ChapterItem start, later;
        start.setTitle(QStringLiteral("Start"));
        later.setTimestamp(2000);
        later.setTitle(QStringLiteral("Later"));
        file->setChapters({start, later});
        ASSERT_TRUE(file->save(&error)) << error.localizedDescription().toStdString();
    }
    probed = probe(path);
    chapters = probed.value(QStringLiteral("chapters")).toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].toObject().value(QStringLiteral("start_time")).toString(), QStringLiteral("2.000000"));
    EXPECT_EQ(chapters[1].toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Later"));
    const QJsonObject tags = probed.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    EXPECT_EQ(tags.value(QStringLiteral("title")).toString(), QStringLiteral("The Quiet Harbor"));
    EXPECT_EQ(tags.value(QStringLiteral("media_type")).toString(), QStringLiteral("9"));
    int covers = 0;
    for (const QJsonValue &s : probed.value(QStringLiteral("streams")).toArray())
        covers += s.toObject()
                      .value(QStringLiteral("disposition"))
                      .toObject()
                      .value(QStringLiteral("attached_pic"))
                      .toInt();
    EXPECT_EQ(covers, 1);
    EXPECT_EQ(freeformText(path, "iTunEXTC"), QStringLiteral("mpaa|PG-13|300|"));
}

TEST_F(MP4FileTest, RefusesWhatIsNotMp4)
{
    const QString text = dir.filePath(QStringLiteral("notes.mp4"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1\n00:00:01,000 --> 00:00:02,000\nNot a movie\n");
    f.close();
    const QString matroska = TestMedia::standardMovie();
    ASSERT_FALSE(matroska.isEmpty());
    for (const QString &p : {matroska, text, dir.filePath(QStringLiteral("missing.mp4"))}) {
        SCOPED_TRACE(p.toStdString());
        Error error;
        EXPECT_FALSE(MP4File::initWithFilePath(p, &error));
        EXPECT_TRUE(error.localizedDescription().contains(QFileInfo(p).fileName()));
        EXPECT_EQ(error.filePath(), p);
    }
}

// A failed save leaves the original as it was and nothing beside it.
TEST_F(MP4FileTest, FailedSaveLeavesTheOriginalIntact)
{
    const QByteArray before = sha1(path);
    const qint64 size = QFileInfo(path).size();
    struct Case {
        const char *name;
        bool chapters;
        bool readOnlyFile; // else: a file size limit below the movie's size
    };
    for (const Case &c : {Case{"chapters past the file size limit", true, false},
                          Case{"tags past the file size limit", false, false}, Case{"read-only file", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.readOnlyFile && geteuid() == 0)
            continue; // the superuser writes into read-only files
        auto file = MP4File::initWithFilePath(path, nullptr);
        ASSERT_TRUE(file);
        file->metadata().setName(QStringLiteral("Never written"));
        if (c.chapters) {
            MP4ChapterItem chapter;
            chapter.setTitle(QStringLiteral("Never written"));
            file->setChapters({chapter});
        }
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        if (c.readOnlyFile) {
            QFile::setPermissions(path, QFile::ReadOwner);
        } else {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = previous;
            limited.rlim_cur = rlim_t(size / 3);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        Error error;
        const bool saved = file->save(&error);
        setrlimit(RLIMIT_FSIZE, &previous);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.localizedDescription().contains(QFileInfo(path).fileName()));
        EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());
        EXPECT_EQ(sha1(path), before);
        EXPECT_EQ(folderEntries(), QStringList{QFileInfo(path).fileName()});
    }
}

QString titleOf(const QString &path)
{
    return probe(path)
        .value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("tags"))
        .toObject()
        .value(QStringLiteral("title"))
        .toString();
}

QStringList chapterTitles(const QString &path)
{
    QStringList titles;
    for (const QJsonValue &c : probe(path).value(QStringLiteral("chapters")).toArray())
        titles.append(c.toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString());
    return titles;
}

// The movie plays from start to end without a complaint from the decoder.
void expectPlays(const QString &path)
{
    const ProcessResult decode = runProgram(QStringLiteral("ffmpeg"),
                                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_EQ(decode.status, 0);
    EXPECT_TRUE(decode.err.trimmed().isEmpty()) << decode.err.toStdString();
}

// Saves "New" tags and chapters in a child process that is killed at `stop`.
int saveKilledAt(const QString &path, MP4File::SaveStep stop)
{
    const pid_t child = fork();
    if (child == 0) {
        MP4File::setSaveHookForTesting([stop](MP4File::SaveStep s) {
            if (s == stop)
                ::kill(::getpid(), SIGKILL);
        });
        auto file = MP4File::initWithFilePath(path, nullptr);
        if (!file)
            _exit(3);
        file->metadata().setName(QStringLiteral("New"));
        MP4ChapterItem a, b;
        a.setTitle(QStringLiteral("New start"));
        b.setTimestamp(2500);
        b.setTitle(QStringLiteral("New end"));
        file->setChapters({a, b});
        Error error;
        _exit(file->save(&error) ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// A save killed at any moment leaves a file that plays, with the old tags or the new ones,
// and the next save goes through on top of what it left.
TEST_F(MP4FileTest, InterruptedSaveLeavesOldOrNewTags)
{
    {
        auto file = MP4File::initWithFilePath(path, nullptr);
        ASSERT_TRUE(file);
        file->metadata().setName(QStringLiteral("Old"));
        ASSERT_TRUE(file->save(nullptr));
    }
    const QString pristine = dir.filePath(QStringLiteral("pristine.mp4"));
    ASSERT_TRUE(QFile::copy(path, pristine));
    const QStringList oldChapters{QStringLiteral("Opening"), QStringLiteral("Ending")};
    const QStringList newChapters{QStringLiteral("New start"), QStringLiteral("New end")};

    struct Case {
        MP4File::SaveStep stop;
        const char *name;
        bool newTags;
    };
    for (const Case &c : {Case{MP4File::SaveStep::BeforeAppend, "before anything is written", false},
                          Case{MP4File::SaveStep::MidAppend, "halfway through the new header", false},
                          Case{MP4File::SaveStep::AfterAppend, "new header written, not switched", false},
                          Case{MP4File::SaveStep::AfterSwitch, "switched, not flushed", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(pristine, path));
        const int status = saveKilledAt(path, c.stop);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        expectPlays(path);
        EXPECT_EQ(titleOf(path), QLatin1String(c.newTags ? "New" : "Old"));
        EXPECT_EQ(chapterTitles(path), c.newTags ? newChapters : oldChapters);

        // Saving again over what the killed save left.
        auto file = MP4File::initWithFilePath(path, nullptr);
        ASSERT_TRUE(file);
        file->metadata().setName(QStringLiteral("Again"));
        MP4ChapterItem only;
        only.setTitle(QStringLiteral("Only"));
        file->setChapters({only});
        Error error;
        ASSERT_TRUE(file->save(&error)) << error.localizedDescription().toStdString();
        expectPlays(path);
        EXPECT_EQ(titleOf(path), QStringLiteral("Again"));
        EXPECT_EQ(chapterTitles(path), QStringList{QStringLiteral("Only")});
    }
}

// Saving never holds a second copy of the movie: at every step the folder stays within 5 %
// of the movie's size, and the media data is never rewritten.
TEST_F(MP4FileTest, SaveNeedsNoSecondCopy)
{
    const QString movie = TestMedia::generate(
        QStringLiteral("mp4-save-size.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=25:duration=20"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=duration=20"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(movie.isEmpty());
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(movie, path));
    const qint64 size = QFileInfo(path).size();
    ASSERT_GT(size, 1000000);

    auto folderBytes = [this] {
        qint64 total = 0;
        for (const QString &name : folderEntries()) {
            struct stat st { };
            if (::stat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0)
                total += std::max<qint64>(st.st_size, qint64(st.st_blocks) * 512);
        }
        return total;
    };
    qint64 peak = 0;
    int samples = 0;
    MP4File::setSaveHookForTesting([&](MP4File::SaveStep) {
        peak = std::max(peak, folderBytes());
        EXPECT_EQ(folderEntries().size(), 1);
        ++samples;
    });
    auto file = MP4File::initWithFilePath(path, nullptr);
    ASSERT_TRUE(file);
    file->metadata().setName(QStringLiteral("Big enough"));
    file->metadata().setArtwork(pngArtwork());
    MP4ChapterItem a, b;
    a.setTitle(QStringLiteral("One"));
    b.setTimestamp(10000);
    b.setTitle(QStringLiteral("Two"));
    file->setChapters({a, b});
    Error error;
    const bool saved = file->save(&error);
    MP4File::setSaveHookForTesting({});
    ASSERT_TRUE(saved) << error.localizedDescription().toStdString();
    EXPECT_EQ(samples, 4);
    EXPECT_LE(double(peak), double(size) * 1.05);
    EXPECT_LE(double(folderBytes()), double(size) * 1.05);

    // The media data is where it was, byte for byte.
    QFile before(movie), after(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly) && after.open(QIODevice::ReadOnly));
    const QByteArray head = before.read(size / 2);
    EXPECT_TRUE(after.read(head.size()) == head);
    EXPECT_EQ(titleOf(path), QStringLiteral("Big enough"));
    EXPECT_EQ(chapterTitles(path), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    expectPlays(path);
}

// Files whose layout leaves no room for a header appended at the end are refused, untouched:
// a fragmented movie (its fragments need the header before them) and a movie whose media data
// is cut short (an atom past the end of the file is not a save's torn append).
TEST_F(MP4FileTest, RefusesLayoutsAHeaderCantBeAppendedTo)
{
    auto generated = [](const char *name, const QString &flags) {
        return TestMedia::generate(QString::fromLatin1(name),
                                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc2=size=320x240:rate=25:duration=4"), QStringLiteral("-c:v"),
                                    QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                    QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-movflags"), flags});
    };
    struct Case {
        const char *name;
        QString source;
        qint64 cut; // bytes taken off the end
    };
    for (const Case &c :
         {Case{"fragmented", generated("mp4-fragmented.mp4", QStringLiteral("frag_keyframe+empty_moov")), 0},
          Case{"header first, media cut short", generated("mp4-faststart.mp4", QStringLiteral("+faststart")), 20000}}) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.source.isEmpty());
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(c.source, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        if (c.cut) {
            ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - c.cut));
        }
        const QByteArray before = sha1(path);
        auto file = MP4File::initWithFilePath(path, nullptr);
        ASSERT_TRUE(file);
        file->metadata().setName(QStringLiteral("Never written"));
        MP4ChapterItem chapter;
        chapter.setTitle(QStringLiteral("Never written"));
        file->setChapters({chapter});
        Error error;
        EXPECT_FALSE(file->save(&error));
        EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());
        EXPECT_EQ(sha1(path), before);
    }
}

} // namespace
