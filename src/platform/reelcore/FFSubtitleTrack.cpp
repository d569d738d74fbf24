/*
 * Creates subtitle tracks, derives changed versions of them and picks one by language. The make
 * functions go through makeNew, which assigns a new id and makes sure there is a style. The with
 * functions copy the track through version(), change one member while the copy is still private,
 * and return it as a pointer to const. An existing track is never modified, so readers need no
 * lock.
 */
#include "platform/reelcore/FFSubtitleTrack.h"

#include "platform/reelcore/FFLanguages.h"

#include <atomic>

namespace {

// The atomic counter keeps ids distinct when tracks are made on several threads. The first id is
// 1; they are unique within one run of the process only.
quint64 nextTrackId()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

std::shared_ptr<FFSubtitleTrack> FFSubtitleTrack::makeNew(SubtitleKind kind, const FFSubtitleTrackInit &init)
{
    // Plain new is used because the constructor is private and std::make_shared could not call it.
    std::shared_ptr<FFSubtitleTrack> track(new FFSubtitleTrack);
    track->m_id = nextTrackId();
    track->m_kind = kind;
    track->m_init = init;
    // Together with the same check in withSubtitleStyle, this keeps subtitleStyle() from ever
    // being null.
    if (!track->m_init.subtitleStyle)
        track->m_init.subtitleStyle = FFSubtitleStyle::defaultSubtitleStyle();
    return track;
}

FFSubtitleTrackPtr FFSubtitleTrack::makeTextCues(const FFSubtitleTrackInit &init, const QList<FFSubtitleItemPtr> &cues)
{
    std::shared_ptr<FFSubtitleTrack> track = makeNew(SubtitleKind::TextCues, init);
    track->m_cues = cues;
    return track;
}

FFSubtitleTrackPtr FFSubtitleTrack::makeStyledScript(const FFSubtitleTrackInit &init, const StyledScriptPtr &script,
                                                     const QList<FFSubtitleItemPtr> &cues)
{
    std::shared_ptr<FFSubtitleTrack> track = makeNew(SubtitleKind::StyledScript, init);
    track->m_styledScript = script;
    track->m_cues = cues;
    return track;
}

FFSubtitleTrackPtr FFSubtitleTrack::makeBitmapPictures(const FFSubtitleTrackInit &init,
                                                       const BitmapSubtitlesPtr &pictures, const QString &kindName)
{
    std::shared_ptr<FFSubtitleTrack> track = makeNew(SubtitleKind::BitmapPictures, init);
    track->m_bitmapSubtitles = pictures;
    track->m_kindName = kindName;
    return track;
}

// The copy includes m_id, which is what makes it a version of this track and not a new one. The
// mutable pointer stays within this class.
std::shared_ptr<FFSubtitleTrack> FFSubtitleTrack::version() const
{
    return std::shared_ptr<FFSubtitleTrack>(new FFSubtitleTrack(*this));
}

FFSubtitleTrackPtr FFSubtitleTrack::withLanguageCode(const QString &code) const
{
    std::shared_ptr<FFSubtitleTrack> track = version();
    track->m_init.languageCode = code;
    return track;
}

FFSubtitleTrackPtr FFSubtitleTrack::withSubtitlesArray(const QList<FFSubtitleItemPtr> &cues) const
{
    std::shared_ptr<FFSubtitleTrack> track = version();
    track->m_cues = cues;
    return track;
}

FFSubtitleTrackPtr FFSubtitleTrack::withSubtitleStyle(const FFSubtitleStyleConstPtr &style) const
{
    std::shared_ptr<FFSubtitleTrack> track = version();
    track->m_init.subtitleStyle = style ? style : FFSubtitleStyle::defaultSubtitleStyle();
    return track;
}

FFSubtitleTrackPtr FFSubtitleTrack::withUseFileStyles(bool use) const
{
    std::shared_ptr<FFSubtitleTrack> track = version();
    track->m_useFileStyles = use;
    return track;
}

FFSubtitleTrackPtr FFSubtitleTrack::withForcedOnly(bool on) const
{
    std::shared_ptr<FFSubtitleTrack> track = version();
    track->m_init.forcedOnly = on;
    return track;
}

// Only the id comes from `previous`. Language, style and useFileStyles stay those of this track,
// so a caller wanting the old settings has to carry them over.
FFSubtitleTrackPtr FFSubtitleTrack::asVersionOf(const FFSubtitleTrack &previous) const
{
    std::shared_ptr<FFSubtitleTrack> track = version();
    track->m_id = previous.m_id;
    return track;
}

QString FFSubtitleTrack::language() const
{
    if (m_init.languageCode.isEmpty())
        return {};
    return languageDisplayName(m_init.languageCode);
}

QString FFSubtitleTrack::languageCodeISO6392() const
{
    const FFLanguageRecord *rec = lang_for_code_s(m_init.languageCode);
    return rec ? rec->code3b : QString();
}

FFSubtitleTrackPtr preferredSubtitleTrack(const QList<FFSubtitleTrackPtr> &tracks, const QString &preferredLanguageCode)
{
    if (tracks.isEmpty())
        return nullptr;
    const QString preferred = preferredLanguageCode.trimmed();
    const FFLanguageRecord *want = preferred.isEmpty() ? nullptr : lang_for_code_s(preferred);
    // The direct comparison comes first, so a code without a language record can still match
    // itself. The record comparison requires `want`, since two unknown codes would otherwise match
    // as two nulls.
    auto matches = [&](const FFSubtitleTrackPtr &track) {
        if (!track || preferred.isEmpty() || track->languageCode().isEmpty())
            return false;
        if (track->languageCode().compare(preferred, Qt::CaseInsensitive) == 0)
            return true;
        // A track may still carry the file's three-letter code.
        return want && lang_for_code_s(track->languageCode()) == want;
    };
    // List order decides between several tracks in the same language.
    for (const FFSubtitleTrackPtr &track : tracks) {
        if (matches(track))
            return track;
    }
    return tracks.first();
}
