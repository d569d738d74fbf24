#pragma once
// One error shape for every subsystem: a domain, an integer code and user information
// under the keys below. Nothing throws across subsystems; failures are returned as values.
#include <QString>
#include <QVariantMap>

struct Error {
    QString domain;
    int code = 0;
    QVariantMap userInfo;

    static inline const QString LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
    static inline const QString LocalizedRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");
    static inline const QString FilePathKey = QStringLiteral("NSFilePath");
    static inline const QString UnderlyingMessageKey = QStringLiteral("UnderlyingMessage");
    // A summary's own errors, one for each thing that failed (a list of Error values).
    static inline const QString UnderlyingErrorsKey = QStringLiteral("UnderlyingErrors");

    static Error make(const QString &domain, int code, const QString &description,
                      const QString &recoverySuggestion = {}, const QString &filePath = {});

    QString localizedDescription() const { return userInfo.value(LocalizedDescriptionKey).toString(); }
    QString localizedRecoverySuggestion() const { return userInfo.value(LocalizedRecoverySuggestionKey).toString(); }
    QString filePath() const { return userInfo.value(FilePathKey).toString(); }
    bool isNull() const { return domain.isEmpty() && code == 0 && userInfo.isEmpty(); }

    // The application's, the media layer's and the OS-status error domains (build settings).
    static QString appDomain();
    static QString mediaDomain();
    static QString osStatusDomain();
};
Q_DECLARE_METATYPE(Error)
