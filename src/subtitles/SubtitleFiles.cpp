/*
 * Finds a movie's subtitle files by comparing names, with the accepted extensions derived from the
 * format table.
 */
#include "subtitles/SubtitleFiles.h"

#include "subtitles/formats/SubtitleFormatTable.h"

#include <QDir>
#include <QFileInfo>

const QStringList &subtitleFileExtensions()
{
    // Built on the first call and kept, so later calls return the same list.
    static const QStringList extensions = [] {
        QStringList list;
        for (const SubtitleFormat &format : subtitleFormats()) {
            if (format.namesSubtitleFiles())
                list.append(format.extensions);
        }
        // Keeps the first of equal entries, so the table's order survives.
        list.removeDuplicates();
        return list;
    }();
    return extensions;
}

bool hasSubtitleFileExtension(const QString &path)
{
    return subtitleFileExtensions().contains(QFileInfo(path).suffix().toLower());
}

QStringList subtitleFilesBeside(const QString &moviePath)
{
    const QFileInfo movie(moviePath);
    // Only the last suffix is cut: "Film.2020.mkv" gives "film.2020", which also matches
    // "Film.2020.en.srt".
    const QString stem = movie.completeBaseName().toLower();
    const QDir dir = movie.absoluteDir();
    QStringList found;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (name.toLower().startsWith(stem) && hasSubtitleFileExtension(name))
            found.append(dir.filePath(name));
    }
    return found;
}
