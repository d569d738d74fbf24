// Placeholder until the track writers land.
#include "platform/reelcore/FFSubtitleTrack.h"

namespace {
// Fills in the error when the caller passed somewhere to put it and returns false either way, so a
// caller can return this result directly. A null pointer only means that no details are wanted.
bool notYet(Error *error)
{
    if (error)
        *error = Error::make(Error::mediaDomain(), 1, QStringLiteral("Not implemented"));
    return false;
}
}

bool FFSubtitleTrack::exportToSRT(const QString &, Error *error) const { return notYet(error); }
bool FFSubtitleTrack::exportToSTL(const QString &, Error *error) const { return notYet(error); }
bool FFSubtitleTrack::exportTo3GPP(const QString &, Error *error) const { return notYet(error); }
bool FFSubtitleTrack::exportToITT(const QString &, Error *error) const { return notYet(error); }
bool FFSubtitleTrack::exportToWebVTT(const QString &, Error *error) const { return notYet(error); }
