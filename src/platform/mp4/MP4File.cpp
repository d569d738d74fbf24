#include "platform/mp4/MP4File.h"

#include "platform/mp4/Mp4Atoms.h"
#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <plist/plist++.h>

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/tbytevectorstream.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("MP4File", text); }

QByteArray encodedPath(const QString &path) { return QFile::encodeName(path); }

QString avErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

struct InputCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputCloser {
    void operator()(AVFormatContext *c) const
    {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputCloser>;

// The movie header alone gives the streams, their picture sizes and the chapters; the
// streams are probed (a few packets decoded) only when a video stream's size is missing.
InputContext openInput(const QString &path, QString *why)
{
    AVFormatContext *raw = nullptr;
    const int rc = avformat_open_input(&raw, encodedPath(path).constData(), nullptr, nullptr);
    if (rc < 0) {
        *why = avErrorText(rc);
        return nullptr;
    }
    InputContext input(raw);
    const bool sizeMissing = std::any_of(raw->streams, raw->streams + raw->nb_streams, [](const AVStream *s) {
        return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->codecpar->width <= 0 || s->codecpar->height <= 0);
    });
    if (sizeMissing) {
        if (const int info = avformat_find_stream_info(raw, nullptr); info < 0) {
            *why = avErrorText(info);
            return nullptr;
        }
    }
    return input;
}

// Writes all of `data` at `offset`; false with errno set when a write fails.
bool writeAll(int fd, const char *data, qint64 size, qint64 offset, const std::function<void(double)> &progress)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(std::min<qint64>(size - done, 4 << 20)), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
        progress(double(done) / double(size));
    }
    return true;
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

TagLib::String tagString(const QString &s) { return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8); }

TagLib::String key(const char *latin1) { return TagLib::String(latin1, TagLib::String::Latin1); }

void setText(TagLib::MP4::Tag *tag, const char *name, const QString &value)
{
    if (!value.isEmpty())
        tag->setItem(key(name), TagLib::MP4::Item(TagLib::StringList(tagString(value))));
}

// The iTunes movie-information property list: cast, directors, producers and screenwriters
// as lists of {name}, and the studio.
QString movieInfoPlist(const MP4Metadata &m)
{
    PList::Dictionary dict;
    auto people = [&dict](const char *name, const QStringList &names) {
        if (names.isEmpty())
            return;
        PList::Array array;
        for (const QString &n : names) {
            PList::Dictionary person;
            person.Set("name", PList::String(n.toStdString()));
            array.Append(&person);
        }
        dict.Set(name, array);
    };
    people("cast", m.cast);
    people("directors", m.directors);
    people("producers", m.producers);
    people("screenwriters", m.screenwriters);
    if (!m.studio.isEmpty())
        dict.Set("studio", PList::String(m.studio.toStdString()));
    return QString::fromStdString(dict.ToXml());
}

TagLib::MP4::CoverArt::Format artworkFormat(const QByteArray &data)
{
    if (data.startsWith("\x89PNG"))
        return TagLib::MP4::CoverArt::PNG;
    if (data.startsWith("BM"))
        return TagLib::MP4::CoverArt::BMP;
    if (data.startsWith("GIF8"))
        return TagLib::MP4::CoverArt::GIF;
    return TagLib::MP4::CoverArt::JPEG;
}

bool writeTags(TagLib::MP4::File &file, const MP4Metadata &m, QString *why)
{
    TagLib::MP4::Tag *tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) {
        *why = tr("The MP4 tags could not be read.");
        return false;
    }
    if (m.type)
        tag->setItem(key("stik"), TagLib::MP4::Item(static_cast<unsigned char>(*m.type)));
    if (m.hd)
        tag->setItem(key("hdvd"), TagLib::MP4::Item(*m.hd));
    setText(tag, "\251nam", m.name);
    setText(tag, "ldes", m.longDescription);
    // The short description holds at most 255 characters.
    setText(tag, "desc", m.shortDescription.left(255));
    if (!m.cast.isEmpty() || !m.directors.isEmpty() || !m.producers.isEmpty() || !m.screenwriters.isEmpty()
        || !m.studio.isEmpty())
        setText(tag, "----:com.apple.iTunes:iTunMOVI", movieInfoPlist(m));
    if (!m.genre.isEmpty()) {
        tag->removeItem(key("gnre"));
        setText(tag, "\251gen", m.genre);
    }
    if (!m.artwork.isEmpty()) {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(artworkFormat(m.artwork),
                                            TagLib::ByteVector(m.artwork.constData(), uint(m.artwork.size()))));
        tag->setItem(key("covr"), TagLib::MP4::Item(covers));
    }
    setText(tag, "\251day", m.releaseDate);
    setText(tag, "tvsh", m.show);
    if (m.season)
        tag->setItem(key("tvsn"), TagLib::MP4::Item(static_cast<unsigned int>(std::max(0, *m.season))));
    if (m.episode)
        tag->setItem(key("tves"), TagLib::MP4::Item(static_cast<unsigned int>(std::max(0, *m.episode))));
    if (!m.contentRating.isEmpty())
        setText(tag, "----:com.apple.iTunes:iTunEXTC", MP4File::contentRatingText(m.contentRating, m.type.value_or(9)));
    if (!file.save()) {
        *why = tr("The MP4 tags could not be written.");
        return false;
    }
    return true;
}

} // namespace

