#pragma once
// Styled subtitle text: a cue's markup (<i>, <b>, <u>, <font color=...>) turned into text
// with per-run formats over base attributes, its measured size, and the font lookup that
// always ends on an installed face. Shared by playback, the overlay movie and the preview.
#include <QColor>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

class QPaintDevice;

// The attributes every run starts from. Sizes are pixels: the font is laid out on a
// 72-dpi device, so its point size is its pixel size.
struct FFTextAttributes {
    QFont font;
    QColor foregroundColor = Qt::white;
    // Outline width as a percentage of the font size: negative fills and outlines the
    // glyphs, positive outlines them only, 0 fills them only.
    double strokeWidth = 0;
    QColor strokeColor = Qt::black;
};

struct FFAttributedString {
    QString string; // the text without markup; lines separated by U+2028
    FFTextAttributes attributes;
    // Runs covering the whole text in order, each with a complete format (font, fill
    // colour in the foreground brush, underline).
    QList<QTextLayout::FormatRange> formats;

    bool isEmpty() const { return string.isEmpty(); }
    // Outline pen width in pixels.
    double strokePixelWidth() const;
    // Room left around the laid-out text so the outline stays inside the bounds.
    QMarginsF insets() const;
};

class FFSubtitlesUtilities {
public:
    // The styled text of a cue's line over `base`. <i>, <b>, <u> and <font color="...">
    // nest; other tags are dropped; &amp; &lt; &gt; &quot; &apos; &nbsp; are decoded.
    static FFAttributedString attributedStringForSubtitle(const QString &subtitle, const FFTextAttributes &base);

    // Size of the text laid out (wrapping on) at most `maxWidth` wide, insets included,
    // rounded up to whole pixels.
    static QSizeF frameSizeForString(const FFAttributedString &string, double maxWidth);

    // `name` (a family, or a face such as "DejaVu Sans Bold") at `pixelSize`; a name that
    // is not installed falls back to the default sans-serif face.
    static QFont fontWithName(const QString &name, double pixelSize);

    // The device text is laid out for (72 dpi: points are pixels). Safe from any thread.
    static QPaintDevice *layoutDevice();
};
