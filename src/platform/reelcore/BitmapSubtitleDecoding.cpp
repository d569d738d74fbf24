/*
 * Turns the bitmap subtitles FFmpeg decodes into timed, positioned pictures, and reads PGS and
 * VobSub files that stand on their own. The collector takes decoded subtitles one at a time
 * through add; finish then orders them, settles when each one ends and cuts the pictures to the
 * canvas. The file reader first checks that the index and picture files lie together, then opens
 * the input, chooses one stream and leaves the decoding to readSubtitleStreams. Its failures come
 * back as a translated message in the result's error, with no subtitles set.
 */
#include "platform/reelcore/BitmapSubtitleDecoding.h"

#include "platform/reelcore/EmbeddedSubtitles.h"
#include "platform/reelcore/FFmpegInput.h"
#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

QString tr(const char *text) { return QCoreApplication::translate("BitmapSubtitles", text); }

// Larger sides are no subtitle picture: a corrupt stream's sizes are not allocated.
constexpr int kMaximumSide = 8192;
// How long a picture shows when nothing ends it (the last one of a file read on its own).
constexpr double kOpenPictureSeconds = 5.0;

// One bitmap rectangle of a decoded subtitle as a picture: the palette image cut to the
// pixels that are not fully transparent. Nothing when it has none or its data don't add up.
std::optional<BitmapSubtitles::Picture> pictureOfRect(const AVSubtitleRect &r)
{
    // The copying below trusts these values: a line size smaller than the width, for example,
    // would make rows overlap or be read beyond the data.
    if (r.type != SUBTITLE_BITMAP || r.w <= 0 || r.h <= 0 || r.w > kMaximumSide || r.h > kMaximumSide || !r.data[0]
        || !r.data[1] || r.linesize[0] < r.w || r.nb_colors <= 0)
        return std::nullopt;
    // All 256 entries exist and start transparent, so any pixel byte is a valid index even when
    // the palette holds fewer colours.
    QList<QRgb> colors(256, 0u);
    const auto *palette = reinterpret_cast<const uint32_t *>(r.data[1]);
    for (int i = 0; i < std::min(r.nb_colors, 256); ++i)
        colors[i] = palette[i]; // FFmpeg's palette is 0xAARRGGBB, as QRgb
    // The bounds start inside out, so `right` is still -1 if no visible pixel turns up. Visible
    // columns 10 to 29 give left 10, right 29 and a width of 20.
    int left = r.w, right = -1, top = r.h, bottom = -1;
    for (int y = 0; y < r.h; ++y) {
        const uint8_t *line = r.data[0] + qsizetype(y) * r.linesize[0];
        for (int x = 0; x < r.w; ++x) {
            if (qAlpha(colors[line[x]]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0)
        return std::nullopt; // nothing shows (a palette without opacity, or an empty object)
    const int w = right - left + 1;
    const int h = bottom - top + 1;
    QImage image(w, h, QImage::Format_Indexed8);
    if (image.isNull())
        return std::nullopt;
    image.setColorTable(colors);
    // Copied row by row because the source's line size and QImage's padded scan lines can differ.
    for (int y = 0; y < h; ++y)
        std::copy_n(r.data[0] + qsizetype(top + y) * r.linesize[0] + left, w, image.scanLine(y));
    BitmapSubtitles::Picture picture;
    // Adding the trimmed margin keeps the visible part where it was on the canvas.
    picture.rect = QRect(r.x + left, r.y + top, w, h);
    picture.forced = (r.flags & AV_SUBTITLE_FLAG_FORCED) != 0;
    picture.image = std::move(image);
    return picture;
}

} // namespace

// The switch in bitmapSubtitleKindName is the one list of supported codecs; a case added there is
// accepted here too.
bool isBitmapSubtitleCodec(int avCodecId) { return !bitmapSubtitleKindName(avCodecId).isEmpty(); }

QString bitmapSubtitleKindName(int avCodecId)
{
    switch (avCodecId) {
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE: return QStringLiteral("PGS");
    case AV_CODEC_ID_DVD_SUBTITLE: return QStringLiteral("VobSub");
    case AV_CODEC_ID_DVB_SUBTITLE: return QStringLiteral("DVB");
    default: return {};
    }
}

void BitmapPictureCollector::add(const AVSubtitle &sub, double beginTime, double duration)
{
    // A NaN begin would break the ordering that the sort in finish depends on.
    if (!std::isfinite(beginTime))
        return;
    Event event;
    event.begin = beginTime;
    // Display times are in milliseconds, so 0 to 2500 lasts 2.5 s. UINT32_MAX counts as no known
    // end; then the caller's duration is used if it is positive and finite, and otherwise the
    // event's end is left as it was.
    if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX)
        event.end = beginTime + (sub.end_display_time - sub.start_display_time) / 1000.0;
    else if (duration > 0 && std::isfinite(duration))
        event.end = beginTime + duration;
    for (unsigned i = 0; i < sub.num_rects; ++i) {
        if (sub.rects[i]) {
            if (std::optional<BitmapSubtitles::Picture> picture = pictureOfRect(*sub.rects[i]))
                event.pictures.append(std::move(*picture));
        }
    }
    // Stored even without pictures, because its begin still ends the subtitle before it in finish.
    m_events.append(std::move(event));
}

// Counts the pictures as collected; finish may return fewer, since it drops those with no time
// left or wholly outside the canvas.
int BitmapPictureCollector::pictureCount() const
{
    int n = 0;
    for (const Event &e : m_events)
        n += int(e.pictures.size());
    return n;
}

BitmapSubtitlesPtr BitmapPictureCollector::finish(const QSize &canvas, const QSize &fallbackCanvas,
                                                  double endOfMovie) const
{
    // Sorting a copy leaves the collector unchanged, so finish can be called again or followed by
    // more calls to add.
    QList<Event> events = m_events;
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.begin < b.begin; });

    auto result = std::make_shared<BitmapSubtitles>();
    const bool canvasKnown = canvas.isValid() && !canvas.isEmpty();
    QRect bounds(QPoint(0, 0), canvasKnown ? canvas : fallbackCanvas);
    if (!canvasKnown) {
        // Nothing says what the positions refer to: the usual size of the kind, grown to hold
        // every picture.
        for (const Event &e : events) {
            // QRect::right() is the last column inside, hence the + 1. With a fallback width of
            // 720, a picture at x = 700 that is 100 wide has right 799 and grows the canvas to
            // 800.
            for (const BitmapSubtitles::Picture &p : e.pictures)
                bounds |= QRect(QPoint(0, 0), QSize(std::max(0, p.rect.right() + 1), std::max(0, p.rect.bottom() + 1)));
        }
    }
    result->canvasSize = bounds.size();

    constexpr double open = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < events.size(); ++i) {
        const Event &e = events[i];
        // Each subtitle replaces what was shown before it.
        double end = e.end >= 0 ? e.end : open;
        // An event from 10 to 15 followed by one at 12 ends at 12. An open end is infinite, so the
        // same minimum covers it.
        if (i + 1 < events.size())
            end = std::min(end, events[i + 1].begin);
        // Nothing shows past the movie's end, whatever length the stream gave a picture.
        if (endOfMovie > e.begin)
            end = std::min(end, endOfMovie);
        else if (std::isinf(end))
            end = e.begin + kOpenPictureSeconds;
        // Of several events with the same begin only the last added can show: each earlier one is
        // cut to zero length by its successor.
        if (end <= e.begin)
            continue;
        for (const BitmapSubtitles::Picture &p : e.pictures) {
            BitmapSubtitles::Picture picture = p;
            picture.beginTime = e.begin;
            picture.endTime = end;
            // A picture reaching out of the canvas is drawn as far as the canvas goes.
            const QRect inside = picture.rect & bounds;
            if (inside.isEmpty())
                continue;
            if (inside != picture.rect) {
                // copy() wants image coordinates. A picture 50 wide at x = -5 keeps 45 columns,
                // taken from column 5 onwards.
                picture.image = picture.image.copy(inside.translated(-picture.rect.topLeft()));
                picture.rect = inside;
            }
            result->pictures.append(std::move(picture));
        }
    }
    return result;
}