struct MP4File::Private {
    QString path;
    QSize videoSize;
    MP4Metadata metadata;
    MP4FileDelegate *delegate = nullptr;
    std::optional<QList<MP4ChapterItem>> chapters;
    QList<MP4ChapterItem> chaptersInFile; // as the demuxer reads them
};

MP4File::SaveHook MP4File::s_saveHook;

MP4File::MP4File()
    : d(std::make_unique<Private>())
{
}

MP4File::~MP4File() = default;

std::unique_ptr<MP4File> MP4File::initWithFilePath(const QString &path, Error *error)
{
    auto fail = [&](const QString &reason) -> std::unique_ptr<MP4File> {
        qCInfo(lcMp4, "Not an MP4 file: %s (%s)", qPrintable(path), qPrintable(reason));
        if (error)
            *error = Error::make(
                Error::mediaDomain(), 1,
                tr("The file “%1” could not be opened as an MP4 file.").arg(QFileInfo(path).fileName()), reason, path);
        return nullptr;
    };
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(tr("The file doesn’t exist."));

    QString why;
    InputContext input = openInput(path, &why);
    if (!input)
        return fail(why);
    const QString demuxer = QString::fromLatin1(input->iformat->name);
    if (!demuxer.split(QLatin1Char(',')).contains(QLatin1String("mp4")))
        return fail(tr("The file is not in the MP4 format."));

    auto file = std::unique_ptr<MP4File>(new MP4File);
    file->d->path = info.absoluteFilePath();
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter *c = input->chapters[i];
        MP4ChapterItem item;
        item.setTimestamp(uint64_t(std::max<int64_t>(0, av_rescale_q(c->start, c->time_base, AVRational{1, 1000}))));
        const AVDictionaryEntry *title = av_dict_get(c->metadata, "title", nullptr, 0);
        item.setTitle(title ? QString::fromUtf8(title->value) : QString());
        file->d->chaptersInFile.append(item);
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            file->d->videoSize = QSize(s->codecpar->width, s->codecpar->height);
            break;
        }
    }
    input.reset();

    TagLib::MP4::File probe(encodedPath(path).constData(), false);
    if (!probe.isValid() || !probe.tag())
        return fail(tr("The MP4 tags can’t be read."));
    return file;
}

QString MP4File::filePath() const { return d->path; }

QSize MP4File::videoSize() const { return d->videoSize; }

MP4Metadata &MP4File::metadata() { return d->metadata; }

void MP4File::setDelegate(MP4FileDelegate *delegate) { d->delegate = delegate; }

void MP4File::setChapters(const QList<MP4ChapterItem> &chapters) { d->chapters = chapters; }

QString MP4File::contentRatingText(const QString &rating, int mediaKind)
{
    struct Known {
        const char *scheme;
        const char *rating;
        const char *code;
    };
    static const Known known[] = {
        {"mpaa", "NR", "000"},     {"mpaa", "G", "100"},     {"mpaa", "PG", "200"},      {"mpaa", "PG-13", "300"},
        {"mpaa", "R", "400"},      {"mpaa", "NC-17", "500"}, {"mpaa", "Unrated", "???"}, {"us-tv", "TV-Y", "100"},
        {"us-tv", "TV-Y7", "200"}, {"us-tv", "TV-G", "300"}, {"us-tv", "TV-PG", "400"},  {"us-tv", "TV-14", "500"},
        {"us-tv", "TV-MA", "600"},
    };
    for (const Known &k : known) {
        if (rating.compare(QLatin1String(k.rating), Qt::CaseInsensitive) == 0)
            return QStringLiteral("%1|%2|%3|")
                .arg(QLatin1String(k.scheme), QLatin1String(k.rating), QLatin1String(k.code));
    }
    // Other countries' ratings keep their text; the scheme follows the kind of video.
    return QStringLiteral("%1|%2|0|")
        .arg(mediaKind == 10 ? QStringLiteral("us-tv") : QStringLiteral("mpaa"),
             QString(rating).remove(QLatin1Char('|')));
}

