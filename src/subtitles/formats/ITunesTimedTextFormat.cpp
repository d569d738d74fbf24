// iTunes Timed Text: a TTML document whose "p" elements under tt/body/div are the cues, timed
// in hh:mm:ss:ff at the document's frame rate.
//
// The document is read with QXmlStreamReader, which never fetches external resources. A file
// that declares a document type is refused outright: timed text needs no DTD, and refusing it
// keeps entity definitions (recursive or exponential ones included) from being expanded.
#include "subtitles/formats/ReaderSupport.h"
#include "subtitles/formats/SubtitleFormats.h"
#include "subtitles/formats/WriterSupport.h"

#include "subtitles/SubtitleConversions.h"
#include "subtitles/SubtitleImportOperation.h"
#include "subtitles/TextHelpers.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

using namespace readers;

namespace {

struct Paragraph {
    QString begin;
    QString end;
    QString text;
};

struct TimedTextDocument {
    bool hasRoot = false;
    QString frameRate; // "ttp:frameRate" of the root, null when absent
    QString language; // "xml:lang" of the root, null when absent
    bool hasDivBegin = false;
    QString divBegin; // "begin" of the first tt/body/div
    bool sawDiv = false;
    QList<Paragraph> paragraphs;
};

// Element names are compared by their local part, whatever prefix the file uses.
QStringView localName(QStringView qualified)
{
    const qsizetype colon = qualified.lastIndexOf(u':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

bool startsWithLineBreak(QStringView text)
{
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
            return true;
        if (!c.isSpace())
            return false;
    }
    return false;
}

// Collects the text inside the current "p" (the reader stands on its start element).
QString paragraphText(QXmlStreamReader &xml)
{
    QString text;
    bool pendingBreak = false;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            // A line-break element ends the line unless the source already breaks it there.
            if (localName(xml.qualifiedName()) == u"br") {
                if (pendingBreak)
                    text.append(u'\n');
                pendingBreak = true;
            }
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters:
            if (pendingBreak && !startsWithLineBreak(xml.text()))
                text.append(u'\n');
            pendingBreak = false;
            text.append(xml.text());
            break;
        default: break;
        }
    }
    if (pendingBreak)
        text.append(u'\n');
    return text;
}

// Reads the parts of the document the cues need; false when it isn't acceptable XML.
bool readDocument(QXmlStreamReader &xml, TimedTextDocument &doc)
{
    // Open elements by local name, from the root down.
    QList<QString> path;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return false;
        if (token == QXmlStreamReader::EndElement) {
            if (!path.isEmpty())
                path.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = localName(xml.qualifiedName()).toString();
        const QXmlStreamAttributes attributes = xml.attributes();
        const qsizetype level = path.size();
        const bool inTt = !path.isEmpty() && path.first() == u"tt";
        if (level == 0 && name == u"tt") {
            doc.hasRoot = true;
            if (attributes.hasAttribute(QStringLiteral("ttp:frameRate")))
                doc.frameRate = attributes.value(QStringLiteral("ttp:frameRate")).toString();
            if (attributes.hasAttribute(QStringLiteral("xml:lang")))
                doc.language = attributes.value(QStringLiteral("xml:lang")).toString();
        } else if (level == 2 && inTt && path.at(1) == u"body" && name == u"div") {
            if (!doc.sawDiv) {
                doc.sawDiv = true;
                doc.hasDivBegin = attributes.hasAttribute(QStringLiteral("begin"));
                doc.divBegin = attributes.value(QStringLiteral("begin")).toString();
            }
        } else if (level == 3 && inTt && path.at(1) == u"body" && path.at(2) == u"div" && name == u"p") {
            Paragraph p;
            p.begin = attributes.value(QStringLiteral("begin")).toString();
            p.end = attributes.value(QStringLiteral("end")).toString();
            p.text = paragraphText(xml);
            if (xml.hasError())
                return false;
            doc.paragraphs.append(p);
            continue; // paragraphText consumed the end element
        }
        path.append(name);
    }
    return !xml.hasError();
}

QString cueText(const QString &raw)
{
    QStringList lines = componentsSeparatedByLineSeparators(raw);
    for (QString &line : lines)
        line = trimWhiteSpace(line);
    return stripHTML(lines.join(u'\n'));
}

