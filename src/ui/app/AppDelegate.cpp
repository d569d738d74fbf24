/*
 * Ties the application's life together: launch, menus, the welcome window, quitting and the
 * clean-up at the end. The constructor hooks into the shared controllers, the two launch methods
 * then run in order, and later events arrive as signals. Most of them lead to
 * `showWelcomeWindow()`, which looks at what is on screen and acts only if nothing is.
 * `m_terminating`, set once in `applicationWillTerminate`, keeps that check from opening windows
 * during shutdown. The rest serves the menu commands and a smoke test switched on by the
 * environment.
 */
#include "ui/app/AppDelegate.h"

#include "app/UpdateScheduler.h"

#include "BuildConfig.h"
#include "document/Document.h"
#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "platform/reelcore/Reelcore.h"
#include "platform/system/Logging.h"
#include "platform/system/ScratchFolder.h"
#include "platform/system/TerminationSignals.h"
#include "platform/system/Workspace.h"
#include "styles/SubtitleStyleLibrary.h"
#include "ui/app/PreferencesWindow.h"
#include "ui/app/WelcomeWindowController.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentPlayback.h"
#include "ui/document/DocumentRestoration.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"
#include "ui/document/FFPlayerLayerView.h"
#include "ui/document/InspectorPanelController.h"
#include "ui/export/ExportControls.h"
#include "ui/export/ExportQueueWindowController.h"
#include "ui/widgets/AppMenus.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {
// Wait between launch or activation and the check for an empty screen, so that a movie that opens
// in the meantime is counted.
constexpr int kIdleCheckDelayMs = 500;
}

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    DocumentController &controller = DocumentController::sharedDocumentController();
    // The stored function holds `this`, so the destructor has to take it back.
    controller.setWindowDecorator([this](QMainWindow *window) { installMenus(window); });
    controller.setSubtitleStylesEditor(&editSubtitleStylesInPreferences);
    connect(&controller, &DocumentController::documentRemoved, this, &AppDelegate::documentRemoved);
    // However a movie opens (the command line, a running instance handed the file, the recent
    // menu, a drop), its window takes the welcome window's place.
    connect(&controller, &DocumentController::documentAdded, this, [] { WelcomeWindowController::hideShared(); });
    // While an error is on screen the check returns early, so it has to be repeated when the error
    // goes away.
    connect(&controller, &DocumentController::errorPresentationEnded, this, [this] { showWelcomeWindow(); });
    // Qt emits this whenever the event loop is left through quit or exit, so the clean-up also
    // runs after a termination signal.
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
    // The controller is shared and may outlive this object; an empty function keeps it from
    // calling into a deleted delegate.
    DocumentController::sharedDocumentController().setWindowDecorator({});
    DocumentController::sharedDocumentController().setSubtitleStylesEditor({});
}

void AppDelegate::applicationWillFinishLaunching()
{
    m_reelcoreVersionText = getReelcoreVersionString();
    // Also emptied at launch, because a run that was killed never reached the removal in
    // `applicationWillTerminate`.
    ScratchFolder::remove();
}

void AppDelegate::applicationDidFinishLaunching(const QStringList &paths)
{
    // Comes first because it listens for `documentOpened`; a movie opened by the restoration or
    // from `paths` before that would be missed.
    setUpSmokeGrab();
    ExportQueueWindowController::restoreWindowAtLaunch();
    SubtitleStyleLibrary::shared().upgradeLibrary();
    DocumentRestoration::restoreWindows(DocumentController::sharedDocumentController());
    InspectorPanelController::restoreWindowAtLaunch();
    DocumentController::sharedDocumentController().openDocuments(paths);
    // The check fires later and looks at the documents open by then, so it is scheduled after the
    // restored and the given movies have been requested.
    scheduleIdleCheck();
    startAutomaticUpdateChecks();
}

