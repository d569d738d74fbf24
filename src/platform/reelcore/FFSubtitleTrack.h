#pragma once
// A subtitle track: the ordered cues of one file or embedded stream, with its language,
// encoding and style. Shared by reference between a document, its asset and export jobs.
#include "platform/reelcore/BitmapSubtitles.h"
#include "platform/reelcore/FFSubtitleItem.h"
#include "platform/reelcore/FFSubtitleStyle.h"
#include "platform/reelcore/StyledScript.h"

#include <QList>
#include <QString>

#include <memory>

// What a track holds: text cues drawn by our text layer, a styled script drawn by libass (it
// keeps its plain cues too, for everything that reads cues), or bitmap pictures.
enum class SubtitleKind { TextCues, StyledScript, BitmapPictures };

class FFSubtitleTrack {
public:
    FFSubtitleTrack();

    bool embedded = false;
    QString filePath;
    QString languageCode; // two-letter ISO 639-1 code as a rule; empty when unknown
    int streamIndex = -1;
    int encoding = -1;    // encoding number, -1 not determined
    bool loading = false;
    QList<FFSubtitleItemPtr> subtitlesArray;
    FFSubtitleStylePtr subtitleStyle;
    SubtitleKind kind = SubtitleKind::TextCues;
    StyledScriptPtr styledScript;       // StyledScript kind
    BitmapSubtitlesPtr bitmapSubtitles; // BitmapPictures kind
    bool forced = false;                // the track is marked forced
    QString kindName;                   // "PGS", "VobSub", "DVB" for bitmap tracks; empty otherwise
    bool forcedOnly = false;            // bitmap tracks: only the pictures marked forced are shown

    // Display name of languageCode in the user's language; empty without a code.
    QString language() const;
    // Three-letter (bibliographic) ISO 639-2 code; empty when unknown.
    QString languageCodeISO6392() const;
};

using FFSubtitleTrackPtr = std::shared_ptr<FFSubtitleTrack>;
