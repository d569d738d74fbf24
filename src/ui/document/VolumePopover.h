#pragma once
// The volume popover of a movie window: one slider, 0 to 100 %, bound both ways to the asset's
// volume. Also the rule of the scroll wheel over the window.
#include <QFrame>
#include <QPointer>

class FFAsset;
class QSlider;

class VolumePopover : public QFrame {
    Q_OBJECT

public:
    explicit VolumePopover(FFAsset *asset, QWidget *parent = nullptr);

    QSlider *volumeSlider() const { return m_slider; }
    // Shows the popover below `anchor`, or above it where the screen ends.
    void popUp(QWidget *anchor);

    // The volume after one scroll step with the vertical wheel delta `delta` (Qt's sign: above 0
    // is a turn away from the user): tenths up or down, kept within 0 and 1; 0 changes nothing.
    static float volumeAfterScroll(float volume, int delta);

private:
    QPointer<FFAsset> m_asset;
    QSlider *m_slider = nullptr;
};
