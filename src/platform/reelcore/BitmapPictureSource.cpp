/*
 * Picks the subtitle pictures showing at a given time and works out where, and how large, they
 * land on a frame. The constructor reduces the track once to an index list ordered by begin time,
 * a sorted list of change times and the longest duration, and the queries only read these. The
 * lookup by time and the mapping from canvas to frame are separate steps that placedAt and
 * picturesAt combine. Only picturesAt converts images and changes state, through its cache of
 * scaled pictures.
 */
#include "platform/reelcore/BitmapPictureSource.h"

#include <algorithm>
#include <cmath>

namespace {

// Pictures kept scaled at once; more are scaled again when asked for.
constexpr int kCachedPictures = 64;

// Moves [start, start + length) inside [low, high); centred when it is longer than that.
int moveInside(int start, int length, int low, int high)
{
    // Too long to fit, so it sticks out equally on both sides: length 1000 in [100, 900) starts at
    // 100 + (800 - 1000) / 2 = 0.
    if (length >= high - low)
        return low + (high - low - length) / 2;
    if (start < low)
        return low;
    if (start + length > high)
        return high - length;
    return start;
}

} // namespace

// A null track becomes an empty one, because the other methods dereference m_subtitles without
// checking it.
BitmapPictureSource::BitmapPictureSource(BitmapSubtitlesPtr subtitles, const SubtitlePictureOptions &options)
    : m_subtitles(subtitles ? std::move(subtitles) : std::make_shared<BitmapSubtitles>())
    , m_options(options)
{
    const QList<BitmapSubtitles::Picture> &pictures = m_subtitles->pictures;
    for (int i = 0; i < pictures.size(); ++i) {
        const BitmapSubtitles::Picture &p = pictures[i];
        // Whatever passes has an image and a positive duration, so the queries need not test for
        // either again.
        if ((m_options.forcedOnly && !p.forced) || p.endTime <= p.beginTime || p.image.isNull())
            continue;
        m_shown.append(i);
        m_times << p.beginTime << p.endTime;
        m_longest = std::max(m_longest, p.endTime - p.beginTime);
    }
    // dueAt's binary search needs this order; being stable, the sort leaves pictures that begin
    // together in track order.
    std::stable_sort(m_shown.begin(), m_shown.end(),
                     [&](int a, int b) { return pictures[a].beginTime < pictures[b].beginTime; });
    std::sort(m_times.begin(), m_times.end());
    // std::unique drops only neighbouring duplicates, hence the sort first. A picture ending
    // exactly as the next begins leaves one change time.
    m_times.erase(std::unique(m_times.begin(), m_times.end()), m_times.end());
}

