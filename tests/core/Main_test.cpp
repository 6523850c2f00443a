// The engine object: start-up, shut-down as the log shows it, and the frame loop's pacing on the
// manual clock.
#include "Archive.h"
#include "AudioTrack.h"
#include "Font.h"
#include "GFX.h"
#include "GUIMgr.h"
#include "NetTCP.h"
#include "Physics.h"
#include "Scene.h"
#include "Sprite.h"
#include "Tile.h"
#include "Tool.h"
#include "XML.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_mouse.h>
#include <gtest/gtest.h>

#include <vector>

using namespace Tolvanex;
using TvzTest::countOf;
using TvzTest::HeadlessEngine;
using TvzTest::LogCapture;

namespace {

// What one call of Main::update told the game.
struct Pass {
    // The value update returned: false on a pass that ran a logic step, true otherwise.
    bool result;
    Uint32 type;
    // The event's user code, filled in only for engine events; any other event type records -1.
    int code;
    // The defaulted equality compares all three fields, so a pass matches a constant only when
    // result, type and code all agree.
    bool operator==(const Pass&) const = default;
};

// Zeroes a fresh event, runs one update on it and records what came back.
Pass runPass(Main& engine)
{
    SDL_Event event;
    SDL_zero(event);
    const bool result = engine.update(&event);
    return { result, event.type, event.type == kEngineEventType ? event.user.code : -1 };
}

// Hands input events back until a pass runs a logic step (with no logic rate, every idle pass does).
void runUntilLogicStep(Main& engine)
{
    // Stops at the first pass that returns false. The cap of 100 passes keeps a test from hanging
    // if no step ever comes.
    for (int pass = 0; pass < 100 && runPass(engine).result; ++pass) { }
}

// Pass results expected from update: kLogicStep ran a step without a frame, kRendered drew a frame
// without a step, and kIdle did neither. A pass with no logic rate (see
// WithoutLogicRateEveryPassIsOneStep) can do both.
constexpr Pass kLogicStep { false, kEngineEventType, EEC_NONE };
constexpr Pass kRendered { true, kEngineEventType, EEC_RENDERED };
constexpr Pass kIdle { true, kEngineEventType, EEC_NONE };

std::ostream& operator<<(std::ostream& out, const Pass& pass)
{
    // The type is printed in hex; switching back to decimal keeps the code, and any later output,
    // in decimal.
    return out << "{" << pass.result << ", 0x" << std::hex << pass.type << std::dec << ", code " << pass.code << "}";
}

// Phases seen by the default screen's render callback.
std::vector<int> g_phases;
int recordPhase(int phase, void*)
{
    g_phases.push_back(phase);
    return 0;
}

// A running engine with its timer started at the current manual time and these rates.
struct PacedEngine : HeadlessEngine {
    // The timer starts at the current manual time, so the rates count from construction. The
    // callback goes on the default screen, config().get(0).
    PacedEngine(Uint16 renderRate, Uint16 logicRate)
    {
        timer().init(TS_INIT);
        timer().setRate(renderRate, logicRate);
        g_phases.clear();
        config().get(0)->setRenderCallback(recordPhase, nullptr);
    }
};

TEST(Main, StartsEveryInterfaceAndStopsInReverseOrder)
{
    HeadlessEngine engine;
    Main& main = engine.main();
    // Instance hands back the engine the fixture already built.
    EXPECT_EQ(Main::Instance(), &main);
    ASSERT_TRUE(main.ITool() && main.ILogMgr() && main.IConfigMgr() && main.ITimer() && main.IArchiveMgr()
        && main.IXMLMgr() && main.IAudioTrackMgr() && main.IImageMgr() && main.ICursorMgr() && main.ITileMgr()
        && main.ISpriteMgr() && main.IFontMgr() && main.IGFX() && main.IPhysics() && main.IGUIMgr() && main.ISceneMgr()
        && main.INetTCP());
    // What the constructors made: the default log and screen, the twenty system cursors.
    EXPECT_EQ(main.ILogMgr()->get(0)->getID(), kLogClassCode);
    EXPECT_NE(main.IConfigMgr()->get(0), nullptr);
    EXPECT_EQ(main.ICursorMgr()->getCount(), kSystemCursorCount);

    // Leave objects open in managers destroyed at different points of the shut-down (the scene
    // before the capture, so that its not-built notice stays out of the shut-down text).
    ASSERT_GT(main.ISceneMgr()->create("level", 0), 0);
    // The capture begins here, so the scene's notice from create stays out of the shut-down text.
    LogCapture capture(engine.defaultLog(), LL_INFO);
    ASSERT_GT(main.ISpriteMgr()->create("hero", kSpriteVersion), 0);
    ASSERT_GT(main.ITileMgr()->create("grass", kTileVersion), 0);
    ASSERT_GT(main.ICursorMgr()->create("pointer", kCursorVersion), 0);
    ASSERT_GT(main.ILogMgr()->create("net", 0), 0);
    engine.terminate();
    // isInit reports false once terminate has run.
    EXPECT_FALSE(Main::isInit());

    const std::string text = capture.afterBanner();
    // The order is the shut-down order. The log manager's own warning comes last, after the "DAD
    // closed" notice.
    const std::vector<std::string> expected = {
        "[SceneMgr] Warning: your application has left 1 elements opened.\n",
        "\n[SpriteMgr] Warning: your application has left 1 elements opened.\n",
        "\n[TileMgr] Warning: your application has left 1 elements opened.\n",
        "\n[CursorMgr] Warning: your application has left 1 elements opened.\n",
        "\n[Tolvanex] Info: DAD closed.\n",
        "\n[LogMgr] Warning: your application has left 1 elements opened.\n",
    };
    // The scene manager's warning, the first thing shut-down writes here, has no blank line before it.
    EXPECT_EQ(text.rfind(expected.front(), 0), 0u) << text;
    // Each search starts where the previous match ended, so a line that is missing or out of order
    // fails the test.
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in:\n" << text;
        at = found + line.size();
    }
    EXPECT_EQ(at, text.size()) << "nothing after the log manager's own warning";
}

