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
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// A module's bytes and the rate it renders at, shared by its players and by the work that makes them.
struct Module {
    std::vector<Uint8> bytes;
    int freq = 0;
};
using ModuleRef = std::shared_ptr<const Module>;

// A new player of the module at its start; null when libxmp refuses. Loading may change the umask.
std::unique_ptr<Player> loadPlayer(const Module& module)
{
    const UmaskKept umaskKept;
    xmp_context ctx = loadModule(module.bytes, module.freq);
    if (!ctx)
        return nullptr;
    std::unique_ptr<Player> player(new (std::nothrow) Player(ctx, module.freq));
    if (!player)
        Player::close(ctx);
    return player;
}

// Frames a player plays between two looks at whether its work is still wanted.
constexpr Sint64 kStepFrames = 16384;

// Brings `player` (a new one when null) to `frame`, from where it is or from the start when the frame
// lies behind; true when it got there. Stops early, false, once `stop` says so.
bool bringTo(const Module& module, std::unique_ptr<Player>& player, Sint64 frame, const std::atomic<bool>* stop)
{
    if (!player)
        player = loadPlayer(module);
    if (!player)
        return false;
    if (player->frame() > frame && !player->restart()) {
        player.reset();
        return false;
    }
    while (player->frame() < frame) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const Sint64 before = player->frame();
        player->skipTo(std::min(frame, before + kStepFrames));
        if (player->frame() == before)
            return false; // the module ended first
    }
    return true;
}

// A player's way to a frame of the module: `player` (a new one when null) is brought there by go(),
// which throws nothing, and `reached` says whether it got there.
struct Way {
    ModuleRef module;
    std::unique_ptr<Player> player;
    Sint64 frame;
    bool reached = false;

    bool go(const std::atomic<bool>* stop)
    {
        try {
            reached = bringTo(*module, player, frame, stop);
        } catch (const std::exception&) {
            reached = false; // no memory for the load's bookkeeping: not there
        }
        return reached;
    }
};

// A seek's way to its frame, on a player of its own: the one playing goes on meanwhile.
class ToFrame final : public SeekWork
{
public:
    explicit ToFrame(Way way)
        : way(std::move(way))
    {
    }
    bool run() override { return way.go(nullptr); }

    Way way;
};

// A player on its way to a loop start on the worker, at full speed. The source hands it over and keeps
// a share; once `done`, the way's player and `reached` are the source's again, read under the mixer's
// lock.
class ToReturn final : public Pending
{
public:
    explicit ToReturn(Way way)
        : way(std::move(way))
    {
    }
    void wait() override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_done; });
    }
    bool done() const { return m_doneFlag.load(std::memory_order_acquire); }
    // On the worker; throws nothing.
    void run()
    {
        way.go(&cancelled);
        finish();
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_doneFlag.store(true, std::memory_order_release);
        m_changed.notify_all();
    }

    Way way;
    std::atomic<bool> cancelled { false }; // the source wants it no more

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
    std::atomic<bool> m_doneFlag { false };
};

// One thread for the whole process makes loop starts ready, one after the other, started at the first
// and ended by stopWorker. Handing it work takes its queue's lock for a push, never a wait.
class Worker
{
public:
    static Worker& get()
    {
        static Worker* worker = new Worker; // lives to the end of the process: sources may outlast statics
        return *worker;
    }
    // False when no thread could be had: the work is not done.
    bool add(std::shared_ptr<ToReturn> work)
    {
        try {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_thread.joinable()) {
                const Uint64 generation = m_generation;
                m_thread = std::thread([this, generation] { loop(generation); });
            }
            m_queue.push_back(std::move(work));
        } catch (const std::exception&) {
            return false;
        }
        m_wake.notify_all();
        return true;
    }
    // Work still queued is let go (whoever waits for it goes on); the thread ends after the work it is
    // doing, which a source gone meanwhile has cancelled.
    void stop()
    {
        std::thread thread;
        std::deque<std::shared_ptr<ToReturn>> left;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_generation;
            thread = std::move(m_thread);
            left.swap(m_queue);
        }
        m_wake.notify_all();
        for (const auto& work : left)
            work->finish();
        if (thread.joinable())
            thread.join();
    }

