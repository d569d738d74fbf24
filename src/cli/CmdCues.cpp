// lumivane-cli cues FILE [--encoding N] [--json]: one import operation on FILE, added by hand.
// Exit status 0 with a record, 1 with a rejection, 3 when the file produced nothing.
#include "cli/CliCommand.h"
#include "cli/CliImport.h"

#include "platform/reelcore/BitmapSubtitles.h"
#include "platform/system/TextEncodings.h"
#include "subtitles/SubtitleImportOperation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// The number as the encodings table shows it: unsigned, but -1 stays "not determined".
qint64 shownEncoding(int number) { return number == -1 ? -1 : qint64(quint32(number)); }

// The line and both times are written for every cue, while alignment, position and size appear
// only when the cue has them. A reader of the JSON must therefore take a missing key as "not
// given", not as zero.
QJsonObject cueObject(const FFSubtitleItem &cue)
{
    QJsonObject o;
    o.insert(QStringLiteral("line"), cue.line);
    o.insert(QStringLiteral("begin_time"), cue.begin_time);
    o.insert(QStringLiteral("end_time"), cue.end_time);
    if (!cue.alignmentMode.isEmpty())
        o.insert(QStringLiteral("alignmentMode"), cue.alignmentMode);
    if (cue.horizontalTextPosition)
        o.insert(QStringLiteral("horizontalTextPosition"), double(*cue.horizontalTextPosition));
    if (cue.verticalTextPosition)
        o.insert(QStringLiteral("verticalTextPosition"), double(*cue.verticalTextPosition));
    if (cue.size)
        o.insert(QStringLiteral("size"), *cue.size);
    return o;
}

