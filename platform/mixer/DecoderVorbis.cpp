// Ogg Vorbis through libvorbisfile, read through an SDL stream: seeks land on the asked frame, and
// the length is what the stream's granule positions give, which is also what plays.
#include "mixer/DecoderPrivate.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace mixer {

namespace {

constexpr char kOggCapture[4] = { 'O', 'g', 'g', 'S' };
constexpr int kMaxChannels = 8;
// A seek finds its page by bisection and decodes the packet before the target: about what decoding
// 3,000 frames of 44.1 kHz stereo costs. Targets this close ahead are reached by decoding on.
constexpr Sint64 kDecodeOnFrames = 4096;
// The last frames decoded are kept: the mixer reads ahead of the frame heard, so a seek a little way
// on from that frame lies behind the decoder, and is served from memory instead of a bisection. More
// than the mixer's read-ahead, and more than one packet decodes to.
constexpr Sint64 kKeptFrames = 8192;

// vorbisfile tells the end of the data from an error by errno after a read of nothing.
size_t ioRead(void* ptr, size_t size, size_t count, void* user)
{
    const IoView& view = *static_cast<const IoView*>(user);
    if (size == 0 || count > SIZE_MAX / size)
        return 0;
    const size_t got = SDL_ReadIO(view.io, ptr, size * count);
    if (got == 0)
        errno = SDL_GetIOStatus(view.io) == SDL_IO_STATUS_ERROR ? EIO : 0;
    return got / size;
}

int ioSeek(void* user, ogg_int64_t offset, int whence)
{
    return static_cast<const IoView*>(user)->seek(offset, whence) < 0 ? -1 : 0;
}

long ioTell(void* user) { return long(static_cast<const IoView*>(user)->tell()); }

// No close: the source's view owns the stream and outlives the decoder.
const ov_callbacks kCallbacks { ioRead, ioSeek, nullptr, ioTell };

} // namespace

bool beginsWithOggPage(const IoView& view)
{
    char capture[sizeof(kOggCapture)] {};
    const bool found = SDL_ReadIO(view.io, capture, sizeof(capture)) == sizeof(capture)
        && memcmp(capture, kOggCapture, sizeof(capture)) == 0;
    return view.rewind() && found;
}

namespace {

class VorbisSource final : public Source
{
public:
    ~VorbisSource() override
    {
        if (m_open)
            ov_clear(&m_file);
    }

    // Opens the stream and takes the leading links that share the first one's channels and rate;
    // false when there is no Vorbis stream this mixer can play. The view must outlive the source.
    bool open(IoView& view, SDL_AudioSpec& spec)
    {
        if (ov_open_callbacks(&view, &m_file, nullptr, 0, kCallbacks) != 0)
            return false; // a failed open leaves nothing to clear
        m_open = true;
        const vorbis_info* info = ov_info(&m_file, 0);
        if (!info || info->channels < 1 || info->channels > kMaxChannels || info->rate < 1
            || info->rate > kMaxSampleRate)
            return false;
        m_channels = info->channels;
        m_rate = info->rate;
        m_frames = 0;
        for (int link = 0; link < ov_streams(&m_file) && sameFormat(link); ++link) {
            const ogg_int64_t frames = ov_pcm_total(&m_file, link);
            if (frames < 0 || frames > INT64_MAX - m_frames)
                return false;
            m_frames += frames;
        }
        m_kept.resize(size_t(kKeptFrames) * size_t(m_channels));
        spec = { SDL_AUDIO_F32, m_channels, int(m_rate) };
        return true;
    }
    Sint64 frames() const { return m_frames; }
    void keep(std::unique_ptr<IoView> view) { m_view = std::move(view); }

