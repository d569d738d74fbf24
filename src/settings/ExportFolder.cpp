/*
 * Converts the export folder between a local path and the encoded file URL kept in the settings,
 * and can put the default folder back. Restoring the default goes from path to created folder to
 * stored URL.
 */
#include "settings/ExportFolder.h"

#include "settings/Settings.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace {
Q_LOGGING_CATEGORY(lcSettings, "lumivane.settings")
}

QString defaultExportDirPath()
{
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty())
        movies = QDir::homePath() + QStringLiteral("/Videos");
    return QDir::cleanPath(movies + QStringLiteral("/Lumivane"));
}

QByteArray encodeExportDirURL(const QString &folder) { return QUrl::fromLocalFile(folder).toEncoded(); }

QString decodeExportDirURL(const QByteArray &data)
{
    const QUrl url = QUrl::fromEncoded(data, QUrl::StrictMode);
    // Invalid or non-file URLs, such as an http one, give an empty string.
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
}

QUrl defaultExportDir(Settings &settings)
{
    const QString folder = defaultExportDirPath();
    // A failure is only logged: the path is still stored and returned, so callers can't take the
    // result as proof the folder exists.
    if (!QDir().mkpath(folder))
        qCWarning(lcSettings, "Could not create the export folder %s", qPrintable(folder));
    settings.setValue(SettingsKeys::exportDirURLAsData, encodeExportDirURL(folder));
    settings.remove(SettingsKeys::bookmarkData);
    return QUrl::fromLocalFile(folder);
}

QUrl defaultExportDir() { return defaultExportDir(Settings::instance()); }
