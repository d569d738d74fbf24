#include "export/FfmpegArguments.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The leading decimal integer of `s`; 0 when it does not start with one.
int leadingInt(const QString &s)
{
    qsizetype i = 0;
    long long v = 0;
    while (i < s.size() && s.at(i).isDigit() && s.at(i).unicode() < 128) {
        v = v * 10 + (s.at(i).unicode() - '0');
        if (v > 1000000000)
            break;
        ++i;
    }
    return int(v);
}

int evenDown(int v) { return (v % 2 != 0) ? v - 1 : v; }

void insertBeforeLast(QStringList &tokens, const QStringList &items)
{
    const qsizetype at = tokens.isEmpty() ? 0 : tokens.size() - 1;
    for (qsizetype k = 0; k < items.size(); ++k)
        tokens.insert(at + k, items.at(k));
}

struct Window {
    double begin;
    double end; // infinity: to the end
};

// The expression for windows [lo, hi): a leaf tests its window, a node tests which half t is in.
void appendTree(QString &out, const std::vector<Window> &w, size_t lo, size_t hi)
{
    if (hi - lo == 1) {
        if (std::isinf(w[lo].end))
            out += QString::asprintf("gte(t,%.3f)", w[lo].begin);
        else
            out += QString::asprintf("between(t,%.3f,%.3f)", w[lo].begin, w[lo].end);
        return;
    }
    const size_t mid = lo + (hi - lo) / 2;
    out += QString::asprintf("if(lt(t,%.3f),", w[mid].begin);
    appendTree(out, w, lo, mid);
    out += QLatin1Char(',');
    appendTree(out, w, mid, hi);
    out += QLatin1Char(')');
}

} // namespace

QString overlayEnableExpression(const QList<OverlaySpan> &spans, double shift, int maxWindows)
{
    // Windows in the main picture's seconds, widened by whole milliseconds.
    constexpr qint64 kMarginMs = 2;
    const qint64 shiftMs = std::llround(shift * 1000.0);
    std::vector<Window> w;
    w.reserve(size_t(spans.size()));
    for (const OverlaySpan &s : spans) {
        if (s.endMs <= s.beginMs)
            continue;
        const double begin = double(s.beginMs + shiftMs - kMarginMs) / 1000.0;
        const double end = s.endMs == OverlaySpan::kEndless ? INFINITY : double(s.endMs + shiftMs + kMarginMs) / 1000.0;
        w.push_back({begin, end});
    }
    if (w.empty())
        return QStringLiteral("0");
    std::sort(w.begin(), w.end(), [](const Window &a, const Window &b) { return a.begin < b.begin; });
    // Overlapping or touching windows become one.
    std::vector<Window> merged;
    for (const Window &x : w) {
        if (!merged.empty() && x.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, x.end);
        else
            merged.push_back(x);
    }
    // Too many: close the shortest gaps first.
    if (maxWindows >= 1 && merged.size() > size_t(maxWindows)) {
        std::vector<double> gaps;
        for (size_t i = 1; i < merged.size(); ++i)
            gaps.push_back(merged[i].begin - merged[i - 1].end);
        std::vector<double> sorted = gaps;
        const size_t closing = merged.size() - size_t(maxWindows);
        std::nth_element(sorted.begin(), sorted.begin() + long(closing - 1), sorted.end());
        const double limit = sorted[closing - 1];
        size_t closed = 0;
        std::vector<Window> fewer{merged.front()};
        for (size_t i = 1; i < merged.size(); ++i) {
            if (closed < closing && gaps[i - 1] <= limit) {
                fewer.back().end = std::max(fewer.back().end, merged[i].end);
                ++closed;
            } else {
                fewer.push_back(merged[i]);
            }
        }
        merged = std::move(fewer);
    }
    QString out;
    out.reserve(int(merged.size()) * 52);
    appendTree(out, merged, 0, merged.size());
    return out;
}

double overlayTimeShift(double subtitlesTimeOffset)
{
    return QString::asprintf("%.1f", double(float(subtitlesTimeOffset))).toDouble();
}

QString ffmpegPathArgument(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return QStringLiteral("file:") + path;
}

