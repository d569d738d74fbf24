#include "platform/mp4/MP4File.h"

#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <plist/plist++.h>

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>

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
#include <unistd.h>
#include <vector>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MP4File", text);
}

QByteArray encodedPath(const QString &path)
{
    return QFile::encodeName(path);
}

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

InputContext openInput(const QString &path, QString *why)
{
    AVFormatContext *raw = nullptr;
    const int rc = avformat_open_input(&raw, encodedPath(path).constData(), nullptr, nullptr);
    if (rc < 0) {
        *why = avErrorText(rc);
        return nullptr;
    }
    InputContext input(raw);
    if (const int info = avformat_find_stream_info(raw, nullptr); info < 0) {
        *why = avErrorText(info);
        return nullptr;
    }
    return input;
}

// True when the file's "moov" atom comes before its "mdat" atom (a fast-start file), so a
// rewrite keeps it that way.
bool movieAtomFirst(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (int guard = 0; guard < 64 && !f.atEnd(); ++guard) {
        const QByteArray header = f.read(8);
        if (header.size() < 8)
            return false;
        quint64 size = (quint64(uchar(header[0])) << 24) | (quint64(uchar(header[1])) << 16)
            | (quint64(uchar(header[2])) << 8) | quint64(uchar(header[3]));
        const QByteArray type = header.mid(4, 4);
        qint64 headerSize = 8;
        if (size == 1) {
            const QByteArray large = f.read(8);
            if (large.size() < 8)
                return false;
            size = 0;
            for (char c : large)
                size = (size << 8) | uchar(c);
            headerSize = 16;
        }
        if (type == "moov")
            return true;
        if (type == "mdat" || size == 0 || size < quint64(headerSize))
            return false;
        if (!f.seek(f.pos() - headerSize + qint64(size)))
            return false;
    }
    return false;
}

