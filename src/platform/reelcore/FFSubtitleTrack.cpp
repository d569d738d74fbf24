#include "platform/reelcore/FFSubtitleTrack.h"

#include "platform/reelcore/FFLanguages.h"

FFSubtitleTrack::FFSubtitleTrack()
    : subtitleStyle(FFSubtitleStyle::defaultSubtitleStyle())
{
}

QString FFSubtitleTrack::language() const
{
    if (languageCode.isEmpty())
        return {};
    return languageDisplayName(languageCode);
}

QString FFSubtitleTrack::languageCodeISO6392() const
{
    const FFLanguageRecord *rec = lang_for_code_s(languageCode);
    return rec ? rec->code3b : QString();
}
