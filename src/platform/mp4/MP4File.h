#pragma once
// The MP4 tagging layer: opens an exported MP4 file, takes metadata items, artwork and
// chapters, and writes them into the file in place (whole or not at all).
// save() may run on a worker thread; the delegate is called on that thread.
#include "platform/system/Error.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class MP4ChapterItem {
public:
    uint64_t timestamp = 0; // start, milliseconds
    QString title;
    void setTimestamp(uint64_t ms) { timestamp = ms; }
    void setTitle(const QString &t) { title = t; }
};

// Absent optionals and empty strings/lists are left out of the file.
struct MP4Metadata {
    std::optional<int> type; // media kind code (stik): 9 movie, 10 TV show, 1 music, 6 music video, 11 booklet...
    std::optional<bool> hd;
    QString name;
    QString longDescription;
    QString shortDescription;
    QStringList cast;
    QStringList directors;
    QStringList producers;
    QStringList screenwriters;
    QString studio;
    QString genre;
    QByteArray artwork; // encoded image (JPEG or PNG)
    QString releaseDate;
    QString show;
    std::optional<int> season;
    std::optional<int> episode;
    QString contentRating;

    void setType(int v) { type = v; }
    void setHd(bool v) { hd = v; }
    void setName(const QString &v) { name = v; }
    void setLongDescription(const QString &v) { longDescription = v; }
    void setShortDescription(const QString &v) { shortDescription = v; }
    void setCast(const QStringList &v) { cast = v; }
    void setDirectors(const QStringList &v) { directors = v; }
    void setProducers(const QStringList &v) { producers = v; }
    void setScreenwriters(const QStringList &v) { screenwriters = v; }
    void setStudio(const QString &v) { studio = v; }
    void setGenre(const QString &v) { genre = v; }
    void setArtwork(const QByteArray &v) { artwork = v; }
    void setReleaseDate(const QString &v) { releaseDate = v; }
    void setShow(const QString &v) { show = v; }
    void setSeason(int v) { season = v; }
    void setEpisode(int v) { episode = v; }
    void setContentRating(const QString &v) { contentRating = v; }
};

class MP4FileDelegate {
public:
    virtual ~MP4FileDelegate() = default;
    virtual void progressChanged(double progress) = 0; // 0..1 while saving
};

class MP4File {
public:
    // Null with `error` for a file that can't be read as MP4.
    static std::unique_ptr<MP4File> initWithFilePath(const QString &path, Error *error);
    ~MP4File();

    QString filePath() const;
    QSize videoSize() const;
    MP4Metadata &metadata();
    void setDelegate(MP4FileDelegate *delegate);
    void setChapters(const QList<MP4ChapterItem> &chapters);

    // Writes the changes into the file in place, whole or not at all, without a copy of the
    // media data: a new movie header (with the tags, and new chapters as a QuickTime chapter
    // track and a Nero chapter list) is appended, and a single four-byte write then turns the
    // old header into free space. Until that write the file plays with its old tags, after it
    // with the new ones; the old header's bytes stay behind as free space. Without new
    // chapters, or with the chapters the file already has, the chapters stay as they are.
    // False with `error` when it fails; the file is then as it was, except when only the last
    // flush to disk fails: the new tags are then in force but may not have reached the disk.
    bool save(Error *error);

    // The points of save() at which a test may stop the process.
    enum class SaveStep { BeforeAppend, MidAppend, AfterAppend, AfterSwitch };
    using SaveHook = std::function<void(SaveStep)>;
    static void setSaveHookForTesting(SaveHook hook);

    // The iTunes content-rating text ("mpaa|PG-13|300|", "us-tv|TV-14|500|") for a rating;
    // `mediaKind` (the stik code) picks the television scheme for ratings it doesn't know.
    static QString contentRatingText(const QString &rating, int mediaKind);

private:
    MP4File();
    static SaveHook s_saveHook;
    struct Private;
    std::unique_ptr<Private> d;
};
