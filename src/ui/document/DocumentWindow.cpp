/*
 * Builds the movie window, with the picture stacked above a two-row control bar, and turns window
 * events into signals. The controls hold no playback logic: other objects reach them through the
 * accessors and connect to the signals. Entering drags and drops pass through the same subtitle
 * filter, so what the window accepts on entry matches what it hands on.
 */
#include "ui/document/DocumentWindow.h"

#include "subtitles/SubtitleFiles.h"
#include "ui/document/FFPlayerLayerView.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

QStringList localFilePathsFromMimeData(const QMimeData *mimeData)
{
    QStringList paths;
    // A null pointer or a drag without URLs gives an empty list, which the drag handlers treat as
    // a refusal.
    if (!mimeData || !mimeData->hasUrls())
        return paths;
    const QList<QUrl> urls = mimeData->urls();
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

QStringList droppableSubtitleFiles(const QMimeData *mimeData)
{
    QStringList subtitles;
    for (const QString &path : localFilePathsFromMimeData(mimeData)) {
        // The folder test is needed because a folder's name can end like a subtitle file's.
        if (hasSubtitleFileExtension(path) && !QFileInfo(path).isDir())
            subtitles.append(path);
    }
    return subtitles;
}

DocumentWindow::DocumentWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("DocumentWindow"));
    setAcceptDrops(true);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_playerView = new FFPlayerLayerView(central);
    m_playerView->setObjectName(QStringLiteral("playerView"));
    m_playerView->setMinimumSize(160, 90);
    m_playerView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1 here against 0 for the control bar gives all extra height to the picture.
    column->addWidget(m_playerView, 1);

    m_controlBar = new QWidget(central);
    m_controlBar->setObjectName(QStringLiteral("controlBar"));
    auto *barColumn = new QVBoxLayout(m_controlBar);
    barColumn->setContentsMargins(8, 4, 8, 4);
    barColumn->setSpacing(2);
    auto *row = new QHBoxLayout;
    // Kept so that addControlBarWidget() can append to this row later.
    m_controlBarRow = row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_playPauseButton = new QToolButton(m_controlBar);
    m_playPauseButton->setObjectName(QStringLiteral("playPauseButton"));
    m_playPauseButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_playPauseButton->setToolTip(tr("Play"));
    m_playPauseButton->setAccessibleName(m_playPauseButton->toolTip());
    m_playPauseButton->setAutoRaise(true);
    // Clicking the button leaves the keyboard focus where it was; the slider below does the same.
    m_playPauseButton->setFocusPolicy(Qt::NoFocus);
    connect(m_playPauseButton, &QToolButton::clicked, this, &DocumentWindow::playPauseRequested);

    // Digits of equal width keep the labels from changing size, and the slider from shifting, as
    // the seconds advance.
    const QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_tfElapsedTime = new QLabel(QStringLiteral("0:00:00"), m_controlBar);
    m_tfElapsedTime->setObjectName(QStringLiteral("tfElapsedTime"));
    m_tfElapsedTime->setFont(digits);

    m_currentTimeSlider = new QSlider(Qt::Horizontal, m_controlBar);
    m_currentTimeSlider->setObjectName(QStringLiteral("currentTimeSlider"));
    m_currentTimeSlider->setAccessibleName(tr("Time"));
    // The empty range pins the slider at 0 until a duration is set in milliseconds, for example
    // 90000 for 90 seconds.
    m_currentTimeSlider->setRange(0, 0);
    m_currentTimeSlider->setFocusPolicy(Qt::NoFocus);

    m_tfRemainingTime = new QLabel(QStringLiteral("-0:00:00"), m_controlBar);
    m_tfRemainingTime->setObjectName(QStringLiteral("tfRemainingTime"));
    m_tfRemainingTime->setFont(digits);

    // Two rows, so that a window at its narrowest (420 pixels of picture) still shows every
    // control: the time above, the buttons below.
    auto *timeRow = new QHBoxLayout;
    timeRow->setSpacing(8);
    timeRow->addWidget(m_tfElapsedTime);
    timeRow->addWidget(m_currentTimeSlider, 1);
    timeRow->addWidget(m_tfRemainingTime);
    row->addWidget(m_playPauseButton);
    // The stretch sits after the play button, so widgets appended later line up at the right end.
    row->addStretch(1);
    barColumn->addLayout(timeRow);
    barColumn->addLayout(row);
    column->addWidget(m_controlBar, 0);

    // The window takes ownership of the central widget and, through it, of the bar and the
    // picture.
    setCentralWidget(central);
}

void DocumentWindow::addControlBarWidget(QWidget *widget)
{
    // The bar becomes the parent and deletes the widget with the window. The pointer must not be
    // null.
    widget->setParent(m_controlBar);
    m_controlBarRow->addWidget(widget);
}

DocumentWindow::~DocumentWindow() = default;

int DocumentWindow::chromeHeight() const
{
    // Uses the size hint because the height is needed before the first layout: with a hint of 60
    // and no menu bar, makeWindow() sizes the window to 640 by 420.
    int h = m_controlBar->sizeHint().height();
    // menuWidget() may be null, whereas menuBar() would create a bar. isVisibleTo() also answers
    // for a window not yet shown.
    if (menuWidget() && menuWidget()->isVisibleTo(this))
        h += menuWidget()->sizeHint().height();
    return h;
}

void DocumentWindow::closeEvent(QCloseEvent *event)
{
    // Emitted before the base class handles the event, so the controller can still record the
    // position and pause the player.
    Q_EMIT windowWillClose();
    QMainWindow::closeEvent(event);
}

void DocumentWindow::changeEvent(QEvent *event)
{
    // The event comes on gaining and on losing activation; the second test keeps the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Q_EMIT windowActivated();
    QMainWindow::changeEvent(event);
}

void DocumentWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // One subtitle file among other items is enough to accept the drag; dropEvent() leaves the
    // others out.
    if (droppableSubtitleFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DocumentWindow::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppableSubtitleFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Reporting a copy tells the drag's source to keep its files, where a move could make it
    // delete them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Sent after the event is answered, and with at least one path.
    Q_EMIT filesDropped(paths);
}
