#pragma once
// The windows side of the subtitle search hand-off with Dredgery: the outgoing search of a
// document, the incoming call-back (matched to its document, else the front one, else an
// alert) and the arguments a later process hands over. Main thread.
#include <QString>
#include <QStringList>

#include <functional>

class Document;
class QUrl;
class QWidget;

namespace HandOffHandler {

// Opens the search request for `document`'s movie when Dredgery is installed; otherwise the
// alert "Dredgery not installed", whose "OK" opens the download page. The alert is shown
// without waiting for it.
void searchSubtitlesUsingDredgery(Document *document, QWidget *window);

// One call-back. Returns the document that imports its file, or null (not a call-back, a
// file that may not be imported, or no document open: then the alert "Message from Dredgery").
Document *handleOpenLocation(const QString &urlText);

// Arguments of this process or handed over by a later one: call-backs go to
// handleOpenLocation, movie paths are opened, and the front window comes forward.
void openArguments(const QStringList &arguments);

// Tests replace how installation is asked and how URLs are opened; empty restores the desktop's.
void setSiblingInstalledQuery(std::function<bool()> query);
void setUrlOpener(std::function<bool(const QUrl &)> opener);

} // namespace HandOffHandler
