/*
 * Turns paths into document windows and keeps the list of their controllers, front window first,
 * which lookups, raising and closing work from. An open resolves the path, reuses the window
 * already showing that file, or else reads a new document and registers a controller for it before
 * its window is made. Window signals then maintain the list: activation moves a controller to
 * index 0, and closing takes it out and schedules its deletion. The recent paths are kept only in
 * the settings and read again for each use. Failures go through presentError(), to an installed
 * presenter or a message box.
 */
#include "ui/document/DocumentController.h"

#include "document/Document.h"
#include "platform/system/Logging.h"
#include "settings/Settings.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>

DocumentController &DocumentController::sharedDocumentController()
{
    // Parented to the application so that it goes away with it; made on first use.
    static QPointer<DocumentController> shared;
    // The QPointer turns null when the application deletes its child, so the pointer tested here
    // never dangles.
    if (!shared)
        shared = new DocumentController(QCoreApplication::instance());
    return *shared;
}

DocumentController::DocumentController(QObject *parent)
    : QObject(parent)
{
}

QString DocumentController::canonicalPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist; the cleaned absolute path still
    // allows a comparison then, so a missing "/a/../b.mkv" becomes "/b.mkv".
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QList<Document *> DocumentController::documents() const
{
    QList<Document *> documents;
    for (DocumentWindowController *controller : m_controllers)
        documents.append(controller->document());
    return documents;
}

DocumentWindowController *DocumentController::windowControllerFor(const Document *document) const
{
    for (DocumentWindowController *controller : m_controllers) {
        if (controller->document() == document)
            return controller;
    }
    return nullptr;
}

Document *DocumentController::documentForURL(const QString &path) const
{
    const QString wanted = canonicalPath(path);
    for (DocumentWindowController *controller : m_controllers) {
        // Both sides are resolved at the time of the call, so a symbolic link and its target count
        // as the same file.
        if (canonicalPath(controller->document()->fileURL()) == wanted)
            return controller->document();
    }
    return nullptr;
}

Document *DocumentController::openDocument(const QString &path, Error *error)
{
    // An empty path is not treated as a failure: `error` stays untouched and no dialog appears.
    if (path.isEmpty())
        return nullptr;
    const QString canonical = canonicalPath(path);
    if (Document *existing = documentForURL(canonical)) {
        DocumentWindowController *controller = windowControllerFor(existing);
        controller->showWindow();
        bringToFront(controller);
        return existing;
    }

    auto *document = new Document;
    Error openError;
    // No controller knows the document yet, so a failed read can delete it directly and leaves the
    // list unchanged.
    if (!document->readFromURL(canonical, &openError)) {
        delete document;
        qCInfo(lcDocument, "Failed to open %s: %s %d", qPrintable(canonical), qPrintable(openError.domain),
               openError.code);
        if (error)
            *error = openError;
        presentError(openError, nullptr, canonical);
        return nullptr;
    }
    auto *controller = new DocumentWindowController(document, this);
    // Must come before makeWindow() so that activation signals from the new window already reach
    // the list. Slots on documentAdded therefore run before makeWindow().
    addController(controller);
    noteNewRecentDocumentURL(canonical);
    controller->makeWindow();
    controller->showWindow();
    return document;
}

void DocumentController::openDocuments(const QStringList &paths)
{
    // A path that fails presents its own error and the loop goes on with the next one.
    for (const QString &path : paths)
        openDocument(path);
}

QStringList DocumentController::openPanelNameFilters()
{
    return {tr("Movies (*.mkv *.mp4 *.m4v *.mov *.avi *.webm *.wmv *.flv *.mpg *.mpeg *.ts *.m2ts *.mts *.ogv "
               "*.3gp *.divx *.asf)"),
            tr("All files (*)")};
}

void DocumentController::runOpenPanel(QWidget *parent)
{
    QString folder;
    const QStringList recent = recentDocumentURLs();
    if (!recent.isEmpty())
        folder = QFileInfo(recent.first()).absolutePath();
    // The folder of the latest movie may be gone, for instance with an unplugged drive; the user's
    // movies folder takes its place.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);

    // The file dialog runs its own event loop, so other code can run and ask for this flag until
    // the call returns. Cancelling gives an empty list, which opens nothing.
    m_openPanelVisible = true;
    const QStringList paths = QFileDialog::getOpenFileNames(parent, tr("Open Movie"), folder,
                                                            openPanelNameFilters().join(QStringLiteral(";;")));
    m_openPanelVisible = false;
    openDocuments(paths);
}

void DocumentController::addController(DocumentWindowController *controller)
{
    m_controllers.prepend(controller);
    connect(controller, &DocumentWindowController::windowClosed, this, &DocumentController::removeController);
    connect(controller, &DocumentWindowController::windowActivated, this, &DocumentController::bringToFront);
    Q_EMIT documentAdded(controller->document());
}

void DocumentController::removeController(DocumentWindowController *controller)
{
    // A repeated close signal for the same controller ends here, so documentRemoved goes out once
    // per document.
    if (!m_controllers.removeOne(controller))
        return;
    disconnect(controller, nullptr, this, nullptr);
    Q_EMIT documentRemoved(controller->document());
    // The controller may still be inside the signal that led here, so its deletion waits for the
    // event loop.
    controller->deleteLater();
}

