/*
 * Turns the text of an ASS/SSA file into a shared read-only script, and tells font attachments
 * from other attachments. make() copies the text line by line, skipping overlong lines, then
 * stores the rest as UTF-8 beside the fonts. It takes the font list as given and does not filter
 * it through isFontAttachment().
 */
#include "platform/reelcore/StyledScript.h"

#include "platform/system/Logging.h"

#include <QStringList>

StyledScriptPtr StyledScript::make(const QString &text, const QList<Font> &fonts, int *droppedLines)
{
    // On this return `droppedLines` is left unwritten, so the caller must not rely on it after a
    // null result.
    if (!text.contains(QLatin1String("[Events]"), Qt::CaseInsensitive))
        return nullptr;
    QString kept;
    kept.reserve(text.size());
    int dropped = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf(u'\n', from);
        // A last line without a newline ends at the end of the text; its copy gains a newline.
        if (end < 0)
            end = text.size();
        // The length leaves out the newline but counts a carriage return: 131072 characters are
        // kept, 131073 are dropped.
        if (end - from <= MaximumLineLength) {
            kept += QStringView(text).mid(from, end - from);
            kept += u'\n';
        } else {
            ++dropped;
        }
        from = end + 1;
    }
    if (dropped > 0)
        qCWarning(lcReelcore, "Styled script: %d line(s) longer than %lld characters left out of the drawing", dropped,
                  qlonglong(MaximumLineLength));
    if (droppedLines)
        *droppedLines = dropped;
    auto script = std::make_shared<StyledScript>();
    script->scriptText = kept.toUtf8();
    script->attachedFonts = fonts;
    return script;
}

bool StyledScript::isFontAttachment(const QString &mimeType, const QString &fileName)
{
    const QString mime = mimeType.toLower();
    if (mime.startsWith(QLatin1String("font/")) || mime.contains(QLatin1String("truetype"))
        || mime.contains(QLatin1String("opentype")) || mime == QLatin1String("application/x-font-ttf")
        || mime == QLatin1String("application/x-font-otf") || mime == QLatin1String("application/font-sfnt"))
        return true;
    // The name decides when the MIME type is too general, as with application/octet-stream and
    // "Title.TTF".
    const QString name = fileName.toLower();
    return name.endsWith(QLatin1String(".ttf")) || name.endsWith(QLatin1String(".otf"))
        || name.endsWith(QLatin1String(".ttc")) || name.endsWith(QLatin1String(".otc"));
}
