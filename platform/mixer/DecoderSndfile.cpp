// WAV, AIFF, FLAC and MPEG audio through libsndfile, read through an SDL stream. Content that begins
// with an Ogg page goes to vorbisfile before it reaches here.
#include "mixer/DecoderPrivate.h"

#include <sndfile.h>

#include <algorithm>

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

class SndfileSource final : public Source
{
public:
    SndfileSource(std::unique_ptr<IoView> view, SNDFILE* file)
        : m_view(std::move(view))
        , m_file(file)
    {
    }
    ~SndfileSource() override { sf_close(m_file); }

    size_t read(float* out, size_t frames) override
    {
        const sf_count_t got = sf_readf_float(m_file, out, sf_count_t(frames));
        return got > 0 ? size_t(got) : 0;
    }
    bool seek(Sint64 frame) override { return sf_seek(m_file, frame, SEEK_SET) == frame; }

private:
    std::unique_ptr<IoView> m_view; // sndfile reads through it; closed after the file
    SNDFILE* m_file;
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
    out.source = std::make_unique<SndfileSource>(std::move(view), file);
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_MS_ADPCM)
        endWithTheData(io, Adpcm::Microsoft, out);
    else if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM)
        endWithTheData(io, Adpcm::Ima, out);
    return true;
}

} // namespace mixer
