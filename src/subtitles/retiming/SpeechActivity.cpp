#include "subtitles/retiming/SpeechActivity.h"

#include "platform/reelcore/FFmpegInput.h"
#include "platform/system/Logging.h"

#include <QCoreApplication>
#include <QThread>

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("SpeechActivity", text); }

constexpr int kSampleRate = 16000;
constexpr int kFrameSamples = 160; // 10 ms
// A stretch starts reading this much earlier than its share, so that its detector has settled
// by the time its decisions count.
constexpr double kWarmUpSeconds = 2.0;
// Below this much audio per thread, more threads cost more than they save.
constexpr double kMinimumStretchSeconds = 120.0;
// Each reader holds its own copy of the container's index (about 20 MB for a 2-hour MP4), so
// memory, not speed, sets the number: four keep the reading of a 2-hour movie to seconds.
constexpr int kMaximumThreads = 4;

// The sound floor a speech frame must stand out of: the quietest frame of the last
// kFloorBlocks blocks of kFloorBlockFrames frames (3 s).
constexpr int kFloorBlockFrames = 50;
constexpr size_t kFloorBlocks = 6;
constexpr double kAboveFloorDecibels = 6;

template <size_t N> std::array<double, N> filledArray(double value)
{
    std::array<double, N> a;
    a.fill(value);
    return a;
}

// Processor time of the calling thread: what a step costs, whatever else the machine runs.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
};

double secondsSince(double t) { return Clock::now() - t; }

struct CodecContextDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct SwrDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ApmDeleter {
    void operator()(webrtc::AudioProcessing *a) const { delete a; }
};

// An input opened for reading one audio stream: the other streams are discarded by the
// demuxer, so no picture is ever decoded. Stream probing is skipped where the header already
// describes the audio (MP4, Matroska), which keeps the demuxer from decoding anything.
struct AudioInput {
    FFmpegInput input;
    int stream = -1;
    double startTime = 0;

