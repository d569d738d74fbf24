/*
 * Builds PGS subtitle streams byte by byte and has ffmpeg turn them into bitmap subtitle tracks of
 * other kinds. Small big-endian writers feed the payload builders, supStream() strings the framed
 * segments together in display order, and writeSup() stores the result. bitmapMovie() and
 * writeVobSub() both start from the same .sup of the standard pictures; the latter then scans
 * ffmpeg's program stream to derive the index text. Finished files are shared between parallel
 * test processes by renaming them into place.
 */
#include "support/PgsWriter.h"

#include "support/TestMedia.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace PgsWriter {
namespace {

// The type byte in a segment's header. supStream() emits them as Composition, Window, Palette,
// Object, End, which is not the numeric order here.
enum Segment : quint8 { Palette = 0x14, Object = 0x15, Composition = 0x16, Window = 0x17, End = 0x80 };

// Appends the low 16 bits, high byte first, and drops the rest: 1280 (0x0500) becomes 05 00.
void be16(QByteArray &out, int v)
{
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}

void be24(QByteArray &out, int v)
{
    out.append(char((v >> 16) & 0xff));
    be16(out, v & 0xffff);
}

void be32(QByteArray &out, quint32 v)
{
    be16(out, int(v >> 16));
    be16(out, int(v & 0xffff));
}

// Frames one payload: magic letters, presentation time, a decoding time left at zero, type,
// length, payload. The length field has 16 bits, so a payload must stay under 65,536 bytes.
void segment(QByteArray &out, double time, Segment type, const QByteArray &data)
{
    out.append("PG", 2);
    // Times count on a 90 kHz clock: 1.5 s becomes 135,000. The 32-bit field reaches a little over
    // 13 hours.
    be32(out, quint32(std::llround(time * 90000)));
    be32(out, 0);
    out.append(char(type));
    be16(out, int(data.size()));
    out.append(data);
}

// With a null picture the object count is zero and the payload ends there, which is what takes the
// previous picture off the screen.
QByteArray composition(const QSize &canvas, int number, bool epochStart, const Picture *picture)
{
    QByteArray d;
    be16(d, canvas.width());
    be16(d, canvas.height());
    d.append(char(0x10)); // frame rate
    be16(d, number);
    // 0x80 opens a new epoch, which relies on nothing sent earlier; 0x00 is an ordinary update
    // within the current one.
    d.append(char(epochStart ? 0x80 : 0x00));
    d.append(char(0x00)); // palette update flag
    d.append(char(0x00)); // palette id
    d.append(char(picture ? 1 : 0));
    if (picture) {
        be16(d, 0); // object id
        d.append(char(0)); // window id
        d.append(char(picture->forced ? 0x40 : 0)); // not cropped; forced
        be16(d, picture->rect.x());
        be16(d, picture->rect.y());
    }
    return d;
}

// A single window with id 0, exactly as large as the picture; composition() refers to it by that
// id.
QByteArray window(const QRect &rect)
{
    QByteArray d;
    d.append(char(1));
    d.append(char(0));
    be16(d, rect.x());
    be16(d, rect.y());
    be16(d, rect.width());
    be16(d, rect.height());
    return d;
}

// Limited-range Y, Cr, Cb as the decoder reads them: BT.709 above standard definition.
QByteArray palette(const QColor &color, bool highDefinition, int alpha)
{
    const double r = color.redF(), g = color.greenF(), b = color.blueF();
    const double kr = highDefinition ? 0.2126 : 0.299;
    const double kb = highDefinition ? 0.0722 : 0.114;
    // Green takes the weight red and blue leave, so y runs from 0 to 1 and the two colour
    // differences below from -0.5 to 0.5.
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb));
    const double cr = (r - y) / (2 * (1 - kr));
    auto clamp = [](double v) { return char(std::clamp<long>(std::lround(v), 0, 255)); };
    QByteArray d;
    d.append(char(0)); // palette id
    d.append(char(0)); // version
    d.append(char(1)); // entry 1: the picture's colour (entry 0 is left transparent)
    // Yellow on a high-definition canvas has y = 0.9278, which gives Y 219, Cr 138 and Cb 16. The
    // order is Cr before Cb.
    d.append(clamp(16 + 219 * y));
    d.append(clamp(128 + 224 * cr));
    d.append(clamp(128 + 224 * cb));
    d.append(char(alpha));
    return d;
}

