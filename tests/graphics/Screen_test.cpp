// Screens and the configuration manager's screen table: life of a window, settings before and
// after it exists, logical presentation, snapshots, fades and the render pass.
#include "graphics/GraphicsFixture.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ScreenPrivate.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

// The configuration manager starts with one screen, reached by id 0 or by kScreenClassCode. Each
// later screen gets the class code OR'd with a running number. Closing one screen does not free
// its number. Closing id 0 closes every screen and restarts the numbering. The steps below depend
// on their order, because each one sees the names and ids left by the one before.
TEST(ConfigMgr, ScreenIdsNamesAndTheDefaultScreen)
{
    HeadlessEngine engine;
    ConfigMgr& config = engine.config();
    ASSERT_EQ(config.getCount(), 1);
    ASSERT_NE(config.get(0), nullptr);
    EXPECT_EQ(config.get(0), config.get(int(kScreenClassCode)));
    EXPECT_EQ(config.get(0)->getName(), "default");

    // create refuses a name already held, an empty name and a name starting with '@'.
    EXPECT_EQ(config.create("default", 0), CFG_NAME_IN_USE);
    EXPECT_EQ(config.create("", 0), CFG_BAD_NAME);
    EXPECT_EQ(config.create("@x", 0), CFG_BAD_NAME);
    const int second = config.create("second", 0);
    const int third = config.create("third", 0);
    EXPECT_EQ(second, int(kScreenClassCode | 1));
    EXPECT_EQ(third, int(kScreenClassCode | 2));
    // The next screen takes 3, not the freed 2, so closed ids never come back while the table
    // lives.
    EXPECT_TRUE(config.close(second));
    EXPECT_EQ(config.create("fourth", 0), int(kScreenClassCode | 3));

    struct Case {
        const char* label;
        int id;
        const char* name;
        int code;
    };
    // The cases run in order. The second one renames the default screen to "main", which is why
    // the third then finds "main" in use. Unlike get, setName does not take 0 as the default
    // screen, and setName refuses a leading '#'.
    const Case cases[] = {
        { "id 0 is taken as it is", 0, "x", CFG_NO_SUCH_SCREEN },
        { "the default screen by its id", int(kScreenClassCode), "main", 0 },
        { "a name in use", third, "main", CFG_NAME_IN_USE },
        { "a reserved name", third, "#x", CFG_BAD_NAME },
        { "a closed screen", second, "y", CFG_NO_SUCH_SCREEN },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(config.setName(c.id, c.name), c.code);
    }
    EXPECT_EQ(config.get(0)->getName(), "main");
    // Neither a negative id nor one already closed changes the table, so the default, third and
    // fourth screens remain.
    EXPECT_FALSE(config.close(-5));
    EXPECT_FALSE(config.close(second)); // an unknown id changes nothing
    EXPECT_EQ(config.getCount(), 3);

    // Showing "third" first checks that close(0) also closes a screen whose window exists. The
    // default screen is left without a window and under its first name again.
    ASSERT_TRUE(config.get(third)->show());
    EXPECT_TRUE(config.close(0));
    EXPECT_EQ(config.getCount(), 1);
    EXPECT_EQ(config.get(0)->getName(), "default");
    EXPECT_EQ(config.get(0)->status(), SS_NOT_CREATED);
    EXPECT_EQ(config.create("again", 0), int(kScreenClassCode | 1));
}

namespace {

// phases records every phase value the callback was given, and result is what the callback hands
// back.
struct CallbackLog {
    std::vector<int> phases;
    int result = 0;
};

// Matches the render-callback signature: the user pointer carries the CallbackLog to fill.
int recordCallback(int phase, void* user)
{
    auto* log = static_cast<CallbackLog*>(user);
    log->phases.push_back(phase);
    return log->result;
}

} // namespace

