/*
 * Turns MP4 atoms into an editable tree and back, and rebuilds the chapter data inside a movie
 * atom. parse and parseChildren call each other down through the walked containers; other atoms
 * keep their content as raw bytes, which serialize writes back as they were. Sizes are not stored
 * in the tree but counted again on writing, so an edit needs no size adjusted by hand. No state is
 * kept between calls. replaceChapters has to be told where its samples will land before it runs,
 * because that file offset becomes part of the tree, so the caller settles the layout first.
 */
#include "platform/mp4/Mp4Atoms.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <set>
#include <unistd.h>

namespace Mp4Atoms {

namespace {

// The containers the editor walks into; everything else is kept as raw bytes.
bool isWalkedContainer(const QByteArray &type)
{
    // A type belongs here if its children follow the header directly. stsd and dref begin with
    // fields of their own, which would be misread as an atom, so they stay leaves.
    static const char *const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "tref", "edts", "dinf"};
    return std::any_of(std::begin(kContainers), std::end(kContainers), [&](const char *t) { return type == t; });
}

quint32 be32(const char *p) { return qFromBigEndian<quint32>(p); }

quint64 be64(const char *p) { return qFromBigEndian<quint64>(p); }

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void put64(QByteArray &out, quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

Box leaf(const char *type, const QByteArray &payload)
{
    Box b;
    b.type = type;
    b.payload = payload;
    return b;
}

Box container(const char *type, std::vector<Box> children)
{
    Box b;
    b.type = type;
    b.container = true;
    b.children = std::move(children);
    return b;
}

// Parses the atoms of `data` into `out`; bytes after the last whole atom go to `tail`.
bool parseChildren(const QByteArray &data, std::vector<Box> *out, QByteArray *tail)
{
    qint64 pos = 0;
    const qint64 n = data.size();
    while (n - pos >= 8) {
        quint64 size = be32(data.constData() + pos);
        qint64 header = 8;
        if (size == 1) {
            // Size 1 announces a 64-bit size after the type, so the header needs 16 bytes.
            if (n - pos < 16)
                return false;
            size = be64(data.constData() + pos + 8);
            header = 16;
        }
        // The zero size and whatever follows it go to the tail, so serialize puts them back behind
        // the children.
        if (size == 0) // QuickTime's terminator inside udta
            break;
        // An atom must cover its own header and end inside its parent. A size of 5, or of 200 with
        // 100 bytes left, fails the whole tree, not just this atom.
        if (size < quint64(header) || size > quint64(n - pos))
            return false;
        Box box;
        if (!parse(data.mid(pos, qint64(size)), &box))
            return false;
        out->push_back(std::move(box));
        pos += qint64(size);
    }
    *tail = data.mid(pos);
    return true;
}

// Track ID from a tkhd payload (version 0 or 1).
quint32 trackId(const Box &trak)
{
    const Box *tkhd = trak.child("tkhd");
    if (!tkhd || tkhd->payload.size() < 24)
        return 0;
    // Version 0 has 4 bytes of version and flags and two 4-byte times before the ID (12); version
    // 1 has 8-byte times (4 + 8 + 8 = 20). The 24 bytes checked above cover both. An ID of 0
    // stands for "none".
    const int offset = tkhd->payload.at(0) == 1 ? 20 : 12;
    return be32(tkhd->payload.constData() + offset);
}

QByteArray handlerType(const Box &trak)
{
    const Box *mdia = trak.child("mdia");
    const Box *hdlr = mdia ? mdia->child("hdlr") : nullptr;
    // The handler type follows 4 bytes of version and flags and 4 further bytes. An empty result
    // matches no handler.
    return hdlr && hdlr->payload.size() >= 12 ? hdlr->payload.mid(8, 4) : QByteArray();
}

QByteArray fullBoxHeader(quint8 version, quint32 flags)
{
    QByteArray out;
    // The version takes the top byte and the flags the lower 24 bits: version 1 with flags 0 gives
    // 0x01000000.
    put32(out, (quint32(version) << 24) | (flags & 0xFFFFFF));
    return out;
}

const quint32 kIdentityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

// The Nero chapter list: start times in units of 100 ns, titles of at most 255 bytes.
Box neroChapterList(const QList<Chapter> &chapters)
{
    QByteArray p = fullBoxHeader(1, 0);
    put32(p, 0);
    // The count is a single byte, so chapters after the 255th are left out of this list; the text
    // track still gets them.
    const int count = std::min<int>(int(chapters.size()), 255);
    p.append(char(count));
    for (int i = 0; i < count; ++i) {
        // One millisecond is 10,000 units of 100 ns: a start of 1500 ms is stored as 15,000,000.
        put64(p, chapters.at(i).startMs * 10000);
        QByteArray title = chapters.at(i).title.toUtf8();
        // The length is a single byte too. With 254 ASCII letters and a two-byte "é", the cut at
        // 255 leaves the lead byte alone; it is dropped and 254 bytes remain.
        if (title.size() > 255) {
            title.truncate(255);
            while (!title.isEmpty() && (uchar(title.back()) & 0xC0) == 0x80) // no half character
                title.chop(1);
            if (!title.isEmpty() && uchar(title.back()) >= 0xC0)
                title.chop(1);
        }
        p.append(char(title.size()));
        p.append(title);
    }
    return leaf("chpl", p);
}

} // namespace

bool scanTopLevel(int fd, qint64 fileSize, QList<TopLevel> *atoms, qint64 *completeEnd)
{
    atoms->clear();
    qint64 pos = 0;
    while (fileSize - pos >= 8) {
        char header[16];
        // pread leaves the descriptor's file position alone. A short read counts as a failure.
        if (::pread(fd, header, 8, pos) != 8)
            return false;
        quint64 size = be32(header);
        qint64 headerSize = 8;
        // Only a free atom may run past the end: a save's append starts as one. Any other
        // atom that does is a damaged or cut-short file, and nothing can be appended to it.
        const bool isFree = QByteArray(header + 4, 4) == "free";
        if (size == 1) {
            if (fileSize - pos < 16 || ::pread(fd, header + 8, 8, pos + 8) != 8) {
                if (!isFree)
                    return false;
                break;
            }
            size = be64(header + 8);
            headerSize = 16;
        }
        if (size == 0) {
            // Runs to the end of the file. Zeros there are the start of an interrupted save:
            // taken as free space; anything else can't have atoms appended after it.
            if (QByteArray(header + 4, 4) != QByteArray(4, '\0'))
                return false;
            // The zeros are reported as one free atom up to the end of the file, so completeEnd
            // becomes the file size.
            atoms->append({QByteArray("free"), pos, fileSize - pos});
            pos = fileSize;
            break;
        }
        if (size < quint64(headerSize) || size > quint64(fileSize - pos)) {
            if (!isFree)
                return false;
            // pos still stands at the start of the torn atom. In a 1000-byte file with a free atom
            // at 900 that claims 500 bytes, completeEnd is 900 and the atom is not listed.
            break; // incomplete: a torn append
        }
        atoms->append({QByteArray(header + 4, 4), pos, qint64(size)});
        pos += qint64(size);
    }
    *completeEnd = pos;
    return !atoms->isEmpty();
}

// Gives the first direct child of that type. The pointer goes into the children vector, so adding
// or removing siblings can invalidate it.
Box *Box::child(const char *t)
{
    for (Box &c : children) {
        if (c.type == t)
            return &c;
    }
    return nullptr;
}

// The lookup changes nothing, so both versions can share it through the cast.
const Box *Box::child(const char *t) const { return const_cast<Box *>(this)->child(t); }

QByteArray Box::serialize() const
{
    QByteArray body;
    if (container) {
        for (const Box &c : children)
            body.append(c.serialize());
        body.append(tail);
    } else {
        body = payload;
    }
    QByteArray out;
    const quint64 size = quint64(body.size()) + 8;
    // The size counts the header, so the limit applies to body plus 8; past it the 64-bit form
    // needs 8 bytes more. An atom read with a 16-byte header that fits in 32 bits is written with
    // the short one, so a tree can come out smaller than it was read.
    if (size > 0xFFFFFFFFull) {
        put32(out, 1);
        out.append(type);
        put64(out, size + 8);
    } else {
        put32(out, quint32(size));
        out.append(type);
    }
    out.append(body);
    return out;
}

bool parse(const QByteArray &data, Box *box)
{
    if (data.size() < 8)
        return false;
    quint64 size = be32(data.constData());
    int header = 8;
    if (size == 1) {
        if (data.size() < 16)
            return false;
        size = be64(data.constData() + 8);
        header = 16;
    }
    // The data must be exactly one atom, with no bytes left over. This also refuses size 0, since
    // there are at least 8 bytes here.
    if (size != quint64(data.size()))
        return false;
    box->type = data.mid(4, 4);
    box->children.clear();
    box->tail.clear();
    box->payload.clear();
    box->container = isWalkedContainer(box->type);
    const QByteArray body = data.mid(header);
    if (!box->container) {
        box->payload = body;
        return true;
    }
    return parseChildren(body, &box->children, &box->tail);
}

// The results point into the tree, so they must be used before tracks or table atoms are added or
// removed; replaceChapters does that.
std::vector<Box *> chunkOffsetTables(Box &moov)
{
    std::vector<Box *> tables;
    for (Box &trak : moov.children) {
        if (trak.type != "trak")
            continue;
        Box *mdia = trak.child("mdia");
        Box *minf = mdia ? mdia->child("minf") : nullptr;
        Box *stbl = minf ? minf->child("stbl") : nullptr;
        if (!stbl)
            continue;
        for (Box &c : stbl->children) {
            if (c.type == "stco" || c.type == "co64")
                tables.push_back(&c);
        }
    }
    return tables;
}

bool replaceChapters(Box &moov, const QList<Chapter> &chapters, uint64_t samplesOffset, QByteArray *samples)
{
    Box *mvhd = moov.child("mvhd");
    // The refusals here and at the timescale check come before the first edit, so on false both
    // the tree and the samples are untouched.
    if (!mvhd || mvhd->payload.size() < 100 || chapters.isEmpty())
        return false;
    const bool v1 = mvhd->payload.at(0) == 1;
    const quint32 timescale = be32(mvhd->payload.constData() + (v1 ? 20 : 12));
    const quint64 movieDuration = v1 ? be64(mvhd->payload.constData() + 24) : be32(mvhd->payload.constData() + 16);
    if (timescale == 0)
        return false;
    // Movie times count in timescale units: a duration of 90,000 at timescale 600 is 150,000 ms.
    const quint64 movieMs = movieDuration * 1000 / timescale;

    // Away with the old chapter tracks and the references to them.
    std::set<quint32> chapterIds;
    for (Box &trak : moov.children) {
        Box *tref = trak.type == "trak" ? trak.child("tref") : nullptr;
        const Box *chap = tref ? tref->child("chap") : nullptr;
        // A chap reference is a plain list of 32-bit track IDs; an incomplete one at the end is
        // ignored.
        for (int i = 0; chap && i + 4 <= chap->payload.size(); i += 4)
            chapterIds.insert(be32(chap->payload.constData() + i));
    }
    std::erase_if(moov.children, [&](const Box &b) { return b.type == "trak" && chapterIds.count(trackId(b)); });
    quint32 maxId = 0;
    for (Box &trak : moov.children) {
        if (trak.type != "trak")
            continue;
        maxId = std::max(maxId, trackId(trak));
        if (Box *tref = trak.child("tref")) {
            std::erase_if(tref->children, [](const Box &b) { return b.type == "chap"; });
            // A tref is dropped once it has no references left; other kinds of reference keep it.
            if (tref->children.empty())
                std::erase_if(trak.children, [](const Box &b) { return b.type == "tref"; });
        }
    }
    // The next free track ID is the last field of mvhd in both versions, so it is found from the
    // end.
    const int nextIdOffset = mvhd->payload.size() - 4;
    // The stored value may lag behind the tracks: with 3 stored and a highest ID of 5, the new
    // track gets 6 and 7 is written back.
    const quint32 newId = std::max(be32(mvhd->payload.constData() + nextIdOffset), maxId + 1);
    char idBytes[4];
    qToBigEndian(newId + 1, idBytes);
    mvhd->payload.replace(nextIdOffset, 4, idBytes, 4);

    // The samples: a 16-bit length, the UTF-8 title, and the atom that says it is UTF-8. The
    // track starts at 0, so the first chapter also covers any time before its start.
    samples->clear();
    QByteArray stts = fullBoxHeader(0, 0), stsz = fullBoxHeader(0, 0);
    put32(stts, quint32(chapters.size()));
    put32(stsz, 0);
    put32(stsz, quint32(chapters.size()));
    quint64 totalMs = 0;
    for (int i = 0; i < chapters.size(); ++i) {
        QByteArray sample;
        // The cut keeps the byte length within the 16-bit field written before the title.
        const QByteArray title = chapters.at(i).title.toUtf8().left(0xFFFF);
        put16(sample, quint16(title.size()));
        sample.append(title);
        // The length is given because the data holds zero bytes. The literal is split because the
        // "e" of "encd" is a hex digit and would be taken into the escape before it.
        sample.append("\x00\x00\x00\x0C"
                      "encd"
                      "\x00\x00\x01\x00",
                      12);
        samples->append(sample);
        put32(stsz, quint32(sample.size()));
        // A chapter lasts until the next one starts, the last until the movie ends. Starts of 5000
        // and 60,000 ms in a movie of 150,000 ms give durations of 60,000 and 90,000. Equal starts
        // still get 1 ms, so no sample has zero length.
        const quint64 end = i + 1 < chapters.size() ? chapters.at(i + 1).startMs
                                                    : std::max<quint64>(movieMs, chapters.at(i).startMs + 1);
        const quint64 start = i == 0 ? 0 : chapters.at(i).startMs;
        const quint32 duration = quint32(std::max<quint64>(end > start ? end - start : 0, 1));
        put32(stts, 1);
        put32(stts, duration);
        totalMs += duration;
    }
    // One run describes everything: from chunk 1 on, each chunk holds all the samples and uses
    // sample description 1. So the samples must lie in the file in one piece.
    QByteArray stsc = fullBoxHeader(0, 0);
    put32(stsc, 1);
    put32(stsc, 1);
    put32(stsc, quint32(chapters.size()));
    put32(stsc, 1);
    // The end of the samples decides, not their start. The table type chosen below has to match
    // the width of the offset written here.
    const bool large = samplesOffset + quint64(samples->size()) > 0xFFFFFFFFull;
    QByteArray stco = fullBoxHeader(0, 0);
    put32(stco, 1);
    if (large)
        put64(stco, samplesOffset);
    else
        put32(stco, quint32(samplesOffset));

    // A timed-text sample entry, as ffmpeg writes for its chapter tracks.
    static const char kTextEntry[] = {
        0, 0, 0, 0,  0,   0,   0,   1, // reserved, data reference 1
        0, 0, 0, 1,  0,   0,   0,   0,   0, 0, // display flags, justification, background
        0, 0, 0, 0,  0,   0,   0,   0, // default text box
        0, 0, 0, 0,  0,   1,   0,   0,   0, 0, 0, 0, // style record
        0, 0, 0, 13, 'f', 't', 'a', 'b', 0, 1, 0, 1, 0, // font table: font 1, no name
    };
    QByteArray stsd = fullBoxHeader(0, 0);
    put32(stsd, 1);
    stsd.append(leaf("text", QByteArray(kTextEntry, sizeof kTextEntry)).serialize());

    // tkhd counts in the movie's timescale, mdhd in the track's own, which is 1000 so that the
    // stts durations are milliseconds. 150,000 ms at movie timescale 600 is 90,000 here.
    const quint64 trackDuration = totalMs * timescale / 1000;
    QByteArray tkhd = fullBoxHeader(0, 0x000002); // in the movie, not enabled for playback
    put32(tkhd, 0);
    put32(tkhd, 0);
    put32(tkhd, newId);
    put32(tkhd, 0);
    // Version 0 has a 32-bit duration, so a longer one is held at the maximum instead of wrapping
    // round.
    put32(tkhd, quint32(std::min<quint64>(trackDuration, 0xFFFFFFFFull)));
    put64(tkhd, 0);
    put16(tkhd, 0); // layer
    put16(tkhd, 0); // alternate group
    put16(tkhd, 0); // volume
    put16(tkhd, 0);
    for (quint32 m : kIdentityMatrix)
        put32(tkhd, m);
    put32(tkhd, 0);
    put32(tkhd, 0);

    QByteArray mdhd = fullBoxHeader(0, 0);
    put32(mdhd, 0);
    put32(mdhd, 0);
    put32(mdhd, 1000);
    put32(mdhd, quint32(std::min<quint64>(totalMs, 0xFFFFFFFFull)));
    // Three letters of 5 bits each, counted from a = 1: 21, 14 and 4.
    put16(mdhd, 0x55C4); // "und"
    put16(mdhd, 0);

    QByteArray hdlr = fullBoxHeader(0, 0);
    put32(hdlr, 0);
    hdlr.append("text", 4);
    hdlr.append(QByteArray(12, '\0'));
    // The 9 bytes include the terminating zero.
    hdlr.append("Chapters\0", 9);

    QByteArray gmin = fullBoxHeader(0, 0);
    put16(gmin, 0x40);
    put16(gmin, 0x8000);
    put16(gmin, 0x8000);
    put16(gmin, 0x8000);
    put16(gmin, 0);
    put16(gmin, 0);
    QByteArray textMatrix;
    for (quint32 m : kIdentityMatrix)
        put32(textMatrix, m);

    QByteArray dref = fullBoxHeader(0, 0);
    put32(dref, 1);
    // Flag 1 says that the media data is in this same file, so no address follows. The sample
    // entry's data reference 1 means this entry.
    dref.append(leaf("url ", fullBoxHeader(0, 1)).serialize());

    Box trak = container("trak", {});
    trak.children.push_back(leaf("tkhd", tkhd));
    trak.children.push_back(
        container("mdia",
                  {leaf("mdhd", mdhd), leaf("hdlr", hdlr),
                   container("minf",
                             {container("gmhd", {leaf("gmin", gmin), leaf("text", textMatrix)}),
                              container("dinf", {leaf("dref", dref)}),
                              container("stbl",
                                        {leaf("stsd", stsd), leaf("stts", stts), leaf("stsc", stsc), leaf("stsz", stsz),
                                         leaf(large ? "co64" : "stco", stco)})})}));

    // Every picture and sound track points at the new one.
    QByteArray chapRef;
    put32(chapRef, newId);
    for (Box &t : moov.children) {
        if (t.type != "trak")
            continue;
        const QByteArray handler = handlerType(t);
        if (handler != "vide" && handler != "soun")
            continue;
        Box *tref = t.child("tref");
        if (!tref) {
            auto at = std::find_if(t.children.begin(), t.children.end(), [](const Box &b) { return b.type == "tkhd"; });
            // The insertion can move the children, so the pointer is taken from the iterator it
            // returns. tref goes right after tkhd, or first when there is none.
            tref = &*t.children.insert(at == t.children.end() ? t.children.begin() : at + 1, container("tref", {}));
        }
        tref->children.push_back(leaf("chap", chapRef));
    }
    auto lastTrak
        = std::find_if(moov.children.rbegin(), moov.children.rend(), [](const Box &b) { return b.type == "trak"; });
    // base() of the reverse iterator is the place just after the last track: with mvhd, trak,
    // trak, udta the new track goes before udta.
    moov.children.insert(lastTrak == moov.children.rend() ? moov.children.end() : lastTrak.base(), std::move(trak));

    // Looked up only now, because inserting the track can move the atoms of the movie.
    Box *udta = moov.child("udta");
    if (!udta) {
        moov.children.push_back(container("udta", {}));
        udta = &moov.children.back();
    }
    std::erase_if(udta->children, [](const Box &b) { return b.type == "chpl"; });
    // As a child it is written ahead of the tail, so it stays in front of a QuickTime terminator.
    udta->children.insert(udta->children.begin(), neroChapterList(chapters));
    return true;
}

} // namespace Mp4Atoms
