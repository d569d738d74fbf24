/*
 * Shows a start window with the recent movies and buttons to open others, and hands the chosen
 * files to the shared DocumentController. The table, the open buttons and a drop take the same
 * path: hide this window, ask the controller to open, then emit openAttemptFinished. m_rows
 * mirrors the table row for row and is rebuilt with it by reloadTable(), which also runs on the
 * controller's signals. The window is made on first use, and closing it only hides it, until
 * releaseShared() deletes it.
 */
#include "ui/app/WelcomeWindowController.h"

#include "BuildConfig.h"
#include "document/Document.h"
#include "platform/system/Workspace.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Becomes null by itself when the window is deleted, so the next request makes a new one.
QPointer<WelcomeWindowController> g_shared;
}

WelcomeWindowController &WelcomeWindowController::sharedWelcomeWindowController()
{
    if (!g_shared)
        g_shared = new WelcomeWindowController;
    return *g_shared;
}

// Deleting null does nothing, so this may be called when no window was made.
void WelcomeWindowController::releaseShared() { delete g_shared.data(); }

void WelcomeWindowController::hideShared()
{
    if (g_shared)
        g_shared->closeWin();
}

// The window hints ask for a title and a close button, leaving out minimize and maximize.
WelcomeWindowController::WelcomeWindowController(QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("WelcomeWindow"));
    setWindowTitle(QCoreApplication::applicationName());
    setAcceptDrops(true);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);

    m_welcomeLabel = new QLabel(tr("Welcome to %1").arg(QCoreApplication::applicationName()), central);
    QFont big = m_welcomeLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_welcomeLabel->setFont(big);
    m_welcomeLabel->setAlignment(Qt::AlignHCenter);

    m_versionLabel = new QLabel(
        tr("Version %1 (%2)").arg(QStringLiteral(LUMIVANE_VERSION), QCoreApplication::applicationVersion()), central);
    m_versionLabel->setAlignment(Qt::AlignHCenter);

    m_tableView = new QListWidget(central);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setIconSize(QSize(32, 32));
    m_tableView->setUniformItemSizes(true);
    // Activation covers the keyboard as well as the mouse, by the platform's rules; the slot takes
    // no item and reads the table's current row instead.
    connect(m_tableView, &QListWidget::itemActivated, this, &WelcomeWindowController::tableViewDoubleClick);

    m_openFileBtn = new QPushButton(tr("Open a movie file..."), central);
    m_openFileBtn->setObjectName(QStringLiteral("openFileBtn"));
    m_openFileBtn->setDefault(true);
    connect(m_openFileBtn, &QPushButton::clicked, this, &WelcomeWindowController::openNewDocument);
    m_openAnotherFileBtn = new QPushButton(tr("Open another file..."), central);
    m_openAnotherFileBtn->setObjectName(QStringLiteral("openAnotherFileBtn"));
    connect(m_openAnotherFileBtn, &QPushButton::clicked, this, &WelcomeWindowController::openNewDocument);

    m_visitCorvaneBtn = new QPushButton(tr("Visit the %1 home page").arg(QCoreApplication::applicationName()), central);
    m_visitCorvaneBtn->setObjectName(QStringLiteral("visitCorvaneBtn"));
    m_visitCorvaneBtn->setFlat(true);
    connect(m_visitCorvaneBtn, &QPushButton::clicked, this, &WelcomeWindowController::visitCorvane);
    m_moreCorvaneAppsBtn = new QPushButton(tr("More Corvane apps..."), central);
    m_moreCorvaneAppsBtn->setObjectName(QStringLiteral("moreCorvaneAppsBtn"));
    m_moreCorvaneAppsBtn->setFlat(true);
    connect(m_moreCorvaneAppsBtn, &QPushButton::clicked, this, &WelcomeWindowController::moreCorvaneApps);
    for (QPushButton *button : {m_openFileBtn, m_openAnotherFileBtn, m_visitCorvaneBtn, m_moreCorvaneAppsBtn})
        button->setAccessibleName(button->text());
    m_tableView->setAccessibleName(tr("Recent movies"));
    auto *links = new QHBoxLayout;
    links->addWidget(m_visitCorvaneBtn);
    links->addStretch(1);
    links->addWidget(m_moreCorvaneAppsBtn);

    column->addWidget(m_welcomeLabel);
    column->addWidget(m_versionLabel);
    column->addSpacing(8);
    column->addWidget(m_openFileBtn, 0, Qt::AlignHCenter);
    column->addWidget(m_tableView, 1);
    column->addWidget(m_openAnotherFileBtn, 0, Qt::AlignHCenter);
    column->addLayout(links);
    setCentralWidget(central);
    resize(460, 420);

    DocumentController &controller = DocumentController::sharedDocumentController();
    controller.decorateWindow(this);
    connect(&controller, &DocumentController::recentDocumentsChanged, this, &WelcomeWindowController::reloadTable);
    connect(&controller, &DocumentController::documentOpened, this, &WelcomeWindowController::reloadTable);
    reloadTable();
}

