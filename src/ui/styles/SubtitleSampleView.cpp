/*
 * Paints a sample subtitle over a moving sky. A style becomes a laid-out text layer in
 * layerForStyle, setupSampleSubtitleLayer and resizeEvent keep that layer in m_layer, and
 * paintEvent draws the stored layer over two blended cloud pictures. The style's fields are read
 * when the layer is built, not when it is painted, so an edit made in place shows after the next
 * rebuild. The sky has its own clock and timer and runs with or without a style.
 */
#include "ui/styles/SubtitleSampleView.h"

#include "app/ReferenceTables.h"
#include "platform/reelcore/FFSubtitlesUtilities.h"
#include "styles/CloudImages.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTimer>

#include <cmath>

SubtitleSampleView::SubtitleSampleView(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Subtitle Preview"));
    setMinimumSize(200, 100);
}

QFont SubtitleSampleView::sampleFont(const FFSubtitleStyle &style)
{
    // Either source is enough: a family the font database knows or a name listed in fontsArray().
    const bool installed = QFontDatabase::hasFamily(style.fontName) || fontsArray().contains(style.fontName);
    if (!installed)
        return FFSubtitlesUtilities::fontWithName(QStringLiteral("Helvetica Neue"), 30);
    return FFSubtitlesUtilities::fontWithName(style.fontName, style.fontSize);
}

FFTextLayer SubtitleSampleView::layerForStyle(const FFSubtitleStyle &style, const QSizeF &viewSize)
{
    FFTextAttributes attributes;
    attributes.font = sampleFont(style);
    attributes.foregroundColor = style.effectiveFontColor();
    // The sign is turned, so a style width of 3 is handed over as -3; the list icons in the
    // preferences pane do the same.
    attributes.strokeWidth = -double(style.strokeWidth);
    attributes.strokeColor = style.effectiveStrokeColor();

    FFTextLayer layer;
    layer.string = FFSubtitlesUtilities::attributedStringForSubtitle(tr("Subtitles will look like this."), attributes);
    layer.alignmentMode = Qt::AlignHCenter;
    layer.wrapped = true;
    layer.backgroundColor = Qt::transparent;
    if (style.plate) {
        layer.backgroundColor = style.plateColor;
        layer.cornerRadius = style.cornerRadius;
        layer.masksToBounds = true;
    }
    // The text wraps within the view less 10 on each side; the layer holds the laid-out text
    // with the room the outline needs, measured as the renderer lays it out.
    layer.boundsSize = FFSubtitlesUtilities::frameSizeForString(layer.string, std::max(1.0, viewSize.width() - 20));
    // Rounded down to whole pixels: a view of 485 by 161 gives the centre 242, 80.
    const QPointF centre(std::floor(viewSize.width() * 0.5), std::floor(viewSize.height() * 0.5));
    layer.position = layer.pixelAlignedPosition(centre);
    layer.shadowOffset = style.shadowOffset;
    layer.shadowRadius = style.shadowRadius;
    layer.shadowOpacity = style.shadowOpacity;
    layer.shadowColor = Qt::black;
    return layer;
}

void SubtitleSampleView::setupSampleSubtitleLayer()
{
    // The timer's existence marks the sky as started, so a rebuild doesn't restart the clock and
    // make the clouds jump.
    if (!m_skyTimer) {
        // The sky starts once and keeps running; later rebuilds leave it alone.
        (void)CloudImages::images();
        m_skyClock.start();
        m_skyTimer = new QTimer(this);
        m_skyTimer->setInterval(skyFrameIntervalMs);
        connect(m_skyTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_skyTimer->start();
    }
    // Without a style the text goes away but the sky keeps running.
    if (!m_style) {
        m_hasLayer = false;
        update();
        return;
    }
    m_layer = layerForStyle(*m_style, size());
    m_hasLayer = true;
    update();
}

// 2500 ms on the clock with an offset of 3 gives 5.5; before the start the offset is ignored and
// the result is -1.
double SubtitleSampleView::skySeconds() const
{
    return m_skyClock.isValid() ? m_skyClock.elapsed() / 1000.0 + m_skyOffset : -1;
}

// Wrapping width and centre both depend on the view's size, so the layer is laid out again; Qt
// repaints after a resize, so no update() is needed.
void SubtitleSampleView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_hasLayer && m_style)
        m_layer = layerForStyle(*m_style, size());
}

void SubtitleSampleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::white);
    if (m_skyClock.isValid()) {
        const QList<QImage> &clouds = CloudImages::images();
        const CloudImages::Blend blend = CloudImages::blendAt(skySeconds());
        // The first picture is drawn at full strength and the second over it at the blend's
        // fraction: 0.25 shows a quarter of the second.
        painter.drawImage(rect(), clouds.at(blend.from));
        painter.setOpacity(blend.fraction);
        painter.drawImage(rect(), clouds.at(blend.to));
        // Back to full opacity, or the subtitle would fade along with the second picture.
        painter.setOpacity(1);
    }
    if (m_hasLayer)
        m_layer.render(painter, height());
}
