// Cursors and the mouse snapshot: system cursors, image cursors and their hot spots, the snapshot
// scaled to logical coordinates, the "cur" command's text, and the "TVZ_CURSOR" block.
#include "graphics/CursorPrivate.h"
#include "graphics/GraphicsFixture.h"
#include "graphics/ResourcePattern.h"
#include "resources/BuiltinResources.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "Cursor.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_video.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Fixture for the cursor tests; the snapshot tests drive the mouse through the platform's
// override, which TearDown turns off for the next test.
class CursorTest : public GraphicsTest
{
protected:
    void TearDown() override
    {
        // Turned off whatever the test did, so a test that never calls setMouseOverride is not fed
        // the last test's mouse state.
        TvzPlatform::setMouseOverride(false);
        GraphicsTest::TearDown();
    }
    // The cursor manager of the running Main instance, looked up on each call.
    CursorMgr& cursors() { return *Main::Instance()->ICursorMgr(); }

    // A new image cursor over a w x h picture; its id.
    int imageCursor(const char* name, int w = 32, int h = 32)
    {
        // An id above 0 is a created cursor; assignImage then returns 0 when it takes the plain
        // white picture.
        const int id = cursors().create(name, kCursorVersion);
        EXPECT_GT(id, 0);
        Image* image = imageFrom(makePlain(w, h, kWhite), "picture");
        EXPECT_EQ(cursors().get(id)->assignImage(int(image->getID()), 1), 0);
        return id;
    }

    std::pair<int, int> hotSpot(int id)
    {
        // Zeros stay in place if getHotSpot writes nothing.
        int x = 0, y = 0;
        cursors().get(id)->getHotSpot(&x, &y);
        return { x, y };
    }
};

// The manager starts with the system cursors alone, indices 0 to 19 under ids made of
// kCursorClassCode and the index; the first image cursor takes index 20, and a system cursor
// refuses every change.
TEST_F(CursorTest, SystemCursorsComeFirstAndCloseWithTheRest)
{
    CursorMgr& mgr = cursors();
    // Before any test cursor exists, the table holds only the system cursors.
    ASSERT_EQ(mgr.getCount(), kSystemCursorCount);
    EXPECT_EQ(mgr.get(0x12000000)->getName(), "System-Arrow");
    EXPECT_EQ(mgr.get(0x12000003)->getName(), "System-Crosshair");
    EXPECT_EQ(mgr.get(0x12000013)->getName(), "System-Window-Left");
    // The arrow, index 0, is selected from the start, so the selection is the bare class code.
    EXPECT_EQ(mgr.getSelect(), int(kCursorClassCode));

    const int first = imageCursor("pointer");
    EXPECT_EQ(first, int(kCursorClassCode | 20));
    // A bare index is taken too: 3 becomes the id 0x12000003.
    EXPECT_EQ(mgr.select(3), 0) << "0 to 19 name the system cursors";
    EXPECT_EQ(mgr.getSelect(), 0x12000003);
    EXPECT_EQ(mgr.select(first), 0);
    EXPECT_EQ(mgr.getSelect(), first);
    // An unknown id fails with CUR_NOT_FOUND and keeps the cursor selected before.
    EXPECT_EQ(mgr.select(0x12000999), CUR_NOT_FOUND);
    EXPECT_EQ(mgr.getSelect(), first);

    Cursor& arrow = *mgr.get(0x12000000);
    // A system cursor refuses a new image, a hot spot, a child (-255) and a new name, and keeps
    // its name.
    EXPECT_EQ(arrow.assignImage(arrow.getImage(), 0), CUR_SYSTEM);
    EXPECT_FALSE(arrow.setHotSpot({ 1.0f, 0 }, { 1.0f, 0 }));
    EXPECT_EQ(mgr.child(0x12000000), -255);
    EXPECT_EQ(mgr.setName(0x12000000, "Arrow"), IMG_NOT_FOUND);
    EXPECT_EQ(arrow.getName(), "System-Arrow");

    // Closing with 0 closes every cursor, the system ones included, so index 0 no longer selects
    // anything.
    EXPECT_TRUE(mgr.close(0));
    EXPECT_EQ(mgr.getCount(), 0);
    EXPECT_EQ(mgr.select(0), CUR_NOT_FOUND);
}