// Encodes a solid rectangle: each line is one run of palette entry 1 over the full width, then the
// end-of-line mark.
QByteArray object(const QSize &size)
{
    QByteArray rle;
    for (int y = 0; y < size.height(); ++y) {
        const int w = size.width();
        rle.append(char(0));
        // A run length under 64 fits in six bits; a longer one takes 14 bits over two bytes, so a
        // width of 400 (0x190) is written c1 90.
        if (w < 64) {
            rle.append(char(0x80 | w));
        } else {
            rle.append(char(0xc0 | (w >> 8)));
            rle.append(char(w & 0xff));
        }
        rle.append(char(1));
        rle.append(char(0)); // end of line
        rle.append(char(0));
    }
    QByteArray d;
    be16(d, 0); // object id
    d.append(char(0)); // version
    d.append(char(0xc0)); // first and last fragment
    // The length also covers the four bytes of width and height. A 400 x 80 picture has 80 lines
    // of 6 bytes, so 480 + 4 = 484.
    be24(d, int(rle.size()) + 4);
    be16(d, size.width());
    be16(d, size.height());
    d.append(rle);
    return d;
}

} // namespace

QByteArray supStream(const QSize &canvas, const QList<Picture> &pictures, int paletteAlpha)
{
    QByteArray out;
    int number = 0;
    for (const Picture &p : pictures) {
        // A negative override means the picture's own alpha; 0 is a real value and makes the entry
        // transparent.
        const int alpha = paletteAlpha >= 0 ? paletteAlpha : p.color.alpha();
        segment(out, p.beginTime, Composition, composition(canvas, number++, true, &p));
        segment(out, p.beginTime, Window, window(p.rect));
        // Canvases taller than 576 lines get the BT.709 weights, so the 720-line standard canvas
        // does.
        segment(out, p.beginTime, Palette, palette(p.color, canvas.height() > 576, alpha));
        segment(out, p.beginTime, Object, object(p.rect.size()));
        segment(out, p.beginTime, End, {});
        // The clearing set needs no palette or object. It takes a composition number of its own,
        // so a picture with an end uses two numbers and an endless one uses one.
        if (p.endTime > p.beginTime) {
            segment(out, p.endTime, Composition, composition(canvas, number++, false, nullptr));
            segment(out, p.endTime, Window, window(p.rect));
            segment(out, p.endTime, End, {});
        }
    }
    return out;
}

QString writeSup(const QString &name, const QSize &canvas, const QList<Picture> &pictures, int paletteAlpha)
{
    const QString path = TestMedia::scratchPath(name);
    const QByteArray bytes = supStream(canvas, pictures, paletteAlpha);
    // Compares the contents, so changed pictures reach the file while an unchanged one stays
    // untouched for other processes reading it.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    // Written aside and renamed: parallel test processes never see half a file.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // The file has to outlive this object under its new name.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    file.write(bytes);
    file.close();
    // QFile::rename() does not overwrite, so the old file goes first. If another process puts its
    // copy there in between, the rename fails and this copy is dropped.
    QFile::remove(path);
    if (!QFile::rename(file.fileName(), path))
        QFile::remove(file.fileName());
    return path;
}

QSize standardCanvas() { return {1280, 720}; }

QList<Picture> standardPictures()
{
    return {
        {1.0, 2.0, QRect(100, 560, 400, 80), false, QColor(Qt::white)},
        {3.0, 4.0, QRect(700, 40, 300, 60), true, QColor(Qt::yellow)},
        {4.5, 5.5, QRect(440, 600, 400, 80), false, QColor(Qt::cyan)},
    };
}