    size_t read(float* out, size_t frames) override
    {
        size_t got = 0;
        while (got < frames && m_at < m_frames) {
            if (m_at == m_decoded && decodeMore(Sint64(frames - got)) == 0)
                break;
            got += handOut(out + got * size_t(m_channels), frames - got);
        }
        return got;
    }
    bool seek(Sint64 frame) override
    {
        if (frame < 0 || frame > m_frames)
            return false;
        if (frame <= m_decoded && m_decoded - frame <= m_keptFrames) {
            m_at = frame;
            return true;
        }
        if (frame > m_decoded && frame - m_decoded <= kDecodeOnFrames) {
            while (m_decoded < frame && decodeMore(frame - m_decoded) > 0) { }
            if (m_decoded == frame) {
                m_at = frame;
                return true;
            }
        }
        if (ov_pcm_seek(&m_file, frame) != 0) {
            m_at = std::max(m_at, m_decoded - m_keptFrames); // what is handed out next is still kept
            return false;
        }
        m_at = m_decoded = frame;
        m_keptFrames = 0;
        return true;
    }

private:
    // Decodes up to `most` frames past the last decoded one into the kept frames; how many it
    // decoded, 0 where the audio ends or the data breaks.
    size_t decodeMore(Sint64 most)
    {
        const Sint64 want = std::min({ most, m_frames - m_decoded, kKeptFrames });
        while (want > 0) {
            float** pcm = nullptr;
            int link = 0;
            const long n = ov_read_float(&m_file, &pcm, int(want), &link);
            if (n == OV_HOLE)
                continue; // a gap in the pages: vorbisfile picks the audio up after it
            if (n <= 0 || !sameFormat(link))
                return 0;
            keepDecoded(pcm, size_t(n));
            return size_t(n);
        }
        return 0;
    }
    // Interleaves vorbisfile's channels into the ring of kept frames, after the last decoded one.
    void keepDecoded(float* const* pcm, size_t frames)
    {
        const size_t channels = size_t(m_channels);
        size_t at = size_t(m_decoded % kKeptFrames);
        for (size_t done = 0; done < frames; at = 0) {
            const size_t run = std::min(frames - done, size_t(kKeptFrames) - at);
            for (size_t c = 0; c < channels; ++c) {
                const float* from = pcm[c] + done;
                float* to = m_kept.data() + at * channels + c;
                for (size_t i = 0; i < run; ++i)
                    to[i * channels] = from[i];
            }
            done += run;
        }
        m_decoded += Sint64(frames);
        m_keptFrames = std::min(m_keptFrames + Sint64(frames), kKeptFrames);
    }
    // Copies kept frames from the next one to hand out, up to the last decoded; how many.
    size_t handOut(float* out, size_t frames)
    {
        const size_t channels = size_t(m_channels);
        const size_t n = size_t(std::min(Sint64(frames), m_decoded - m_at));
        for (size_t done = 0; done < n;) {
            const size_t at = size_t(m_at % kKeptFrames);
            const size_t run = std::min(n - done, size_t(kKeptFrames) - at);
            memcpy(out + done * channels, m_kept.data() + at * channels, run * channels * sizeof(float));
            done += run;
            m_at += Sint64(run);
        }
        return n;
    }
    // Links of another channel count or rate end the audio: their frames would not fit this spec.
    bool sameFormat(int link)
    {
        const vorbis_info* info = ov_info(&m_file, link);
        return info && info->channels == m_channels && info->rate == m_rate;
    }

    std::unique_ptr<IoView> m_view; // vorbisfile reads through it; closed after the decoder
    OggVorbis_File m_file {};
    bool m_open = false;
    int m_channels = 0;
    long m_rate = 0;
    Sint64 m_frames = 0; // what the links of this format hold
    // The last frames decoded, a ring indexed by frame modulo kKeptFrames. The next frame handed out
    // is always among them or the next to decode: m_decoded - m_keptFrames <= m_at <= m_decoded.
    std::vector<float> m_kept;
    Sint64 m_keptFrames = 0;
    Sint64 m_decoded = 0; // where vorbisfile stands
    Sint64 m_at = 0;
};

} // namespace

bool openVorbis(std::unique_ptr<IoView>& view, Opened& out)
{
    auto source = std::make_unique<VorbisSource>();
    SDL_AudioSpec spec {};
    if (!source->open(*view, spec))
        return false;
    source->keep(std::move(view));
    out.spec = spec;
    out.frames = source->frames();
    out.decoder = "VORBIS";
    out.source = std::move(source);
    return true;
}

} // namespace mixer
