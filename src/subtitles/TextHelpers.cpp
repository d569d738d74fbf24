#include "subtitles/TextHelpers.h"

#include <QUuid>

#include <climits>

QString trimWhiteSpace(const QString &text)
{
    // QChar::isSpace covers the separator categories (Zs, Zl, Zp), U+0009..U+000D and U+0085.
    return text.trimmed();
}

QStringList componentsSeparatedByLineSeparators(const QString &text)
{
    QStringList lines;
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = d[i].unicode();
        if (c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029) {
            lines.append(QString(d + start, i - start));
            if (c == u'\r') {
                // CR LF is one break, and so is CR CR LF (or more CRs before the LF): what a
                // second conversion to CR LF makes of a CR LF file.
                qsizetype k = i + 1;
                while (k < n && d[k] == u'\r')
                    ++k;
                if (k < n && d[k] == u'\n') {
                    i = k;
                } else {
                    // Lone CRs, each a break of its own: the run is taken at once, not scanned
                    // again from each of its CRs.
                    for (qsizetype cr = i + 1; cr < k; ++cr)
                        lines.append(QString());
                    i = k - 1;
                }
            }
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // A terminator at the very end adds no empty last line; an empty text is one empty line.
    if (start < n || lines.isEmpty())
        lines.append(QString(d + start, n - start));
    return lines;
}

// Removes nested open...close spans; `separator` (if not null) replaces each outermost span.
static QString stripNested(const QString &text, QChar open, QChar close, QChar separator)
{
    QString out;
    out.reserve(text.size());
    int depth = 0;
    for (const QChar c : text) {
        if (c == open) {
            ++depth;
        } else if (c == close) {
            if (depth > 0) {
                --depth;
                if (depth == 0 && !separator.isNull())
                    out.append(separator);
            }
        } else if (depth == 0) {
            out.append(c);
        }
    }
    return out;
}

QString stripHTML(const QString &text) { return stripNested(text, u'<', u'>', QChar()); }

QString stripBrackets(const QString &text) { return stripNested(text, u'{', u'}', u' '); }

QString stripSTLStyling(const QString &text)
{
    QString out = text;
    out.remove(QStringLiteral("^B"));
    out.remove(QStringLiteral("^I"));
    out.remove(QStringLiteral("^U"));
    return out;
}

QString stringByReplacingUppercaseNewline(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\\N"), QStringLiteral("\n"));
    return out;
}

QString substringFromIndexOrEmpty(const QString &text, qsizetype index)
{
    if (index < 0 || index > text.size())
        return QString();
    return text.mid(index);
}

QString uniqueString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> objectAtIndexOrNil(const QStringList &list, qsizetype index)
{
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.at(index);
}

int leadingIntegerValue(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Saturates at the int range instead of wrapping.
    long long value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}