SubtitleList cuesFromDocument(const TimedTextDocument &doc, QString *languageTwoCharCode)
{
    SubtitleList cues;
    // Frames are counted at the nominal rate; a rate that isn't positive counts as 25.
    float frameDuration = 40.0f;
    if (!doc.frameRate.isNull()) {
        const int rate = leadingIntegerValue(doc.frameRate);
        if (rate > 0)
            frameDuration = 1000.0f / static_cast<float>(rate);
    }
    if (doc.hasRoot && !doc.language.isNull() && languageTwoCharCode)
        *languageTwoCharCode = doc.language.section(u'-', 0, 0);

    double offset = 0;
    if (doc.hasDivBegin) {
        const QStringList f = doc.divBegin.split(u':');
        const int whole = wrappingSum(
            wrappingSum(wrappingProduct(integerField(f, 0), 3600), wrappingProduct(integerField(f, 1), 60)),
            integerField(f, 2));
        const float frames = static_cast<float>(integerField(f, 3)) * frameDuration / 1000.0f;
        offset = std::trunc(static_cast<float>(whole) + frames);
    }

    auto seconds = [&](const QString &clock) {
        const QStringList f = clock.split(u':');
        const int whole = wrappingSum(
            wrappingSum(wrappingProduct(integerField(f, 0), 3600), wrappingProduct(integerField(f, 1), 60)),
            integerField(f, 2));
        const float frames = static_cast<float>(integerField(f, 3)) * frameDuration / 1000.0f;
        return static_cast<double>(whole) + static_cast<double>(frames) - offset;
    };

    for (const Paragraph &p : doc.paragraphs) {
        // A paragraph of white space and line breaks alone shows nothing: no cue.
        const QString text = cueText(p.text);
        if (trimWhiteSpace(text).isEmpty())
            continue;
        if (auto cue = FFSubtitleItem::initWithLine(text, seconds(p.begin), seconds(p.end)))
            cues.append(cue);
    }
    finishCues(cues);
    return cues;
}

// A file whose CR LF line ends were converted to CR LF once more ends its lines in CR CR LF,
// which XML reads as two line ends: a paragraph broken after a line-break element would gain an
// empty line. Only ASCII-compatible bytes are touched; UTF-16 and UTF-32 hold NUL bytes.
QByteArray withSingleLineEnds(const QByteArray &data)
{
    if (data.contains('\0') || !data.contains("\r\r\n"))
        return data;
    // One pass, so that a long run of CRs costs no more than its length.
    QByteArray out;
    out.reserve(data.size());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype k = i;
        while (k < n && data[k] == '\r')
            ++k;
        if (k > i && k < n && data[k] == '\n') {
            out.append("\r\n");
            i = k + 1;
        } else if (k > i) {
            out.append(data.constData() + i, k - i);
            i = k;
        } else {
            out.append(data[i]);
            ++i;
        }
    }
    return out;
}

SubtitleList parseTimedText(QXmlStreamReader &xml, QString *languageTwoCharCode)
{
    // Prefixes are matched as written; an undeclared one is no reason to refuse a file.
    xml.setNamespaceProcessing(false);
    TimedTextDocument doc;
    if (!readDocument(xml, doc))
        return {};
    return cuesFromDocument(doc, languageTwoCharCode);
}

// --- Writer ------------------------------------------------------------------------------------

constexpr int ittFrameRate = 30;

// The value of a converted colour span ("<span style=" + the font tag's colour), unquoted.
QString spanValue(QStringView rest)
{
    rest = rest.trimmed();
    if (!rest.isEmpty() && (rest.front() == u'"' || rest.front() == u'\'')) {
        const qsizetype close = rest.indexOf(rest.front(), 1);
        return (close < 0 ? rest.mid(1) : rest.mid(1, close - 1)).toString();
    }
    qsizetype end = 0;
    while (end < rest.size() && !rest.at(end).isSpace())
        ++end;
    return rest.left(end).toString();
}

bool isColourValue(const QString &value)
{
    if (value.isEmpty() || value.size() > 32)
        return false;
    if (value.startsWith(u'#')) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (!isxdigit(value.at(i).toLatin1()))
                return false;
        }
        return value.size() > 1;
    }
    for (const QChar c : value) {
        if (!(c.isLetter() && c.unicode() < 128))
            return false;
    }
    return true;
}