// Picks file name, subtitle codec and duration handling by kind; an unknown kind returns an empty
// path before ffmpeg runs. TestMedia::generate() keeps the movie by name, so after a change to the
// pictures or arguments the old file must be deleted.
QString bitmapMovie(const QString &kind)
{
    if (!TestMedia::haveFfmpeg())
        return {};
    const QString sup = writeSup(QStringLiteral("standard-pictures.sup"), standardCanvas(), standardPictures());
    QString name;
    QString codec;
    QStringList fix{QStringLiteral("-fix_sub_duration")}; // a picture lasts until its clear
    if (kind == QLatin1String("pgs")) {
        name = QStringLiteral("bitmap-pgs.mkv");
        codec = QStringLiteral("copy");
    } else if (kind == QLatin1String("vobsub")) {
        name = QStringLiteral("bitmap-vobsub.mkv");
        codec = QStringLiteral("dvdsub");
    } else if (kind == QLatin1String("vobsub-endless")) {
        name = QStringLiteral("bitmap-vobsub-endless.mkv");
        codec = QStringLiteral("dvdsub");
        fix.clear();
    } else if (kind == QLatin1String("dvb")) {
        name = QStringLiteral("bitmap-dvb.ts");
        codec = QStringLiteral("dvbsub");
    } else {
        return {};
    }
    // ffmpeg applies input options to the next -i, so the duration flag has to stand between the
    // test pattern and the .sup.
    return TestMedia::generate(
        name,
        QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=640x360:rate=25:duration=6")}
            + fix
            + QStringList{QStringLiteral("-i"), sup, QStringLiteral("-copyts"), QStringLiteral("-map"),
                          QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:s"), QStringLiteral("-c:v"),
                          QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:s"), codec,
                          QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng")});
}

} // namespace PgsWriter

namespace PgsWriter {

// Lets ffmpeg write the .sub, then walks its packs to find where each picture starts and when it
// is shown.
QString writeVobSub(const QString &stem)
{
    if (!TestMedia::haveFfmpeg())
        return {};
    const QString sup = writeSup(QStringLiteral("standard-pictures.sup"), standardCanvas(), standardPictures());
    // Sixteen RGB entries, given to ffmpeg and repeated in the index so both agree. Entries 1, 3
    // and 4 are the standard pictures' white, yellow and cyan.
    const QString palette = QStringLiteral("000000,ffffff,808080,ffff00,00ffff,000000,000000,000000,"
                                           "000000,000000,000000,000000,000000,000000,000000,000000");
    const QString sub = TestMedia::generate(
        stem + QStringLiteral(".sub"),
        {QStringLiteral("-fix_sub_duration"), QStringLiteral("-i"), sup, QStringLiteral("-copyts"),
         QStringLiteral("-map"), QStringLiteral("0:s"), QStringLiteral("-c:s"), QStringLiteral("dvdsub"),
         QStringLiteral("-palette"), palette, QStringLiteral("-f"), QStringLiteral("vob")});
    QFile file(sub);
    if (sub.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = file.readAll();
    QStringList lines{QStringLiteral("# VobSub index file, v7 (do not modify this line!)"),
                      QStringLiteral("size: %1x%2").arg(standardCanvas().width()).arg(standardCanvas().height()),
                      QStringLiteral("palette: ") + QString(palette).replace(QLatin1Char(','), QStringLiteral(", ")),
                      QString(), QStringLiteral("id: en, index: 0")};
    // One line per pack that begins a picture: a private stream packet with a time stamp.
    const auto byte = [&](qsizetype i) { return i < d.size() ? quint8(d.at(i)) : quint8(0); };
    // 00 00 01 ba starts a pack. Reads past the end yield 0 through byte(), so a cut-off pack
    // fails the tests below.
    for (qsizetype p = d.indexOf(QByteArray("\x00\x00\x01\xba", 4)); p >= 0;
         p = d.indexOf(QByteArray("\x00\x00\x01\xba", 4), p + 4)) {
        // An MPEG-2 pack header has 14 bytes plus the stuffing counted in the low three bits of
        // the last one.
        qsizetype q = p + 14 + (byte(p + 13) & 7);
        // A system header may come next; its length field leaves out the six bytes of start code
        // and length.
        if (d.mid(q, 4) == QByteArray("\x00\x00\x01\xbb", 4))
            q += 6 + (byte(q + 4) << 8 | byte(q + 5));
        // Stream bd carries the subtitles, and the top bit of byte 7 says a presentation time
        // follows. Packets without one get no index line.
        if (d.mid(q, 4) != QByteArray("\x00\x00\x01\xbd", 4) || !(byte(q + 7) & 0x80))
            continue;
        // The 33-bit time lies in five bytes as 3, 8, 7, 8 and 7 bits; the shifts drop the marker
        // bits between them.
        const qint64 pts = qint64((byte(q + 9) >> 1) & 7) << 30 | qint64(byte(q + 10)) << 22
            | qint64(byte(q + 11) >> 1) << 15 | qint64(byte(q + 12)) << 7 | (byte(q + 13) >> 1);
        // 90 ticks make a millisecond: 90,000 becomes 1000, printed as 00:00:01:000. The file
        // position is the pack's offset in nine hex digits, so 2048 is 000000800.
        const qint64 ms = pts / 90;
        lines << QStringLiteral("timestamp: %1:%2:%3:%4, filepos: %5")
                     .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                     .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                     .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                     .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                     .arg(p, 9, 16, QLatin1Char('0'));
    }
    // The index is rebuilt on each successful call, even when the .sub was already there.
    const QString idx = TestMedia::scratchPath(stem + QStringLiteral(".idx"));
    QTemporaryFile out(idx + QStringLiteral(".XXXXXX"));
    out.setAutoRemove(false);
    if (!out.open())
        return {};
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    out.close();
    QFile::remove(idx);
    if (!QFile::rename(out.fileName(), idx))
        QFile::remove(out.fileName());
    return idx;
}

} // namespace PgsWriter
