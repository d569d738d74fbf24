/*
 * Keeps a vertical slider and an asset's volume in step, and holds the stepping rule for the
 * wheel. A move of the slider goes to setVolume; volumeChanged comes back through sync, which sets
 * the slider silently, so the round ends there. popUp sizes the frame, places it and then shows
 * it.
 */
#include "ui/document/VolumePopover.h"

#include "platform/reelcore/FFAsset.h"

#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

VolumePopover::VolumePopover(FFAsset *asset, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_asset(asset)
{
    setObjectName(QStringLiteral("volumePopover"));
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(tr("Volume"));
    auto *column = new QVBoxLayout(this);
    m_slider = new QSlider(Qt::Vertical, this);
    m_slider->setObjectName(QStringLiteral("volumeSlider"));
    m_slider->setAccessibleName(tr("Volume"));
    m_slider->setRange(0, 100);
    m_slider->setSingleStep(5);
    m_slider->setPageStep(10);
    m_slider->setMinimumHeight(120);
    column->addWidget(m_slider, 0, Qt::AlignHCenter);

    auto sync = [this] {
        // Without the blocker the rounded percentage would be written back: a volume of 0.333
        // shows as 33 and would then become 0.33.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(m_asset ? int(std::lround(m_asset->volume() * 100.0f)) : 100);
    };
    sync();
    if (m_asset) {
        connect(m_asset, &FFAsset::volumeChanged, this, sync);
        connect(m_slider, &QSlider::valueChanged, this, [this](int percent) {
            if (m_asset)
                m_asset->setVolume(float(percent) / 100.0f);
        });
    }
}

void VolumePopover::popUp(QWidget *anchor)
{
    // The size has to be settled first, because width() and height() place the popover below.
    adjustSize();
    QPoint origin
        = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height())) : QPoint();
    if (QScreen *screen = anchor ? anchor->screen() : nullptr) {
        const QRect visible = screen->availableGeometry();
        if (origin.y() + height() > visible.bottom())
            origin.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height());
        // std::clamp needs its upper bound to be no less than its lower one; std::max ensures that
        // when the popover is wider than the screen.
        origin.setX(std::clamp(origin.x(), visible.left(), std::max(visible.left(), visible.right() - width())));
    }
    move(origin);
    show();
}

float VolumePopover::volumeAfterScroll(float volume, int delta)
{
    // Just the sign of the delta counts, so a fast turn moves one tenth too; 0.95 goes up to 1.0.
    if (delta > 0)
        return std::min(1.0f, volume + 0.1f);
    if (delta < 0)
        return std::max(0.0f, volume - 0.1f);
    return volume;
}
