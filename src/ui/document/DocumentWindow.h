#pragma once
// The window of a movie document: the player view above a control bar (play/pause, time
// slider, elapsed and remaining time). It accepts dropped subtitle files (nothing else) and
// reports its closing and activation; the document does the rest.
#include <QMainWindow>
#include <QStringList>

class FFPlayerLayerView;
class QLabel;
class QSlider;
class QToolButton;

class DocumentWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit DocumentWindow(QWidget *parent = nullptr);
    ~DocumentWindow() override;

    FFPlayerLayerView *playerView() const { return m_playerView; }
    QToolButton *playPauseButton() const { return m_playPauseButton; }
    // Milliseconds from 0 to the duration.
    QSlider *currentTimeSlider() const { return m_currentTimeSlider; }
    QLabel *tfElapsedTime() const { return m_tfElapsedTime; }
    QLabel *tfRemainingTime() const { return m_tfRemainingTime; }
    QWidget *controlBar() const { return m_controlBar; }

    // Adds a control (a tool button, a pop-up) at the right end of the control bar, after the
    // time labels; controls keep the order in which they are added.
    void addControlBarWidget(QWidget *widget);

    // Height the window needs besides the picture (menu bar and control bar).
    int chromeHeight() const;

Q_SIGNALS:
    void windowWillClose();
    void windowActivated();
    // Subtitle files dropped onto the window, in drag order.
    void filesDropped(const QStringList &paths);
    void playPauseRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    FFPlayerLayerView *m_playerView = nullptr;
    QWidget *m_controlBar = nullptr;
    class QHBoxLayout *m_controlBarRow = nullptr;
    QToolButton *m_playPauseButton = nullptr;
    QSlider *m_currentTimeSlider = nullptr;
    QLabel *m_tfElapsedTime = nullptr;
    QLabel *m_tfRemainingTime = nullptr;
};

// Local file paths among the URLs of a drag, in order.
QStringList localFilePathsFromMimeData(const class QMimeData *mimeData);
// The subtitle files among them (by extension; folders left out), in order: what a movie
// window takes from a drop.
QStringList droppableSubtitleFiles(const class QMimeData *mimeData);
