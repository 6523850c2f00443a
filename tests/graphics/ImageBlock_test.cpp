// The "TVZ_IMAGE" archive block: round trips over pixel formats and state, owner words, sharing on
// a second load, and damaged blocks refused without reading past their data.
#include "graphics/GraphicsFixture.h"
#include "graphics/ImageBlock.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Archive.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

// Each test gets a headless engine, a temporary folder and a fresh archive made in SetUp.
// blockBytes and putBlock read and write raw blocks under the same "TVZ_IMAGE" tag the image
// manager uses, so a test can inspect saved bytes or plant altered ones.
class ImageBlockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A non-positive id means no archive. Every test saves into archiveId, and a fatal failure
        // in SetUp skips the test body.
        archiveId = archives().create(dir.file("images.cdc").c_str(), 0);
        ASSERT_GT(archiveId, 0);
    }

    ArchiveMgr& archives() { return *engine.main().IArchiveMgr(); }
    ImageMgr& images() { return engine.images(); }
    Archive& archive() { return *archives().get(archiveId); }

    // Registers the surface under name and then destroys the caller's surface. The returned image
    // is used afterwards, so it must not rely on that surface. A failed load is flagged by
    // EXPECT_GT, but get() is still called with the bad id.
    Image* keep(SDL_Surface* surface, const char* name)
    {
        const int id = images().loadFromSurface(surface, name);
        SDL_DestroySurface(surface);
        EXPECT_GT(id, 0);
        return images().get(id);
    }

    // Returns the stored bytes of the named image block as they lie in the archive. It copies them
    // into a string before blockLoadReleaseData frees the archive's buffer, so the result outlives
    // the load.
    std::string blockBytes(const char* name)
    {
        Archive::Block block;
        std::strncpy(block.name, name, sizeof(block.name) - 1);
        std::strncpy(block.tag, "TVZ_IMAGE", sizeof(block.tag) - 1);
        EXPECT_GE(archive().blockLoad(block), 0);
        std::string bytes(static_cast<const char*>(block.data), block.length);
        archive().blockLoadReleaseData(block);
        return bytes;
    }

    // Stores bytes as they are, without Image::save, so damaged or edited headers can be planted.
    // The block only borrows the string's buffer for the blockAdd call.
    void putBlock(const char* name, const std::string& bytes)
    {
        Archive::Block block;
        block.data = const_cast<char*>(bytes.data());
        block.length = uint32_t(bytes.size());
        std::strncpy(block.name, name, sizeof(block.name) - 1);
        std::strncpy(block.tag, "TVZ_IMAGE", sizeof(block.tag) - 1);
        // The damaged-block loop adds "bad" again on every pass and expects each pass's own
        // result. So adding under a name already present must replace the earlier block.
        ASSERT_EQ(archive().blockAdd(block), 0);
    }

    HeadlessEngine engine;
    TempDir dir;
    int archiveId = 0;
};

// Writes v in host byte order with memcpy, the same way u32 reads header words back, so a single
// header field can be overwritten in place.
void put32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

} // namespace

