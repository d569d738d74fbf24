/*
 * Estimates an export's size as bit rate times duration, reading the rates from the preset's
 * ffmpeg template, and compares it with the free room on the export folder's volume. A rate
 * written in the template wins; without one, a copied stream goes by the source's rate and others
 * by a codec table or a default. Rates stay in bits per second until the last division by 8.
 * checkFreeSpace adds the margin itself, so it must be given the bare estimate.
 */
#include "export/ExportSpace.h"

#include "platform/system/FreeSpace.h"
#include "subtitles/Formatting.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Bytes per pixel of an encoded frame, on the high side of what the shipped presets give.
// Frames per second are taken as 30 (the movie's own rate is not known here).
struct VideoCodecRate {
    const char *codec;
    // Bits for each pixel of each frame: 0.15 at 1920x1080 gives 0.15 * 1920 * 1080 * 30 = 9331200
    // bits per second.
    double bitsPerPixel;
};
const VideoCodecRate kVideoRates[] = {
    {"libx264", 0.15}, {"libx265", 0.10}, {"libxvid", 0.25}, {"prores_ks", 3.0}, {"prores", 3.0},
};
const double kDefaultBitsPerPixel = 0.3;
const double kFramesPerSecond = 30;

struct AudioCodecRate {
    const char *codec;
    double bitsPerSecond;
};
const AudioCodecRate kAudioRates[] = {
    {"pcm_s16le", 1536000},
    {"pcm_s24le", 2304000},
    {"flac", 1000000},
};
const double kDefaultAudioBitsPerSecond = 320000;

// "192k" -> 192000, "2M" -> 2000000; 0 when it is not a rate.
double parseRate(const QString &text)
{
    QString t = text.trimmed();
    double unit = 1;
    if (t.endsWith(QLatin1Char('k'), Qt::CaseInsensitive)) {
        unit = 1000;
        t.chop(1);
    } else if (t.endsWith(QLatin1Char('M'))) {
        // Only a capital M counts. With "2m" the letter stays on, the number doesn't parse and the
        // result is 0, so the caller falls back to its own estimate.
        unit = 1000000;
        t.chop(1);
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v > 0 ? v * unit : 0;
}

QString valueAfter(const QStringList &tokens, std::initializer_list<const char *> options)
{
    // Stops one token short of the end: an option with nothing after it gives an empty string,
    // which parseRate turns into 0.
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        for (const char *o : options) {
            if (tokens.at(i) == QLatin1String(o))
                return tokens.at(i + 1);
        }
    }
    return {};
}

QString tr(const char *text) { return QCoreApplication::translate("ExportQueueHub", text); }

// Byte counts from floating-point estimates, held below a quarter of the qint64 range so an
// absurd estimate (a header claiming a length of centuries) still reads as "more than any
// disk" and its margin can't wrap around.
qint64 boundedBytes(double bytes)
{
    constexpr double kMost = double(qint64(1) << 61);
    return bytes < kMost ? qint64(std::ceil(std::max(0.0, bytes))) : qint64(1) << 61;
}

} // namespace

qint64 estimatedOutputBytes(const QString &ffmpegTemplate, const QSize &outputSize, double duration, qint64 sourceBytes)
{
    const QStringList tokens = ffmpegTemplate.split(QLatin1Char(' '));
    const QString vcodec = valueAfter(tokens, {"-vcodec", "-c:v", "-codec:v"});
    const QString acodec = valueAfter(tokens, {"-acodec", "-c:a", "-codec:a"});
    const double seconds = std::max(0.0, duration);
    const double sourceRate = seconds > 0 ? double(sourceBytes) * 8 / seconds : 0;

    double videoRate = parseRate(valueAfter(tokens, {"-b:v", "-vb"}));
    if (videoRate <= 0 && vcodec == QLatin1String("copy")) {
        // This rate is worked out from the whole file, audio included, so it errs on the high side
        // for the video alone.
        videoRate = sourceRate;
    } else if (videoRate <= 0) {
        double bpp = kDefaultBitsPerPixel;
        for (const VideoCodecRate &r : kVideoRates) {
            if (vcodec == QLatin1String(r.codec))
                bpp = r.bitsPerPixel;
        }
        videoRate = bpp * double(outputSize.width()) * double(outputSize.height()) * kFramesPerSecond;
    }

    double audioRate = 0;
    if (!tokens.contains(QStringLiteral("-an"))) {
        audioRate = parseRate(valueAfter(tokens, {"-b:a", "-ab"}));
        if (audioRate <= 0 && acodec == QLatin1String("copy"))
            audioRate = std::min(sourceRate, kDefaultAudioBitsPerSecond);
        // Still 0 here when the template names no usable rate, or for a copy whose source size or
        // duration is 0.
        if (audioRate <= 0) {
            audioRate = kDefaultAudioBitsPerSecond;
            for (const AudioCodecRate &r : kAudioRates) {
                if (acodec == QLatin1String(r.codec))
                    audioRate = r.bitsPerSecond;
            }
        }
    }
    // One minute at 9331200 video and 320000 audio bits per second gives 72384000 bytes. A zero or
    // negative duration gives 0.
    return boundedBytes((videoRate + audioRate) * seconds / 8);
}

qint64 withMargin(qint64 bytes)
{
    // Capped here as well because a caller may pass any count: 2^61 plus a tenth plus 64 MB still
    // fits a qint64. A negative count becomes 0 and still asks for the 64 MB.
    bytes = std::clamp(bytes, qint64(0), qint64(1) << 61);
    return bytes + bytes / 10 + (qint64(64) << 20);
}

std::optional<Error> checkFreeSpace(const QString &exportFolder, qint64 outputBytes)
{
    const std::optional<FreeSpace::Volume> output = FreeSpace::volumeOf(exportFolder);
    const qint64 needed = withMargin(outputBytes);
    if (!output || output->available >= needed)
        return std::nullopt;
    // All three values go into one arg() call, so a folder name containing "%2" is not itself
    // filled in.
    return Error::make(Error::appDomain(), 110,
                       tr("Export failed: the folder \u201c%1\u201d needs %2 of free space and has %3.")
                           .arg(QDir::toNativeSeparators(exportFolder), fileSizeString(double(needed)),
                                fileSizeString(double(output->available))),
                       tr("Free some space on that disk, or choose another export folder."), exportFolder);
}
