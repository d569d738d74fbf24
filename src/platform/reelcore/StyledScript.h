#pragma once
// The styled script of an ASS/SSA file or embedded track: what libass draws from. Immutable
// once made; shared by the track, the window and export jobs.
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct StyledScript;
using StyledScriptPtr = std::shared_ptr<const StyledScript>;

struct StyledScript {
    QByteArray scriptText; // the whole script, UTF-8
    struct Font {
        QString name;
        QByteArray data;
    };
    QList<Font> attachedFonts; // fonts attached to the movie file

    // A script line longer than this (characters) is left out of the drawing: libass lays a
    // 1 MB event out for seconds on every frame. Its plain cue stays in the track.
    static constexpr qsizetype MaximumLineLength = 128 * 1024;

    // The script of `text` (a whole ASS/SSA file) with `fonts`; lines over MaximumLineLength
    // are left out (and counted in `droppedLines` when given). Null for a text without an
    // events section.
    static StyledScriptPtr make(const QString &text, const QList<Font> &fonts = {}, int *droppedLines = nullptr);

    // True for a movie attachment that is a font by its MIME type or file name.
    static bool isFontAttachment(const QString &mimeType, const QString &fileName);
};
