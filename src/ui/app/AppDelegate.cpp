#include "ui/app/AppDelegate.h"

#include "BuildConfig.h"
#include "ui/app/PreferencesWindow.h"
#include "ui/app/WelcomeWindowController.h"
#include "ui/widgets/AppMenus.h"
#include "document/Document.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/export/ExportControls.h"
#include "ui/export/ExportQueueWindowController.h"
#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "platform/reelcore/Reelcore.h"
#include "platform/system/Logging.h"
#include "platform/system/ScratchFolder.h"
#include "styles/SubtitleStyleLibrary.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {
constexpr int kIdleCheckDelayMs = 500;
}

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    DocumentController &controller = DocumentController::sharedDocumentController();
    controller.setWindowDecorator([this](QMainWindow *window) { installMenus(window); });
    connect(&controller, &DocumentController::documentRemoved, this, &AppDelegate::documentRemoved);
    connect(&controller, &DocumentController::errorPresentationEnded, this, [this] { showWelcomeWindow(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // Closing the export queue window may leave nothing on screen.
    connect(&ExportQueueWindowController::sharedWindowController(), &ExportQueueWindowController::closedByUser, this,
            [this] { showWelcomeWindow(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

AppDelegate::~AppDelegate()
{
    DocumentController::sharedDocumentController().setWindowDecorator({});
}

void AppDelegate::applicationWillFinishLaunching()
{
    m_reelcoreVersionText = getReelcoreVersionString();
    ScratchFolder::remove();
}

void AppDelegate::applicationDidFinishLaunching(const QStringList &paths)
{
    setUpSmokeGrab();
    ExportQueueWindowController::restoreWindowAtLaunch();
    SubtitleStyleLibrary::shared().upgradeLibrary();
    DocumentController::sharedDocumentController().openDocuments(paths);
    scheduleIdleCheck();
}

void AppDelegate::applicationDidBecomeActive()
{
    scheduleIdleCheck();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminating)
        return;
    m_terminating = true;
    ExportQueueWindowController::releaseShared();
    DocumentController::sharedDocumentController().closeAllDocuments();
    WelcomeWindowController::releaseShared();
    delete m_aboutWindow.data();
    ScratchFolder::remove();
}

QStringList AppDelegate::moviePathsFromArguments(const QStringList &arguments)
{
    QStringList paths;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                paths.append(url.toLocalFile());
            continue;
        }
        const QUrl url(argument);
        if (url.isValid() && url.scheme().size() > 1 && !QFileInfo::exists(argument)) {
            qCInfo(lcApp, "Ignoring the URL %s", qPrintable(url.toDisplayString()));
            continue;
        }
        paths.append(argument);
    }
    return paths;
}

void AppDelegate::scheduleIdleCheck()
{
    QTimer::singleShot(kIdleCheckDelayMs, this, [this] { showWelcomeWindow(); });
}

void AppDelegate::showWelcomeWindow()
{
    if (m_terminating)
        return;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible()
            && (window->objectName() == QLatin1String("WelcomeWindow")
                || window->objectName() == QLatin1String("ExportQueueWindow")))
            return;
    }
    DocumentController &controller = DocumentController::sharedDocumentController();
    if (controller.openPanelVisible() || controller.presentingError() || !controller.documents().isEmpty())
        return;
    showWelcomeWindow(nullptr);
}

void AppDelegate::showWelcomeWindow(QObject *)
{
    WelcomeWindowController &welcome = WelcomeWindowController::sharedWelcomeWindowController();
    connect(&welcome, &WelcomeWindowController::closedByUser, this, &AppDelegate::welcomeWindowClosedByUser,
            Qt::UniqueConnection);
    connect(&welcome, &WelcomeWindowController::openAttemptFinished, this, &AppDelegate::welcomeOpenAttemptFinished,
            Qt::UniqueConnection);
    welcome.showWindow();
}

void AppDelegate::documentRemoved()
{
    // The last movie window closed: come back to the welcome window rather than vanish, or,
    // while exports run, to the export queue window.
    if (!m_terminating && DocumentController::sharedDocumentController().documents().isEmpty()) {
        if (ExportQueueHub::sharedInstance().isBusy())
            ExportQueueWindowController::sharedWindowController().showWindow();
        QTimer::singleShot(0, this, [this] { showWelcomeWindow(); });
    }
}

void AppDelegate::welcomeOpenAttemptFinished()
{
    showWelcomeWindow();
}

void AppDelegate::welcomeWindowClosedByUser()
{
    // Nothing left on screen: a desktop application without windows ends.
    if (DocumentController::sharedDocumentController().documents().isEmpty())
        quit();
}

void AppDelegate::openDocument(QWidget *parent)
{
    DocumentController::sharedDocumentController().runOpenPanel(parent);
    showWelcomeWindow();
}

void AppDelegate::quit()
{
    // While exports run, the export queue window asks first.
    ExportQueueWindowController::sharedWindowController().confirmQuit(m_terminator);
}

void AppDelegate::showAboutWindow()
{
    if (!m_aboutWindow) {
        auto *dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
        dialog->setWindowTitle(tr("About %1").arg(QCoreApplication::applicationName()));
        auto *column = new QVBoxLayout(dialog);
        auto *name = new QLabel(QCoreApplication::applicationName(), dialog);
        QFont big = name->font();
        big.setPointSizeF(big.pointSizeF() * 1.6);
        big.setBold(true);
        name->setFont(big);
        auto *version = new QLabel(tr("Version %1").arg(QStringLiteral(LUMIVANE_VERSION)), dialog);
        auto *summary = new QLabel(tr("Watch movies with subtitles, and export them with the subtitles burned in."),
                                   dialog);
        summary->setWordWrap(true);
        auto *reelcore = new QLabel(m_reelcoreVersionText.isEmpty() ? getReelcoreVersionString()
                                                                    : m_reelcoreVersionText,
                                    dialog);
        reelcore->setObjectName(QStringLiteral("ffmpegVersionInfoTextField"));
        reelcore->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reelcore->setWordWrap(true);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        for (QLabel *label : {name, version, summary, reelcore})
            label->setAlignment(Qt::AlignHCenter);
        column->addWidget(name);
        column->addWidget(version);
        column->addWidget(summary);
        column->addWidget(reelcore);
        column->addWidget(buttons);
        dialog->setMinimumWidth(360);
        m_aboutWindow = dialog;
    }
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void AppDelegate::installMenus(QMainWindow *window)
{
    QMenu *file = appMenu(window, AppMenu::File);
    QAction *open = file->addAction(tr("&Open…"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this, window] { openDocument(window); });

    QMenu *recent = file->addMenu(tr("Open &Recent"));
    connect(recent, &QMenu::aboutToShow, this, [recent] {
        recent->clear();
        DocumentController &controller = DocumentController::sharedDocumentController();
        const QStringList paths = controller.recentDocumentURLs();
        for (const QString &path : paths) {
            QAction *item = recent->addAction(QFileInfo(path).fileName());
            item->setToolTip(path);
            connect(item, &QAction::triggered, recent, [path] {
                DocumentController::sharedDocumentController().openDocument(path);
            });
        }
        if (!paths.isEmpty())
            recent->addSeparator();
        QAction *clear = recent->addAction(tr("Clear Menu"));
        clear->setEnabled(!paths.isEmpty());
        connect(clear, &QAction::triggered, recent,
                [] { DocumentController::sharedDocumentController().clearRecentDocuments(); });
    });

    file->addSeparator();
    QAction *close = file->addAction(tr("&Close"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, window, &QWidget::close);
    QAction *quitAction = file->addAction(tr("&Quit"));
    quitAction->setShortcut(QKeySequence::Quit);
    quitAction->setMenuRole(QAction::QuitRole);
    connect(quitAction, &QAction::triggered, this, &AppDelegate::quit);

    installExportQueueMenuCommand(window);
    installPreferencesCommand(window);

    QMenu *help = appMenu(window, AppMenu::Help);
    QAction *about = help->addAction(tr("&About %1").arg(QCoreApplication::applicationName()));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &AppDelegate::showAboutWindow);
}

// Test hook for the start-up smoke test: LUMIVANE_SMOKE_GRAB=<png> grabs the first document
// window LUMIVANE_SMOKE_GRAB_AFTER_MS (default 2000) after its playback started, writes the
// picture, prints where the player sits in it, and quits. Gives up after a minute.
void AppDelegate::setUpSmokeGrab()
{
    const QString grabPath = qEnvironmentVariable("LUMIVANE_SMOKE_GRAB");
    if (grabPath.isEmpty())
        return;
    bool ok = false;
    int afterMs = qEnvironmentVariableIntValue("LUMIVANE_SMOKE_GRAB_AFTER_MS", &ok);
    if (!ok || afterMs < 0)
        afterMs = 2000;

    QTimer::singleShot(afterMs + 60000, this, [] {
        std::fprintf(stderr, "smoke grab: no picture in time\n");
        QCoreApplication::exit(2);
    });
    auto grab = [grabPath](Document *document) {
        DocumentWindowController *controller = DocumentController::sharedDocumentController().windowControllerFor(document);
        DocumentWindow *window = controller ? controller->docWindow() : nullptr;
        if (!window) {
            QCoreApplication::exit(3);
            return;
        }
        const QPixmap picture = window->grab();
        QSaveFile file(grabPath);
        const bool written = file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
        const QWidget *view = window->playerView();
        const QPoint origin = view->mapTo(window, QPoint(0, 0));
        std::printf("smoke grab: player %d %d %d %d of %d %d\n", origin.x(), origin.y(), view->width(),
                    view->height(), picture.width(), picture.height());
        std::fflush(stdout);
        QCoreApplication::exit(written ? 0 : 3);
    };
    auto armed = std::make_shared<bool>(false);
    connect(&DocumentController::sharedDocumentController(), &DocumentController::documentOpened, this,
            [grab, afterMs, armed](Document *document) {
                if (*armed)
                    return;
                *armed = true;
                DocumentWindowController *controller =
                    DocumentController::sharedDocumentController().windowControllerFor(document);
                FFPlayerLayerView *view = controller->playerView();
                auto later = [grab, afterMs, document] {
                    QTimer::singleShot(afterMs, document, [grab, document] { grab(document); });
                };
                if (view->rate() > 0) {
                    later();
                    return;
                }
                auto started = std::make_shared<QMetaObject::Connection>();
                *started = connect(view, &FFPlayerLayerView::rateChanged, document, [started, later](float rate) {
                    if (rate > 0) {
                        QObject::disconnect(*started);
                        later();
                    }
                });
                controller->play();
            });
}
