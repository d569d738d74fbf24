/*
 * Opens a movie, records its streams, length and chapters, and holds the current tracks.
 * initWithURL does all the probing with an input that lives only for that call, so reading the
 * embedded subtitles later opens the path again, using the stream list, start time and duration
 * stored then. That read runs on a worker thread or at once, and a shared flag lets just one of
 * the two happen per asset. The tracks it makes go back to the caller; the asset's own list
 * changes only through setSubtitleTracks.
 */
#include "platform/reelcore/FFAsset.h"

#include "platform/reelcore/BitmapSubtitleDecoding.h"
#include "platform/reelcore/EmbeddedSubtitles.h"
#include "platform/reelcore/FFLanguages.h"
#include "platform/reelcore/FFmpegInput.h"
#include "platform/system/Logging.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace {

// Code of every failure to open a movie; FFmpeg's own text is kept in the user information.
constexpr int kOpenFailedCode = 100;

// The trimmed value of a tag, empty when the tag is missing. With these flags FFmpeg matches the
// key whatever its case, and it takes a null dictionary as an empty one.
QString metadataValue(AVDictionary *dict, const char *key)
{
    const AVDictionaryEntry *e = av_dict_get(dict, key, nullptr, 0);
    return e ? QString::fromUtf8(e->value).trimmed() : QString();
}

// "und" (undetermined) names no language.
QString streamLanguage(AVStream *st)
{
    const QString code = metadataValue(st->metadata, "language");
    return code.compare(QLatin1String("und"), Qt::CaseInsensitive) == 0 ? QString() : code;
}

// The size in square pixels: the width is scaled by the sample aspect ratio and the height is left
// alone. 720 by 576 with a ratio of 16:15 becomes 768 by 576, and with a quarter turn 576 by 768.
QSizeF displaySize(AVFormatContext *fmt, AVStream *st)
{
    const AVCodecParameters *par = st->codecpar;
    double w = par->width;
    double h = par->height;
    const AVRational sar = av_guess_sample_aspect_ratio(fmt, st, nullptr);
    if (sar.num > 0 && sar.den > 0)
        w = std::round(w * sar.num / sar.den);
    // A display matrix turned by a quarter turn swaps the sides, as players show it.
    if (const uint8_t *matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // The angle is NaN for a matrix that holds no rotation. Otherwise it is rounded to quarter
        // turns and an odd number swaps the sides: -90 gives 1 and swaps, 180 gives 2 and doesn't.
        const double angle = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        if (!std::isnan(angle) && std::lround(std::abs(angle) / 90.0) % 2 == 1)
            std::swap(w, h);
    }
    return {w, h};
}

// The movie's length: its picture's (or, without one, its sound's), not the container's when
// that runs on more than a second past both: a subtitle stream whose last picture never ends
// (a common fault of converted tracks) makes a container of a thousand hours.
double movieLength(FFmpegInput &fmt, int videoStream, int audioStream, double longestStream)
{
    constexpr double toleranceSeconds = 1.0;
    const double container = fmt.movieDuration();
    double video = fmt.streamLength(videoStream, false);
    double audio = fmt.streamLength(audioStream, false);
    if (video <= 0 && audio <= 0) {
        // Nothing in the file's header: measured, from the last packets.
        video = fmt.streamLength(videoStream, true);
        // The sound is measured only when the picture yields nothing.
        if (video <= 0)
            audio = fmt.streamLength(audioStream, true);
    }
    // With a picture of 5400 s and a sound of 5401 s, a container of 3600000 s is past the limit
    // of 5402 and the result is 5400. A container of 5401.5 s is within it and is returned as it
    // stands.
    const double picture = video > 0 ? video : audio;
    if (picture > 0 && (container <= 0 || container > std::max(video, audio) + toleranceSeconds)) {
        if (container > 0)
            qCInfo(lcReelcore, "The container says %.3f s; the movie's streams end at %.3f s", container, picture);
        return picture;
    }
    // Reached when the container's length is plausible or when neither stream gave one. The
    // longest stream is the last resort and may be 0.
    return container > 0 ? container : longestStream;
}

} // namespace

