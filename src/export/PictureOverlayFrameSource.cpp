/*
 * Splits a track's time into stretches between changes and paints a stretch's pictures on request.
 * The constructor walks the change times once, recording the entries and the highest row reached;
 * both are only read afterwards. bandTop turns that row into a crop, and drawEntry takes a crop as
 * cropTop and leaves out that many rows. Only the pool of clones changes later, under its mutex.
 */
#include "export/PictureOverlayFrameSource.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

PictureOverlayFrameSource::PictureOverlayFrameSource(SubtitlePictureSource &source, double duration,
                                                     const QSize &pictureSize, double frameStep,
                                                     const std::atomic_bool *cancelled)
    : m_pictureSize(pictureSize)
    , m_top(INT_MAX)
    , m_prototype(source.clone())
{
    if (duration <= 0)
        return;
    QList<double> times = source.changeTimes(0, duration, frameStep);
    // Keeps only times strictly inside the range, so adding both ends below repeats neither: with
    // duration 10, times 0, 4, 10 give the stretches 0-4 and 4-10.
    times.erase(std::remove_if(times.begin(), times.end(), [duration](double t) { return t <= 0 || t >= duration; }),
                times.end());
    times.prepend(0);
    times.append(duration);
    for (int i = 0; i + 1 < times.size(); ++i) {
        if (cancelled && cancelled->load())
            return;
        const double begin = times[i];
        const double end = times[i + 1];
        if (end <= begin)
            continue;
        const QList<QRect> placed = source.placedAt(begin, pictureSize);
        for (const QRect &r : placed)
            m_top = std::min(m_top, std::max(0, r.y()));
        const bool blank = placed.isEmpty();
        // Neighbouring blank stretches are one entry.
        if (blank && !m_entries.isEmpty() && m_entries.last().blank) {
            // Measured from the first blank's start: blank 2-3 followed by blank 3-5 becomes one
            // entry lasting 3.
            m_entries.last().duration = end - m_entries.last().beginTime;
            continue;
        }
        m_entries.append(Entry{begin, end - begin, blank});
    }
}

PictureOverlayFrameSource::~PictureOverlayFrameSource() = default;

int PictureOverlayFrameSource::bandTop(const QSize &frameSize) const
{
    const int height = frameSize.height();
    // Rounded down to a multiple of 16: at height 1080, row 950 gives 944. With no picture m_top
    // is still INT_MAX, and the cap below gives 1056, leaving 24 rows.
    const int top = (std::min(m_top, height) / 16) * 16;
    return std::clamp(top, 0, std::max(0, ((height - 16) / 16) * 16));
}

QImage PictureOverlayFrameSource::drawEntry(int index, const QSize &frameSize, int cropTop) const
{
    QImage frame(frameSize.width(), frameSize.height() - cropTop, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    if (index < 0 || index >= m_entries.size() || m_entries[index].blank || !m_prototype)
        return frame;

    std::unique_ptr<SubtitlePictureSource> own;
    {
        // The lock covers only the pool, so picturesAt runs outside it and threads work at the
        // same time, each on a clone it alone holds.
        std::lock_guard lock(m_poolMutex);
        if (!m_pool.empty()) {
            own = std::move(m_pool.back());
            m_pool.pop_back();
        }
    }
    if (!own)
        own = m_prototype->clone(); // clone() only reads data no thread changes
    if (!own)
        return frame;
    const QList<PlacedSubtitleImage> pictures = own->picturesAt(m_entries[index].beginTime, m_pictureSize);
    {
        std::lock_guard lock(m_poolMutex);
        m_pool.push_back(std::move(own));
    }

    QPainter painter(&frame);
    for (const PlacedSubtitleImage &p : pictures)
        painter.drawImage(QPoint(p.position.x(), p.position.y() - cropTop), p.image);
    return frame;
}
