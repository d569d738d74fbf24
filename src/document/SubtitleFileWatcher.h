#pragma once
// Watches the files of a document's subtitle tracks and has the document read a file again
// when it changes on disk. Bursts of change notices (an editor's save) become one re-read after
// a short quiet time; a file removed and written back under the same name still counts.
// Main thread.
#include <QObject>
#include <QSet>
#include <QString>

class Document;
class QFileSystemWatcher;
class QTimer;

class SubtitleFileWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int quietTimeMs = 250;
    // How long a removed file may stay away before it is given up.
    static constexpr int maximumAbsentChecks = 20;

    explicit SubtitleFileWatcher(Document *document, QObject *parent = nullptr);
    ~SubtitleFileWatcher() override;

    // The files watched: those of the asset's tracks that came from files.
    QStringList watchedFiles() const;
    // Follows the asset's track list (called on its changes).
    void updateWatchedFiles();

Q_SIGNALS:
    // A re-read of `path` was asked of the document.
    void fileReread(const QString &path);

private:
    void fileChanged(const QString &path);
    void flush();

    Document *m_document = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_quietTimer = nullptr;
    QSet<QString> m_pending;
    QSet<QString> m_tracked;
    int m_absentChecks = 0;
};
