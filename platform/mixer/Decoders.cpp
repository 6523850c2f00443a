// The decoder picker: each decoder is tried on the content, never on a name. Memory frames and a
// sine generator serve the mixer itself.
#include "sdl3/Sdl2.h"

#include "mixer/DecoderPrivate.h"

#include <SDL3/SDL_error.h>

#include <cstdarg>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mixer {

namespace {

constexpr const char* kUnknownFormat = "Audio data is in unknown/unsupported/corrupt format";

// The content decoders as games see them listed, modules after. VOC has a reader of its own and VORBIS
// is vorbisfile's; the others are libsndfile's, one probe naming which of them matched.
const char* const kContentNames[] = { "WAV", "AIFF", "VOC", "FLAC", "VORBIS", "MPG123" };

const std::vector<const char*>& decoderList()
{
    static const std::vector<const char*> list = [] {
        std::vector<const char*> names;
        for (const char* name : kContentNames)
            if (strcmp(name, "MPG123") != 0 || sndfileHasMpeg())
                names.push_back(name);
        names.push_back("XMP");
        names.push_back("SINEWAVE");
        names.push_back("RAW");
        return names;
    }();
    return list;
}

class MemorySource final : public Source
{
public:
    MemorySource(const float* frames, Sint64 count, int channels)
        : m_frames(frames)
        , m_count(count)
        , m_channels(channels)
    {
    }

    size_t read(float* out, size_t frames) override
    {
        const size_t n = size_t(std::min<Sint64>(Sint64(frames), m_count - m_at));
        if (n == 0)
            return 0; // an empty audio may have no frames buffer at all
        memcpy(out, m_frames + m_at * m_channels, n * m_channels * sizeof(float));
        m_at += Sint64(n);
        return n;
    }
    bool seek(Sint64 frame) override
    {
        if (frame < 0 || frame > m_count)
            return false;
        m_at = frame;
        return true;
    }

private:
    const float* m_frames;
    Sint64 m_count;
    int m_channels;
    Sint64 m_at = 0;
};

class SineSource final : public Source
{
public:
    SineSource(int hz, float amplitude, int freq, Sint64 frames)
        : m_step(2.0 * M_PI * hz / freq)
        , m_amplitude(amplitude)
        , m_frames(frames)
    {
    }

    size_t read(float* out, size_t frames) override
    {
        size_t n = frames;
        if (m_frames >= 0)
            n = size_t(std::min<Sint64>(Sint64(frames), m_frames - m_at));
        for (size_t i = 0; i < n; ++i)
            out[i] = m_amplitude * float(std::sin(m_step * double(m_at + Sint64(i))));
        m_at += Sint64(n);
        return n;
    }
    bool seek(Sint64 frame) override
    {
        if (frame < 0 || (m_frames >= 0 && frame > m_frames))
            return false;
        m_at = frame;
        return true;
    }

private:
    double m_step;
    float m_amplitude;
    Sint64 m_frames;
    Sint64 m_at = 0;
};

} // namespace

bool openSource(SDL_IOStream* io, bool ownIo, int renderFreq, Opened& out)
{
    auto view = std::make_unique<IoView>();
    view->io = io;
    view->own = ownIo;
    view->base = SDL_TellIO(io);
    if (view->base < 0 || SDL_GetIOSize(io) < 0) {
        SDL_SetError("Audio data must be seekable");
        return false;
    }
    // The VOC reader goes first: its header is plain to see, and libsndfile would take the file and
    // play a sound of several blocks wrongly.
    switch (openVoc(view, out)) {
    case Probe::Opened:
        return true;
    case Probe::Refused:
        return false;
    case Probe::NotMine:
        break;
    }
    if (!view->rewind()) {
        SDL_SetError("%s", kUnknownFormat);
        return false;
    }
    // Ogg goes to vorbisfile alone: libsndfile's Vorbis seeks land up to a block away, its length can
    // fall short of the stream's, and it leaks on a damaged header. It plays no other Ogg codec here.
    if (beginsWithOggPage(*view)) {
        if (openVorbis(view, out))
            return true;
        SDL_SetError("%s", kUnknownFormat);
        return false;
    }
    if (openSndfile(view, out))
        return true;
    if (view->rewind() && openXmp(*view, renderFreq, out))
        return true; // the module was read whole; view closes the io now
    SDL_SetError("%s", kUnknownFormat);
    return false;
}

void decoderWarning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    sdl2::SDL_LogMessageV(sdl2::SDL_LOG_CATEGORY_APPLICATION, sdl2::SDL_LOG_PRIORITY_WARN, fmt, args);
    va_end(args);
}

std::unique_ptr<Source> memorySource(const float* frames, Sint64 count, int channels)
{
    return std::make_unique<MemorySource>(frames, count, channels);
}

std::unique_ptr<Source> sineSource(int hz, float amplitude, int freq, Sint64 frames)
{
    return std::make_unique<SineSource>(hz, amplitude, freq, frames);
}

int decoderCount() { return int(decoderList().size()); }

const char* decoderName(int index)
{
    const auto& list = decoderList();
    return index >= 0 && index < int(list.size()) ? list[size_t(index)] : nullptr;
}

} // namespace mixer
