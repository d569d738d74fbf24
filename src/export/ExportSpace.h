#pragma once
// The room an export needs, worked out before anything is written: the overlay movie in the
// scratch folder and the output in the export folder, each with a margin. A job whose
// folders lack it fails at once instead of at the end of a long run. Pure estimates, any
// thread; the check asks FreeSpace.
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/system/Error.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// Overlay movie: a ProRes 4444 frame per cue, as wide as the picture and as tall as the band
// the cues can reach (their lines at the style's size above the bottom margin; the whole
// picture for a cue placed by position), and a nearly empty frame per gap.
qint64 estimatedOverlayBytes(const QList<FFSubtitleItemPtr> &cues, double duration, const QSize &renderSize,
                             double fontScaleFactor);

// Output movie: the preset template's video codec (or its -b:v) at the output size for the
// duration, plus its audio (its -b:a, a codec's usual rate, or the source's for a copy).
// `sourceBytes` is the input file's size, for streams copied as they are.
qint64 estimatedOutputBytes(const QString &ffmpegTemplate, const QSize &outputSize, double duration,
                            qint64 sourceBytes);

// The room to ask for: the estimate plus a tenth plus 64 MB.
qint64 withMargin(qint64 bytes);

// An error naming the first folder that lacks the room (both needs added up when the two
// folders share a file system); nothing when both fit or a folder's space can't be read.
std::optional<Error> checkFreeSpace(const QString &scratchFolder, qint64 overlayBytes, const QString &exportFolder,
                                    qint64 outputBytes);
