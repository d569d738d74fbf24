// Fuzzes the styled reader and drawing: the input, as UTF-8 text, is read as an ASS/SSA file
// (plain cues and tidying as the import does them, then the script), drawn by libass at a few
// times with its change times, and each cue's styled text goes through the text layer's
// style-code reading. Nothing may crash or hang; pictures must lie on the frame.
#include "platform/reelcore/AssPictureSource.h"
#include "platform/reelcore/FFSubtitlesUtilities.h"
#include "subtitles/SubtitleImportOperation.h"
#include "subtitles/TextHelpers.h"
#include "subtitles/formats/SubtitleFormats.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Fonts are looked up as the programs look them up: in a GUI application, here on the
    // offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = componentsSeparatedByLineSeparators(trimWhiteSpace(text));
    SubtitleList cues = parse_ASS_SSA_Subtitles(lines);
    SubtitleImportOperation::tidy(cues);
    FFTextAttributes base;
    base.font = FFSubtitlesUtilities::fontWithName(QStringLiteral("DejaVu Sans"), 20);
    for (const FFSubtitleItemPtr &cue : std::as_const(cues)) {
        (void)FFSubtitlesUtilities::attributedStringForSubtitle(cue->styledLine.isEmpty() ? cue->line : cue->styledLine,
                                                                base);
    }
    const StyledScriptPtr script = read_ASS_SSA_Script(lines);
    if (!script)
        return 0;
    AssPictureSource source(script, {});
    const QSize frame(160, 90);
    const QList<double> times = source.changeTimes(0, 4, 0.25);
    for (double t : {0.0, 0.5, 1.0, 2.5}) {
        for (const PlacedSubtitleImage &p : source.picturesAt(t, frame)) {
            if (!QRect(QPoint(0, 0), frame).contains(QRect(p.position, p.image.size())))
                __builtin_trap();
        }
    }
    (void)times;
    return 0;
}