void AppDelegate::startAutomaticUpdateChecks()
{
    // One scheduler for the life of the delegate; a second call does nothing.
    if (m_updateScheduler)
        return;
    m_updateScheduler = new UpdateScheduler(new UpdateFeed, this);
    connect(m_updateScheduler, &UpdateScheduler::updateAvailable, this, [](const UpdateFeed::Release &release) {
        QMessageBox box(
            QMessageBox::Information, QCoreApplication::applicationName(),
            tr("A new version of %1 is available: %2.").arg(QCoreApplication::applicationName(), release.version),
            QMessageBox::Ok);
        if (release.releaseNotesURL.isValid())
            box.setInformativeText(tr("Release notes: %1").arg(release.releaseNotesURL.toString()));
        // The version and the address come from the feed. Plain text keeps Qt from guessing that
        // they are rich text and rendering markup in them.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    m_updateScheduler->start();
}

void AppDelegate::applicationDidBecomeActive() { scheduleIdleCheck(); }

void AppDelegate::applicationWillTerminate()
{
    if (m_terminating)
        return;
    // Set before anything is closed: closing the documents can report the last one removed, and
    // `documentRemoved` would otherwise bring up the welcome or export window again.
    m_terminating = true;
    // Quitting without the question (a signal, the end of the session): no export goes on
    // writing after the program, and none leaves a partial file.
    ExportQueueHub::sharedInstance().stopAllNow();
    ExportQueueWindowController::releaseShared();
    // Must come before the documents are closed, as there would be no open windows left to record.
    DocumentRestoration::saveOpenWindows(DocumentController::sharedDocumentController());
    DocumentController::sharedDocumentController().closeAllDocuments();
    WelcomeWindowController::releaseShared();
    InspectorPanelController::releaseShared();
    // The dialog is created without a parent, so nothing else deletes it. If it was never opened
    // the pointer is null and the delete does nothing.
    delete m_aboutWindow.data();
    ScratchFolder::remove();
}

QStringList AppDelegate::moviePathsFromArguments(const QStringList &arguments)
{
    QStringList paths;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        // A file URL becomes a plain path. One that gives no local path is dropped here rather
        // than falling through and being taken for a file name.
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                paths.append(url.toLocalFile());
            continue;
        }
        const QUrl url(argument);
        // Other URLs are skipped, with two exceptions. A one-letter scheme is a drive letter, as
        // in C:\movie.mkv, and an existing file may have a colon in its name, such as
        // "part:one.mkv". Text without a scheme is kept as a path whether or not the file exists.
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
    // Calls are not merged: each one starts its own timer, and the check decides afresh when it
    // fires. With `this` as the context, a pending timer is dropped if the delegate goes away.
    QTimer::singleShot(kIdleCheckDelayMs, this, [this] { showWelcomeWindow(); });
}

// The cautious form: shows the window only if no other window, panel, error or movie has the
// user's attention. It can be called at any moment, and callers need not test the state first.
void AppDelegate::showWelcomeWindow()
{
    if (m_terminating)
        return;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The welcome window itself, the export queue window, or an open panel.
        if (window->isVisible()
            && (window->objectName() == QLatin1String("WelcomeWindow")
                || window->objectName() == QLatin1String("ExportQueueWindow") || qobject_cast<QFileDialog *>(window)))
            return;
    }
    DocumentController &controller = DocumentController::sharedDocumentController();
    // Covers what the loop can't tell from the widgets: a panel or an error the controller reports
    // itself, and open documents.
    if (controller.openPanelVisible() || controller.presentingError() || !controller.documents().isEmpty())
        return;
    // The argument only selects the other overload, which shows the window without conditions.
    showWelcomeWindow(nullptr);
}

void AppDelegate::showWelcomeWindow(QObject *)
{
    WelcomeWindowController &welcome = WelcomeWindowController::sharedWelcomeWindowController();
    // Runs each time the window is shown. Without the unique flag every showing would add a
    // connection, and one close would call the slot several times. Qt honours the flag for member
    // functions but not for lambdas, so these have to stay slots.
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
        // Shown right away, so the delayed check below finds the queue window visible and leaves
        // the welcome window closed.
        if (ExportQueueHub::sharedInstance().isBusy())
            ExportQueueWindowController::sharedWindowController().showWindow();
        // Delayed until control is back in the event loop, after the removal has finished. If
        // another movie has opened by then, the check does nothing.
        QTimer::singleShot(0, this, [this] { showWelcomeWindow(); });
    }
}

