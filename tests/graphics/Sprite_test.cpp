// Sprites: sheets cut and trimmed, animations stepped on the settable clock, positions drawn with
// interpolation and hot spots, the "TVZ_SPRITE" block, and the manager's sharing rules.
#include "graphics/GraphicsFixture.h"
#include "graphics/ImageBlock.h"
#include "graphics/ResourcePattern.h"
#include "graphics/SpritePrivate.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"
#include "Sprite.h"

#include <SDL3/SDL_events.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// This is the key colour: 'k' cells in makeSheet are filled with it, and spriteFrom sets it as the
// colour key when keyed is true.
constexpr RGB kMagenta { 255, 0, 255 };

// A sheet with one string a row: '#' a cell whose only visible pixel is its bottom-right one, 'o' a
// fully opaque red cell, '.' a transparent cell, 'k' a cell of the opaque key colour (magenta).
SDL_Surface* makeSheet(const std::vector<std::string>& rows, int cellW, int cellH)
{
    // The column count comes from the first row, so every row must be at least that long and rows
    // must not be empty.
    const int columns = int(rows[0].size());
    SDL_Surface* s = SDL_CreateSurface(columns * cellW, int(rows.size()) * cellH, SDL_PIXELFORMAT_ARGB8888);
    // Filling with 0 leaves every pixel at alpha 0, so unmarked cells are fully transparent.
    SDL_FillSurfaceRect(s, nullptr, 0);
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < columns; ++c) {
            const SDL_Rect cell { c * cellW, r * cellH, cellW, cellH };
            const char kind = rows[size_t(r)][size_t(c)];
            if (kind == 'o')
                SDL_FillSurfaceRect(s, &cell, SDL_MapSurfaceRGBA(s, 255, 0, 0, 255));
            else if (kind == 'k')
                SDL_FillSurfaceRect(s, &cell, SDL_MapSurfaceRGBA(s, 255, 0, 255, 255));
            else if (kind == '#')
                SDL_WriteSurfacePixel(s, cell.x + cellW - 1, cell.y + cellH - 1, 0, 200, 0, 255);
        }
    }
    return s;
}

class SpriteTest : public ::testing::Test
{
protected:
    ImageMgr& images() { return engine.images(); }
    // The sprite manager is reached through the engine's main object.
    SpriteMgr& sprites() { return *engine.main().ISpriteMgr(); }
    Sprite& at(int id) { return *sprites().get(id); }

    // A sprite owning a sheet made from the surface (destroyed here); the sheet is one frame.
    int spriteFrom(SDL_Surface* surface, const char* name, bool keyed = false)
    {
        // The surface is freed right after loading. The sprite is then made and given the image as
        // its sheet.
        const int imageId = images().loadFromSurface(surface, string("src_") + name);
        SDL_DestroySurface(surface);
        EXPECT_GT(imageId, 0);
        if (keyed)
            images().get(imageId)->setColorKey(kMagenta.r, kMagenta.g, kMagenta.b);
        const int id = sprites().create(name, kSpriteVersion);
        EXPECT_GT(id, 0);
        EXPECT_EQ(at(id).assignImage(imageId, 1), 0);
        return id;
    }

    // An image of the image manager to draw into, filled black.
    int target(int w, int h)
    {
        SDL_Surface* s = makePlain(w, h, kBlack);
        // The counter gives each target a distinct name within one test.
        const int id = images().loadFromSurface(s, ("target" + std::to_string(++m_targets)).c_str());
        SDL_DestroySurface(s);
        EXPECT_GT(id, 0);
        return id;
    }
    RGB targetPixel(int id, int x, int y)
    {
        Image* image = images().get(id);
        // For a missing image this returns -1 components, so a comparison with any real colour
        // fails.
        return image ? pixelAt(image->getSurface(), x, y) : RGB { -1, -1, -1 };
    }

    // Starts the timer and the sprites' timing: the first update only notes the time (a time of 0
    // would leave timing to start at the next one).
    void startClock()
    {
        engine.timer().init(TS_INIT);
        tick(1);
    }
    void tick(Uint64 ms)
    {
        // The clock moves first, then the timer reads it, then the sprites step. This order lets
        // sprites().update see the new time.
        HeadlessEngine::advanceMs(ms);
        engine.timer().update();
        sprites().update();
    }

    HeadlessEngine engine;

private:
    int m_targets = 0;
};

// This is what one animation should look like after cutting: its state code, frame count, and
// first and last frames.
struct Row {
    int state, count, first, last;
};

} // namespace

