#pragma once
// The application's side of the subtitle search hand-off with Dredgery (a movie window's
// outgoing search is ui/document/SubtitleSearch): the incoming call-back (matched to its
// document, else the front one, else an alert) and the arguments a later process hands over.
// Main thread.
#include <QString>
#include <QStringList>

class Document;

namespace HandOffHandler {

// One call-back. Returns the document that imports its file, or null (not a call-back, a
// file that may not be imported, or no document open: then the alert "Message from Dredgery").
Document *handleOpenLocation(const QString &urlText);

// Arguments of this process or handed over by a later one: call-backs go to
// handleOpenLocation, movie paths are opened, and the front window comes forward.
void openArguments(const QStringList &arguments);

} // namespace HandOffHandler
