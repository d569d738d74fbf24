#pragma once
// The desktop around the application: showing a file in the file manager, opening addresses,
// file-type icons, and asking whether some application handles a URL scheme. Main thread.
#include <QImage>
#include <QString>
#include <QStringList>

class QUrl;

namespace Workspace {

// Shows `path` selected in the file manager (org.freedesktop.FileManager1.ShowItems); opens
// its folder when no file manager answers.
void revealFile(const QString &path);

// The desktop's icon for files with `extension` at `size` by `size` pixels; where the icon
// theme has none, a plain page with the extension written on it.
QImage iconForFileType(const QString &extension, int size);

// Hands `url` to the application that claims its scheme, or to the web browser.
bool openURL(const QUrl &url);

// True when the desktop names a handler for URLs of `scheme` ("x-scheme-handler/<scheme>"):
// asked of xdg-mime when it is installed, else read from the mimeapps lists and the desktop
// entries' MIME cache of the XDG folders.
bool hasHandlerForScheme(const QString &scheme);

// The files hasHandlerForScheme reads when xdg-mime is not there, most important first.
QStringList mimeAssociationFiles();

} // namespace Workspace