TEST(Main, SubsystemsNotBuiltYetSaySoWhenUsed)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog(), LL_WARNING);
    // A scene is created and gets a positive id even though scenes aren't built, while the GUI
    // panel is refused with a negative code. Each manager leaves its warning in the log.
    EXPECT_GT(engine.main().ISceneMgr()->create("level", 2), 0);
    EXPECT_LT(engine.main().IGUIMgr()->create("panel", kGUIKindPanel | kGUIVersion), 0);
    const std::string text = capture.afterBanner();
    EXPECT_NE(
        text.find("[SceneMgr] Warning: scenes are not built yet: scene 'level' holds its name"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[GUIMgr] Warning: the GUI is not built yet"), std::string::npos) << text;
    // Closing every scene keeps the left-open warning out of this engine's shut-down.
    engine.main().ISceneMgr()->close(0);
}

TEST(Main, LeftOpenWarningsAddTheReportAtDebugLevel)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog(), LL_DEBUG);
    ASSERT_GT(engine.main().ISceneMgr()->create("level", 0), 0);
    ASSERT_GT(engine.logs().create("net", 0), 0);
    engine.terminate();
    const std::string text = capture.afterBanner();
    const std::string warning = "[SceneMgr] Warning: your application has left 1 elements opened.\n";
    const size_t scenes = text.find(warning);
    ASSERT_NE(scenes, std::string::npos) << text;
    // At LL_DEBUG the manager's full report follows the left-open warning directly, with nothing
    // in between.
    EXPECT_EQ(text.find("\n[Scene Manager] Info:\n"), scenes + warning.size()) << "the report follows at once";
    const size_t logs = text.find("\n[LogMgr] Warning: your application has left 1 elements opened.\n");
    ASSERT_NE(logs, std::string::npos) << text;
    EXPECT_NE(text.find("\n[Log Manager] Info:\n", logs), std::string::npos);
    // The log manager's report lists the log still open, under its id 0x3000001.
    EXPECT_NE(text.find("- Log id 0x3000001 'net'", logs), std::string::npos);
}

