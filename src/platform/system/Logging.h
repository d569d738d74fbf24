#pragma once
// One logging category per subsystem; diagnostics are plain lines through qCInfo/qCWarning.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcDocument)
Q_DECLARE_LOGGING_CATEGORY(lcSubtitles)
Q_DECLARE_LOGGING_CATEGORY(lcExport)
Q_DECLARE_LOGGING_CATEGORY(lcStyles)
Q_DECLARE_LOGGING_CATEGORY(lcReelcore)
Q_DECLARE_LOGGING_CATEGORY(lcLorebank)
Q_DECLARE_LOGGING_CATEGORY(lcMp4)
Q_DECLARE_LOGGING_CATEGORY(lcSystem)
