// lumivane-cli export MOVIE... --preset ID [options]: one export job per movie through the
// export queue, with progress on the terminal. Exit status 0 when every job completed.
#include "cli/CliCommand.h"
#include "cli/CliImport.h"
#include "document/Document.h"

#include "document/DocumentMetadata.h"
#include "export/ExportPreset.h"
#include "export/ExportQueueHub.h"
#include "export/ExportQueueItem.h"
#include "export/ExportStarter.h"
#include "export/FfmpegArguments.h"
#include "platform/reelcore/FFAsset.h"
#include "platform/system/FfmpegRunner.h"
#include "platform/system/TerminationSignals.h"
#include "settings/Settings.h"
#include "subtitles/SubtitleFiles.h"
#include "subtitles/SubtitleImportOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <cstdio>
#include <unistd.h>

namespace {

const char *const kUsage
    = "usage: lumivane-cli export MOVIE... --preset ID [--subtitles FILE | --subtitle-track N | --no-subtitles]\n"
      "       [--forced-only] [--offset SECONDS] [--title-safe] [--style NAME] [--out DIR] [--dry-run]";

// The command line as parsed. An empty string or a zero track number means the option was not
// given, and the checks after parsing count on that.
struct Options {
    QStringList movies;
    QString presetId;
    QString subtitlesFile;
    bool noSubtitles = false;
    int subtitleTrack = 0; // 1...: the track of that number in `lumivane-cli tracks`
    bool forcedOnly = false;
    double offset = 0;
    bool titleSafe = false;
    QString styleName;
    QString outDir;
    bool dryRun = false;
};

// Fills `o` from left to right and then checks the options against each other. On false `error`
// holds the reason and `o` may be partly filled, so the caller must not use it. When an option is
// repeated, the last value wins.
bool parseOptions(const QStringList &args, Options &o, QString *error)
{
    // Takes the argument after the option at `i` and moves `i` onto it, so that the loop goes on
    // behind the value. The value is taken whatever it looks like, which lets "--offset -1.5"
    // through.
    auto value = [&](qsizetype &i, QString *out) {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(args.at(i));
            return false;
        }
        *out = args.at(++i);
        return true;
    };
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Anything without a leading "--" is a movie, and so is everything after a bare "--". That
        // is how a file whose name itself starts with "--" can be exported.
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            o.movies.append(a);
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--preset")) {
            if (!value(i, &o.presetId))
                return false;
        } else if (a == QLatin1String("--subtitles")) {
            if (!value(i, &o.subtitlesFile))
                return false;
        } else if (a == QLatin1String("--no-subtitles")) {
            o.noSubtitles = true;
        } else if (a == QLatin1String("--subtitle-track")) {
            QString v;
            if (!value(i, &v))
                return false;
            bool ok = false;
            o.subtitleTrack = v.toInt(&ok);
            // Track numbers start at 1, and 0 stays reserved for "not given"; "0", "-2" and "two"
            // are all refused here. Whether the movie has that many tracks is known only after it
            // is opened.
            if (!ok || o.subtitleTrack < 1) {
                *error = QStringLiteral("--subtitle-track needs a track number (see lumivane-cli tracks), not \"%1\"")
                             .arg(v);
                return false;
            }
        } else if (a == QLatin1String("--forced-only")) {
            o.forcedOnly = true;
        } else if (a == QLatin1String("--offset")) {
            QString v;
            if (!value(i, &v))
                return false;
            bool ok = false;
            o.offset = v.toDouble(&ok);
            if (!ok || !std::isfinite(o.offset)) {
                *error = QStringLiteral("--offset needs a number of seconds, not \"%1\"").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--title-safe")) {
            o.titleSafe = true;
        } else if (a == QLatin1String("--style")) {
            if (!value(i, &o.styleName))
                return false;
        } else if (a == QLatin1String("--out")) {
            if (!value(i, &o.outDir))
                return false;
        } else if (a == QLatin1String("--dry-run")) {
            o.dryRun = true;
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    if (o.movies.isEmpty()) {
        *error = QStringLiteral("no movie given");
        return false;
    }
    if (o.presetId.isEmpty()) {
        *error = QStringLiteral("--preset is required (see lumivane-cli presets)");
        return false;
    }
    // Each of the three choices adds 1 when given, so a sum above 1 means that at least two were
    // combined. For example, --no-subtitles with --subtitle-track 2 gives 1 + 0 + 1 = 2.
    if (int(o.noSubtitles) + int(!o.subtitlesFile.isEmpty()) + int(o.subtitleTrack > 0) > 1) {
        *error = QStringLiteral("--subtitles, --subtitle-track and --no-subtitles exclude each other");
        return false;
    }
    return true;
}

// The library style named `name`, or the current style when the name is empty.
FFSubtitleStylePtr chooseStyle(const QString &name, QString *error)
{
    Settings &settings = Settings::instance();
    // Without a name the saved current style is used, and the built-in default when the setting
    // does not decode. This path never returns null, so a null result means that a named style was
    // not found.
    if (name.isEmpty()) {
        if (FFSubtitleStylePtr current
            = FFSubtitleStyle::decodeFromData(settings.dataValue(SettingsKeys::currentSubtitleStyle)))
            return current;
        return FFSubtitleStyle::defaultSubtitleStyle();
    }
    const auto library = FFSubtitleStyle::decodeListFromData(settings.dataValue(SettingsKeys::subtitleStyles));
    QStringList names;
    if (library) {
        for (const FFSubtitleStylePtr &s : *library) {
            // The first style of that name wins, and the caller gets a copy of it. The match is
            // exact, including case. Names passed on the way are collected for the error message.
            if (s && s->name == name)
                return s->copy();
            if (s)
                names.append(s->name);
        }
    }
    *error
        = QStringLiteral("no style named \"%1\" in the library%2")
              .arg(name,
                   names.isEmpty() ? QString() : QStringLiteral(" (styles: %1)").arg(names.join(QStringLiteral(", "))));
    return nullptr;
}

// Reads `files` as a document does and adds one track per file to `asset`, each with a copy
// of `style`. Rejected files are reported on stderr.
// An argument as a POSIX shell would need it, for showing a command line only.
QString shellQuoted(const QString &arg)
{
    static const QString safe = QStringLiteral("@%+=:,./-_");
    // An empty argument is never plain: it has to appear as '' or it would vanish from the shown
    // command.
    bool plain = !arg.isEmpty();
    for (const QChar c : arg) {
        // isLetterOrNumber() is also true for letters outside ASCII, so the limit of 128 sends
        // those to the quoted form.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !safe.contains(c))
            plain = false;
    }
    if (plain)
        return arg;
    QString quoted = arg;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Shows the progress of the watched jobs on stderr: one line redrawn in place on a terminal,
// separate lines otherwise. One printer serves all jobs of a run and its members remember what was
// shown last, whichever job it came from.
class ProgressPrinter : public QObject {
public:
    explicit ProgressPrinter(bool tty)
        : m_tty(tty)
    {
    }

    void watch(ExportQueueItem *item)
    {
        // The printer is the context object, so the connection ends when either the job or the
        // printer is destroyed.
        connect(item, &ExportQueueItem::itemChanged, this, [this, item] { show(item); });
    }

    // Ends the bar that show() left without a newline. It has to be called before other text is
    // printed, or that text would continue on the line of the bar. Calling it again, or without a
    // terminal, does nothing.
    void finishLine()
    {
        if (m_tty && m_lineOpen) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
            m_lineOpen = false;
        }
    }

private:
    void show(ExportQueueItem *item)
    {
        // A job between its stages still shows the last one's text and fraction.
        if (item->complete() || item->waiting() || item->state() == ExportQueueItem::State::Checking)
            return;
        const QString info = item->progressInfo();
        // The limits keep `filled` within 0 and 30 below, so neither part of the bar gets a
        // negative length.
        const double p = std::clamp(item->progress(), 0.0, 1.0);
        if (m_tty) {
            // Redraws at most every 100 ms unless the text changed. The timer is invalid until the
            // first draw, so that one is never held back.
            if (m_throttle.isValid() && m_throttle.elapsed() < 100 && info == m_lastInfo)
                return;
            m_throttle.start();
            m_lastInfo = info;
            const int width = 30;
            // Rounded down: 0.5 fills 15 of the 30 places. A stage without a known fraction shows
            // an empty bar.
            const int filled = item->indeterminate() ? 0 : int(p * width);
            const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
            // The carriage return and the erase sequence clear the line first; otherwise a shorter
            // text would leave the tail of the longer one behind it.
            const QString line = QStringLiteral("\r\x1b[2K%1 [%2] %3").arg(item->progressTitle(), bar, info);
            std::fputs(line.toLocal8Bit().constData(), stderr);
            std::fflush(stderr);
            m_lineOpen = true;
            return;
        }
        // Plain lines: one per phase and per tenth of the progress.
        const QString phase = item->rendering() ? QStringLiteral("render")
            : item->indeterminate()             ? QStringLiteral("post")
                                                : QStringLiteral("export");
        // Rounded down to a tenth, so 0.57 gives 5 and is shown as 50%. Further changes are
        // dropped until the tenth or the phase differs, which keeps a log file short.
        const int tenth = int(p * 10);
        if (phase == m_lastPhase && tenth == m_lastTenth)
            return;
        m_lastPhase = phase;
        m_lastTenth = tenth;
        if (phase == QLatin1String("export"))
            cliErr(QStringLiteral("%1: %2").arg(item->progressTitle(), info));
        else
            cliErr(QStringLiteral("%1: %2 %3%").arg(item->progressTitle(), info).arg(tenth * 10));
    }

    bool m_tty;
    bool m_lineOpen = false;
    QElapsedTimer m_throttle;
    QString m_lastInfo;
    QString m_lastPhase;
    int m_lastTenth = -1;
};

// Works in three steps: check everything that holds for all movies, open each movie and start its
// job, then run the event loop until no job is pending. Errors in the first step return 2 before
// any movie is opened. Later errors are counted in `failures`, and the remaining movies still go
// on.
int run(const QStringList &args)
{
    Options o;
    QString error;
    if (!parseOptions(args, o, &error)) {
        cliErr(QStringLiteral("lumivane-cli export: %1").arg(error));
        cliErr(QString::fromUtf8(kUsage));
        return 2;
    }
    const ExportPresetPtr preset = presetWithIdentifier(presetsArray(), o.presetId);
    if (!preset) {
        cliErr(QStringLiteral("lumivane-cli export: no preset \"%1\" (see lumivane-cli presets)").arg(o.presetId));
        return 2;
    }
    FFSubtitleStylePtr style;
    // With --no-subtitles the style stays null and --style is not looked up, so even an unknown
    // name passes.
    if (!o.noSubtitles) {
        style = chooseStyle(o.styleName, &error);
        if (!style) {
            cliErr(QStringLiteral("lumivane-cli export: %1").arg(error));
            return 2;
        }
    }
    if (!o.outDir.isEmpty()) {
        const QFileInfo out(o.outDir);
        if (!out.isDir()) {
            cliErr(QStringLiteral("lumivane-cli export: the output folder \"%1\" does not exist").arg(o.outDir));
            return 2;
        }
        o.outDir = out.absoluteFilePath();
    }
    // Checked once here, so that a mistyped name stops the command instead of exporting each movie
    // without its subtitles.
    if (!o.subtitlesFile.isEmpty() && !QFileInfo(o.subtitlesFile).isFile()) {
        cliErr(QStringLiteral("lumivane-cli export: no subtitle file \"%1\"").arg(o.subtitlesFile));
        return 2;
    }

    ExportQueueHub &hub = ExportQueueHub::sharedInstance();
    const bool tty = ::isatty(STDERR_FILENO) == 1;
    ProgressPrinter printer(tty);
    // Guarded pointers, because items can be deleted during the run, as the interrupt handler asks
    // the hub to do. A deleted item reads as null, so each use tests the pointer first.
    QList<QPointer<ExportQueueItem>> jobs;
    int failures = 0;

    QEventLoop loop;
    // True while at least one job still exists and is not complete. Deleted jobs don't count, so
    // they can't keep the loop running.
    auto pending = [&] {
        for (const QPointer<ExportQueueItem> &job : std::as_const(jobs)) {
            if (job && !job->complete())
                return true;
        }
        return false;
    };
    // Interrupts are caught before the first job starts, so that no run outlives the program
    // or leaves its output behind; they are acted on once the event loop runs.
    bool interrupted = false;
    if (!o.dryRun) {
        auto *terminations = new TerminationSignals(&loop);
        QObject::connect(terminations, &TerminationSignals::received, &loop, [&] {
            interrupted = true;
            printer.finishLine();
            cliErr(QStringLiteral("lumivane-cli export: cancelling..."));
            // Waiting jobs are removed before the running ones are cancelled, so that none is left
            // to be started when a running job ends.
            for (const QPointer<ExportQueueItem> &job : std::as_const(jobs)) {
                if (job && job->waiting()) {
                    cliErr(QStringLiteral("%1: %2").arg(job->outfilePath(), QStringLiteral("Export cancelled")));
                    hub.deleteItem(job); // never started: nothing to clean up
                }
            }
            for (const QPointer<ExportQueueItem> &job : std::as_const(jobs)) {
                if (job && !job->complete() && !job->waiting())
                    job->cancelExport();
            }
            // With only waiting jobs there may be no finish signal to end the loop, so it is ended
            // here. Otherwise the itemFinished handler does it after the last cancelled job.
            if (!pending())
                loop.quit();
        });
    }

    for (const QString &moviePath : std::as_const(o.movies)) {
        if (interrupted)
            break;
        // The movie opens as a document, as in the window: its files beside it, its preferred
        // track, its empty metadata and its title-safe values.
        auto document = std::make_unique<Document>();
        Error openError;
        if (!document->readFromURL(QFileInfo(moviePath).absoluteFilePath(), &openError)) {
            cliErr(QStringLiteral("lumivane-cli export: %1").arg(openError.localizedDescription()));
            ++failures;
            continue;
        }
        // Set before the tracks are loaded below, since it applies to tracks added from then on.
        document->setStyleForNewTracks(style);
        const std::shared_ptr<FFAsset> asset = document->sharedAsset();
        const QString movieName = QFileInfo(moviePath).fileName();
        if (!o.noSubtitles) {
            loadSubtitleTracks(*document, o.subtitlesFile);
            const QList<FFSubtitleTrackPtr> tracks = asset->subtitleTracks();
            if (!o.subtitlesFile.isEmpty()) {
                const QString wanted = QFileInfo(o.subtitlesFile).absoluteFilePath();
                const FFSubtitleTrackPtr current = asset->currentSubtitleTrack();
                // loadSubtitleTracks() may have left another track current, such as a stream
                // inside the movie, when the chosen file was refused. Comparing absolute paths
                // detects that, and the selection is cleared so that other subtitles aren't burned
                // in instead. This is reported but doesn't count as a failure.
                if (!current || current->embedded() || QFileInfo(current->filePath()).absoluteFilePath() != wanted) {
                    cliErr(QStringLiteral("lumivane-cli export: \"%1\" gave no subtitles; exporting without")
                               .arg(o.subtitlesFile));
                    document->setCurrentSubtitleTrack(nullptr);
                }
            }
            if (o.subtitleTrack > 0) {
                // The number counts from 1 over the loaded tracks: with three tracks, 3 picks
                // index 2 and 4 is refused. Only this movie is skipped.
                if (o.subtitleTrack > tracks.size()) {
                    cliErr(QStringLiteral("lumivane-cli export: \"%1\" has %2 subtitle track(s), no track %3 (see "
                                          "lumivane-cli tracks)")
                               .arg(movieName)
                               .arg(tracks.size())
                               .arg(o.subtitleTrack));
                    ++failures;
                    continue;
                }
                document->setCurrentSubtitleTrack(tracks.at(o.subtitleTrack - 1));
            }
            if (o.forcedOnly) {
                const FFSubtitleTrackPtr current = asset->currentSubtitleTrack();
                // Three cases: a bitmap track without forced pictures is deselected, one with some
                // is limited to them, and a text track is exported whole after a message. With no
                // current track nothing happens here.
                if (current && current->kind() == SubtitleKind::BitmapPictures && current->bitmapSubtitles()
                    && current->bitmapSubtitles()->forcedCount() == 0) {
                    // Nothing would be burned in: said, and exported as without subtitles.
                    cliErr(QStringLiteral("lumivane-cli export: --forced-only: the chosen track (%1) has no "
                                          "pictures marked forced")
                               .arg(current->kindName()));
                    document->setCurrentSubtitleTrack(nullptr);
                } else if (current && current->kind() == SubtitleKind::BitmapPictures)
                    document->setSubtitleTrackForcedOnly(current, true);
                else if (current)
                    cliErr(QStringLiteral(
                        "lumivane-cli export: --forced-only applies to bitmap tracks (PGS, VobSub, DVB); "
                        "the chosen track is text"));
            }
        }
        // A movie exported without the subtitles it has is said so: nothing is passed over silently.
        if (!asset->currentSubtitleTrack()) {
            // With --no-subtitles no tracks were loaded, so the streams in the movie and the files
            // beside it are counted instead: two streams and one file give 3.
            const qsizetype available = o.noSubtitles
                ? asset->embeddedSubtitleStreams().size() + subtitleFilesBeside(document->fileURL()).size()
                : asset->subtitleTracks().size();
            if (available > 0)
                cliErr(
                    QStringLiteral(
                        "lumivane-cli export: exporting \"%1\" without subtitles, although it has %2 subtitle track(s) "
                        "(see lumivane-cli tracks)")
                        .arg(movieName)
                        .arg(available));
        }
        document->metadata()->makeEmptyMovieItem(QFileInfo(moviePath).completeBaseName());
        document->setSubtitlesTimeOffset(o.offset);
        document->setUseTitleSafeArea(o.titleSafe);
        // Taken after the track, metadata, offset and title-safe area are set, because the dry run
        // and the real export both work from this snapshot. `document` itself is destroyed at the
        // end of each pass, while the job may still be waiting.
        ExportSnapshot snapshot = document->exportSnapshot(preset);
        // Empty without --out. The folder is put on the snapshot only, not on the document.
        snapshot.exportFolder = o.outDir;

        if (o.dryRun) {
            Error nameError;
            const QString target = exportOutputPath(snapshot, &nameError);
            if (target.isEmpty()) {
                cliErr(QStringLiteral("lumivane-cli export: %1").arg(nameError.localizedDescription()));
                ++failures;
                continue;
            }
            // Built only to compute the arguments. It is owned here and not passed to
            // startExport(), so no job runs.
            std::unique_ptr<ExportQueueItem> item(makeExportItem(target, snapshot));
            const bool subtitles = asset->currentSubtitleTrack() != nullptr;
            const FfmpegArgumentsResult result
                = buildFfmpegArguments(ExportQueueHub::argumentsInputForItem(item.get(), subtitles));
            QStringList line{QStringLiteral("ffmpeg")};
            for (const QString &a : FfmpegRunner::leadingArguments() + result.arguments)
                line.append(shellQuoted(a));
            cliOut(QStringLiteral("Output: %1").arg(target));
            if (subtitles) {
                const FFSubtitleTrack &track = *asset->currentSubtitleTrack();
                QString contents = QStringLiteral("%1 cues").arg(track.subtitlesArray().size());
                // Bitmap tracks are described by their pictures instead of their cues, and by the
                // forced ones alone when only those would be burned in.
                if (track.kind() == SubtitleKind::BitmapPictures && track.bitmapSubtitles()) {
                    const BitmapSubtitles &pictures = *track.bitmapSubtitles();
                    contents = track.forcedOnly()
                        ? QStringLiteral("%1, %2 forced pictures").arg(track.kindName()).arg(pictures.forcedCount())
                        : QStringLiteral("%1, %2 pictures").arg(track.kindName()).arg(pictures.pictures.size());
                }
                cliOut(QStringLiteral("Subtitles: %1%2 (%3), overlay %4x%5")
                           .arg(track.filePath(),
                                track.embedded() ? QStringLiteral(" stream %1").arg(track.streamIndex()) : QString(),
                                contents)
                           .arg(result.renderSize.width())
                           .arg(result.renderSize.height()));
            }
            cliOut(line.join(QLatin1Char(' ')));
            continue;
        }

        Error nameError;
        ExportQueueItem *item = startExport(snapshot, &nameError);
        if (!item) {
            cliErr(QStringLiteral("lumivane-cli export: %1").arg(nameError.localizedDescription()));
            ++failures;
            continue;
        }
        printer.watch(item);
        jobs.append(item);
    }
    // A dry run has started no jobs, so there is nothing to wait for.
    if (o.dryRun)
        return failures == 0 ? 0 : 1;

    // Prints the outcome of one finished job, failures on stderr and the rest on stdout, then
    // keeps or removes its log. The bar is closed first so that the result starts on a line of its
    // own.
    auto report = [&](ExportQueueItem *item) {
        printer.finishLine();
        const QString text = QStringLiteral("%1: %2").arg(item->outfilePath(), item->progressInfo());
        if (item->failed())
            cliErr(text);
        else
            cliOut(text);
        // A failed run's log is where ffmpeg says why; the others would only pile up in the
        // scratch folder, which this program never empties (a window may be using it).
        const QString log = item->logPath();
        if (log.isEmpty() || !QFileInfo::exists(log))
            return;
        if (item->state() == ExportQueueItem::State::Failed)
            cliErr(QStringLiteral("%1: the export log is %2").arg(item->outfilePath(), log));
        else
            QFile::remove(log);
    };
    QObject::connect(&hub, &ExportQueueHub::itemFinished, &loop, [&](ExportQueueItem *item) {
        // The hub is shared, so items that this run didn't start are ignored.
        if (!jobs.contains(item))
            return;
        report(item);
        if (!pending())
            loop.quit();
    });
    // Jobs that ended before the loop ran (they failed at once).
    for (const QPointer<ExportQueueItem> &job : std::as_const(jobs)) {
        // No events are processed between the connection above and this loop, so a job is not
        // reported twice.
        if (job && job->complete())
            report(job);
    }

    // The loop is ended only by the handlers above. Entered with nothing pending, it would get no
    // finish signal and would not return.
    if (pending())
        loop.exec();
    printer.finishLine();

    for (const QPointer<ExportQueueItem> &job : std::as_const(jobs)) {
        // A job that no longer exists has not delivered its file, so it counts as failed too.
        // Movies that never became a job were already counted in the loop over the movies.
        if (!job || job->failed())
            ++failures;
    }
    // An interrupt gives 1 even when every job that was started had completed.
    return failures == 0 && !interrupted ? 0 : 1;
}

// Constructed during static initialisation, so the command is registered without being named in
// another place in this file.
const CliRegistrar
    registrar({"export",
               "export MOVIE... --preset ID [--subtitles FILE|--subtitle-track N|--no-subtitles] [--forced-only] "
               "[--offset S] [--title-safe] [--style NAME] [--out DIR] [--dry-run]  burn subtitles in and export",
               run});

} // namespace