TEST(Main, TerminateTwiceThenStartAgain)
{
    HeadlessEngine engine;
    ASSERT_GT(engine.logs().create("old", 0), 0);
    // The second Terminate, with no engine left, does no harm.
    Main::Terminate();
    Main::Terminate();
    EXPECT_FALSE(Main::isInit());
    // Instance after a terminate builds a new engine and marks it as initialised again.
    Main* second = Main::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Main::isInit());
    // A fresh engine, not the old one: only the new default log, and ids start again.
    EXPECT_EQ(second->ILogMgr()->getCount(), 1);
    // The new engine's id counter starts over, so "old" gets the first id again.
    EXPECT_EQ(second->ILogMgr()->create("old", 0), int(kLogClassCode | 1));
}

TEST(Main, VersionTextsAndRequirements)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog(), LL_INFO);
    Main& main = engine.main();
    EXPECT_EQ(std::string(main.getVersion()).rfind("Tolvanex DAD v0.16.0 (build 2296) ", 0), 0u);
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(std::string(main.getVersion()), "Tolvanex DAD v0.16.0 (build 2296) Linux x86-64");
#endif
    EXPECT_LE(main.getCopyright().size(), 31u) << "archives keep 31 characters of it";
    // Equal and older minimums pass. Both failing calls log an error naming the found version and
    // the minimum, which makes the count 2.
    EXPECT_TRUE(main.requireVersion(0, 16));
    EXPECT_TRUE(main.requireVersion(0, 3));
    EXPECT_FALSE(main.requireVersion(0, 17));
    EXPECT_FALSE(main.requireVersion(1, 0));
    EXPECT_EQ(countOf(capture.afterBanner(), "\n[Tolvanex] Error: found v0.16.0 and minimum v"), 2);
    EXPECT_NE(capture.afterBanner().find("minimum v1.0 is required.\n\n"), std::string::npos);

    const std::string version(main.getVersion());
    const std::string copyright(main.getCopyright());
    // Only the text written after this offset is checked, so the requirement errors above are left
    // out.
    const size_t before = capture.afterBanner().size();
    main.info(0);
    main.printVersion();
    const std::string text = capture.afterBanner().substr(before);
    EXPECT_EQ(text.rfind("\n[Main Interface] Info:\n|  - " + version + "\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n[Tolvanex] Info: " + version + " - " + copyright + " - Compiled on "), std::string::npos)
        << text;
}

TEST(Main, OneLineInterfaceReports)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog(), LL_INFO);
    Main& main = engine.main();
    struct Case {
        const char* label;
        Base* reporter;
        std::string text;
    };
    const Case cases[] = {
        { "drawing", main.IGFX(), "\n[GFX Interface] Info:\n|  - Nothing to display\n\n" },
        { "collisions", main.IPhysics(),
            "\n[Physics Interface] Info:\n|  Mode: stateless helpers (fixed-step friendly)\n\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t before = capture.afterBanner().size();
        // Each reporter's info returns true and writes exactly one header and one line.
        EXPECT_TRUE(c.reporter->info(0));
        EXPECT_EQ(capture.afterBanner().substr(before), c.text);
    }
}

TEST(Main, InputEventsComeBackAsTheyAre)
{
    HeadlessEngine engine;
    engine.timer().init(TS_INIT);
    SDL_Event pushed;
    SDL_zero(pushed);
    pushed.type = SDL_EVENT_KEY_DOWN;
    pushed.key.key = SDLK_A;
    // The pushed key-down event is the next event update picks up.
    ASSERT_TRUE(SDL_PushEvent(&pushed));
    SDL_Event event;
    SDL_zero(event);
    // An input event comes back through the caller's event with result true, and its fields are
    // unchanged.
    EXPECT_TRUE(engine.main().update(&event));
    EXPECT_EQ(event.type, Uint32(SDL_EVENT_KEY_DOWN));
    EXPECT_EQ(event.key.key, SDLK_A);
    // Key state is read from the snapshot taken at logic ticks, and none has run yet.
    EXPECT_FALSE(engine.main().getKeyState(SDLK_A)) << "no logic tick has taken the keyboard yet";
    EXPECT_EQ(engine.main().getKeyboardFocus(), -1);
}

