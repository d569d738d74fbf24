/*
 * Synthesizes a movie whose speech starts at exactly known times, with the cue list describing it,
 * and offers helpers to move, thin out and score such lists. make() plans the cues from a seeded
 * generator and the measured length of each spoken text, then mixes and encodes only if the
 * sidecar file shows that the movie there was made from something else. The same generator goes on
 * to supply the noise, so the order of its calls decides both texts and sound. Speech clips, movie
 * and sidecar are written under unique names and renamed into place.
 */
#include "support/SpeechMovie.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace SpeechMovie {

namespace {

constexpr int kRate = 22050; // espeak-ng's own rate

// The words cue texts are drawn from. A draw is an index into this table, so adding, removing or
// reordering words changes the texts a seed produces and with them the cues of existing movies.
const char *const kWords[] = {
    "where",  "were",    "you",     "last",     "night",     "when",    "the",      "lights",  "went",      "out",
    "nobody", "told",    "me",      "about",    "train",     "station", "tomorrow", "morning", "we",        "should",
    "leave",  "before",  "they",    "find",     "letter",    "under",   "door",     "I",       "never",     "wanted",
    "this",   "to",      "happen",  "listen",   "carefully", "captain", "ship",     "is",      "sinking",   "bring",
    "water",  "quickly", "please",  "remember", "promise",   "mother",  "garden",   "winter",  "long",      "road",
    "north",  "city",    "burning", "doctor",   "hospital",  "money",   "bank",     "closed",  "early",     "friday",
    "seven",  "o'clock", "secret",  "king",     "castle",    "river",   "horses",   "ready",   "yesterday", "dinner",
    "table",  "father",  "angry",   "again",    "music",     "dance",
};

// Runs a program to its end, ten minutes at most by default. Failing to start, a timeout, a crash
// and a non-zero exit code all count as failure; the merged output lets `why`, which may be null,
// carry the program's error messages.
bool run(const QString &program, const QStringList &args, QString *why, int timeoutMs = 600000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// The speech of `text` at 22.05 kHz, silence trimmed at both ends; cached as WAV in `folder`.
std::vector<std::int16_t> speak(const QString &folder, const QString &text, QString *why)
{
    // The text's hash names the file, so movies in the same folder share their clips. The speaking
    // rate is not part of the name: after changing it, the folder has to be emptied.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    const QString wav = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (!QFileInfo::exists(wav)) {
        QDir().mkpath(folder);
        const QString tmp
            = wav + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
        if (!run(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-w"), tmp, QStringLiteral("-s"), QStringLiteral("165"), text}, why))
            return {};
        // If another process was first, the rename fails and the remove drops this copy; after a
        // successful rename there is nothing left to remove.
        QFile::rename(tmp, wav);
        QFile::remove(tmp);
    }
    QFile f(wav);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    // The data chunk is found by its tag, since other chunks may precede it. Samples begin 8 bytes
    // on, after tag and length, and are taken to run to the end of the file.
    const qsizetype at = data.indexOf("data");
    if (at < 0 || at + 8 > data.size())
        return {};
    std::vector<std::int16_t> samples(size_t((data.size() - at - 8) / 2));
    std::memcpy(samples.data(), data.constData() + at + 8, samples.size() * 2);
    // Levels up to 600 of 32,767 count as silence. Widening to int keeps the absolute value of
    // -32,768 representable.
    auto loud = [](std::int16_t s) { return std::abs(int(s)) > 600; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    // base() of the reverse match points one past the last loud sample, so the range keeps that
    // sample. With no loud sample, first is end() and last is begin(), and the result is empty.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last)
        return {};
    return std::vector<std::int16_t>(first, last);
}

// RIFF numbers are little-endian: 22050 (0x5622) becomes 22 56 00 00.
void put32(QByteArray *b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b->append(char((v >> (8 * i)) & 0xff));
}

// The 44-byte header of a 16-bit mono PCM file. It needs the final number of samples, since it is
// written ahead of them and not corrected later.
QByteArray wavHeader(std::uint32_t samples)
{
    QByteArray h("RIFF");
    // The RIFF length leaves out its own first eight bytes, so 44 - 8 = 36 are added to the
    // sound's two bytes per sample.
    put32(&h, 36 + samples * 2);
    h.append("WAVEfmt ");
    put32(&h, 16);
    h.append(char(1)).append(char(0)).append(char(1)).append(char(0)); // PCM, mono
    put32(&h, kRate);
    put32(&h, kRate * 2);
    // Two bytes per sample frame, then 16 bits per sample.
    h.append(char(2)).append(char(0)).append(char(16)).append(char(0));
    h.append("data");
    put32(&h, samples * 2);
    return h;
}

// Formats a SubRip time. Rounding to whole milliseconds comes before splitting, so 59.9996 s
// carries over to 00:01:00,000. Negative times, which distort() can produce, become zero.
QString clock(double t)
{
    const qint64 ms = std::llround(std::max(0.0, t) * 1000);
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// A sample of the music at `t` seconds, within -1...1: two voices stepping through a few
// notes, two and three times a second, over a beat that dies away twice a second.
double music(double t)
{
    // The lower voice steps from 220 to 660 Hz, the upper from 330 to 495 Hz. The weights 0.5, 0.3
    // and 0.2 add up to 1, which keeps the sum in range.
    const double low = 220 + 110 * (int(t * 2) % 5);
    const double high = 330 + 55 * (int(t * 3) % 4);
    return 0.5 * std::sin(2 * M_PI * low * t) + 0.3 * std::sin(2 * M_PI * high * t)
        + 0.2 * std::sin(2 * M_PI * 60 * t) * std::exp(-8 * std::fmod(t, 0.5));
}

} // namespace

bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Plans the cues, looks for a movie already made from them, then mixes the sound to a WAV and
// encodes it. `cues` must not be null; it is cleared first and filled even when the existing movie
// is kept. A failure can leave cues in it.
QString make(const QString &path, const Options &options, QList<Cue> *cues, QString *why)
{
    std::mt19937 random(options.seed);
    const int wordCount = int(sizeof kWords / sizeof *kWords);
    // Joins three to nine words. Each call advances the shared generator, so calling it more or
    // less often shifts everything drawn afterwards.
    auto makeText = [&] {
        const int n = std::uniform_int_distribution<int>(3, 9)(random);
        QStringList words;
        for (int i = 0; i < n; ++i)
            words.append(QString::fromLatin1(kWords[std::uniform_int_distribution<int>(0, wordCount - 1)(random)]));
        return words.join(QLatin1Char(' '));
    };
    // With distinctTexts at 0 the cycle stays empty and the loop below draws a new text for each
    // cue instead.
    QStringList cycle;
    for (int i = 0; i < options.distinctTexts; ++i)
        cycle.append(makeText());

    const QString speechFolder = QFileInfo(path).absolutePath() + QStringLiteral("/speech-cache");
    // Samples by text, kept for the mixing pass so that a repeated text is loaded once.
    QHash<QString, std::vector<std::int16_t>> spoken;
    std::uniform_real_distribution<double> gap(0.4, 3.5);
    cues->clear();
    // Half a gap on top of leadIn puts the first cue 0.2 to 1.75 s after it.
    double t = options.leadIn + gap(random) / 2;
    for (int i = 0;; ++i) {
        const QString text = cycle.isEmpty() ? makeText() : cycle[i % cycle.size()];
        if (!spoken.contains(text)) {
            std::vector<std::int16_t> s = speak(speechFolder, text, why);
            if (s.empty())
                return {};
            spoken.insert(text, std::move(s));
        }
        const double length = double(spoken[text].size()) / kRate;
        // The way the planning ends: a cue is taken only if a full second remains after its
        // speech, which also leaves room for the 0.4 s it stays up.
        if (t + length + 1.0 > options.duration)
            break;
        cues->append(Cue{t, t + length + 0.4, text});
        // The next cue starts a gap after this one's end, so cues do not overlap. Two seconds of
        // speech at 3.0 make a cue from 3.0 to 5.4, and a gap of 1.1 puts the next at 6.5.
        t += length + 0.4 + gap(random);
    }
    // The cues made it are kept beside the movie: a movie made from other cues is made again.
    const QByteArray cueText = toSrt(*cues) + (options.speech ? "" : "no speech\n")
        + (options.musicLevel > 0 ? "music " + QByteArray::number(options.musicLevel) + '\n' : QByteArray());
    QFile sidecar(path + QStringLiteral(".cues"));
    // A missing or empty movie file has size 0 and is made again whatever the sidecar says.
    if (QFileInfo(path).size() > 0 && sidecar.open(QIODevice::ReadOnly) && sidecar.readAll() == cueText)
        return path;
    sidecar.close();

    // The sound, written in pieces: a long movie's would not fit in memory at once.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString wav = path + QLatin1Char('.') + unique + QStringLiteral(".wav");
    const auto total = std::uint32_t(std::llround(options.duration * kRate));
    {
        // The enclosing block closes the file, and so flushes it, before ffmpeg reads it.
        QFile f(wav);
        if (!f.open(QIODevice::WriteOnly)) {
            if (why)
                *why = f.errorString();
            return {};
        }
        f.write(wavHeader(total));
        // noiseLevel is the standard deviation: 0.01 gives about 328, and single samples go
        // higher.
        std::normal_distribution<float> noise(0.f, float(options.noiseLevel * 32767));
        constexpr std::uint32_t piece = kRate * 10;
        std::vector<std::int16_t> buffer;
        qsizetype nextCue = 0;
        for (std::uint32_t from = 0; from < total; from += piece) {
            const std::uint32_t n = std::min(piece, total - from);
            // Noise, music and speech are added up as floats, so a sum may pass the 16-bit range
            // until it is clamped once at the end.
            std::vector<float> mix(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                mix[i] = noise(random);
                // The music is computed from the position in the whole movie, so it runs on
                // without a break from piece to piece.
                if (options.musicLevel > 0)
                    mix[i] += float(options.musicLevel * 32767 * music(double(from + i) / kRate));
            }
            // Takes the cues that start before this piece ends. They are in time order, so the
            // first one starting later stops the loop.
            while (options.speech && nextCue < cues->size()
                   && std::llround((*cues)[nextCue].start * kRate) < from + n) {
                // A cue reaching into the next piece is added there again, from where it left off.
                const Cue &c = (*cues)[nextCue];
                const std::vector<std::int16_t> &s = spoken[c.text];
                const std::int64_t at = std::llround(c.start * kRate);
                for (size_t k = 0; k < s.size(); ++k) {
                    // The sample's place in this piece, negative if an earlier piece already held
                    // it. For speech at 9.0 s, at is 198,450; in the second piece, from is
                    // 220,500, so sample 22,050 is the first to land, at 0.
                    const std::int64_t i = at + std::int64_t(k) - from;
                    if (i >= 0 && i < n)
                        mix[size_t(i)] += s[k];
                }
                // Leaving nextCue where it is hands the rest to the next piece. No other cue is
                // missed, as the following one starts after this speech ends.
                if (at + std::int64_t(s.size()) > std::int64_t(from + n))
                    break;
                ++nextCue;
            }
            buffer.resize(n);
            for (size_t i = 0; i < n; ++i)
                buffer[i] = std::int16_t(std::clamp(mix[i], -32768.f, 32767.f));
            f.write(reinterpret_cast<const char *>(buffer.data()), qint64(n * 2));
        }
    }
    // The suffix stays last because ffmpeg chooses the container by it.
    const QString tmp = path + QLatin1Char('.') + unique + QLatin1Char('.') + QFileInfo(path).suffix();
    const QString seconds = QString::number(options.duration);
    const bool ok = run(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-nostdin"),
                         QStringLiteral("-hide_banner"),
                         QStringLiteral("-loglevel"),
                         QStringLiteral("error"),
                         QStringLiteral("-y"),
                         QStringLiteral("-f"),
                         QStringLiteral("lavfi"),
                         QStringLiteral("-i"),
                         QStringLiteral("color=c=0x336699:s=160x90:r=10:d=") + seconds,
                         QStringLiteral("-i"),
                         wav,
                         QStringLiteral("-map"),
                         QStringLiteral("0:v"),
                         QStringLiteral("-map"),
                         QStringLiteral("1:a"),
                         QStringLiteral("-c:v"),
                         QStringLiteral("libx264"),
                         QStringLiteral("-preset"),
                         QStringLiteral("ultrafast"),
                         QStringLiteral("-c:a"),
                         QStringLiteral("aac"),
                         QStringLiteral("-b:a"),
                         QStringLiteral("96k"),
                         QStringLiteral("-ar"),
                         QStringLiteral("48000"),
                         QStringLiteral("-ac"),
                         QStringLiteral("2"),
                         QStringLiteral("-t"),
                         seconds,
                         tmp},
                        why);
    QFile::remove(wav);
    if (!ok) {
        QFile::remove(tmp);
        return {};
    }
    QFile::remove(path);
    if (!QFile::rename(tmp, path))
        QFile::remove(tmp); // another process made it first
    // The sidecar is replaced after the movie. A process that finds the new movie beside the old
    // cues, or none, makes it again rather than trusting a mismatch.
    const QString sidecarTmp = sidecar.fileName() + QLatin1Char('.') + unique;
    QFile out(sidecarTmp);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(cueText);
        out.close();
        QFile::remove(sidecar.fileName());
        QFile::rename(sidecarTmp, sidecar.fileName());
    }
    return path;
}

// The map is applied to start and end separately and sees the index, so it can move single cues.
// The list keeps its order even if the new times do not.
QList<Cue> distort(const QList<Cue> &cues, const std::function<double(int, double)> &map)
{
    QList<Cue> moved;
    for (int i = 0; i < cues.size(); ++i)
        moved.append(Cue{map(i, cues[i].start), map(i, cues[i].end), cues[i].text});
    return moved;
}

// The start alone decides: a cue that begins before `from` and reaches into the range is kept.
QList<Cue> without(const QList<Cue> &cues, double from, double to)
{
    QList<Cue> kept;
    for (const Cue &c : cues) {
        if (c.start < from || c.start >= to)
            kept.append(c);
    }
    return kept;
}

// Numbers the cues from 1 in list order. make() compares this text with its sidecar, so a change
// of format causes existing movies to be made again.
QByteArray toSrt(const QList<Cue> &cues)
{
    QString text;
    for (int i = 0; i < cues.size(); ++i)
        text += QStringLiteral("%1\n%2 --> %3\n%4\n\n")
                    .arg(i + 1)
                    .arg(clock(cues[i].start), clock(cues[i].end), cues[i].text);
    return text.toUtf8();
}

// Compares starts pairwise by index and ignores ends and texts. Lists of different length score 0,
// as does an empty truth, which would otherwise divide by zero; three of four within tolerance
// score 0.75.
double shareWithin(const QList<Cue> &truth, const QList<Cue> &found, double tolerance)
{
    if (truth.isEmpty() || truth.size() != found.size())
        return 0;
    int good = 0;
    for (int i = 0; i < truth.size(); ++i)
        good += std::abs(truth[i].start - found[i].start) <= tolerance;
    return double(good) / double(truth.size());
}

} // namespace SpeechMovie
