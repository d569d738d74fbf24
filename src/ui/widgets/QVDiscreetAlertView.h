#pragma once
// A short message that slides down from the top edge of a container view (centred in it, also
// when the container is resized meanwhile), stays three seconds, slides back up and goes away.
// It takes no click and no keyboard focus. Showing a new message in a container sends the ones
// already there away. Main thread only.
#include <QWidget>

#include <limits>

class QLabel;
class QPropertyAnimation;

class QVDiscreetAlertView : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalMargin = 24; // 12 on each side
    static constexpr int verticalMargin = 6;
    static constexpr int labelRaise = 2;
    static constexpr int slideDurationMs = 250;
    static constexpr int displayTimeMs = 3000;
    static constexpr double unlimitedWidth = std::numeric_limits<double>::max();

    // Each makes a new overlay in `container`, shows it and returns it. The overlay always
    // stays displayTimeMs; `delayMs` is accepted for the callers' sake.
    static QVDiscreetAlertView *showDiscreetAlertWithText(const QString &text, QWidget *container,
                                                          double maxWidth = unlimitedWidth,
                                                          int delayMs = displayTimeMs);
    // Sends away every overlay in `container` that is not already leaving.
    static void hideAllDiscreetAlertsInView(QWidget *container);

    explicit QVDiscreetAlertView(QWidget *container);
    ~QVDiscreetAlertView() override;

    void showWithText(const QString &text, QWidget *container, double maxWidth = unlimitedWidth,
                      int delayMs = displayTimeMs);
    // Slides out, then removes itself.
    void hideAlert();
    bool willHide() const { return m_willHide; }
    QLabel *label() const { return m_label; }
    // The frame the overlay has once it has entered (its top edge on the container's).
    QRect shownGeometry() const { return m_shownGeometry; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sizeLabelToFitTextWithWidth(int width);
    // Moves the overlay (and where it is sliding to or from) to the container's middle.
    void centreInContainer();

    QLabel *m_label = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    QRect m_shownGeometry;
    bool m_willHide = false;
};
