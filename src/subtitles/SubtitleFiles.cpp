#include "subtitles/SubtitleFiles.h"

#include <QDir>
#include <QFileInfo>

const QStringList &subtitleFileExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("sub"), QStringLiteral("itt"),
        QStringLiteral("stl"), QStringLiteral("ass"), QStringLiteral("ssa"), QStringLiteral("sbv"),
    };
    return extensions;
}

const QStringList &bitmapSubtitleFileExtensions()
{
    static const QStringList extensions = {QStringLiteral("sup"), QStringLiteral("idx")};
    return extensions;
}

bool hasSubtitleFileExtension(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return subtitleFileExtensions().contains(extension) || bitmapSubtitleFileExtensions().contains(extension);
}

QStringList subtitleFilesBeside(const QString &moviePath)
{
    const QFileInfo movie(moviePath);
    const QString stem = movie.completeBaseName().toLower();
    const QDir dir = movie.absoluteDir();
    QStringList found;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (name.toLower().startsWith(stem) && hasSubtitleFileExtension(name))
            found.append(dir.filePath(name));
    }
    return found;
}
