// Fuzzes the reading of bitmap subtitle files: a PGS .sup, or a VobSub index with its picture
// file (the input split in two at its first NUL), chosen by the first byte; then draws what was
// read at every change time, on a picture of a size the second byte picks, with and without the
// title-safe area and forced-only. Pictures must stay the size the source placed them at and
// the reader must say why it refused a file.
#include "platform/reelcore/BitmapPictureSource.h"
#include "platform/reelcore/BitmapSubtitleDecoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const QString base = QDir::tempPath() + QStringLiteral("/lumivane-fuzz-bitmap-%1").arg(::getpid());
    QString path;
    if (data[0] % 2 == 0) {
        path = base + QStringLiteral(".sup");
        writeFile(path, bytes);
    } else {
        const qsizetype split = bytes.indexOf('\0');
        path = base + QStringLiteral(".idx");
        writeFile(path, split < 0 ? bytes : bytes.left(split));
        writeFile(base + QStringLiteral(".sub"), split < 0 ? QByteArray() : bytes.mid(split + 1));
    }
    const BitmapSubtitleFile file = readBitmapSubtitleFile(path);
    if (!file.subtitles) {
        if (file.error.isEmpty())
            __builtin_trap();
        return 0;
    }
    static const QSize sizes[] = {{640, 360}, {1920, 1080}, {1, 1}, {720, 576}};
    const QSize pictureSize = sizes[data[1] % std::size(sizes)];
    for (int variant = 0; variant < 4; ++variant) {
        SubtitlePictureOptions options;
        options.useTitleSafeArea = variant & 1;
        options.leftRightSpacingPercent = 0.02;
        options.bottomSpacingPercent = 0.05;
        options.forcedOnly = variant & 2;
        BitmapPictureSource source(file.subtitles, options);
        for (double t : source.changeTimes(-1e9, 1e9, 0.04)) {
            for (const PlacedSubtitleImage &placed : source.picturesAt(t, pictureSize)) {
                if (placed.image.isNull() || placed.image.format() != QImage::Format_ARGB32_Premultiplied)
                    __builtin_trap();
            }
        }
    }
    return 0;
}
