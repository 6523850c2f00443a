// The demo game run as a player runs it: its own process on the offscreen driver, with its home,
// data and temporary folders inside the build tree; what it showed is read back from the snapshots
// it writes, and its saved settings come from the setup dialog, saved the way a player saves them.
#include "support/HeadlessEngine.h"

#include "graphics/ConfigMgrPrivate.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Tolvanex;

namespace {

namespace fs = std::filesystem;

constexpr int kSceneW = 640; // the demo's own window
constexpr int kSceneH = 360;
constexpr std::chrono::seconds kRunLimit { 30 }; // a run of a few frames takes a second or two
constexpr int kPatienceFrames = 50; // frames a scripted dialog gets before it is told to quit

// A fresh stand-in for the player's home inside the build tree, removed with everything in it.
class PlayerHome
{
public:
    PlayerHome()
    {
        fs::create_directories(TVZ_DEMO_TEST_DIR);
        std::string pattern = std::string(TVZ_DEMO_TEST_DIR) + "/home-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        fs::create_directories(m_root / "data");
        fs::create_directories(m_root / "tmp");
    }
    ~PlayerHome()
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    PlayerHome(const PlayerHome&) = delete;
    PlayerHome& operator=(const PlayerHome&) = delete;

    fs::path root() const { return m_root; }
    fs::path dataHome() const { return m_root / "data"; }
    fs::path temp() const { return m_root / "tmp"; }
    // Where the demo keeps its settings and archives.
    fs::path demoFolder() const { return dataHome() / "Tolvanex" / "demo"; }

private:
    fs::path m_root;
};

struct DemoRun {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

std::string readWhole(const fs::path& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Runs the demo with `args`; its XDG_DATA_HOME, HOME and TMPDIR point into `home` (the first two
// are left unset without `withHome`), the rest of the environment (the headless drivers among it) is
// the test's.
DemoRun runDemo(const PlayerHome& home, const std::vector<std::string>& args, bool withHome = true)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_DATA_HOME=", 0) != 0 && text.rfind("HOME=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0)
            env.push_back(text);
    }
    if (withHome) {
        env.push_back("XDG_DATA_HOME=" + home.dataHome().string());
        env.push_back("HOME=" + home.root().string());
    }
    env.push_back("TMPDIR=" + home.temp().string());
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStore { TVZ_DEMO_PATH };
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const fs::path outFile = home.root() / "stdout.txt";
    const fs::path errFile = home.root() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    DemoRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TVZ_DEMO_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << TVZ_DEMO_PATH;
        return run;
    }
    // A demo that runs on (an option it should have refused, say) is stopped, and the test fails.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the demo was still running after " << kRunLimit.count() << " s";
    } else if (done == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = readWhole(outFile);
    run.err = readWhole(errFile);
    return run;
}

// Runs the setup dialog on the demo's settings archive and saves its built-in choices (800 x 600
// among them) with the Save key, then leaves with OK, as a player does on a first start.
void saveSettingsWithTheSetupDialog(const fs::path& archive)
{
    TvzTest::HeadlessEngine engine;
    ASSERT_TRUE(engine.timer().init(TS_INIT));
    TvzTest::HeadlessEngine::advanceMs(1000);
    ConfigMgr& config = engine.config();
    struct Player {
        ConfigMgr* config;
        int frames = 0;
    } player { &config };
    // The dialog runs its own loop; the game's screen callback still runs once per frame there.
    config.get(0)->setRenderCallback(
        [](int, void* user) {
            auto& p = *static_cast<Player*>(user);
            Screen* dialog = p.config->impl().setup->screen;
            if (!dialog)
                return 0;
            const int frame = ++p.frames;
            if (frame > 2 && frame < kPatienceFrames)
                return 0; // one pass may render several frames: an early q would overrule the OK
            SDL_Event e;
            SDL_zero(e);
            e.key.windowID = SDL_GetWindowID(dialog->getWindow());
            e.key.key = frame == 1 ? SDLK_S : frame == 2 ? SDLK_O : SDLK_Q; // q: a dialog that lingers
            for (Uint32 type : { SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_UP }) {
                e.type = type;
                e.key.down = type == SDL_EVENT_KEY_DOWN;
                SDL_PushEvent(&e);
            }
            return 0;
        },
        &player);
    ASSERT_EQ(config.setup("demo", archive.c_str(), ""), CFG_SETUP_RUN);
    ASSERT_TRUE(fs::exists(archive));
}

