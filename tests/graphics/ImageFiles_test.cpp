// Images from and to PNG and BMP files and buffers, through the image manager.
#include "graphics/GraphicsFixture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

TEST(ImageFiles, RoundTripsThroughPngAndBmpFiles)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    SDL_Surface* quadrants = makeQuadrants();
    const int id = images.loadFromSurface(quadrants, "source");
    SDL_DestroySurface(quadrants);
    Image* source = images.get(id);

    struct Case {
        const char* label;
        bool png;
    };
    for (const Case& c : { Case { "png", true }, Case { "bmp", false } }) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file(std::string("copy.") + c.label);
        ASSERT_TRUE(c.png ? source->saveToPNG(path.c_str()) : source->saveToBMP(path.c_str()));
        EXPECT_EQ(images.isPNG(path.c_str()), c.png);
        EXPECT_EQ(images.isBMP(path.c_str()), !c.png);
        const int back = images.loadFromFile(path.c_str(), "");
        ASSERT_GT(back, 0);
        Image* copy = images.get(back);
        EXPECT_EQ(copy->getName(), "copy");
        EXPECT_EQ(copy->getWidth(), 4);
        for (int y : { 0, 3 })
            for (int x : { 0, 3 })
                EXPECT_EQ(pixelAt(copy->getSurface(), x, y), pixelAt(source->getSurface(), x, y));

        // The same bytes from memory.
        const std::string bytes = readFile(path);
        const int fromMemory = images.loadFromBuffer(bytes.data(), int(bytes.size()), "@tvz/image/copy");
        ASSERT_GT(fromMemory, 0);
        EXPECT_EQ(images.get(fromMemory)->getName(), "@tvz/image/copy");
        EXPECT_EQ(pixelAt(images.get(fromMemory)->getSurface(), 3, 3), kWhite);
        images.close(back);
        images.close(fromMemory);
    }
}

TEST(ImageFiles, SavedNamesTakeTheirExtension)
{
    HeadlessEngine engine;
    TempDir dir;
    SDL_Surface* plain = makePlain(2, 2, kBlue);
    Image* image = engine.images().get(engine.images().loadFromSurface(plain, "plain"));
    SDL_DestroySurface(plain);
    ASSERT_NE(image, nullptr);
    struct Case {
        const char* given;
        const char* written;
        bool png;
    };
    const Case cases[] = {
        { "shot", "shot.png", true },
        { "shot.png", "shot.png", true },
        { "shot.PNG", "shot.PNG.png", true },
        { "pic", "pic.bmp", false },
        { "pic.bmp", "pic.bmp", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string given = dir.file(c.given);
        ASSERT_TRUE(c.png ? image->saveToPNG(given.c_str()) : image->saveToBMP(given.c_str()));
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.written)));
    }
    // A backslash is a folder separator.
    std::filesystem::create_directory(dir.file("sub"));
    const std::string backslashed = dir.path().string() + "\\sub\\inner";
    ASSERT_TRUE(image->saveToBMP(backslashed.c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.file("sub/inner.bmp")));
    EXPECT_FALSE(image->saveToPNG(""));
    const int empty = engine.images().create("empty", kImageVersion);
    EXPECT_FALSE(engine.images().get(empty)->saveToPNG(dir.file("x").c_str()));
}

TEST(ImageFiles, RefusedFilesAndBuffers)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    writeFile(dir.file("fake.bmp"), "BM");
    writeFile(dir.file("fake.png"), std::string("\x89PNG\r\n\x1a\n garbage", 17));
    writeFile(dir.file("note.txt"), "plain text, no picture");
    const std::string gif = "GIF89a" + std::string(34, '\x01');
    // A real BMP whose header then claims a picture far too large to be worth allocating.
    SDL_Surface* small = makePlain(3, 3, kRed);
    const int smallId = images.loadFromSurface(small, "small");
    SDL_DestroySurface(small);
    ASSERT_TRUE(images.get(smallId)->saveToBMP(dir.file("huge.bmp").c_str()));
    images.close(smallId);
    std::string huge = readFile(dir.file("huge.bmp"));
    huge[20] = '\x40'; // width 0x00400003
    writeFile(dir.file("huge.bmp"), huge);
    const std::string png32(32, '\x89');

    struct Case {
        const char* label;
        std::function<int()> load;
        int code;
    };
    const std::vector<Case> cases = {
        { "empty path", [&] { return images.loadFromFile("", "x"); }, IMG_BAD_ARGUMENT },
        { "reserved name", [&] { return images.loadFromFile(dir.file("fake.bmp").c_str(), "#x"); }, IMG_BAD_NAME },
        { "BM that is no BMP", [&] { return images.loadFromFile(dir.file("fake.bmp").c_str(), ""); },
            IMG_BMP_NOT_DECODED },
        { "BMP of a huge size", [&] { return images.loadFromFile(dir.file("huge.bmp").c_str(), ""); },
            IMG_BMP_NOT_DECODED },
        { "BMP of a huge size in memory", [&] { return images.loadFromBuffer(huge.data(), int(huge.size()), "x"); },
            IMG_REFUSED },
        { "broken PNG", [&] { return images.loadFromFile(dir.file("fake.png").c_str(), ""); }, IMG_PNG_NOT_DECODED },
        { "neither kind", [&] { return images.loadFromFile(dir.file("note.txt").c_str(), ""); }, IMG_NO_SURFACE },
        { "missing file", [&] { return images.loadFromFile(dir.file("none.png").c_str(), ""); }, IMG_NO_SURFACE },
        { "32 bytes", [&] { return images.loadFromBuffer(png32.data(), 32, "x"); }, IMG_BAD_NAME },
        { "null data", [&] { return images.loadFromBuffer(nullptr, 100, "x"); }, IMG_BAD_NAME },
        { "a GIF", [&] { return images.loadFromBuffer(gif.data(), int(gif.size()), "x"); }, IMG_REFUSED },
        { "empty name", [&] { return images.loadFromBuffer(gif.data(), int(gif.size()), ""); }, IMG_BAD_ARGUMENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.load(), c.code);
        EXPECT_EQ(images.getCount(), 0);
    }
    EXPECT_TRUE(images.isBMP(dir.file("fake.bmp").c_str()));
    EXPECT_FALSE(images.isPNG(dir.file("note.txt").c_str()));
    EXPECT_FALSE(images.isPNG(dir.file("none.png").c_str()));
}