struct FFAsset::Private {
    // A local path, already converted when the caller gave a file URL.
    QString path;
    FFAssetDelegate *delegate = nullptr;
    // Stays Unknown until the timer set by initWithURL fires.
    int status = FFAsset::Unknown;
    Error error;
    float volume = 1;
    QSizeF naturalSize;
    // Where the movie's clock begins, in seconds. It is taken off subtitle times, and off chapter
    // times unless they count from zero.
    double startTime = 0;
    double duration = 0;
    bool hasVideo = false;
    QString containerName;
    double frameRate = 0;
    QList<FFAudioTrackPtr> audio;
    FFAudioTrackPtr currentAudio;
    QList<FFSubtitleTrackPtr> subs;
    FFSubtitleTrackPtr currentSub;
    QList<FFChapter> chapters;
    QList<EmbeddedSubtitleStream> subtitleStreams; // the text and bitmap streams we read
    // Set by whichever subtitle read comes first and never cleared, so the file is read for
    // subtitles at most once.
    bool embeddedParseStarted = false;
    // Shared with the worker, which can still be running when this object is gone; the flag has to
    // outlive both.
    std::shared_ptr<std::atomic<bool>> cancelParse = std::make_shared<std::atomic<bool>>(false);
};

FFAsset::FFAsset()
    : d(std::make_unique<Private>())
{
}

FFAsset::~FFAsset()
{
    // A running embedded-subtitle read stops at its next packet; its result is dropped with
    // the watcher, a child of this object.
    d->cancelParse->store(true);
}

