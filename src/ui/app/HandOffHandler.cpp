#include "ui/app/HandOffHandler.h"

#include "app/HandOff.h"
#include "document/Document.h"
#include "platform/system/Logging.h"
#include "platform/system/Workspace.h"
#include "ui/app/AppDelegate.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace HandOffHandler {

namespace {

std::function<bool()> &installedQuery()
{
    static std::function<bool()> query;
    return query;
}

std::function<bool(const QUrl &)> &urlOpener()
{
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

bool siblingInstalled()
{
    if (installedQuery())
        return installedQuery()();
    return Workspace::hasHandlerForScheme(HandOff::requestScheme);
}

bool openURL(const QUrl &url)
{
    if (urlOpener())
        return urlOpener()(url);
    return Workspace::openURL(url);
}

// Without a movie window: the welcome or export queue window that is open comes forward.
void raiseOpenWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog)) {
            window->raise();
            window->activateWindow();
        }
    }
}

QString tr(const char *text)
{
    return QCoreApplication::translate("HandOff", text);
}

} // namespace

void setSiblingInstalledQuery(std::function<bool()> query)
{
    installedQuery() = std::move(query);
}

void setUrlOpener(std::function<bool(const QUrl &)> opener)
{
    urlOpener() = std::move(opener);
}

void searchSubtitlesUsingDredgery(Document *document, QWidget *window)
{
    if (!document)
        return;
    if (siblingInstalled()) {
        openURL(HandOff::searchRequestURL(document->fileURL(), document->uuid()));
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Dredgery not installed"), tr("Dredgery not installed"),
                                  QMessageBox::NoButton, window);
    alert->setObjectName(QStringLiteral("dredgeryNotInstalledAlert"));
    alert->setInformativeText(tr("Download our free little app Dredgery to easily find and download subtitles "
                                 "online. Yes, it's completely free"));
    QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::AcceptRole);
    QPushButton *cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    ok->setAccessibleName(ok->text());
    cancel->setAccessibleName(cancel->text());
    alert->setDefaultButton(ok);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window)
        alert->setWindowModality(Qt::WindowModal);
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [ok](QAbstractButton *button) {
        if (button == ok)
            openURL(QUrl(HandOff::siblingDownloadPage));
    });
    alert->open();
}

Document *handleOpenLocation(const QString &urlText)
{
    if (urlText.isEmpty())
        return nullptr;
    const std::optional<HandOff::Callback> callback = HandOff::parseCallbackURL(urlText);
    if (!callback)
        return nullptr;
    if (!HandOff::isImportableFile(callback->filePath)) {
        qCWarning(lcApp, "Dredgery call-back without an importable subtitle file (%s); ignored",
                  qPrintable(callback->filePath.left(300)));
        return nullptr;
    }
    DocumentController &controller = DocumentController::sharedDocumentController();
    const QList<Document *> documents = controller.documents();
    QStringList ids;
    for (const Document *document : documents)
        ids.append(document->uuid());
    const int index = HandOff::targetDocumentIndex(ids, callback->documentId);
    if (index < 0) {
        qCWarning(lcApp, "Failed to add subtitles");
        auto *alert = new QMessageBox(QMessageBox::Information, tr("Message from Dredgery"),
                                      tr("Message from Dredgery"), QMessageBox::NoButton);
        alert->setObjectName(QStringLiteral("messageFromDredgeryAlert"));
        alert->setInformativeText(tr("No open document was found to import the subtitles from Dredgery."));
        QPushButton *ok = alert->addButton(tr("OK"), QMessageBox::AcceptRole);
        ok->setAccessibleName(ok->text());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
        return nullptr;
    }
    Document *document = documents.at(index);
    document->importSubtitleFiles({callback->filePath});
    return document;
}

void openArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(HandOff::callbackScheme + QLatin1Char(':')))
            handleOpenLocation(argument);
    }
    DocumentController &controller = DocumentController::sharedDocumentController();
    const QStringList movies = AppDelegate::moviePathsFromArguments(arguments);
    if (!movies.isEmpty())
        controller.openDocuments(movies);
    else if (!controller.windowControllers().isEmpty())
        controller.windowControllers().first()->showWindow();
    else
        raiseOpenWindows();
}

} // namespace HandOffHandler
