// Ogg Vorbis through libvorbisfile, read through an SDL stream: seeks land on the asked frame, and
// the length is what the stream's granule positions give, which is also what plays.
#include "mixer/DecoderPrivate.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace mixer {

namespace {

constexpr char kOggCapture[4] = { 'O', 'g', 'g', 'S' };
constexpr int kMaxChannels = 8;
// A seek finds its page by bisection and decodes the packet before the target: about what decoding
// 3,000 frames of 44.1 kHz stereo costs. Targets this close ahead are reached by decoding on.
constexpr Sint64 kDecodeOnFrames = 4096;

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
        spec = { SDL_AUDIO_F32, m_channels, int(m_rate) };
        return true;
    }
    Sint64 frames() const { return m_frames; }
    void keep(std::unique_ptr<IoView> view) { m_view = std::move(view); }

    size_t read(float* out, size_t frames) override
    {
        size_t got = 0;
        while (got < frames && m_at < m_frames) {
            const Sint64 want = std::min<Sint64>({ Sint64(frames - got), m_frames - m_at, INT_MAX });
            float** pcm = nullptr;
            int link = 0;
            const long n = ov_read_float(&m_file, &pcm, int(want), &link);
            if (n == OV_HOLE)
                continue; // a gap in the pages: vorbisfile picks the audio up after it
            if (n <= 0 || !sameFormat(link))
                break;
            interleave(pcm, size_t(n), out + got * size_t(m_channels));
            got += size_t(n);
            m_at += n;
        }
        return got;
    }
    bool seek(Sint64 frame) override
    {
        if (frame < 0 || frame > m_frames)
            return false;
        if (frame >= m_at && frame - m_at <= kDecodeOnFrames && decodeOn(frame))
            return true;
        if (ov_pcm_seek(&m_file, frame) != 0)
            return false;
        m_at = frame;
        return true;
    }

private:
    // Decodes and drops the frames up to `frame`; false where the data ends or breaks first.
    bool decodeOn(Sint64 frame)
    {
        while (m_at < frame) {
            float** pcm = nullptr;
            int link = 0;
            const long n = ov_read_float(&m_file, &pcm, int(frame - m_at), &link);
            if (n == OV_HOLE)
                continue;
            if (n <= 0 || !sameFormat(link))
                return false;
            m_at += n;
        }
        return true;
    }
    // Links of another channel count or rate end the audio: their frames would not fit this spec.
    bool sameFormat(int link)
    {
        const vorbis_info* info = ov_info(&m_file, link);
        return info && info->channels == m_channels && info->rate == m_rate;
    }
    void interleave(float* const* pcm, size_t frames, float* out) const
    {
        const size_t channels = size_t(m_channels);
        for (size_t c = 0; c < channels; ++c) {
            const float* from = pcm[c];
            for (size_t i = 0; i < frames; ++i)
                out[i * channels + c] = from[i];
        }
    }

    std::unique_ptr<IoView> m_view; // vorbisfile reads through it; closed after the decoder
    OggVorbis_File m_file {};
    bool m_open = false;
    int m_channels = 0;
    long m_rate = 0;
    Sint64 m_frames = 0; // what the links of this format hold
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
