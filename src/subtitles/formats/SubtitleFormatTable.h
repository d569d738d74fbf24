#pragma once
// The format table: one row per subtitle format, with its name, file extensions, detection
// rules, reader and writer. The import chooses readers by it, the track's Export menu and
// `lumivane-cli convert` list its writers, and the routes that pick subtitle files by name take
// their extensions from it, so none of them can disagree. A new format is a new row.
//
// Built on first use; safe to read from any thread afterwards.
#include "platform/reelcore/BitmapSubtitles.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/reelcore/StyledScript.h"
#include "subtitles/formats/SubtitleFormats.h"

#include <QList>
#include <QString>
#include <QStringList>

// How a row recognises a file. The import tries the tests in this order, whatever the order of
// the rows, and the first row whose test holds reads the file:
enum class FormatTest {
    // The extension is one of the row's, before any text is read: formats read from the file
    // itself (iTunes Timed Text, bitmap pictures through libavformat) or accepted and ignored
    // (SCC). `fileHolds`, when set, must hold for the path too (a format that shares an
    // extension with another, e.g. VobSub's binary ".sub" beside SubViewer's text ".sub").
    FileExtension,
    // The first line of the decoded text starts with `text` (case-sensitive); of several rows
    // whose texts match, the longest text wins ("{QTtext" before "{").
    FirstLineStartsWith,
    // The extension is one of the row's, once no first line has decided.
    TextExtension,
    // `firstLineHolds` is true for the first line of the decoded text.
    FirstLineHolds,
};

struct FormatDetection {
    FormatTest test;
    const char *text = nullptr; // FirstLineStartsWith
    bool (*firstLineHolds)(const QString &) = nullptr; // FirstLineHolds
    bool (*fileHolds)(const QString &path) = nullptr; // FileExtension, optional
};

// What a reader is given: the file's path and, for rows that read `Lines`, the lines of its
// trimmed, decoded text.
struct FormatInput {
    QString path;
    QStringList lines;
};

// What a reader gives back. Cues for every kind (a styled script keeps its plain cues too); the
// styled script or the bitmap pictures for rows of those kinds.
struct FormatOutput {
    SubtitleList cues = {};
    QString languageTwoCharCode = {}; // when the file names its own language; empty otherwise
    StyledScriptPtr styledScript = {}; // SubtitleKind::StyledScript rows
    BitmapSubtitlesPtr bitmapSubtitles = {}; // SubtitleKind::BitmapPictures rows
    QString kindName = {}; // "PGS", "VobSub"…; empty for text
    int unreadTimingLines = 0; // lines that looked like timing lines but were not read
    QString refusal = {}; // why the file can't be read, in the user's words; empty: none
};

enum class FormatReading {
    Lines, // the reader takes the decoded lines
    File, // the reader opens the file itself; no text is decoded
    Ignored, // the file is accepted and ignored: neither a track nor a rejection
};

using FormatReader = FormatOutput (*)(const FormatInput &);
using FormatWriter = bool (*)(const FFSubtitleTrack &track, const QString &path, Error *error);

struct SubtitleFormat {
    const char *name; // as menus show it, translated in the "SubtitleFormat" context
    SubtitleKind kind = SubtitleKind::TextCues; // what a file of this format becomes
    QStringList extensions = {}; // lower case, without the dot; a writer proposes the first
    QList<FormatDetection> detection = {}; // none: never chosen for reading
    FormatReading reading = FormatReading::Lines;
    FormatReader read = nullptr; // null: recognised only to be refused as an unknown format
    FormatWriter write = nullptr; // null: not written
    int exportPosition = 0; // place in the track's Export menu (1, 2…); 0: not offered to export
    const char *iconType = nullptr; // file type of the Export menu's icon; null: the first extension

    // Offered to export a track: in the Export menu and to `lumivane-cli convert`.
    bool canExport() const { return exportPosition > 0 && write; }
    // Its extensions name subtitle files: rows that read (and don't ignore) files.
    bool namesSubtitleFiles() const { return read && reading != FormatReading::Ignored; }
    QString menuIconType() const;
    // The name in the user's language.
    QString displayName() const;
};

// Every row, in the order of the extensions they name (srt, vtt, sub, itt, stl, ass, ssa, sbv).
const QList<SubtitleFormat> &subtitleFormats();

// The row chosen by the extension alone (FileExtension), before any text is read; null when
// none holds and the text decides. `extension` is lower case.
const SubtitleFormat *formatForFile(const QString &path, const QString &extension);
// The row chosen by the decoded text's first line and the extension (the other three tests, in
// order); null for an unknown format.
const SubtitleFormat *formatForText(const QString &firstLine, const QString &extension);

// The rows a track can be exported with, in Export menu order.
QList<const SubtitleFormat *> exportableFormats();
// The exportable row one of whose extensions is `extension` (lower case); null when none.
const SubtitleFormat *exportFormatForExtension(const QString &extension);
