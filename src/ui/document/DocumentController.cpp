#include "document/DocumentController.h"

#include "settings/Settings.h"
#include "document/Document.h"
#include "document/DocumentWindow.h"
#include "platform/system/Logging.h"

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
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

Document *DocumentController::documentForURL(const QString &path) const
{
    const QString wanted = canonicalPath(path);
    for (Document *document : m_documents) {
        if (canonicalPath(document->fileURL()) == wanted)
            return document;
    }
    return nullptr;
}

Document *DocumentController::openDocument(const QString &path, Error *error)
{
    if (path.isEmpty())
        return nullptr;
    const QString canonical = canonicalPath(path);
    if (Document *existing = documentForURL(canonical)) {
        existing->showWindows();
        bringToFront(existing);
        return existing;
    }

    auto *document = new Document(this);
    Error openError;
    if (!document->readFromURL(canonical, &openError)) {
        delete document;
        qCInfo(lcDocument, "Failed to open %s: %s %d", qPrintable(canonical), qPrintable(openError.domain),
               openError.code);
        if (error)
            *error = openError;
        presentError(openError, nullptr, canonical);
        return nullptr;
    }
    addDocument(document);
    noteNewRecentDocumentURL(canonical);
    document->makeWindowControllers();
    document->showWindows();
    return document;
}

void DocumentController::openDocuments(const QStringList &paths)
{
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
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);

    m_openPanelVisible = true;
    const QStringList paths = QFileDialog::getOpenFileNames(parent, tr("Open Movie"), folder,
                                                            openPanelNameFilters().join(QStringLiteral(";;")));
    m_openPanelVisible = false;
    openDocuments(paths);
}

void DocumentController::addDocument(Document *document)
{
    m_documents.prepend(document);
    connect(document, &Document::windowClosed, this, &DocumentController::removeDocument);
    connect(document, &Document::windowActivated, this, &DocumentController::bringToFront);
    Q_EMIT documentAdded(document);
}

void DocumentController::removeDocument(Document *document)
{
    if (!m_documents.removeOne(document))
        return;
    disconnect(document, nullptr, this, nullptr);
    Q_EMIT documentRemoved(document);
    document->deleteLater();
}

void DocumentController::bringToFront(Document *document)
{
    const qsizetype index = m_documents.indexOf(document);
    if (index > 0)
        m_documents.move(index, 0);
    if (DocumentWindow *window = document->docWindow()) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        if (!window->isActiveWindow())
            window->activateWindow();
    }
}

void DocumentController::closeAllDocuments()
{
    const QList<Document *> documents = m_documents;
    for (Document *document : documents) {
        disconnect(document, nullptr, this, nullptr);
        m_documents.removeOne(document);
        document->close();
        Q_EMIT documentRemoved(document);
        delete document;
    }
}

void DocumentController::documentDidFinishOpening(Document *document)
{
    Q_EMIT documentOpened(document);
}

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

void DocumentController::setErrorPresenter(ErrorPresenter presenter)
{
    m_errorPresenter = std::move(presenter);
}

QPair<QString, QString> DocumentController::messageForError(const Error &error, const QString &filePath)
{
    QString message;
    QStringList details;
    const QString description = error.localizedDescription();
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
    if (details.isEmpty() && description.isEmpty())
        details.append(tr("An unknown error occurred (error %1 in %2).").arg(error.code).arg(error.domain));
    return {message, details.join(QLatin1Char('\n'))};
}

void DocumentController::presentError(const Error &error, QWidget *parent, const QString &filePath)
{
    if (m_errorPresenter) {
        m_errorPresenter(parent, error, filePath);
        return;
    }
    const auto [message, informative] = messageForError(error, filePath);
    auto *box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(), message,
                                QMessageBox::Ok, parent);
    box->setInformativeText(informative);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        // Not modal: the application goes on (and shows its welcome window once it is closed).
        ++m_freeErrorDialogs;
        connect(box, &QMessageBox::finished, this, [this] {
            --m_freeErrorDialogs;
            Q_EMIT errorPresentationEnded();
        });
        box->show();
        box->raise();
        box->activateWindow();
    }
}
