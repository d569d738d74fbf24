#pragma once
// A subtitle track: the ordered cues (or the styled script, or the pictures) of one file or
// embedded stream, with its language, encoding and style. Immutable once made, so a document,
// its windows and export jobs share one by pointer without a lock: a change (a new language,
// a new style, the file read again) makes a new version of the track, which the document puts
// in the old one's place. Versions of one track keep its id().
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

class FFSubtitleTrack;
using FFSubtitleTrackPtr = std::shared_ptr<const FFSubtitleTrack>;

// Where a track comes from and how it is shown, whatever its kind: the fields every
// FFSubtitleTrack::make* function starts from.
struct FFSubtitleTrackInit {
    bool embedded = false; // a stream of the movie file (filePath is the movie's)
    QString filePath;
    QString languageCode; // two-letter ISO 639-1 code as a rule; empty when unknown
    int streamIndex = -1; // embedded tracks: the stream's index in the container
    int encoding = -1; // encoding number, -1 not determined
    bool loading = false;
    FFSubtitleStyleConstPtr subtitleStyle; // null: a default style of the track's own
    bool forced = false; // the track is marked forced
    bool forcedOnly = false; // bitmap tracks: only the pictures marked forced are shown
};

class FFSubtitleTrack {
public:
    // A track of plain text cues (today's kind), drawn by our text layer.
    static FFSubtitleTrackPtr makeTextCues(const FFSubtitleTrackInit &init, const QList<FFSubtitleItemPtr> &cues);
    // A styled script (ASS/SSA) drawn by libass; `cues` are its events as plain cues, for
    // everything that reads cues (track export, conversions).
    static FFSubtitleTrackPtr makeStyledScript(const FFSubtitleTrackInit &init, const StyledScriptPtr &script,
                                               const QList<FFSubtitleItemPtr> &cues);
    // Bitmap pictures (PGS, VobSub, DVB); `kindName` is "PGS", "VobSub" or "DVB".
    static FFSubtitleTrackPtr makeBitmapPictures(const FFSubtitleTrackInit &init, const BitmapSubtitlesPtr &pictures,
                                                 const QString &kindName);

    // New versions of this track (the same id) with one thing changed. Only the document that
    // holds the track puts a version in its place; anyone else gets a detached copy.
    FFSubtitleTrackPtr withLanguageCode(const QString &code) const;
    FFSubtitleTrackPtr withSubtitleStyle(const FFSubtitleStyleConstPtr &style) const;
    // Other cues (re-timed ones) for a text-cue track.
    FFSubtitleTrackPtr withSubtitlesArray(const QList<FFSubtitleItemPtr> &cues) const;
    FFSubtitleTrackPtr withUseFileStyles(bool use) const;
    FFSubtitleTrackPtr withForcedOnly(bool on) const;
    // This track as the next version of `previous` (the same file read again): its id.
    FFSubtitleTrackPtr asVersionOf(const FFSubtitleTrack &previous) const;

    // Stays the same across versions of one track; different for every track made.
    quint64 id() const { return m_id; }
    bool isSameTrack(const FFSubtitleTrack &other) const { return m_id == other.m_id; }

    SubtitleKind kind() const { return m_kind; }
    bool embedded() const { return m_init.embedded; }
    const QString &filePath() const { return m_init.filePath; }
    const QString &languageCode() const { return m_init.languageCode; }
    int streamIndex() const { return m_init.streamIndex; }
    int encoding() const { return m_init.encoding; }
    bool loading() const { return m_init.loading; }
    bool forced() const { return m_init.forced; }
    // Bitmap tracks: only the pictures marked forced are drawn and burned in ("Forced Only").
    bool forcedOnly() const { return m_init.forcedOnly; }
    // The style the track is drawn with; never null. Changed only as a new version.
    const FFSubtitleStyleConstPtr &subtitleStyle() const { return m_init.subtitleStyle; }
    // The cues (text cues and styled script kinds; empty for bitmap pictures). Never changed
    // once the track is made.
    const QList<FFSubtitleItemPtr> &subtitlesArray() const { return m_cues; }
    const StyledScriptPtr &styledScript() const { return m_styledScript; } // StyledScript kind
    const BitmapSubtitlesPtr &bitmapSubtitles() const { return m_bitmapSubtitles; } // BitmapPictures kind
    // StyledScript kind: drawn as the script styles it ("Use the File's Styles", the default);
    // when off, the text layer draws the cues in subtitleStyle().
    bool useFileStyles() const { return m_useFileStyles; }
    // "PGS", "VobSub", "DVB" for bitmap tracks; empty otherwise.
    const QString &kindName() const { return m_kindName; }
    // True for the kinds with cues a text format can be written from.
    bool hasTextCues() const { return m_kind != SubtitleKind::BitmapPictures; }

    // Display name of languageCode in the user's language; empty without a code.
    QString language() const;
    // Three-letter (bibliographic) ISO 639-2 code; empty when unknown.
    QString languageCodeISO6392() const;

private:
    FFSubtitleTrack() = default;
    static std::shared_ptr<FFSubtitleTrack> makeNew(SubtitleKind kind, const FFSubtitleTrackInit &init);
    std::shared_ptr<FFSubtitleTrack> version() const;

    quint64 m_id = 0;
    SubtitleKind m_kind = SubtitleKind::TextCues;
    FFSubtitleTrackInit m_init;
    QList<FFSubtitleItemPtr> m_cues;
    StyledScriptPtr m_styledScript;
    BitmapSubtitlesPtr m_bitmapSubtitles;
    QString m_kindName;
    bool m_useFileStyles = true;
};

// The first track in `preferredLanguageCode` (two- or three-letter code; a track may carry
// either), else the first track; null for no tracks.
FFSubtitleTrackPtr preferredSubtitleTrack(const QList<FFSubtitleTrackPtr> &tracks,
                                          const QString &preferredLanguageCode);
