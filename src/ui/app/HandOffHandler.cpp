/*
 * Sorts incoming arguments into subtitle call-backs and movies. A call-back is parsed, its file
 * checked and its document id matched against the open documents before the import starts; a
 * failure at one of these steps ends it with null. openArguments() handles the call-backs first,
 * then opens movies, and brings a window forward itself only when there are no movies to open.
 */
#include "ui/app/HandOffHandler.h"

#include "app/HandOff.h"
#include "document/Document.h"
#include "platform/system/Logging.h"
#include "ui/app/AppDelegate.h"
#include "ui/document/DocumentController.h"
#include "ui/document/DocumentWindow.h"
#include "ui/document/DocumentWindowController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace HandOffHandler {

namespace {

// Without a movie window: the welcome or export queue window that is open comes forward.
void raiseOpenWindows()
{
    // Hidden windows are passed over, and so are other top-level widgets such as menus, pop-ups
    // and tool tips.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog)) {
            window->raise();
            window->activateWindow();
        }
    }
}

QString tr(const char *text) { return QCoreApplication::translate("HandOff", text); }

} // namespace

// Failures differ in how loud they are: text that is no call-back is dropped silently, a file that
// can't be imported is logged, and only a missing document is shown to the user.
Document *handleOpenLocation(const QString &urlText)
{
    if (urlText.isEmpty())
        return nullptr;
    const std::optional<HandOff::Callback> callback = HandOff::parseCallbackURL(urlText);
    if (!callback)
        return nullptr;
    if (!HandOff::isImportableFile(callback->filePath)) {
        // The path comes from outside the program, so at most 300 characters of it reach the log.
        qCWarning(lcApp, "Dredgery call-back without an importable subtitle file (%s); ignored",
                  qPrintable(callback->filePath.left(300)));
        return nullptr;
    }
    DocumentController &controller = DocumentController::sharedDocumentController();
    const QList<Document *> documents = controller.documents();
    QStringList ids;
    // The ids are gathered in the order of the copied document list, so an index into one is valid
    // in the other: index 1 means documents.at(1).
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
        // open() returns at once and the box has no parent, so WA_DeleteOnClose is what frees it.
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
        // Call-backs run before the movies are opened, so they are matched against documents that
        // were already there and not against movies from the same arguments.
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
