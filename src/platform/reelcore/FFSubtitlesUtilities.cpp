/*
 * Parses subtitle markup into text with format ranges, and provides the fonts and measurements to
 * lay it out. A first pass gathers MicroDVD codes for the whole cue; a second walks the text once,
 * handling angle-bracket tags and ASS blocks and appending runs of text between them. After each
 * piece of markup formatFor merges all the layers into the format of the next run. Measuring uses
 * the device from layoutDevice, where a point equals a pixel, which is why pixel sizes are set as
 * point sizes here.
 */
#include "platform/reelcore/FFSubtitlesUtilities.h"

#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// One open tag and what it changes.
struct OpenTag {
    // Lower case, and just "c" for a span with classes, so that it equals the name in the closing
    // tag.
    QString name;
    QTextCharFormat change;
};

// The formats that style a cue besides its tags: MicroDVD codes for the whole cue and for one
// of its lines, and the state of ASS override blocks.
struct CodeFormats {
    QTextCharFormat cue;
    // Indexed by line from 0 and only as long as the last line with a code, so readers check the
    // size first.
    QList<QTextCharFormat> lines;
    // Kept apart from the tag stack, so an ASS reset leaves open tags alone.
    QTextCharFormat ass;
    bool assDrawing = false; // inside {\p1}…{\p0}: vector drawing commands, not text
};

QTextCharFormat formatFor(const FFTextAttributes &base, const CodeFormats &codes, qsizetype line,
                          const QList<OpenTag> &stack)
{
    // Each merge overwrites only the properties it sets, so later layers win: base colour,
    // whole-cue codes, line codes, ASS state, then tags from outermost to innermost. A cue made
    // red by {C:$0000FF} still shows blue inside <font color="blue">.
    QTextCharFormat f;
    f.setForeground(base.foregroundColor);
    f.merge(codes.cue);
    if (line < codes.lines.size())
        f.merge(codes.lines.at(line));
    f.merge(codes.ass);
    for (const OpenTag &t : stack)
        f.merge(t.change);
    return f;
}

// A MicroDVD style code at `pos` ("{y:i}", "{C:$0000FF}", …): its length, 0 when there is none.
qsizetype microDvdCodeLength(const QString &text, qsizetype pos)
{
    // The shortest code, "{y:}", has four characters, so the size check also covers the reads at
    // pos + 1 and pos + 2.
    if (pos + 3 >= text.size() || text.at(pos) != u'{' || text.at(pos + 2) != u':')
        return 0;
    static const QString letters = QStringLiteral("yYcCsSfFpPhHoO");
    if (!letters.contains(text.at(pos + 1)))
        return 0;
    // Codes are short: a font name is the longest value.
    constexpr qsizetype maximumLength = 256;
    // The limited window bounds the work for an opening brace that is never closed.
    const QStringView rest = QStringView(text).mid(pos + 3, maximumLength);
    const qsizetype close = rest.indexOf(u'}');
    // A second brace or a line break before the closing one means this is ordinary text.
    if (close < 0 || rest.left(close).contains(u'{') || rest.left(close).contains(u'\n'))
        return 0;
    // Three characters before the value plus the closing brace: "{y:i}" has close = 1 and length
    // 5.
    return close + 4;
}

// The change a MicroDVD code makes to a run of text over `base`.
void applyMicroDvdCode(QChar letter, const QString &value, const FFTextAttributes &base, QTextCharFormat *change)
{
    // Case is ignored here because the caller has already used it to choose between cue and line.
    switch (letter.toLower().unicode()) {
    case u'y':
        for (const QChar c : value.toLower()) {
            if (c == u'i')
                change->setFontItalic(true);
            else if (c == u'b')
                change->setFontWeight(QFont::Bold);
            else if (c == u'u')
                change->setFontUnderline(true);
            else if (c == u's')
                change->setFontStrikeOut(true);
        }
        break;
    case u'c': {
        // $BBGGRR
        const QString hex = value.trimmed().remove(u'$').right(6);
        bool ok = false;
        const uint bgr = hex.toUInt(&ok, 16);
        if (ok && hex.size() == 6)
            change->setForeground(QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)));
        break;
    }
    case u's': {
        // Sizes are written for a usual size of 16, the common default of MicroDVD players.
        bool ok = false;
        const double size = value.trimmed().toDouble(&ok);
        // A size of 24 scales the base font by 1.5. The clamp keeps extreme values between a
        // quarter and four times the base size.
        if (ok && size > 0 && std::isfinite(size))
            change->setFontPointSize(base.font.pointSizeF() * std::clamp(size / 16.0, 0.25, 4.0));
        break;
    }
    case u'f': {
        const QString family = value.trimmed();
        // A family that is not installed is ignored, so the style's own font stays in use.
        if (!family.isEmpty() && QFontDatabase::hasFamily(family))
            change->setFontFamilies(QStringList{family});
        break;
    }
    default: // position, charset: nothing to draw
        break;
    }
}

