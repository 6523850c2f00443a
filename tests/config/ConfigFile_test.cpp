// Configuration files: what a save writes (order and values), what a load applies to screens and to
// the audio device, and what it refuses.
#include "config/ConfigFilePrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "AudioTrack.h"
#include "XML.h"
#include "graphics/ConfigMgrPrivate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <map>
#include <memory>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using EString = Tolvanex::string;
// Builds the engine's string type from the C string of s, so paths built as std::string can be
// passed to ConfigMgr, XMLMgr and ArchiveMgr calls.
EString es(const std::string& s) { return EString(s.c_str()); }

// Each test gets its own HeadlessEngine and temporary directory. config(), engine() and xmls()
// always reach the engine held at the time of the call, so they still work after restartEngine
// replaces it.
class ConfigFileTest : public ::testing::Test
{
protected:
    // A fresh engine per test keeps screens, frame delay, audio device and open documents from
    // leaking into the next test.
    void SetUp() override { m_engine = std::make_unique<HeadlessEngine>(); }
    // Destroys the engine while m_dir still exists. m_dir is declared first, so it outlives the
    // engine in any case.
    void TearDown() override { m_engine.reset(); }

    ConfigMgr& config() { return m_engine->config(); }
    HeadlessEngine& engine() { return *m_engine; }
    // Tests use this manager to hold, count and close XML documents around config loads and saves,
    // and to check that a load leaves no document open.
    XMLMgr& xmls() { return *m_engine->main().IXMLMgr(); }
    // A brand-new engine, as a game that starts again and loads what it saved.
    void restartEngine()
    {
        // Resetting first destroys the old engine before the new one is built. Assigning
        // make_unique directly would construct the new engine while the old one is still alive.
        m_engine.reset();
        m_engine = std::make_unique<HeadlessEngine>();
    }
    // The attribute names of the first element `element` in the XML text, in written order.
    static std::vector<std::string> attributeOrder(const std::string& text, const std::string& element)
    {
        std::vector<std::string> names;
        // The trailing space skips elements written without attributes, such as <general/>, and
        // longer names that share the prefix.
        const size_t start = text.find("<" + element + " ");
        if (start == std::string::npos)
            return names;
        // The tag runs up to but not including the next '>'. For <screen name="a" title="b"/> it
        // is <screen name="a" title="b"/ . If no '>' follows, find gives npos and substr keeps the
        // rest of the text.
        const std::string tag = text.substr(start, text.find('>', start) - start);
        // Every name="value" pair; values hold no quote here.
        size_t eq = tag.find("=\"");
        while (eq != std::string::npos) {
            size_t begin = eq;
            // Walks back from the = to the previous space, so names must be separated by spaces,
            // not tabs or newlines. For name="a", eq sits just after name and the walk stops at
            // the space before it, giving "name".
            while (begin > 0 && tag[begin - 1] != ' ')
                --begin;
            names.push_back(tag.substr(begin, eq - begin));
            const size_t close = tag.find('"', eq + 2);
            // The next search starts past the value's closing quote, so an =" inside a value is
            // never taken for a name. With no closing quote the loop ends.
            eq = close == std::string::npos ? close : tag.find("=\"", close + 1);
        }
        return names;
    }
    EString writeDocument(const std::string& body)
    {
        // Every call writes the same doc.xml and replaces the previous document, so a caller must
        // load the returned path before writing the next one.
        const std::string path = m_dir.file("doc.xml");
        // Only the XML declaration is added; body must hold the root element itself.
        writeFile(path, "<?xml version=\"1.0\"?>\n" + body);
        return es(path);
    }
    // Names a file in the temporary directory without creating it, so it also serves for paths
    // that must not exist.
    EString path(const char* name) const { return es(m_dir.file(name)); }

    TempDir m_dir;

private:
    std::unique_ptr<HeadlessEngine> m_engine;
};

// Snapshot of everything a config file stores for a screen. The defaulted == compares all of it at
// once, and << lets gtest print both sides of a mismatch. stateOf fills it by aggregate
// initialisation, so the field order here must match the order of values there.
struct ScreenState {
    std::string title;
    int status, driver, mode;
    bool vsync, border;
    int x, y, w, h, presentation;
    bool operator==(const ScreenState&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ScreenState& s)
    {
        return out << s.title << " status " << s.status << " driver " << s.driver << " mode " << s.mode << " vsync "
                   << s.vsync << " border " << s.border << " at " << s.x << "," << s.y << " " << s.w << "x" << s.h
                   << " presentation " << s.presentation;
    }
};

