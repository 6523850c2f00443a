// Tracker modules through libxmp, rendered at the mixer's rate.
#include "mixer/DecoderPrivate.h"

#include <PlatformTestHooks.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mixer {

std::atomic<bool> g_umaskStatusHidden { false }; // PlatformTestHooks.h
std::atomic<void (*)()> g_beforeUmaskCheck { nullptr };

namespace {

// libxmp renders one amplification step below its default, which halves the level, so that the loud
// passages of a module are not clamped to 16 bits inside the decoder; the level is made up here, in
// float, where peaks above full scale go on to the track's and the mixer's gains.
constexpr int kRenderAmplification = 0;
constexpr float kMadeUpScale = 2.0f / 32768.0f;

// 16-bit samples to floats. A module predecoded whole passes a hundred million samples through
// here: fuzzing builds leave the loop without coverage hooks, which would cost many times the
// conversion and could find nothing in a loop without branches.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void samplesToFloat(const Sint16* in, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = float(in[i]) * kMadeUpScale;
}

// Starts the player from the module's beginning, in the state a first start gives.
bool startPlayer(xmp_context ctx, int freq)
{
    if (xmp_start_player(ctx, freq, 0) != 0)
        return false;
    xmp_set_player(ctx, XMP_PLAYER_AMP, kRenderAmplification);
    return true;
}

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

// Loads a module and starts its player; nothing when libxmp refuses either. Loading may change the umask.
xmp_context loadModule(const std::vector<Uint8>& bytes, int freq)
{
    xmp_context ctx = xmp_create_context();
    if (!ctx)
        return nullptr;
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(ctx);
        return nullptr;
    }
    if (!startPlayer(ctx, freq)) {
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return nullptr;
    }
    return ctx;
}

// One libxmp player of a module, once through, and the module's frame it has reached. libxmp renders
// in ticks of its own size; a tick is held until the next is played, and read from in pieces.
class Player
{
public:
    explicit Player(xmp_context ctx, int freq)
        : m_ctx(ctx)
        , m_freq(freq)
    {
    }
    ~Player() { close(m_ctx); }
    // Ends the player of a context loadModule gave, and frees it.
    static void close(xmp_context ctx)
    {
        xmp_end_player(ctx);
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    Sint64 frame() const { return m_frame; }

    size_t read(float* out, size_t frames)
    {
        return take(frames,
            [&](const Sint16* samples, size_t done, size_t n) { samplesToFloat(samples, out + done * 2, n * 2); });
    }
    // Plays on to `frame` (never back), dropping what comes out; stops at the end of the module.
    void skipTo(Sint64 frame)
    {
        if (frame > m_frame)
            take(size_t(frame - m_frame), [](const Sint16*, size_t, size_t) {});
    }
    // Back to the module's start, in the state a first start gives; false when libxmp refuses.
    bool restart()
    {
        xmp_end_player(m_ctx);
        m_pending = nullptr;
        m_pendingCount = m_offset = 0;
        m_frame = 0;
        m_ended = !startPlayer(m_ctx, m_freq);
        return !m_ended;
    }

private:
    // Up to `frames` frames handed to use(samples, frames done before, count) in pieces.
    template <typename Use> size_t take(size_t frames, Use use)
    {
        size_t done = 0;
        while (done < frames) {
            const size_t n = std::min(frames - done, (m_pendingCount - m_offset) / 2);
            if (n == 0) {
                if (m_ended || !renderTick())
                    break;
                continue;
            }
            use(m_pending + m_offset, done, n);
            m_offset += n * 2;
            m_frame += Sint64(n);
            done += n;
        }
        return done;
    }

    bool renderTick()
    {
        if (xmp_play_frame(m_ctx) != 0) {
            m_ended = true;
            return false;
        }
        xmp_frame_info info {};
        xmp_get_frame_info(m_ctx, &info);
        if (info.loop_count > 0) {
            m_ended = true;
            return false;
        }
        // Read from libxmp's own buffer, which holds the tick until the next one is played.
        m_pending = static_cast<const Sint16*>(info.buffer);
        m_pendingCount = size_t(std::max(info.buffer_size, 0)) / 4 * 2; // whole stereo frames
        m_offset = 0;
        return true;
    }

    xmp_context m_ctx;
    int m_freq;
    bool m_ended = false;
    Sint64 m_frame = 0; // the module's frame the next read starts at
    const Sint16* m_pending = nullptr; // the last tick played, interleaved stereo
    size_t m_pendingCount = 0; // samples
    size_t m_offset = 0;
};

// Modules play once through; libxmp renders them at the mixer's rate, 16-bit stereo.
//
// A seek lands on the asked frame by playing the module up to it and dropping what comes out: libxmp
// seeks only to the start of an order, and puts no channel state there (notes still ringing from the
// order before, effect memory), so the audio after its own seek differs from the module's own. Going
// on from the frame reached costs the frames in between; going back starts the player afresh.
//
// A frame the track will come back to at every pass end (a loop start) is made ready ahead on a second
// player of the module, played on a few frames at each read while the first plays the pass, paced to
// be there by the pass end: the jump back then costs what the second player has not yet played.
class XmpSource final : public Source
{
public:
    XmpSource(std::unique_ptr<Player> player, std::vector<Uint8> bytes, int freq, Sint64 reckoned)
        : m_player(std::move(player))
        , m_bytes(std::move(bytes))
        , m_freq(freq)
        , m_reckoned(reckoned)
    {
    }
    ~XmpSource() override
    {
        if (m_loader.joinable())
            m_loader.join();
    }
    XmpSource(const XmpSource&) = delete;
    XmpSource& operator=(const XmpSource&) = delete;

