#include "platform/reelcore/AssPictureSource.h"

#include "platform/system/Logging.h"

#include <QRect>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <ass/ass.h>
}

namespace {

void forwardLibassMessage(int level, const char *format, va_list args, void *)
{
    // 0 fatal ... 7 debug; libass tells of every font it picks at level 4.
    if (level > 2)
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    qCWarning(lcReelcore, "libass: %s", text);
}

// Whether an event's drawing moves between its start and its end.
bool isAnimated(const ASS_Event &event)
{
    if (event.Effect && *event.Effect)
        return true; // Banner, Scroll up, Scroll down
    if (!event.Text)
        return false;
    const QByteArray text = QByteArray::fromRawData(event.Text, qsizetype(std::strlen(event.Text)));
    if (!text.contains('{'))
        return false;
    static const char *const tags[] = {"\\move", "\\fad", "\\t(", "\\k", "\\K"};
    return std::any_of(std::begin(tags), std::end(tags), [&](const char *tag) { return text.contains(tag); });
}

long long milliseconds(double seconds) { return std::llround(seconds * 1000.0); }

// The tallest text libass is asked to lay out, in script heights (font size times scale):
// glyphs of many screen heights (\fs100000) take libass minutes and gigabytes for each frame
// and show no more than a corner of one letter. Borders and shadows are kept within a
// quarter of the script's height for the same reason.
constexpr double kMaximumTextHeight = 2.0;
constexpr double kMaximumBorder = 0.25;

// The size tags of override blocks whose values tameSizes() bounds.
const QRegularExpression &sizeTagPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\\\(fscx|fscy|fs|xbord|ybord|bord|xshad|yshad|shad)\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)"));
    return pattern;
}

// `text` (an event's) with the values of its size tags in override blocks rewritten by
// `change` (tag name, value → new value); null when nothing changed.
template <typename Change> std::optional<QByteArray> rewriteSizeTags(const QByteArray &text, const Change &change)
{
    const QString in = QString::fromUtf8(text);
    QString out;
    bool changed = false;
    qsizetype pos = 0;
    while (pos < in.size()) {
        const qsizetype open = in.indexOf(u'{', pos);
        const qsizetype close = open < 0 ? -1 : in.indexOf(u'}', open);
        if (close < 0)
            break;
        out += QStringView(in).mid(pos, open - pos);
        const QString block = in.mid(open, close + 1 - open);
        qsizetype from = 0;
        for (const QRegularExpressionMatch &m : sizeTagPattern().globalMatch(block)) {
            const double value = m.captured(2).toDouble();
            const double wanted = change(m.captured(1), value);
            out += QStringView(block).mid(from, m.capturedStart(2) - from);
            if (wanted != value) {
                out += QString::number(wanted, 'f', 2);
                changed = true;
            } else {
                out += m.capturedView(2);
            }
            from = m.capturedEnd(2);
        }
        out += QStringView(block).mid(from);
        pos = close + 1;
    }
    if (!changed)
        return std::nullopt;
    out += QStringView(in).mid(pos);
    return out.toUtf8();
}