std::unique_ptr<FFAsset> FFAsset::initWithURL(const QString &pathOrUrl, Error *error)
{
    QString path = pathOrUrl;
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(pathOrUrl).toLocalFile();
    const QFileInfo info(path);
    // For the messages. A path that ends in a slash has no file name and is shown whole.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    // Every refusal below returns through this: it builds the error, logs it, copies it out when
    // the caller asked for it and gives back null. A refusal after the asset has been created also
    // destroys the half-filled asset.
    auto fail = [&](const QString &description, const QString &underlying = QString()) {
        Error e = Error::make(Error::mediaDomain(), kOpenFailedCode, description,
                              tr("Reelcore failed to open the input file."), path);
        if (!underlying.isEmpty())
            e.userInfo.insert(Error::UnderlyingMessageKey, underlying);
        qCWarning(lcReelcore, "Failed to open %s: %s", qPrintable(path), qPrintable(description));
        if (error)
            *error = e;
        return std::unique_ptr<FFAsset>();
    };

    // Checked here rather than left to FFmpeg: a clearer message, and a pipe or device would
    // block the probe.
    if (path.isEmpty() || !info.exists())
        return fail(tr("The file “%1” couldn’t be opened because there is no such file.").arg(name));
    if (!info.isFile())
        return fail(tr("“%1” couldn’t be opened because it is not a movie file.").arg(name));
    if (!info.isReadable())
        return fail(tr("The file “%1” couldn’t be opened because you don’t have permission to read it.").arg(name));
    if (info.size() == 0)
        return fail(tr("The file “%1” couldn’t be opened because it is empty.").arg(name));

    // Closes over nothing that is kept: whatever the asset needs from it must be copied into the
    // private state before this function returns.
    FFmpegInput fmt;
    int ret = fmt.open(path);
    if (ret < 0) {
        const QString why = avErrorText(ret);
        return fail(tr("The file “%1” couldn’t be opened as a movie: %2.").arg(name, why), why);
    }
    // FFmpeg reads any text file (.txt, .nfo, .asc, ...) as a picture of its characters.
    if (qstrcmp(fmt->iformat->name, "tty") == 0)
        return fail(tr("“%1” couldn’t be opened because it is not a movie file.").arg(name));
    // Reads ahead into the packets for what the header leaves out, such as sizes and frame rates,
    // so it has to come before the streams are examined.
    ret = avformat_find_stream_info(fmt.get(), nullptr);
    if (ret < 0) {
        const QString why = avErrorText(ret);
        return fail(tr("The movie “%1” couldn’t be read: %2.").arg(name, why), why);
    }

    std::unique_ptr<FFAsset> asset(new FFAsset());
    Private &p = *asset->d;
    p.path = path;
    p.containerName = containerDisplayName(QString::fromUtf8(fmt->iformat->name),
                                           QString::fromUtf8(fmt->iformat->long_name ? fmt->iformat->long_name : ""),
                                           metadataValue(fmt->metadata, "major_brand"), info.suffix());

    const double startTime = fmt.startTime();
    // Both are negative when there is no such stream. The sound is searched for with the picture
    // as its related stream, so that FFmpeg can prefer one that belongs with it.
    const int bestVideo = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int bestAudio = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, bestVideo, nullptr, 0);
    double longestStream = 0; // of the pictures and sounds: a subtitle stream's length is no measure
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream *st = fmt->streams[i];
        const AVCodecParameters *par = st->codecpar;
        if (st->duration != AV_NOPTS_VALUE
            && (par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO))
            longestStream = std::max(longestStream, st->duration * av_q2d(st->time_base));
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                break; // cover art, not a picture that plays
            // The first playable picture stream sets the size and rate, and the best one replaces
            // them if it comes later. The order of streams in the file therefore doesn't matter.
            if (!p.hasVideo || int(i) == bestVideo) {
                p.naturalSize = displaySize(fmt.get(), st);
                // The average rate is preferred: 24000/1001 gives about 23.976. A rate that
                // neither field knows is stored as 0.
                const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
                p.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
            }
            p.hasVideo = true;
            break;
        case AVMEDIA_TYPE_AUDIO: {
            auto track = std::make_shared<FFAudioTrack>();
            track->streamIndex = int(i);
            track->languageCode = streamLanguage(st);
            track->language = track->languageCode.isEmpty() ? QString() : languageDisplayName(track->languageCode);
            track->title = metadataValue(st->metadata, "title");
            track->channels = par->ch_layout.nb_channels;
            track->codecName = QString::fromLatin1(avcodec_get_name(par->codec_id));
            p.audio.append(track);
            if (int(i) == bestAudio)
                p.currentAudio = track;
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            // Only noted here. Decoding them means going through the whole file, which is left to
            // the two read methods; a stream of any other codec isn't listed at all.
            if (isTextSubtitleCodec(par->codec_id) || isBitmapSubtitleCodec(par->codec_id))
                p.subtitleStreams.append(
                    {int(i), streamLanguage(st), QString::fromLatin1(avcodec_get_name(par->codec_id)),
                     (st->disposition & AV_DISPOSITION_FORCED) != 0, bitmapSubtitleKindName(par->codec_id)});
            break;
        default: break;
        }
    }
    // Cover art doesn't set hasVideo, so a file with a cover and no sound is refused here as well.
    if (!p.hasVideo && p.audio.isEmpty())
        return fail(tr("The file “%1” couldn’t be opened because it contains no video or audio.").arg(name));
    // Makes sure that a movie with sound starts with a current track even when FFmpeg named no
    // best one.
    if (!p.currentAudio && !p.audio.isEmpty())
        p.currentAudio = p.audio.first();

    p.startTime = startTime;
    // FFmpeg's best picture stream can be cover art; -1 is passed when no stream really plays, so
    // that a cover's length isn't taken for the movie's.
    p.duration = movieLength(fmt, p.hasVideo ? bestVideo : -1, bestAudio, longestStream);
    // Chapters share the movie's clock, but some files count them from the movie's beginning
    // (an MP4 given a start offset keeps its chapters where they were): a list that would begin
    // before the movie does is taken as it stands.
    double chapterOrigin = startTime;
    // With a start of 1.4 s, chapters at 1.4 and 61.4 move to 0 and 60, while a list that has one
    // at 0 is left unshifted as a whole. The millisecond of slack absorbs rounding between time
    // bases.
    for (unsigned i = 0; i < fmt->nb_chapters; ++i) {
        const AVChapter *ch = fmt->chapters[i];
        if (ch->start * av_q2d(ch->time_base) < startTime - 0.001)
            chapterOrigin = 0;
    }
    for (unsigned i = 0; i < fmt->nb_chapters; ++i) {
        const AVChapter *ch = fmt->chapters[i];
        FFChapter chapter;
        // A begin is never negative and an end never lies before its begin, whatever the file
        // says.
        chapter.beginTime = std::max(0.0, ch->start * av_q2d(ch->time_base) - chapterOrigin);
        chapter.endTime = std::max(chapter.beginTime, ch->end * av_q2d(ch->time_base) - chapterOrigin);
        chapter.title = metadataValue(ch->metadata, "title");
        p.chapters.append(chapter);
    }
    // chaptersArray hands the list out as it is, so the order by time is established here.
    std::sort(p.chapters.begin(), p.chapters.end(),
              [](const FFChapter &a, const FFChapter &b) { return a.beginTime < b.beginTime; });

    // Ready on the next turn of the main loop, so that an observer connected right after
    // construction sees the one change.
    FFAsset *self = asset.get();
    // The asset is the timer's context: if it is destroyed first, the callback doesn't run and the
    // raw pointer is never used. The calling thread needs an event loop for the status to change.
    QTimer::singleShot(0, self, [self] {
        self->d->status = ReadyToPlay;
        Q_EMIT self->statusChanged(ReadyToPlay);
    });
    return asset;
}