void DocumentController::bringToFront(DocumentWindowController *controller)
{
    const qsizetype index = m_controllers.indexOf(controller);
    // Skips both a controller that is not in the list (-1) and one already in front (0). Raising C
    // in [A, B, C] gives [C, A, B].
    if (index > 0)
        m_controllers.move(index, 0);
    if (DocumentWindow *window = controller->docWindow()) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        // This also runs as the slot for windowActivated; the test avoids asking for activation
        // again when the window already has it.
        if (!window->isActiveWindow())
            window->activateWindow();
    }
}

void DocumentController::closeAllDocuments()
{
    // The loop runs over a copy because each pass shortens m_controllers.
    const QList<DocumentWindowController *> controllers = m_controllers;
    for (DocumentWindowController *controller : controllers) {
        // Disconnected before close(), or the close signal would run removeController(), which
        // announces the removal a second time and schedules deletion of an object deleted below.
        disconnect(controller, nullptr, this, nullptr);
        m_controllers.removeOne(controller);
        controller->close();
        Q_EMIT documentRemoved(controller->document());
        delete controller;
    }
}

void DocumentController::documentDidFinishOpening(Document *document) { Q_EMIT documentOpened(document); }

QStringList DocumentController::recentDocumentURLs() const
{
    QStringList paths = Settings::instance().stringListValue(SettingsKeys::recentDocuments);
    paths.removeAll(QString());
    return paths.mid(0, maximumRecentDocumentCount);
}

void DocumentController::noteNewRecentDocumentURL(const QString &path)
{
    if (path.isEmpty())
        return;
    QStringList paths = recentDocumentURLs();
    // Taking the path out before putting it in front keeps entries unique: noting c in [a, b, c]
    // gives [c, a, b]. An eleventh path pushes the oldest one out.
    paths.removeAll(path);
    paths.prepend(path);
    Settings::instance().setValue(SettingsKeys::recentDocuments, paths.mid(0, maximumRecentDocumentCount));
    Q_EMIT recentDocumentsChanged();
}

void DocumentController::clearRecentDocuments()
{
    Settings::instance().setValue(SettingsKeys::recentDocuments, QStringList());
    Q_EMIT recentDocumentsChanged();
}

void DocumentController::decorateWindow(QMainWindow *window) const
{
    if (m_windowDecorator && window)
        m_windowDecorator(window);
}

void DocumentController::setErrorPresenter(ErrorPresenter presenter) { m_errorPresenter = std::move(presenter); }

QPair<QString, QString> DocumentController::messageForError(const Error &error, const QString &filePath)
{
    QString message;
    QStringList details;
    const QString description = error.localizedDescription();
    // With a file name the headline names the file and the description moves to the details;
    // without one the description itself is the headline.
    if (!filePath.isEmpty()) {
        message = tr("The file “%1” could not be opened.").arg(QFileInfo(filePath).fileName());
        if (!description.isEmpty())
            details.append(description);
    } else {
        message = description.isEmpty() ? tr("The operation could not be completed.") : description;
    }
    const QString suggestion = error.localizedRecoverySuggestion();
    if (!suggestion.isEmpty() && !details.contains(suggestion))
        details.append(suggestion);
    // Only an error with neither description nor suggestion gets here, so the code and domain
    // appear just when there is nothing better to show.
    if (details.isEmpty() && description.isEmpty())
        details.append(tr("An unknown error occurred (error %1 in %2).").arg(error.code).arg(error.domain));
    return {message, details.join(QLatin1Char('\n'))};
}

QString DocumentController::detailsForError(const Error &error)
{
    QStringList each;
    for (const QVariant &v : error.userInfo.value(Error::UnderlyingErrorsKey).toList()) {
        const Error underlying = v.value<Error>();
        // Each underlying error is worded with its own file path, not that of the summary error.
        // Without underlying errors the result is empty.
        const auto [message, informative] = messageForError(underlying, underlying.filePath());
        each.append(informative.isEmpty() ? message : message + QLatin1Char('\n') + informative);
    }
    return each.join(QStringLiteral("\n\n"));
}

void DocumentController::presentError(const Error &error, QWidget *parent, const QString &filePath)
{
    if (m_errorPresenter) {
        m_errorPresenter(parent, error, filePath);
        return;
    }
    const auto [message, informative] = messageForError(error, filePath);
    auto *box
        = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), message, QMessageBox::Ok, parent);
    box->setInformativeText(informative);
    box->setDetailedText(detailsForError(error));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        // Not modal: the application goes on (and shows its welcome window once it is closed).
        ++m_freeErrorDialogs;
        // A count rather than a flag, as several failed opens can have their dialogs up together.
        // It drops before the signal, so a slot asking presentingError() no longer finds this
        // dialog counted.
        connect(box, &QMessageBox::finished, this, [this] {
            --m_freeErrorDialogs;
            Q_EMIT errorPresentationEnded();
        });
        box->show();
        box->raise();
        box->activateWindow();
    }
}