// If the attempt opened a movie, the check sees the document and returns; otherwise the welcome
// window comes back.
void AppDelegate::welcomeOpenAttemptFinished() { showWelcomeWindow(); }

// With a movie still open, closing the welcome window ends nothing. Otherwise it goes through
// `quit`, so running exports still get their question.
void AppDelegate::welcomeWindowClosedByUser()
{
    // Nothing left on screen: a desktop application without windows ends.
    if (DocumentController::sharedDocumentController().documents().isEmpty())
        quit();
}

void AppDelegate::openDocument(QWidget *parent)
{
    DocumentController::sharedDocumentController().runOpenPanel(parent);
    // Brings the welcome window back when the panel ended without a movie; with a document open or
    // an error showing it does nothing.
    showWelcomeWindow();
}

// Doesn't leave the event loop itself: the decision and `m_terminator` are handed to the export
// queue window. Menu commands should come through here, since exiting directly skips the question.
void AppDelegate::quit()
{
    // While exports run, the export queue window asks first.
    ExportQueueWindowController::sharedWindowController().confirmQuit(m_terminator);
}

void AppDelegate::quitOnTerminationSignals(TerminationSignals *terminations)
{
    // Exits without asking, as nobody may be there to answer. Leaving the event loop still
    // triggers `applicationWillTerminate`, which stops the exports and saves the open windows.
    connect(terminations, &TerminationSignals::received, this, [] { QCoreApplication::exit(0); });
}

