// The setup dialog, driven headless: a script runs one step per rendered frame inside the dialog's
// own loop (through a render callback on the game's screen), plays the player's part with keys,
// widget actions and quits, and looks at the dialog; the test then reads back what was stored.
#include "support/Events.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Panel.h"
#include "Sprite.h"
#include "Tool.h"
#include "Widget.h"
#include "XML.h"
#include "graphics/ConfigMgrPrivate.h"
#include "gui/WidgetPrivate.h"
#include "resources/BuiltinResources.h"

#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using EString = Tolvanex::string;
using SetupMgr = ConfigMgr::PIMPL::SetupMgr;
// One step of a script: true when done, false to be tried again next frame.
using Step = std::function<bool()>;

// Main-panel widget; the stored-settings test acts on it with value 1, and the following step
// waits until the Video panel has focus.
constexpr int kVideoTab = 0x1001;
// Audio-panel widget; acting on it with value 0 deactivates the panel's audio widgets, and the
// save that follows writes audio status "0".
constexpr int kAudioBox = 0x4001;
// How many frames a step may keep returning false, or the dialog may keep running after the last
// step, before onFrame records a failure and pushes a quit. At one step per frame, each stall
// costs at most 50 frames.
constexpr int kPatienceFrames = 50;

// Builds an engine string from a std::string's character data, for the archive paths and file
// names the engine's managers take.
EString es(const std::string& s) { return EString(s.c_str()); }

// Each test gets a fresh headless engine and its own temporary folder. archivePath points at
// "game.cdc" inside that folder; SetUp only names the file and does not write it.
class SetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<HeadlessEngine>();
        // A fatal failure here stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_engine->timer().init(TS_INIT));
        HeadlessEngine::advanceMs(1000);
        archivePath = es(m_dir.file("game.cdc"));
        // Screen 0 is the game's screen. The callback gets this fixture as user data, and the
        // dialog's loop calls it once per rendered frame, which is the only place scripts run.
        config().get(0)->setRenderCallback(&SetupTest::onFrame, this);
    }
    void TearDown() override
    {
        // The CPU name override is process-wide platform state, so it is cleared before the engine
        // goes; otherwise one test's name would reach the next test.
        TvzPlatform::setCPUNameOverride(nullptr);
        m_engine.reset();
    }

    ConfigMgr& config() { return m_engine->config(); }
    Main& main() { return m_engine->main(); }
    // The setup manager lives inside ConfigMgr's implementation. Tests read and set its fields
    // directly (screen, panel ids, loaded settings), which is how they look at the dialog while it
    // runs.
    SetupMgr& dialog() { return *config().impl().setup; }
    XMLMgr& xmls() { return *main().IXMLMgr(); }
    ArchiveMgr& archives() { return *main().IArchiveMgr(); }
    GUIMgr& gui() { return *main().IGUIMgr(); }
    // A missing panel or widget is recorded as a non-fatal failure, so the step goes on; a
    // widget's id is added to the message in hex, the form the tests use.
    Panel& panel(int id)
    {
        Panel* found = gui().getPanel(id);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    Widget& widget(int panelId, int id)
    {
        Widget* found = panel(panelId).getWidget(id);
        EXPECT_NE(found, nullptr) << std::hex << id;
        return *found;
    }

    // Runs the dialog on the test's archive file with the script; the dialog's answer. A script
    // that ran out asks to quit a few frames later, so a dialog that would not end fails the test
    // instead of hanging it.
    int run(std::vector<Step> steps, const char* layout = "")
    {
        // The index and frame count must be reset before the call, because setup blocks until the
        // dialog ends and onFrame reads these fields on every frame of that loop. layout names the
        // archive block of a custom layout; empty means the built-in one.
        m_steps = std::move(steps);
        m_next = 0;
        m_framesAfter = 0;
        return config().setup("player", archivePath, layout);
    }

    // The next run's script: quit at once.
    void quitOnFirstFrame()
    {
        // Used by tests that call config().setup themselves with another archive argument: the
        // script is set as run sets it, but the dialog is not started.
        m_steps = { [this] { return pushKey('q'); } };
        m_next = 0;
        m_framesAfter = 0;
    }

    // What a player's input makes a widget do: its new value, then the action it reports.
    bool act(int panelId, int id, int value)
    {
        // A widget in a group is chosen through its panel's group callback, which clears the
        // group's other members (the tests check that a radio group keeps one choice); any other
        // widget takes the value directly. The action event then reaches the dialog as a player's
        // input would, and returning true lets a step end with it.
        Widget& w = widget(panelId, id);
        if (w.getGroup() > 0)
            panel(panelId).wgCBGroup(w.getGroup(), id);
        else
            w.setValue(value);
        w.impl().pushEvent(WEC_ACTION, nullptr);
        return true;
    }
    // Both events name the dialog's window, read from its screen, so this may only run while the
    // dialog is open; onFrame skips frames without that screen. With release false, only the
    // key-down is queued.
    bool pushKey(SDL_Keycode key, bool release = true)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.windowID = SDL_GetWindowID(dialog().screen->getWindow());
        e.key.key = key;
        e.key.down = true;
        SDL_PushEvent(&e);
        if (release) {
            e.type = SDL_EVENT_KEY_UP;
            e.key.down = false;
            SDL_PushEvent(&e);
        }
        return true;
    }
    // The event carries no window; the exit tests expect the dialog to answer it with
    // CFG_SETUP_EXIT.
    bool pushQuit()
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
        return true;
    }
    // Stores a configuration document (text) as the block "player" of the test's archive.
    void storeConfig(const std::string& body)
    {
        const std::string file = m_dir.file("stored.xml");
        writeFile(file, "<?xml version=\"1.0\"?>\n" + body);
        const int id = xmls().loadFromFile(es(file), "stored");
        ASSERT_GT(id, 0);
        ASSERT_GE(xmls().get(id)->save(archivePath, "player"), 0);
        xmls().close(id);
    }
    // Same as storeConfig, but the block is "layout", the name a test then passes as run's layout
    // argument.
    void storeLayout(const std::string& body)
    {
        const std::string file = m_dir.file("layout.xml");
        writeFile(file, "<?xml version=\"1.0\"?>\n" + body);
        const int id = xmls().loadFromFile(es(file), "layout");
        ASSERT_GT(id, 0);
        ASSERT_GE(xmls().get(id)->save(archivePath, "layout"), 0);
        xmls().close(id);
    }
    // Attributes of the stored configuration, element path -> name -> value; the default screen
    // is "screen".
    std::map<std::string, std::map<std::string, std::string>> stored()
    {
        std::map<std::string, std::map<std::string, std::string>> out;
        const int id = xmls().load(archivePath, "player");
        if (id < 1)
            return out;
        XML& xml = *xmls().get(id);
        // Reads from whatever node the document currently points at, so each call follows a
        // nodePointTo or a move between children.
        const auto take = [&](const std::string& key, std::initializer_list<const char*> names) {
            for (const char* name : names)
                if (xml.hasAttribute(name))
                    out[key][name] = xml.getAttributeString(name, "").c_str();
        };
        // Depth 2 points at a section directly under the "tvz_config" root; a missing section is
        // skipped and its key stays out of the map.
        if (xml.nodePointTo(2, "tvz_config", "general"))
            take("general", { "mtfriendly" });
        if (xml.nodePointTo(2, "tvz_config", "video")) {
            take("video", { "number_of_screens" });
            // Walks the video section's children in order. Each is keyed by its name attribute, so
            // name="hud" becomes "screen hud" and name="default" becomes "screen".
            if (xml.nodeChild()) {
                do {
                    const std::string key = xml.getAttributeString("name", "") == "default"
                        ? "screen"
                        : "screen " + std::string(xml.getAttributeString("name", "").c_str());
                    take(key,
                        { "title", "status", "driver", "mode", "vsync", "border", "position_x", "position_y", "width",
                            "height", "logical_presentation_mode" });
                } while (xml.nodeNext());
            }
        }
        if (xml.nodePointTo(2, "tvz_config", "audio"))
            take("audio",
                { "status", "driver", "frequency", "sampling", "mode", "master_volume", "music_volume", "sfx_volume",
                    "voice_volume", "custom_volume" });
        // Closing the document keeps the count of open documents as it was before, which other
        // checks compare.
        xmls().close(id);
        return out;
    }

    EString archivePath;
    TempDir m_dir;