QString FFAsset::filePath() const { return d->path; }
FFAssetDelegate *FFAsset::delegate() const { return d->delegate; }
void FFAsset::setDelegate(FFAssetDelegate *delegate) { d->delegate = delegate; }
int FFAsset::status() const { return d->status; }
Error FFAsset::error() const { return d->error; }
QSizeF FFAsset::naturalSize() const { return d->naturalSize; }
QString FFAsset::containerName() const { return d->containerName; }

QString containerDisplayName(const QString &formatName, const QString &longName, const QString &majorBrand,
                             const QString &extension)
{
    // FFmpeg names a demuxer by all the formats it reads, as in "matroska,webm", so the name is
    // split and compared part by part. That name can't tell WebM from Matroska, which is why the
    // extension decides.
    const QStringList demuxers = formatName.split(QLatin1Char(','));
    const QString ext = extension.toLower();
    if (demuxers.contains(QLatin1String("matroska")))
        return ext == QLatin1String("webm") ? QStringLiteral("WebM") : QStringLiteral("Matroska");
    // Without a brand the extension is the only hint. Any other extension falls through to
    // FFmpeg's own description at the end.
    if (demuxers.contains(QLatin1String("mov")) && majorBrand.trimmed().isEmpty()) {
        // Early QuickTime movies have no brand.
        if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v"))
            return QStringLiteral("MP4");
        if (ext == QLatin1String("mov") || ext == QLatin1String("qt"))
            return QStringLiteral("QuickTime");
    }
    if (demuxers.contains(QLatin1String("mov")) && !majorBrand.trimmed().isEmpty()) {
        // Brands as the ISO base media file format registers them, by their beginning.
        static const struct {
            const char *prefix;
            const char *name;
        } brands[] = {
            {"qt", "QuickTime"},
            {"M4A", "MPEG-4 Audio"},
            {"M4B", "MPEG-4 Audio"},
            {"M4P", "MPEG-4 Audio"},
            {"M4V", "MPEG-4 Video"},
            {"3g2", "3GPP2"},
            {"3gp", "3GPP"},
            {"3ge", "3GPP"},
            {"3gg", "3GPP"},
            {"mj2", "Motion JPEG 2000"},
            {"mjp2", "Motion JPEG 2000"},
            {"crx", "Canon Raw"},
            {"heic", "HEIF"},
            {"mif1", "HEIF"},
            {"avif", "AVIF"},
        };
        const QString brand = majorBrand.trimmed();
        // The first prefix that fits wins, with case taken into account: "3gp5" matches "3gp" and
        // is 3GPP, while "isom" matches no entry and becomes MP4.
        for (const auto &entry : brands) {
            if (brand.startsWith(QLatin1String(entry.prefix)))
                return QString::fromLatin1(entry.name);
        }
        return QStringLiteral("MP4"); // isom, iso2…, mp41, mp42, avc1, dash and the others
    }
    // For the demuxers not handled above; the short name is used when there is no description.
    return longName.isEmpty() ? formatName : longName;
}
double FFAsset::frameRate() const { return d->frameRate; }
double FFAsset::startTime() const { return d->startTime; }
double FFAsset::duration() const { return d->duration; }
bool FFAsset::hasVideo() const { return d->hasVideo; }
float FFAsset::volume() const { return d->volume; }