QRect BitmapPictureSource::placedRect(const BitmapSubtitles::Picture &picture, const QSize &pictureSize) const
{
    const QSizeF canvas = m_subtitles->canvasSize;
    // Avoids dividing by a zero canvas side; both callers skip the empty rectangle.
    if (canvas.isEmpty() || pictureSize.isEmpty())
        return {};
    // The canvas covers the movie's picture, which a forced aspect ratio pads into a larger one.
    QRectF area(QPointF(0, 0), QSizeF(pictureSize));
    const QSizeF movie = m_options.moviePictureSize;
    // A 1920x800 movie in a 1920x1080 frame gives an area 800 high that starts at y = 140.
    if (movie.isValid() && !movie.isEmpty()) {
        const QSizeF fitted = movie.scaled(area.size(), Qt::KeepAspectRatio);
        area = QRectF(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
    }
    const double sx = area.width() / canvas.width();
    const double sy = area.height() / canvas.height();
    const QRect &r = picture.rect;
    // Edges are rounded rather than sizes, so pictures that touch on the canvas still touch after
    // scaling.
    const int left = int(std::lround(area.x() + r.x() * sx));
    const int top = int(std::lround(area.y() + r.y() * sy));
    const int right = int(std::lround(area.x() + (r.x() + r.width()) * sx));
    const int bottom = int(std::lround(area.y() + (r.y() + r.height()) * sy));
    QRect placed(left, top, std::max(1, right - left), std::max(1, bottom - top));
    if (m_options.useTitleSafeArea) {
        // The spacing is used as a fraction of the whole frame, padding included: 0.05 of 1920
        // keeps 96 pixels free on each side.
        const int mx = int(std::lround(pictureSize.width() * m_options.leftRightSpacingPercent));
        const int my = int(std::lround(pictureSize.height() * m_options.bottomSpacingPercent));
        placed.moveLeft(moveInside(placed.left(), placed.width(), mx, pictureSize.width() - mx));
        placed.moveTop(moveInside(placed.top(), placed.height(), my, pictureSize.height() - my));
    }
    return placed;
}

QList<int> BitmapPictureSource::dueAt(double time) const
{
    const QList<BitmapSubtitles::Picture> &pictures = m_subtitles->pictures;
    // The pictures begun by `time`, looking back no further than the longest one lasts.
    auto it = std::upper_bound(m_shown.cbegin(), m_shown.cend(), time,
                               [&](double t, int index) { return t < pictures[index].beginTime; });
    QList<int> due;
    while (it != m_shown.cbegin()) {
        --it;
        const BitmapSubtitles::Picture &p = pictures[*it];
        // With a longest duration of 6 s and time 100, anything begun before 94 must have ended,
        // as must all that precede it.
        if (p.beginTime < time - m_longest)
            break;
        // The end is exclusive while the begin is inclusive. An ended picture doesn't stop the
        // walk, since a longer one begun earlier may still show. Prepending restores begin order.
        if (time < p.endTime)
            due.prepend(*it);
    }
    return due;
}

QList<QRect> BitmapPictureSource::placedAt(double time, const QSize &pictureSize)
{
    QList<QRect> placed;
    if (pictureSize.isEmpty() || m_shown.isEmpty())
        return placed;
    for (int index : dueAt(time)) {
        const QRect target = placedRect(m_subtitles->pictures[index], pictureSize);
        if (!target.isEmpty())
            placed.append(target);
    }
    return placed;
}

QList<PlacedSubtitleImage> BitmapPictureSource::picturesAt(double time, const QSize &pictureSize)
{
    QList<PlacedSubtitleImage> placed;
    if (pictureSize.isEmpty() || m_shown.isEmpty())
        return placed;
    if (pictureSize != m_cacheSize) {
        m_cache.clear();
        m_cacheSize = pictureSize;
    }
    const QList<BitmapSubtitles::Picture> &pictures = m_subtitles->pictures;
    for (int index : dueAt(time)) {
        auto cached = m_cache.constFind(index);
        if (cached == m_cache.cend()) {
            const BitmapSubtitles::Picture &p = pictures[index];
            const QRect target = placedRect(p, pictureSize);
            if (target.isEmpty())
                continue;
            // Smooth scaling blends neighbouring pixels; premultiplied alpha keeps the colour of
            // transparent ones from bleeding into the edges.
            QImage image = p.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (image.size() != target.size())
                image = image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The whole cache goes at once; pictures already appended to the result are copies and
            // stay intact.
            if (m_cache.size() >= kCachedPictures)
                m_cache.clear();
            cached = m_cache.insert(index, PlacedSubtitleImage{std::move(image), target.topLeft()});
        }
        placed.append(*cached);
    }
    return placed;
}

QList<double> BitmapPictureSource::changeTimes(double from, double to, double frameStep) const
{
    Q_UNUSED(frameStep); // pictures don't move while they show
    // Includes `from` and excludes `to`, so adjoining ranges report no change twice. Starting the
    // second search at `first` makes a reversed range come out empty.
    const auto first = std::lower_bound(m_times.cbegin(), m_times.cend(), from);
    const auto last = std::lower_bound(first, m_times.cend(), to);
    return QList<double>(first, last);
}

std::unique_ptr<SubtitlePictureSource> BitmapPictureSource::clone() const
{
    return std::make_unique<BitmapPictureSource>(m_subtitles, m_options);
}
