// Decoders: libsndfile for WAV, AIFF, VOC, FLAC, Ogg Vorbis and MPEG audio, libxmp for tracker
// modules, plus memory frames and a sine generator. Each is tried on the content, never on a name.
#include "mixer/MixerPrivate.h"

#include <SDL3/SDL_error.h>

#include <PlatformTestHooks.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace mixer {

std::atomic<bool> g_umaskStatusHidden { false }; // PlatformTestHooks.h
std::atomic<void (*)()> g_beforeUmaskCheck { nullptr };

namespace {

constexpr const char* kUnknownFormat = "Audio data is in unknown/unsupported/corrupt format";

// The sndfile decoders first (one probe names which of them matched), then modules.
const char* const kSndfileNames[] = { "WAV", "AIFF", "VOC", "FLAC", "VORBIS", "MPG123" };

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

const std::vector<const char*>& decoderList()
{
    static const std::vector<const char*> list = [] {
        std::vector<const char*> names;
        for (const char* name : kSndfileNames)
            if (strcmp(name, "MPG123") != 0 || sndfileHasMpeg())
                names.push_back(name);
        names.push_back("XMP");
        names.push_back("SINEWAVE");
        names.push_back("RAW");
        return names;
    }();
    return list;
}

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
    case SF_FORMAT_VOC:
        return "VOC";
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

// The io seen from where it stood when decoding began.
struct IoView {
    SDL_IOStream* io = nullptr;
    Sint64 base = 0;
    bool own = false;

    ~IoView()
    {
        if (own && io)
            SDL_CloseIO(io);
    }
    Sint64 size() const
    {
        const Sint64 total = SDL_GetIOSize(io);
        return total < base ? -1 : total - base;
    }
    bool rewind() const { return SDL_SeekIO(io, base, SDL_IO_SEEK_SET) == base; }
};

sf_count_t vioLength(void* user) { return static_cast<IoView*>(user)->size(); }

sf_count_t vioSeek(sf_count_t offset, int whence, void* user)
{
    IoView& view = *static_cast<IoView*>(user);
    Sint64 target = offset;
    if (whence == SEEK_SET)
        target = view.base + offset;
    else if (whence == SEEK_CUR)
        target = SDL_TellIO(view.io) + offset;
    else
        target = SDL_GetIOSize(view.io) + offset;
    const Sint64 at = SDL_SeekIO(view.io, std::max(target, view.base), SDL_IO_SEEK_SET);
    return at < 0 ? -1 : at - view.base;
}

sf_count_t vioRead(void* ptr, sf_count_t count, void* user)
{
    return sf_count_t(SDL_ReadIO(static_cast<IoView*>(user)->io, ptr, size_t(std::max<sf_count_t>(count, 0))));
}

sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t vioTell(void* user)
{
    const IoView& view = *static_cast<IoView*>(user);
    const Sint64 at = SDL_TellIO(view.io);
    return at < 0 ? -1 : at - view.base;
}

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

constexpr int kMaxSampleRate = 768000;

bool openSndfile(std::unique_ptr<IoView>& view, Opened& out)
{
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&kVirtualIo, SFM_READ, &info, view.get());
    if (!file)
        return false;
    const char* name = sndfileDecoderName(info.format);
    // A rate past any real device's would make resampling read millions of frames per output frame.
    if (!name || info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > kMaxSampleRate) {
        sf_close(file);
        return false;
    }
    // Full scale of integer data maps to -1..1 exactly, without the extra headroom of float files.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    out.spec = { SDL_AUDIO_F32, info.channels, info.samplerate };
    out.frames = info.frames >= 0 && info.frames < SF_COUNT_MAX ? Sint64(info.frames) : -1;
    out.decoder = name;
    out.source = std::make_unique<SndfileSource>(std::move(view), file);
    return true;
}

// 16-bit samples to floats. A module predecoded whole passes a hundred million samples through
// here: fuzzing builds leave the loop without coverage hooks, which would cost many times the
// conversion and could find nothing in a loop without branches.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void samplesToFloat(const Sint16* in, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = float(in[i]) / 32768.0f;
}

// Modules play once through; libxmp renders them at the mixer's rate, 16-bit stereo.
class XmpSource final : public Source
{
public:
    XmpSource(xmp_context ctx, int freq)
        : m_ctx(ctx)
        , m_freq(freq)
    {
    }
    ~XmpSource() override
    {
        xmp_end_player(m_ctx);
        xmp_release_module(m_ctx);
        xmp_free_context(m_ctx);
    }

    size_t read(float* out, size_t frames) override
    {
        size_t done = 0;
        while (done < frames) {
            if (m_offset == m_pendingCount) {
                if (m_ended || !renderFrame())
                    break;
                continue;
            }
            const size_t n = std::min(frames - done, (m_pendingCount - m_offset) / 2);
            samplesToFloat(m_pending + m_offset, out + done * 2, n * 2);
            m_offset += n * 2;
            done += n;
        }
        return done;
    }

    bool seek(Sint64 frame) override
    {
        if (xmp_seek_time(m_ctx, int(std::min<Sint64>(frame * 1000 / m_freq, INT32_MAX))) < 0)
            return false;
        xmp_frame_info info {};
        xmp_get_frame_info(m_ctx, &info);
        m_loopBase = info.loop_count;
        m_pending = nullptr;
        m_pendingCount = 0;
        m_offset = 0;
        m_ended = false;
        return true;
    }

private:
    bool renderFrame()
    {
        if (xmp_play_frame(m_ctx) != 0) {
            m_ended = true;
            return false;
        }
        xmp_frame_info info {};
        xmp_get_frame_info(m_ctx, &info);
        if (info.loop_count > m_loopBase) {
            m_ended = true;
            return false;
        }
        // Read from libxmp's own buffer, which holds the frame until the next one is played.
        m_pending = static_cast<const Sint16*>(info.buffer);
        m_pendingCount = size_t(std::max(info.buffer_size, 0)) / 4 * 2; // whole stereo frames
        m_offset = 0;
        return true;
    }