// Each case makes a surface and sets its drawing state, then saves it. It records the pixels, key
// and modulation, closes the image, reloads it by name and compares every part.
TEST_F(ImageBlockTest, RoundTripKeepsPixelsFormatPaletteKeyAndModulation)
{
    struct Case {
        const char* label;
        std::function<SDL_Surface*()> make;
        std::function<void(Image&)> style;
    };
    // A 6 x 2 INDEX8 picture over five colours. Only the first row is written, with pixel x
    // holding index x % 5, giving 0,1,2,3,4,0. Both indexed cases share it, which is why the
    // palette comparison covers exactly five entries.
    const auto indexed = [] {
        SDL_Surface* s = SDL_CreateSurface(6, 2, SDL_PIXELFORMAT_INDEX8);
        SDL_Palette* p = SDL_CreateSurfacePalette(s);
        const SDL_Color colors[5] = { { 1, 2, 3, 255 }, { 40, 50, 60, 255 }, { 200, 0, 0, 255 }, { 0, 0, 99, 255 },
            { 9, 9, 9, 255 } };
        SDL_SetPaletteColors(p, colors, 0, 5);
        p->ncolors = 5;
        for (int x = 0; x < 6; ++x)
            static_cast<Uint8*>(s->pixels)[x] = Uint8(x % 5);
        return s;
    };
    const std::vector<Case> cases = {
        { "ARGB with modulation", [] { return makeQuadrants(); },
            [](Image& i) {
                i.setBlendMode(2);
                i.setAlphaMod(77);
                i.setColorMod(10, 20, 30);
            } },
        { "RGB24 of odd width",
            [] {
                // Width 5 at 3 bytes per pixel gives 15 bytes of pixels per row. Rows are
                // therefore compared over w times bytes per pixel, never over the pitch, so row
                // padding cannot cause a mismatch.
                SDL_Surface* s = SDL_CreateSurface(5, 3, SDL_PIXELFORMAT_RGB24);
                for (int x = 0; x < 5; ++x)
                    SDL_WriteSurfacePixel(s, x, 1, Uint8(x * 50), 7, 9, 255);
                return s;
            },
            [](Image&) {} },
        { "RGB565",
            [] {
                return makePlain(3, 2, { 248, 252, 0 }, SDL_PIXELFORMAT_RGB565);
            },
            [](Image&) {} },
        { "INDEX8 with palette and key", indexed, [](Image& i) { i.setColorKey(0, 0, 99); } },
        // The key would turn blending on by itself; the game's own choice of none must come back.
        { "INDEX8 keyed, blending turned off", indexed,
            [](Image& i) {
                i.setColorKey(0, 0, 99);
                i.setBlendMode(0);
            } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // block0, block1 and so on give each case its own block in the one archive.
        const std::string name = "block" + std::to_string(n++);
        Image* original = keep(c.make(), name.c_str());
        c.style(*original);
        // An empty block name saves under the image's own name, which is the name the reload below
        // asks for.
        ASSERT_EQ(original->save(archiveId, ""), 0);
        // The copy is the reference for the comparison, because the original image is closed
        // before the reload.
        SDL_Surface* expected = SDL_DuplicateSurface(original->getSurface());
        short kr, kg, kb;
        original->getColorKey(kr, kg, kb);
        const unsigned char alpha = original->getAlphaMod(), blend = original->getBlendMode();
        unsigned char mr, mg, mb;
        original->getColorMod(mr, mg, mb);
        // Closing first makes the load read the block. If an image of that name were still open,
        // the load would give a child sharing its pixels instead.
        images().close(int(original->getID()));

        const int id = images().load(archiveId, name.c_str());
        ASSERT_GT(id, 0);
        Image* back = images().get(id);
        SDL_Surface* got = back->getSurface();
        ASSERT_EQ(got->format, expected->format);
        ASSERT_EQ(got->h, expected->h);
        const int rowBytes = got->w * SDL_BYTESPERPIXEL(got->format);
        for (int y = 0; y < got->h; ++y)
            EXPECT_EQ(std::memcmp(static_cast<Uint8*>(got->pixels) + y * got->pitch,
                          static_cast<Uint8*>(expected->pixels) + y * expected->pitch, size_t(rowBytes)),
                0)
                << "row " << y;
        const SDL_Palette* wantPalette = SDL_GetSurfacePalette(expected);
        const SDL_Palette* gotPalette = SDL_GetSurfacePalette(got);
        // A palette must come back exactly when one was saved.
        ASSERT_EQ(gotPalette != nullptr, wantPalette != nullptr);
        if (wantPalette) {
            ASSERT_EQ(gotPalette->ncolors, wantPalette->ncolors);
            EXPECT_EQ(std::memcmp(gotPalette->colors, wantPalette->colors, sizeof(SDL_Color) * 5), 0);
        }
        short r, g, b;
        back->getColorKey(r, g, b);
        EXPECT_EQ((RGB { r, g, b }), (RGB { kr, kg, kb }));
        EXPECT_EQ(back->getAlphaMod(), alpha);
        EXPECT_EQ(back->getBlendMode(), blend);
        unsigned char br, bg, bb;
        back->getColorMod(br, bg, bb);
        EXPECT_EQ((RGB { br, bg, bb }), (RGB { mr, mg, mb }));
        SDL_DestroySurface(expected);
    }
}

TEST_F(ImageBlockTest, OwnerWordsSharingAndRemoval)
{
    Image* tiles = keep(makeQuadrants(), "grass");
    ASSERT_EQ(tiles->setOwner(int(IO_TILE_MGR)), 0);
    ASSERT_EQ(tiles->save(archiveId, "#T_level"), 0);
    ASSERT_EQ(tiles->save(archiveId, "plain"), 0);
    // The same image saves both blocks, yet bytes 4 to 7 differ by name alone. Under a "#T_" name
    // the field ends in 0x13; under a plain name it ends in 0x10.
    EXPECT_EQ(blockBytes("#T_level").substr(4, 4), std::string("\0\0\0\x13", 4));
    EXPECT_EQ(blockBytes("plain").substr(4, 4), std::string("\0\0\0\x10", 4));

    const int owned = images().load(archiveId, "#T_level");
    ASSERT_GT(owned, 0);
    // On loading, the owner comes from that stored field, not from the image that saved it. The
    // "#T_" block comes back owned by the tile manager, and the plain one by the image manager.
    EXPECT_EQ(images().get(owned)->getOwner(), int(IO_TILE_MGR));
    EXPECT_EQ(images().get(owned)->getName(), "#T_level");
    const int plain = images().load(archiveId, "plain");
    ASSERT_GT(plain, 0);
    EXPECT_EQ(images().get(plain)->getOwner(), int(IO_IMAGE_MGR));

    // A name already open loads as a child; a child saves its pixel owner's pixels.
    const int again = images().load(archiveId, "plain");
    ASSERT_GT(again, 0);
    // A share count of 0 and a parent id equal to the open image mark the second load as a child
    // rather than a copy.
    EXPECT_EQ(images().get(again)->impl().shareCount, 0);
    EXPECT_EQ(images().get(again)->impl().parentId, uint32_t(plain));
    ASSERT_EQ(images().get(again)->save(archiveId, "from-child"), 0);
    // Only the bytes from 1280 on are compared. That is where the pixel rows start, after the
    // fixed header whose size HeaderFieldsLieAtTheirOffsets checks.
    EXPECT_EQ(blockBytes("from-child").substr(1280), blockBytes("plain").substr(1280));

    EXPECT_TRUE(images().exist(archiveId, "plain"));
    // A "#T_" block and a block still open as an image are both refused, each with its own code.
    // Only the unused "from-child" block is removed.
    EXPECT_EQ(images().remove(archiveId, "#T_level"), IMG_BAD_ARGUMENT);
    EXPECT_EQ(images().remove(archiveId, "plain"), IMG_NO_SURFACE); // open under that name
    EXPECT_EQ(images().remove(archiveId, "from-child"), 0);
    EXPECT_FALSE(images().exist(archiveId, "from-child"));
    // An archive id that was never created gives IMG_NOT_FOUND. For a missing block only a
    // negative result is required.
    EXPECT_EQ(images().load(archiveId + 99, "x"), IMG_NOT_FOUND);
    EXPECT_LT(images().load(archiveId, "missing"), 0);
}

TEST_F(ImageBlockTest, ThroughAnArchiveFile)
{
    const std::string file = dir.file("other.cdc");
    Image* image = keep(makeQuadrants(), "far");
    // Saving to a path creates the archive the first time and reopens it afterwards; exist and
    // load accept the same path.
    ASSERT_EQ(image->save(file.c_str(), "far"), 0); // made on the way
    ASSERT_EQ(image->save(file.c_str(), "near"), 0); // opened again
    EXPECT_TRUE(images().exist(file.c_str(), "near"));
    const int id = images().load(file.c_str(), "near");
    ASSERT_GT(id, 0);
    EXPECT_EQ(pixelAt(images().get(id)->getSurface(), 3, 3), kWhite);
    EXPECT_EQ(image->save("", "x"), IMG_BAD_ARGUMENT);
    EXPECT_EQ(images().load("", "x"), IMG_BAD_ARGUMENT);

    // A name without the extension: the first save makes "bare.cdc", the second adds to it.
    const std::string bare = dir.file("bare");
    ASSERT_EQ(image->save(bare.c_str(), "one"), 0);
    ASSERT_EQ(image->save(bare.c_str(), "two"), 0);
    EXPECT_TRUE(images().exist(dir.file("bare.cdc").c_str(), "one"));
    // exist finds bare.cdc through the bare name too, so the extension is added on lookup as well
    // as on save.
    EXPECT_TRUE(images().exist(bare.c_str(), "two"));
}

TEST_F(ImageBlockTest, AFullArchiveSaysSoAndHowToMakeRoom)
{
    LogCapture capture(engine.defaultLog());
    const std::string file = dir.file("full.cdc");
    Image* image = keep(makePlain(1, 1, kRed), "dot");
    // 128 distinctly named saves fill the archive; the refusal message gives 128 blocks as its
    // limit.
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(image->save(file.c_str(), ("dot" + std::to_string(i)).c_str()), 0) << i;
    const std::string before = capture.text();
    // The 129th save fails, and exactly the line compared below is appended to the log.
    EXPECT_EQ(image->save(file.c_str(), "one too many"), -72);
    const std::string logged = capture.text().substr(before.size());
    EXPECT_EQ(logged,
        "\n[ArchiveMgr] Error: '" + file
            + "' is full at 128 blocks (deleted ones count until defragmented): close it and defragment it with a "
              "larger limit (ArchiveMgr::defrag, up to 4096 blocks), or create it with a larger limit\n");
    // What the line advises makes room.
    ASSERT_EQ(archives().defrag(file.c_str(), 256), 0);
    EXPECT_EQ(image->save(file.c_str(), "one too many"), 0);
    // The log has not grown since the refusal, so the retry after defrag logged nothing.
    EXPECT_EQ(capture.text().size(), before.size() + logged.size()) << "nothing more was refused";
}

TEST_F(ImageBlockTest, HeaderFieldsLieAtTheirOffsets)
{
    SDL_Surface* s = SDL_CreateSurface(6, 2, SDL_PIXELFORMAT_INDEX8);
    SDL_Palette* p = SDL_CreateSurfacePalette(s);
    // Palette alphas of 4 and 70 show that each stored entry keeps its alpha byte.
    const SDL_Color colors[3] = { { 1, 2, 3, 4 }, { 40, 50, 60, 70 }, { 0, 0, 99, 255 } };
    SDL_SetPaletteColors(p, colors, 0, 3);
    p->ncolors = 3;
    Image* image = keep(s, "layout");
    image->setColorKey(0, 0, 99);
    image->setAlphaMod(77);
    image->setBlendMode(2);
    image->setColorMod(10, 20, 30);
    ASSERT_EQ(image->save(archiveId, ""), 0);
    const int pitch = image->getSurface()->pitch;
    const std::string b = blockBytes("layout");
    // The block is a 1280-byte header followed by the surface's own pitch times its 2 rows.
    ASSERT_EQ(b.size(), 1280u + size_t(pitch) * 2);

    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    auto zeros = [&](size_t from, size_t to) { return b.substr(from, to - from) == std::string(to - from, '\0'); };
    // Word 0 is the value that damaged blocks treat as the version: changing it to 11 gives
    // IMG_BAD_VERSION.
    EXPECT_EQ(u32(0), 10u);
    EXPECT_EQ(u32(8), 6u);
    EXPECT_EQ(u32(12), 2u);
    EXPECT_TRUE(zeros(16, 32));
    EXPECT_EQ(u32(32), 8u);
    EXPECT_EQ(u32(36), uint32_t(pitch));
    EXPECT_TRUE(zeros(40, 56)); // an indexed format has no masks
    EXPECT_EQ(b.substr(56, 2), std::string("\x03\x00", 2));
    EXPECT_EQ(b.substr(58, 12), std::string("\x01\x02\x03\x04\x28\x32\x3c\x46\x00\x00\x63\xff", 12));
    // The palette area holds 256 entries of 4 bytes from offset 58, so it ends at 58 + 1024 =
    // 1082. Slots past the three colours are filled with 0xff.
    EXPECT_EQ(b.substr(70, 1082 - 70), std::string(1082 - 70, '\xff'));
    // Byte 1082 is 1 here, where a key is set, and 0 on the unkeyed ARGB image below. The key
    // 0,0,99, alpha mod 77, blend 2 and colour mod 10,20,30 follow in that order.
    EXPECT_EQ(b.substr(1082, 9), std::string("\x01\x00\x00\x63\x4d\x02\x0a\x14\x1e", 9));
    EXPECT_TRUE(zeros(1091, 1280));

    // The masks of a true-colour format.
    Image* argb = keep(makeQuadrants(), "argb");
    ASSERT_EQ(argb->save(archiveId, ""), 0);
    const std::string a = blockBytes("argb");
    // For a true-colour format, offsets 40 to 55 hold the red, green, blue and alpha masks in that
    // order, and the palette count is zero.
    const uint32_t masks[4] = { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 };
    EXPECT_EQ(std::memcmp(&a[40], masks, sizeof(masks)), 0);
    EXPECT_EQ(a.substr(56, 2), std::string("\0\0", 2));
    EXPECT_EQ(a[1082], 0);
}

TEST_F(ImageBlockTest, DamagedBlocksAreRefused)
{
    Image* image = keep(makeQuadrants(), "good");
    ASSERT_EQ(image->save(archiveId, ""), 0);
    images().close(int(image->getID()));
    const std::string good = blockBytes("good");
    // The 4 x 4 quadrant picture stores four rows of 16 bytes after the header.
    ASSERT_EQ(good.size(), 1280u + 4 * 16);

    struct Case {
        const char* label;
        std::function<void(std::string&)> damage;
        int code;
    };
    const std::vector<Case> cases = {
        { "shorter than the header", [](std::string& b) { b.resize(1279); }, IMG_BAD_BLOCK },
        { "pixel rows cut short", [](std::string& b) { b.resize(b.size() - 1); }, IMG_BAD_BLOCK },
        { "zero width", [](std::string& b) { put32(b, 8, 0); }, IMG_BAD_BLOCK },
        { "negative height", [](std::string& b) { put32(b, 12, uint32_t(-4)); }, IMG_BAD_BLOCK },
        { "huge width", [](std::string& b) { put32(b, 8, 1u << 30); }, IMG_BAD_BLOCK },
        { "rows longer than stored", [](std::string& b) { put32(b, 36, 4096); }, IMG_BAD_BLOCK },
        { "zero pitch", [](std::string& b) { put32(b, 36, 0); }, IMG_BAD_BLOCK },
        { "rows shorter than the width", [](std::string& b) { put32(b, 36, 4); }, IMG_BAD_BLOCK },
        { "wide picture from a few row bytes",
            [](std::string& b) {
                put32(b, 8, 16384);
                put32(b, 36, 4);
            },
            IMG_BAD_BLOCK },
        { "masks of no format", [](std::string& b) { put32(b, 40, 0x3); }, IMG_BAD_BLOCK },
        { "palette count above 256",
            [](std::string& b) {
                // A little-endian count of 0x012C, which is 300 entries.
                b[56] = char(0x2C);
                b[57] = char(0x01);
            },
            IMG_BAD_BLOCK },
        { "palette on a true-colour format", [](std::string& b) { b[56] = 5; }, IMG_BAD_BLOCK },
        { "another version", [](std::string& b) { put32(b, 0, 11); }, IMG_BAD_VERSION },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bytes = good;
        c.damage(bytes);
        putBlock("bad", bytes);
        EXPECT_EQ(images().load(archiveId, "bad"), c.code);
        // A refused load leaves no image open.
        EXPECT_EQ(images().getCount(), 0);
    }
    // The undamaged bytes load under the same name, so each refusal above came from its damage
    // alone.
    putBlock("bad", good);
    EXPECT_GT(images().load(archiveId, "bad"), 0);
}

TEST_F(ImageBlockTest, BlocksAreBoundByThePicturesPixelCountNotItsSides)
{
    // Tall and wide strips come back from their blocks; a block whose picture passes 16384 x 16384
    // pixels' worth is refused, and the log names the bound.
    LogCapture capture(engine.defaultLog());
    // Every pixel gets its own colour, and the blue channel changes every 256 along x + y, so a
    // shifted row or column fails the comparison.
    const auto colour = [](int x, int y) { return TvzTest::RGB { x & 0xFF, y & 0xFF, (x + y) >> 8 & 0xFF }; };
    // Each strip has one side longer than 16384, but only 60000 and 40000 pixels, far below the
    // bound.
    for (const std::pair<int, int>& size : { std::pair(3, 20000), std::pair(20000, 2) }) {
        const std::string name = "strip" + std::to_string(size.first);
        SCOPED_TRACE(name);
        SDL_Surface* strip = SDL_CreateSurface(size.first, size.second, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(strip, nullptr);
        for (int y = 0; y < size.second; ++y)
            for (int x = 0; x < size.first; ++x)
                SDL_WriteSurfacePixel(
                    strip, x, y, Uint8(colour(x, y).r), Uint8(colour(x, y).g), Uint8(colour(x, y).b), 255);
        Image* image = keep(strip, name.c_str());
        ASSERT_EQ(image->save(archiveId, ""), 0);
        images().close(int(image->getID()));
        const int id = images().load(archiveId, name.c_str());
        ASSERT_GT(id, 0);
        SDL_Surface* loaded = images().get(id)->getSurface();
        ASSERT_EQ(loaded->w, size.first);
        ASSERT_EQ(loaded->h, size.second);
        // Sampling every 7th row, with columns 11 apart and offset by y % 3, keeps the check short
        // while reaching every part of the strip.
        for (int y = 0; y < size.second; y += 7)
            for (int x = y % 3; x < size.first; x += 11)
                ASSERT_EQ(pixelAt(loaded, x, y), colour(x, y)) << "at " << x << "," << y;
        images().close(id);
    }

    Image* image = keep(makeQuadrants(), "good");
    ASSERT_EQ(image->save(archiveId, ""), 0);
    images().close(int(image->getID()));
    std::string large = blockBytes("good");
    // Only the header is edited: 16385 x 16384 = 268451840 pixels, just over 16384 x 16384 =
    // 268435456, while the data still holds the four small rows.
    put32(large, 8, 16385);
    put32(large, 12, 16384);
    putBlock("large", large);
    const std::string before = capture.text();
    EXPECT_EQ(images().load(archiveId, "large"), IMG_BAD_BLOCK);
    EXPECT_EQ(capture.text().substr(before.size()),
        "\n[ImageMgr] Warning: image block 'large' is damaged (size out of range: picture of 16385 x 16384 pixels, "
        "more than the 268435456 (16384 x 16384) a picture may hold).\n");
    EXPECT_EQ(images().getCount(), 0);
}
