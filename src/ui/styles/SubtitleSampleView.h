#pragma once
// The style preview: "Subtitles will look like this." drawn in a style by the subtitle text
// layer (the one playback and export draw with), centred over a sky whose four cloud pictures
// cross-fade back and forth. The owner calls setupSampleSubtitleLayer() whenever the shown
// style or its fields change; setting the style alone does not redraw.
#include "platform/reelcore/FFSubtitleStyle.h"
#include "platform/reelcore/FFTextLayer.h"

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

class SubtitleSampleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int skyFrameIntervalMs = 100;

    explicit SubtitleSampleView(QWidget *parent = nullptr);

    FFSubtitleStylePtr currentSubtitleStyle() const { return m_style; }
    void setCurrentSubtitleStyle(const FFSubtitleStylePtr &style) { m_style = style; }

    // Rebuilds the text layer from the style; starts the sky the first time only.
    void setupSampleSubtitleLayer();

    const FFTextLayer &subtitleLayer() const { return m_layer; }
    bool hasSubtitleLayer() const { return m_hasLayer; }
    // Seconds the sky has run; negative before it starts.
    double skySeconds() const;
    // Moves the sky's clock (tests drive the cross-fade without waiting).
    void setSkyClockOffset(double seconds) { m_skyOffset = seconds; }

    // The text layer for `style` in a view of `viewSize`, as the preview draws it.
    static FFTextLayer layerForStyle(const FFSubtitleStyle &style, const QSizeF &viewSize);
    // The font the preview draws `style` in: its font, or the fallback at 30 points when the
    // name names no installed font (the style is left as it is).
    static QFont sampleFont(const FFSubtitleStyle &style);

    QSize sizeHint() const override { return QSize(480, 160); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    FFSubtitleStylePtr m_style;
    FFTextLayer m_layer;
    bool m_hasLayer = false;
    QTimer *m_skyTimer = nullptr;
    QElapsedTimer m_skyClock;
    double m_skyOffset = 0;
};
