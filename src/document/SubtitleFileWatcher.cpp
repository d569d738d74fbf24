/*
 * Keeps a QFileSystemWatcher in step with the subtitle files of the document's tracks and turns
 * its notices into re-reads. A notice puts the path in m_pending and restarts the single-shot
 * timer; when that runs out, flush() has the files that are there read again and starts the timer
 * once more for those that are missing. m_tracked holds the wanted paths, which can include some
 * that are not being watched at the moment.
 */
#include "document/SubtitleFileWatcher.h"

#include "document/Document.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

SubtitleFileWatcher::SubtitleFileWatcher(Document *document, QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_watcher(new QFileSystemWatcher(this))
    , m_quietTimer(new QTimer(this))
{
    m_quietTimer->setSingleShot(true);
    m_quietTimer->setInterval(quietTimeMs);
    connect(m_quietTimer, &QTimer::timeout, this, &SubtitleFileWatcher::flush);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SubtitleFileWatcher::fileChanged);
    if (FFAsset *asset = m_document->asset())
        connect(asset, &FFAsset::subtitleTracksChanged, this, &SubtitleFileWatcher::updateWatchedFiles);
    updateWatchedFiles();
}

SubtitleFileWatcher::~SubtitleFileWatcher() = default;

QStringList SubtitleFileWatcher::watchedFiles() const { return m_watcher->files(); }

void SubtitleFileWatcher::updateWatchedFiles()
{
    QSet<QString> wanted;
    if (FFAsset *asset = m_document->asset()) {
        for (const FFSubtitleTrackPtr &track : asset->subtitleTracks()) {
            if (track && !track->embedded() && !track->filePath().isEmpty())
                wanted.insert(track->filePath());
        }
    }
    for (const QString &path : m_tracked - wanted) {
        m_watcher->removePath(path);
        m_pending.remove(path);
    }
    m_tracked = wanted;
    const QStringList watched = m_watcher->files();
    for (const QString &path : wanted) {
        // addPath() fails on a missing file, so such a file is left unwatched; the next update
        // tries it again.
        if (!watched.contains(path) && QFileInfo::exists(path))
            m_watcher->addPath(path);
    }
}

void SubtitleFileWatcher::fileChanged(const QString &path)
{
    if (!m_tracked.contains(path))
        return;
    m_pending.insert(path);
    m_absentChecks = 0;
    m_quietTimer->start();
}

void SubtitleFileWatcher::flush()
{
    bool waiting = false;
    const QSet<QString> pending = m_pending;
    for (const QString &path : pending) {
        if (!QFileInfo(path).isFile()) {
            // Removed, perhaps to be written back: look again a little later.
            waiting = true;
            continue;
        }
        m_pending.remove(path);
        // A file replaced by another of the same name is no longer watched.
        if (!m_watcher->files().contains(path))
            m_watcher->addPath(path);
        m_document->subtitleFileChanged(path);
        Q_EMIT fileReread(path);
    }
    // One missing file keeps the timer going: with 250 ms and 20 checks, the twentieth flush,
    // about 5 seconds after the last notice, gives it up.
    if (waiting && ++m_absentChecks < maximumAbsentChecks) {
        m_quietTimer->start();
        return;
    }
    m_pending.clear();
    m_absentChecks = 0;
}
