// lumivane-cli sync MOVIE SUBTITLE --out FILE [--audio-track N] [--force]: re-times SUBTITLE
// to the speech of MOVIE's audio (its Nth audio track as `lumivane-cli tracks` numbers them;
// else the one a window plays first) and writes the result with the track writer of FILE's
// extension (SubRip when FILE has none). Nothing is written when the re-timing fails.
#include "cli/CliCommand.h"
#include "cli/CliImport.h"
#include "cli/CliWrite.h"

#include "platform/reelcore/FFAsset.h"
#include "platform/reelcore/FFSubtitleTrack.h"
#include "subtitles/formats/SubtitleFormatTable.h"
#include "subtitles/retiming/SubtitleRetiming.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const char kUsage[] = "usage: lumivane-cli sync MOVIE SUBTITLE --out FILE [--audio-track N] [--force]";

// A bar on the terminal, redrawn at most ten times a second; nothing when stderr is no terminal.
class TerminalProgress {
public:
    TerminalProgress()
        : m_tty(::isatty(STDERR_FILENO) == 1)
    {
    }
    ~TerminalProgress() { close(); }
    void show(double share)
    {
        if (!m_tty || (m_throttle.isValid() && m_throttle.elapsed() < 100 && share < 1.0))
            return;
        m_throttle.start();
        const int width = 30;
        const int filled = int(std::clamp(share, 0.0, 1.0) * width);
        const QString line = QStringLiteral("\r\x1b[2KSynchronizing [%1%2] %3 %")
                                 .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
                                 .arg(int(share * 100));
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        m_lineOpen = true;
    }
    void close()
    {
        if (m_lineOpen) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
            m_lineOpen = false;
        }
    }

private:
    bool m_tty;
    bool m_lineOpen = false;
    QElapsedTimer m_throttle;
};

int run(const QStringList &args)
{
    QStringList paths;
    QString out;
    int audioTrack = 0; // 1-based; 0: the main one
    bool force = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--force")) {
            force = true;
        } else if (a == QLatin1String("--out") && i + 1 < args.size()) {
            out = args[++i];
        } else if (a == QLatin1String("--audio-track") && i + 1 < args.size()) {
            bool ok = false;
            audioTrack = args[++i].toInt(&ok);
            if (!ok || audioTrack < 1) {
                cliErr(QStringLiteral("lumivane-cli sync: --audio-track takes an audio track's number (see "
                                      "lumivane-cli tracks), not \"%1\"")
                           .arg(args[i]));
                return 2;
            }
        } else if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("-")) {
            paths.append(a);
        } else {
            paths.append(QString()); // unknown option: usage below
        }
    }
    if (paths.size() != 2 || paths.contains(QString()) || out.isEmpty()) {
        cliErr(QString::fromLatin1(kUsage));
        return 2;
    }
    const QString movie = paths[0];
    const QString in = paths[1];
    out = QFileInfo(out).absoluteFilePath();
    // SubRip when the name has no extension.
    const QString extension
        = QFileInfo(out).suffix().isEmpty() ? QStringLiteral("srt") : QFileInfo(out).suffix().toLower();
    const SubtitleFormat *format = exportFormatForExtension(extension);
    if (!format) {
        cliErr(
            QStringLiteral("lumivane-cli sync: can't write \"%1\" files (%2)").arg(extension, cliWrittenExtensions()));
        return 2;
    }
    const FormatWriter writer = format->write;
    if (!force && QFileInfo::exists(out)) {
        cliErr(QStringLiteral("%1: it already exists (use --force to replace it)").arg(out));
        return 1;
    }
    if (QFileInfo(out).isDir()) {
        cliErr(QStringLiteral("%1: it is a folder; --out takes a file").arg(out));
        return 1;
    }
    // Checked before the long work, which would otherwise be lost.
    if (!QFileInfo(QFileInfo(out).absolutePath()).isDir()) {
        cliErr(QStringLiteral("%1: the folder \"%2\" does not exist").arg(out, QFileInfo(out).absolutePath()));
        return 1;
    }
    for (const QString &path : {movie, in}) {
        if (!QFileInfo(path).isFile()) {
            cliErr(QStringLiteral("%1: no such file").arg(path));
            return 1;
        }
    }
    // The audio stream: the track asked for, else the one a window would play. A file that is
    // no movie is left to the re-timing, which says why it can't be read.
    int audioStream = -1;
    Error assetError;
    if (const std::unique_ptr<FFAsset> asset = FFAsset::initWithURL(QFileInfo(movie).absoluteFilePath(), &assetError)) {
        const QList<FFAudioTrackPtr> tracks = asset->audioTracks();
        if (audioTrack > tracks.size()) {
            cliErr(QStringLiteral("%1: the movie has no audio track %2, only %3 (see lumivane-cli tracks)")
                       .arg(QFileInfo(movie).fileName())
                       .arg(audioTrack)
                       .arg(tracks.size()));
            return 1;
        }
        if (audioTrack > 0)
            audioStream = tracks[audioTrack - 1]->streamIndex;
        else if (asset->currentAudioTrack())
            audioStream = asset->currentAudioTrack()->streamIndex;
    }

    const CliImport imported = importOneFile(in, std::nullopt);
    if (const int status = reportUnwritableImport(imported, in))
        return status;
    const FFSubtitleTrackPtr track = imported.file->makeTrack(imported.file->trackInit());

    TerminalProgress progress;
    RetimingOptions options;
    options.audioStreamIndex = audioStream;
    options.progress = [&progress](double share) { progress.show(share); };
    RetimingResult result;
    Error error;
    const bool ok = retimeSubtitles(movie, track->subtitlesArray(), options, &result, &error);
    progress.close();
    if (!ok) {
        // Named by the file the trouble is in.
        const bool movieError
            = error.code == RetimingUnreadableMovie || error.code == RetimingNoAudio || error.code == RetimingNoSpeech;
        cliErr(QStringLiteral("%1: %2").arg(QFileInfo(movieError ? movie : in).fileName(), cliErrorText(error)));
        return 1;
    }
    const FFSubtitleTrackPtr written = result.alreadyInStep ? track : track->withSubtitlesArray(result.subtitles);
    QString message;
    if (!cliWriteTrack(*written, writer, out, force, &message)) {
        cliErr(QStringLiteral("%1: %2").arg(out, message));
        return 1;
    }
    cliOut(result.summary);
    cliOut(QStringLiteral("%1 cues written to %2").arg(written->subtitlesArray().size()).arg(out));
    return 0;
}

const CliRegistrar registrar({"sync",
                              "sync MOVIE SUBTITLE --out FILE [--audio-track N] [--force]  re-time SUBTITLE to MOVIE's "
                              "speech (N: the audio track's number in lumivane-cli tracks)",
                              run});

} // namespace
