#pragma once
// The outgoing half of the subtitle search hand-off with Dredgery: a movie window asks it to
// search for its document's movie. (The call-back coming in is the application's: see
// ui/app/HandOffHandler.) Main thread.
#include <functional>

class Document;
class QUrl;
class QWidget;

namespace SubtitleSearch {

// Opens the search request for `document`'s movie when Dredgery is installed; otherwise the
// alert "Dredgery not installed", whose "OK" opens the download page. The alert is shown
// without waiting for it.
void searchSubtitlesUsingDredgery(Document *document, QWidget *window);

// Tests replace how installation is asked and how URLs are opened; empty restores the desktop's.
void setSiblingInstalledQuery(std::function<bool()> query);
void setUrlOpener(std::function<bool(const QUrl &)> opener);

} // namespace SubtitleSearch
