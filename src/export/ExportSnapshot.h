#pragma once
// What an export job copies or shares from the movie it exports, taken when the user picks a
// preset: the job reads nothing else from the document later. Plain values are copies; the
// asset, the metadata records and the preset are shared.
#include "export/ExportPreset.h"
#include "platform/lorebank/TMDbInfoItem.h"
#include "platform/lorebank/TMDbItem.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class FFAsset;

struct ExportSnapshot {
    QString moviePath;
    // Shared, not copied: the current subtitle track (its cues and style) is copied when the job
    // starts (ExportOverlay), its sizes and audio tracks are read then.
    std::shared_ptr<FFAsset> asset;
    ExportPresetPtr preset;
    std::optional<QSizeF> forcedSizeValue;
    double subtitlesTimeOffset = 0;
    bool useTitleSafeArea = false;
    double titleSafeAreaVerticalSpacingPercent = 0; // bottom and top, e.g. 0.05
    double titleSafeAreaHorizontalSpacingPercent = 0; // each side, e.g. 0.02
    // Two-letter code of the current subtitle track; empty: taken from the asset when the
    // job is made.
    QString subtitlesLanguageCode;
    TMDbItemPtr currentTMDbItem;
    TMDbInfoItemPtr currentTMDbInfoItem;
    QImage currentPoster;
    QString exportFolder; // empty: the export folder of the settings
};
