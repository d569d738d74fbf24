// lumivane-cli tracks MOVIE: the movie's audio tracks and the subtitle tracks a window would
// offer (the streams inside it, then the files beside it), numbered as `export
// --subtitle-track N` takes them.
#include "cli/CliCommand.h"
#include "cli/CliImport.h"
#include "document/Document.h"
#include "platform/reelcore/FFAsset.h"

#include <QFileInfo>

namespace {

// Opens a movie as a document and prints its audio and subtitle tracks as tab-separated rows under
// a heading row. run() reads the movie, has the subtitle tracks loaded into the document, and only
// then goes through the asset's two lists; kindOf, codecOf and orDash fill the columns. The status
// is 2 for bad usage, 1 when the movie can't be read, else 0.
const char *const kUsage = "usage: lumivane-cli tracks MOVIE";

// Keeps a column from being empty, so each row shows something between its tabs.
QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// What kind of subtitles a track holds: "text", "styled", or the kind of its pictures.
QString kindOf(const FFSubtitleTrack &track)
{
    switch (track.kind()) {
    case SubtitleKind::TextCues: return QStringLiteral("text");
    case SubtitleKind::StyledScript: return QStringLiteral("styled");
    case SubtitleKind::BitmapPictures: return track.kindName().isEmpty() ? QStringLiteral("bitmap") : track.kindName();
    }
    return {};
}

QString codecOf(const FFAsset &asset, const FFSubtitleTrack &track)
{
    // An embedded track finds its codec through its stream index, and gives an empty text if no
    // stream matches. A track from a file has its suffix instead: Movie.en.SRT gives "srt".
    if (track.embedded()) {
        for (const EmbeddedSubtitleStream &stream : asset.embeddedSubtitleStreams()) {
            if (stream.streamIndex == track.streamIndex())
                return stream.codecName;
        }
        return {};
    }
    return QFileInfo(track.filePath()).suffix().toLower();
}

int run(const QStringList &args)
{
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        cliErr(QString::fromUtf8(kUsage));
        return 2;
    }
    Document document;
    Error error;
    if (!document.readFromURL(QFileInfo(args.first()).absoluteFilePath(), &error)) {
        cliErr(QStringLiteral("lumivane-cli tracks: %1").arg(error.localizedDescription()));
        return 1;
    }
    loadSubtitleTracks(document);
    // Taken only after a successful read; the reference is used while document is still in scope.
    const FFAsset &asset = *document.asset();

    // Tab-separated columns: index, kind, codec, language, forced, where it comes from.
    const QString row = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7");
    // All seven texts go in with one call, so a "%1" in a file name is not replaced by a later
    // one.
    cliOut(row.arg(QStringLiteral("track"), QStringLiteral("index"), QStringLiteral("kind"), QStringLiteral("codec"),
                   QStringLiteral("language"), QStringLiteral("forced"), QStringLiteral("source")));
    int index = 0;
    for (const FFAudioTrackPtr &track : asset.audioTracks()) {
        cliOut(row.arg(QStringLiteral("audio"), QString::number(++index), QStringLiteral("audio"),
                       orDash(track->codecName), orDash(track->languageCode), QStringLiteral("-"),
                       QStringLiteral("stream %1").arg(track->streamIndex)));
    }
    // Subtitles count from 1 again, apart from the audio tracks.
    index = 0;
    // Compared by pointer below, so "(chosen)" marks that very track, not one with equal
    // properties.
    const FFSubtitleTrackPtr current = asset.currentSubtitleTrack();
    for (const FFSubtitleTrackPtr &track : asset.subtitleTracks()) {
        const QString source = track->embedded() ? QStringLiteral("stream %1").arg(track->streamIndex())
                                                 : QFileInfo(track->filePath()).fileName();
        cliOut(row.arg(QStringLiteral("subtitle"), QString::number(++index), kindOf(*track),
                       orDash(codecOf(asset, *track)), orDash(track->languageCode()),
                       track->forced() ? QStringLiteral("forced") : QStringLiteral("-"),
                       source + (track == current ? QStringLiteral(" (chosen)") : QString())));
    }
    return 0;
}

const CliRegistrar registrar({"tracks",
                              "tracks MOVIE  list the movie's audio and subtitle tracks (index, kind, codec, language, "
                              "forced)",
                              run});

} // namespace