    size_t read(float* out, size_t frames) override
    {
        const size_t done = m_player->read(out, frames);
        if (!m_spare && m_loader.joinable() && m_loaded.load(std::memory_order_acquire)) {
            m_loader.join();
            m_spare = std::move(m_loadedSpare);
        }
        prepareReturn(done);
        return done;
    }

    bool seek(Sint64 frame) override
    {
        if (frame < m_player->frame()) {
            if (m_spare && frame == m_returnTo) {
                std::swap(m_player, m_spare);
                if (!m_spare->restart())
                    m_spare.reset();
            } else if (!m_player->restart()) {
                return false;
            }
        }
        m_player->skipTo(frame);
        return true;
    }

    void returnsTo(Sint64 frame, Sint64 passEnd) override
    {
        m_passEnd = passEnd >= 0 ? passEnd : m_reckoned;
        if (frame <= 0 || frame == m_returnTo)
            return; // the start is a restart away
        m_returnTo = frame;
        if (m_spare) {
            // a second player still short of the new frame plays on to it from where it is
            if (m_spare->frame() > frame && !m_spare->restart())
                m_spare.reset(); // jumps back start afresh
            return;
        }
        if (m_loader.joinable())
            return; // on its way
        // Loading takes as long as the first load did, which the caller's lock (the device's) must not
        // wait for: the second player is loaded beside, and taken up by a read once it is there.
        m_loaded.store(false, std::memory_order_relaxed);
        try {
            m_loader = std::thread([this] {
                // An exception leaving the thread would end the process: a load that fails any way
                // leaves no second player, and jumps back start afresh.
                try {
                    const UmaskKept umaskKept;
                    if (xmp_context ctx = loadModule(m_bytes, m_freq)) {
                        m_loadedSpare.reset(new (std::nothrow) Player(ctx, m_freq));
                        if (!m_loadedSpare)
                            Player::close(ctx);
                    }
                } catch (const std::exception&) {
                }
                m_loaded.store(true, std::memory_order_release);
            });
        } catch (const std::exception&) {
            // no thread to load it in (none to be had, or no memory for it): jumps back start afresh
        }
    }

private:
    // Most frames the second player plays for each one read: a return frame late in a short pass is
    // made ready partly at the jump.
    static constexpr Sint64 kMostAheadPerFrame = 8;

    // Plays the second player on towards the return frame, by as many frames as the pass has left to
    // play it in, after `read` frames went out.
    void prepareReturn(size_t read)
    {
        if (!m_spare || read == 0 || m_spare->frame() >= m_returnTo)
            return;
        const Sint64 needed = m_returnTo - m_spare->frame();
        const Sint64 passLeft = std::max<Sint64>(1, m_passEnd - m_player->frame());
        const Sint64 perFrame = std::clamp<Sint64>((needed + passLeft - 1) / passLeft, 1, kMostAheadPerFrame);
        m_spare->skipTo(m_spare->frame() + std::min(needed, Sint64(read) * perFrame));
    }

    std::unique_ptr<Player> m_player;
    std::unique_ptr<Player> m_spare; // on its way to m_returnTo, or there
    std::vector<Uint8> m_bytes; // the module, for a second player
    int m_freq;
    Sint64 m_reckoned; // libxmp's reckoning of the module's length, in frames
    Sint64 m_returnTo = -1;
    Sint64 m_passEnd = 0; // where the passes end: a maximum frame, or the reckoned length
    std::thread m_loader; // loads the second player, once
    std::unique_ptr<Player> m_loadedSpare; // the loader's, until m_loaded says it is done
    std::atomic<bool> m_loaded { false };
};

} // namespace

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
    xmp_context ctx = loadModule(bytes, freq);
    if (!ctx)
        return false;
    xmp_frame_info info {};
    xmp_get_frame_info(ctx, &info);
    out.spec = { SDL_AUDIO_F32, 2, freq };
    out.frames = Sint64(info.total_time) * freq / 1000;
    out.decoder = "XMP";
    out.source = std::make_unique<XmpSource>(std::make_unique<Player>(ctx, freq), std::move(bytes), freq, out.frames);
    return true;
}

} // namespace mixer

void TvzPlatform::setUmaskStatusHidden(bool hidden)
{
    mixer::g_umaskStatusHidden.store(hidden, std::memory_order_relaxed);
}

bool TvzPlatform::isUmaskStatusHidden() { return mixer::g_umaskStatusHidden.load(std::memory_order_relaxed); }

void TvzPlatform::setBeforeUmaskCheck(void (*hook)())
{
    mixer::g_beforeUmaskCheck.store(hook, std::memory_order_relaxed);
}
