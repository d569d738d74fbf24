#pragma once
// Starting an export: the output file's name and folder, and the queue job made from a
// plain snapshot of a movie (a document's or the command line's). Main thread.
#include "export/ExportPreset.h"
#include "export/ExportSnapshot.h"
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbItem.h"
#include "platform/system/Error.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ExportQueueItem;
class FFAsset;

// The export folder of the settings (`exportDirURLAsData`); when it is missing or does not
// decode, the default export folder, which then becomes the stored one.
QString exportFolderFromSettings();

// `base[.lang].ext`: the movie's name without extension, the current subtitle track's
// three-letter code (when there is a current track among the asset's tracks) and the extension.
QString exportFileName(const QString &moviePath, const QString &languageCodeISO6392, const QString &extension);

// `target` when nothing is there and it is not taken, else the first free "<stem>_<i>.<ext>"
// for i = 1..256; empty when all are in use.
QString uniqueOutputPath(const QString &target, const std::function<bool(const QString &)> &taken);

// The output path for `snapshot`: folder, name and a free number. Empty with `error` when
// no free name is left.
QString exportOutputPath(const ExportSnapshot &snapshot, Error *error);

// Builds the job for `target` from `snapshot` without queueing it (the caller owns it).
ExportQueueItem *makeExportItem(const QString &target, const ExportSnapshot &snapshot);
// Builds the job for `target` from `snapshot` and hands it to the queue.
ExportQueueItem *doExportToFile(const QString &target, const ExportSnapshot &snapshot);

// exportOutputPath + doExportToFile; null with `error` when no output name could be found.
ExportQueueItem *startExport(const ExportSnapshot &snapshot, Error *error);

// The answers for a movie of `naturalSize` (window interface only).
bool canExportTo720p(const QSizeF &naturalSize);
bool canExportTo1080p(const QSizeF &naturalSize);