void FFAsset::setVolume(float volume)
{
    // Clamped before the comparison, so asking for 1.5 at full volume changes nothing and emits
    // nothing.
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (volume == d->volume)
        return;
    d->volume = volume;
    Q_EMIT volumeChanged(volume);
}

QList<FFAudioTrackPtr> FFAsset::audioTracks() const { return d->audio; }
FFAudioTrackPtr FFAsset::currentAudioTrack() const { return d->currentAudio; }

void FFAsset::setCurrentAudioTrack(const FFAudioTrackPtr &track)
{
    // Compares the pointers, not the tracks' contents: another object for the same stream counts
    // as a change.
    if (track == d->currentAudio)
        return;
    d->currentAudio = track;
    Q_EMIT currentAudioTrackChanged();
}

QList<FFSubtitleTrackPtr> FFAsset::subtitleTracks() const { return d->subs; }
FFSubtitleTrackPtr FFAsset::currentSubtitleTrack() const { return d->currentSub; }

void FFAsset::setSubtitleTracks(const QList<FFSubtitleTrackPtr> &tracks, const FFSubtitleTrackPtr &current,
                                bool announceTracks)
{
    // Both comparisons have to be made before the members are overwritten. The lists are compared
    // by their pointers, so tracks that were read again count as a new list.
    const bool tracksChanged = tracks != d->subs;
    // The current track is compared by isSameTrack, so replacing its object with another for the
    // same track isn't announced. One null against one non-null is a change, two nulls are not,
    // and the old track is dereferenced only when both exist.
    const bool anotherCurrent
        = bool(current) != bool(d->currentSub) || (current && !current->isSameTrack(*d->currentSub));
    // Both members are stored before either signal goes out, so a slot that asks for the tracks or
    // the current one sees the new state.
    d->subs = tracks;
    d->currentSub = current;
    // announceTracks silences this signal alone; a change of the current track is still announced
    // below.
    if (tracksChanged && announceTracks)
        Q_EMIT subtitleTracksChanged();
    if (anotherCurrent)
        Q_EMIT currentSubtitleTrackChanged();
}

QList<FFChapter> FFAsset::chaptersArray() const { return d->chapters; }