// The MicroDVD codes of a cue: upper case ones style the whole cue, lower case ones the line
// they stand on.
void collectMicroDvdCodes(const QString &text, const FFTextAttributes &base, CodeFormats *codes)
{
    qsizetype line = 0;
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        if (text.at(pos) == u'\n') {
            ++line;
            continue;
        }
        const qsizetype length = microDvdCodeLength(text, pos);
        if (length == 0)
            continue;
        const QChar letter = text.at(pos + 1);
        const QString value = text.mid(pos + 3, length - 4);
        if (letter.isUpper()) {
            applyMicroDvdCode(letter, value, base, &codes->cue);
        } else {
            // Lines without codes get empty formats, which change nothing when merged.
            while (codes->lines.size() <= line)
                codes->lines.append(QTextCharFormat());
            applyMicroDvdCode(letter, value, base, &codes->lines[line]);
        }
        // Skips to the closing brace; the loop's own increment then steps past it.
        pos += length - 1;
    }
}

// An ASS colour "&HBBGGRR&" (alpha, when given as &HAABBGGRR, is left out).
std::optional<QColor> assColor(const QString &value)
{
    QString hex = value.trimmed();
    // "&H0000FF&" is reduced to "0000FF", which is red because the low byte comes first. Taking
    // the last six digits drops a leading alpha.
    hex.remove(u'&');
    if (hex.startsWith(u'H', Qt::CaseInsensitive))
        hex = hex.mid(1);
    bool ok = false;
    const uint bgr = hex.right(6).toUInt(&ok, 16);
    if (!ok || hex.isEmpty())
        return std::nullopt;
    return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
}

// The override tags of one ASS block (without its braces) applied to `codes`: bold, italics,
// underline, strike-out, primary colour, reset and drawing mode; the others draw nothing here.
void applyAssBlock(const QString &block, CodeFormats *codes)
{
    // "\i1\b1" becomes "i1" and "b1", applied in order, so a later tag overrides an earlier one.
    const QStringList tags = block.split(u'\\', Qt::SkipEmptyParts);
    for (QString tag : tags) {
        tag = tag.trimmed();
        // Zero or a missing number clears the property from the ASS layer only; italics from a
        // MicroDVD code below it then show again.
        const auto flag = [&](int prefix, QTextFormat::Property property, const auto &set) {
            const QString value = tag.mid(prefix).trimmed();
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n == 0)
                codes->ass.clearProperty(property);
            else
                set(n);
        };
        // A reset drops the styling but leaves drawing mode as it is. The one-letter tags below
        // must stand alone or be followed by a digit, so that longer names such as "bord" or
        // "shad" are not taken for bold or strike-out.
        if (tag == u'r' || (tag.startsWith(u'r') && !tag.startsWith(QLatin1String("rnd")))) {
            codes->ass = QTextCharFormat();
        } else if (tag.startsWith(u'i') && (tag.size() == 1 || tag.at(1).isDigit())) {
            flag(1, QTextFormat::FontItalic, [&](int) { codes->ass.setFontItalic(true); });
        } else if (tag.startsWith(u'b') && (tag.size() == 1 || tag.at(1).isDigit())) {
            // 1 means plain bold; larger numbers are taken as font weights, held within 100 to
            // 900.
            flag(1, QTextFormat::FontWeight,
                 [&](int n) { codes->ass.setFontWeight(n == 1 ? QFont::Bold : std::clamp(n, 100, 900)); });
        } else if (tag.startsWith(u'u') && (tag.size() == 1 || tag.at(1).isDigit())) {
            flag(1, QTextFormat::FontUnderline, [&](int) { codes->ass.setFontUnderline(true); });
        } else if (tag.startsWith(u's') && (tag.size() == 1 || tag.at(1).isDigit())) {
            flag(1, QTextFormat::FontStrikeOut, [&](int) { codes->ass.setFontStrikeOut(true); });
        } else if (tag.startsWith(QLatin1String("1c"))
                   || (tag.startsWith(u'c') && tag.size() > 1 && tag.at(1) == u'&')) {
            // Skips "c" or "1c" to reach the colour. The short form needs an "&" right after it,
            // which keeps "clip" out; an unreadable colour clears the override.
            const QString value = tag.mid(tag.startsWith(u'c') ? 1 : 2);
            if (const std::optional<QColor> c = assColor(value))
                codes->ass.setForeground(*c);
            else
                codes->ass.clearForeground();
        } else if (tag.startsWith(u'p') && tag.size() > 1 && tag.at(1).isDigit()) {
            // Any level above 0 turns drawing on. The digit check in the condition keeps "pos"
            // from being read as this tag.
            codes->assDrawing = tag.mid(1).toInt() > 0;
        }
    }
}