// Bounds the text sizes, borders and shadows of `track` (whose PlayResY is filled in) to what
// libass lays out in reasonable time; scripts within those bounds are left as they are.
void tameSizes(ASS_Track &track)
{
    const double height = std::max(1, track.PlayResY);
    const double tallest = kMaximumTextHeight * height;
    const double thickest = kMaximumBorder * height;
    int tamedEvents = 0;
    for (int i = 0; i < track.n_styles; ++i) {
        ASS_Style &style = track.styles[i];
        const double scale = std::max({style.ScaleX, style.ScaleY, 1.0});
        if (!(style.FontSize * scale <= tallest))
            style.FontSize = tallest / (std::isfinite(scale) ? scale : 1.0);
        if (!(style.ScaleX * style.FontSize <= tallest))
            style.ScaleX = 1;
        if (!(style.ScaleY * style.FontSize <= tallest))
            style.ScaleY = 1;
        style.Outline = std::clamp(std::isfinite(style.Outline) ? style.Outline : 0.0, 0.0, thickest);
        style.Shadow = std::clamp(std::isfinite(style.Shadow) ? style.Shadow : 0.0, -thickest, thickest);
    }
    for (int i = 0; i < track.n_events; ++i) {
        ASS_Event &event = track.events[i];
        if (!event.Text || !std::strchr(event.Text, '{'))
            continue;
        const QByteArray text(event.Text);
        double size = 0;
        double scale = 1;
        if (event.Style >= 0 && event.Style < track.n_styles) {
            size = track.styles[event.Style].FontSize;
            scale = std::max({scale, track.styles[event.Style].ScaleX, track.styles[event.Style].ScaleY});
        }
        // The largest size and scale the event's tags ask for, with its style's.
        bool borders = false;
        for (const QRegularExpressionMatch &m : sizeTagPattern().globalMatch(QString::fromUtf8(text))) {
            const double value = std::abs(m.captured(2).toDouble());
            if (m.capturedView(1) == u"fs")
                size = std::max(size, value);
            else if (m.capturedView(1).startsWith(u"fsc"))
                scale = std::max(scale, value / 100);
            else
                borders = borders || !(value <= thickest);
        }
        const double asked = size * scale;
        if (asked <= tallest && !borders)
            continue;
        // Sizes and scales shrink alike, so that any of them together stays within bounds.
        const double factor = asked > tallest ? tallest / asked : 1.0;
        const auto tamed = rewriteSizeTags(text, [&](const QString &tag, double value) {
            if (tag == u"fs" || tag == u"fscx" || tag == u"fscy")
                return std::isfinite(value) ? value * factor : 0.0;
            return std::isfinite(value) ? std::clamp(value, -thickest, thickest) : 0.0;
        });
        if (!tamed)
            continue;
        char *copy = static_cast<char *>(std::malloc(size_t(tamed->size()) + 1));
        if (!copy)
            continue;
        std::memcpy(copy, tamed->constData(), size_t(tamed->size()) + 1);
        std::free(event.Text); // libass frees event texts with free()
        event.Text = copy;
        ++tamedEvents;
    }
    if (tamedEvents > 0)
        qCWarning(lcReelcore, "Styled script: the text sizes of %d line(s) bounded to %g screen heights", tamedEvents,
                  kMaximumTextHeight);
}

// A libass image blended over premultiplied ARGB pixels of `target`, whose top-left corner
// lies at `origin` of the frame.
void blend(QImage &target, const QPoint &origin, const ASS_Image &img)
{
    const uint32_t color = img.color;
    const int r = int(color >> 24);
    const int g = int((color >> 16) & 0xff);
    const int b = int((color >> 8) & 0xff);
    const int opacity = 255 - int(color & 0xff);
    if (opacity == 0)
        return;
    for (int y = 0; y < img.h; ++y) {
        const unsigned char *src = img.bitmap + qsizetype(y) * img.stride;
        QRgb *dst = reinterpret_cast<QRgb *>(target.scanLine(img.dst_y - origin.y() + y)) + (img.dst_x - origin.x());
        for (int x = 0; x < img.w; ++x) {
            const int coverage = src[x];
            if (coverage == 0)
                continue;
            // Source alpha and its premultiplied colour, then "over".
            const int a = (coverage * opacity + 127) / 255;
            const int inv = 255 - a;
            const QRgb d = dst[x];
            const int outA = a + (qAlpha(d) * inv + 127) / 255;
            const int outR = (r * a + 127) / 255 + (qRed(d) * inv + 127) / 255;
            const int outG = (g * a + 127) / 255 + (qGreen(d) * inv + 127) / 255;
            const int outB = (b * a + 127) / 255 + (qBlue(d) * inv + 127) / 255;
            dst[x] = qRgba(std::min(outR, outA), std::min(outG, outA), std::min(outB, outA), outA);
        }
    }
}

// The rectangles of `images` merged where they touch, so that each group of glyphs, borders
// and shadows drawn over each other becomes one picture.
std::vector<QRect> groupRects(const std::vector<QRect> &rects)
{
    std::vector<QRect> groups;
    for (const QRect &r : rects) {
        QRect merged = r;
        bool grew = true;
        while (grew) {
            grew = false;
            for (auto it = groups.begin(); it != groups.end();) {
                if (it->adjusted(-1, -1, 1, 1).intersects(merged)) {
                    merged = merged.united(*it);
                    it = groups.erase(it);
                    grew = true;
                } else {
                    ++it;
                }
            }
        }
        groups.push_back(merged);
    }
    return groups;
}

} // namespace

QRect placedInsideTitleSafeArea(const QRect &rect, const QSize &pictureSize, const SubtitlePictureOptions &options)
{
    if (!options.useTitleSafeArea)
        return rect;
    const int marginX = int(std::lround(pictureSize.width() * options.leftRightSpacingPercent));
    const int marginY = int(std::lround(pictureSize.height() * options.bottomSpacingPercent));
    const auto inside = [](int position, int length, int margin, int total) {
        const int room = total - 2 * margin;
        if (length > room)
            return margin + (room - length) / 2; // too large to fit: centred on the safe area
        return std::clamp(position, margin, total - margin - length);
    };
    return QRect(QPoint(inside(rect.x(), rect.width(), marginX, pictureSize.width()),
                        inside(rect.y(), rect.height(), marginY, pictureSize.height())),
                 rect.size());
}

