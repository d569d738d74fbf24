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

    QStringList folderEntries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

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
    const QList<QPair<uint64_t, QString>> wanted{
        {0, QStringLiteral("Cold Open")}, {1500, QStringLiteral("Act One")}, {4250, QStringLiteral("Act Two — Ünïcode")}};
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
        EXPECT_EQ(c.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString(), wanted[i].second);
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
        plist_t person = array && plist_get_node_type(array) == PLIST_ARRAY ? plist_array_get_item(array, index) : nullptr;
        return text(person ? plist_dict_get_item(person, "name") : nullptr);
    };
    EXPECT_EQ(name("cast", 1), QStringLiteral("Tomás Ferreira"));
    EXPECT_EQ(name("directors", 0), QStringLiteral("Rhys Calder"));
    EXPECT_EQ(name("producers", 0), QStringLiteral("Colm Abernathy"));
    EXPECT_EQ(name("screenwriters", 0), QStringLiteral("Ida Sørensen"));
    EXPECT_EQ(text(plist_dict_get_item(root, "studio")), QStringLiteral("Frostline Television"));
    EXPECT_EQ(freeformText(path, "iTunEXTC"), QStringLiteral("us-tv|TV-14|500|"));

    // The movie still decodes from start to end.
    const ProcessResult decode = runProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                                       QStringLiteral("-i"), path, QStringLiteral("-f"),
                                                                       QStringLiteral("null"), QStringLiteral("-")});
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
        covers += s.toObject().value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt();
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
        bool readOnlyFolder; // else: a file size limit below the movie's size
    };
    for (const Case &c : {Case{"remux past the file size limit", true, false},
                          Case{"copy past the file size limit", false, false},
                          Case{"read-only folder", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.readOnlyFolder && geteuid() == 0)
            continue; // the superuser writes into read-only folders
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
        if (c.readOnlyFolder) {
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        } else {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = previous;
            limited.rlim_cur = rlim_t(size / 3);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        Error error;
        const bool saved = file->save(&error);
        setrlimit(RLIMIT_FSIZE, &previous);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.localizedDescription().contains(QFileInfo(path).fileName()));
        EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());
        EXPECT_EQ(sha1(path), before);
        EXPECT_EQ(folderEntries(), QStringList{QFileInfo(path).fileName()});
    }
}

} // namespace
