/*
 * Paints four cloud pictures from layered random noise and works out which two to mix at a given
 * time. Each pixel sums five octaves of noise, turns the sum into cloud density and brightness,
 * and mixes cloud with a vertical sky gradient. Fixed seeds make the pictures the same on each
 * run. A blend's indexes refer to positions in the list from images().
 */
#include "styles/CloudImages.h"

#include <QColor>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Smooth value noise over a lattice of random values, wrapped horizontally.
class ValueNoise {
public:
    ValueNoise(quint32 seed, int cells)
        : m_cells(cells)
        , m_values(size_t(cells) * size_t(cells))
    {
        QRandomGenerator random(seed);
        for (float &v : m_values)
            v = float(random.generateDouble());
    }

    double at(double x, double y) const
    {
        // floor rather than a plain cast keeps the fraction in 0...1 for negative coordinates too.
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = smooth(x - x0), fy = smooth(y - y0);
        const double a = value(x0, y0), b = value(x0 + 1, y0);
        const double c = value(x0, y0 + 1), d = value(x0 + 1, y0 + 1);
        return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
    }

private:
    static double smooth(double t) { return t * t * (3 - 2 * t); }
    double value(int x, int y) const
    {
        // Adding m_cells before the second remainder handles negatives: with 64 cells, -1 becomes
        // 63 and 64 becomes 0. The finest octave needs the wrap, as it reaches x = 479 / 3, about
        // 159.
        const int wx = ((x % m_cells) + m_cells) % m_cells, wy = ((y % m_cells) + m_cells) % m_cells;
        return m_values[size_t(wy) * size_t(m_cells) + size_t(wx)];
    }

    int m_cells;
    std::vector<float> m_values;
};

QImage drawClouds(quint32 seed, double cover)
{
    constexpr int width = 480, height = 240, octaves = 5;
    const ValueNoise noise(seed, 64);
    QImage image(width, height, QImage::Format_RGB32);
    const QColor zenith(58, 116, 196), horizon(164, 200, 236);
    for (int y = 0; y < height; ++y) {
        const double h = double(y) / (height - 1);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Amplitudes run 0.5, 0.25 ... 0.03125, so the sum stays below about 0.97; `cover` is
            // the level noise must pass, so a higher one leaves less cloud.
            double sum = 0, amplitude = 0.5, frequency = 1.0 / 48;
            for (int o = 0; o < octaves; ++o) {
                sum += amplitude * noise.at(x * frequency, y * frequency * 1.6);
                amplitude *= 0.5;
                frequency *= 2;
            }
            // Clouds thicken towards the horizon and thin out at the top.
            const double density = std::clamp((sum - cover + 0.15 * h) * 3.2, 0.0, 1.0);
            // Brightness climbs from 0.82 to full once the sum exceeds `cover` by 0.25.
            const double shade = 0.82 + 0.18 * std::clamp((sum - cover) * 4, 0.0, 1.0);
            const double skyR = zenith.red() + (horizon.red() - zenith.red()) * h;
            const double skyG = zenith.green() + (horizon.green() - zenith.green()) * h;
            const double skyB = zenith.blue() + (horizon.blue() - zenith.blue()) * h;
            const double cloud = 255 * shade;
            line[x] = qRgb(int(skyR + (cloud - skyR) * density), int(skyG + (cloud - skyG) * density),
                           int(skyB + (std::min(255.0, cloud + 6) - skyB) * density));
        }
    }
    return image;
}

} // namespace

namespace CloudImages {

const QList<QImage> &images()
{
    static const QList<QImage> list = {drawClouds(0x1a2b3c01, 0.52), drawClouds(0x1a2b3c02, 0.48),
                                       drawClouds(0x1a2b3c03, 0.56), drawClouds(0x1a2b3c04, 0.45)};
    return list;
}

Blend blendAt(double seconds)
{
    const double period = 2 * sweepSeconds;
    // At 15 seconds t is 1.5 and folds back to 0.5, so position is 1.5: halfway between pictures 1
    // and 2.
    double t = std::fmod(std::max(0.0, seconds), period) / sweepSeconds; // 0...2
    if (t > 1)
        t = 2 - t;
    const double position = t * 3; // four pictures: three steps
    Blend blend;
    // At the turning point position is exactly 3; the cap gives from 2, to 3, fraction 1 instead
    // of an index past the last picture.
    blend.from = std::min(2, int(std::floor(position)));
    blend.to = blend.from + 1;
    blend.fraction = position - blend.from;
    return blend;
}

} // namespace CloudImages