FfmpegArgumentsResult buildFfmpegArguments(const FfmpegArgumentsInput &in)
{
    FfmpegArgumentsResult res;
    const double W0 = in.naturalSize.width();
    const double H0 = in.naturalSize.height();

    if (in.forcedSize && in.forcedSize->height() != H0)
        res.heightChanges = true;
    else if (in.forcedSize && in.forcedSize->width() != W0)
        res.widthChanges = true;

    res.outW = int(W0);
    res.outH = int(H0);

    QStringList tokens = in.ffmpegArguments.split(QLatin1Char(' '));
    bool sizeFitted = false;
    const QString inPath = ffmpegPathArgument(in.infilePath);
    const QString outPath = ffmpegPathArgument(in.outfilePath);

    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString &t = tokens.at(i);
        if (t == QLatin1String("{INFILE}")) {
            tokens[i] = inPath;
        } else if (t.startsWith(QLatin1String("{OUTFILE}"))) {
            tokens[i] = outPath;
        } else if (t == QLatin1String("-s") && i + 1 < tokens.size() && tokens.at(i + 1).contains(QLatin1Char('x'))
                   && W0 > 0 && H0 > 0) {
            const QString size = tokens.at(i + 1);
            const qsizetype x = size.indexOf(QLatin1Char('x'));
            const int tw = leadingInt(size.left(x));
            const int th = leadingInt(size.mid(x + 1));

            const float r = float(double(tw) / W0);
            float rc = std::min(r, 1.0f);
            int h = evenDown(int(double(rc) * H0));
            int w;
            if (h > th) {
                rc = float(double(th) / H0);
                w = evenDown(int(std::floor(double(rc) * W0)));
                h = th;
            } else {
                w = evenDown(r > 1 ? int(W0) : tw);
            }
            res.outW = w;
            res.outH = h;
            sizeFitted = true;
            tokens[i + 1] = QString::asprintf("%dx%d", w, h);
            if (res.heightChanges) {
                res.padH = evenDown(int(double(rc) * in.forcedSize->height()));
                res.padW = res.outW;
            }
            if (res.widthChanges) {
                res.padW = evenDown(int(double(rc) * in.forcedSize->width()));
                res.padH = res.outH;
            }
        }
    }

    // Without a size limit the picture keeps its size (scale 1), made even as 4:2:0 and 4:2:2
    // encoders need it, and a forced ratio still pads it, rather than padding to nothing.
    bool madeEven = false;
    if (!sizeFitted && W0 > 0 && H0 > 0) {
        res.outW = evenDown(res.outW);
        res.outH = evenDown(res.outH);
        madeEven = res.outW != int(W0) || res.outH != int(H0);
        if (res.heightChanges) {
            res.padH = evenDown(int(in.forcedSize->height()));
            res.padW = res.outW;
        }
        if (res.widthChanges) {
            res.padW = evenDown(int(in.forcedSize->width()));
            res.padH = res.outH;
        }
    }

    res.renderSize = QSize(res.padW > 0 ? res.padW : res.outW, res.padH > 0 ? res.padH : res.outH);
    if (!in.overlayExists && in.hasCurrentSubtitleTrack) {
        res.needsOverlay = true;
        return res;
    }

    if (!in.hasCurrentAudioTrack) {
        const qsizetype a = tokens.indexOf(QStringLiteral("-acodec"));
        if (a >= 0)
            tokens.insert(a, QStringLiteral("-an"));
    }

    QString graph;
    if (in.overlayExists || res.heightChanges || res.widthChanges || madeEven) {
        if (in.overlayExists) {
            const qsizetype j = tokens.indexOf(QStringLiteral("-i"));
            if (j >= 0 && j + 2 <= tokens.size()) {
                tokens.insert(j + 2, QStringLiteral("-i"));
                tokens.insert(j + 3, ffmpegPathArgument(in.overlayPath));
            }
        }
        const qsizetype s = tokens.indexOf(QStringLiteral("-s"));
        if (s >= 0) {
            tokens.removeAt(s);
            if (s < tokens.size())
                tokens.removeAt(s);
        }
        graph = QString::asprintf("[0]scale=%d:%d", res.outW, res.outH);
        if (res.heightChanges || res.widthChanges) {
            graph += QString::asprintf(",pad=%d:%d:%d:%d", res.padW, res.padH, int((res.padW - res.outW) * 0.5),
                                       int((res.padH - res.outH) * 0.5));
        }
        if (in.overlayExists) {
            // A pillar-boxed picture is wider than outW: the overlay, rendered at the padded
            // size, is scaled to the padded width so it covers the whole picture.
            const int overlayW = res.padW > 0 ? res.padW : res.outW;
            graph += QStringLiteral("[video]");
            const float o = float(in.subtitlesTimeOffset);
            if (o > 0)
                graph += QString::asprintf(",[1]setpts=PTS+%.1f/TB,scale=%d:-1[subtitle]", double(o), overlayW);
            else if (o < 0)
                graph += QString::asprintf(",[1]setpts=PTS%.1f/TB,scale=%d:-1[subtitle]", double(o), overlayW);
            else
                graph += QString::asprintf(",[1]scale=%d:-1[subtitle]", overlayW);
            // Blending on the graph's own thread: the overlay's slice threads cost more in
            // hand-overs than the blend of a subtitle band takes, on the thread that feeds
            // the encoder. Not holding the overlay's last frame (the overlay movie ends on a
            // transparent one) spares a copy of every main picture: a filter that may still
            // have to blend a held frame onto a picture keeps the picture and blends a copy.
            graph += QStringLiteral(",[video][subtitle]overlay=0:main_h-overlay_h:repeatlast=0:threads=1");
            if (in.overlayShownSpans) {
                graph += QStringLiteral(":enable='")
                    + overlayEnableExpression(*in.overlayShownSpans, overlayTimeShift(in.subtitlesTimeOffset))
                    + QLatin1Char('\'');
            }
        }
        graph += QStringLiteral("[output]");
    }

    if (!graph.isEmpty()) {
        insertBeforeLast(
            tokens, {QStringLiteral("-filter_complex"), graph, QStringLiteral("-map"), QStringLiteral("[output]")});
        if (in.audioTrackCount >= 1)
            insertBeforeLast(tokens, {QStringLiteral("-map"), QStringLiteral("0:a")});
    }
    res.arguments = tokens;
    return res;
}
