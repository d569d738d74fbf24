// iTunes Timed Text: a TTML document whose "p" elements under tt/body/div are the cues, timed
// in hh:mm:ss:ff at the document's frame rate.
//
// The document is read with QXmlStreamReader, which never fetches external resources. A file
// that declares a document type is refused outright: timed text needs no DTD, and refusing it
// keeps entity definitions (recursive or exponential ones included) from being expanded.
#include "subtitles/readers/ReaderSupport.h"
#include "subtitles/readers/SubtitleReaders.h"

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
    QString frameRate;     // "ttp:frameRate" of the root, null when absent
    QString language;      // "xml:lang" of the root, null when absent
    bool hasDivBegin = false;
    QString divBegin;      // "begin" of the first tt/body/div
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
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (pendingBreak && !startsWithLineBreak(xml.text()))
                text.append(u'\n');
            pendingBreak = false;
            text.append(xml.text());
            break;
        default:
            break;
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
        const int whole = wrappingSum(wrappingSum(wrappingProduct(integerField(f, 0), 3600),
                                                  wrappingProduct(integerField(f, 1), 60)),
                                      integerField(f, 2));
        const float frames = static_cast<float>(integerField(f, 3)) * frameDuration / 1000.0f;
        offset = std::trunc(static_cast<float>(whole) + frames);
    }

    auto seconds = [&](const QString &clock) {
        const QStringList f = clock.split(u':');
        const int whole = wrappingSum(wrappingSum(wrappingProduct(integerField(f, 0), 3600),
                                                  wrappingProduct(integerField(f, 1), 60)),
                                      integerField(f, 2));
        const float frames = static_cast<float>(integerField(f, 3)) * frameDuration / 1000.0f;
        return static_cast<double>(whole) + static_cast<double>(frames) - offset;
    };

    for (const Paragraph &p : doc.paragraphs) {
        if (auto cue = FFSubtitleItem::initWithLine(cueText(p.text), seconds(p.begin), seconds(p.end)))
            cues.append(cue);
    }
    sortByStartTime(cues);
    return cues;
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

} // namespace

SubtitleList parse_iTunesTimedText_Subtitles(const QString &path, QString *languageTwoCharCode)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    return parseTimedText(xml, languageTwoCharCode);
}

SubtitleList parse_iTunesTimedText_Data(const QByteArray &data, QString *languageTwoCharCode)
{
    QXmlStreamReader xml(data);
    return parseTimedText(xml, languageTwoCharCode);
}