// Compares case-sensitively, so the extension must be passed in lower case and without its dot.
// "sub" is left out because the name alone doesn't settle it; isVobSubPictureFile looks at the
// content.
bool isBitmapSubtitleFileExtension(const QString &extension)
{
    return extension == QLatin1String("sup") || extension == QLatin1String("idx");
}

bool isVobSubPictureFile(const QString &path)
{
    if (QFileInfo(path).suffix().toLower() != QLatin1String("sub"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An MPEG program stream begins with a pack header; text never holds these bytes.
    const QByteArray head = file.read(4);
    // The length is given explicitly because the bytes begin with zeros, which would otherwise end
    // the string at once. A file shorter than four bytes compares unequal.
    return head == QByteArray("\x00\x00\x01\xba", 4);
}

QString vobSubIndexFor(const QString &subPath)
{
    const QFileInfo info(subPath);
    const QString stem = info.completeBaseName();
    const QDir dir = info.absoluteDir();
    for (const QString &name : dir.entryList({stem + QStringLiteral(".*")}, QDir::Files)) {
        // The pattern for "movie" also matches "movie.en.idx", whose complete base name is
        // "movie.en"; the second test rejects it. The suffix may be in any case, but the stem must
        // match exactly.
        if (QFileInfo(name).suffix().compare(QLatin1String("idx"), Qt::CaseInsensitive) == 0
            && QFileInfo(name).completeBaseName() == stem)
            return dir.filePath(name);
    }
    return {};
}

// Each early return carries an error and leaves the subtitles unset, so a caller can tell failure
// from success by either one.
BitmapSubtitleFile readBitmapSubtitleFile(const QString &path, const std::atomic<bool> *cancelled)
{
    BitmapSubtitleFile file;
    QString readPath = path;
    QString extension = QFileInfo(path).suffix().toLower();
    const QString name = QFileInfo(path).fileName();
    // A picture file is read through its index, so from here on it is handled as an idx; `name`
    // keeps the file the user chose for the messages.
    if (extension == QLatin1String("sub")) {
        readPath = vobSubIndexFor(path);
        if (readPath.isEmpty()) {
            file.error = tr("“%1” holds VobSub pictures, but its index file (“%2.idx”) is not beside it.")
                             .arg(name, QFileInfo(path).completeBaseName());
            return file;
        }
        extension = QStringLiteral("idx");
    }
    if (extension == QLatin1String("idx")) {
        const QFileInfo index(readPath);
        const QDir dir = index.absoluteDir();
        bool havePictures = false;
        // Looked for before opening, so that a missing picture file gets its own message instead
        // of a general read error.
        for (const QString &n : dir.entryList({index.completeBaseName() + QStringLiteral(".*")}, QDir::Files))
            havePictures
                = havePictures || QFileInfo(n).suffix().compare(QLatin1String("sub"), Qt::CaseInsensitive) == 0;
        if (!havePictures) {
            file.error = tr("The VobSub index “%1” has no picture file (“%2.sub”) beside it.")
                             .arg(index.fileName(), index.completeBaseName());
            return file;
        }
    } else if (extension != QLatin1String("sup")) {
        file.error = tr("“%1” is not a bitmap subtitle file.").arg(name);
        return file;
    }

    FFmpegInput input;
    // The demuxer is named outright rather than left to probing; by now the extension can only be
    // sup or idx.
    const int ret = input.open(readPath, extension == QLatin1String("sup") ? "sup" : "vobsub");
    if (ret < 0) {
        file.error
            = tr("“%1” couldn’t be read as %2 subtitles: %3.")
                  .arg(name, extension == QLatin1String("sup") ? QStringLiteral("PGS") : QStringLiteral("VobSub"),
                       avErrorText(ret));
        return file;
    }
    // A VobSub index may hold several languages: the one it names as the default is read.
    int chosen = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *st = input->streams[i];
        if (!isBitmapSubtitleCodec(st->codecpar->codec_id))
            continue;
        // The first bitmap stream is the fallback, and a default one replaces it and ends the
        // search. With bitmap streams 0, 1 and 2 and the default flag on 2, the result is 2.
        if (chosen < 0 || (st->disposition & AV_DISPOSITION_DEFAULT))
            chosen = int(i);
        if (st->disposition & AV_DISPOSITION_DEFAULT)
            break;
    }
    if (chosen < 0) {
        file.error = tr("“%1” holds no subtitle pictures.").arg(name);
        return file;
    }
    const AVStream *st = input->streams[chosen];
    EmbeddedSubtitleStream stream;
    stream.streamIndex = chosen;
    stream.codecName = QString::fromLatin1(avcodec_get_name(st->codecpar->codec_id));
    stream.kindName = bitmapSubtitleKindName(st->codecpar->codec_id);
    // The language tag is optional; without one the code stays empty.
    if (const AVDictionaryEntry *e = av_dict_get(st->metadata, "language", nullptr, 0))
        stream.languageCode = QString::fromUtf8(e->value).trimmed();
    file.kindName = stream.kindName;
    file.languageCode = stream.languageCode;

    const QList<EmbeddedSubtitleResult> results = readSubtitleStreams(input, {stream}, 0, 0, cancelled);
    // Only one stream was requested, so the first result is the one that matters. The tests run in
    // this order because each makes the next access valid.
    if (results.isEmpty() || !results.first().bitmapSubtitles || results.first().bitmapSubtitles->pictures.isEmpty()) {
        file.error = tr("“%1” holds no subtitle pictures that could be decoded.").arg(name);
        return file;
    }
    file.subtitles = results.first().bitmapSubtitles;
    qCInfo(lcReelcore, "Read %d %s pictures from %s", int(file.subtitles->pictures.size()), qPrintable(file.kindName),
           qPrintable(path));
    return file;
}
