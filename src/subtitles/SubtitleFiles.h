#pragma once
// Which files are subtitle files, and which of them belong to a movie.
#include <QString>
#include <QStringList>

// The subtitle file extensions, lower case, without the dot: those of the format table's rows
// that read files (srt vtt sub itt stl ass ssa sbv), in its order.
const QStringList &subtitleFileExtensions();
// True when the lower-cased extension of `path` is a subtitle extension.
bool hasSubtitleFileExtension(const QString &path);
// The subtitle files beside a movie: the entries of its folder whose lower-cased name begins
// with the movie's file name without its extension (lower-cased) and whose extension is a
// subtitle extension, in listing order. Empty when the folder can't be listed.
QStringList subtitleFilesBeside(const QString &moviePath);