void WelcomeWindowController::reloadTable()
{
    m_rows.clear();
    m_tableView->clear();
    QFileIconProvider icons;
    const QStringList paths = DocumentController::sharedDocumentController().recentDocumentURLs();
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // The name loses its last suffix only: Trip.2019.mkv shows as Trip.2019, with the folder
        // on a second line. The row keeps the full path for opening.
        RecentMovieRow row{info.completeBaseName(), info.absolutePath(), path, icons.icon(info)};
        auto *item = new QListWidgetItem(row.icon, row.fileName + QLatin1Char('\n') + row.folder, m_tableView);
        item->setToolTip(path);
        m_rows.append(row);
    }
    // Exactly one of the two open buttons is set to show: with no recent movies the first one and
    // no table, otherwise the table with the other button below it.
    const bool haveRecent = !m_rows.isEmpty();
    m_tableView->setVisible(haveRecent);
    m_openAnotherFileBtn->setVisible(haveRecent);
    m_openFileBtn->setVisible(!haveRecent);
}

void WelcomeWindowController::showWindow()
{
    reloadTable();
    // Only a hidden window is centred, so one already on screen stays where the user put it. On a
    // free area of 1920 by 1080 at the origin the centre is 959, 539, and a window of 460 by 420
    // goes to 729, 329.
    if (!isVisible()) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void WelcomeWindowController::openNewDocument()
{
    hide();
    DocumentController::sharedDocumentController().runOpenPanel();
    // Emitted once runOpenPanel() returns, without looking at what came of it.
    Q_EMIT openAttemptFinished();
}

void WelcomeWindowController::tableViewDoubleClick()
{
    const int row = m_tableView->currentRow();
    // Nothing opens without a row that is both current and selected; currentRow() is -1 when there
    // is none. The upper bound keeps m_rows from being read past its end.
    if (row < 0 || row >= m_rows.size() || !m_tableView->currentItem() || !m_tableView->currentItem()->isSelected())
        return;
    // A copy, not a reference: opening may send a signal that runs reloadTable(), which clears
    // m_rows.
    const QString path = m_rows.at(row).path;
    hide();
    DocumentController::sharedDocumentController().openDocument(path);
    // Rebuilds the list even if the controller sent no signal.
    reloadTable();
    Q_EMIT openAttemptFinished();
}

// Hides without emitting closedByUser, which comes from the close event alone, so hideShared() is
// not taken for an act of the user.
void WelcomeWindowController::closeWin() { hide(); }

void WelcomeWindowController::visitCorvane() { Workspace::openURL(QUrl(QStringLiteral(LUMIVANE_HOME_PAGE_URL))); }

void WelcomeWindowController::moreCorvaneApps() { Workspace::openURL(QUrl(QStringLiteral(LUMIVANE_MORE_APPS_URL))); }

void WelcomeWindowController::closeEvent(QCloseEvent *event)
{
    // Accepted: closing only hides this window, and a close turned down would also turn down
    // the application's quit while the window shows.
    event->accept();
    closeWin();
    Q_EMIT closedByUser();
}

void WelcomeWindowController::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that is not accepted here brings no drop, so one that yields no local path is turned
    // away on entering.
    if (!localFilePathsFromMimeData(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void WelcomeWindowController::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFilePathsFromMimeData(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    hide();
    // The dropped paths go over together in one call, and the signal below follows once for all of
    // them.
    DocumentController::sharedDocumentController().openDocuments(paths);
    Q_EMIT openAttemptFinished();
}