struct Pixel {
    int r = 0, g = 0, b = 0;
    bool isBlack() const { return r == 0 && g == 0 && b == 0; }
    // The demo's floor: grey stone, its blue 10 below its red and green (blending keeps that).
    bool isFloor() const { return std::abs(r - g) <= 1 && std::abs(r - b - 10) <= 2 && r >= 40 && r <= 170; }
};

std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// Checks a snapshot of the demo: the scene fills `area` of the frame (the colour wheel behind it up
// to its top corners, the floor along its bottom from edge to edge) and everything outside it is
// black.
void expectSceneIn(SDL_Surface* frame, const SDL_Rect& area)
{
    const auto at = [&](int x, int y) {
        Pixel p;
        Uint8 r = 0, g = 0, b = 0, a = 0;
        EXPECT_TRUE(SDL_ReadSurfacePixel(frame, x, y, &r, &g, &b, &a)) << x << ", " << y;
        p.r = r;
        p.g = g;
        p.b = b;
        return p;
    };
    // Logical points of the scene (x, y in 0..640 x 0..360) where they land in the frame.
    const auto scene = [&](float x, float y) {
        return at(area.x + int(x * float(area.w) / kSceneW), area.y + int(y * float(area.h) / kSceneH));
    };
    struct Spot {
        const char* label;
        float x, y;
        bool floor; // else the colour wheel (or a star) behind the scene: anything but black
    };
    // The floor's lower row stays in view wherever the camera stands. The last column of the scene
    // (639.5 lands in it at any scale) is drawn too.
    const Spot spots[] = {
        { "top left", 4.0f, 3.0f, false },
        { "top right", 636.0f, 3.0f, false },
        { "top of the last column", 639.5f, 3.0f, false },
        { "bottom left", 3.0f, 354.0f, true },
        { "bottom right", 637.0f, 354.0f, true },
    };
    for (const Spot& spot : spots) {
        SCOPED_TRACE(spot.label);
        const Pixel p = scene(spot.x, spot.y);
        EXPECT_EQ(p.isFloor(), spot.floor) << p;
        EXPECT_FALSE(p.isBlack()) << p;
    }
    const int right = area.x + area.w - 1;
    const int bottom = area.y + area.h - 1;
    EXPECT_TRUE(at(right, bottom).isFloor()) << "the scene's last pixel " << at(right, bottom);
    // The bars: every row outside the area (those next to it among them), sampled across the frame.
    int lit = 0;
    std::string firstLit;
    for (int y = 0; y < frame->h; ++y) {
        if (y >= area.y && y <= bottom)
            continue;
        for (int x : { 0, frame->w / 3, frame->w / 2, frame->w - 1 }) {
            const Pixel p = at(x, y);
            if (!p.isBlack() && lit++ == 0)
                firstLit = std::to_string(x) + ", " + std::to_string(y);
        }
    }
    EXPECT_EQ(lit, 0) << "bar pixels not black, the first at " << firstLit;
}

