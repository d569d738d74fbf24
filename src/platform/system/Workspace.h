#pragma once
// The desktop around the application: showing a file in the file manager, opening addresses,
// file-type icons, and asking whether some application handles a URL scheme. Main thread.
#include <QImage>
#include <QString>
#include <QStringList>

#include <QUrl>

#include <functional>

namespace Workspace {

// Shows `path` selected in the file manager (org.freedesktop.FileManager1.ShowItems); opens
// its folder (through the current opener) when no file manager answers. `notShown` runs on the
// main thread when neither could show it, so the caller can tell the user where the file is.
void revealFile(const QString &path, std::function<void()> notShown = {});

// The desktop's icon for files with `extension` at `size` by `size` pixels; where the icon
// theme has none, a plain page with the extension written on it.
QImage iconForFileType(const QString &extension, int size);

using URLOpener = std::function<bool(const QUrl &)>;

// Hands `url` to the application that claims its scheme, or to the web browser, through the
// current opener (the desktop's by default); false when it was not opened or is not valid.
bool openURL(const QUrl &url);
// Replaces the opener (tests see what would have been opened); an empty one restores the desktop's.
void setURLOpener(URLOpener opener);

// True when the desktop names a handler for URLs of `scheme` ("x-scheme-handler/<scheme>"):
// asked of xdg-mime when it is installed, else read from the mimeapps lists and the desktop
// entries' MIME cache of the XDG folders.
bool hasHandlerForScheme(const QString &scheme);

// The files hasHandlerForScheme reads when xdg-mime is not there, most important first.
QStringList mimeAssociationFiles();

} // namespace Workspace