private:
    // Returns 0 on every frame and runs at most one step per frame; a step that returns false is
    // retried on the next frame and counted. The == comparison fires once per stall: after a step
    // gives up, the count already stands at 50 and keeps climbing past it, so the end-of-script
    // branch adds no second failure or quit.
    static int onFrame(int, void* user)
    {
        auto& self = *static_cast<SetupTest*>(user);
        // Frames drawn before the dialog has made its screen run no step, since the helpers need
        // its window.
        if (!self.dialog().screen)
            return 0;
        if (self.m_next < self.m_steps.size()) {
            if (self.m_steps[self.m_next]()) {
                ++self.m_next;
                self.m_framesAfter = 0;
            } else if (++self.m_framesAfter == kPatienceFrames) {
                ADD_FAILURE() << "step " << self.m_next << " waited in vain";
                // Jumping past the remaining steps stops the script; the pushed quit then ends the
                // dialog, so run returns.
                self.m_next = self.m_steps.size();
                self.pushQuit();
            }
        } else if (++self.m_framesAfter == kPatienceFrames) {
            ADD_FAILURE() << "the dialog did not end when the script did";
            self.pushQuit();
        }
        return 0;
    }

    std::unique_ptr<HeadlessEngine> m_engine;
    std::vector<Step> m_steps;
    // Counts frames since the last step finished, both while a step waits and after the script has
    // run out; each finished step resets it to 0.
    size_t m_next = 0;
    int m_framesAfter = 0;
};

// The pairs show the scale: 64 slider steps per unit of gain, so 32 gives 0.5 and 96 gives 1.5.
// Slider 1 rounds to a gain of 0.0 at one decimal, and gains outside 0..2 land at the slider's
// ends (5.0 at 127, -1.0 at 0).
TEST_F(SetupTest, SliderAndGainConvertWithOneDecimal)
{
    const std::pair<int, float> fromSlider[]
        = { { 0, 0.0f }, { 1, 0.0f }, { 32, 0.5f }, { 64, 1.0f }, { 96, 1.5f }, { 127, 2.0f } };
    for (const auto& [slider, gain] : fromSlider)
        EXPECT_FLOAT_EQ(SetupMgr::getGainFromSlider(slider), gain) << slider;
    const std::pair<float, int> fromGain[]
        = { { 0.0f, 0 }, { 0.5f, 32 }, { 1.0f, 64 }, { 1.5f, 96 }, { 2.0f, 127 }, { 5.0f, 127 }, { -1.0f, 0 } };
    for (const auto& [gain, slider] : fromGain)
        EXPECT_EQ(SetupMgr::getSliderFromGain(gain), slider) << gain;
}

