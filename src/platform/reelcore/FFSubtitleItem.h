#pragma once
// One cue: text (lines joined by '\n'), begin and end in seconds, and the optional
// placement fields a WebVTT timing line can set. Shared through std::shared_ptr.
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class FFSubtitleItem {
public:
    // Fails (returns null) for an empty text. One trailing line feed is removed.
    static std::shared_ptr<FFSubtitleItem> initWithLine(const QString &line, double start, double end);

    QString line;
    // The text our text layer draws when it is not `line`: an ASS event with its override
    // blocks kept (bold, italics, colour), which `line` has lost. Empty: `line` is drawn.
    QString styledLine;
    double begin_time = 0;
    double end_time = 0;

    // Placement: alignment is one of "left", "center", "right" (empty: not set);
    // positions are single-precision fractions 0..1; size a double fraction 0..1.
    QString alignmentMode;
    std::optional<float> horizontalTextPosition;
    std::optional<float> verticalTextPosition;
    std::optional<double> size;

    void setEnd_time(double t) { end_time = t; }

    // "\"%@\", from %f s to %f s"
    QString description() const;

    // Keyed archive with keys "line", "begin_time", "end_time" (times as 32-bit floats)
    // and the placement fields when set. Decoding fails (null) when "line" is missing or empty.
    QVariantMap encode() const;
    static std::shared_ptr<FFSubtitleItem> decode(const QVariantMap &archive);

private:
    FFSubtitleItem() = default;
};

using FFSubtitleItemPtr = std::shared_ptr<FFSubtitleItem>;