// Copies every audio, video and subtitle stream of `in` into a new file `out` with
// `chapters`; the old chapter track and cover-art streams stay behind (the tags carry the art).
bool remuxWithChapters(const QString &in, const QString &out, const char *muxer, QList<MP4ChapterItem> chapters,
                       const std::function<void(double)> &progress, QString *why)
{
    InputContext input = openInput(in, why);
    if (!input)
        return false;
    AVFormatContext *rawOut = nullptr;
    if (const int rc = avformat_alloc_output_context2(&rawOut, nullptr, muxer, encodedPath(out).constData()); rc < 0) {
        *why = avErrorText(rc);
        return false;
    }
    OutputContext output(rawOut);

    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *is = input->streams[i];
        const AVMediaType type = is->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
            || (is->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        AVStream *os = avformat_new_stream(output.get(), nullptr);
        if (!os || avcodec_parameters_copy(os->codecpar, is->codecpar) < 0) {
            *why = tr("Out of memory");
            return false;
        }
        // Keep the sample entry name (hvc1 or hev1, ...) when the muxer knows it for the codec.
        const unsigned tag = is->codecpar->codec_tag;
        if (!output->oformat->codec_tag || !tag
            || av_codec_get_id(output->oformat->codec_tag, tag) != is->codecpar->codec_id)
            os->codecpar->codec_tag = 0;
        os->time_base = is->time_base;
        os->avg_frame_rate = is->avg_frame_rate;
        os->sample_aspect_ratio = is->sample_aspect_ratio;
        os->disposition = is->disposition;
        av_dict_copy(&os->metadata, is->metadata, 0);
        for (int k = 0; k < is->nb_side_data; ++k) {
            const AVPacketSideData &sd = is->side_data[k];
            if (uint8_t *dst = av_stream_new_side_data(os, sd.type, sd.size))
                std::memcpy(dst, sd.data, sd.size);
        }
        streamMap[i] = os->index;
    }
    if (output->nb_streams == 0) {
        *why = tr("The file has no audio or video.");
        return false;
    }

    const int64_t durationMs = input->duration > 0 ? input->duration / 1000 : 0;
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const MP4ChapterItem &a, const MP4ChapterItem &b) { return a.timestamp < b.timestamp; });
    output->chapters = static_cast<AVChapter **>(av_calloc(size_t(chapters.size()), sizeof(AVChapter *)));
    if (!output->chapters) {
        *why = tr("Out of memory");
        return false;
    }
    for (int k = 0; k < chapters.size(); ++k) {
        auto *c = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
        if (!c) {
            *why = tr("Out of memory");
            return false;
        }
        output->chapters[output->nb_chapters++] = c;
        c->id = k;
        c->time_base = AVRational{1, 1000};
        c->start = int64_t(std::min<uint64_t>(chapters.at(k).timestamp, INT64_MAX / 2));
        const int64_t next = k + 1 < chapters.size() ? int64_t(chapters.at(k + 1).timestamp) : durationMs;
        c->end = std::max(c->start, next);
        av_dict_set(&c->metadata, "title", chapters.at(k).title.toUtf8().constData(), 0);
    }

    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        if (const int rc = avio_open(&output->pb, encodedPath(out).constData(), AVIO_FLAG_WRITE); rc < 0) {
            *why = avErrorText(rc);
            return false;
        }
    }
    AVDictionary *options = nullptr;
    if (movieAtomFirst(in))
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int headerRc = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (headerRc < 0) {
        *why = avErrorText(headerRc);
        return false;
    }

    AVPacket *packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket *)> packetGuard(packet, [](AVPacket *p) { av_packet_free(&p); });
    int rc = 0;
    while ((rc = av_read_frame(input.get(), packet)) >= 0) {
        const int target = packet->stream_index < int(streamMap.size()) ? streamMap[size_t(packet->stream_index)] : -1;
        if (target < 0) {
            av_packet_unref(packet);
            continue;
        }
        const AVStream *is = input->streams[packet->stream_index];
        if (durationMs > 0 && packet->dts != AV_NOPTS_VALUE)
            progress(qBound(0.0, double(av_rescale_q(packet->dts, is->time_base, AVRational{1, 1000})) / double(durationMs), 1.0));
        av_packet_rescale_ts(packet, is->time_base, output->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        if (const int w = av_interleaved_write_frame(output.get(), packet); w < 0) {
            *why = avErrorText(w);
            return false;
        }
    }
    if (rc != AVERROR_EOF) {
        *why = avErrorText(rc);
        return false;
    }
    if (const int t = av_write_trailer(output.get()); t < 0) {
        *why = avErrorText(t);
        return false;
    }
    if (output->pb && output->pb->error < 0) {
        *why = avErrorText(output->pb->error);
        return false;
    }
    if (output->pb) {
        if (const int c = avio_closep(&output->pb); c < 0) {
            *why = avErrorText(c);
            return false;
        }
    }
    return true;
}

bool copyWithProgress(const QString &from, const QString &to, const std::function<void(double)> &progress, QString *why)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *why = out.errorString();
        return false;
    }
    const qint64 total = in.size();
    QByteArray buffer;
    qint64 done = 0;
    while (!in.atEnd()) {
        buffer = in.read(4 * 1024 * 1024);
        if (buffer.isEmpty() && in.error() != QFile::NoError) {
            *why = in.errorString();
            return false;
        }
        errno = 0;
        if (out.write(buffer) != buffer.size()) {
            *why = errno ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
            return false;
        }
        done += buffer.size();
        if (total > 0)
            progress(double(done) / double(total));
    }
    out.close();
    if (out.error() != QFile::NoError) {
        *why = out.errorString();
        return false;
    }
    return true;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

TagLib::String tagString(const QString &s)
{
    return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8);
}

TagLib::String key(const char *latin1)
{
    return TagLib::String(latin1, TagLib::String::Latin1);
}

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

bool writeTags(const QString &path, const MP4Metadata &m, const TagLib::MP4::ItemMap *restore, QString *why)
{
    TagLib::MP4::File file(encodedPath(path).constData());
    TagLib::MP4::Tag *tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) {
        *why = tr("The MP4 tags could not be read.");
        return false;
    }
    if (restore) {
        for (auto it = restore->begin(); it != restore->end(); ++it)
            tag->setItem(it->first, it->second);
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
    QString muxer;
    MP4Metadata metadata;
    MP4FileDelegate *delegate = nullptr;
    std::optional<QList<MP4ChapterItem>> chapters;
};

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
            *error = Error::make(Error::mediaDomain(), 1,
                                 tr("The file “%1” could not be opened as an MP4 file.").arg(QFileInfo(path).fileName()),
                                 reason, path);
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
    const AVDictionaryEntry *brand = av_dict_get(input->metadata, "major_brand", nullptr, 0);
    file->d->muxer = brand && QByteArray(brand->value).startsWith("qt") ? QStringLiteral("mov") : QStringLiteral("mp4");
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

