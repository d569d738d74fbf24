#include "platform/reelcore/FFSubtitlesUtilities.h"

#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QTextCharFormat>

#include <cmath>

namespace {

// One open tag and what it changes.
struct OpenTag {
    QString name;
    QTextCharFormat change;
};

QTextCharFormat formatFor(const FFTextAttributes &base, const QList<OpenTag> &stack)
{
    QTextCharFormat f;
    f.setForeground(base.foregroundColor);
    for (const OpenTag &t : stack)
        f.merge(t.change);
    return f;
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
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QColor colorFromMarkup(const QString &value)
{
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
    const int start = int(out.string.size());
    out.string += text;
    if (!out.formats.isEmpty()) {
        QTextLayout::FormatRange &last = out.formats.last();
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
    return std::abs(attributes.strokeWidth) / 100.0 * attributes.font.pointSizeF();
}

QMarginsF FFAttributedString::insets() const
{
    const double size = attributes.font.pointSizeF();
    const double stroke = std::ceil(strokePixelWidth() / 2.0);
    const double h = stroke + std::round(0.2 * size);
    const double v = stroke + std::round(0.05 * size);
    return QMarginsF(h, v, h, v);
}

FFAttributedString FFSubtitlesUtilities::attributedStringForSubtitle(const QString &subtitle,
                                                                     const FFTextAttributes &base)
{
    FFAttributedString out;
    out.attributes = base;
    QList<OpenTag> stack;
    QTextCharFormat current = formatFor(base, stack);

    qsizetype pos = 0;
    while (pos < subtitle.size()) {
        const qsizetype open = subtitle.indexOf(u'<', pos);
        const qsizetype close = open < 0 ? -1 : subtitle.indexOf(u'>', open + 1);
        if (open < 0 || close < 0) {
            appendRun(out, decodeEntities(subtitle.mid(pos)), current);
            break;
        }
        appendRun(out, decodeEntities(subtitle.mid(pos, open - pos)), current);
        pos = close + 1;

        const QString tag = subtitle.mid(open + 1, close - open - 1).trimmed();
        const bool closing = tag.startsWith(u'/');
        const QString body = closing ? tag.mid(1).trimmed() : tag;
        const QString name = body.section(QRegularExpression(QStringLiteral("[\\s/]")), 0, 0).toLower();
        if (closing) {
            for (qsizetype i = stack.size() - 1; i >= 0; --i) {
                if (stack[i].name == name) {
                    stack.removeAt(i);
                    break;
                }
            }
        } else {
            QTextCharFormat change;
            if (changeForTag(name, body, &change))
                stack.append({name, change});
        }
        current = formatFor(base, stack);
    }
    // Text layout breaks lines at the Unicode line separator only.
    out.string.replace(u'\n', QChar::LineSeparator);
    return out;
}

QSizeF FFSubtitlesUtilities::frameSizeForString(const FFAttributedString &string, double maxWidth)
{
    const QMarginsF in = string.insets();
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
        line.setPosition(QPointF(0, height));
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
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
        for (qsizetype n = words.size() - 1; n > 0 && !found; --n) {
            const QString family = words.mid(0, n).join(u' ');
            const QString style = words.mid(n).join(u' ');
            if (!QFontDatabase::hasFamily(family))
                continue;
            for (const QString &s : QFontDatabase::styles(family)) {
                if (s.compare(style, Qt::CaseInsensitive) == 0) {
                    font = QFontDatabase::font(family, s, 12);
                    found = true;
                    break;
                }
            }
        }
    }
    if (!found) {
        font = QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSizeF(pixelSize > 0 ? pixelSize : 1);
    font.setKerning(true);
    // Outlines as designed: text is drawn as paths at arbitrary sizes, and hinting only
    // costs time there.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPaintDevice *FFSubtitlesUtilities::layoutDevice()
{
    static QImage *device = [] {
        auto *image = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = int(std::lround(72 / 0.0254));
        image->setDotsPerMeterX(dotsPerMeter);
        image->setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}
