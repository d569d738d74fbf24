/*
 * Hands a movie's subtitle search to a sibling app by opening a URL, or offers its download page
 * when that app is not installed. The installation check and the opening of URLs both go through
 * replaceable functions, and an empty one falls back to Workspace. The replacements live in
 * function-local statics, so one that is set stays in force for the whole process until it is set
 * to empty.
 */
#include "ui/document/SubtitleSearch.h"

#include "app/HandOff.h"
#include "document/Document.h"
#include "platform/system/Workspace.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace SubtitleSearch {

namespace {

// Returned by reference: setSiblingInstalledQuery assigns to the same object that siblingInstalled
// tests.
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

QString tr(const char *text) { return QCoreApplication::translate("HandOff", text); }

} // namespace

void setSiblingInstalledQuery(std::function<bool()> query) { installedQuery() = std::move(query); }

void setUrlOpener(std::function<bool(const QUrl &)> opener) { urlOpener() = std::move(opener); }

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
    // open() returns at once and nothing here keeps the pointer, so the alert has to delete itself
    // on closing.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (window)
        alert->setWindowModality(Qt::WindowModal);
    // Cancel lands here too; only OK opens the page. With the alert as context, the connection
    // ends when it is deleted.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [ok](QAbstractButton *button) {
        if (button == ok)
            openURL(QUrl(HandOff::siblingDownloadPage));
    });
    alert->open();
}

} // namespace SubtitleSearch
