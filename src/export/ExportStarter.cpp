/*
 * Turns a snapshot into a queued export job. startExport has exportOutputPath choose a folder and
 * a free file name, then doExportToFile builds the item and hands it to the shared hub. Choosing a
 * path creates nothing on disk and tells the hub nothing, so an item should be added before the
 * next path is chosen, or both may get the same name.
 */
#include "export/ExportStarter.h"

#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/system/Thumbnail.h"
#include "platform/system/Workspace.h"
#include "settings/ExportFolder.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString exportFolderFromSettings()
{
    // A saved folder that is no longer there, such as one on an unplugged disk, gives way to the
    // default, which is not checked here.
    const QString folder = decodeExportDirURL(Settings::instance().dataValue(SettingsKeys::exportDirURLAsData));
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        return folder;
    return defaultExportDir().toLocalFile();
}

QString exportFileName(const QString &moviePath, const QString &languageCodeISO6392, const QString &extension)
{
    // Only the last suffix is dropped: "Movie.2010.mkv" with "eng" and "mp4" becomes
    // "Movie.2010.eng.mp4".
    const QString base = QFileInfo(moviePath).completeBaseName();
    if (!languageCodeISO6392.isEmpty())
        return base + QLatin1Char('.') + languageCodeISO6392 + QLatin1Char('.') + extension;
    return base + QLatin1Char('.') + extension;
}

QString uniqueOutputPath(const QString &target, const std::function<bool(const QString &)> &taken)
{
    // exists() follows links, so a link whose target is gone would look like a free name;
    // isSymLink() catches it.
    auto inUse
        = [&](const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink() || taken(path); };
    if (!inUse(target))
        return target;
    const QFileInfo info(target);
    const QString ext = info.suffix();
    QString stem = target;
    // Cuts the suffix and its dot so the number goes before them: "Movie.eng.mp4" is tried next as
    // "Movie.eng_1.mp4".
    if (!ext.isEmpty())
        stem.chop(ext.size() + 1);
    for (int i = 1; i <= 256; ++i) {
        const QString candidate = QStringLiteral("%1_%2.%3").arg(stem, QString::number(i), ext);
        if (!inUse(candidate))
            return candidate;
    }
    // An empty path means that the target and all 256 numbered names are in use; exportOutputPath
    // turns it into error 101.
    return {};
}

QString exportOutputPath(const ExportSnapshot &snapshot, Error *error)
{
    const QString extension = snapshot.preset ? snapshot.preset->outputExtension() : QString();
    QString language;
    if (snapshot.asset && snapshot.asset->currentSubtitleTrack() && !snapshot.asset->subtitleTracks().isEmpty())
        language = snapshot.asset->currentSubtitleTrack()->languageCodeISO6392();
    const QString folder = snapshot.exportFolder.isEmpty() ? exportFolderFromSettings() : snapshot.exportFolder;
    const QString target = QDir(folder).filePath(exportFileName(snapshot.moviePath, language, extension));
    const ExportQueueHub &hub = ExportQueueHub::sharedInstance();
    const QString path = uniqueOutputPath(target, [&hub](const QString &p) { return hub.isOutputPathQueued(p); });
    // `error` may be null; the empty path alone then tells the caller of the failure.
    if (path.isEmpty() && error) {
        *error = Error::make(
            Error::appDomain(), 101,
            QCoreApplication::translate("ExportQueueHub", "There is no free name for \u201c%1\u201d in \u201c%2\u201d.")
                .arg(QFileInfo(target).fileName(), QDir::toNativeSeparators(folder)),
            QCoreApplication::translate("ExportQueueHub",
                                        "Move or delete earlier exports, or choose another export folder."),
            target);
    }
    return path;
}

ExportQueueItem *makeExportItem(const QString &target, const ExportSnapshot &snapshot)
{
    const QImage image = !snapshot.currentPoster.isNull() ? highlightedThumbnailOfSize(snapshot.currentPoster, 64)
                                                          : Workspace::iconForFileType(QFileInfo(target).suffix(), 64);
    // Made without a parent, so a caller that doesn't pass the item on has to delete it.
    auto *item = new ExportQueueItem(snapshot, target);
    item->setProgressImage(image);
    item->setProgressTitle(QFileInfo(target).fileName());
    return item;
}

ExportQueueItem *doExportToFile(const QString &target, const ExportSnapshot &snapshot)
{
    ExportQueueItem *item = makeExportItem(target, snapshot);
    ExportQueueHub::sharedInstance().addItem(item);
    return item;
}

ExportQueueItem *startExport(const ExportSnapshot &snapshot, Error *error)
{
    const QString target = exportOutputPath(snapshot, error);
    // Nothing has been made or queued at this point, and `error` was already filled in by
    // exportOutputPath.
    if (target.isEmpty())
        return nullptr;
    return doExportToFile(target, snapshot);
}

// One side over the limit is enough: 1280x400 passes by its width, while exactly 640x480 does not.
bool canExportTo720p(const QSizeF &s) { return s.width() > 640 || s.height() > 480; }

// Strict here too: 1280x720 fails, 1920x800 passes.
bool canExportTo1080p(const QSizeF &s) { return s.width() > 1280 || s.height() > 720; }