// setHotSpot holds what it is given: helpers as their codes, values cut to ints; only building the
// cursor (here by selecting it) resolves them against the 32 x 32 picture.
TEST_F(CursorTest, HotSpotsResolveAgainstTheImageWhenBuilt)
{
    struct Case {
        const char* label;
        Position x, y;
        bool accepted;
        // held is what getHotSpot reads before the build, built what it reads after it.
        std::pair<int, int> held, built;
    };
    const Case cases[] = {
        { "centre and size", { 0.0f, PH_CENTER }, { 0.0f, PH_SIZE }, true, { int(PH_CENTER), int(PH_SIZE) },
            { 16, 31 } },
        { "past the edges", { 40.0f, 0 }, { -3.0f, 0 }, true, { 40, -3 }, { 31, 0 } },
        { "inside", { 5.9f, 0 }, { 7.0f, 0 }, true, { 5, 7 }, { 5, 7 } },
        { "another helper", { 0.0f, PH_LEFT }, { 0.0f, 0 }, false, { 0, 0 }, { 0, 0 } },
        { "not a number", { NAN, 0 }, { 0.0f, 0 }, false, { 0, 0 }, { 0, 0 } },
        { "beyond an int", { 1e12f, 0 }, { 0.0f, 0 }, false, { 0, 0 }, { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = imageCursor(c.label);
        EXPECT_EQ(cursors().get(id)->setHotSpot(c.x, c.y), c.accepted);
        EXPECT_EQ(hotSpot(id), c.held);
        // Selecting builds the cursor and so resolves the hot spot.
        ASSERT_EQ(cursors().select(id), 0);
        EXPECT_EQ(hotSpot(id), c.built);
        // A built cursor is rebuilt with a new hot spot at once.
        EXPECT_TRUE(cursors().get(id)->setHotSpot({ 0.0f, PH_SIZE }, { 0.0f, PH_CENTER }));
        // PH_SIZE on x gives 31 and PH_CENTER on y gives 16, read straight after the call with no
        // new select.
        EXPECT_EQ(hotSpot(id), std::make_pair(31, 16));
    }
}

// The snapshot maps the window point to logical coordinates: with the 160 x 120 window showing 80
// x 60, (40, 30) reads as (20, 15).
TEST_F(CursorTest, SnapshotIsScaledToLogicalCoordinates)
{
    CursorMgr& mgr = cursors();
    screen->setSize(160, 120);
    SDL_Window* window = screen->getWindow();
    ASSERT_NE(window, nullptr);
    // With the override on, update reads the state set by setMouseState instead of the platform's.
    TvzPlatform::setMouseOverride(true);
    // A window the screen does not own, for the CUR_FOREIGN_WINDOW case.
    SDL_Window* foreign = SDL_CreateWindow("not a screen", 32, 32, 0);
    ASSERT_NE(foreign, nullptr);

    struct Case {
        const char* label;
        SDL_RendererLogicalPresentation mode;
        SDL_Window* focus;
        float x, y;
        int result;
        float readX, readY;
    };
    // Without focus the coordinates read -1; for a foreign window they are left unscaled.
    const Case cases[] = {
        { "letterboxed half size", SDL_LOGICAL_PRESENTATION_LETTERBOX, window, 40.0f, 30.0f, 0, 20.0f, 15.0f },
        { "presentation off", SDL_LOGICAL_PRESENTATION_DISABLED, window, 40.0f, 30.0f, 0, 40.0f, 30.0f },
        { "no focus", SDL_LOGICAL_PRESENTATION_LETTERBOX, nullptr, 40.0f, 30.0f, CUR_NO_FOCUS, -1.0f, -1.0f },
        { "window of no screen", SDL_LOGICAL_PRESENTATION_LETTERBOX, foreign, 40.0f, 30.0f, CUR_FOREIGN_WINDOW, 40.0f,
            30.0f },
    };
    unsigned buttons = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(screen->setLogicalPresentation(80, 60, c.mode));
        const unsigned previous = buttons;
        // The mask alternates between left and right on each case, so getButtonsPrev can be
        // checked against the mask of the update before; the first case expects 0 there.
        buttons = previous == SDL_BUTTON_LMASK ? SDL_BUTTON_RMASK : SDL_BUTTON_LMASK;
        TvzPlatform::setMouseState(c.focus, c.x, c.y, buttons);
        EXPECT_EQ(mgr.update(), c.result);
        EXPECT_FLOAT_EQ(mgr.getX(), c.readX);
        EXPECT_FLOAT_EQ(mgr.getY(), c.readY);
        EXPECT_EQ(mgr.getButtons(), buttons);
        EXPECT_EQ(mgr.getButtonsPrev(), previous);
        // The focus reads as the screen's id for its own window, CUR_NOT_FOUND for a foreign one
        // and -1 for none.
        EXPECT_EQ(mgr.getFocus(), c.focus == window ? int(screen->getID()) : (c.focus ? CUR_NOT_FOUND : -1));
    }

    // A warp moves the pointer; the snapshot follows at the next update.
    TvzPlatform::setMouseState(window, 40.0f, 30.0f, 0);
    // Sets a known snapshot, (20, 15) at half size, before the warp.
    mgr.update();
    EXPECT_TRUE(mgr.setPosition(60.0f, 20.0f, int(screen->getID())));
    EXPECT_FLOAT_EQ(mgr.getX(), 20.0f);
    mgr.update();
    // The warped point is read at the next update as (30, 10), half of the (60, 20) passed, as in
    // the letterboxed case.
    EXPECT_FLOAT_EQ(mgr.getX(), 30.0f);
    EXPECT_FLOAT_EQ(mgr.getY(), 10.0f);
    SDL_DestroyWindow(foreign);
}

TEST_F(CursorTest, CurCommandPrintsItsExactText)
{
    LogCapture capture(*Main::Instance()->ILogMgr()->get(0), LL_INFO);
    // The cases below run in order on shared state: "hotspot 21" changes 'hand' before "select 21"
    // builds it, and "pos", "focus" and "hide" come after the selection change.
    const int id = imageCursor("pointer"); // index 20
    const int other = imageCursor("hand"); // index 21
    ASSERT_EQ(cursors().select(id), 0);
    TvzPlatform::setMouseOverride(true);
    // Left and right pressed make the mask 0x5 printed by "status" and "mouse"; the previous mask
    // is still 0x0 after this single update.
    TvzPlatform::setMouseState(screen->getWindow(), 12.0f, 7.0f, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK);
    cursors().update();

    struct Case {
        const char* label;
        std::vector<const char*> words;
        int result;
        std::string text;
    };
    const Case cases[] = {
        { "usage", { "cur" }, 0,
            " usage: cur [list|status|select|show|hide|pos|mouse|hotspot|focus]\n  list     - List all cursors\n"
            "  status   - Show quick status summary\n  select   - Select a cursor by ID\n  show     - Show cursor\n"
            "  hide     - Hide cursor\n  pos      - Show or set cursor position\n  mouse    - Show detailed mouse "
            "state\n"
            "  hotspot  - Set cursor hotspot\n  focus    - Show screen with mouse focus\n" },
        { "status", { "cur", "status" }, 0,
            std::string(" Cursor: ") + (cursors().status() == kCursorShown ? "Shown" : "Hidden")
                + " - Selected: pointer (id 20)\n Position: (12.0, 7.0) - Buttons: 0x5\n" },
        { "mouse", { "cur", "mouse" }, 0,
            " Position: (12.0, 7.0)\n Buttons: 0x5 (LEFT) (RIGHT)\n Buttons(prev): 0x0\n Focus: Screen id "
            "0x4000000\n" },
        { "hot spot helpers", { "cur", "hotspot", "21", "-1", "-2" }, 0, " Hotspot set for cursor 'hand'\n" },
        { "system hot spot", { "cur", "hotspot", "3", "0", "0" }, 0, " Error: Cannot modify system cursor hotspot\n" },
        { "unknown cursor", { "cur", "hotspot", "999", "0", "0" }, -1, " Error: Cursor id 999 not found\n" },
        { "hot spot usage", { "cur", "hotspot", "21" }, 0,
            " usage: cur hotspot <id> <x> <y>\n  Special values: -1 for PH_CENTER, -2 for PH_SIZE\n" },
        { "select", { "cur", "select", "21" }, 0, " Cursor 'hand' selected\n" },
        { "select unknown", { "cur", "select", "500" }, 0, " Error: Could not select cursor id 500\n" },
        { "pos usage", { "cur", "pos", "10" }, 0, " usage: cur pos [x y [screen]]\n" },
        { "pos", { "cur", "pos" }, 0, " Current position: (12.0, 7.0)\n" },
        { "warp", { "cur", "pos", "10", "20", "0" }, 0, " Cursor warped to (10.0, 20.0)\n" },
        { "focus", { "cur", "focus" }, 0, " Mouse focus: Screen id 0x4000000 (0)\n" },
        { "hide", { "cur", "hide" }, 0, " Cursor hidden\n" },
        { "unknown sub-command", { "cur", "bogus" }, -1, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vector<string> words;
        for (const char* w : c.words)
            words.push_back(w);
        // Only the text this one command logs is compared: everything captured from the offset
        // taken here on.
        const size_t before = capture.text().size();
        EXPECT_EQ(cursors().cmdCur(&words, nullptr), c.result);
        EXPECT_EQ(capture.text().substr(before), c.text);
    }
    // The helpers set by the command were resolved when "select" built the cursor.
    EXPECT_EQ(hotSpot(other), std::make_pair(16, 31));

    // The list: table order, kinds, and the selected cursor starred.
    const int child = cursors().child(id);
    // Listed after "select 21", so 'hand' carries the star and 'pointer', now with a child, is a
    // Parent.
    vector<string> list { "cur", "list" };
    const size_t before = capture.text().size();
    cursors().cmdCur(&list, nullptr);
    const std::string listed = capture.text().substr(before);
    EXPECT_EQ(listed.find(" id 0 - System - 'System-Arrow'\n"), 0u);
    EXPECT_NE(listed.find(" id 20 - Parent - 'pointer'\n id 21 - Standalone - 'hand' *\n"), std::string::npos);
    // The child is listed by its index, its id less the class code.
    EXPECT_NE(listed.find(" id " + std::to_string(child - int(kCursorClassCode)) + " - Child - 'pointer'\n"),
        std::string::npos);
}

TEST_F(CursorTest, BlocksRoundTripAndSystemCursorsAreNotSaved)
{
    TempDir dir;
    ArchiveMgr& archives = *Main::Instance()->IArchiveMgr();
    const std::string path = dir.file("cursors.cdc");
    // Saving a system cursor by path returns CUR_SYSTEM before any file is made.
    EXPECT_EQ(cursors().get(0x12000000)->save(path.c_str(), "arrow"), CUR_SYSTEM);
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written for a system cursor";

    const int archiveId = archives.create(path.c_str(), 0);
    ASSERT_GT(archiveId, 0);
    // A 12 x 19 picture: PH_CENTER on x resolves to 12 / 2 = 6 when the cursor is loaded.
    const int id = imageCursor("pointer", 12, 19);
    ASSERT_TRUE(cursors().get(id)->setHotSpot({ 0.0f, PH_CENTER }, { 3.0f, 0 }));
    ASSERT_EQ(cursors().get(id)->save(archiveId, "ui"), 0);
    EXPECT_TRUE(cursors().exist(archiveId, "ui"));
    // Closed first, so the load below makes a new cursor from the block alone.
    cursors().close(id);

    // Loading builds the cursor: the helper held in the block becomes pixels.
    const int back = cursors().load(archiveId, "ui");
    ASSERT_GT(back, 0);
    EXPECT_EQ(hotSpot(back), std::make_pair(6, 3));
    // A built cursor holds its SDL cursor.
    EXPECT_NE(cursors().get(back)->impl().sdlCursor, nullptr);
    // The picture is named "#C_" followed by the cursor's name.
    EXPECT_EQ(images().get(cursors().get(back)->getImage())->getName(), "#C_ui");
    cursors().close(back);

    Archive::Block bad;
    std::strncpy(bad.name, "short", sizeof bad.name - 1);
    std::strncpy(bad.tag, "TVZ_CURSOR", sizeof bad.tag - 1);
    // A 100-byte block whose first byte is 10, under the cursor tag; load refuses it with
    // RES_BAD_BLOCK.
    std::string bytes(100, '\0');
    bytes[0] = 10;
    bad.data = bytes.data();
    bad.length = uint32_t(bytes.size());
    ASSERT_EQ(archives.get(archiveId)->blockAdd(bad), 0);
    const int count = cursors().getCount();
    EXPECT_EQ(cursors().load(archiveId, "short"), RES_BAD_BLOCK);
    // A refused block leaves no cursor behind.
    EXPECT_EQ(cursors().getCount(), count);

    ASSERT_EQ(cursors().remove(archiveId, "ui"), 0);
    EXPECT_FALSE(cursors().exist(archiveId, "ui"));
}

// The built-in buffer loads as a 12 x 19 arrow with its hot spot at the tip; its picture's name
// drops the '@' of the buffer name after "#C_".
TEST_F(CursorTest, BuiltInSetupCursorIsAnArrow)
{
    const int id = cursors().loadFromBuffer(
        tvz_setup_default_cursor, int(tvz_setup_default_cursor_size), "@tvz/cursor/SetupCursor");
    ASSERT_GT(id, 0);
    Image& image = *images().get(cursors().get(id)->getImage());
    EXPECT_EQ(image.getWidth(), 12);
    EXPECT_EQ(image.getHeight(), 19);
    EXPECT_EQ(image.getName(), "#C_tvz/cursor/SetupCursor");
    EXPECT_EQ(hotSpot(id), std::make_pair(0, 0));
    EXPECT_EQ(pixelAt(image.getSurface(), 0, 0), kBlack) << "the tip is drawn";
    EXPECT_EQ(pixelAt(image.getSurface(), 2, 5), kWhite) << "inside the arrow";
    EXPECT_EQ(cursors().select(id), 0);
}

} // namespace

// The names are compared as ints, so each line fails on its own if a number changes.
TEST(CursorCodes, KeepTheirDocumentedNumbers)
{
    // Games compare results with these numbers; a renumbered name must not go unnoticed.
    struct Code {
        int value;
        int number;
    };
    const Code codes[] = {
        { CUR_OK, 0 },
        { CUR_SYSTEM, -247 },
        { CUR_SDL_REFUSED, -255 },
        { CUR_NO_SURFACE, -254 },
        { CUR_COLOR_REFUSED, -253 },
        { CUR_NOT_FOUND, -1791 },
        { CUR_NO_FOCUS, -1 },
        { CUR_FOREIGN_WINDOW, -2 },
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.number) << "renumbered: " << c.value;
}
