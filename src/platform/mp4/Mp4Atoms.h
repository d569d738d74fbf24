#pragma once
// The few pieces of the MP4 box structure that saving in place needs: the top-level atoms of
// a file, the movie atom as an editable tree, and a QuickTime chapter track. Plain data, any
// thread.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace Mp4Atoms {

// One top-level atom of a file.
struct TopLevel {
    QByteArray type;
    qint64 offset = 0;
    qint64 size = 0; // header included
};

// The complete top-level atoms of the file behind `fd`, in order. `completeEnd` is where the
// last complete atom ends (the file size unless a free atom runs past the end, as a torn
// append leaves it). False when the file does not start with an atom, another atom runs past
// the end (a cut-short file) or an atom runs to the end of the file (size 0).
bool scanTopLevel(int fd, qint64 fileSize, QList<TopLevel> *atoms, qint64 *completeEnd);

// An atom whose children are parsed when its type is a container the editor walks.
struct Box {
    QByteArray type;
    QByteArray payload; // a leaf's content (after the header)
    std::vector<Box> children;
    bool container = false;
    QByteArray tail; // bytes after the last child (QuickTime's zero terminator)

    Box *child(const char *type);
    const Box *child(const char *type) const;
    QByteArray serialize() const;
};

// Parses one atom (header included) from `data`; false when its sizes don't add up.
bool parse(const QByteArray &data, Box *box);

// The chunk-offset tables (stco or co64) of every track, in order of appearance.
std::vector<Box *> chunkOffsetTables(Box &moov);

struct Chapter {
    uint64_t startMs = 0;
    QString title;
};

// Replaces the movie's chapters: removes the tracks any "chap" reference points to and those
// references, then adds a text track with one sample per chapter and points every other
// track at it, and writes the same list as a Nero chapter list (udta/chpl). The samples are
// returned in `samples`, to be written at file offset `samplesOffset` (the chunk offset of the
// new track). `chapters` must be sorted and not empty.
bool replaceChapters(Box &moov, const QList<Chapter> &chapters, uint64_t samplesOffset, QByteArray *samples);

} // namespace Mp4Atoms
