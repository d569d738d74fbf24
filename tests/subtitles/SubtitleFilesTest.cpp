// Finding the subtitle files that belong to a movie.
#include "subtitles/SubtitleFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SubtitleFiles, FilesBesideAMovieBeginWithItsNameAndCarryASubtitleExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name is compared as a plain prefix without regard to case, so "Films.vtt" and
    // "film.EN.SRT" both belong to "Film.mkv". "Other.srt" fails on the name and "Film.txt" on the
    // extension.
    const QStringList names = {QStringLiteral("Film.mkv"),    QStringLiteral("Film.srt"),
                               QStringLiteral("film.EN.SRT"), QStringLiteral("Film - extended.ass"),
                               QStringLiteral("Films.vtt"),   QStringLiteral("Other.srt"),
                               QStringLiteral("Film.txt")};
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        // Opening for writing creates the file. It stays empty, so matching can't depend on
        // content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir(dir.path()).mkdir(QStringLiteral("Film.sub")); // a folder is no subtitle file

    const QStringList found = subtitleFilesBeside(dir.filePath(QStringLiteral("Film.mkv")));
    const QSet<QString> expected
        = {dir.filePath(QStringLiteral("Film.srt")), dir.filePath(QStringLiteral("film.EN.SRT")),
           dir.filePath(QStringLiteral("Film - extended.ass")), dir.filePath(QStringLiteral("Films.vtt"))};
    // The sets ignore order but would also hide a file listed twice; comparing the sizes catches
    // that.
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()), expected);

    // A folder that doesn't exist gives an empty list.
    EXPECT_TRUE(subtitleFilesBeside(dir.filePath(QStringLiteral("missing/Film.mkv"))).isEmpty());
    EXPECT_TRUE(hasSubtitleFileExtension(QStringLiteral("/a/Movie.en.SRT")));
    EXPECT_FALSE(hasSubtitleFileExtension(QStringLiteral("/a/Disc.vob")));
    // Without a dot, "srt" is the file's name and not an extension.
    EXPECT_FALSE(hasSubtitleFileExtension(QStringLiteral("/a/srt")));
}