void MP4File::setSaveHookForTesting(SaveHook hook) { s_saveHook = std::move(hook); }

namespace {

// The tags written into a copy of the movie atom: TagLib edits a small file in memory that
// holds only the type atom and the movie atom, so the media data is never read or moved.
// TagLib shifts the chunk offsets of that stand-in file as the atom grows; the real file's
// offsets don't move, so the original tables are put back.
bool taggedMovieAtom(const QByteArray &ftyp, const QByteArray &moov, const MP4Metadata &m, Mp4Atoms::Box *out,
                     QString *why)
{
    Mp4Atoms::Box original;
    if (!Mp4Atoms::parse(moov, &original)) {
        *why = QCoreApplication::translate("MP4File", "The movie header of the file is damaged.");
        return false;
    }
    TagLib::ByteVectorStream stream(TagLib::ByteVector(ftyp.constData(), uint(ftyp.size()))
                                    + TagLib::ByteVector(moov.constData(), uint(moov.size())));
    {
        TagLib::MP4::File file(&stream, false);
        if (!writeTags(file, m, why))
            return false;
    }
    const TagLib::ByteVector *data = stream.data();
    const QByteArray edited = QByteArray(data->data(), int(data->size())).mid(ftyp.size());
    if (!Mp4Atoms::parse(edited, out) || out->type != "moov") {
        *why = QCoreApplication::translate("MP4File", "The MP4 tags could not be written.");
        return false;
    }
    const std::vector<Mp4Atoms::Box *> before = Mp4Atoms::chunkOffsetTables(original);
    const std::vector<Mp4Atoms::Box *> after = Mp4Atoms::chunkOffsetTables(*out);
    if (before.size() != after.size()) {
        *why = QCoreApplication::translate("MP4File", "The MP4 tags could not be written.");
        return false;
    }
    for (size_t i = 0; i < before.size(); ++i)
        after[i]->payload = before[i]->payload;
    return true;
}

bool sameChapters(const QList<MP4ChapterItem> &a, const QList<MP4ChapterItem> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MP4ChapterItem &x, const MP4ChapterItem &y) {
        return x.title == y.title
            && (x.timestamp > y.timestamp ? x.timestamp - y.timestamp : y.timestamp - x.timestamp) <= 1;
    });
}

} // namespace

