#pragma once
// Small pictures for lists: an image fitted into a square with a drop shadow and a light gloss.
#include <QImage>

// `image` fitted into a `size` by `size` square (aspect kept, centred), lifted by a soft drop
// shadow and lit by a gloss over its upper half. Transparent for a null image.
QImage highlightedThumbnailOfSize(const QImage &image, int size);