// The dialog is built on first use and kept. Closing it only hides it, so later calls skip the
// construction and show the same one.
void AppDelegate::showAboutWindow()
{
    if (!m_aboutWindow) {
        auto *dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
        dialog->setObjectName(QStringLiteral("AboutWindow"));
        dialog->setWindowTitle(tr("About %1").arg(QCoreApplication::applicationName()));
        auto *column = new QVBoxLayout(dialog);
        auto *icon = new QLabel(dialog);
        icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
        icon->setAccessibleName(tr("Application icon"));
        auto *name = new QLabel(QCoreApplication::applicationName(), dialog);
        QFont big = name->font();
        big.setPointSizeF(big.pointSizeF() * 1.6);
        big.setBold(true);
        name->setFont(big);
        auto *version = new QLabel(tr("Version %1").arg(QStringLiteral(LUMIVANE_VERSION)), dialog);
        version->setObjectName(QStringLiteral("versionLabel"));
        auto *summary
            = new QLabel(tr("Watch movies with subtitles, and export them with the subtitles burned in."), dialog);
        summary->setWordWrap(true);
        // Normally filled in by `applicationWillFinishLaunching`; asked for again here in case it
        // is still empty.
        auto *reelcore
            = new QLabel(m_reelcoreVersionText.isEmpty() ? getReelcoreVersionString() : m_reelcoreVersionText, dialog);
        reelcore->setObjectName(QStringLiteral("ffmpegVersionInfoTextField"));
        reelcore->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reelcore->setWordWrap(true);
        const QString mpv = getMpvVersionString();
        // `qVersion` gives the Qt library loaded at run time, which can differ from the one the
        // program was built against.
        auto *libraries = new QLabel(
            tr("FFmpeg %1, libmpv %2, Qt %3")
                .arg(getFfmpegVersionString(), mpv.isEmpty() ? tr("(unknown)") : mpv, QString::fromLatin1(qVersion())),
            dialog);
        libraries->setObjectName(QStringLiteral("librariesLabel"));
        libraries->setTextInteractionFlags(Qt::TextSelectableByMouse);
        libraries->setWordWrap(true);
        auto *licences = new QLabel(
            tr("Built with Qt (LGPL 3), FFmpeg (LGPL 2.1 or later; GPL 2 or later as built with x264 and x265), "
               "libmpv (LGPL 2.1 or later; GPL 2 or later in some builds), TagLib (LGPL 2.1 or MPL 1.1), "
               "ICU (Unicode License) and libplist (LGPL 2.1 or later). Their licences come with your "
               "system's packages of these libraries."),
            dialog);
        licences->setObjectName(QStringLiteral("licencesLabel"));
        licences->setWordWrap(true);
        licences->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *website = new QPushButton(tr("Visit the %1 home page").arg(QCoreApplication::applicationName()), dialog);
        website->setObjectName(QStringLiteral("webSiteButton"));
        website->setAccessibleName(website->text());
        // Push buttons in a QDialog are auto-default, so Enter could otherwise open the web page.
        website->setAutoDefault(false);
        connect(website, &QPushButton::clicked, this, &AppDelegate::goToWebSite);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        buttons->button(QDialogButtonBox::Close)->setAccessibleName(buttons->button(QDialogButtonBox::Close)->text());
        // The Close button has the reject role, so the box reports it through `rejected`.
        connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
        for (QLabel *label : {icon, name, version, summary, reelcore, libraries, licences})
            label->setAlignment(Qt::AlignHCenter);
        column->addWidget(icon);
        column->addWidget(name);
        column->addWidget(version);
        column->addWidget(summary);
        column->addWidget(reelcore);
        column->addWidget(libraries);
        column->addWidget(licences);
        column->addWidget(website, 0, Qt::AlignHCenter);
        column->addWidget(buttons);
        dialog->setMinimumWidth(420);
        m_aboutWindow = dialog;
    }
    m_aboutWindow->show();
    // The dialog may already be open behind other windows, where `show` alone would change
    // nothing.
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void AppDelegate::goToWebSite() { Workspace::openURL(QUrl(QStringLiteral(LUMIVANE_HOME_PAGE_URL))); }

void AppDelegate::toggleInspector()
{
    InspectorPanelController::sharedInspectorPanelController().toggleInspectorPanel();
}

// Empty values are left out, so a missing entry means unknown. The map sorts by key, which puts
// the lines of the mail in the order application, identifier, version.
QVariantMap AppDelegate::customParametersForFeedbackReport()
{
    QVariantMap parameters;
    const QString identifier = QStringLiteral(LUMIVANE_APP_ID);
    const QString application = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    if (!identifier.isEmpty())
        parameters.insert(QStringLiteral("identifier"), identifier);
    if (!application.isEmpty())
        parameters.insert(QStringLiteral("application"), application);
    if (!version.isEmpty())
        parameters.insert(QStringLiteral("version"), version);
    return parameters;
}

QUrl AppDelegate::feedbackMailURL()
{
    const QVariantMap parameters = customParametersForFeedbackReport();
    QStringList lines{tr("Please write your feedback above this line."), QString()};
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        lines << QStringLiteral("%1: %2").arg(it.key(), it.value().toString());
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QStringLiteral(LUMIVANE_FEEDBACK_EMAIL));
    QUrlQuery query;
    // Encoded before it enters the query, so that an "&" in a name becomes %26 and doesn't start a
    // new field, and a line break becomes %0A. The result is pure ASCII, so reading it as Latin-1
    // loses nothing.
    const auto encoded = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    query.addQueryItem(
        QStringLiteral("subject"),
        encoded(
            tr("Feedback on %1")
                .arg(parameters.value(QStringLiteral("application"), QCoreApplication::applicationName()).toString())));
    // The two leading line breaks leave room to type above the first line, which asks for just
    // that.
    query.addQueryItem(QStringLiteral("body"), encoded(QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'))));
    url.setQuery(query);
    return url;
}

void AppDelegate::sendFeedbackEmail() { Workspace::openURL(feedbackMailURL()); }

// Called by DocumentController's window decorator with the window to equip. Each window gets its
// own actions, so what is set up here must not assume a single menu bar.
void AppDelegate::installMenus(QMainWindow *window)
{
    QMenu *file = appMenu(window, AppMenu::File);
    QAction *open = file->addAction(tr("&Open…"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this, window] { openDocument(window); });

    QMenu *recent = file->addMenu(tr("Open &Recent"));
    // Filled anew at each opening, so the list is current even if another window changed it.
    // `clear` deletes the old actions, and their connections go with them.
    connect(recent, &QMenu::aboutToShow, this, [recent] {
        recent->clear();
        DocumentController &controller = DocumentController::sharedDocumentController();
        const QStringList paths = controller.recentDocumentURLs();
        for (const QString &path : paths) {
            QAction *item = recent->addAction(QFileInfo(path).fileName());
            item->setToolTip(path);
            // `path` is captured by value because the list it comes from is gone when the item is
            // clicked.
            connect(item, &QAction::triggered, recent,
                    [path] { DocumentController::sharedDocumentController().openDocument(path); });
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
    // On macOS the role moves the item to the application menu.
    quitAction->setMenuRole(QAction::QuitRole);
    connect(quitAction, &QAction::triggered, this, &AppDelegate::quit);

    installExportQueueMenuCommand(window);
    installPreferencesCommand(window);

    installEditMenu(window);
    installWindowMenu(window);
    installHelpMenu(window);
}

void AppDelegate::installEditMenu(QMainWindow *window)
{
    // The text commands go to the focused text field of the active window.
    struct EditCommand {
        // A null title marks a separator. The titles are only marked for translation in this
        // static table and translated when the menu is built.
        const char *title;
        QKeySequence::StandardKey key;
        // Called by name, so it must match a slot that QLineEdit, QPlainTextEdit and QTextEdit all
        // have.
        const char *slot;
    };
    static const EditCommand commands[] = {
        {QT_TR_NOOP("&Undo"), QKeySequence::Undo, "undo"},
        {QT_TR_NOOP("&Redo"), QKeySequence::Redo, "redo"},
        {nullptr, QKeySequence::UnknownKey, nullptr},
        {QT_TR_NOOP("Cu&t"), QKeySequence::Cut, "cut"},
        {QT_TR_NOOP("&Copy"), QKeySequence::Copy, "copy"},
        {QT_TR_NOOP("&Paste"), QKeySequence::Paste, "paste"},
        {nullptr, QKeySequence::UnknownKey, nullptr},
        {QT_TR_NOOP("Select &All"), QKeySequence::SelectAll, "selectAll"},
    };
    QMenu *edit = appMenu(window, AppMenu::Edit);
    QList<QAction *> textCommands;
    for (const EditCommand &command : commands) {
        if (!command.title) {
            edit->addSeparator();
            continue;
        }
        QAction *action = edit->addAction(tr(command.title));
        textCommands.append(action);
        action->setShortcut(command.key);
        // Only while the menu is open: the fields keep their own keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        const QByteArray slot(command.slot);
        connect(action, &QAction::triggered, this, [slot] {
            // The widget is looked up at the click, not when the menu is built, so one action
            // serves whichever field has the focus.
            if (QWidget *focus = QApplication::focusWidget())
                QMetaObject::invokeMethod(focus, slot.constData());
        });
    }
    // Only the text commands: the menu also holds Preferences.
    connect(edit, &QMenu::aboutToShow, edit, [textCommands] {
        // Judged by the type of the focused widget alone: Paste is enabled in a text field even
        // with nothing on the clipboard. Without a focused widget `meta` is null and all the text
        // commands are disabled.
        QWidget *focus = QApplication::focusWidget();
        const QMetaObject *meta = focus ? focus->metaObject() : nullptr;
        for (QAction *action : textCommands) {
            action->setEnabled(meta
                               && (qobject_cast<QLineEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)
                                   || qobject_cast<QTextEdit *>(focus)));
        }
    });
}

void AppDelegate::installWindowMenu(QMainWindow *window)
{
    QMenu *menu = appMenu(window, AppMenu::Window);
    QAction *minimize = menu->addAction(tr("Mi&nimize"));
    minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(minimize, &QAction::triggered, window, &QWidget::showMinimized);
    QAction *zoom = menu->addAction(tr("&Zoom"));
    connect(zoom, &QAction::triggered, window, [window] {
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
    });
    menu->addSeparator();
    QAction *inspector = menu->addAction(InspectorPanelController::toggleTitle());
    inspector->setObjectName(QStringLiteral("toggleInspectorAction"));
    inspector->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(inspector, &QAction::triggered, this, &AppDelegate::toggleInspector);
    // The panel can be toggled from another window's menu, so the title is read again at each
    // opening.
    connect(menu, &QMenu::aboutToShow, inspector,
            [inspector] { inspector->setText(InspectorPanelController::toggleTitle()); });
    QAction *welcome = menu->addAction(tr("&Welcome to %1").arg(QCoreApplication::applicationName()));
    welcome->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1));
    // Passing `this` picks the unconditional overload: the user asked for the window, so it
    // appears even with movies open.
    connect(welcome, &QAction::triggered, this, [this] { showWelcomeWindow(this); });
}

void AppDelegate::installHelpMenu(QMainWindow *window)
{
    QMenu *help = appMenu(window, AppMenu::Help);
    QAction *website = help->addAction(tr("%1 &Website").arg(QCoreApplication::applicationName()));
    connect(website, &QAction::triggered, this, &AppDelegate::goToWebSite);
    QAction *feedback = help->addAction(tr("Send &Feedback"));
    connect(feedback, &QAction::triggered, this, &AppDelegate::sendFeedbackEmail);
    help->addSeparator();
    QAction *about = help->addAction(tr("&About %1").arg(QCoreApplication::applicationName()));
    // On macOS this role, too, moves the item to the application menu.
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
    // The function returns 0 for a missing variable as well, so only `ok` tells that from a real
    // 0, which is allowed. Missing, unreadable or negative values become 2000.
    bool ok = false;
    int afterMs = qEnvironmentVariableIntValue("LUMIVANE_SMOKE_GRAB_AFTER_MS", &ok);
    if (!ok || afterMs < 0)
        afterMs = 2000;

    // Counts from launch, not from playback: 62 s with the default delay. Exit code 2 means the
    // time ran out, 3 that there was no window or the picture wasn't written, 0 success.
    QTimer::singleShot(afterMs + 60000, this, [] {
        std::fprintf(stderr, "smoke grab: no picture in time\n");
        QCoreApplication::exit(2);
    });
    auto grab = [grabPath](Document *document) {
        DocumentWindowController *controller
            = DocumentController::sharedDocumentController().windowControllerFor(document);
        DocumentWindow *window = controller ? controller->docWindow() : nullptr;
        if (!window) {
            QCoreApplication::exit(3);
            return;
        }
        const QPixmap picture = window->grab();
        QSaveFile file(grabPath);
        // The steps stop at the first failure. QSaveFile puts the file in place only on `commit`,
        // so a failed save leaves no partial picture under the requested name.
        const bool written = file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
        const QWidget *view = window->playerView();
        const QPoint origin = view->mapTo(window, QPoint(0, 0));
        // The numbers are the player's x, y, width and height within the window, then the
        // picture's width and height.
        std::printf("smoke grab: player %d %d %d %d of %d %d\n", origin.x(), origin.y(), view->width(), view->height(),
                    picture.width(), picture.height());
        std::fflush(stdout);
        QCoreApplication::exit(written ? 0 : 3);
    };
    // Shared through a pointer so that the flag outlives this function; only the first document
    // opened is grabbed.
    auto armed = std::make_shared<bool>(false);
    connect(&DocumentController::sharedDocumentController(), &DocumentController::documentOpened, this,
            [grab, afterMs, armed](Document *document) {
                if (*armed)
                    return;
                *armed = true;
                DocumentWindowController *controller
                    = DocumentController::sharedDocumentController().windowControllerFor(document);
                FFPlayerLayerView *view = controller->playerView();
                auto later = [grab, afterMs, document] {
                    // The document is the timer's context: if it closes first, no grab happens and
                    // the time limit ends the run.
                    QTimer::singleShot(afterMs, document, [grab, document] { grab(document); });
                };
                // A movie already playing may send no further rate change, so the delay starts at
                // once.
                if (view->session()->rate() > 0) {
                    later();
                    return;
                }
                // The handle exists only after `connect` returns, yet the lambda needs it, hence
                // the shared pointer. Disconnecting at the first positive rate keeps a pause and
                // resume from starting a second delay.
                auto started = std::make_shared<QMetaObject::Connection>();
                *started
                    = connect(view->session(), &FFPlayerSession::rateChanged, document, [started, later](float rate) {
                          if (rate > 0) {
                              QObject::disconnect(*started);
                              later();
                          }
                      });
                // Comes after the connection, so that a rate change sent from within `play` isn't
                // missed.
                controller->playback()->play();
            });
}