bool MP4File::save(Error *error)
{
    const QFileInfo original(d->path);
    auto step = [](SaveStep s) {
        if (s_saveHook)
            s_saveHook(s);
    };
    auto report = [this](double p) {
        if (d->delegate)
            d->delegate->progressChanged(p);
    };
    auto fail = [&](const QString &reason) {
        qCWarning(lcMp4, "Saving %s failed: %s", qPrintable(d->path), qPrintable(reason));
        if (error)
            *error = Error::make(Error::mediaDomain(), 2,
                                 tr("The file \u201c%1\u201d could not be saved.").arg(original.fileName()), reason,
                                 d->path);
        return false;
    };

    report(0.0);
    const int fd = ::open(encodedPath(d->path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail(errnoText());
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return fail(errnoText());

    // The movie atom in force is the first one. Later ones are what an interrupted save left
    // behind; they are inert, and made free space before anything is appended.
    QList<Mp4Atoms::TopLevel> atoms;
    qint64 end = 0;
    if (!Mp4Atoms::scanTopLevel(fd, st.st_size, &atoms, &end))
        return fail(tr("The file's atoms can't be read."));
    const auto moovIt
        = std::find_if(atoms.cbegin(), atoms.cend(), [](const Mp4Atoms::TopLevel &a) { return a.type == "moov"; });
    if (moovIt == atoms.cend())
        return fail(tr("The file has no movie header."));
    // A fragmented movie's fragments need the header before them: it can't move to the end.
    if (std::any_of(atoms.cbegin(), atoms.cend(), [](const Mp4Atoms::TopLevel &a) { return a.type == "moof"; }))
        return fail(tr("The file is a fragmented movie; its tags can't be written."));
    const qsizetype moovIndex = moovIt - atoms.cbegin();
    const Mp4Atoms::TopLevel moov = *moovIt;
    // Free atoms at the very end, after the header in force, hold nothing anyone reads.
    while (atoms.size() > 1 && atoms.last().offset > moov.offset && atoms.last().type == "free") {
        end = atoms.last().offset;
        atoms.removeLast();
    }
    QByteArray moovBytes(moov.size, Qt::Uninitialized);
    if (::pread(fd, moovBytes.data(), size_t(moov.size), moov.offset) != moov.size)
        return fail(errnoText());
    QByteArray ftyp;
    if (atoms.first().type == "ftyp" && atoms.first().size < 4096) {
        ftyp.resize(atoms.first().size);
        if (::pread(fd, ftyp.data(), size_t(ftyp.size()), 0) != ftyp.size())
            return fail(errnoText());
    } else {
        ftyp = QByteArray("\0\0\0\x10"
                          "ftyp"
                          "isom"
                          "\0\0\x02\0",
                          16);
    }

    QString why;
    Mp4Atoms::Box newMoov;
    if (!taggedMovieAtom(ftyp, moovBytes, d->metadata, &newMoov, &why))
        return fail(why);
    report(0.2);

    // New chapters go into a small media atom of their own, appended before the movie atom.
    QByteArray appended;
    if (d->chapters && !d->chapters->isEmpty() && !sameChapters(*d->chapters, d->chaptersInFile)) {
        QList<MP4ChapterItem> sorted = *d->chapters;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const MP4ChapterItem &a, const MP4ChapterItem &b) { return a.timestamp < b.timestamp; });
        QList<Mp4Atoms::Chapter> chapters;
        for (const MP4ChapterItem &c : sorted)
            chapters.append({c.timestamp, c.title});
        QByteArray samples;
        if (!Mp4Atoms::replaceChapters(newMoov, chapters, uint64_t(end) + 8, &samples))
            return fail(tr("The chapters could not be written."));
        appended = Mp4Atoms::Box{QByteArray("mdat"), samples, {}, false, {}}.serialize();
    }
    appended.append(newMoov.serialize());

    // Until the switch below the old header is in force, and the file is a whole sequence of
    // atoms at every moment: the appended bytes sit inside a free atom until then.
    step(SaveStep::BeforeAppend);
    if (end < st.st_size && ::ftruncate(fd, end) != 0) // what an interrupted save left at the end
        return fail(errnoText());
    for (qsizetype i = moovIndex + 1; i < atoms.size(); ++i) {
        if (atoms.at(i).type == "moov" && ::pwrite(fd, "free", 4, atoms.at(i).offset + 4) != 4)
            return fail(errnoText());
    }
    const qint64 total = appended.size();
    QByteArray freeHeader;
    {
        Mp4Atoms::Box placeholder{QByteArray("free"), QByteArray(int(total - 8), '\0'), {}, false, {}};
        freeHeader = placeholder.serialize().left(8);
    }
    auto takeBack = [&] {
        const QString reason = errnoText();
        if (::ftruncate(fd, end) != 0)
            qCWarning(lcMp4, "Could not take back the appended bytes of %s", qPrintable(d->path));
        return fail(reason);
    };
    // The file grows in one step (the new bytes read as zeros: an atom running to the end of
    // the file), then the free atom's header covers them.
    if (::ftruncate(fd, end + total) != 0 || ::pwrite(fd, freeHeader.constData(), 8, end) != 8)
        return takeBack();
    const qint64 half = 8 + (total - 8) / 2;
    const bool written
        = writeAll(fd, appended.constData() + 8, half - 8, end + 8, [&](double p) { report(0.2 + 0.35 * p); })
        && (step(SaveStep::MidAppend), true)
        && writeAll(fd, appended.constData() + half, total - half, end + half,
                    [&](double p) { report(0.55 + 0.35 * p); });
    if (!written || ::fdatasync(fd) != 0)
        return takeBack();
    step(SaveStep::AfterAppend);

    // The switch: the appended atoms get their own headers (the old header, being first, is
    // still in force), then one four-byte write turns the old header into free space. The
    // first write reaches the disk before the second: written back the other way round, a
    // power cut between them would leave no header in force.
    if (::pwrite(fd, appended.constData(), 8, end) != 8 || ::fdatasync(fd) != 0
        || ::pwrite(fd, "free", 4, moov.offset + 4) != 4)
        return takeBack();
    step(SaveStep::AfterSwitch);
    if (::fdatasync(fd) != 0)
        return fail(errnoText());
    report(1.0);
    return true;
}
