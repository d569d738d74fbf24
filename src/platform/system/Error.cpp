/*
 * Builds error values that keep their optional texts in a keyed map, and supplies the domain
 * names, which are fixed at build time.
 */
#include "platform/system/Error.h"

#include "BuildConfig.h"

Error Error::make(const QString &domain, int code, const QString &description, const QString &recoverySuggestion,
                  const QString &filePath)
{
    Error e;
    e.domain = domain;
    e.code = code;
    // An empty argument adds no key, so a missing text shows as an absent entry rather than an
    // empty one.
    if (!description.isEmpty())
        e.userInfo.insert(LocalizedDescriptionKey, description);
    if (!recoverySuggestion.isEmpty())
        e.userInfo.insert(LocalizedRecoverySuggestionKey, recoverySuggestion);
    if (!filePath.isEmpty())
        e.userInfo.insert(FilePathKey, filePath);
    return e;
}

QString Error::appDomain() { return QStringLiteral(LUMIVANE_APP_ERROR_DOMAIN); }
QString Error::mediaDomain() { return QStringLiteral(LUMIVANE_MEDIA_ERROR_DOMAIN); }
QString Error::osStatusDomain() { return QStringLiteral(LUMIVANE_OSSTATUS_ERROR_DOMAIN); }
