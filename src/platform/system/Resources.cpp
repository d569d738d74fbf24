/*
 * Picks the first existing folder from an ordered list, so resources beside the program win over
 * the installed and source-tree ones.
 */
#include "platform/system/Resources.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString lumivaneResourcesDir()
{
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        candidates << appDir + QStringLiteral("/resources") << appDir + QStringLiteral("/../share/lumivane/resources");
    }
    candidates << QStringLiteral(LUMIVANE_SOURCE_DIR "/resources");
    for (const QString &c : candidates) {
        if (QFileInfo(c).isDir())
            return QDir(c).absolutePath();
    }
    // With no folder found, the source-tree path is returned although it doesn't exist.
    return candidates.last();
}