QString MP4File::filePath() const
{
    return d->path;
}

QSize MP4File::videoSize() const
{
    return d->videoSize;
}

MP4Metadata &MP4File::metadata()
{
    return d->metadata;
}

void MP4File::setDelegate(MP4FileDelegate *delegate)
{
    d->delegate = delegate;
}

void MP4File::setChapters(const QList<MP4ChapterItem> &chapters)
{
    d->chapters = chapters;
}

QString MP4File::contentRatingText(const QString &rating, int mediaKind)
{
    struct Known {
        const char *scheme;
        const char *rating;
        const char *code;
    };
    static const Known known[] = {
        {"mpaa", "NR", "000"},     {"mpaa", "G", "100"},       {"mpaa", "PG", "200"},     {"mpaa", "PG-13", "300"},
        {"mpaa", "R", "400"},      {"mpaa", "NC-17", "500"},   {"mpaa", "Unrated", "???"},
        {"us-tv", "TV-Y", "100"},  {"us-tv", "TV-Y7", "200"},  {"us-tv", "TV-G", "300"},  {"us-tv", "TV-PG", "400"},
        {"us-tv", "TV-14", "500"}, {"us-tv", "TV-MA", "600"},
    };
    for (const Known &k : known) {
        if (rating.compare(QLatin1String(k.rating), Qt::CaseInsensitive) == 0)
            return QStringLiteral("%1|%2|%3|").arg(QLatin1String(k.scheme), QLatin1String(k.rating), QLatin1String(k.code));
    }
    // Other countries' ratings keep their text; the scheme follows the kind of video.
    return QStringLiteral("%1|%2|0|").arg(mediaKind == 10 ? QStringLiteral("us-tv") : QStringLiteral("mpaa"),
                                          QString(rating).remove(QLatin1Char('|')));
}

bool MP4File::save(Error *error)
{
    const QFileInfo original(d->path);
    const QString temporary = original.absolutePath() + QStringLiteral("/.") + original.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
    auto report = [this](double p) {
        if (d->delegate)
            d->delegate->progressChanged(p);
    };
    auto fail = [&](const QString &reason) {
        QFile::remove(temporary);
        qCWarning(lcMp4, "Saving %s failed: %s", qPrintable(d->path), qPrintable(reason));
        if (error)
            *error = Error::make(Error::mediaDomain(), 2,
                                 tr("The file “%1” could not be saved.").arg(original.fileName()), reason, d->path);
        return false;
    };

    report(0.0);
    QString why;
    // Everything happens on a copy beside the original, which replaces it only at the end.
    const bool newChapters = d->chapters && !d->chapters->isEmpty();
    std::optional<TagLib::MP4::ItemMap> previousItems;
    if (newChapters) {
        TagLib::MP4::File source(encodedPath(d->path).constData(), false);
        if (!source.isValid() || !source.tag())
            return fail(tr("The MP4 tags could not be read."));
        previousItems = source.tag()->itemMap();
        if (!remuxWithChapters(d->path, temporary, d->muxer.toLatin1().constData(), *d->chapters,
                               [&](double p) { report(p * 0.85); }, &why))
            return fail(why);
    } else if (!copyWithProgress(d->path, temporary, [&](double p) { report(p * 0.85); }, &why)) {
        return fail(why);
    }
    report(0.85);

    if (!writeTags(temporary, d->metadata, previousItems ? &*previousItems : nullptr, &why))
        return fail(why);
    report(0.95);

    QFile::setPermissions(temporary, QFile::permissions(d->path));
    if (!syncFile(temporary))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(encodedPath(temporary).constData(), encodedPath(d->path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    report(1.0);
    return true;
}