    Error open(const QString &path, int wantedStream)
    {
        const int ret = input.open(path);
        if (ret < 0)
            return Error::make(Error::appDomain(), RetimingUnreadableMovie, tr("The movie can't be read."),
                               avErrorText(ret), path);
        AVFormatContext *fmt = input.get();
        auto described = [&](int i) {
            const AVCodecParameters *p = fmt->streams[i]->codecpar;
            return p->codec_id != AV_CODEC_ID_NONE && p->sample_rate > 0 && p->ch_layout.nb_channels > 0;
        };
        bool probed = false;
        if (fmt->nb_streams == 0
            || (wantedStream >= 0 && unsigned(wantedStream) < fmt->nb_streams && !described(wantedStream))
            || wantedStream < 0) {
            // Without a stream named, the choice of the main audio stream needs the probe's
            // figures; so does a stream whose header left its format open.
            if (avformat_find_stream_info(fmt, nullptr) < 0)
                return Error::make(Error::appDomain(), RetimingUnreadableMovie, tr("The movie can't be read."), {},
                                   path);
            probed = true;
        }
        if (wantedStream >= 0) {
            if (unsigned(wantedStream) >= fmt->nb_streams
                || fmt->streams[wantedStream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                return Error::make(Error::appDomain(), RetimingNoAudio,
                                   tr("The movie has no audio track %1.").arg(wantedStream), {}, path);
            stream = wantedStream;
        } else {
            stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (stream < 0)
                return Error::make(Error::appDomain(), RetimingNoAudio, tr("The movie has no audio track."),
                                   tr("Subtitles are synchronized with the speech of the movie's sound."), path);
        }
        if (!probed && !described(stream) && avformat_find_stream_info(fmt, nullptr) < 0)
            return Error::make(Error::appDomain(), RetimingUnreadableMovie, tr("The movie can't be read."), {}, path);
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        startTime = input.startTime();
        return {};
    }
};

// What one thread found: decisions from `firstFrame` on.
struct Stretch {
    double from = 0; // seconds of movie time (from the movie's start)
    double to = 0; // end, exclusive; infinity for the last
    std::int64_t firstFrame = 0;
    std::vector<std::uint8_t> frames;
    double decodingSeconds = 0;
    double detectionSeconds = 0;
    Error error;
};

class StretchReader {
public:
    StretchReader(const QString &path, int stream, Stretch *stretch, std::atomic<std::int64_t> *framesDone,
                  const std::atomic_bool *stop)
        : m_path(path)
        , m_streamIndex(stream)
        , m_stretch(stretch)
        , m_framesDone(framesDone)
        , m_stop(stop)
    {
    }

    void run()
    {
        m_stretch->error = m_in.open(m_path, m_streamIndex);
        if (!m_stretch->error.isNull())
            return;
        if (!openDecoder())
            return;
        m_apm.reset(webrtc::AudioProcessing::Create());
        m_apm->voice_detection()->Enable(true);
        // The least likely to call music and effects speech: movies have plenty of both.
        m_apm->voice_detection()->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood);
        m_apm->voice_detection()->set_frame_size_ms(10);
        m_frame = std::make_unique<webrtc::AudioFrame>();

        m_stretch->firstFrame = std::llround(m_stretch->from / SpeechActivity::frameSeconds);
        m_lastFrame
            = std::isinf(m_stretch->to) ? INT64_MAX : std::llround(m_stretch->to / SpeechActivity::frameSeconds);
        AVFormatContext *fmt = m_in.input.get();
        AVStream *st = fmt->streams[m_in.stream];
        if (m_stretch->from > 0) {
            const double seekTo = std::max(0.0, m_stretch->from - kWarmUpSeconds) + m_in.startTime;
            const int64_t ts = av_rescale_q(int64_t(seekTo * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);
            av_seek_frame(fmt, m_in.stream, ts, AVSEEK_FLAG_BACKWARD);
        }
        std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        bool done = false;
        while (!done && !m_stop->load(std::memory_order_relaxed)) {
            auto t = Clock::now();
            const int ret = av_read_frame(fmt, pkt.get());
            const bool end = ret < 0;
            if (!end && pkt->stream_index != m_in.stream) {
                av_packet_unref(pkt.get());
                m_stretch->decodingSeconds += secondsSince(t);
                continue;
            }
            avcodec_send_packet(m_codec.get(), end ? nullptr : pkt.get());
            av_packet_unref(pkt.get());
            while (!done && avcodec_receive_frame(m_codec.get(), frame.get()) >= 0) {
                done = take(frame.get(), st->time_base, &t);
                av_frame_unref(frame.get());
            }
            m_stretch->decodingSeconds += secondsSince(t);
            if (end)
                break;
        }
        if (m_stop->load() && m_stretch->error.isNull())
            m_stretch->error = Error::make(Error::appDomain(), RetimingCancelled, tr("Cancelled."));
    }

private:
    bool openDecoder()
    {
        const AVCodecParameters *par = m_in.input->streams[m_in.stream]->codecpar;
        const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
        m_codec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
        if (!m_codec || avcodec_parameters_to_context(m_codec.get(), par) < 0
            || avcodec_open2(m_codec.get(), decoder, nullptr) < 0) {
            m_stretch->error = Error::make(Error::appDomain(), RetimingUnreadableMovie,
                                           tr("The movie's sound can't be decoded."), {}, m_path);
            return false;
        }
        return true;
    }

    // Converts one decoded frame and runs the detector over the whole 10 ms frames it
    // completes. True once the stretch's end is reached. `t` is the start of the current
    // decoding measurement, restarted after detection.
    bool take(AVFrame *frame, AVRational timeBase, Clock::time_point *t)
    {
        if (!m_swr || frame->sample_rate != m_inRate || frame->format != m_inFormat
            || av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0) {
            SwrContext *s = nullptr;
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&s, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr)
                    < 0
                || swr_init(s) < 0) {
                swr_free(&s);
                return false;
            }
            m_swr.reset(s);
            m_inRate = frame->sample_rate;
            m_inFormat = frame->format;
            av_channel_layout_uninit(&m_inLayout);
            av_channel_layout_copy(&m_inLayout, &frame->ch_layout);
        }
        // Place the samples by the frame's time when it disagrees with the count so far (the
        // first frame, a gap in the stream).
        const int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const double at = double(pts) * av_q2d(timeBase) - m_in.startTime;
            const int64_t sample = std::llround(at * kSampleRate);
            if (m_nextSample < 0 || std::llabs(sample - m_nextSample) > kSampleRate / 5) {
                m_pending.clear();
                m_nextSample = std::max<int64_t>(0, sample);
                m_nextFrame = (m_nextSample + kFrameSamples / 2) / kFrameSamples;
            }
        } else if (m_nextSample < 0) {
            m_nextSample = 0;
            m_nextFrame = 0;
        }
        const int room = swr_get_out_samples(m_swr.get(), frame->nb_samples);
        const size_t old = m_pending.size();
        m_pending.resize(old + size_t(std::max(room, 0)));
        uint8_t *out = reinterpret_cast<uint8_t *>(m_pending.data() + old);
        const int got = swr_convert(m_swr.get(), &out, room, const_cast<const uint8_t **>(frame->extended_data),
                                    frame->nb_samples);
        m_pending.resize(old + size_t(std::max(got, 0)));
        m_nextSample += std::max(got, 0);

