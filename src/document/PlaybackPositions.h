#pragma once
// Where the user stopped each movie: the time to resume at, the subtitle track that was
// current and the subtitle offset, kept for the most recently closed movies in one JSON file
// in the settings folder. The oldest record goes first once the list is full. Main thread.
#include <QList>
#include <QString>

#include <optional>

class FFAsset;
class Document;
class FFSubtitleTrack;

struct PlaybackPosition {
    QString filePath; // the movie's canonical path: the record's key
    double time = 0; // seconds to resume at; 0 starts from the beginning
    QString subtitleTrackKey; // see subtitleTrackKey(); empty: no track was current
    double subtitlesTimeOffset = 0;

    bool operator==(const PlaybackPosition &) const = default;
};

class PlaybackPositions {
public:
    static constexpr int maximumCount = 500;
    // Closed this close to the beginning or the end, a movie opens again from the beginning.
    static constexpr double restartMarginSeconds = 10;

    // The records of the file at `filePath` (none when it is missing or unreadable).
    explicit PlaybackPositions(const QString &filePath);
    // "PlaybackPositions.json" in the settings folder.
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }
    // Oldest first.
    const QList<PlaybackPosition> &positions() const { return m_positions; }
    std::optional<PlaybackPosition> positionFor(const QString &filePath) const;
    // Makes `position` the newest record (replacing the movie's earlier one), drops the oldest
    // beyond the maximum, and writes the file. False when the file could not be written.
    bool remember(const PlaybackPosition &position);

    // The time to store for a movie of `duration` seconds closed at `closedAt`.
    static double resumeTime(double closedAt, double duration);
    // Names a track across runs: "stream:N" for a stream inside the movie, "file:PATH" for a
    // file; empty for none.
    static QString subtitleTrackKey(const FFSubtitleTrack *track);
    // Makes the document's track named by `key` current. False when none matches.
    static bool selectSubtitleTrack(Document *document, const QString &key);

private:
    QString m_filePath;
    QList<PlaybackPosition> m_positions;
};
