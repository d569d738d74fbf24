#pragma once
// The styled script of an ASS/SSA file or embedded track: what libass draws from. Immutable
// once made; shared by the track, the window and export jobs.
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct StyledScript {
    QByteArray scriptText; // the whole script, UTF-8
    struct Font {
        QString name;
        QByteArray data;
    };
    QList<Font> attachedFonts; // fonts attached to the movie file
};

using StyledScriptPtr = std::shared_ptr<const StyledScript>;
