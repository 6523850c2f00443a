// WAV, AIFF, FLAC and MPEG audio through libsndfile, read through an SDL stream. Content that begins
// with an Ogg page goes to vorbisfile before it reaches here.
#include "mixer/DecoderPrivate.h"

#include <sndfile.h>

#include <algorithm>
#include <new>
#include <vector>

namespace mixer {

bool sndfileHasMpeg()
{
    static const bool has = [] {
        int count = 0;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO info {};
            info.format = i;
            sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info));
            if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
                return true;
        }
        return false;
    }();
    return has;
}

namespace {

// The name of a sndfile major format this mixer plays, or null.
const char* sndfileDecoderName(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
        return "WAV";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_FLAC:
        return "FLAC";
    case SF_FORMAT_OGG:
        return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS ? "VORBIS" : nullptr;
    case SF_FORMAT_MPEG:
        return "MPG123";
    default:
        return nullptr;
    }
}

sf_count_t vioLength(void* user) { return static_cast<IoView*>(user)->size(); }

sf_count_t vioSeek(sf_count_t offset, int whence, void* user)
{
    return static_cast<IoView*>(user)->seek(offset, whence);
}

sf_count_t vioRead(void* ptr, sf_count_t count, void* user)
{
    return sf_count_t(SDL_ReadIO(static_cast<IoView*>(user)->io, ptr, size_t(std::max<sf_count_t>(count, 0))));
}

sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t vioTell(void* user) { return static_cast<IoView*>(user)->tell(); }

SF_VIRTUAL_IO kVirtualIo { vioLength, vioSeek, vioRead, vioWrite, vioTell };

// MPEG layer III frames borrow their data from the frames before them (up to 511 bytes back) and
// overlap the granule before: a decoder that starts at the frame holding the target makes that
// frame's audio wrong. A seek goes this many frames before the target and decodes on to it: enough
// whole frames to refill the reservoir at the lowest bitrates (32 kbps in 1,152-frame packets,
// 8 kbps in 576-frame ones), where mpg123's own few lead-in frames fall short.
constexpr Sint64 kMpegLeadInHighRate = 8 * 1152;
constexpr Sint64 kMpegLeadInLowRate = 24 * 576;

class SndfileSource final : public Source
{
public:
    SndfileSource(std::unique_ptr<IoView> view, SNDFILE* file, Sint64 leadIn, int channels, Sint64 frames)
        : m_view(std::move(view))
        , m_file(file)
        , m_leadIn(leadIn)
        , m_channels(channels)
        , m_frames(frames)
    {
    }
    ~SndfileSource() override { sf_close(m_file); }

    size_t read(float* out, size_t frames) override
    {
        const sf_count_t got = sf_readf_float(m_file, out, sf_count_t(frames));
        const size_t n = got > 0 ? size_t(got) : 0;
        if (m_at >= 0)
            m_at += Sint64(n);
        return n;
    }
    bool seek(Sint64 frame) override
    {
        if (m_leadIn == 0 || frame < 0)
            return sf_seek(m_file, frame, SEEK_SET) == frame;
        // A refused seek leaves the decoder where it was, as sndfile's own seeks do: a target past
        // the counted end is refused at once, and one past an end that comes sooner than counted is
        // found only by decoding towards it, after which the decoder goes back to where it was.
        if (m_frames >= 0 && frame > m_frames)
            return false;
        const Sint64 was = m_at;
        if (decodeTo(frame))
            return true;
        if (was >= 0)
            decodeTo(was);
        return false;
    }

private:
    // A target a lead-in or less ahead is decoded on to; one further away or behind is reached from a
    // lead-in before it.
    bool decodeTo(Sint64 frame)
    {
        if (m_at < 0 || frame < m_at || frame - m_at > m_leadIn) {
            const Sint64 from = std::max<Sint64>(0, frame - m_leadIn);
            m_at = -1;
            if (sf_seek(m_file, from, SEEK_SET) != from)
                return false;
            m_at = from;
        }
        return skip(frame - m_at);
    }

    // Decodes and drops `frames` frames; false where the data ends before them.
    bool skip(Sint64 frames)
    {
        try {
            if (frames > 0 && m_scratch.empty())
                m_scratch.resize(size_t(kScratchFrames) * size_t(m_channels));
        } catch (const std::bad_alloc&) {
            m_at = -1; // the seek fails; nothing leaves through the mixer's C interface
            return false;
        }
        while (frames > 0) {
            const size_t n = read(m_scratch.data(), size_t(std::min(frames, kScratchFrames)));
            if (n == 0) {
                m_at = -1;
                return false;
            }
            frames -= Sint64(n);
        }
        return true;
    }

    static constexpr Sint64 kScratchFrames = 2048;
    std::unique_ptr<IoView> m_view; // sndfile reads through it; closed after the file
    SNDFILE* m_file;
    Sint64 m_leadIn; // 0: sndfile's seeks land exactly as they are
    int m_channels;
    Sint64 m_frames; // as sndfile counts them; -1 unknown
    Sint64 m_at = 0; // the next frame read; -1 unknown after a failed seek
    std::vector<float> m_scratch;
};

} // namespace

bool openSndfile(std::unique_ptr<IoView>& view, Opened& out)
{
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&kVirtualIo, SFM_READ, &info, view.get());
    if (!file)
        return false;
    const char* name = sndfileDecoderName(info.format);
    if (!name || info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > kMaxSampleRate) {
        sf_close(file);
        return false;
    }
    // Full scale of integer data maps to -1..1 exactly, without the extra headroom of float files.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    out.spec = { SDL_AUDIO_F32, info.channels, info.samplerate };
    out.frames = info.frames >= 0 && info.frames < SF_COUNT_MAX ? Sint64(info.frames) : -1;
    out.decoder = name;
    const IoView& io = *view;
    Sint64 leadIn = 0;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
        leadIn = info.samplerate >= 32000 ? kMpegLeadInHighRate : kMpegLeadInLowRate;
    out.source = std::make_unique<SndfileSource>(std::move(view), file, leadIn, info.channels, out.frames);
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MS_ADPCM)
        endWithTheData(io, Adpcm::Microsoft, out);
    else if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM)
        endWithTheData(io, Adpcm::Ima, out);
    return true;
}

} // namespace mixer