// Formats seconds as HH:MM:SS.mmm. The whole value is rounded to milliseconds before it is split,
// so a carry reaches the higher fields: 59.9996 becomes 60000 ms and prints 00:01:00.000, never a
// 60 in the seconds. The hours are padded to two digits but not limited to them.
QString clock(double seconds)
{
    // Infinity and NaN have no integer to round to, so they get a placeholder as wide as an
    // ordinary time.
    if (!std::isfinite(seconds))
        return QStringLiteral("--:--:--.---");
    // The sign is taken off first because division and remainder of a negative number would put a
    // minus in several fields: -1.5 prints as -00:00:01.500.
    const bool negative = seconds < 0;
    const qint64 ms = qint64(std::llround(std::fabs(seconds) * 1000.0));
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(ms / 3600000, 2, 10, QChar(u'0'))
        .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

// Parses the arguments, runs one import and prints its outcome as JSON or as plain text. Both
// forms share the exit codes, and 2 stands for a wrong command line.
int run(const QStringList &args)
{
    QString file;
    std::optional<int> encoding;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--json")) {
            // Only noted here, so that --json works before or after FILE.
            json = true;
        } else if (a == QLatin1String("--encoding") && i + 1 < args.size()) {
            // The increment consumes the number, so the loop doesn't take it for FILE. When
            // --encoding is the last argument the condition above fails and the usage branch below
            // answers.
            encoding = parseEncodingNumber(args[++i]);
            if (!encoding) {
                cliErr(QStringLiteral("lumivane-cli cues: \"%1\" is no encoding number").arg(args[i]));
                return 2;
            }
        } else if (file.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            file = a;
        } else {
            cliErr(QStringLiteral("usage: lumivane-cli cues FILE [--encoding N] [--json]"));
            return 2;
        }
    }
    if (file.isEmpty()) {
        cliErr(QStringLiteral("usage: lumivane-cli cues FILE [--encoding N] [--json]"));
        return 2;
    }

    const CliImport result = importOneFile(file, encoding);
    // The rejection is looked at before the file, so a result holding both would be reported as
    // rejected.
    if (result.rejection) {
        const Error &e = result.rejection->error;
        if (json) {
            QJsonObject r;
            r.insert(QStringLiteral("domain"), e.domain);
            r.insert(QStringLiteral("code"), e.code);
            r.insert(QStringLiteral("localizedDescription"), e.localizedDescription());
            r.insert(QStringLiteral("localizedRecoverySuggestion"), e.localizedRecoverySuggestion());
            r.insert(QStringLiteral("filePath"), e.filePath());
            QJsonObject o;
            // One import gives at most one rejection, yet it is wrapped in an array under
            // "rejectedFiles"; scripts read a list with one element.
            o.insert(QStringLiteral("rejectedFiles"), QJsonArray{r});
            cliOut(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        } else {
            cliErr(QStringLiteral("%1: %2").arg(e.filePath(), cliErrorText(e)));
        }
        return 1;
    }
    // Neither a rejection nor a file: with --json this is an empty object on stdout, so the output
    // still parses, and the exit code tells it from a success.
    if (!result.file) {
        if (json)
            cliOut(QStringLiteral("{}"));
        else
            cliErr(QStringLiteral("%1: no subtitles read").arg(file));
        return 3;
    }

    const ImportedFile &imported = *result.file;
    // A reference into `result`, which must stay alive until the printing is done.
    const QList<FFSubtitleItemPtr> &cues = imported.subtitles;
    const int encodingUsed = imported.encodingUsed;
    if (json) {
        QJsonArray list;
        for (const FFSubtitleItemPtr &cue : cues)
            list.append(cueObject(*cue));
        QJsonObject o;
        o.insert(QStringLiteral("filePath"), imported.filePath);
        o.insert(QStringLiteral("languageTwoCharCode"), imported.languageTwoCharCode);
        // Written unsigned like the encodings table: a stored -2147483647 comes out as 2147483649,
        // while -1 stays -1.
        o.insert(QStringLiteral("encodingUsed"), shownEncoding(encodingUsed));
        o.insert(QStringLiteral("manuallyAdded"), imported.manuallyAdded);
        o.insert(QStringLiteral("subtitlesArray"), list);
        cliOut(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        return 0;
    }

    cliOut(QStringLiteral("File:     %1").arg(imported.filePath));
    cliOut(QStringLiteral("Language: %1").arg(imported.languageTwoCharCode));
    if (imported.bitmapSubtitles) {
        // Pictures have no cues nor encoding: their times, places on the canvas and forced marks.
        const BitmapSubtitles &pictures = *imported.bitmapSubtitles;
        cliOut(QStringLiteral("Pictures: %1 (%2, %3 forced, canvas %4x%5)")
                   .arg(pictures.pictures.size())
                   .arg(imported.kindName)
                   .arg(pictures.forcedCount())
                   .arg(pictures.canvasSize.width())
                   .arg(pictures.canvasSize.height()));
        int n = 0;
        for (const BitmapSubtitles::Picture &p : pictures.pictures) {
            cliOut(QStringLiteral("%1 %2 --> %3  %4x%5 at %6,%7%8")
                       .arg(++n, 5)
                       .arg(clock(p.beginTime), clock(p.endTime))
                       .arg(p.rect.width())
                       .arg(p.rect.height())
                       .arg(p.rect.x())
                       .arg(p.rect.y())
                       .arg(p.forced ? QStringLiteral("  forced") : QString()));
        }
        // Returns here because the encoding and cue lines below apply to text only.
        return 0;
    }
    cliOut(QStringLiteral("Encoding: %1")
               .arg(encodingUsed == -1 ? QStringLiteral("not determined")
                                       : QStringLiteral("%1 (%2)")
                                             .arg(shownEncoding(encodingUsed))
                                             .arg(TextEncodings::displayName(encodingUsed))));
    cliOut(QStringLiteral("Cues:     %1").arg(cues.size()));
    int n = 0;
    for (const FFSubtitleItemPtr &cue : cues) {
        const QString indent(30, u' ');
        QString text = cue->line;
        text.replace(u'\n', QStringLiteral("\n") + indent);
        // The cue text goes in together with the two times in one arg() call, which replaces its
        // markers in a single pass. With a chained arg() for each, a "%4" inside a subtitle line
        // could be taken for a marker.
        cliOut(QStringLiteral("%1 %2 --> %3  %4").arg(++n, 5).arg(clock(cue->begin_time), clock(cue->end_time), text));
    }
    return 0;
}

const CliRegistrar registrar({"cues", "cues FILE [--encoding N] [--json]  read one subtitle file and print its cues",
                              run});

} // namespace