// The colours WebVTT names as classes of a <c> span: "red" for the text, "bg_red" behind it.
void applyWebVttClasses(const QString &tagName, QTextCharFormat *change)
{
    static const QList<QPair<QString, QColor>> colors{
        {QStringLiteral("white"), QColor(255, 255, 255)}, {QStringLiteral("lime"), QColor(0, 255, 0)},
        {QStringLiteral("cyan"), QColor(0, 255, 255)},    {QStringLiteral("red"), QColor(255, 0, 0)},
        {QStringLiteral("yellow"), QColor(255, 255, 0)},  {QStringLiteral("magenta"), QColor(255, 0, 255)},
        {QStringLiteral("blue"), QColor(0, 0, 255)},      {QStringLiteral("black"), QColor(0, 0, 0)}};
    // The first part is the tag name itself: "c.red.bg_black" leaves "red" and "bg_black".
    const QStringList classes = tagName.split(u'.', Qt::SkipEmptyParts).mid(1);
    for (const QString &cls : classes) {
        const bool background = cls.startsWith(QLatin1String("bg_"));
        const QString name = background ? cls.mid(3) : cls;
        for (const auto &[colorName, color] : colors) {
            if (name == colorName) {
                if (background)
                    change->setBackground(color);
                else
                    change->setForeground(color);
            }
        }
    }
}

