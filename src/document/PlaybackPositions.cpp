/*
 * Keeps a list of playback positions by movie path, loaded from a JSON file on construction and
 * written back whole by each remember(). The list runs from oldest to newest, so trimming to the
 * maximum count takes from the front. Other functions work out where to resume and turn a subtitle
 * track into a text key that can be stored and matched again later.
 */
#include "document/PlaybackPositions.h"

#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "platform/system/Logging.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
const QString kFile = QStringLiteral("file");
const QString kTime = QStringLiteral("time");
const QString kSubtitleTrack = QStringLiteral("subtitleTrack");
const QString kOffset = QStringLiteral("subtitlesTimeOffset");
} // namespace

PlaybackPositions::PlaybackPositions(const QString &filePath)
    : m_filePath(filePath)
{
    QFile file(filePath);
    // A file that can't be opened leaves the list empty; unreadable JSON does the same, as it
    // yields an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        PlaybackPosition position;
        position.filePath = record.value(kFile).toString();
        if (position.filePath.isEmpty())
            continue;
        // A missing or non-numeric time reads as 0, and a negative one is raised to 0.
        position.time = std::max(0.0, record.value(kTime).toDouble());
        position.subtitleTrackKey = record.value(kSubtitleTrack).toString();
        position.subtitlesTimeOffset = record.value(kOffset).toDouble();
        m_positions.append(position);
    }
    while (m_positions.size() > maximumCount)
        m_positions.removeFirst();
}

QString PlaybackPositions::defaultFilePath()
{
    return QDir(Settings::configDir()).filePath(QStringLiteral("PlaybackPositions.json"));
}

std::optional<PlaybackPosition> PlaybackPositions::positionFor(const QString &filePath) const
{
    for (const PlaybackPosition &position : m_positions) {
        if (position.filePath == filePath)
            return position;
    }
    return std::nullopt;
}

bool PlaybackPositions::remember(const PlaybackPosition &position)
{
    // Removing the old entry and appending the new one moves the movie to the newest end, so it is
    // trimmed last.
    m_positions.removeIf([&](const PlaybackPosition &p) { return p.filePath == position.filePath; });
    m_positions.append(position);
    while (m_positions.size() > maximumCount)
        m_positions.removeFirst();

    QJsonArray records;
    for (const PlaybackPosition &p : std::as_const(m_positions)) {
        QJsonObject record{{kFile, p.filePath}, {kTime, p.time}};
        // Default values are left out, since loading turns a missing key back into the same
        // default.
        if (!p.subtitleTrackKey.isEmpty())
            record.insert(kSubtitleTrack, p.subtitleTrackKey);
        if (p.subtitlesTimeOffset != 0)
            record.insert(kOffset, p.subtitlesTimeOffset);
        records.append(record);
    }
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // QSaveFile replaces the old file only on commit, so a failed write leaves it intact. The list
    // in memory keeps the new position even then.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(records).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        qCWarning(lcDocument, "Could not write %s: %s", qPrintable(m_filePath), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

double PlaybackPositions::resumeTime(double closedAt, double duration)
{
    // Written as a negation so that NaN, which fails each comparison, also restarts from 0.
    if (!(closedAt >= restartMarginSeconds))
        return 0;
    // A duration of 0 or less skips this test. If the margin were 10, a 100 second movie closed at
    // 95 would restart, and one closed at 50 would resume there.
    if (duration > 0 && duration - closedAt < restartMarginSeconds)
        return 0;
    return closedAt;
}

QString PlaybackPositions::subtitleTrackKey(const FFSubtitleTrack *track)
{
    if (!track)
        return {};
    // Stream 3 of the movie gives `stream:3`; the prefix keeps such keys apart from those of
    // subtitle files.
    if (track->embedded())
        return QStringLiteral("stream:%1").arg(track->streamIndex());
    if (!track->filePath().isEmpty())
        return QStringLiteral("file:") + track->filePath();
    return {};
}

// Compares keys made afresh from the asset's tracks and selects the first match. Without a match
// the current selection stays. An empty key is refused, as tracks with neither stream nor file
// share it.
bool PlaybackPositions::selectSubtitleTrack(Document *document, const QString &key)
{
    FFAsset *asset = document ? document->asset() : nullptr;
    if (!asset || key.isEmpty())
        return false;
    for (const FFSubtitleTrackPtr &track : asset->subtitleTracks()) {
        if (subtitleTrackKey(track.get()) == key) {
            document->setCurrentSubtitleTrack(track);
            return true;
        }
    }
    return false;
}