private:
    // A thread of an earlier generation (stopped while a new one was started) ends.
    void loop(Uint64 generation)
    {
        for (;;) {
            std::shared_ptr<ToReturn> work;
            {
                std::unique_lock<std::mutex> hold(m_lock);
                m_wake.wait(hold, [&] { return m_generation != generation || !m_queue.empty(); });
                if (m_generation != generation)
                    return;
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (work->cancelled.load(std::memory_order_relaxed))
                work->finish(); // not wanted any more
            else
                work->run();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<ToReturn>> m_queue;
    Uint64 m_generation = 0;
    std::thread m_thread;
};

// Modules play once through; libxmp renders them at the mixer's rate, 16-bit stereo.
//
// A seek lands on the asked frame by playing the module up to it and dropping what comes out: libxmp
// seeks only to the start of an order, and puts no channel state there (notes still ringing from the
// order before, effect memory), so the audio after its own seek differs from the module's own. That
// playing is done on a second player, outside the mixer's lock, by the caller of the seek (from where
// that player stands, or from the start when the frame lies behind it); the players swap under the lock.
//
// A frame the track will come back to at every pass end (a loop start) is made ready on the worker at
// full speed, on a player of its own; at the pass end the players swap and the one that played the pass
// goes back to the worker, for the next. A mixing thread that would reach the pass end before the
// worker is done waits for it outside the lock (pendingWithin); only when libxmp's reckoning of the
// length was too long does the jump find it unfinished, and play the way there itself.
class XmpSource final : public Source
{
public:
    XmpSource(std::unique_ptr<Player> player, ModuleRef module, Sint64 reckoned)
        : m_player(std::move(player))
        , m_module(std::move(module))
        , m_reckoned(reckoned)
    {
    }
    ~XmpSource() override { dropReturn(); }
    XmpSource(const XmpSource&) = delete;
    XmpSource& operator=(const XmpSource&) = delete;

    size_t read(float* out, size_t frames) override { return m_player->read(out, frames); }

    bool seek(Sint64 frame) override
    {
        if (frame > 0 && frame == m_returnTo && m_return && m_return->done() && m_return->way.reached) {
            std::swap(m_player, m_return->way.player);
            std::unique_ptr<Player> played = std::move(m_return->way.player);
            m_return.reset();
            makeReturnReady(std::move(played)); // for the next pass
            return true;
        }
        // The start, or the way there played here: work the caller could not do outside the lock
        // (a loop start not ready in time).
        if (frame == 0 || frame < m_player->frame()) {
            if (!m_player->restart())
                return false;
        }
        m_player->skipTo(frame);
        return m_player->frame() == frame;
    }

    std::unique_ptr<SeekWork> prepareSeek(Sint64 frame) override
    {
        if (frame == 0 || (frame == m_returnTo && m_return && m_return->done() && m_return->way.reached))
            return nullptr; // a restart, or a swap
        try {
            return std::make_unique<ToFrame>(Way { m_module, std::move(m_idle), frame });
        } catch (const std::bad_alloc&) {
            return nullptr; // sought under the lock instead
        }
    }

    bool finishSeek(SeekWork& work) override
    {
        auto& toFrame = static_cast<ToFrame&>(work);
        if (toFrame.way.reached)
            std::swap(m_player, toFrame.way.player);
        if (!m_idle)
            m_idle = std::move(toFrame.way.player); // the next seek's, wherever it stands
        return toFrame.way.reached;
    }

    void returnsTo(Sint64 frame, Sint64 passEnd) override
    {
        m_passEnd = passEnd >= 0 ? passEnd : m_reckoned;
        if (frame <= 0) {
            dropReturn(); // the start is a restart away
            m_returnTo = -1;
            return;
        }
        if (frame == m_returnTo && m_return)
            return; // on its way, or there
        m_returnTo = frame;
        std::unique_ptr<Player> seed;
        if (m_return && m_return->done())
            seed = std::move(m_return->way.player); // goes on from the frame it reached, or starts afresh
        dropReturn();
        if (!seed)
            seed = std::move(m_idle);
        makeReturnReady(std::move(seed));
    }

    std::shared_ptr<Pending> pendingWithin(Sint64 frames) override
    {
        if (!m_return || m_return->done() || m_player->frame() + frames < std::min(m_passEnd, m_reckoned))
            return nullptr;
        return m_return;
    }

private:
    // Hands `player` (null: the worker loads one) to the worker, on its way to the return frame.
    void makeReturnReady(std::unique_ptr<Player> player)
    {
        try {
            auto work = std::make_shared<ToReturn>(Way { m_module, std::move(player), m_returnTo });
            if (Worker::get().add(work))
                m_return = std::move(work);
        } catch (const std::exception&) {
            // no memory for it: the jumps play the way back themselves
        }
    }
    // The worker drops what it still does for this source; the player goes with the work.
    void dropReturn()
    {
        if (m_return)
            m_return->cancelled.store(true, std::memory_order_relaxed);
        m_return.reset();
    }

    std::unique_ptr<Player> m_player;
    std::unique_ptr<Player> m_idle; // a loaded player for the next seek's work, wherever it stands
    ModuleRef m_module;
    Sint64 m_reckoned; // libxmp's reckoning of the module's length, in frames
    Sint64 m_returnTo = -1;
    Sint64 m_passEnd = 0; // where the passes end: a maximum frame, or the reckoned length
    std::shared_ptr<ToReturn> m_return; // on the worker, or back from it
};

} // namespace

void stopWorker() { Worker::get().stop(); }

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
    auto module = std::make_shared<Module>();
    module->bytes = std::move(bytes);
    module->freq = freq;
    out.source = std::make_unique<XmpSource>(std::make_unique<Player>(ctx, freq), std::move(module), out.frames);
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
