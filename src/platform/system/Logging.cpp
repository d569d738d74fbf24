/*
 * Defines the logging categories; their names share the "lumivane." prefix, so one filter rule
 * such as "lumivane.*=false" can switch them together.
 */
#include "platform/system/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "lumivane.app")
Q_LOGGING_CATEGORY(lcDocument, "lumivane.document")
Q_LOGGING_CATEGORY(lcSubtitles, "lumivane.subtitles")
Q_LOGGING_CATEGORY(lcExport, "lumivane.export")
Q_LOGGING_CATEGORY(lcStyles, "lumivane.styles")
Q_LOGGING_CATEGORY(lcReelcore, "lumivane.reelcore")
Q_LOGGING_CATEGORY(lcLorebank, "lumivane.lorebank")
Q_LOGGING_CATEGORY(lcMp4, "lumivane.mp4")
Q_LOGGING_CATEGORY(lcSystem, "lumivane.system")