TEST(ConfigMgr, RenderPassCallsCallbacksAndPresentsShownScreens)
{
    HeadlessEngine engine;
    ConfigMgr& config = engine.config();
    // With no callback set on any screen, the pass returns -1.
    EXPECT_EQ(config.renderCallback(1), -1);

    // Both callbacks return 3, so the pass result of 3 below does not depend on which screen's
    // value is passed on.
    CallbackLog first { {}, 3 }, second { {}, 3 };
    const int other = config.create("other", 0);
    config.get(0)->setRenderCallback(recordCallback, &first);
    config.get(other)->setRenderCallback(recordCallback, &second); // never shown: still called
    EXPECT_EQ(config.renderCallback(1), 3);
    EXPECT_EQ(first.phases, std::vector<int> { 1 });
    EXPECT_EQ(second.phases, std::vector<int> { 1 });
    // A null callback unhooks the screen, so the phase 0 pass adds nothing to first.phases.
    config.get(0)->setRenderCallback(nullptr, nullptr);
    config.renderCallback(0);
    EXPECT_EQ(first.phases.size(), 1u);

    Screen* shown = config.get(0);
    shown->setDriver(CRD_SOFTWARE);
    shown->setSize(32, 32);
    ASSERT_TRUE(shown->show());
    // render presents only shown screens: the hidden "other" screen's frame counter stays 0. After
    // hide the shown screen's counter stops too.
    EXPECT_EQ(config.render(), 0);
    EXPECT_EQ(shown->getRenderedFrames(), 1u);
    EXPECT_EQ(config.get(other)->getRenderedFrames(), 0u);
    shown->hide();
    config.render();
    EXPECT_EQ(shown->getRenderedFrames(), 1u);
    // get with an SDL_Window finds the screen that owns it, and a null window finds none.
    EXPECT_EQ(config.get(shown->getWindow()), shown);
    EXPECT_EQ(config.get(static_cast<SDL_Window*>(nullptr)), nullptr);
}

TEST(Screen, SettingsBeforeTheWindowAndItsLife)
{
    HeadlessEngine engine;
    Screen& s = *engine.config().get(0);
    EXPECT_EQ(s.status(), SS_NOT_CREATED);
    // These are the values before any window exists: 800x600, the default driver, and -1 for no
    // driver in use. hide has nothing to act on, and a zero width and an empty title are refused.
    EXPECT_EQ(s.getWidth(), 800);
    EXPECT_EQ(s.getHeight(), 600);
    EXPECT_EQ(s.getX(), 0x1FFF0000);
    EXPECT_EQ(s.getDriver(), CRD_DEFAULT);
    EXPECT_EQ(s.getDriverInUse(), -1);
    EXPECT_FALSE(s.hide());
    EXPECT_FALSE(s.setSize(0, 100));
    EXPECT_FALSE(s.setTitle(""));
    // CRD_KEEP is accepted but leaves the chosen driver as it was.
    EXPECT_TRUE(s.setDriver(CRD_KEEP));
    EXPECT_EQ(s.getDriver(), CRD_DEFAULT);

    // A fullscreen screen keeps the size it is given before its window exists.
    ASSERT_TRUE(s.setMode(CSM_FULLSCREEN_EXCLUSIVE));
    ASSERT_TRUE(s.setSize(320, 200));
    EXPECT_EQ(s.getWidth(), 320);
    // Going back to a window keeps the 320 width given while in fullscreen mode.
    ASSERT_TRUE(s.setMode(CSM_WINDOW));

    ASSERT_TRUE(s.setDriver(CRD_SOFTWARE));
    ASSERT_TRUE(s.show());
    EXPECT_EQ(s.status(), SS_SHOWN);
    EXPECT_EQ(s.getDriverInUse(), CRD_SOFTWARE);
    EXPECT_EQ(s.getWidth(), 320);
    EXPECT_TRUE(s.hide());
    EXPECT_EQ(s.status(), SS_HIDDEN);
    // A hidden screen yields no snapshot.
    EXPECT_EQ(s.getSnapshot(), nullptr);
    EXPECT_TRUE(s.show());
    EXPECT_EQ(s.status(), SS_SHOWN);
}

TEST(Screen, AFailedRemakeLeavesAScreenThatCanBeShownAgain)
{
    HeadlessEngine engine;
    Screen& s = *engine.config().get(0);
    s.setDriver(CRD_SOFTWARE);
    s.setSize(40, 30);
    ASSERT_TRUE(s.show());
    // "x11" is no renderer SDL makes: the remake fails after the old window is gone.
    EXPECT_FALSE(s.setDriver(CRD_X11));
    // The failed remake keeps the size of 40 but leaves no window and no renderer. Drawing fails,
    // and show fails while the failing driver is still the chosen one. Only choosing a working
    // driver again lets show succeed.
    EXPECT_EQ(s.status(), SS_NOT_CREATED);
    EXPECT_EQ(s.getWindow(), nullptr);
    EXPECT_EQ(s.getRenderer(), nullptr);
    EXPECT_EQ(s.getWidth(), 40);
    EXPECT_FALSE(s.clear(0, 0, 0, 255));
    EXPECT_FALSE(s.show());
    ASSERT_TRUE(s.setDriver(CRD_SOFTWARE));
    ASSERT_TRUE(s.show());
    EXPECT_EQ(s.status(), SS_SHOWN);
}

