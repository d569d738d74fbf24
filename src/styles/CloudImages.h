#pragma once
// The sky behind the style preview: four cloud pictures drawn from fixed seeds on first use and
// kept for the process, and the cross-fade that runs through them forward in 10 seconds and
// back in the next 10, without end.
#include <QImage>
#include <QList>

namespace CloudImages {
inline constexpr double sweepSeconds = 10; // forward; the way back takes as long

// "clouds01" ... "clouds04", 480 x 240, opaque.
const QList<QImage> &images();

// Where the cross-fade stands `seconds` after it started: the picture before, the picture
// after, and how far (0...1) the second has faded in.
struct Blend {
    int from = 0;
    int to = 0;
    double fraction = 0;
};
Blend blendAt(double seconds);
} // namespace CloudImages