// The cue text as the content of a "p": the converted markup is kept where it forms proper
// elements (the three named styles, colours, line breaks); everything else is escaped text,
// a stray "</span>" is dropped and spans left open are closed.
QString ittParagraph(const QString &text)
{
    const QString converted = stringForITTExport(text);
    const QString spanOpen = QStringLiteral("<span style=");
    const QString spanClose = QStringLiteral("</span>");
    const QString lineBreak = QStringLiteral("<br/>");
    QString out;
    QString plain;
    int openSpans = 0;
    auto flush = [&] {
        out += stringByEncodingXMLCharacters(plain);
        plain.clear();
    };
    qsizetype i = 0;
    qsizetype nextClose = converted.indexOf(u'>'); // the first '>' from i on, or -1
    while (i < converted.size()) {
        if (nextClose >= 0 && nextClose < i)
            nextClose = converted.indexOf(u'>', i);
        const QStringView rest = QStringView(converted).mid(i);
        if (rest.startsWith(lineBreak)) {
            flush();
            out += lineBreak;
            i += lineBreak.size();
        } else if (rest.startsWith(spanClose)) {
            flush();
            if (openSpans > 0) {
                out += spanClose;
                --openSpans;
            }
            i += spanClose.size();
        } else if (rest.startsWith(spanOpen) && nextClose > i) {
            flush();
            const qsizetype end = nextClose - i;
            const QString value = spanValue(rest.mid(spanOpen.size(), end - spanOpen.size()));
            if (value == u"italic" || value == u"bold" || value == u"underline")
                out += QStringLiteral("<span style=\"%1\">").arg(value);
            else if (isColourValue(value))
                out += QStringLiteral("<span tts:color=\"%1\">").arg(value);
            else
                out += QStringLiteral("<span>");
            ++openSpans;
            i += end + 1;
        } else {
            plain += converted.at(i);
            ++i;
        }
    }
    flush();
    for (; openSpans > 0; --openSpans)
        out += spanClose;
    return out;
}

QString ittClock(double seconds)
{
    return writers::clockText(writers::timeUnits(seconds, ittFrameRate), ittFrameRate, u':', 2);
}

} // namespace

SubtitleList parse_iTunesTimedText_Subtitles(const QString &path, QString *languageTwoCharCode)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > SubtitleImportOperation::MaximumFileSize)
        return {};
    return parse_iTunesTimedText_Data(file.read(SubtitleImportOperation::MaximumFileSize), languageTwoCharCode);
}

SubtitleList parse_iTunesTimedText_Data(const QByteArray &data, QString *languageTwoCharCode)
{
    QXmlStreamReader xml(withSingleLineEnds(data));
    return parseTimedText(xml, languageTwoCharCode);
}

bool exportToITT(const FFSubtitleTrack &track, const QString &path, Error *error)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<tt xmlns=\"http://www.w3.org/ns/ttml\""
                                 " xmlns:tts=\"http://www.w3.org/ns/ttml#styling\""
                                 " xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\""
                                 " xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\""
                                 " ttp:timeBase=\"smpte\" ttp:frameRate=\"%1\" ttp:frameRateMultiplier=\"1 1\""
                                 " ttp:dropMode=\"nonDrop\"")
                      .arg(ittFrameRate);
    if (!track.languageCode().isEmpty())
        out += QStringLiteral(" xml:lang=\"%1\"")
                   .arg(stringByEncodingXMLCharacters(writers::xmlCharactersOnly(track.languageCode())));
    out += QStringLiteral(
        ">\n"
        "  <head>\n"
        "    <styling>\n"
        "      <style xml:id=\"normal\" tts:fontFamily=\"sansSerif\" tts:fontWeight=\"normal\""
        " tts:fontStyle=\"normal\" tts:textDecoration=\"none\" tts:color=\"white\" tts:fontSize=\"100%\"/>\n"
        "      <style xml:id=\"italic\" tts:fontStyle=\"italic\"/>\n"
        "      <style xml:id=\"bold\" tts:fontWeight=\"bold\"/>\n"
        "      <style xml:id=\"underline\" tts:textDecoration=\"underline\"/>\n"
        "    </styling>\n"
        "    <layout>\n"
        "      <region xml:id=\"bottom\" tts:origin=\"0% 0%\" tts:extent=\"100% 100%\""
        " tts:textAlign=\"center\" tts:displayAlign=\"after\"/>\n"
        "    </layout>\n"
        "  </head>\n"
        "  <body style=\"normal\" region=\"bottom\">\n"
        "    <div>\n");
    for (const FFSubtitleItemPtr &cue : track.subtitlesArray()) {
        out += QStringLiteral("      <p begin=\"%1\" end=\"%2\">%3</p>\n")
                   .arg(ittClock(cue->begin_time), ittClock(cue->end_time),
                        ittParagraph(writers::xmlCharactersOnly(writers::normalizedText(cue->line))));
    }
    out += QStringLiteral("    </div>\n  </body>\n</tt>\n");
    return writers::saveWhole(path, out, error);
}
