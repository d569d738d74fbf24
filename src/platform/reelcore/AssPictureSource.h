#pragma once
// A styled script drawn by libass: the SubtitlePictureSource of a StyledScript track. Each
// object has its own libass library and renderer (libass objects are not shared between
// threads); clone() makes another from the same script. The script is laid out on a frame of
// the shown picture's size, its PlayRes the storage size; fonts attached to the movie are
// added to the library, fonts missing from both come through fontconfig.
#include "platform/reelcore/StyledScript.h"
#include "platform/reelcore/SubtitlePictureSource.h"

#include <QRect>

#include <memory>
#include <vector>

struct ass_image;

class AssPictureSource : public SubtitlePictureSource {
public:
    AssPictureSource(StyledScriptPtr script, const SubtitlePictureOptions &options);
    ~AssPictureSource() override;

    // False when libass could not read the script; such a source draws nothing.
    bool isValid() const;
    // The script's PlayResX and PlayResY as libass reads them (its defaults filled in).
    QSize scriptResolution() const;

    QList<PlacedSubtitleImage> picturesAt(double time, const QSize &pictureSize) override;
    QList<QRect> placedAt(double time, const QSize &pictureSize) override;
    QList<double> changeTimes(double from, double to, double frameStep) const override;
    std::unique_ptr<SubtitlePictureSource> clone() const override;

private:
    struct Engine;
    // Renders `time` at `pictureSize` and gives the rectangles of the pictures its images make
    // (cut to the frame, before any title-safe move); null and none when nothing shows.
    const ass_image *render(double time, const QSize &pictureSize, std::vector<QRect> *groups);
    StyledScriptPtr m_script;
    SubtitlePictureOptions m_options;
    std::unique_ptr<Engine> m_engine;
};