QString decodeEntities(QString text)
{
    if (!text.contains(u'&'))
        return text;
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&nbsp;"), QString(QChar(0x00A0)));
    // The ampersand is decoded last, so "&amp;lt;" ends up as the text "&lt;" and not as "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QColor colorFromMarkup(const QString &value)
{
    // Names and "#ff0000" are tried as written; a bare "ff0000" succeeds on the second attempt
    // with "#" in front.
    QColor c = QColor::fromString(value);
    if (!c.isValid() && !value.startsWith(u'#'))
        c = QColor::fromString(u'#' + value);
    return c;
}

// The change a tag makes, or false for a tag that is dropped.
bool changeForTag(const QString &name, const QString &tag, QTextCharFormat *change)
{
    if (name == u'i') {
        change->setFontItalic(true);
        return true;
    }
    if (name == u'b') {
        change->setFontWeight(QFont::Bold);
        return true;
    }
    if (name == u'u') {
        change->setFontUnderline(true);
        return true;
    }
    if (name == u'c' || name.startsWith(QLatin1String("c."))) {
        // Returns true even if no class is known, so that the span is still stacked and pairs with
        // its closing tag.
        applyWebVttClasses(name, change);
        return true;
    }
    if (name == QLatin1String("font")) {
        static const QRegularExpression colorAttr(QStringLiteral("color\\s*=\\s*[\"']?([^\"'\\s>]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = colorAttr.match(tag);
        if (m.hasMatch()) {
            const QColor c = colorFromMarkup(m.captured(1));
            if (c.isValid())
                change->setForeground(c);
        }
        return true; // a <font> without a usable colour still pairs with its </font>
    }
    return false;
}

void appendRun(FFAttributedString &out, const QString &text, const QTextCharFormat &format)
{
    if (text.isEmpty())
        return;
    // Ranges are appended in text order and start where the string ended, so they stay contiguous
    // and never overlap.
    const int start = int(out.string.size());
    out.string += text;
    if (!out.formats.isEmpty()) {
        QTextLayout::FormatRange &last = out.formats.last();
        // Text split only by markup that changed nothing extends the previous range instead of
        // adding another.
        if (last.format == format && last.start + last.length == start) {
            last.length += int(text.size());
            return;
        }
    }
    out.formats.append({start, int(text.size()), format});
}

} // namespace

double FFAttributedString::strokePixelWidth() const
{
    // The width is a percentage whose sign does not affect its size: -6 at font size 54 gives 3.24
    // pixels.
    return std::abs(attributes.strokeWidth) / 100.0 * attributes.font.pointSizeF();
}

QMarginsF FFAttributedString::insets() const
{
    const double size = attributes.font.pointSizeF();
    // Half the outline lies outside the glyphs. At size 54 with a 3.24 outline this is 2, so the
    // margins become 2 + 11 = 13 at the sides and 2 + 3 = 5 above and below.
    const double stroke = std::ceil(strokePixelWidth() / 2.0);
    const double h = stroke + std::round(0.2 * size);
    const double v = stroke + std::round(0.05 * size);
    return QMarginsF(h, v, h, v);
}

// Markup that is incomplete is kept as visible text, while complete but unknown tags are dropped.
FFAttributedString FFSubtitlesUtilities::attributedStringForSubtitle(const QString &subtitle,
                                                                     const FFTextAttributes &base)
{
    FFAttributedString out;
    out.attributes = base;
    QList<OpenTag> stack;
    CodeFormats codes;
    // This has to run before the first format is computed, because an upper-case code near the end
    // also styles the text before it.
    if (subtitle.contains(u'{'))
        collectMicroDvdCodes(subtitle, base, &codes);
    qsizetype line = 0;
    QTextCharFormat current = formatFor(base, codes, line, stack);

    // Plain text up to the next tag or code, a line at a time (each line has its format).
    const auto appendText = [&](const QString &text) {
        // Between {\p1} and {\p0} the characters are drawing commands, so they are not shown.
        if (codes.assDrawing)
            return;
        qsizetype from = 0;
        while (from <= text.size()) {
            const qsizetype feed = text.indexOf(u'\n', from);
            // The line feed belongs to the line it ends; the format changes only after it.
            const qsizetype end = feed < 0 ? text.size() : feed + 1;
            // Entities are decoded after the markup has been split off, so "&lt;i&gt;" shows as
            // "<i>" and does not open a tag.
            appendRun(out, decodeEntities(text.mid(from, end - from)), current);
            if (feed < 0)
                break;
            ++line;
            current = formatFor(base, codes, line, stack);
            from = end;
        }
    };

    // The next of each character from `pos` on, looked for again only once passed (-1: none
    // left), so a long text with many tags is walked once.
    struct Next {
        QChar c;
        qsizetype at = 0;
        qsizetype from(const QString &text, qsizetype pos)
        {
            // A position already passed is searched for again; -1 is final. This works only
            // because callers never ask for a smaller position than before.
            if (at >= 0 && at < pos)
                at = text.indexOf(c, pos);
            return at;
        }
    };
    Next angleOpen{u'<', 0}, angleClose{u'>', 0}, braceOpen{u'{', 0}, braceClose{u'}', 0};
    // The first positions are looked up here because the initial 0 would be taken for a match at
    // the start of the text.
    angleOpen.at = subtitle.indexOf(u'<');
    braceOpen.at = subtitle.indexOf(u'{');
    angleClose.at = subtitle.indexOf(u'>');
    braceClose.at = subtitle.indexOf(u'}');

    qsizetype pos = 0;
    while (pos < subtitle.size()) {
        const qsizetype angle = angleOpen.from(subtitle, pos);
        const qsizetype brace = braceOpen.from(subtitle, pos);
        // Takes whichever opening character comes first; -1 on one side selects the other, and -1
        // on both means only text is left.
        const qsizetype open = angle < 0 ? brace : brace < 0 ? angle : std::min(angle, brace);
        if (open < 0) {
            appendText(subtitle.mid(pos));
            break;
        }
        if (open == brace) {
            // A MicroDVD code (already applied) or an ASS override block draws no text.
            const qsizetype codeLength = microDvdCodeLength(subtitle, open);
            const qsizetype close = braceClose.from(subtitle, open + 1);
            // A block needs a backslash directly after the brace as well as a closing brace.
            const bool assBlock = close > open && open + 1 < subtitle.size() && subtitle.at(open + 1) == u'\\';
            if (codeLength == 0 && !assBlock) {
                // The brace is output as text and parsing resumes right after it, so in
                // "{<i>a</i>}" the tags inside still work.
                appendText(subtitle.mid(pos, open + 1 - pos));
                pos = open + 1;
                continue;
            }
            // The preceding text goes out first, since the block may change the format or switch
            // drawing mode on.
            appendText(subtitle.mid(pos, open - pos));
            if (assBlock) {
                applyAssBlock(subtitle.mid(open + 1, close - open - 1), &codes);
                pos = close + 1;
            } else {
                pos = open + codeLength;
            }
            current = formatFor(base, codes, line, stack);
            continue;
        }
        const qsizetype close = angleClose.from(subtitle, open + 1);
        // With no ">" left, as in "a < b", the rest is shown as written.
        if (close < 0) {
            appendText(subtitle.mid(pos));
            break;
        }
        appendText(subtitle.mid(pos, open - pos));
        pos = close + 1;

        const QString tag = subtitle.mid(open + 1, close - open - 1).trimmed();
        const bool closing = tag.startsWith(u'/');
        const QString body = closing ? tag.mid(1).trimmed() : tag;
        // The name ends at white space or a slash, so "font color=red" gives "font" and "br/"
        // gives "br".
        QString name = body.section(QRegularExpression(QStringLiteral("[\\s/]")), 0, 0).toLower();
        if (closing) {
            // Removes the innermost tag of that name even when others were opened after it: in
            // "<i><b></i>" bold stays on. A closing tag with no partner changes nothing.
            for (qsizetype i = stack.size() - 1; i >= 0; --i) {
                if (stack[i].name == name) {
                    stack.removeAt(i);
                    break;
                }
            }
        } else {
            QTextCharFormat change;
            if (changeForTag(name, body, &change)) {
                if (name.startsWith(QLatin1String("c.")))
                    name = QStringLiteral("c"); // closed by </c>
                stack.append({name, change});
            }
        }
        current = formatFor(base, codes, line, stack);
    }
    // Text layout breaks lines at the Unicode line separator only.
    out.string.replace(u'\n', QChar::LineSeparator);
    // Line feeds were needed until now to count lines. Each is swapped for exactly one character,
    // so the format ranges still fit.
    return out;
}

QSizeF FFSubtitlesUtilities::frameSizeForString(const FFAttributedString &string, double maxWidth)
{
    const QMarginsF in = string.insets();
    // The insets are taken off before wrapping and added back to the result, so the frame fits
    // maxWidth including its margins. The minimum of 1 keeps the line width positive in a very
    // narrow area.
    const double lineWidth = std::max(1.0, maxWidth - in.left() - in.right());
    QTextLayout layout(string.string, string.attributes.font, layoutDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(string.formats);
    double width = 0;
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        // The height so far is the top of the new line, so lines stack without gaps.
        line.setPosition(QPointF(0, height));
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    // Empty text takes no space at all, not even its insets.
    if (string.isEmpty())
        return QSizeF(0, 0);
    return QSizeF(std::ceil(width) + in.left() + in.right(), std::ceil(height) + in.top() + in.bottom());
}

QFont FFSubtitlesUtilities::fontWithName(const QString &name, double pixelSize)
{
    QFont font;
    bool found = false;
    if (QFontDatabase::hasFamily(name)) {
        font = QFont(name);
        found = true;
    } else {
        // A face name: the family followed by a style ("DejaVu Sans Bold Oblique").
        const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
        // Longer families are tried first: "DejaVu Sans Bold" with "Oblique", then "DejaVu Sans"
        // with "Bold Oblique". At least one word is left for the style.
        for (qsizetype n = words.size() - 1; n > 0 && !found; --n) {
            const QString family = words.mid(0, n).join(u' ');
            const QString style = words.mid(n).join(u' ');
            if (!QFontDatabase::hasFamily(family))
                continue;
            for (const QString &s : QFontDatabase::styles(family)) {
                if (s.compare(style, Qt::CaseInsensitive) == 0) {
                    // The 12 is only an argument the call needs; the requested size replaces it
                    // below.
                    font = QFontDatabase::font(family, s, 12);
                    found = true;
                    break;
                }
            }
        }
    }
    if (!found) {
        // Only the family of the system font is taken, not its size or weight.
        font = QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        font.setStyleHint(QFont::SansSerif);
    }
    // Qt requires a point size above zero, so zero or negative requests become 1.
    font.setPointSizeF(pixelSize > 0 ? pixelSize : 1);
    font.setKerning(true);
    // Outlines as designed: text is drawn as paths at arbitrary sizes, and hinting only
    // costs time there.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPaintDevice *FFSubtitlesUtilities::layoutDevice()
{
    // Built once on first use and kept for the life of the process; callers share it and must not
    // delete it.
    static QImage *device = [] {
        auto *image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 72 / 0.0254 rounds to 2835 dots per metre, or 72 per inch, which makes one point one
        // pixel whatever the screen's resolution.
        const int dotsPerMeter = int(std::lround(72 / 0.0254));
        image->setDotsPerMeterX(dotsPerMeter);
        image->setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}