ScreenState stateOf(const Screen& screen)
{
    // Only the mode is wanted: the null pointers skip the logical width and height. The mode is
    // stored as an int so states compare as plain numbers.
    SDL_RendererLogicalPresentation presentation {};
    screen.getLogicalPresentation(nullptr, nullptr, &presentation);
    return { screen.getTitle().c_str(), screen.status(), screen.getDriver(), screen.getMode(), screen.getVSync(),
        screen.getBorder(), screen.getX(), screen.getY(), screen.getWidth(), screen.getHeight(), int(presentation) };
}

// Sets every saved setting to a value that differs from its default, checks the written XML, then
// loads it back three ways into a restarted engine.
TEST_F(ConfigFileTest, SaveWritesEveryAttributeInOrderAndALoadRestoresThem)
{
    // Screen 0 is the one the engine starts with; the saved file names it "default".
    Screen& main = *config().get(0);
    main.setTitle("Main window");
    main.setDriver(CRD_VULKAN);
    main.setMode(CSM_FULLSCREEN_EXCLUSIVE);
    main.setVSync(true);
    main.setBorder(false);
    main.setPosition(40, 50);
    main.setSize(1024, 768);
    main.setLogicalPresentation(320, 200, SDL_LOGICAL_PRESENTATION_INTEGER_SCALE);
    // create returns the new screen's id, which get turns into the Screen.
    Screen& map = *config().get(config().create("map", 0));
    map.setTitle("Map");
    map.setDriver(CRD_SOFTWARE);
    map.setPosition(10, 20);
    map.setSize(300, 200);
    ASSERT_TRUE(map.show());
    // The dialog's own screen exists at save time, but the checks below expect it to be left out
    // of the file.
    ASSERT_GT(config().create("TVZ Setup", 0), 0);
    config().setFrameDelay(7);
    ASSERT_TRUE(config().audioInit(CAF_48000, CAS_F32, eConfigAudioMode(5)));
    config().audioSetMasterGain(1.5f);
    // Going by the expected audio line, tag 1 is written as music_volume and tag 8 as
    // custom_volume, and tags left alone are saved as 1.
    config().audioSetTagGain(eAudioTrackTag(1), 0.25f);
    config().audioSetTagGain(eAudioTrackTag(8), 2.0f);
    // States are captured after every setter and before the saves, so they hold what the engine
    // really kept, which is what a load must reproduce. The map is looked up by name because a
    // restarted engine may give it another id.
    const std::map<std::string, ScreenState> saved
        = { { "default", stateOf(main) }, { "map", stateOf(*config().get(int(config().impl().checkName("map")))) } };

    const EString file = path("game.xml");
    const EString archive = path("game.cdc");
    // Two saves of the same settings. An empty block name writes a plain XML file, and "player"
    // writes a block of that name into the archive file. Both return 0 on success.
    ASSERT_EQ(config().save(file, ""), 0);
    ASSERT_EQ(config().save("player", archive), 0);

    const std::string text = readFile(file.c_str());
    using Names = std::vector<std::string>;
    EXPECT_EQ(attributeOrder(text, "tvz_config"), (Names { "version", "last_update" }));
    EXPECT_NE(text.find("<tvz_config version=\"10\""), std::string::npos);
    EXPECT_NE(text.find("<!--Tolvanex DAD Config file - "), std::string::npos) << "the comment leads the root";
    EXPECT_LT(text.find("<!--"), text.find("<general"));
    EXPECT_NE(text.find("<general mtfriendly=\"7\"/>"), std::string::npos);
    // Only two screens are counted although three exist, because the "TVZ Setup" screen is not
    // written at all.
    EXPECT_NE(text.find("<video number_of_screens=\"2\">"), std::string::npos) << "the dialog's screen is never saved";
    EXPECT_EQ(text.find("TVZ Setup"), std::string::npos);
    EXPECT_EQ(attributeOrder(text, "screen"),
        (Names { "name", "title", "status", "driver", "mode", "vsync", "border", "position_x", "position_y", "width",
            "height", "logical_presentation_mode" }));
    EXPECT_EQ(attributeOrder(text, "audio"),
        (Names { "status", "driver", "frequency", "sampling", "mode", "master_volume", "music_volume", "sfx_volume",
            "voice_volume", "custom_volume" }));
    // The whole element is matched at once, so a change in how values are formatted (1.5, 1,
    // 48000) or in attribute order shows up here.
    EXPECT_NE(text.find("<audio status=\"1\" driver=\"0\" frequency=\"48000\" sampling=\"33056\" mode=\"5\" "
                        "master_volume=\"1.5\" music_volume=\"0.25\" sfx_volume=\"1\" voice_volume=\"1\" "
                        "custom_volume=\"2\"/>"),
        std::string::npos)
        << text;

    struct Source {
        const char* label;
        // Takes the ConfigMgr as a parameter instead of capturing it, because restartEngine
        // replaces the engine between sources. The lambdas capture only the two paths.
        std::function<int(ConfigMgr&)> load;
    };
    const Source sources[] = {
        { "plain file", [&](ConfigMgr& c) { return c.loadFromFile(file); } },
        { "archive file", [&](ConfigMgr& c) { return c.load(archive, "player"); } },
        { "open archive",
            [&](ConfigMgr& c) {
                // Main::Instance() reaches the engine that restartEngine just built. The archive
                // is closed after the load so it is not left open.
                ArchiveMgr& archives = *Main::Instance()->IArchiveMgr();
                const int id = archives.load(archive);
                const int result = c.load(id, "player");
                archives.close(id);
                return result;
            } },
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.label);
        // A fresh engine makes sure every checked value comes from the file and not from the setup
        // above, which is still in memory.
        restartEngine();
        ASSERT_EQ(source.load(config()), 0);
        // Loading reuses the existing default screen and creates the map by its name, so exactly
        // two screens exist.
        EXPECT_EQ(config().getCount(), 2) << "'map' made by name, 'default' reused";
        for (const auto& [name, state] : saved) {
            SCOPED_TRACE(name);
            const uint32_t id = config().impl().checkName(es(name));
            ASSERT_NE(id, 0u);
            EXPECT_EQ(stateOf(*config().get(int(id))), state);
        }
        EXPECT_EQ(config().getFrameDelay(), 7);
        eConfigAudioFreq freq {};
        eConfigAudioSample sample {};
        eConfigAudioMode mode {};
        ASSERT_TRUE(config().audioStatus(&freq, &sample, &mode));
        EXPECT_EQ(freq, CAF_48000);
        EXPECT_EQ(sample, CAS_F32);
        EXPECT_EQ(mode, 5);
        EXPECT_FLOAT_EQ(config().audioGetMasterGain(), 1.5f);
        EXPECT_FLOAT_EQ(config().audioGetTagGain(eAudioTrackTag(1)), 0.25f);
        // Tag 2 was never set, so after a load it must still read 1.
        EXPECT_FLOAT_EQ(config().audioGetTagGain(eAudioTrackTag(2)), 1.0f);
        EXPECT_FLOAT_EQ(config().audioGetTagGain(eAudioTrackTag(8)), 2.0f);
    }
}

