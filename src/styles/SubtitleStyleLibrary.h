#pragma once
// The style library: the ordered list of named subtitle styles stored under `subtitleStyles`,
// and the current style, a copy of one entry stored under `currentSubtitleStyle` and linked to
// it by uid only. Every read decodes a fresh copy, so callers own what they get. Storing a new
// current style announces it with currentSubtitleStyleChanged (the application's
// "FFCurrentSubtitleStyleChanged"). Main thread.
#include "platform/reelcore/FFSubtitleStyle.h"

#include <QList>
#include <QObject>

#include <optional>

class SubtitleStyleLibrary : public QObject {
    Q_OBJECT
public:
    // The process-wide library over Settings::instance().
    static SubtitleStyleLibrary &shared();

    // The three built-ins, fresh: default, classic, outlined.
    static QList<FFSubtitleStylePtr> builtInStyles();

    // The stored library; nullopt when the stored value does not decode.
    std::optional<QList<FFSubtitleStylePtr>> decodedStyles() const;
    // The stored library; one that does not decode is first reset (reset()).
    QList<FFSubtitleStylePtr> styles();
    void setStyles(const QList<FFSubtitleStylePtr> &styles);
    // Stores the three built-ins as the library and the default as the current style.
    // Announces nothing.
    void reset();

    // The stored current style; null when it does not decode.
    FFSubtitleStylePtr currentStyle() const;
    // Stores a copy of `style` as the current style and announces the change.
    void setCurrentStyle(const FFSubtitleStylePtr &style);

    // Appends `style` to the stored library.
    void appendStyle(const FFSubtitleStylePtr &style);
    // Removes the first entry with `uid`; writes the library back (unchanged when none has it).
    void removeStyle(const QString &uid);

    // The launch upgrade: a library without the outlined built-in gets a fresh one in the
    // third place (at the end of a shorter one); one that does not decode is reset. True when
    // something was stored.
    bool upgradeLibrary();

    // Position of the first entry with `uid`, or -1.
    static int indexOfUid(const QList<FFSubtitleStylePtr> &styles, const QString &uid);

Q_SIGNALS:
    // A new current style was stored. `previous` is the one it replaced (null when that did
    // not decode); both are copies of their own.
    void currentSubtitleStyleChanged(const FFSubtitleStylePtr &previous, const FFSubtitleStylePtr &current);
    // The stored library was written.
    void stylesChanged();
};