namespace {

// The track of one embedded stream read; null for a bitmap stream without any picture.
FFSubtitleTrackPtr trackOfEmbeddedStream(const QString &moviePath, const EmbeddedSubtitleResult &result)
{
    FFSubtitleTrackInit init;
    init.embedded = true;
    init.filePath = moviePath;
    init.streamIndex = result.stream.streamIndex;
    // The language table's code2 replaces the file's own code when there is one. An unknown
    // language keeps the code as the file wrote it.
    const FFLanguageRecord *rec = lang_for_code_s(result.stream.languageCode);
    init.languageCode = rec && !rec->code2.isEmpty() ? rec->code2 : result.stream.languageCode;
    init.forced = result.stream.forced;
    if (result.bitmapSubtitles) {
        const QList<BitmapSubtitles::Picture> &pictures = result.bitmapSubtitles->pictures;
        if (pictures.isEmpty())
            return nullptr;
        // A track of forced pictures alone is a forced track, whatever its stream says.
        init.forced = init.forced || result.bitmapSubtitles->allForced();
        return FFSubtitleTrack::makeBitmapPictures(init, result.bitmapSubtitles, result.stream.kindName);
    }
    init.encoding = 4; // FFmpeg hands text subtitles over as UTF-8
    // Tested before the plain cues because a styled stream has both; its cues go along with the
    // script. A text stream that produced no cue still becomes a track.
    if (result.styledScript)
        return FFSubtitleTrack::makeStyledScript(init, result.styledScript, result.cues);
    return FFSubtitleTrack::makeTextCues(init, result.cues);
}

} // namespace

// Keeps the order of the results and leaves out those that make no track, so the list can be
// shorter than the streams.
QList<FFSubtitleTrackPtr> FFAsset::tracksOfEmbeddedStreams(const QList<EmbeddedSubtitleResult> &results) const
{
    QList<FFSubtitleTrackPtr> tracks;
    for (const EmbeddedSubtitleResult &result : results) {
        if (FFSubtitleTrackPtr track = trackOfEmbeddedStream(d->path, result))
            tracks.append(track);
    }
    qCInfo(lcReelcore, "Read %d embedded subtitle track(s) of %s", int(tracks.size()), qPrintable(d->path));
    return tracks;
}

// Starts the read on a worker thread and calls handBack later, on this object's thread. handBack
// isn't called when a read was already started, when there are no streams or when no track came
// out, so a caller must not wait for it.
void FFAsset::readEmbeddedSubtitles(std::function<void(const QList<FFSubtitleTrackPtr> &tracks)> handBack)
{
    if (d->embeddedParseStarted || d->subtitleStreams.isEmpty())
        return;
    d->embeddedParseStarted = true;

    using Results = QList<EmbeddedSubtitleResult>;
    auto *watcher = new QFutureWatcher<Results>(this);
    // Connected before setFuture, so that a read that finishes at once isn't missed.
    connect(watcher, &QFutureWatcher<Results>::finished, this, [this, watcher, handBack = std::move(handBack)] {
        watcher->deleteLater();
        const QList<FFSubtitleTrackPtr> tracks = tracksOfEmbeddedStreams(watcher->result());
        if (!tracks.isEmpty() && handBack)
            handBack(tracks);
    });
    // The worker gets copies and never touches this object, which may be destroyed while the read
    // is running.
    const QString path = d->path;
    const QList<EmbeddedSubtitleStream> streams = d->subtitleStreams;
    const double start = d->startTime;
    const double duration = d->duration;
    std::shared_ptr<std::atomic<bool>> cancel = d->cancelParse;
    watcher->setFuture(QtConcurrent::run([path, streams, start, duration, cancel] {
        // The leading colons pick the free function; without them the name would mean this class's
        // own method.
        return ::readEmbeddedSubtitles(path, streams, start, duration, cancel.get());
    }));
}

// Blocks the calling thread until the whole file has been read. It shares its started flag with
// readEmbeddedSubtitles, so after a call to either that began a read this returns an empty list,
// even if that read is still running.
QList<FFSubtitleTrackPtr> FFAsset::readEmbeddedSubtitlesNow()
{
    if (d->embeddedParseStarted || d->subtitleStreams.isEmpty())
        return {};
    d->embeddedParseStarted = true;
    return tracksOfEmbeddedStreams(
        ::readEmbeddedSubtitles(d->path, d->subtitleStreams, d->startTime, d->duration, d->cancelParse.get()));
}

// Filled while the movie is opened, so it can be asked before any subtitle is decoded.
QList<EmbeddedSubtitleStream> FFAsset::embeddedSubtitleStreams() const { return d->subtitleStreams; }