        const auto detecting = Clock::now();
        m_stretch->decodingSeconds += detecting - *t;
        size_t used = 0;
        bool done = false;
        while (m_pending.size() - used >= size_t(kFrameSamples)) {
            if (m_nextFrame >= m_lastFrame) {
                done = true;
                break;
            }
            if (m_nextFrame >= m_stretch->firstFrame) {
                std::copy_n(m_pending.data() + used, kFrameSamples, m_frame->data_);
                const bool speech = detect();
                const size_t index = size_t(m_nextFrame - m_stretch->firstFrame);
                if (index >= m_stretch->frames.size())
                    m_stretch->frames.resize(index + 1, 0);
                m_stretch->frames[index] = speech;
                m_framesDone->fetch_add(1, std::memory_order_relaxed);
            } else {
                // Warming up: the detector learns the noise floor, the decision doesn't count.
                std::copy_n(m_pending.data() + used, kFrameSamples, m_frame->data_);
                detect();
            }
            used += kFrameSamples;
            ++m_nextFrame;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(used));
        *t = Clock::now();
        m_stretch->detectionSeconds += *t - detecting;
        return done;
    }

    bool detect()
    {
        m_frame->sample_rate_hz_ = kSampleRate;
        m_frame->num_channels_ = 1;
        m_frame->samples_per_channel_ = kFrameSamples;
        const bool aboveFloor = louderThanFloor();
        if (m_apm->ProcessStream(m_frame.get()) != webrtc::AudioProcessing::kNoError)
            return false;
        return m_apm->voice_detection()->stream_has_voice() && aboveFloor;
    }

    // Whether the frame stands out of the sound under it. The detector takes steady music for
    // a voice; a voice over music is louder than the music alone in the gaps between words, so
    // a frame no louder than the quietest of the last few seconds is no speech.
    bool louderThanFloor()
    {
        double energy = 0;
        for (int i = 0; i < kFrameSamples; ++i)
            energy += double(m_frame->data_[i]) * m_frame->data_[i];
        const double level = 10 * std::log10(energy / kFrameSamples + 1);
        m_blockMinimum = std::min(m_blockMinimum, level);
        if (++m_blockFrames == kFloorBlockFrames) {
            m_floorBlocks[m_floorBlock++ % m_floorBlocks.size()] = m_blockMinimum;
            m_blockMinimum = INFINITY;
            m_blockFrames = 0;
        }
        const double floor = *std::min_element(m_floorBlocks.begin(), m_floorBlocks.end());
        return !std::isfinite(floor) || level > floor + kAboveFloorDecibels;
    }

    QString m_path;
    int m_streamIndex;
    Stretch *m_stretch;
    std::atomic<std::int64_t> *m_framesDone;
    const std::atomic_bool *m_stop;
    AudioInput m_in;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> m_codec;
    std::unique_ptr<SwrContext, SwrDeleter> m_swr;
    int m_inRate = 0;
    int m_inFormat = -1;
    AVChannelLayout m_inLayout{};
    std::unique_ptr<webrtc::AudioProcessing, ApmDeleter> m_apm;
    std::unique_ptr<webrtc::AudioFrame> m_frame;
    // The quietest frame level (dB) of each of the last few half seconds, and of the current one.
    std::array<double, kFloorBlocks> m_floorBlocks = filledArray<kFloorBlocks>(INFINITY);
    size_t m_floorBlock = 0;
    double m_blockMinimum = INFINITY;
    int m_blockFrames = 0;
    std::vector<int16_t> m_pending; // converted samples not yet given to the detector
    int64_t m_nextSample = -1; // movie position of the sample after m_pending's last
    int64_t m_nextFrame = 0; // frame index of m_pending's first sample
    int64_t m_lastFrame = 0;

