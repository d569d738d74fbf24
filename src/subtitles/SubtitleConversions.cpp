/*
 * Rewrites cue markup by plain text substitution, without parsing the tags. The two timed-text
 * exports first balance their tags through closingUnclosedTags, then pass the result to
 * replacingInOrder with a table of tag pairs; the STL export skips the balancing. The functions
 * share no state.
 */
#include "subtitles/SubtitleConversions.h"

#include <utility>

namespace {

// `tag` must not be empty: the search moves on by its length and would find the same place
// forever.
qsizetype occurrences(const QString &text, const QString &tag)
{
    qsizetype n = 0;
    for (qsizetype at = text.indexOf(tag, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(tag, at + tag.size(), Qt::CaseInsensitive))
        ++n;
    return n;
}

QString replacingInOrder(QString text, std::initializer_list<std::pair<const char16_t *, const char16_t *>> pairs,
                         Qt::CaseSensitivity cs)
{
    for (const auto &[from, to] : pairs)
        text.replace(QString::fromUtf16(from), QString::fromUtf16(to), cs);
    return text;
}

} // namespace

QString closingUnclosedTags(const QString &text, const QString &open, const QString &close)
{
    QString out = text;
    // The surplus is counted once, from the unchanged input; when closings outnumber openings it
    // is negative and nothing is added. "<i>a\n" becomes "<i>a</i>\n".
    for (qsizetype k = occurrences(text, open) - occurrences(text, close); k > 0; --k) {
        if (out.endsWith(u'\n'))
            out.insert(out.size() - 1, close);
        else
            out.append(close);
    }
    return out;
}

QString stringForSTLExport(const QString &text)
{
    QString out = text;
    out.replace(u'\n', u'|');
    out = replacingInOrder(
        out, {{u"<i>", u"^I"}, {u"</i>", u"^I"}, {u"<b>", u"^B"}, {u"</b>", u"^B"}, {u"<u>", u"^U"}, {u"</u>", u"^U"}},
        Qt::CaseSensitive);
    // Exactly one separator goes: "a\n\n" ends as "a|".
    if (out.endsWith(u'|'))
        out.chop(1);
    return out;
}

QString stringForITTExport(const QString &text)
{
    QString out = text;
    // Closing comes before the line feeds are replaced, because closingUnclosedTags looks for a
    // final '\n', and before the tags are, because the different closings all turn into "</span>".
    out = closingUnclosedTags(out, QStringLiteral("<b>"), QStringLiteral("</b>"));
    out = closingUnclosedTags(out, QStringLiteral("<i>"), QStringLiteral("</i>"));
    out = closingUnclosedTags(out, QStringLiteral("<u>"), QStringLiteral("</u>"));
    out = closingUnclosedTags(out, QStringLiteral("<font color="), QStringLiteral("</font>"));
    out.replace(QStringLiteral("\n"), QStringLiteral("<br/>"));
    return replacingInOrder(out,
                            {{u"<i>", u"<span style=\"italic\">"},
                             {u"</i>", u"</span>"},
                             {u"<b>", u"<span style=\"bold\">"},
                             {u"</b>", u"</span>"},
                             {u"<u>", u"<span style=\"underline\">"},
                             {u"</u>", u"</span>"},
                             {u"<font color=", u"<span style="},
                             {u"</font>", u"</span>"}},
                            Qt::CaseInsensitive);
}

QString stringFor3GPPExport(const QString &text)
{
    QString out = text;
    out = closingUnclosedTags(out, QStringLiteral("<b>"), QStringLiteral("</b>"));
    out = closingUnclosedTags(out, QStringLiteral("<i>"), QStringLiteral("</i>"));
    out = closingUnclosedTags(out, QStringLiteral("<u>"), QStringLiteral("</u>"));
    // Closings are already balanced here, while each kind still had its own closing tag to count.
    return replacingInOrder(out,
                            {{u"<i>", u"<text styleID=\"3\">"},
                             {u"</i>", u"</text>"},
                             {u"<b>", u"<text styleID=\"2\">"},
                             {u"</b>", u"</text>"},
                             {u"<u>", u"<text styleID=\"4\">"},
                             {u"</u>", u"</text>"}},
                            Qt::CaseInsensitive);
}

QString stringByEncodingXMLCharacters(const QString &text)
{
    QString out = text;
    // Each later replacement adds an "&", so doing this last would turn "<" into "&amp;lt;". Text
    // that is already escaped gets escaped again.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'\'', QStringLiteral("&apos;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    return out;
}