TEST_F(SetupTest, BuiltInPicturesAndLayoutLoad)
{
    // The built-in sprites, font, cursor and icon are loaded without opening the dialog, so each
    // can be checked on its own.
    ASSERT_EQ(dialog().loadDefaultResources(), 0);
    SpriteMgr& sprites = *main().ISpriteMgr();
    struct Case {
        const char* name;
        int frameW, frameH, anims;
    };
    const Case cases[] = {
        { "@tvz/sprite/SetupLogo", 302, 63, 1 },
        { "@tvz/sprite/SetupMainBg", 430, 460, 1 },
        { "@tvz/sprite/SetupGeneralBg", 372, 277, 1 },
        { "@tvz/sprite/SetupVideoBg", 372, 277, 1 },
        { "@tvz/sprite/SetupAudioBg", 372, 277, 1 },
        { "@tvz/sprite/SetupTab", 65, 18, 5 },
        { "@tvz/sprite/SetupButton", 73, 21, 5 },
        { "@tvz/sprite/SetupCheckbox", 13, 13, 5 },
        { "@tvz/sprite/SetupRadio", 12, 12, 5 },
        { "@tvz/sprite/SetupHSlider", 249, 21, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int id = 0;
        // Non-positive slots are empty; if several slots held the same name, the last one found
        // would be the one checked.
        for (int slot : dialog().sprites)
            if (slot > 0 && sprites.get(slot)->getName() == c.name)
                id = slot;
        ASSERT_GT(id, 0);
        int w = 0, h = 0;
        sprites.get(id)->getOffset(&w, &h);
        EXPECT_EQ(w, c.frameW);
        EXPECT_EQ(h, c.frameH);
        // Widget sprites carry five animations, one per state; the backgrounds and the logo carry
        // one.
        EXPECT_EQ(sprites.get(id)->getAnimCount(), c.anims) << "one row per widget state";
    }
    Font* font = main().IFontMgr()->get(dialog().fontId);
    ASSERT_NE(font, nullptr) << "the glyph strip has its 94 glyphs";
    EXPECT_EQ(font->getHeight(), 12);
    EXPECT_GT(font->getWidth("Setup", -1), 0);
    EXPECT_GT(dialog().cursorId, 0);
    EXPECT_GT(dialog().iconId, 0);
    const int layout = xmls().loadFromBuffer(tvz_defaultSetup_xml, int(tvz_defaultSetup_xml_size), "@layout");
    ASSERT_GT(layout, 0);
    // The built-in layout is read from its embedded buffer. Its custom-volume widget has state 5,
    // which a custom layout's merge turns into 1, as the layout tests show.
    EXPECT_TRUE(xmls().get(layout)->nodePointTo(3, "tvz_setup", "audio", "wgVolumeCustom"));
    EXPECT_EQ(xmls().get(layout)->getAttributeInt("state", 0), 5);
    dialog().close();
    // The second close finds nothing left to close. A sprite count of 0 afterwards shows that the
    // dialog held every sprite that was loaded.
    dialog().close(); // twice: nothing more
    EXPECT_EQ(sprites.getCount(), 0);
}

TEST_F(SetupTest, FirstRunSavesTheBuiltInChoicesThenRuns)
{
    // The fixed CPU name lets the General panel's processor line be compared word for word.
    TvzPlatform::setCPUNameOverride("Test CPU 9000");
    LogCapture log(main().ILogMgr()->get(0)[0], LL_INFO);
    const int result = run({
        [&] {
            EXPECT_EQ(dialog().screen->getWidth(), 430);
            EXPECT_EQ(dialog().screen->getHeight(), 460);
            EXPECT_EQ(dialog().screen->getTitle(), "Setup");
            // On the first frame the General panel has focus, and the custom-resolution widget is
            // hidden and has no entry among the resolutions.
            EXPECT_EQ(gui().getPanelFocus(), dialog().panelGeneral);
            EString text;
            widget(dialog().panelGeneral, 0x2001).getText(text, 0);
            EXPECT_EQ(std::string(text.c_str()), "Processor: Test CPU 9000");
            widget(dialog().panelGeneral, 0x2002).getText(text, 0);
            // Only the unit is checked, since the memory figure depends on the machine.
            EXPECT_EQ(std::string(text.c_str()).substr(text.size() - 3), " MB");
            EXPECT_EQ(panel(dialog().panelVideo).getWidget(0x3015)->status(), WST_HIDDEN) << "custom resolution";
            EXPECT_EQ(dialog().resolutions.count(0x3015), 0u);
            // 's' saves the built-in choices, since no configuration is stored yet. On the next
            // frame 'o' must return CFG_SETUP_RUN with no question, or the script would run out
            // and fail.
            return pushKey('s');
        },
        [&] { return pushKey('o'); },
    });
    EXPECT_EQ(result, CFG_SETUP_RUN);
    // The missing block is reported as a warning that names it as "path|block".
    EXPECT_NE(log.text().find("[ConfigMgr] Warning: '" + std::string(archivePath.c_str()) + "|player' does not exist"),
        std::string::npos);
    // Each key press queues a down and an up event, so a single save shows that the dialog saves
    // on only one of them.
    EXPECT_EQ(countOf(log.text(), "configuration saved to"), 1) << "one key press saves once";
    // After the dialog ends, its panels, its screen and the archive it opened are all gone,
    // leaving only the engine's own console and screen.
    EXPECT_EQ(gui().getCount(), 1) << "only the default console is left";
    EXPECT_EQ(config().getCount(), 1) << "the dialog's screen is gone";
    EXPECT_EQ(archives().getCount(), 0) << "the archive was closed";

    // The saved values are the built-in defaults; a total of exactly four keys shows that only the
    // default screen was written.
    auto saved = stored();
    using Attrs = std::map<std::string, std::string>;
    EXPECT_EQ(saved["general"], (Attrs { { "mtfriendly", "1" } }));
    EXPECT_EQ(saved["video"], (Attrs { { "number_of_screens", "1" } }));
    EXPECT_EQ(saved["screen"],
        (Attrs { { "title", "Tolvanex DAD Application" }, { "status", "1" }, { "driver", "1" }, { "mode", "0" },
            { "vsync", "0" }, { "border", "1" }, { "position_x", "805240832" }, { "position_y", "805240832" },
            { "width", "800" }, { "height", "600" }, { "logical_presentation_mode", "0" } }));
    EXPECT_EQ(saved["audio"],
        (Attrs { { "status", "1" }, { "driver", "0" }, { "frequency", "44100" }, { "sampling", "32784" },
            { "mode", "2" }, { "master_volume", "1" }, { "music_volume", "1" }, { "sfx_volume", "1" },
            { "voice_volume", "1" }, { "custom_volume", "1" } }));
    EXPECT_EQ(saved.size(), 4u);

    // The game then applies it.
    ASSERT_EQ(config().load(archivePath, "player"), 0);
    EXPECT_EQ(config().get(0)->getWidth(), 800);
    EXPECT_EQ(config().get(0)->getTitle(), "Tolvanex DAD Application");
}

TEST_F(SetupTest, OkWithoutASavedConfigurationAsksFirst)
{
    int boxes = 0;
    // Waits for the question, then answers it with `key`.
    const auto answer = [&](SDL_Keycode key) {
        // key is captured by value because answer's parameter is gone by the time the step runs;
        // boxes and the fixture belong to the test's scope, which outlives run.
        return [&, key] {
            const int focus = gui().getPanelFocus();
            if (focus == dialog().panelGeneral)
                return false;
            EXPECT_EQ(panel(focus).getScreen(), dialog().screenId) << "the question is asked on the dialog";
            ++boxes;
            return pushKey(key);
        };
    };
    const int result = run({
        [&] { return pushKey('o'); },
        answer('n'), // No: back to the dialog
        [&] { return gui().getPanelFocus() == dialog().panelGeneral; },
        [&] { return pushKey('o'); },
        answer('y'),
    });
    // Answering 'y' ends the dialog with CFG_SETUP_EXIT rather than RUN and writes no block.
    EXPECT_EQ(result, CFG_SETUP_EXIT);
    EXPECT_EQ(boxes, 2);
    EXPECT_FALSE(xmls().exist(archivePath, "player")) << "nothing was saved";
}

TEST_F(SetupTest, ClickingATabBringsItsPanelUp)
{
    // With the override on, the platform's mouse state comes from setMouseState rather than the
    // real pointer; the test turns it off again at its end.
    TvzPlatform::setMouseOverride(true);
    // The Audio tab's middle, on the dialog's window.
    const float x = 160 + 65 / 2;
    const float y = 98 + 18 / 2;
    // Both the platform's mouse state and the queued event carry the position and buttons, so the
    // click is seen whichever of them the GUI reads.
    const auto mouse = [&](Uint32 type, Uint32 buttons) {
        SDL_Window* window = dialog().screen->getWindow();
        TvzPlatform::setMouseState(window, x, y, buttons);
        SDL_Event e = mouseEvent(window, type, x, y);
        SDL_PushEvent(&e);
        return true;
    };
    const int result = run({
        [&] { return mouse(SDL_EVENT_MOUSE_MOTION, 0); },
        [&] { return mouse(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LMASK); },
        [&] { return mouse(SDL_EVENT_MOUSE_BUTTON_UP, 0); },
        [&] { return gui().getPanelFocus() == dialog().panelAudio; },
        [&] {
            EXPECT_EQ(widget(dialog().panelMain, 0x1002).getValue(), 1);
            // Selecting the Audio tab cleared the first tab, which belongs to the same group.
            EXPECT_EQ(widget(dialog().panelMain, 0x1000).getValue(), 0) << "the tabs are one radio group";
            return pushKey('q');
        },
    });
    TvzPlatform::setMouseOverride(false);
    EXPECT_EQ(result, CFG_SETUP_EXIT);
}

TEST_F(SetupTest, EveryWayOutExitsWithoutSaving)
{
    // Each case is a one-step script that leaves the dialog another way; every one must end with
    // CFG_SETUP_EXIT and the dialog's screen removed.
    struct Case {
        const char* label;
        Step leave;
    };
    const Case cases[] = {
        { "key q", [&] { return pushKey('q'); } },
        { "the Exit button's key", [&] { return pushKey('e'); } },
        { "the Exit button", [&] { return act(dialog().panelMain, 0x1005, 0); } },
        { "quit", [&] { return pushQuit(); } },
        { "window closed",
            [&] {
                SDL_Event e;
                SDL_zero(e);
                e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
                e.window.windowID = SDL_GetWindowID(dialog().screen->getWindow());
                SDL_PushEvent(&e);
                return true;
            } },
        { "window hidden", [&] { return dialog().screen->hide(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(run({ c.leave }), CFG_SETUP_EXIT);
        EXPECT_EQ(config().getCount(), 1);
        // Events left in the queue after the dialog ended, such as a key's release, are drained so
        // they cannot reach the next case's dialog.
        SDL_Event left;
        while (SDL_PollEvent(&left)) { }
    }
    EXPECT_FALSE(xmls().exist(archivePath, "player"));
}

TEST_F(SetupTest, StoredSettingsShowOnWidgetsAndChangesAreSaved)
{
    // The default screen sits between two other named screens, which the save must keep as they
    // were.
    storeConfig("<tvz_config version=\"10\"><general mtfriendly=\"0\"/><video number_of_screens=\"3\">"
                "<screen name=\"hud\" width=\"1\" height=\"2\"/>"
                "<screen name=\"default\" title=\"My game\" status=\"9\" driver=\"3\" mode=\"1\" vsync=\"1\" "
                "border=\"0\" position_x=\"5\" position_y=\"6\" width=\"1280\" height=\"720\" "
                "logical_presentation_mode=\"2\"/>"
                "<screen name=\"map\" width=\"3\" height=\"4\"/></video>"
                "<audio status=\"1\" driver=\"2\" frequency=\"48000\" sampling=\"8\" mode=\"1\" master_volume=\"5\" "
                "music_volume=\"0.5\" sfx_volume=\"1\" voice_volume=\"1\" custom_volume=\"1\"/></tvz_config>");
    const auto value = [&](int panelId, int id) { return widget(panelId, id).getValue(); };
    const int result = run({
        [&] {
            const int video = dialog().panelVideo;
            const int audio = dialog().panelAudio;
            // The first frame shows the stored values. Driver 3 selects radio 0x3001, 1280x720
            // selects its resolution, mode 1 selects desktop fullscreen, a master gain of 5 sits
            // at the slider's end and 0.5 at 32, and mtfriendly 0 leaves the General checkbox
            // clear.
            EXPECT_EQ(value(video, 0x3001), 1) << "opengles2 shows as software";
            EXPECT_EQ(value(video, 0x3010), 0);
            EXPECT_EQ(value(video, 0x3011), 1) << "1280x720";
            EXPECT_EQ(value(video, 0x3018), 1) << "desktop fullscreen";
            EXPECT_EQ(value(video, 0x3016), 0) << "the radio group keeps one choice";
            EXPECT_EQ(value(video, 0x3019), 1);
            EXPECT_EQ(value(audio, 0x4007), 1);
            EXPECT_EQ(value(audio, 0x4002), 1);
            for (int channel : { 0x4008, 0x4009, 0x4010 })
                EXPECT_EQ(value(audio, channel), 0) << "mode 1 has no radio";
            EXPECT_EQ(value(audio, 0x4011), 127) << "a gain of 5 shows at the end";
            EXPECT_EQ(value(audio, 0x4013), 32);
            EXPECT_EQ(value(dialog().panelGeneral, 0x2003), 0);
            // The switch to the Video tab comes first; the next step waits until that panel has
            // focus.
            return act(dialog().panelMain, kVideoTab, 1);
        },
        [&] { return gui().getPanelFocus() == dialog().panelVideo; },
        [&] {
            // All five changes are made in one frame; each act returns true, and the last one's
            // result ends the step.
            act(dialog().panelVideo, 0x3002, 1); // OpenGL
            act(dialog().panelVideo, 0x3014, 1); // 3840x2160
            act(dialog().panelAudio, 0x4015, 96); // SFX
            act(dialog().panelAudio, 0x4017, 1); // Voice
            return act(dialog().panelGeneral, 0x2003, 1); // multitasking friendly, stored as 0
        },
        [&] {
            // Choosing OpenGL cleared the radio that the stored driver had set.
            EXPECT_EQ(value(dialog().panelVideo, 0x3001), 0) << "the radio group keeps one choice";
            return act(dialog().panelAudio, kAudioBox, 0);
        },
        [&] {
            // The widgets deactivate a frame or more after the action, so this step waits for one
            // of them before checking the rest.
            if (widget(dialog().panelAudio, 0x4002).getState() != WS_DEACTIVATED)
                return false;
            for (int id : { 0x4002, 0x4005, 0x4010, 0x4011, 0x4019 })
                EXPECT_EQ(widget(dialog().panelAudio, id).getState(), WS_DEACTIVATED) << std::hex << id;
            EXPECT_EQ(widget(dialog().panelAudio, 0x4012).getState(), WS_NORMAL) << "captions keep their state";
            return pushKey('s');
        },
        [&] { return pushKey('o'); },
    });
    EXPECT_EQ(result, CFG_SETUP_RUN);
    auto saved = stored();
    // The save keeps number_of_screens, both other screens, and the default screen's title,
    // status, mode, position and presentation values as stored; only the driver (OpenGL, written
    // as 2) and the resolution change. In audio, status becomes 0, the SFX slider at 96 is written
    // as a gain of 1.5, and the master gain stays 5.
    EXPECT_EQ(saved["video"]["number_of_screens"], "3");
    EXPECT_EQ(saved["screen hud"]["width"], "1") << "other screens stay as they were";
    EXPECT_EQ(saved["screen map"]["height"], "4");
    using Attrs = std::map<std::string, std::string>;
    EXPECT_EQ(saved["screen"],
        (Attrs { { "title", "My game" }, { "status", "9" }, { "driver", "2" }, { "mode", "1" }, { "vsync", "1" },
            { "border", "0" }, { "position_x", "5" }, { "position_y", "6" }, { "width", "3840" }, { "height", "2160" },
            { "logical_presentation_mode", "2" } }));
    EXPECT_EQ(saved["general"]["mtfriendly"], "1") << "a checked box gives a delay";
    EXPECT_EQ(saved["audio"],
        (Attrs { { "status", "0" }, { "driver", "0" }, { "frequency", "48000" }, { "sampling", "8" }, { "mode", "1" },
            { "master_volume", "5" }, { "music_volume", "0.5" }, { "sfx_volume", "1.5" }, { "voice_volume", "0" },
            { "custom_volume", "1" } }));
}

TEST_F(SetupTest, ConfigurationLoadedAtStartLetsOkRun)
{
    // A minimal configuration with general, video and audio sections is enough for OK to start the
    // game without a question.
    storeConfig("<tvz_config><general/><video><screen name=\"default\" width=\"1024\" height=\"768\"/></video>"
                "<audio/></tvz_config>");
    LogCapture log(main().ILogMgr()->get(0)[0], LL_INFO);
    EXPECT_EQ(run({ [&] { return pushKey('o'); } }), CFG_SETUP_RUN) << "no question: a configuration is stored";
    // The stored 1024x768 is reported as unsupported, yet the block keeps it, because OK writes
    // nothing.
    EXPECT_NE(log.text().find("resolution set on player (1024x768) is not supported"), std::string::npos);
    EXPECT_EQ(stored()["screen"]["width"], "1024") << "OK saves nothing";
}

TEST_F(SetupTest, DamagedOrForeignBlocksAreNeitherReadNorOverwritten)
{
    // No audio section: nothing of it is taken, and OK still asks.
    storeConfig("<tvz_config><general mtfriendly=\"0\"/><video><screen name=\"default\" width=\"1280\" "
                "height=\"720\"/></video></tvz_config>");
    int asked = 0;
    EXPECT_EQ(run({
                  [&] {
                      // Because the block lacks an audio section, none of it is read: the checkbox
                      // shows its default checked state despite mtfriendly 0, and the resolution
                      // is the layout's.
                      EXPECT_EQ(widget(dialog().panelGeneral, 0x2003).getValue(), 1);
                      EXPECT_EQ(widget(dialog().panelVideo, 0x3010).getValue(), 1) << "the layout's 800x600";
                      return pushKey('o');
                  },
                  [&] {
                      // Waits for the question that OK raises when no usable configuration was
                      // read; 'y' then ends the dialog.
                      if (gui().getPanelFocus() == dialog().panelGeneral)
                          return false;
                      ++asked;
                      return pushKey('y');
                  },
              }),
        CFG_SETUP_EXIT);
    EXPECT_EQ(asked, 1);

    // A block of that name that is no configuration is the game's: Save leaves it alone.
    storeConfig("<gamedata level=\"3\"/>");
    EXPECT_EQ(run({ [&] { return pushKey('s'); }, [&] { return pushKey('q'); } }), CFG_SETUP_EXIT);
    const int id = xmls().load(archivePath, "player");
    ASSERT_GT(id, 0);
    EXPECT_TRUE(xmls().get(id)->nodePointTo(1, "gamedata"));
    EXPECT_EQ(xmls().get(id)->getAttributeInt("level", 0), 3);
    EXPECT_FALSE(xmls().get(id)->nodeChild()) << "nothing was written into it";
    xmls().close(id);
}

TEST_F(SetupTest, StoredBlocksAreReadWithTheirCodes)
{
    struct Case {
        const char* label;
        const char* block; // the block read
        std::string body; // stored as "player"
        int code;
        int vsync, audioStatus, mtFriendly; // the settings afterwards
    };
    // The values are out of range: vsync 7 and audio status -2 are read as on (1), and mtfriendly
    // 300 is clamped to 255.
    const std::string onOff = "<tvz_config><general mtfriendly=\"300\"/><video><screen name=\"default\" "
                              "vsync=\"7\"/></video><audio status=\"-2\"/></tvz_config>";
    const Case cases[] = {
        { "foreign root", "player", "<gamedata level=\"3\"/>", CFG_BAD_DOCUMENT, 0, 0, 7 },
        { "no audio", "player", "<tvz_config><general mtfriendly=\"9\"/><video/></tvz_config>", CFG_BAD_DOCUMENT, 0, 0,
            7 },
        { "no such block", "absent", onOff, -1, 0, 0, 7 },
        { "on-off values and delay clamped", "player", onOff, 0, 1, 1, 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        storeConfig(c.body);
        // The fields are preset before each read, so a read that rejects the block shows by
        // leaving them at 0, 0 and 7.
        dialog().vsync = 0;
        dialog().audioStatus = 0;
        dialog().mtFriendly = 7;
        const int id = archives().load(archivePath);
        ASSERT_GT(id, 0);
        // A block with a foreign root or without an audio section gives CFG_BAD_DOCUMENT and
        // changes nothing; a block missing from the archive gives -1.
        EXPECT_EQ(dialog().loadConfig(c.block, id), c.code);
        EXPECT_EQ(dialog().vsync, c.vsync);
        EXPECT_EQ(dialog().audioStatus, c.audioStatus);
        EXPECT_EQ(dialog().mtFriendly, c.mtFriendly);
        archives().close(id);
    }
    EXPECT_EQ(xmls().getCount(), 0) << "every document read was closed";

    // Saved back, the switches stay switches.
    const int id = archives().load(archivePath);
    ASSERT_GT(id, 0);
    ASSERT_EQ(dialog().saveConfig("player", id), 0);
    archives().close(id);
    auto saved = stored();
    EXPECT_EQ(saved["screen"]["vsync"], "1");
    EXPECT_EQ(saved["audio"]["status"], "1");
}

TEST_F(SetupTest, InitWithoutALayoutClosesWhatItMade)
{
    // loadOrCreate makes the archive file, since nothing has been stored in it yet.
    const int id = archives().loadOrCreate(archivePath);
    ASSERT_GT(id, 0);
    ASSERT_EQ(dialog().loadDefaultResources(), 0);
    // With layout argument 0, init has already made the dialog's screen when it fails with
    // CFG_SETUP_NO_LAYOUT; close then removes that screen together with the sprites.
    EXPECT_EQ(dialog().init(0, id), SetupMgr::CFG_SETUP_NO_LAYOUT);
    EXPECT_EQ(config().getCount(), 2) << "the dialog's screen was made first";
    dialog().close();
    EXPECT_EQ(config().getCount(), 1);
    EXPECT_EQ(main().ISpriteMgr()->getCount(), 0);
    EXPECT_EQ(dialog().screen, nullptr);
    archives().close(id);
}

TEST_F(SetupTest, CustomLayoutShapesTheDialog)
{
    // Nine changes reach the built-in layout: four root attributes, four main-panel widgets and
    // the custom-volume state. Each missing resource is logged as a warning, and the dialog still
    // runs; the Video tab's state 0 leaves it without a Video panel.
    storeLayout("<tvz_setup title=\"My setup\" cursor=\"no-cursor\" icon_img=\"no-icon\" "
                "font=\"no-font\"><main><wgTabsVideo state=\"0\"/><wgSave name=\"no-such-sprite\"/>"
                "<wgOK state=\"0\"/><wgExit state=\"0\"/></main>"
                "<audio><wgVolumeCustom state=\"5\"/></audio></tvz_setup>");
    LogCapture log(main().ILogMgr()->get(0)[0], LL_INFO);
    const int result = run({
                               [&] {
                                   EXPECT_EQ(dialog().screen->getTitle(), "My setup");
                                   // A Video panel id of 0 means the panel was not made.
                                   EXPECT_EQ(dialog().panelVideo, 0);
                                   EXPECT_EQ(widget(dialog().panelAudio, 0x4019).status(), WST_SHOWN)
                                       << "a custom state 5 arrives as 1";
                                   EXPECT_EQ(widget(dialog().panelMain, 0x1004).getState(), WS_DEACTIVATED);
                                   // With OK deactivated its key still answers, once.
                                   return pushKey('s');
                               },
                               [&] { return pushKey('o'); },
                           },
        "layout");
    EXPECT_EQ(result, CFG_SETUP_RUN);
    EXPECT_NE(log.text().find("custom setup applied 9 modifications"), std::string::npos) << log.text();
    for (const char* warning : { "could not load custom setup widget sprite 'no-such-sprite'",
             "could not load custom setup cursor 'no-cursor'", "could not load custom setup icon image 'no-icon'",
             "could not load custom setup font 'no-font'" })
        EXPECT_NE(log.text().find(warning), std::string::npos) << warning;
    // Without a Video panel the saved screen size is 320x200, not the 800x600 a built-in first run
    // saves.
    EXPECT_EQ(stored()["screen"]["width"], "320") << "no Video panel";
    EXPECT_EQ(stored()["screen"]["height"], "200");

    // A layout block that does not exist is logged, and the dialog still opens and can be left
    // with 'q'.
    EXPECT_EQ(run({ [&] { return pushKey('q'); } }, "missing"), CFG_SETUP_EXIT);
    EXPECT_NE(log.text().find("custom setup 'missing' from"), std::string::npos);
}

TEST_F(SetupTest, LayoutMergeChangesOnlyWhatTheBuiltInLayoutHas)
{
    // Each case merges one custom layout into a fresh built-in one, then checks mergeXML's count
    // and one attribute afterwards.
    struct Case {
        const char* label;
        std::string custom;
        int count;
        const char* section;
        const char* node; // null: the root
        const char* attribute;
        const char* merged; // null: the attribute is absent
    };
    // Only nodes and attributes the built-in layout has are changed. A root title counts even when
    // unchanged, while other values count only when they differ. Numbers are taken as integers:
    // "0.5" becomes 0, and "1.5" equals the built-in "1.0", which is left alone. 16777217 (2^24 +
    // 1, which a float cannot hold) stays exact, -1e12 is clamped to the int minimum, and "loud"
    // reads as 0.
    const Case cases[] = {
        { "another root", "<other title=\"X\"/>", 0, nullptr, nullptr, "title", "Setup" },
        { "root title", "<tvz_setup title=\"X\"/>", 1, nullptr, nullptr, "title", "X" },
        { "root title unchanged still counts", "<tvz_setup title=\"Setup\"/>", 1, nullptr, nullptr, "title", "Setup" },
        { "state 5 arrives as 1", "<tvz_setup><audio><wgVolumeCustom state=\"5\"/></audio></tvz_setup>", 1, "audio",
            "wgVolumeCustom", "state", "1" },
        { "state 0 deactivates", "<tvz_setup><main><wgSave state=\"0\"/></main></tvz_setup>", 1, "main", "wgSave",
            "state", "0" },
        { "equal value counts nothing", "<tvz_setup><main><wgSave x=\"44\"/></main></tvz_setup>", 0, "main", "wgSave",
            "x", "44" },
        { "attribute the node lacks", "<tvz_setup><main><wgSave value=\"3\"/></main></tvz_setup>", 0, "main", "wgSave",
            "value", nullptr },
        { "fraction cut", "<tvz_setup><audio><wgVolumeMusic value=\"0.5\"/></audio></tvz_setup>", 1, "audio",
            "wgVolumeMusic", "value", "0" },
        { "same integer part", "<tvz_setup><audio><wgVolumeMusic value=\"1.5\"/></audio></tvz_setup>", 0, "audio",
            "wgVolumeMusic", "value", "1.0" },
        { "whole value", "<tvz_setup><audio><wgVolumeMusic value=\"2\"/></audio></tvz_setup>", 1, "audio",
            "wgVolumeMusic", "value", "2" },
        { "large integer exact", "<tvz_setup><main><wgSave x=\"16777217\"/></main></tvz_setup>", 1, "main", "wgSave",
            "x", "16777217" },
        { "beyond the int range", "<tvz_setup><main><wgSave x=\"-1e12\"/></main></tvz_setup>", 1, "main", "wgSave", "x",
            "-2147483648" },
        { "no number", "<tvz_setup><audio><wgVolumeMusic value=\"loud\"/></audio></tvz_setup>", 1, "audio",
            "wgVolumeMusic", "value", "0" },
        { "unknown node", "<tvz_setup><main><wgNew x=\"1\"/></main></tvz_setup>", 0, "main", "wgNew", "x", nullptr },
        { "text and resolution",
            "<tvz_setup><video><wgResolution6 width=\"640\" height=\"480\" text=\"VGA\"/>"
            "</video></tvz_setup>",
            3, "video", "wgResolution6", "width", "640" },
        { "section attributes", "<tvz_setup><general x=\"1\" y=\"115\"/></tvz_setup>", 1, "general", nullptr, "x",
            "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The built-in layout is loaded fresh for each case because mergeXML changes it in place.
        const int builtIn
            = xmls().loadFromBuffer(tvz_defaultSetup_xml, int(tvz_defaultSetup_xml_size), "@tvz/xml/DefaultSetup");
        ASSERT_GT(builtIn, 0);
        const std::string text = "<?xml version=\"1.0\"?>" + c.custom;
        const int custom = xmls().loadFromBuffer(text.data(), int(text.size()), "custom");
        ASSERT_GT(custom, 0);
        // mergeXML returns the number of changes it made to the built-in document.
        EXPECT_EQ(SetupMgr::mergeXML(builtIn, custom), c.count);
        XML& merged = *xmls().get(builtIn);
        // With no section, the root is checked; with a section but no node, the section's own
        // attributes are checked.
        if (!c.section)
            ASSERT_TRUE(merged.nodePointTo(1, "tvz_setup"));
        else if (!c.node)
            ASSERT_TRUE(merged.nodePointTo(2, "tvz_setup", c.section));
        else if (!merged.nodePointTo(3, "tvz_setup", c.section, c.node))
            merged.nodePointTo(1, nullptr);
        if (c.merged)
            EXPECT_EQ(std::string(merged.getAttributeString(c.attribute, "").c_str()), c.merged);
        else
            EXPECT_FALSE(merged.hasAttribute(c.attribute));
        xmls().close(0);
    }
}

TEST_F(SetupTest, EntryPointsOpenOnlyWhatTheyAreGiven)
{
    // setup also takes an archive id. Both 0 and an id that names no open archive end at once with
    // CFG_SETUP_EXIT and make no screen.
    EXPECT_EQ(config().setup("player", 0, ""), CFG_SETUP_EXIT);
    EXPECT_EQ(config().setup("player", 0x02000099, ""), CFG_SETUP_EXIT) << "no such archive";
    EXPECT_EQ(config().getCount(), 1);

    // An empty path is "setup.cdc" in the working folder, made when missing and closed after.
    const std::filesystem::path before = std::filesystem::current_path();
    // The working folder is switched to the temp folder so "setup.cdc" is made there. Only EXPECTs
    // run between the switch and the restore, so a failure cannot skip putting the folder back.
    std::filesystem::current_path(m_dir.path());
    quitOnFirstFrame();
    EXPECT_EQ(config().setup("player", "", ""), CFG_SETUP_EXIT);
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "setup.cdc"));
    // The archive that the dialog opened from a path is closed again.
    EXPECT_EQ(archives().getCount(), 0);

    // On an archive the game holds open, the archive stays open.
    const int id = archives().load(es((m_dir.path() / "setup.cdc").string()));
    ASSERT_GT(id, 0);
    quitOnFirstFrame();
    EXPECT_EQ(config().setup("player", id, ""), CFG_SETUP_EXIT);
    // An archive passed by id was opened by the caller and stays open after the dialog ends.
    EXPECT_NE(archives().get(id), nullptr);
    archives().close(id);
}

} // namespace