void placeInsideTitleSafeArea(QList<PlacedSubtitleImage> &pictures, const QSize &pictureSize,
                              const SubtitlePictureOptions &options)
{
    if (!options.useTitleSafeArea)
        return;
    for (PlacedSubtitleImage &p : pictures)
        p.position = placedInsideTitleSafeArea(QRect(p.position, p.image.size()), pictureSize, options).topLeft();
}

struct AssPictureSource::Engine {
    ASS_Library *library = nullptr;
    ASS_Renderer *renderer = nullptr;
    ASS_Track *track = nullptr;
    QSize frameSize;
    QSize pictureSize; // the last size picturesAt() drew at
    QSize playRes;

    struct EventTimes {
        long long start = 0; // ms
        long long end = 0; // ms
        bool animated = false;
    };
    std::vector<EventTimes> events;

    Engine(const StyledScript &script, double fontScale)
    {
        library = ass_library_init();
        if (!library)
            return;
        ass_set_message_cb(library, forwardLibassMessage, nullptr);
        ass_set_extract_fonts(library, 1);
        for (const StyledScript::Font &font : script.attachedFonts) {
            QByteArray name = font.name.toUtf8();
            ass_add_font(library, name.constData(), font.data.constData(), int(font.data.size()));
        }
        renderer = ass_renderer_init(library);
        if (!renderer)
            return;
        ass_set_fonts(renderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
        if (std::isfinite(fontScale) && fontScale > 0)
            ass_set_font_scale(renderer, std::clamp(fontScale, 0.1, 10.0));
        QByteArray text = script.scriptText; // libass reads from a writable buffer
        if (!text.isEmpty())
            track = ass_read_memory(library, text.data(), size_t(text.size()), nullptr);
        if (!track)
            return;
        // libass works out fades, moves and transforms in 32-bit milliseconds from an event's
        // start: a longer event (an end written as 999 hours) would be drawn faded out.
        for (int i = 0; i < track->n_events; ++i)
            track->events[i].Duration = std::min<long long>(track->events[i].Duration, INT32_MAX);
        // The first frame fills in the script's defaults (PlayRes among them).
        setFrameSize(QSize(16, 16));
        ass_render_frame(renderer, track, -1, nullptr);
        playRes = QSize(track->PlayResX, track->PlayResY);
        tameSizes(*track);
        ass_set_storage_size(renderer, std::max(1, playRes.width()), std::max(1, playRes.height()));
        events.reserve(size_t(std::max(0, track->n_events)));
        for (int i = 0; i < track->n_events; ++i) {
            const ASS_Event &e = track->events[i];
            if (e.Duration <= 0)
                continue;
            events.push_back({e.Start, e.Start + e.Duration, isAnimated(e)});
        }
    }

    ~Engine()
    {
        if (track)
            ass_free_track(track);
        if (renderer)
            ass_renderer_done(renderer);
        if (library)
            ass_library_done(library);
    }

    void setFrameSize(const QSize &size)
    {
        if (size == frameSize)
            return;
        frameSize = size;
        ass_set_frame_size(renderer, size.width(), size.height());
    }

    ASS_Image *render(long long ms, const QSize &size, int *change)
    {
        setFrameSize(size);
        return ass_render_frame(renderer, track, ms, change);
    }
};

AssPictureSource::AssPictureSource(StyledScriptPtr script, const SubtitlePictureOptions &options)
    : m_script(std::move(script))
    , m_options(options)
{
    if (m_script)
        m_engine = std::make_unique<Engine>(*m_script, m_options.fontScale);
    if (!isValid())
        qCWarning(lcReelcore, "libass could not read the styled script");
}

AssPictureSource::~AssPictureSource() = default;

bool AssPictureSource::isValid() const { return m_engine && m_engine->track; }

QSize AssPictureSource::scriptResolution() const { return isValid() ? m_engine->playRes : QSize(); }

const ASS_Image *AssPictureSource::render(double time, const QSize &pictureSize, std::vector<QRect> *groups)
{
    groups->clear();
    if (!isValid() || pictureSize.isEmpty() || !std::isfinite(time))
        return nullptr;
    m_engine->pictureSize = pictureSize;
    const ASS_Image *images = m_engine->render(milliseconds(time), pictureSize, nullptr);
    const QRect frame(QPoint(0, 0), pictureSize);
    std::vector<QRect> rects;
    for (const ASS_Image *img = images; img; img = img->next) {
        const QRect r = QRect(img->dst_x, img->dst_y, img->w, img->h).intersected(frame);
        if (!r.isEmpty() && (img->color & 0xff) != 0xff)
            rects.push_back(r);
    }
    *groups = groupRects(rects);
    return groups->empty() ? nullptr : images;
}

QList<QRect> AssPictureSource::placedAt(double time, const QSize &pictureSize)
{
    std::vector<QRect> groups;
    render(time, pictureSize, &groups);
    QList<QRect> placed;
    for (const QRect &group : groups)
        placed.append(placedInsideTitleSafeArea(group, pictureSize, m_options));
    return placed;
}

QList<PlacedSubtitleImage> AssPictureSource::picturesAt(double time, const QSize &pictureSize)
{
    QList<PlacedSubtitleImage> pictures;
    std::vector<QRect> groups;
    const ASS_Image *images = render(time, pictureSize, &groups);
    if (!images)
        return pictures;
    for (const QRect &group : groups) {
        QImage image(group.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        pictures.append({image, group.topLeft()});
    }
    const QRect frame(QPoint(0, 0), pictureSize);
    // libass gives the images back to front: each goes onto the picture holding it.
    for (const ASS_Image *img = images; img; img = img->next) {
        const QRect r(img->dst_x, img->dst_y, img->w, img->h);
        if (!r.intersects(frame))
            continue;
        for (PlacedSubtitleImage &p : pictures) {
            const QRect area(p.position, p.image.size());
            if (area.contains(r.intersected(frame).topLeft())) {
                // Images reaching out of the frame are cut to it.
                ASS_Image cut = *img;
                const QRect visible = r.intersected(frame);
                cut.bitmap = img->bitmap + qsizetype(visible.y() - r.y()) * img->stride + (visible.x() - r.x());
                cut.dst_x = visible.x();
                cut.dst_y = visible.y();
                cut.w = visible.width();
                cut.h = visible.height();
                blend(p.image, p.position, cut);
                break;
            }
        }
    }
    placeInsideTitleSafeArea(pictures, pictureSize, m_options);
    return pictures;
}

QList<double> AssPictureSource::changeTimes(double from, double to, double frameStep) const
{
    QList<double> times;
    if (!isValid() || !(to > from))
        return times;
    const long long fromMs = milliseconds(from);
    const long long toMs = milliseconds(to);
    std::vector<long long> boundaries;
    std::vector<std::pair<long long, long long>> animated;
    for (const Engine::EventTimes &e : m_engine->events) {
        if (e.end <= fromMs || e.start >= toMs)
            continue;
        boundaries.push_back(e.start);
        boundaries.push_back(e.end);
        if (e.animated)
            animated.emplace_back(std::max(e.start, fromMs), std::min(e.end, toMs));
    }
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

    // Inside animated stretches one step per frame, kept only where libass draws something
    // else than at the step before (a fade's still middle, a move's end, karaoke between
    // syllables add nothing).
    std::vector<long long> steps;
    if (frameStep > 0 && !animated.empty()) {
        std::sort(animated.begin(), animated.end());
        std::vector<std::pair<long long, long long>> merged;
        for (const auto &a : animated) {
            if (!merged.empty() && a.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, a.second);
            else
                merged.push_back(a);
        }
        // The size last drawn at (the caller's), else the script's shape 1080 rows high.
        QSize size = m_engine->pictureSize;
        if (size.isEmpty()) {
            const QSize res = m_engine->playRes;
            size = res.height() > 0 && res.width() > 0
                ? QSize(std::clamp(int(std::lround(1080.0 * res.width() / res.height())), 1, 8192), 1080)
                : QSize(1920, 1080);
        }
        for (const auto &[begin, end] : merged) {
            // Steps on the frame grid (multiples of frameStep), as the frames are shown.
            m_engine->render(begin, size, nullptr);
            for (long long k = static_cast<long long>(std::floor(begin / 1000.0 / frameStep)) + 1;; ++k) {
                const long long t = milliseconds(double(k) * frameStep);
                if (t >= end)
                    break;
                if (t <= begin)
                    continue;
                int change = 0;
                m_engine->render(t, size, &change);
                if (change != 0)
                    steps.push_back(t);
            }
        }
    }
    boundaries.insert(boundaries.end(), steps.begin(), steps.end());
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    for (long long ms : boundaries) {
        if (ms >= fromMs && ms < toMs)
            times.append(ms / 1000.0);
    }
    return times;
}

std::unique_ptr<SubtitlePictureSource> AssPictureSource::clone() const
{
    return std::make_unique<AssPictureSource>(m_script, m_options);
}