TEST_F(ConfigFileTest, SavedBlockTakesTheGivenNameEvenWhenADocumentHoldsIt)
{
    // An open document named like the block cannot hand its name over; the block is still named
    // as asked and loads back.
    const int holder = xmls().create("player", 0);
    ASSERT_GT(holder, 0);
    const EString archive = path("names.cdc");
    config().setFrameDelay(9);
    ASSERT_EQ(config().save("player", archive), 0);
    // The archive holds no block under the root element's name; the save used only the name it was
    // given.
    EXPECT_FALSE(xmls().exist(archive, "tvz_config"));
    // Cleared so the check after the load shows that the 9 came from the archive.
    config().setFrameDelay(0);
    xmls().close(holder); // a load names its document after the block
    EXPECT_EQ(config().load(archive, "player"), 0);
    EXPECT_EQ(config().getFrameDelay(), 9);
}

TEST_F(ConfigFileTest, SaveReportsWhatCouldNotBeWritten)
{
    // A document already open under the root element's name stops the save from opening its own.
    // The save reports this as CFG_NO_DOCUMENT.
    ASSERT_GT(xmls().create("tvz_config", 0), 0);
    EXPECT_EQ(config().save(path("a.xml"), ""), CFG_NO_DOCUMENT) << "no document of that name can be made";
    xmls().close(0);
    // A plain file named "file" makes "file/inside.xml" impossible to create, so the write fails
    // and the save returns a negative code.
    writeFile(m_dir.file("file"), "x");
    EXPECT_LT(config().save(path("file") + "/inside.xml", ""), 0) << "a path under a plain file";
}