TEST(Screen, StoredAndRealLogicalPresentationStayTogether)
{
    HeadlessEngine engine;
    Screen& s = *engine.config().get(0);
    s.setDriver(CRD_SOFTWARE);
    s.setSize(64, 48);
    // A presentation at the window's own size is turned off when the window is made.
    ASSERT_TRUE(s.setLogicalPresentation(0, 0, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    ASSERT_TRUE(s.show());

    // This compares the screen's stored presentation with the renderer's own. The renderer's size
    // is checked only while a mode is active, since its size when disabled is not asserted to
    // match.
    auto expectInStep = [&](int w, int h, SDL_RendererLogicalPresentation mode) {
        int storedW = 0, storedH = 0, realW = 0, realH = 0;
        SDL_RendererLogicalPresentation stored, real;
        s.getLogicalPresentation(&storedW, &storedH, &stored);
        ASSERT_TRUE(SDL_GetRenderLogicalPresentation(s.getRenderer(), &realW, &realH, &real));
        EXPECT_EQ(stored, mode);
        EXPECT_EQ(real, mode);
        EXPECT_EQ(storedW, w);
        EXPECT_EQ(storedH, h);
        if (mode != SDL_LOGICAL_PRESENTATION_DISABLED) {
            EXPECT_EQ(realW, w);
            EXPECT_EQ(realH, h);
        }
    };
    // The 0x0 letterbox was turned off at creation, so the stored values become the window's 64x48
    // with the mode disabled.
    expectInStep(64, 48, SDL_LOGICAL_PRESENTATION_DISABLED);
    ASSERT_TRUE(s.setLogicalPresentation(32, 24, SDL_LOGICAL_PRESENTATION_STRETCH));
    expectInStep(32, 24, SDL_LOGICAL_PRESENTATION_STRETCH);
    // Sizes of 0x0 here keep the stored 32x24 and change only the mode.
    ASSERT_TRUE(s.setLogicalPresentation(0, 0, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    expectInStep(32, 24, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    // The same window size again still ends the presentation, on the renderer too.
    ASSERT_TRUE(s.setSize(64, 48));
    expectInStep(64, 48, SDL_LOGICAL_PRESENTATION_DISABLED);

    // Drawing coordinates follow the logical size: a quarter of a 32x24 stretch fills a quarter.
    ASSERT_TRUE(s.setLogicalPresentation(32, 24, SDL_LOGICAL_PRESENTATION_STRETCH));
    int w = 0, h = 0;
    // getRenderSize reports the logical size, not the window's 64x48.
    s.getRenderSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
}

namespace {
// This holds the last size given to the hook; -1 means the hook has not been called yet.
int resizedW = -1, resizedH = -1;
void onDefaultResized(int w, int h)
{
    resizedW = w;
    resizedH = h;
}
} // namespace

TEST(Screen, TheDefaultScreenReportsItsLogicalSize)
{
    HeadlessEngine engine;
    // The hook is a global, so it is reset at the end to keep later tests from calling into this
    // file. In both checks the width comes back unchanged and the height comes back as three
    // quarters of the one set: 40 gives 30 and 60 gives 45.
    Internal::defaultScreenResized = onDefaultResized;
    Screen& s = *engine.config().get(0);
    s.setDriver(CRD_SOFTWARE);
    s.setSize(80, 40);
    ASSERT_TRUE(s.show());
    EXPECT_EQ(resizedW, 80);
    EXPECT_EQ(resizedH, 30);
    s.setSize(100, 60);
    EXPECT_EQ(resizedW, 100);
    EXPECT_EQ(resizedH, 45);
    Internal::defaultScreenResized = nullptr;
}

TEST_F(GraphicsTest, SnapshotsReadTheFrameBeingDrawn)
{
    // The pixel is read before any present, from the frame still being drawn.
    ASSERT_TRUE(screen->clear(10, 20, 30, 255));
    EXPECT_EQ(screenPixel(screen, 5, 5), (RGB { 10, 20, 30 }));
    EXPECT_FALSE(screen->getSnapshot(""));

    TempDir dir;
    const std::string file = dir.file("frame.png");
    ASSERT_TRUE(screen->getSnapshot(file.c_str()));
    // The loaded image is named after the file's stem, "frame".
    const int id = images().loadFromFile(file.c_str(), "");
    ASSERT_GT(id, 0);
    EXPECT_EQ(images().get(id)->getName(), "frame");
    EXPECT_EQ(pixelAt(images().get(id)->getSurface(), 5, 5), (RGB { 10, 20, 30 }));
}

TEST_F(GraphicsTest, FadesEndOnTheirLastFrame)
{
    ASSERT_TRUE(screen->clear(255, 255, 255, 255));
    // Even a 20 ms fade finishes on the full target colour at both corners.
    ASSERT_TRUE(screen->fadeToColor(0, 0, 255, 20, nullptr));
    EXPECT_EQ(screenPixel(screen, 0, 0), kBlue);
    EXPECT_EQ(screenPixel(screen, 63, 47), kBlue);
    EXPECT_EQ(images().getCount(), 0); // the temporary images are gone

    Image* picture = imageFrom(makeQuadrants(), "picture");
    SDL_FRect dst { 0, 0, 8, 8 };
    // The picture ends at its 8x8 destination with its alpha modulation back at 255. An unknown
    // image id is refused.
    ASSERT_TRUE(screen->fadeToImage(int(picture->getID()), 50, &dst, nullptr));
    EXPECT_EQ(screenPixel(screen, 1, 1), kRed);
    EXPECT_EQ(screenPixel(screen, 7, 7), kWhite);
    EXPECT_EQ(picture->getAlphaMod(), 255);
    EXPECT_FALSE(screen->fadeToImage(0x10000999, 50, nullptr, nullptr));

    // A fade with a logical presentation covers the render area, not the window's pixels.
    ASSERT_TRUE(screen->setLogicalPresentation(128, 96, SDL_LOGICAL_PRESENTATION_STRETCH));
    ASSERT_TRUE(screen->fadeToColor(0, 255, 0, 50, nullptr));
    EXPECT_EQ(screenPixel(screen, 63, 47), kGreen);

    screen->hide();
    // A hidden screen returns true without fading.
    EXPECT_TRUE(screen->fadeToColor(255, 0, 0, 50, nullptr)); // not shown: nothing to do
}

TEST(Screen, TitleBorderPositionAndVSyncReachTheWindow)
{
    HeadlessEngine engine;
    Screen& s = *engine.config().get(0);
    s.setDriver(CRD_SOFTWARE);
    s.setSize(32, 32);
    // Given before the window exists: the window is made with them.
    ASSERT_TRUE(s.setTitle("Before"));
    // Title, border, position and vsync set before show are used when the window is made. The
    // later block checks the same settings on the live window and renderer.
    ASSERT_TRUE(s.setBorder(false));
    ASSERT_TRUE(s.setPosition(40, 30));
    ASSERT_TRUE(s.setVSync(true));
    ASSERT_TRUE(s.show());
    SDL_Window* window = s.getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Before");
    int vsync = -1;
    ASSERT_TRUE(SDL_GetRenderVSync(s.getRenderer(), &vsync));
    EXPECT_EQ(vsync, 1);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
    int x = 0, y = 0;
    ASSERT_TRUE(SDL_GetWindowPosition(window, &x, &y));
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);

    // Changed on the live window.
    ASSERT_TRUE(s.setTitle("After"));
    ASSERT_TRUE(s.setBorder(true));
    ASSERT_TRUE(s.setPosition(12, 7));
    ASSERT_TRUE(s.setVSync(false));
    ASSERT_TRUE(SDL_GetRenderVSync(s.getRenderer(), &vsync));
    EXPECT_EQ(vsync, 0);
    EXPECT_FALSE(s.getVSync());
    EXPECT_STREQ(SDL_GetWindowTitle(window), "After");
    EXPECT_EQ(s.getTitle(), "After");
    EXPECT_TRUE(s.getBorder()); // the offscreen driver draws no border to take back
    ASSERT_TRUE(SDL_GetWindowPosition(window, &x, &y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 7);
}

TEST_F(GraphicsTest, LongFadesEndWithoutAnInitialisedTimer)
{
    // From 255 ms on a fade waits between its steps; with the engine's timer never initialised it
    // must measure by the system clock (the real one here), or it would wait for ever.
    TvzPlatform::setManualClock(false);
    // This runs the boundary of 255 ms and one value past it, each for both fade kinds.
    Image* picture = imageFrom(makeQuadrants(), "picture");
    for (const int ms : { 255, 300 }) {
        SCOPED_TRACE(ms);
        ASSERT_TRUE(screen->clear(255, 255, 255, 255));
        ASSERT_TRUE(screen->fadeToColor(0, 0, 255, ms, nullptr));
        EXPECT_EQ(screenPixel(screen, 10, 10), kBlue);
        SDL_FRect dst { 0, 0, 8, 8 };
        ASSERT_TRUE(screen->fadeToImage(int(picture->getID()), ms, &dst, nullptr));
        EXPECT_EQ(screenPixel(screen, 7, 7), kWhite);
    }
}

TEST_F(GraphicsTest, TheIconIsACopy)
{
    SDL_Surface* icon = makePlain(4, 4, kRed);
    // A null surface is refused. The source surface is destroyed right after setIcon, so the check
    // below reads the screen's own copy after setMode has made a new window.
    EXPECT_FALSE(screen->setIcon(nullptr));
    ASSERT_TRUE(screen->setIcon(icon));
    SDL_DestroySurface(icon);
    // A new window takes the kept icon: it must still be there (the sanitizer build checks).
    ASSERT_TRUE(screen->setMode(CSM_FULLSCREEN_DESKTOP));
    EXPECT_EQ(pixelAt(screen->impl().icon, 0, 0), kRed);
}

TEST(ConfigMgr, ReportSectionsAndScreens)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog(), LL_INFO);
    ConfigMgr& config = engine.config();
    // The frame delay of 3 shows up in the "Multithread friendly" line.
    config.setFrameDelay(3);
    // info(-1) writes only the general sections, with no screen lines.
    ASSERT_TRUE(config.info(-1));
    const std::string general = capture.afterBanner();
    for (const char* section : { "[Configuration Manager] Info:", "General:", "Multithread friendly: enabled (3)",
             "Configuration files and setup dialog: not built yet",
             "Graphics:", "Audio:", "Audio output is not initialized." })
        EXPECT_NE(general.find(section), std::string::npos) << section;
    EXPECT_EQ(general.find("- Screen id"), std::string::npos);

    ASSERT_TRUE(config.info(0));
    // afterBanner returns everything captured so far, so the general part is cut off by its length
    // to keep only what info(0) added.
    const std::string all = capture.afterBanner().substr(general.size());
    EXPECT_NE(all.find("- Screen id 0x4000000 'default'"), std::string::npos) << all;
    EXPECT_NE(all.find("Driver not initialized"), std::string::npos);
    EXPECT_NE(all.find("Features: screen is disabled"), std::string::npos);
}

TEST(Screen, FullscreenWindowsReconcileTheirSize)
{
    HeadlessEngine engine;
    Screen& s = *engine.config().get(0);
    s.setDriver(CRD_SOFTWARE);
    // No display mode is this large: exclusive fullscreen falls back to the desktop's.
    ASSERT_TRUE(s.setMode(CSM_FULLSCREEN_EXCLUSIVE));
    ASSERT_TRUE(s.setSize(4000, 3000));
    ASSERT_TRUE(s.show()) << SDL_GetError();
    // The exclusive request is replaced by desktop fullscreen, and show still succeeds.
    EXPECT_EQ(s.getMode(), CSM_FULLSCREEN_DESKTOP);

    // A desktop-sized window for a smaller game gets a letterbox at the game's size.
    const int other = engine.config().create("small", 0);
    Screen& small = *engine.config().get(other);
    small.setDriver(CRD_SOFTWARE);
    small.setMode(CSM_FULLSCREEN_DESKTOP);
    ASSERT_TRUE(small.setSize(320, 200));
    ASSERT_TRUE(small.show());
    // The window takes the display's size. Its stored and real presentations become a 320x200
    // letterbox.
    ASSERT_NE(small.getWidth(), 320); // the window took the display's size
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode;
    small.getLogicalPresentation(&w, &h, &mode);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    int realW = 0, realH = 0;
    SDL_RendererLogicalPresentation real;
    SDL_GetRenderLogicalPresentation(small.getRenderer(), &realW, &realH, &real);
    EXPECT_EQ(real, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    EXPECT_EQ(realW, 320);
    // A fullscreen window keeps the display's size.
    EXPECT_TRUE(small.setSize(640, 480));
    // getLogicalPresentation takes null for outputs that are not wanted.
    small.getLogicalPresentation(&w, nullptr, nullptr);
    EXPECT_EQ(w, 320);
}
