#pragma once
// The room an export needs, worked out before anything is written: the output in the export
// folder, with a margin (the overlay movie is streamed to ffmpeg and takes no room). A job
// whose folder lacks it fails at once instead of at the end of a long run. Pure estimates,
// any thread; the check asks FreeSpace.
#include "platform/system/Error.h"

#include <QSize>
#include <QString>

#include <optional>

// Output movie: the preset template's video codec (or its -b:v) at the output size for the
// duration, plus its audio (its -b:a, a codec's usual rate, or the source's for a copy).
// `sourceBytes` is the input file's size, for streams copied as they are.
qint64 estimatedOutputBytes(const QString &ffmpegTemplate, const QSize &outputSize, double duration,
                            qint64 sourceBytes);

// The room to ask for: the estimate plus a tenth plus 64 MB.
qint64 withMargin(qint64 bytes);

// An error when the export folder lacks the room for `outputBytes` and its margin; nothing
// when it has it or its space can't be read.
std::optional<Error> checkFreeSpace(const QString &exportFolder, qint64 outputBytes);