public:
    ~StretchReader() { av_channel_layout_uninit(&m_inLayout); }
};

} // namespace

bool detectSpeechActivity(const QString &moviePath, const SpeechActivityOptions &options, SpeechActivity *activity,
                          Error *error)
{
    *activity = SpeechActivity();
    double duration = 0;
    int stream = -1;
    {
        AudioInput probe;
        const Error e = probe.open(moviePath, options.audioStreamIndex);
        if (!e.isNull()) {
            if (error)
                *error = e;
            return false;
        }
        stream = probe.stream;
        duration = probe.input.movieDuration();
    }

    int threads = options.threads > 0 ? options.threads : std::clamp(QThread::idealThreadCount(), 1, kMaximumThreads);
    threads = std::clamp(int(duration / kMinimumStretchSeconds), 1, threads);
    std::vector<Stretch> stretches(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        stretches[size_t(i)].from = duration * i / threads;
        stretches[size_t(i)].to = i + 1 < threads ? duration * (i + 1) / threads : INFINITY;
    }

    std::atomic<std::int64_t> framesDone{0};
    std::atomic_bool stop{false};
    std::atomic_int running{threads};
    std::vector<std::thread> workers;
    for (Stretch &s : stretches) {
        workers.emplace_back([&moviePath, stream, &s, &framesDone, &stop, &running] {
            StretchReader(moviePath, stream, &s, &framesDone, &stop).run();
            if (!s.error.isNull())
                stop = true; // one failed stretch fails the whole read
            --running;
        });
    }
    // Report and watch for a cancel while the workers read.
    const double totalFrames = duration / SpeechActivity::frameSeconds;
    while (running.load() > 0) {
        if (options.cancelled && options.cancelled->load())
            stop = true;
        if (options.progress && totalFrames > 0)
            options.progress(std::min(1.0, double(framesDone.load()) / totalFrames));
        QThread::msleep(20);
    }
    for (std::thread &w : workers)
        w.join();

    // The stretch that failed first stopped the others, which then say "cancelled": the error
    // to tell is the one that is not a cancel.
    for (const Stretch &s : stretches) {
        if (!s.error.isNull() && s.error.code != RetimingCancelled) {
            if (error)
                *error = s.error;
            return false;
        }
    }
    if (stop.load()) {
        if (error)
            *error = Error::make(Error::appDomain(), RetimingCancelled, tr("Cancelled."));
        return false;
    }
    for (const Stretch &s : stretches) {
        const size_t end = size_t(s.firstFrame) + s.frames.size();
        if (activity->frames.size() < end)
            activity->frames.resize(end, 0);
        std::copy(s.frames.begin(), s.frames.end(), activity->frames.begin() + std::ptrdiff_t(s.firstFrame));
        activity->decodingSeconds += s.decodingSeconds;
        activity->detectionSeconds += s.detectionSeconds;
    }
    if (options.progress)
        options.progress(1.0);
    qCInfo(lcSubtitles) << "speech activity:" << activity->frames.size() << "frames from" << threads << "stretches,"
                        << std::count(activity->frames.begin(), activity->frames.end(), 1) << "with speech,"
                        << activity->decodingSeconds << "s decoding," << activity->detectionSeconds << "s detection";
    return true;
}
