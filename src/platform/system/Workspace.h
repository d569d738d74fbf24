#pragma once
// The desktop's file manager and file-type icons. Main thread.
#include <QImage>
#include <QString>

namespace Workspace {
// Asks org.freedesktop.FileManager1 to show `path` selected; opens its folder when no file
// manager answers. Nothing for an empty path.
void revealFile(const QString &path);
// The desktop's icon for files with `extension` at `size` by `size` pixels; where the icon
// theme has none, a plain page with the extension written on it.
QImage iconForFileType(const QString &extension, int size);
}