    xmp_context m_ctx;
    int m_freq;
    int m_loopBase = 0;
    bool m_ended = false;
    const Sint16* m_pending = nullptr; // the last frame played, interleaved stereo
    size_t m_pendingCount = 0; // samples
    size_t m_offset = 0;
};

// libxmp unpacks some packed module formats through a temporary file and sets the process umask to
// 0177 for it, never putting it back: every folder the process made afterwards would have no search bit.
// The guard reads the umask before a load and, when the load left libxmp's value behind, puts the old
// one back. Any other value afterwards is another thread's change, and stays. The umask is read without
// being changed (other threads go on making files meanwhile): from the thread's status where the system
// tells it, else from the mode a new file gets. Loads wait for each other: one could otherwise take the
// value another's load left behind for the process's own.
class UmaskKept
{
public:
    UmaskKept()
        : m_hold(lock())
        , m_saved(readUmask())
    {
    }
    ~UmaskKept()
    {
        if (void (*hook)() = g_beforeUmaskCheck.load(std::memory_order_relaxed))
            hook();
        if (!m_saved || *m_saved == kLibxmpUmask)
            return;
        const std::optional<mode_t> now = readUmask();
        if (now && *now == kLibxmpUmask)
            umask(*m_saved);
    }
    UmaskKept(const UmaskKept&) = delete;
    UmaskKept& operator=(const UmaskKept&) = delete;

private:
    static constexpr mode_t kLibxmpUmask = 0177;

    static std::mutex& lock()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::optional<mode_t> readUmask()
    {
        if (!g_umaskStatusHidden.load(std::memory_order_relaxed)) {
            if (const std::optional<mode_t> mask = statusUmask())
                return mask;
        }
        return probedUmask();
    }
    // The umask as the status of the calling thread tells it (Linux since 4.7), or nothing.
    static std::optional<mode_t> statusUmask()
    {
        const int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        char text[4096];
        size_t have = 0;
        ssize_t got = 0;
        while (have < sizeof(text) - 1 && (got = read(fd, text + have, sizeof(text) - 1 - have)) > 0)
            have += size_t(got);
        close(fd);
        text[have] = '\0';
        const char* line = std::strstr(text, "\nUmask:");
        if (!line)
            return std::nullopt;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(line + 7, &end, 8);
        if (end == line + 7 || mask > 0777)
            return std::nullopt;
        return mode_t(mask);
    }
    // The bits a file made with every permission loses, in the temporary folder; nothing when no file
    // can be made there. The file is gone again before this returns.
    static std::optional<mode_t> probedUmask()
    {
        const char* folder = std::getenv("TMPDIR");
        if (!folder || !*folder)
            folder = "/tmp";
        static unsigned serial = 0; // under the guard's lock
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::string path = std::string(folder) + "/.tvz-umask-" + std::to_string(long(getpid())) + "-"
                + std::to_string(++serial);
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0777);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                return std::nullopt;
            }
            struct stat info = {};
            const bool known = fstat(fd, &info) == 0;
            unlink(path.c_str());
            close(fd);
            if (!known)
                return std::nullopt;
            return mode_t(~info.st_mode & 0777);
        }
        return std::nullopt;
    }

    std::lock_guard<std::mutex> m_hold;
    std::optional<mode_t> m_saved;
};

bool openXmp(IoView& view, int freq, Opened& out)
{
    const Sint64 size = view.size();
    if (size <= 0 || size > (Sint64(1) << 30) || !view.rewind())
        return false;
    std::vector<Uint8> bytes(static_cast<size_t>(size));
    if (SDL_ReadIO(view.io, bytes.data(), bytes.size()) != bytes.size())
        return false;
    const UmaskKept umaskKept; // every call below may load or start the module
    xmp_test_info test {};
    if (xmp_test_module_from_memory(bytes.data(), long(bytes.size()), &test) != 0)
        return false;
    xmp_context ctx = xmp_create_context();
    if (!ctx)
        return false;
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return false;
    }
    if (xmp_start_player(ctx, freq, 0) != 0) {
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return false;
    }
    xmp_frame_info info {};
    xmp_get_frame_info(ctx, &info);
    out.spec = { SDL_AUDIO_F32, 2, freq };
    out.frames = Sint64(info.total_time) * freq / 1000;
    out.decoder = "XMP";
    out.source = std::make_unique<XmpSource>(ctx, freq);
    return true;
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
        m_at = std::min(frame, m_count);
        return frame >= 0;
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
        m_at = m_frames >= 0 ? std::min(frame, m_frames) : frame;
        return frame >= 0;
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
    if (openSndfile(view, out))
        return true;
    if (view->rewind() && openXmp(*view, renderFreq, out))
        return true; // the module was read whole; view closes the io now
    SDL_SetError("%s", kUnknownFormat);
    return false;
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

void TvzPlatform::setUmaskStatusHidden(bool hidden) { mixer::g_umaskStatusHidden.store(hidden, std::memory_order_relaxed); }

bool TvzPlatform::isUmaskStatusHidden() { return mixer::g_umaskStatusHidden.load(std::memory_order_relaxed); }

void TvzPlatform::setBeforeUmaskCheck(void (*hook)()) { mixer::g_beforeUmaskCheck.store(hook, std::memory_order_relaxed); }