TEST(Main, FixedLogicRateStepsExactly)
{
    PacedEngine engine(0, 60);
    Main& main = engine.main();
    // Render rate 0 means frames aren't paced, so the very first pass draws one.
    EXPECT_EQ(runPass(main), kRendered) << "the first pass renders at once, no step is due";
    int steps = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        HeadlessEngine::advanceMs(1);
        // Each millisecond, all passes that return false are taken. Steps due at the same moment
        // come on consecutive calls, and a true result means nothing more is due yet.
        for (Pass pass = runPass(main); !pass.result; pass = runPass(main)) {
            EXPECT_EQ(pass, kLogicStep);
            ++steps;
        }
    }
    // 60 steps of 16,666,666 ns fit in one second, 40 ns are left over.
    EXPECT_EQ(steps, 60);
    EXPECT_EQ(engine.timer().getLogicFrames(), 60u);
    // getLogicTime is the leftover as a fraction of a step: 40 / 16,666,666 is about 2.4e-6.
    EXPECT_NEAR(main.getLogicTime(), 40.0 / 16666666.0, 1e-7);
}

TEST(Main, StallCreditsAtMostAQuarterSecond)
{
    PacedEngine engine(0, 60);
    Main& main = engine.main();
    ASSERT_EQ(runPass(main), kRendered);
    // Only 250 ms of the 2000 ms are credited. 15 steps take 249,999,990 ns, and a sixteenth would
    // pass 250 ms, so exactly 15 step passes come.
    HeadlessEngine::advanceMs(2000);
    for (int step = 0; step < 15; ++step)
        ASSERT_EQ(runPass(main), kLogicStep) << "step " << step;
    EXPECT_EQ(runPass(main), kRendered) << "ticks due at once come on consecutive calls, then one frame";
    // The frame after the series measures the whole credited 0.25 s as its delta.
    EXPECT_FLOAT_EQ(main.getDeltaTime(), 0.25f);
    EXPECT_EQ(runPass(main), kRendered) << "nothing more is due";
    // The series' frame tells the render callback that logic ran; the next frame does not.
    EXPECT_EQ(g_phases, (std::vector<int> { 0, 1, 0 }));
}

TEST(Main, RenderRateBanksAtMostTwoSteps)
{
    PacedEngine engine(60, 60);
    Main& main = engine.main();
    // With a render rate, the first frame is due 1/60 s after the timer starts, so the first pass
    // neither steps nor renders.
    ASSERT_EQ(runPass(main), kIdle) << "the first render step is due only after 1/60 s here";
    HeadlessEngine::advanceMs(1000);
    int frames = 0;
    for (int pass = 0; pass < 40; ++pass) {
        const Pass seen = runPass(main);
        // Passes that step return false, so only true results with EEC_RENDERED count as frames.
        // EEC_LOGIC must never show up in any pass.
        EXPECT_NE(seen.code, EEC_LOGIC) << "logic ticks never reach the game";
        if (seen == kRendered)
            ++frames;
    }
    // Only three frames come after a 1000 ms gap.
    EXPECT_EQ(frames, 3) << "one due step plus two banked";
    EXPECT_EQ(engine.timer().getRenderFrames(), 3u);
}

TEST(Main, WithoutLogicRateEveryPassIsOneStep)
{
    PacedEngine engine(0, 0);
    Main& main = engine.main();
    for (int pass = 0; pass < 5; ++pass) {
        // Without a logic rate every pass is one step and one frame: result false with
        // EEC_RENDERED, measuring the 7 ms just advanced.
        HeadlessEngine::advanceMs(7);
        EXPECT_EQ(runPass(main), (Pass { false, kEngineEventType, EEC_RENDERED }));
    }
    EXPECT_EQ(engine.timer().getLogicFrames(), 5u);
    EXPECT_FLOAT_EQ(main.getDeltaTime(), 0.007f);
    // With no fixed step there is no leftover, so the logic time stays 0.
    EXPECT_EQ(main.getLogicTime(), 0.0f);
    EXPECT_EQ(g_phases, (std::vector<int>(5, 0)));
}