// Each sheet row becomes one animation with state 0x8000 plus its row. first is the first visible
// cell. The count runs up to the end of that first run of visible cells. For "..##" that gives
// first 2, last 3 and count 4. For ".#.#" it gives first 1, last 1 and count 2. A row with no
// visible cell plays all of them. Key-coloured cells count as empty. The last case reports a 0x0
// cut as 1x1 and stops at 123 frames in a row.
TEST_F(SpriteTest, CuttingTrimsEmptyCellsRowByRow)
{
    struct Case {
        const char* label;
        std::vector<std::string> rows;
        int cell, cutW, cutH;
        bool keyed;
        std::vector<Row> expected;
    };
    const std::vector<Case> cases = {
        { "4x2 frames, the second row starting empty", { "####", "..##" }, 32, 32, 32, false,
            { { 0x8000, 4, 0, 3 }, { 0x8001, 4, 2, 3 } } },
        { "visible, empty, visible", { "#.#" }, 8, 8, 8, false, { { 0x8000, 1, 0, 0 } } },
        { "empty, visible, empty, visible", { ".#.#" }, 8, 8, 8, false, { { 0x8000, 2, 1, 1 } } },
        { "no visible cell plays them all", { "...." }, 8, 8, 8, false, { { 0x8000, 4, 0, 3 } } },
        { "the key colour is empty", { "kk#k" }, 4, 4, 4, true, { { 0x8000, 3, 2, 2 } } },
        { "1x1 frames from 0x0, at most 123 a row", { std::string(130, '#') }, 1, 0, 0, false,
            { { 0x8000, 123, 0, 122 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = spriteFrom(makeSheet(c.rows, c.cell, c.cell), "sheet", c.keyed);
        Sprite& sprite = at(id);
        ASSERT_TRUE(sprite.setOffset(c.cutW, c.cutH));
        int w = 0, h = 0;
        // The cut size read back must be the cell size, including the 0x0 case.
        sprite.getOffset(&w, &h);
        EXPECT_EQ(w, c.cell);
        EXPECT_EQ(h, c.cell);
        ASSERT_EQ(sprite.getAnimCount(), int(c.expected.size()));
        for (int r = 0; r < int(c.expected.size()); ++r) {
            int state = 0, first = -1, last = -1;
            EXPECT_TRUE(sprite.getAnimState(r, &state));
            EXPECT_TRUE(sprite.getAnimRange(r, &first, &last));
            const Row got { state, sprite.getFrameCount(r), first, last };
            const Row& want = c.expected[size_t(r)];
            EXPECT_EQ(got.state, want.state) << "row " << r;
            EXPECT_EQ(got.count, want.count) << "row " << r;
            EXPECT_EQ(got.first, want.first) << "row " << r;
            EXPECT_EQ(got.last, want.last) << "row " << r;
        }
        // After cutting, the first animation plays from its first visible frame.
        EXPECT_EQ(sprite.getAnimCurrent(), 0);
        EXPECT_EQ(sprite.getFrameCurrent(), c.expected[0].first);
        // close(0) closes every sprite, so the next case can reuse the name "sheet".
        sprites().close(0);
    }
}

TEST_F(SpriteTest, ReCutKeepsRecordsAndRefusesWhatCannotBeCut)
{
    const int id = spriteFrom(makeSheet({ "####", "####" }, 16, 16), "walker");
    Sprite& sprite = at(id);
    EXPECT_EQ(sprite.getAnimCount(), 1); // a new sheet is one frame
    ASSERT_TRUE(sprite.setOffset(16, 16));
    // Animation 1 exists only after the 16x16 cut splits the sheet into two rows.
    ASSERT_TRUE(sprite.setAnimType(1, ST_PINGPONG));
    ASSERT_TRUE(sprite.setFrameTime(1, 2, 40));
    ASSERT_TRUE(sprite.setOffset(32, 16)); // two columns now: the records stay
    eSpriteType type {};
    unsigned short ms = 0;
    EXPECT_TRUE(sprite.getAnimType(1, &type));
    EXPECT_EQ(type, ST_PINGPONG);
    EXPECT_EQ(sprite.getFrameCount(1), 2);
    // A cut wider than the sheet is refused, and the table keeps the two-frame rows.
    EXPECT_FALSE(sprite.setOffset(128, 16)); // wider than the sheet
    EXPECT_EQ(sprite.getFrameCount(1), 2);

    // A parent keeps its table while children use it; a child never cuts.
    const int child = sprites().child(id);
    ASSERT_GT(child, 0);
    // While a child exists, the parent cannot recut either.
    EXPECT_FALSE(sprite.setOffset(16, 16));
    EXPECT_FALSE(at(child).setOffset(16, 16));
    EXPECT_EQ(sprite.getFrameCount(1), 2);
    // Edits of the parent reach the child; the child's own edits are refused.
    EXPECT_TRUE(sprite.setFrameTime(1, -1, 70));
    EXPECT_TRUE(at(child).getFrameTime(1, 1, &ms));
    EXPECT_EQ(ms, 70);
    EXPECT_FALSE(at(child).setFrameTime(1, -1, 90));
    EXPECT_FALSE(at(child).setAnimType(0, ST_LOOP));
    EXPECT_TRUE(at(child).selectAnim(1)); // playback is the child's own
    EXPECT_EQ(at(child).getAnimCurrent(), 1);
    EXPECT_EQ(sprite.getAnimCurrent(), 0);
}

TEST_F(SpriteTest, RecordEditingAndAddressing)
{
    const int id = spriteFrom(makeSheet({ "o", "o", "o" }, 32, 48), "edit");
    Sprite& sprite = at(id);
    ASSERT_TRUE(sprite.setOffset(32, 48));
    int state = 0, x = 0, y = 0;

    // State 0x0300 is refused, while 0x1005 and 0x1007 are taken.
    EXPECT_FALSE(sprite.setAnimState(0, 0x0300)); // 0x03 is no group
    EXPECT_TRUE(sprite.setAnimState(0, 0x1005));
    EXPECT_TRUE(sprite.setAnimState(2, 0x1007));
    EXPECT_TRUE(sprite.getAnimState(0, &state));
    EXPECT_EQ(state, 0x1005);
    // A value at or above 0x8000 is looked up as a state code, so this selects row 1. Plain
    // indexes 3, -1 and 300 match neither a row nor a state.
    EXPECT_TRUE(sprite.selectAnim(0x8001)); // by state code
    EXPECT_EQ(sprite.getAnimCurrent(), 1);
    EXPECT_FALSE(sprite.selectAnim(300));
    EXPECT_FALSE(sprite.selectAnim(3));
    EXPECT_FALSE(sprite.selectAnim(-1));
    EXPECT_TRUE(sprite.getAnimState(-1, &state)); // getters read the current one
    EXPECT_EQ(state, 0x8001);

    // Rows stay in place, while each group's low parts are renumbered in row order. 0x1005 becomes
    // 0x1000, 0x1007 becomes 0x1001, and 0x8001 becomes 0x8000.
    EXPECT_TRUE(sprite.orderAnimState(-1));
    const int expected[] = { 0x1000, 0x8000, 0x1001 };
    for (int i = 0; i < 3; ++i) {
        sprite.getAnimState(i, &state);
        EXPECT_EQ(state, expected[i]) << "row " << i;
    }

    // On a 32x48 frame, the centre and full height give the hot spot (16, 48).
    EXPECT_TRUE(sprite.setAnimHotSpot(0, int(PH_CENTER), int(PH_SIZE)));
    EXPECT_TRUE(sprite.getAnimHotSpot(0, &x, &y));
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 48);
    EXPECT_FALSE(sprite.setAnimHotSpot(0, 40000, 0)); // would wrap in 16 bits
    // This is also refused, and the x of 16 stands.
    EXPECT_FALSE(sprite.setAnimHotSpot(0, 0, 0x62000000));
    EXPECT_TRUE(sprite.getAnimHotSpot(0, &x, &y));
    EXPECT_EQ(x, 16);

    // A bad last leaves the new first in place; first above last is allowed.
    ASSERT_TRUE(sprite.setAnimRange(0, -1, -1));
    // The one-frame row has no frame 1, so this range and the frame time on frame 1 are refused,
    // and first stays 0.
    EXPECT_FALSE(sprite.setAnimRange(0, 0, 1)); // the row has one frame
    int first = 0, last = 0;
    sprite.getAnimRange(0, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(sprite.setFrameTime(0, 1, 10));
    EXPECT_EQ(sprite.getFrameCount(7), RES_NOT_FOUND);

    // The speed must be positive and finite.
    EXPECT_FALSE(sprite.setSpeed(0.0f));
    EXPECT_FALSE(sprite.setSpeed(-2.0f));
    EXPECT_FALSE(sprite.setSpeed(std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(sprite.setSpeed(std::numeric_limits<float>::quiet_NaN()));
}

// With the default 500 ms a frame, each 501 ms tick moves one step. The loop over 1..3 wraps from
// 3 to 1. Ping-pong turns at either end. One-shots stop at their end and report kSpriteFinished.
// Speed 2 makes a frame last 250 ms, so 251 ms is enough. A 5000 ms tick still moves only one
// frame. A range of 3 to 1 plays like 1 to 3.
TEST_F(SpriteTest, StepsEachTypeAtItsFrameTimes)
{
    struct Case {
        const char* label;
        eSpriteType type;
        int first, last, start;
        float speed;
        Uint64 tickMs;
        std::vector<int> frames; // after each tick
        int statusAfter;
    };
    const std::vector<Case> cases = {
        { "loop", ST_LOOP, 1, 3, 1, 1.0f, 501, { 2, 3, 1, 2 }, 1 },
        { "ping-pong", ST_PINGPONG, 1, 3, 1, 1.0f, 501, { 2, 3, 2, 1, 2 }, 1 },
        { "one shot", ST_ONESHOT, 1, 3, 1, 1.0f, 501, { 2, 3, 3 }, kSpriteFinished },
        { "one shot reverse", ST_ONESHOTREVERSE, 1, 3, 3, 1.0f, 501, { 2, 1, 1 }, kSpriteFinished },
        { "random stays in its range", ST_RANDOM, 1, 3, 1, 1.0f, 501, {}, 1 },
        { "an unknown type stands", eSpriteType(3), 1, 3, 1, 1.0f, 501, { 1, 1 }, 1 },
        { "a frame is shown until its time has passed", ST_LOOP, 1, 3, 1, 1.0f, 500, { 1, 2, 3 }, 1 },
        { "speed 2 halves the time", ST_LOOP, 1, 3, 1, 2.0f, 251, { 2, 3, 1 }, 1 },
        { "one late tick moves one frame", ST_LOOP, 0, 3, 0, 1.0f, 5000, { 1, 2 }, 1 },
        { "ping-pong over one frame stands", ST_PINGPONG, 2, 2, 2, 1.0f, 501, { 2, 2, 2 }, 1 },
        { "ping-pong set the wrong way round stays inside", ST_PINGPONG, 3, 1, 1, 1.0f, 501, { 2, 3, 2, 1, 2 }, 1 },
        { "a tiny speed holds the frame", ST_LOOP, 1, 3, 1, 1e-30f, 5000, { 1, 1 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = spriteFrom(makeSheet({ "oooo" }, 4, 4), "stepper");
        Sprite& sprite = at(id);
        ASSERT_TRUE(sprite.setOffset(4, 4));
        ASSERT_TRUE(sprite.setAnimType(0, c.type));
        ASSERT_TRUE(sprite.setAnimRange(0, c.first, c.last));
        ASSERT_TRUE(sprite.setSpeed(c.speed));
        // This sets the starting frame before the clock starts, so the first tick only notes the
        // time.
        ASSERT_TRUE(sprite.selectFrame(0, c.start));
        startClock();
        std::vector<int> seen;
        // Random frames cannot be listed, so only the range is checked over 50 ticks.
        if (c.type == ST_RANDOM) {
            for (int i = 0; i < 50; ++i) {
                tick(c.tickMs);
                EXPECT_GE(sprite.getFrameCurrent(), 1);
                EXPECT_LE(sprite.getFrameCurrent(), 3);
            }
        } else if (c.tickMs == 500) {
            // 500 ms on a 500 ms frame is not yet past it; one more millisecond is.
            for (size_t i = 0; i < c.frames.size(); ++i) {
                // The times add up to 500, then 1001, then 1502 ms, which gives frames 1, 2 and 3
                // for a 1..3 loop starting at 1.
                tick(i == 0 ? 500 : 501);
                seen.push_back(sprite.getFrameCurrent());
            }
        } else {
            for (size_t i = 0; i < c.frames.size(); ++i) {
                tick(c.tickMs);
                seen.push_back(sprite.getFrameCurrent());
            }
        }
        if (c.type != ST_RANDOM) {
            EXPECT_EQ(seen, c.frames);
        }
        // Status 1 is what every case still running expects.
        EXPECT_EQ(sprite.status(), c.statusAfter);
        sprites().close(0);
    }
}

TEST_F(SpriteTest, PauseSelectAndRestart)
{
    const int id = spriteFrom(makeSheet({ "oooo", "oooo" }, 4, 4), "player");
    Sprite& sprite = at(id);
    ASSERT_TRUE(sprite.setOffset(4, 4));
    startClock();
    tick(501);
    EXPECT_EQ(sprite.getFrameCurrent(), 1);

    // Paused it keeps its last step: after resume it steps at once when the time has passed.
    EXPECT_TRUE(sprite.pause());
    // A paused sprite reports status 2 and does not step during the 600 ms tick.
    EXPECT_EQ(sprite.status(), 2);
    tick(600);
    EXPECT_EQ(sprite.getFrameCurrent(), 1);
    // The time spent paused still counts, so the very next 1 ms tick steps to frame 2.
    EXPECT_TRUE(sprite.resume());
    tick(1);
    EXPECT_EQ(sprite.getFrameCurrent(), 2);

    // Another looping animation keeps the frame column that lies in its range.
    EXPECT_TRUE(sprite.selectAnim(1));
    // Frame 2 lies inside animation 1's range, so it is kept.
    EXPECT_EQ(sprite.getFrameCurrent(), 2);
    // A finished one-shot restarts when selected again; a playing animation does not.
    ASSERT_TRUE(sprite.setAnimType(1, ST_ONESHOT));
    // Selecting the last frame of a one-shot already marks it finished.
    ASSERT_TRUE(sprite.selectFrame(1, 3));
    EXPECT_EQ(sprite.status(), kSpriteFinished);
    EXPECT_TRUE(sprite.selectAnim(1));
    EXPECT_EQ(sprite.getFrameCurrent(), 0);
    EXPECT_TRUE(sprite.selectAnim(1));
    EXPECT_EQ(sprite.getFrameCurrent(), 0);
    // Selection restarts timing: the first frame is shown for its whole time.
    tick(1);
    tick(500);
    EXPECT_EQ(sprite.getFrameCurrent(), 0);
    tick(1);
    EXPECT_EQ(sprite.getFrameCurrent(), 1);
}

TEST_F(SpriteTest, DrawsTheFrameAtThePositionLessTheHotSpot)
{
    // Two frames of 32x48: the second is the opaque one.
    const int id = spriteFrom(makeSheet({ ".o" }, 32, 48), "hero");
    Sprite& sprite = at(id);
    ASSERT_TRUE(sprite.setOffset(32, 48));
    ASSERT_TRUE(sprite.setAnimRange(0, 1, 1));
    ASSERT_TRUE(sprite.selectFrame(0, 1));
    ASSERT_TRUE(sprite.setAnimHotSpot(0, int(PH_CENTER), int(PH_SIZE)));
    const int canvas = target(96, 96);
    sprite.setPosition(40.0f, 60.0f, 0);
    // The hot spot is (16, 48), so the frame's top-left is (24, 12) and it covers x 24..55 and y
    // 12..59. The point (40, 60) itself lies just outside.
    ASSERT_EQ(sprite.render(canvas), 0);
    // The centre-bottom of the frame sits at (40, 60).
    EXPECT_EQ(targetPixel(canvas, 24, 12), kRed);
    EXPECT_EQ(targetPixel(canvas, 55, 59), kRed);
    EXPECT_EQ(targetPixel(canvas, 23, 12), kBlack);
    EXPECT_EQ(targetPixel(canvas, 56, 59), kBlack);
    EXPECT_EQ(targetPixel(canvas, 24, 11), kBlack);
    EXPECT_EQ(targetPixel(canvas, 40, 60), kBlack);

    // Scaled by 2 about the same spot.
    const int big = target(96, 96);
    // Scaling moves the hot spot to (32, 96), so the frame covers x 8..71 from y -36 to 59, and
    // the canvas shows its rows from 0.
    ASSERT_EQ(sprite.renderEx(2.0f, 2.0f, 0.0, nullptr, SDL_FLIP_NONE, big), 0);
    EXPECT_EQ(targetPixel(big, 8, 0), kRed);
    EXPECT_EQ(targetPixel(big, 71, 59), kRed);
    EXPECT_EQ(targetPixel(big, 7, 30), kBlack);

    SDL_Rect rect {};
    SDL_Surface* surface = nullptr;
    // The rect is the current frame's place on the sheet: column 1 at x 32. A null rect is
    // refused.
    ASSERT_TRUE(sprite.impl().getCurrentFrameImage(&rect, &surface));
    EXPECT_EQ(surface, images().get(sprite.getImage())->getSurface());
    EXPECT_EQ(rect.x, 32);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.w, 32);
    EXPECT_EQ(rect.h, 48);
    EXPECT_FALSE(sprite.impl().getCurrentFrameImage(nullptr, &surface));

    // Without animation there is nothing to draw; a sheet gone is told apart.
    const int empty = sprites().create("empty", kSpriteVersion);
    // A sprite with no animation returns -1. One whose sheet id is gone returns -254.
    EXPECT_EQ(at(empty).render(canvas), -1);
    EXPECT_FALSE(at(empty).impl().getCurrentFrameImage(&rect, &surface));
    sprite.impl().imageId = -1;
    EXPECT_EQ(sprite.render(canvas), -254);
}

// Places and scales past the int range: the frame is drawn where it meets the canvas or not at all
// (under UBSan, an out-of-range conversion stops the suite).
TEST_F(SpriteTest, FarPlacesAndHugeScalesDrawOnlyWhatLiesOnTheCanvas)
{
    // Each case uses one 8x8 opaque frame on a fresh 12x12 black canvas.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const int id = spriteFrom(makeSheet({ "o" }, 8, 8), "far");
    Sprite& sprite = at(id);
    ASSERT_TRUE(sprite.setOffset(8, 8));
    ASSERT_TRUE(sprite.setAnimRange(0, 0, 0));
    ASSERT_TRUE(sprite.selectFrame(0, 0));
    struct Case {
        const char* label;
        float x, y, scale;
        bool covers; // true: the whole canvas is red; false: it stays black
    };
    // In the last case the frame is 8 × 2^26 = 2^29 wide and starts at -2^28, so it spans
    // -2^28..2^28 and covers the whole canvas.
    const Case cases[] = {
        { "2^31 down", 0, 2147483648.0f, 1, false },
        { "far left", -1e30f, 0, 1, false },
        { "no number", kNaN, kNaN, 1, false },
        { "infinitely far", kInf, -kInf, 1, false },
        { "scaled 1e30 from the origin", 0, 0, 1e30f, true },
        // The hot spot's offset, 0 times infinity, is no number: the frame lands nowhere.
        { "scaled infinitely from the origin", 0, 0, kInf, false },
        { "scaled 2^27 about the canvas", -268435456.0f, -268435456.0f, 67108864.0f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int canvas = target(12, 12);
        sprite.setPosition(c.x, c.y, 0);
        ASSERT_EQ(sprite.renderEx(c.scale, c.scale, 0.0, nullptr, SDL_FLIP_NONE, canvas), 0);
        // This counts every pixel that differs from the expected colour, so one assertion reports
        // the whole canvas.
        int wrong = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                wrong += targetPixel(canvas, x, y) == (c.covers ? kRed : kBlack) ? 0 : 1;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SpriteTest, InterpolatesBetweenTheLastTwoLogicPositions)
{
    const int id = spriteFrom(makeSheet({ "o" }, 4, 4), "mover");
    Sprite& sprite = at(id);
    Main& main = engine.main();
    engine.timer().init(TS_INIT);
    // Ten logic steps a second give 100 ms steps, which is 1e8 ns.
    engine.timer().setRate(0, 10); // logic steps of 100 ms
    SDL_Event event;
    for (int i = 0; i < 8; ++i)
        main.update(&event);
    // Move the clock so that a quarter of a logic step is left over after the next tick.
    const Uint64 residualNs = Uint64(double(main.getLogicTime()) * 1e8 + 0.5);
    HeadlessEngine::advanceNs(125000000ull - residualNs);
    main.update(&event);
    ASSERT_NEAR(main.getLogicTime(), 0.25f, 1e-4f);

    // The first call places the sprite at 10. The second, with 1, makes 20 the new logic position
    // and keeps 10 as the previous one.
    sprite.setPosition(10.0f, 10.0f, 0);
    sprite.setPosition(20.0f, 10.0f, 1);
    const int canvas = target(40, 20);
    ASSERT_EQ(sprite.render(canvas), 0);
    // x = floor(0.25 * 20 + 0.75 * 10) = 12
    EXPECT_EQ(targetPixel(canvas, 11, 10), kBlack);
    EXPECT_EQ(targetPixel(canvas, 12, 10), kRed);
    EXPECT_EQ(targetPixel(canvas, 15, 10), kRed);
    EXPECT_EQ(targetPixel(canvas, 16, 10), kBlack);
    // getX reports the logic position, not the drawn one.
    EXPECT_FLOAT_EQ(sprite.getX(), 20.0f);

    // Placing switches interpolation off.
    sprite.setPosition(30.0f, 10.0f, 0);
    const int again = target(40, 20);
    ASSERT_EQ(sprite.render(again), 0);
    EXPECT_EQ(targetPixel(again, 30, 10), kRed);
    EXPECT_EQ(targetPixel(again, 29, 10), kBlack);
}

namespace {

class SpriteBlockTest : public SpriteTest
{
protected:
    void SetUp() override
    {
        // Each test starts with a fresh archive file in its own temporary folder.
        archiveId = archives().create(dir.file("sprites.cdc").c_str(), 0);
        ASSERT_GT(archiveId, 0);
    }
    ArchiveMgr& archives() { return *engine.main().IArchiveMgr(); }
    Archive& archive() { return *archives().get(archiveId); }

    // The bytes are copied into a string before the block's data is released.
    std::string blockBytes(const char* name, const char* tag)
    {
        Archive::Block block;
        std::strncpy(block.name, name, sizeof(block.name) - 1);
        std::strncpy(block.tag, tag, sizeof(block.tag) - 1);
        EXPECT_GE(archive().blockLoad(block), 0);
        std::string bytes(static_cast<const char*>(block.data), block.length);
        archive().blockLoadReleaseData(block);
        return bytes;
    }
    // This adds the given bytes as a TVZ_SPRITE block under the name, replacing what a test wrote
    // before.
    void putBlock(const char* name, const std::string& bytes)
    {
        Archive::Block block;
        block.data = const_cast<char*>(bytes.data());
        block.length = uint32_t(bytes.size());
        std::strncpy(block.name, name, sizeof(block.name) - 1);
        std::strncpy(block.tag, "TVZ_SPRITE", sizeof(block.tag) - 1);
        ASSERT_EQ(archive().blockAdd(block), 0);
    }

    TempDir dir;
    int archiveId = 0;
};

// The memcpy reads and writes in host byte order at any offset, whatever the alignment.
int32_t get32(const std::string& bytes, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}
void put32(std::string& bytes, size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }

} // namespace

TEST_F(SpriteBlockTest, RoundTripKeepsRecordsAndPlacesAtTheStoredIntegers)
{
    const int id = spriteFrom(makeSheet({ "oo#.", "#oo." }, 8, 8), "runner");
    Sprite& sprite = at(id);
    ASSERT_TRUE(sprite.setOffset(8, 8));
    ASSERT_TRUE(sprite.setAnimType(1, ST_PINGPONG));
    ASSERT_TRUE(sprite.setAnimHotSpot(1, 3, -2));
    ASSERT_TRUE(sprite.setFrameTime(1, 2, 75));
    ASSERT_TRUE(sprite.setAnimState(0, 0x1003));
    ASSERT_TRUE(sprite.setSpeed(1.5f));
    sprite.setPosition(-3.7f, 9.9f, 1);
    // The checks below read the stored layout. Offset 0 holds version 10 and offset 4 the frame
    // width. Offsets 32 and 36 hold the position cut to integers toward zero, so -3.7 and 9.9
    // become -3 and 9. Offset 44 holds the animation count and offset 48 the sheet's block name.
    // After the 128-byte header come 256 raw bytes per animation.
    ASSERT_EQ(sprite.save(archiveId, "lvl1"), 0);

    const std::string block = blockBytes("lvl1", "TVZ_SPRITE");
    ASSERT_EQ(block.size(), 128u + 2 * 256u);
    EXPECT_EQ(get32(block, 0), 10);
    EXPECT_EQ(get32(block, 4), 8);
    EXPECT_EQ(get32(block, 32), -3);
    EXPECT_EQ(get32(block, 36), 9);
    EXPECT_EQ(get32(block, 44), 2);
    EXPECT_STREQ(block.c_str() + 48, "#S_lvl1");
    EXPECT_EQ(std::memcmp(block.data() + 128, sprite.impl().animations, 512), 0);
    // The sheet is saved as its own TVZ_IMAGE block under "#S_" plus the sprite's name.
    const std::string image = blockBytes("#S_lvl1", "TVZ_IMAGE");
    EXPECT_EQ(uint32_t(get32(image, 4)), kSpriteClassCode);
    std::vector<char> records(block.begin() + 128, block.end());
    sprites().close(0);

    const int back = sprites().load(archiveId, "lvl1");
    ASSERT_GT(back, 0);
    Sprite& loaded = at(back);
    EXPECT_EQ(std::memcmp(loaded.impl().animations, records.data(), records.size()), 0);
    // The loaded sprite sits at the stored integers with interpolation off.
    EXPECT_FLOAT_EQ(loaded.getX(), -3.0f);
    EXPECT_FLOAT_EQ(loaded.getY(), 9.0f);
    EXPECT_FALSE(loaded.impl().interpolation);
    EXPECT_FLOAT_EQ(loaded.impl().speed, 1.5f);
    EXPECT_EQ(loaded.getAnimCurrent(), 0);
    EXPECT_EQ(loaded.status(), 1);
    EXPECT_EQ(images().get(loaded.getImage())->getName(), "#S_lvl1");
    // A position past the stored range is held at its end.
    loaded.setPosition(1e10f, -1e10f, 0);
    ASSERT_EQ(loaded.save(archiveId, "far"), 0);
    const std::string far = blockBytes("far", "TVZ_SPRITE");
    EXPECT_EQ(get32(far, 32), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(get32(far, 36), std::numeric_limits<int32_t>::min());
    // A second load of the open name shares sheet and table.
    const int again = sprites().load(archiveId, "lvl1");
    ASSERT_GT(again, 0);
    // The second load becomes a child using the same animation table.
    EXPECT_EQ(at(again).impl().shareCount, 0);
    EXPECT_EQ(at(again).impl().animations, loaded.impl().animations);
    // A child saves its parent's blocks.
    EXPECT_EQ(at(again).save(archiveId, "copy"), 0);
    EXPECT_EQ(blockBytes("copy", "TVZ_SPRITE").substr(128), std::string(records.begin(), records.end()));

    EXPECT_TRUE(sprites().exist(archiveId, "lvl1"));
    // An open sprite cannot be removed. After closing, removal also deletes the sheet's image
    // block.
    EXPECT_EQ(sprites().remove(archiveId, "lvl1"), -255); // open
    sprites().close(0);
    EXPECT_EQ(sprites().remove(archiveId, "lvl1"), 0);
    EXPECT_FALSE(sprites().exist(archiveId, "lvl1"));
    EXPECT_FALSE(images().exist(archiveId, "#S_lvl1"));
}

TEST_F(SpriteBlockTest, DamagedBlocksAreRefusedAndLeaveNothing)
{
    // A sheet of 2x2 frames of 8x8.
    const int id = spriteFrom(makeSheet({ "oo", "oo" }, 8, 8), "good");
    // The sheet of 16x16 holds 2x2 frames of 8x8, so it has two records.
    ASSERT_TRUE(at(id).setOffset(8, 8));
    ASSERT_EQ(at(id).save(archiveId, "good"), 0);
    const std::string good = blockBytes("good", "TVZ_SPRITE");
    sprites().close(0);
    const int imagesBefore = images().getCount();

    // Each change works on a copy of the good block.
    auto with = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* label;
        std::string bytes;
    };
    // As the cases use them, byte 7 of a record holds its frame count, byte 8 its first frame and
    // byte 9 its last. The sheet name occupies 64 bytes from offset 48.
    const Case cases[] = {
        { "shorter than its records", good.substr(0, good.size() - 1) },
        { "header only", good.substr(0, 100) },
        { "no animation", with([](std::string& b) { put32(b, 44, 0); }) },
        { "negative count", with([](std::string& b) { put32(b, 44, -1); }) },
        { "count past the data", with([](std::string& b) { put32(b, 44, 0x01000000); }) },
        { "more rows than the sheet", with([](std::string& b) {
             put32(b, 44, 3);
             b += b.substr(128, 256);
         }) },
        { "frames wider than the sheet", with([](std::string& b) {
             put32(b, 4, 16);
             b[128 + 7] = 2;
         }) },
        { "first frame past the count", with([](std::string& b) { b[128 + 8] = 2; }) },
        { "last frame past 123", with([](std::string& b) { b[128 + 9] = char(200); }) },
        { "frame count past 123", with([](std::string& b) { b[128 + 7] = char(124); }) },
        { "no frames in a record", with([](std::string& b) { b[128 + 256 + 7] = 0; }) },
        { "sheet name without terminator", with([](std::string& b) { std::memset(&b[48], 'x', 64); }) },
        { "another version", with([](std::string& b) { put32(b, 0, 11); }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        putBlock("bad", c.bytes);
        // Every refused load leaves no sprite and no extra image behind.
        EXPECT_LT(sprites().load(archiveId, "bad"), 0);
        EXPECT_EQ(sprites().getCount(), 0);
        EXPECT_EQ(images().getCount(), imagesBefore);
    }

    // A speed that is no number loads as 1.
    putBlock("odd", with([](std::string& b) { put32(b, 40, 0x7FC00000); }));
    const int odd = sprites().load(archiveId, "odd");
    ASSERT_GT(odd, 0);
    // The NaN speed is replaced by 1.0.
    EXPECT_FLOAT_EQ(at(odd).impl().speed, 1.0f);
}

TEST_F(SpriteTest, InfoDescribesTheSpriteAndItsAnimations)
{
    LogCapture capture(engine.defaultLog());
    const int id = spriteFrom(makeSheet({ "oo" }, 4, 4), "hero");
    Sprite& sprite = at(id);
    ASSERT_TRUE(sprite.setOffset(4, 4));
    ASSERT_TRUE(sprite.setAnimState(0, 0x1002));
    // Pausing makes info report the animation as 'paused'.
    sprite.pause();
    ASSERT_TRUE(sprite.info(1));
    char image[128];
    // The image id changes from run to run, so its line is built with the same format.
    std::snprintf(image, sizeof image, "Image id  %#6x - Frame size 4x4 - Animation is 'paused' - Speed '1.0'",
        unsigned(sprite.getImage()));
    const std::string text = capture.text();
    for (const char* line : { "- Sprite id 0x14000000 'hero':", "Version '1.0' - Stand-alone",
             "Logic (0.0,0.0) and graphic (0.0,0.0) positions - Interpolation 'No'", static_cast<const char*>(image),
             "Number of animations 1 - Current animation 0 - Current frame 0",
             "Animation '0': Type 'Loop' - State 'Left' with low-state 2 - HotSpot (0,0) - Frames 2 (0 to 1)",
             "F0 500ms, F1 500ms, " })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST_F(SpriteBlockTest, ArchiveFilesAreOpenedForOneCall)
{
    const std::string file = dir.file("one.cdc");
    const int id = spriteFrom(makeSheet({ "oo" }, 4, 4), "blinker");
    ASSERT_TRUE(at(id).setOffset(4, 4));
    // An empty path is refused. An empty block name makes save use the sprite's own name.
    EXPECT_EQ(at(id).save("", "x"), RC_BAD_NAME);
    ASSERT_EQ(at(id).save(file.c_str(), ""), 0); // created, and named after the sprite
    EXPECT_TRUE(sprites().exist(file.c_str(), "blinker"));
    const int openArchives = archives().getCount();
    sprites().close(0);
    EXPECT_EQ(sprites().load("", "blinker"), RC_BAD_NAME);
    const int back = sprites().load(file.c_str(), "blinker");
    ASSERT_GT(back, 0);
    EXPECT_EQ(at(back).getFrameCount(0), 2);
    EXPECT_EQ(images().get(at(back).getImage())->getName(), "#S_blinker");
    // The file is opened only for the call, so the count of open archives is unchanged.
    EXPECT_EQ(archives().getCount(), openArchives); // closed again
}