TEST_F(ConfigFileTest, DamagedOrForeignDocumentsChangeNothing)
{
    const std::string screen = "<screen name=\"default\" title=\"Changed\" width=\"640\" height=\"480\"/>";
    // Applying this would change the default title and size and create an "extra" screen. Any
    // change made before the refusal therefore shows in the checks below.
    const std::string screens = "<video>" + screen + "<screen name=\"extra\"/></video>";
    struct Case {
        const char* label;
        std::string body;
        int code;
    };
    // Each document either has another root or lacks one of the three sections as a direct child
    // of tvz_config. The last case has all three, but one level too deep.
    const Case cases[] = {
        { "another root", "<other><general mtfriendly=\"3\"/>" + screens + "<audio status=\"0\"/></other>",
            CFG_BAD_DOCUMENT },
        { "no general", "<tvz_config>" + screens + "<audio status=\"0\"/></tvz_config>", CFG_BAD_DOCUMENT },
        { "no video", "<tvz_config><general mtfriendly=\"3\"/><audio status=\"0\"/></tvz_config>", CFG_BAD_DOCUMENT },
        { "no audio", "<tvz_config><general mtfriendly=\"3\"/>" + screens + "</tvz_config>", CFG_BAD_DOCUMENT },
        { "sections nested too deep",
            "<tvz_config><x><general mtfriendly=\"3\"/>" + screens + "<audio status=\"0\"/></x></tvz_config>",
            CFG_BAD_DOCUMENT },
    };
    // These values differ from anything in the documents, so any change made before a refusal is
    // caught.
    config().setFrameDelay(42);
    config().get(0)->setTitle("Kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(config().loadFromFile(writeDocument(c.body)), c.code);
        EXPECT_EQ(config().getFrameDelay(), 42);
        EXPECT_EQ(config().getCount(), 1) << "no screen made";
        EXPECT_EQ(config().get(0)->getTitle(), "Kept");
        EXPECT_EQ(xmls().getCount(), 0) << "the document was closed";
    }
    // Text that is no XML at all, and a file that is not there: the XML layer's refusal.
    for (const EString& bad : { writeDocument("<tvz_config><general"), path("missing.xml") }) {
        EXPECT_LT(config().loadFromFile(bad), 0);
        EXPECT_EQ(config().getFrameDelay(), 42);
    }
    EXPECT_LT(config().load(path("none.cdc"), "player"), 0);
    // An archive id that was never opened.
    EXPECT_LT(config().load(12345, "player"), 0);
}