TEST(Main, WithoutLogicRateCappedRenderingSkipsFrames)
{
    PacedEngine engine(50, 0);
    Main& main = engine.main();
    // With a render cap, the passes between frames carry code 0 and still run a step each.
    EXPECT_EQ(runPass(main), (Pass { false, kEngineEventType, EEC_NONE }));
    std::vector<int> codes;
    for (int pass = 0; pass < 4; ++pass) {
        HeadlessEngine::advanceMs(10);
        const Pass seen = runPass(main);
        EXPECT_FALSE(seen.result);
        codes.push_back(seen.code);
    }
    EXPECT_EQ(codes, (std::vector<int> { EEC_NONE, EEC_RENDERED, EEC_NONE, EEC_RENDERED }));
    EXPECT_EQ(engine.timer().getLogicFrames(), 5u);
}

TEST(Main, PerPassDelayAndTheCallersOtherEventFields)
{
    PacedEngine engine(0, 0);
    Main& main = engine.main();
    engine.config().setFrameDelay(5);
    // The first pass gives a starting point for the timing of the pass that follows.
    runPass(main);
    const Uint64 before = engine.timer().getHiResTime();
    SDL_Event event;
    SDL_zero(event);
    event.user.windowID = 77;
    event.user.data1 = &event;
    EXPECT_FALSE(main.update(&event));
    // The delay ran at the end of each pass: the measured step is the delay, and this pass waited too.
    EXPECT_FLOAT_EQ(main.getDeltaTime(), 0.005f);
    // Hi-res time is in nanoseconds, so a 5 ms delay shows up as 5,000,000.
    EXPECT_EQ(engine.timer().getHiResTime() - before, 5000000u);
    // The engine event sets its type, window id and code only.
    EXPECT_EQ(event.type, Uint32(kEngineEventType));
    // The engine writes 0 into the window id the caller set to 77. data1 is not touched.
    EXPECT_EQ(event.user.windowID, 0u);
    EXPECT_EQ(event.user.code, EEC_RENDERED);
    EXPECT_EQ(event.user.data1, &event);
    // The delay is set back to 0 once the check is done.
    engine.config().setFrameDelay(0);
}

TEST(Main, KeyStateAfterALogicTick)
{
    PacedEngine engine(0, 0);
    Main& main = engine.main();
    EXPECT_FALSE(main.getKeyState(SDLK_SPACE));
    runPass(main);
    EXPECT_FALSE(main.getKeyState(SDLK_SPACE)) << "nothing is pressed";

    // Key codes map to scan codes once video is up.
    Screen& screen = *engine.config().get(0);
    screen.setDriver(CRD_SOFTWARE);
    // A software-driver window is shown first, since key codes only map to scan codes once video
    // is up.
    ASSERT_TRUE(screen.show());
    TvzPlatform::setKeyHeld(SDL_SCANCODE_SPACE, true);
    // The held key shows in getKeyState only after a logic tick has taken a new snapshot.
    runUntilLogicStep(main);
    EXPECT_TRUE(main.getKeyState(SDLK_SPACE)) << "held through the tick";
    EXPECT_FALSE(main.getKeyState(SDLK_RETURN)) << "only that key";
    TvzPlatform::setKeyHeld(SDL_SCANCODE_SPACE, false);
    runUntilLogicStep(main);
    EXPECT_FALSE(main.getKeyState(SDLK_SPACE)) << "released";
    // A key code with no mapping reads as not pressed.
    EXPECT_FALSE(main.getKeyState(0x7FFFFFFFu)) << "no such key";
    EXPECT_STREQ(main.getKeyName(SDLK_SPACE), "Space");
}