TEST(Demo, KeepsItsFilesInThePlayersOwnFolder)
{
    PlayerHome home;
    const DemoRun run = runDemo(home, { "--frames", "3" });
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("picture: loaded from an archive"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("level: loaded from a map in an archive"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_regular_file(home.demoFolder() / "tolvanex-demo.cdc"));
    EXPECT_TRUE(fs::is_regular_file(home.demoFolder() / "tolvanex-demo-level.cdc"));
    struct stat info;
    ASSERT_EQ(stat(home.demoFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "no other user may read or plant the demo's files";
    EXPECT_TRUE(fs::is_empty(home.temp())) << "nothing goes to the shared temporary folder";

    // The next start plays from the same archives.
    const DemoRun again = runDemo(home, { "--frames", "3" });
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("level: loaded from a map in an archive"), std::string::npos) << again.out;

    // Without a home for them it stops before the game starts, rather than use a shared folder.
    const DemoRun homeless = runDemo(home, { "--frames", "3" }, false);
    EXPECT_EQ(homeless.exitCode, 1);
    EXPECT_NE(homeless.err.find("no folder for the player's files"), std::string::npos) << homeless.err;
    EXPECT_EQ(homeless.out, "");
    EXPECT_TRUE(fs::is_empty(home.temp()));
}

TEST(Demo, ShowsTheWholeSceneInASavedWindowOfAnotherSize)
{
    PlayerHome home;
    struct Case {
        const char* label;
        bool saveSettings; // first through the setup dialog
        int frameW, frameH;
        SDL_Rect scene; // where the scene lands in the frame
    };
    const Case cases[] = {
        { "the demo's own window", false, kSceneW, kSceneH, { 0, 0, kSceneW, kSceneH } },
        // 640 x 360 scaled by 1.25 to the width, centred between two bars of 75 rows
        { "saved 800 x 600, letterboxed", true, 800, 600, { 0, 75, 800, 450 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.saveSettings) {
            saveSettingsWithTheSetupDialog(home.demoFolder() / "tolvanex-demo-setup.cdc");
            if (HasFatalFailure())
                return;
        }
        const fs::path shot = home.root() / "shot.png";
        fs::remove(shot);
        const DemoRun run = runDemo(home, { "--frames", "3", "--snapshot", shot.string() });
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("snapshot: written to " + shot.string()), std::string::npos) << run.out;

        TvzTest::HeadlessEngine engine;
        const int image = engine.images().loadFromFile(shot.c_str(), "");
        ASSERT_GT(image, 0);
        SDL_Surface* frame = engine.images().get(image)->getSurface();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->w, c.frameW);
        ASSERT_EQ(frame->h, c.frameH);
        expectSceneIn(frame, c.scene);
        engine.images().close(image);
    }
}

TEST(Demo, RefusesBadOptionsWithItsUsage)
{
    PlayerHome home;
    struct Case {
        std::vector<std::string> args;
        const char* complaint; // the line before the usage
    };
    const Case cases[] = {
        { { "--seconds", "abc" }, "bad value 'abc' for --seconds" },
        { { "--seconds", "0" }, "bad value '0' for --seconds" },
        { { "--seconds", "-1" }, "bad value '-1' for --seconds" },
        { { "--seconds", "5x" }, "bad value '5x' for --seconds" },
        { { "--seconds", "nan" }, "bad value 'nan' for --seconds" },
        { { "--seconds", "inf" }, "bad value 'inf' for --seconds" },
        { { "--seconds", "1e300" }, "bad value '1e300' for --seconds" },
        { { "--frames", "x" }, "bad value 'x' for --frames" },
        { { "--frames", "5x" }, "bad value '5x' for --frames" },
        { { "--frames", "0" }, "bad value '0' for --frames" },
        { { "--frames", "" }, "bad value '' for --frames" },
        { { "--frames", " 5" }, "bad value ' 5' for --frames" },
        { { "--frames", "99999999999999999999" }, "bad value '99999999999999999999' for --frames" },
        { { "--logic-rate", "65536" }, "bad value '65536' for --logic-rate" },
        { { "--render-rate", "-1" }, "bad value '-1' for --render-rate" },
        { { "--snapshot", "" }, "bad value '' for --snapshot" },
        { { "--frames", "3", "--seconds" }, "--seconds needs a value" },
        { { "--snapshot" }, "--snapshot needs a value" },
        { { "--fast" }, "unknown option '--fast'" },
        { { "--frames", "3", "7" }, "unknown option '7'" },
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& arg : c.args)
            label += "[" + arg + "] ";
        SCOPED_TRACE(label);
        const DemoRun run = runDemo(home, c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "refused before the game started";
    }
    EXPECT_FALSE(fs::exists(home.dataHome() / "Tolvanex")) << "a refused start makes no folder";
}

} // namespace
