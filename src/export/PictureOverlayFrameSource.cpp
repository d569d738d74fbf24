#include "export/PictureOverlayFrameSource.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

PictureOverlayFrameSource::PictureOverlayFrameSource(SubtitlePictureSource &source, double duration,
                                                     const QSize &pictureSize, double frameStep,
                                                     const std::atomic_bool *cancelled)
    : m_pictureSize(pictureSize)
{
    if (duration <= 0)
        return;
    QList<double> times = source.changeTimes(0, duration, frameStep);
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
        QList<PlacedSubtitleImage> pictures = source.picturesAt(begin, pictureSize);
        const bool blank = pictures.isEmpty();
        // Neighbouring blank stretches are one entry.
        if (blank && !m_entries.isEmpty() && m_entries.last().blank) {
            m_entries.last().duration = end - m_entries.last().beginTime;
            continue;
        }
        m_entries.append(Entry{begin, end - begin, blank});
        m_pictures.push_back(std::move(pictures));
    }
}

int PictureOverlayFrameSource::bandTop(const QSize &frameSize) const
{
    const int height = frameSize.height();
    int top = height;
    for (const QList<PlacedSubtitleImage> &pictures : m_pictures) {
        for (const PlacedSubtitleImage &p : pictures)
            top = std::min(top, std::max(0, p.position.y()));
    }
    top = (top / 16) * 16;
    return std::clamp(top, 0, std::max(0, ((height - 16) / 16) * 16));
}

QImage PictureOverlayFrameSource::drawEntry(int index, const QSize &frameSize, int cropTop) const
{
    QImage frame(frameSize.width(), frameSize.height() - cropTop, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    if (index < 0 || size_t(index) >= m_pictures.size())
        return frame;
    QPainter painter(&frame);
    for (const PlacedSubtitleImage &p : m_pictures[size_t(index)])
        painter.drawImage(QPoint(p.position.x(), p.position.y() - cropTop), p.image);
    return frame;
}