TEST(Main, LogicTickTakesTheMouseSnapshot)
{
    PacedEngine engine(0, 0);
    Screen& screen = *engine.config().get(0);
    // A 1600x1200 window with an 800x600 logical size scales by 2, so window point 400,300 becomes
    // logical 200,150.
    screen.setSize(1600, 1200);
    screen.setLogicalPresentation(800, 600, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    ASSERT_TRUE(screen.show());
    CursorMgr& cursors = engine.cursors();
    TvzPlatform::setMouseOverride(true);
    // A null window means no window has the mouse. The snapshot then gives X as -1 and focus as
    // -1.
    TvzPlatform::setMouseState(nullptr, 0, 0, 0);
    runUntilLogicStep(engine.main());
    EXPECT_EQ(cursors.getX(), -1.0f) << "no window has the mouse";
    EXPECT_EQ(cursors.getFocus(), -1);

    TvzPlatform::setMouseState(screen.getWindow(), 400, 300, SDL_BUTTON_LMASK);
    // Until the next logic tick every reader sees the old snapshot.
    EXPECT_EQ(cursors.getButtons(), 0u);
    runUntilLogicStep(engine.main());
    EXPECT_FLOAT_EQ(cursors.getX(), 200.0f) << "window coordinates scaled to the logical size";
    EXPECT_FLOAT_EQ(cursors.getY(), 150.0f);
    EXPECT_EQ(cursors.getButtons(), unsigned(SDL_BUTTON_LMASK));
    // getButtonsPrev holds the previous tick's buttons, which were 0.
    EXPECT_EQ(cursors.getButtonsPrev(), 0u);
    EXPECT_EQ(cursors.getFocus(), int(screen.getID()));
    // The override is turned off so later tests read the real mouse.
    TvzPlatform::setMouseOverride(false);
}

TEST(Main, ManagersShareTheCreationRules)
{
    HeadlessEngine engine;
    Main& main = engine.main();
    struct Case {
        const char* label;
        ManagerBase* manager;
        unsigned version;
        int firstId;
        bool checksVersion;
    };
    const Case cases[] = {
        { "sprites", main.ISpriteMgr(), kSpriteVersion, int(kSpriteClassCode), true },
        { "tiles", main.ITileMgr(), kTileVersion, int(kTileClassCode), true },
        { "fonts", main.IFontMgr(), kFontVersion, int(kFontClassCode), true },
        { "cursors after the system ones", main.ICursorMgr(), kCursorVersion, int(kCursorClassCode) + 20, true },
        { "scenes", main.ISceneMgr(), 4, int(kSceneClassCode), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int before = c.manager->getCount();
        EXPECT_EQ(c.manager->create("thing", c.version), c.firstId);
        // A repeated name, a '@' prefix, an empty name and (where checked) version 11 each get
        // their own refusal code. None of them stores an object or uses up an id.
        EXPECT_EQ(c.manager->create("thing", c.version), RC_NAME_IN_USE);
        EXPECT_EQ(c.manager->create("@thing", c.version), RC_BAD_NAME);
        EXPECT_EQ(c.manager->create("", c.version), RC_BAD_NAME);
        if (c.checksVersion) {
            EXPECT_EQ(c.manager->create("other", 11), RC_BAD_VERSION);
        }
        EXPECT_EQ(c.manager->getCount(), before + 1) << "refusals store nothing";
        EXPECT_EQ(c.manager->create("second", c.version), c.firstId + 1) << "refusals take no id";
        // close(0) closes every object of the manager, which brings the count to 0 even for
        // cursors.
        c.manager->close(0);
        EXPECT_EQ(c.manager->getCount(), 0);
        EXPECT_EQ(c.manager->create("thing", c.version), c.firstId + 2) << "ids are never reused";
    }
    // Scenes number the failures of a rename their own way.
    SceneMgr& scenes = *main.ISceneMgr();
    const int level = scenes.create("level", 0);
    const int other = scenes.create("other", 0);
    ASSERT_GT(other, 0);
    // Renaming to the current name succeeds. A bad name, a taken name and an unknown id each give
    // a different negative code.
    EXPECT_EQ(scenes.setName(level, "level"), 0) << "an unchanged name";
    EXPECT_EQ(scenes.setName(level, "@level"), -502);
    EXPECT_EQ(scenes.setName(level, "other"), -246);
    EXPECT_EQ(scenes.setName(0x60000099, "free"), -1782);
    EXPECT_EQ(scenes.setName(level, "renamed"), 0);
    EXPECT_EQ(std::string(scenes.get(level)->getName()), "renamed");
    scenes.close(0);
    // close(0) returns false when the manager holds nothing.
    EXPECT_FALSE(scenes.close(0)) << "nothing left to close";

    // Audio tracks need the audio device, which nobody opened.
    EXPECT_EQ(main.IAudioTrackMgr()->create("music", kAudioTrackVersion), -224);
}

} // namespace