TEST_F(ConfigFileTest, StoredValuesAreMappedAndClampedBeforeTheyReachTheScreen)
{
    Screen& screen = *config().get(0);
    const ScreenState initial = stateOf(screen);
    struct Case {
        const char* label;
        std::string general; // attributes of general
        std::string attributes; // of the default screen
        int delay;
        // Edits a copy of initial into the state the case must leave; an empty lambda means the
        // attributes must change nothing.
        std::function<void(ScreenState&)> expect;
    };
    const Case cases[] = {
        { "delay above a byte", "mtfriendly=\"300\"", "", 255, [](ScreenState&) {} },
        { "negative delay", "mtfriendly=\"-5\"", "", 0, [](ScreenState&) {} },
        { "no delay", "", "", 1, [](ScreenState&) {} },
        { "unreadable delay", "mtfriendly=\"soon\"", "", 1, [](ScreenState&) {} },
        { "opengles2 driver", "", "driver=\"3\"", 1, [](ScreenState& s) { s.driver = CRD_DEFAULT; } },
        { "unknown driver", "", "driver=\"11\"", 1, [](ScreenState& s) { s.driver = CRD_DEFAULT; } },
        { "metal driver", "", "driver=\"9\"", 1, [](ScreenState& s) { s.driver = CRD_METAL; } },
        { "unknown mode", "", "mode=\"7\"", 1, [](ScreenState& s) { s.mode = CSM_WINDOW; } },
        { "desktop fullscreen", "", "mode=\"1\"", 1, [](ScreenState& s) { s.mode = CSM_FULLSCREEN_DESKTOP; } },
        { "unknown presentation", "", "width=\"320\" height=\"240\" logical_presentation_mode=\"5\"", 1,
            [](ScreenState& s) { s.w = 320, s.h = 240, s.presentation = 0; } },
        { "overscan presentation", "", "width=\"320\" height=\"240\" logical_presentation_mode=\"3\"", 1,
            [](ScreenState& s) { s.w = 320, s.h = 240, s.presentation = 3; } },
        { "presentation without a size", "", "logical_presentation_mode=\"3\"", 1, [](ScreenState&) {} },
        { "width without height", "", "width=\"320\"", 1, [](ScreenState&) {} },
        { "x without y", "", "position_x=\"12\"", 1, [](ScreenState&) {} },
        { "position", "", "position_x=\"-12\" position_y=\"34\"", 1, [](ScreenState& s) { s.x = -12, s.y = 34; } },
        { "centred position", "", "position_x=\"805240832\" position_y=\"805240832\"", 1,
            [](ScreenState& s) { s.x = s.y = 0x2FFF0000; } },
        { "position off every desktop", "", "position_x=\"9000000\" position_y=\"3\"", 1, [](ScreenState&) {} },
        { "empty size", "", "width=\"0\" height=\"-4\"", 1, [](ScreenState& s) { s.w = s.h = 1; } },
        { "huge size", "", "width=\"100000\" height=\"480\"", 1, [](ScreenState& s) { s.w = 16384, s.h = 480; } },
        { "title, vsync and border", "", "title=\"T\" vsync=\"2\" border=\"0\"", 1,
            [](ScreenState& s) { s.title = "T", s.vsync = true, s.border = false; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Back to the initial settings through a document of its own.
        const std::string reset = "<screen name=\"default\" title=\"" + initial.title
            + "\" driver=\"0\" mode=\"0\" vsync=\"0\" border=\"1\" position_x=\"" + std::to_string(initial.x)
            + "\" position_y=\"" + std::to_string(initial.y) + "\" width=\"" + std::to_string(initial.w)
            + "\" height=\"" + std::to_string(initial.h) + "\" logical_presentation_mode=\"0\"/>";
        ASSERT_EQ(config().loadFromFile(writeDocument(
                      "<tvz_config><general/><video>" + reset + "</video><audio status=\"0\"/></tvz_config>")),
            0);
        ASSERT_EQ(stateOf(screen), initial);
        // Only the case's attributes are given, and everything else must keep its reset value. For
        // example, "width without height" writes width 320 alone, and the size stays as it was
        // because both values are needed.
        ASSERT_EQ(config().loadFromFile(
                      writeDocument("<tvz_config><general " + c.general + "/><video><screen name=\"default\" "
                          + c.attributes + "/></video><audio status=\"0\"/></tvz_config>")),
            0);
        ScreenState expected = initial;
        c.expect(expected);
        // Compared against initial plus the case's change. For example, "huge size" turns width
        // 100000 and height 480 into 16384 and 480.
        EXPECT_EQ(stateOf(screen), expected);
        EXPECT_EQ(config().getFrameDelay(), c.delay);
    }
}

TEST_F(ConfigFileTest, ScreensAreMadeByNameButNeverTheDialogsOwn)
{
    // The screen with an empty name and the one named like the dialog's screen are skipped. hud is
    // made and shown, while hidden is registered but never given a window.
    const EString doc = writeDocument("<tvz_config><general/><video>"
                                      "<screen name=\"\" title=\"nameless\"/>"
                                      "<screen name=\"TVZ Setup\" title=\"taken\"/>"
                                      "<screen name=\"hud\" title=\"Hud\" status=\"9\" width=\"200\" "
                                      "height=\"100\" driver=\"1\"/>"
                                      "<screen name=\"hidden\" status=\"5\"/>"
                                      "</video><audio status=\"0\"/></tvz_config>");
    ASSERT_EQ(config().loadFromFile(doc), 0);
    EXPECT_EQ(config().impl().checkName("TVZ Setup"), 0u);
    EXPECT_EQ(config().getCount(), 3) << "default, hud and hidden";
    Screen& hud = *config().get(int(config().impl().checkName("hud")));
    EXPECT_EQ(hud.getTitle(), "Hud");
    // Status 9 counts as shown here.
    EXPECT_EQ(hud.status(), SS_SHOWN) << "shown after its settings";
    EXPECT_EQ(hud.getWidth(), 200);
    Screen& hidden = *config().get(int(config().impl().checkName("hidden")));
    // Status 5 does not show the screen, and a screen that was never shown stays not created.
    EXPECT_EQ(hidden.status(), SS_NOT_CREATED) << "a screen never shown is not made just to hide it";

    // Loaded again with the hud hidden: its window goes away.
    const EString hide = writeDocument(
        "<tvz_config><general/><video><screen name=\"hud\" status=\"0\"/></video><audio status=\"0\"/></tvz_config>");
    ASSERT_EQ(config().loadFromFile(hide), 0);
    // A shown screen loaded with status 0 becomes hidden, not removed.
    EXPECT_EQ(hud.status(), SS_HIDDEN);
}

TEST_F(ConfigFileTest, AudioSectionReopensTheDeviceWithCheckedValues)
{
    // Empty general and video sections are enough for a valid document, so only the audio element
    // varies.
    const auto load = [&](const std::string& audio) {
        return config().loadFromFile(writeDocument("<tvz_config><general/><video/>" + audio + "</tvz_config>"));
    };
    // Off: a closed device stays closed and the volumes are not looked at.
    ASSERT_EQ(load("<audio status=\"0\" master_volume=\"0.5\"/>"), 0);
    // Status 0 leaves a closed device closed and does not apply master_volume, so the gain stays
    // at 1. audioStatus accepts null outputs and returns whether the device is open.
    EXPECT_FALSE(config().audioStatus(nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(config().audioGetMasterGain(), 1.0f);

    struct Case {
        const char* label;
        std::string attributes;
        int freq, sample, mode;
        float master, music;
    };
    // Each case reopens the device with status 1. Values the device does not offer, such as 32000
    // Hz, fall back to 44100, CAS_S16 and mode 2. Gains are clamped, with 5 cut to 2 and -1 raised
    // to 0, and text that is not a number gives 1.
    const Case cases[] = {
        { "unknown values open the defaults", "frequency=\"32000\" sampling=\"16\" mode=\"4\"", 44100, CAS_S16, 2, 1.0f,
            1.0f },
        { "offered values", "frequency=\"22050\" sampling=\"8\" mode=\"3\"", 22050, CAS_U8, 3, 1.0f, 1.0f },
        { "gains clamped", "master_volume=\"5\" music_volume=\"-1\"", 44100, CAS_S16, 2, 2.0f, 0.0f },
        { "gains that are no numbers", "master_volume=\"nan\" music_volume=\"loud\"", 44100, CAS_S16, 2, 1.0f, 1.0f },
        { "wanted driver ignored", "driver=\"-1\" frequency=\"48000\"", 48000, CAS_S16, 2, 1.0f, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(load("<audio status=\"1\" " + c.attributes + "/>"), 0);
        eConfigAudioFreq freq {};
        eConfigAudioSample sample {};
        eConfigAudioMode mode {};
        ASSERT_TRUE(config().audioStatus(&freq, &sample, &mode));
        EXPECT_EQ(freq, c.freq);
        EXPECT_EQ(sample, c.sample);
        EXPECT_EQ(mode, c.mode);
        EXPECT_FLOAT_EQ(config().audioGetMasterGain(), c.master);
        EXPECT_FLOAT_EQ(config().audioGetTagGain(eAudioTrackTag(1)), c.music);
    }
    // Off again: the open device stays open as it was.
    ASSERT_EQ(load("<audio status=\"0\" frequency=\"22050\"/>"), 0);
    // Status 0 after the cases leaves the device open at the 48000 Hz of the last case, ignoring
    // the 22050 given.
    eConfigAudioFreq freq {};
    ASSERT_TRUE(config().audioStatus(&freq, nullptr, nullptr));
    EXPECT_EQ(freq, CAF_48000);
}

// Two readers of the same stored driver. For any value it does not keep, the engine's reader falls
// back to 0 and the dialog's to 1. For example, stored 3 gives 0 and 1, stored 9 gives 9 and 9,
// and stored 0 gives 0 for the engine but 1 for the dialog.
TEST(ConfigFileMapping, StoredDriversMapForTheEngineAndTheDialog)
{
    // stored value -> engine reader, dialog reader
    const int table[][3] = { { -1, 0, 1 }, { 0, 0, 1 }, { 1, 1, 1 }, { 2, 2, 2 }, { 3, 0, 1 }, { 4, 4, 4 }, { 5, 0, 1 },
        { 6, 0, 1 }, { 7, 0, 1 }, { 8, 0, 1 }, { 9, 9, 9 }, { 10, 10, 10 }, { 11, 0, 1 }, { 805240832, 0, 1 } };
    // The values 1, 2, 4, 9 and 10 pass through both readers unchanged. Every other row, including
    // -1 and 805240832, falls back.
    for (const auto& row : table) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(ConfigFile::engineDriverFromStored(row[0]), row[1]);
        EXPECT_EQ(ConfigFile::dialogDriverFromStored(row[0]), row[2]);
    }
}

TEST_F(ConfigFileTest, AGameOwnExtensionSavesAndLoadsUnderOneName)
{
    // The XML layer adds ".xml" to a file without an XML extension: the log names that file, and
    // loading by the name the game gave finds it.
    LogCapture capture(engine().defaultLog(), LL_INFO);
    // .cfg is not an XML extension, so the save writes game.cfg.xml beside it.
    const EString given = path("game.cfg");
    ASSERT_EQ(config().save(given, ""), 0);
    const std::string written = std::string(given.c_str()) + ".xml";
    EXPECT_TRUE(std::filesystem::exists(written));
    EXPECT_NE(capture.text().find("configuration saved to '" + written + "'"), std::string::npos) << capture.text();
    // Loading by the name the game gave, not the written name, still finds the file.
    EXPECT_EQ(config().loadFromFile(given), 0);
}

TEST_F(ConfigFileTest, SavesAndLoadsAreLoggedOnlyWhenTheyHappen)
{
    LogCapture capture(engine().defaultLog(), LL_INFO);
    const EString file = path("game.xml");
    const EString archive = path("game.cdc");
    ASSERT_EQ(config().save(file, ""), 0);
    ASSERT_EQ(config().save("player", archive), 0);
    ASSERT_EQ(config().loadFromFile(file), 0);
    ASSERT_EQ(config().load(archive, "player"), 0);
    ArchiveMgr& archives = *Main::Instance()->IArchiveMgr();
    const int id = archives.load(archive);
    ASSERT_GT(id, 0);
    // The open-archive load logs the archive's own name, so the expected line takes that name from
    // the archive instead of using the path.
    const std::string archiveName = archives.get(id)->getName().c_str();
    ASSERT_EQ(config().load(id, "player"), 0);
    archives.close(id);

    const std::string f = file.c_str();
    const std::string a = archive.c_str();
    const std::string text = capture.text();
    // A plain file is logged by its path; an archive block by the archive name, a bar and the
    // block name.
    const std::string expected[] = {
        "[ConfigMgr] Info: configuration saved to '" + f + "'.\n",
        "[ConfigMgr] Info: configuration saved to '" + a + "|player'.\n",
        "[ConfigMgr] Info: configuration loaded from '" + f + "'.\n",
        "[ConfigMgr] Info: configuration loaded from '" + a + "|player'.\n",
        "[ConfigMgr] Info: configuration loaded from '" + archiveName + "|player'.\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;

    // A refused document and a failed write say nothing of being loaded or saved.
    const size_t before = text.size();
    // The document lacks an audio section, so it is refused.
    EXPECT_EQ(config().loadFromFile(writeDocument("<tvz_config><general/><video/></tvz_config>")), CFG_BAD_DOCUMENT);
    writeFile(m_dir.file("file"), "x");
    EXPECT_LT(config().save(path("file") + "/inside.xml", ""), 0);
    const std::string after = capture.text().substr(before);
    EXPECT_EQ(after.find("configuration loaded"), std::string::npos) << after;
    EXPECT_EQ(after.find("configuration saved"), std::string::npos) << after;
}

} // namespace
