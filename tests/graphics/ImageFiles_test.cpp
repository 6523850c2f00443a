// Images from and to PNG and BMP files and buffers, through the image manager.
#include "ImageFiles.h"
#include "graphics/GraphicsFixture.h"
#include "support/HeapInUse.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "Scene.h"
#include "Tile.h"

#include <SDL3/SDL_error.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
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

TEST(ImageFiles, FailedLoadsSayWhyInOneLine)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog());
    ImageMgr& images = engine.images();
    TempDir dir;
    SDL_Surface* quadrants = makeQuadrants();
    const int sourceId = images.loadFromSurface(quadrants, "source");
    SDL_DestroySurface(quadrants);
    ASSERT_TRUE(images.get(sourceId)->saveToPNG(dir.file("good.png").c_str()));
    images.close(sourceId);
    const std::string good = readFile(dir.file("good.png"));
    const size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The chunk's data is whole, its CRC (after the data) no longer matches it.
    const size_t idatLength = size_t(uint8_t(good[idat - 4])) << 24 | size_t(uint8_t(good[idat - 3])) << 16
        | size_t(uint8_t(good[idat - 2])) << 8 | size_t(uint8_t(good[idat - 1]));
    std::string damaged = good;
    damaged[idat + 4 + idatLength] = char(damaged[idat + 4 + idatLength] ^ 0x40);

    struct Case {
        const char* label;
        const char* file;
        const char* bytes; // null: no such file
        size_t length;
        int code;
        const char* why;
    };
    const Case cases[] = {
        { "missing file", "none.png", nullptr, 0, IMG_NO_SURFACE, "No such file." },
        { "empty file", "empty.png", "", 0, IMG_NO_SURFACE, "The file is empty." },
        { "text named .png", "note.png", "plain text, no picture", 22, IMG_NO_SURFACE, "Not a PNG or BMP file." },
        { "truncated PNG", "cut.png", good.data(), good.size() / 2, IMG_PNG_NOT_DECODED,
            "Damaged or truncated PNG (read past the end of the data)." },
        { "damaged IDAT", "crc.png", damaged.data(), damaged.size(), IMG_PNG_NOT_DECODED,
            "Damaged or truncated PNG (IDAT: CRC error)." },
        { "BM that is no BMP", "fake.bmp", "BM", 2, IMG_BMP_NOT_DECODED,
            "Damaged or truncated BMP (BMP data too short for the picture it declares)." },
        { "one byte of BM", "b.bmp", "B", 1, IMG_NO_SURFACE, "Not a PNG or BMP file." },
        { "three bytes of a PNG signature", "short.png", "\x89PN", 3, IMG_NO_SURFACE, "Not a PNG or BMP file." },
        { "a PNG signature alone", "sig.png", "\x89PNG", 4, IMG_PNG_NOT_DECODED,
            "Damaged or truncated PNG (read past the end of the data)." },
        { "a folder", "folder.png", nullptr, 0, IMG_NO_SURFACE, "Is a directory." },
    };
    std::filesystem::create_directory(dir.file("folder.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file(c.file);
        if (c.bytes)
            writeFile(path, std::string(c.bytes, c.length));
        const std::string before = capture.text();
        EXPECT_EQ(images.loadFromFile(path.c_str(), ""), c.code);
        const std::string logged = capture.text().substr(before.size());
        EXPECT_EQ(logged, "\n[ImageMgr] Warning: '" + path + "' image could not be loaded. " + c.why + "\n");
    }
    EXPECT_EQ(images.getCount(), 0);
}

namespace {

void putBE32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(v >> shift));
}

void putLE32(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(v >> (8 * i));
}

std::string pngChunk(const char* type, const std::string& data)
{
    std::string chunk;
    putBE32(chunk, uint32_t(data.size()));
    const std::string body = type + data;
    chunk += body;
    putBE32(chunk, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return chunk;
}

// A PNG whose header declares w x h 8-bit grey pixels, not interlaced, with `rows` (each row's
// filter byte and pixels) compressed into its one IDAT chunk.
std::string greyPng(uint32_t w, uint32_t h, const std::string& rows)
{
    std::string header;
    putBE32(header, w);
    putBE32(header, h);
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
        uLong(rows.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
        + pngChunk("IEND", "");
}

// A well-formed PNG of a few dozen bytes whose header declares `side` x `side` grey pixels.
std::string pngDeclaring(uint32_t side)
{
    // Whole rows of zeros for a small picture; for a large one far fewer than it needs.
    return greyPng(side, side, std::string(side <= 64 ? size_t(side) * (side + 1) : 64, '\0'));
}

// A BMP of w x h pixels, `bits` (4 or 8) per pixel over a palette of `colors` entries (entry i is
// (i * 40, 255 - i * 40, i * 20)), whose rows are the run-length codes `codes` (RLE4 or RLE8).
std::string bmpRunLength(int bits, int w, int h, int colors, const std::string& codes)
{
    std::string palette;
    for (int i = 0; i < colors; ++i)
        palette += { char(i * 20), char(255 - i * 40), char(i * 40), char(0) }; // blue, green, red, 0
    const uint32_t offset = 14 + 40 + uint32_t(palette.size());
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLE32(bytes, 2, offset + uint32_t(codes.size()));
    putLE32(bytes, 10, offset);
    putLE32(bytes, 14, 40);
    putLE32(bytes, 18, uint32_t(w));
    putLE32(bytes, 22, uint32_t(h));
    putLE32(bytes, 26, 1u | uint32_t(bits) << 16);
    putLE32(bytes, 30, bits == 8 ? 1 : 2);
    putLE32(bytes, 34, uint32_t(codes.size()));
    putLE32(bytes, 46, uint32_t(colors));
    return bytes + palette + codes;
}

// Run-length codes that end every one of `rows` rows at once, then the picture.
std::string blankRows(int rows)
{
    std::string codes;
    for (int i = 0; i < rows; ++i)
        codes += { char(0), char(0) };
    return codes + std::string { char(0), char(1) };
}

// Feeds bytes into a FIFO from a thread of its own, as another program would: the reader meets a
// file of unknown size. With every byte in the pipe the writer calls `whileOpen` with its end and
// closes it after. A reader that stops early leaves the writer a broken pipe, not a signal.
class FifoFeeder
{
public:
    FifoFeeder(const std::string& path, std::string bytes, std::function<void(int)> whileOpen = nullptr)
        : m_path(path)
    {
        std::remove(path.c_str());
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        m_oldPipeSignal = std::signal(SIGPIPE, SIG_IGN);
        m_writer = std::thread([path, bytes = std::move(bytes), whileOpen = std::move(whileOpen)] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (put <= 0)
                    break;
                done += size_t(put);
            }
            if (whileOpen)
                whileOpen(fd);
            ::close(fd);
        });
    }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;
    ~FifoFeeder()
    {
        m_writer.join();
        std::signal(SIGPIPE, m_oldPipeSignal);
        std::remove(m_path.c_str());
    }

private:
    std::string m_path;
    std::thread m_writer;
    void (*m_oldPipeSignal)(int) = SIG_DFL;
};

} // namespace

TEST(ImageFiles, PicturesLargerThanTheirDataAreRefusedBeforeDecoding)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    SDL_Surface* rgb = makePlain(3, 3, kRed);
    SDL_Surface* indexed = SDL_CreateSurface(3, 3, SDL_PIXELFORMAT_INDEX8);
    SDL_Palette* palette = SDL_CreateSurfacePalette(indexed);
    const SDL_Color colors[2] = { { 255, 0, 0, 255 }, { 0, 0, 255, 255 } };
    SDL_SetPaletteColors(palette, colors, 0, 2);
    palette->ncolors = 2;
    for (SDL_Surface* s : { rgb, indexed }) {
        const std::string name = s == rgb ? "rgb" : "indexed";
        const int id = images.loadFromSurface(s, name.c_str());
        SDL_DestroySurface(s);
        ASSERT_TRUE(images.get(id)->saveToBMP(dir.file(name + ".bmp").c_str()));
        images.close(id);
    }
    const std::string goodRgb = readFile(dir.file("rgb.bmp"));
    const std::string goodIndexed = readFile(dir.file("indexed.bmp"));
    ASSERT_EQ(goodIndexed[28], 8); // an 8-bit file with its palette
    const char* const tooShort = "too short for the picture it declares";
    const char* const badPalette = "palette larger than";

    struct Case {
        const char* label;
        std::string bytes;
        const char* error; // null: the picture loads
        // Where a pipe's answer is told otherwise: data said to lie beyond what any picture needs
        // is refused without reading a pipe that far to find where it ends.
        const char* pipeError = nullptr;
    };
    std::vector<Case> cases = {
        { "intact true-colour BMP", goodRgb, nullptr },
        { "intact 8-bit BMP", goodIndexed, nullptr },
        { "BMP rows cut short", goodRgb.substr(0, goodRgb.size() - 4), tooShort },
        { "BMP rows far past the end",
            [&] {
                std::string b = goodRgb;
                putLE32(b, 18, 16384);
                putLE32(b, 22, 16384);
                return b;
            }(),
            tooShort },
        { "BMP header cut short",
            [&] {
                std::string b = goodRgb;
                putLE32(b, 18, 16384);
                putLE32(b, 22, 16384);
                return b.substr(0, 40);
            }(),
            tooShort },
        { "BMP palette above 256 entries",
            [&] {
                std::string b = goodIndexed;
                putLE32(b, 46, 257);
                return b;
            }(),
            badPalette },
        { "BMP palette past the end",
            [&] {
                std::string b = goodIndexed;
                putLE32(b, 46, 200);
                return b;
            }(),
            badPalette },
        { "PNG of 16384 x 16384 in a few bytes", pngDeclaring(16384), tooShort },
        { "PNG of 64 x 64 in as few bytes", pngDeclaring(64), nullptr },
        // The whole picture left blank by an end of picture: too few bytes for so many pixels.
        { "RLE8 BMP of 16384 x 16384 in a few bytes", bmpRunLength(8, 16384, 16384, 256, blankRows(0)),
            "RLE data too short for its declared size" },
        { "RLE4 BMP of 16384 x 16384 in a few bytes", bmpRunLength(4, 16384, 16384, 16, blankRows(0)),
            "RLE data too short for its declared size" },
        { "RLE8 BMP of 8192 x 4096 ending its picture after 1024 rows",
            bmpRunLength(8, 8192, 4096, 256, blankRows(1024)), "RLE data too short for its declared size" },
        // Large but with its 2 bytes for every row, as an encoder writes a blank picture.
        { "RLE8 BMP of 8192 x 4096 ending every row", bmpRunLength(8, 8192, 4096, 256, blankRows(4096)), nullptr },
        // The 2048 rows past 4096 x 4096 pixels need 2048 codes, the end of the picture among them.
        { "RLE8 BMP of 8192 x 4096 ending 2047 rows, then its picture",
            bmpRunLength(8, 8192, 4096, 256, blankRows(2047)), nullptr },
        { "RLE8 BMP of 8192 x 4096 ending 2046 rows, then its picture",
            bmpRunLength(8, 8192, 4096, 256, blankRows(2046)), "RLE data too short for its declared size" },
        // Codes said to start just below 4 GB end beyond that, not wrapped round to the file's start.
        { "RLE8 BMP of 16384 x 16384 whose codes start near 4 GB",
            [&] {
                std::string b = bmpRunLength(8, 16384, 16384, 256, blankRows(16384));
                putLE32(b, 10, 0xFFFFFF00u);
                return b;
            }(),
            "RLE data too short for its declared size", "further than any picture within the bounds needs" },
    };
    ASSERT_LT(cases[7].bytes.size(), 80u);
    enum Source { Buffer, File, Fifo };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file(c.bytes[0] == 'B' ? "case.bmp" : "case.png");
        writeFile(path, c.bytes);
        for (Source from : { Buffer, File, Fifo }) {
            SCOPED_TRACE(from == Buffer ? "from a buffer" : from == File ? "from a file" : "through a FIFO");
            SDL_ClearError();
            int id = 0;
            if (from == Fifo) {
                const std::string pipe = dir.file("pipe");
                FifoFeeder feeder(pipe, c.bytes);
                id = images.loadFromFile(pipe.c_str(), "x");
            } else {
                id = from == File ? images.loadFromFile(path.c_str(), "x")
                                  : images.loadFromBuffer(c.bytes.data(), int(c.bytes.size()), "x");
            }
            if (!c.error) {
                EXPECT_GT(id, 0);
                images.close(id);
                continue;
            }
            EXPECT_LT(id, 0);
            const char* error = from == Fifo && c.pipeError ? c.pipeError : c.error;
            EXPECT_NE(std::string(SDL_GetError()).find(error), std::string::npos) << SDL_GetError();
            EXPECT_EQ(images.getCount(), 0);
        }
    }
}

namespace {

// A BMP with a 40-byte information header declaring w x h pixels of `bits` bits per pixel stored
// with `compression`; `data` (masks, rows or codes) follows the header, where its rows are said to
// start.
std::string bmpDeclaring(int32_t w, int32_t h, int bits, uint32_t compression, const std::string& data = "")
{
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLE32(bytes, 2, uint32_t(54 + data.size()));
    putLE32(bytes, 10, 54);
    putLE32(bytes, 14, 40);
    putLE32(bytes, 18, uint32_t(w));
    putLE32(bytes, 22, uint32_t(h));
    putLE32(bytes, 26, 1u | uint32_t(bits) << 16);
    putLE32(bytes, 30, compression);
    putLE32(bytes, 34, uint32_t(data.size()));
    return bytes + data;
}

std::string le32(uint32_t v)
{
    std::string bytes(4, '\0');
    putLE32(bytes, 0, v);
    return bytes;
}

} // namespace

// A BMP whose header names a compression the reader does not decode, or run-length codes in a
// picture of a depth they are not made for, is refused from its header, whichever way its bytes
// come: otherwise a few bytes make the decoder allocate and clear a picture of up to a gigabyte
// before it fails, or load one. Compressions the format allows at the depth given still load.
TEST(ImageFiles, BmpCompressionsTheReaderDoesNotDecodeAreRefusedFromTheHeader)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog());
    ImageMgr& images = engine.images();
    TileMgr& tiles = *engine.main().ITileMgr();
    SceneMgr& scenes = *engine.main().ISceneMgr();
    TempDir dir;
    // Codes that pass the run-length bound of a 16384 x 16384 picture: an end for each row past
    // 4096 x 4096 pixels' worth, then the end of the picture.
    const std::string rowEnds = blankRows(15359);
    // Bit-field pictures of 2 x 1 pixels, red then blue, with their masks in front of the rows.
    const std::string masks565 = le32(0xF800) + le32(0x07E0) + le32(0x001F);
    const std::string masks8888 = le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF);
    const std::string rows565 = std::string("\x00\xF8\x1F\x00", 4);
    const std::string rows8888 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    auto withRowsAt = [](std::string bytes, uint32_t rowsAt) {
        putLE32(bytes, 10, rowsAt);
        return bytes;
    };
    auto withInfoBytes = [](std::string bytes, uint32_t infoBytes) {
        putLE32(bytes, 14, infoBytes);
        return bytes;
    };

    // Compression 6 with its four masks after the header, in the order A8B8G8R8: red opaque, then
    // blue at half alpha.
    const std::string masksAbgr = le32(0x000000FF) + le32(0x0000FF00) + le32(0x00FF0000) + le32(0xFF000000);
    const std::string rowsAbgr = std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x80", 8);
    const std::string rows24 = std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
    const std::string palette256 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8) + std::string(254 * 4, '\0');

    struct Case {
        const char* label;
        std::string bytes;
        const char* why; // null: the picture loads, red then blue
        int blueAlpha = 255; // the second pixel's alpha where the picture loads
    };
    const Case cases[] = {
        { "JPEG at 32 bits", bmpDeclaring(16384, 16384, 32, 4, "\xFF\xD8"),
            "BMP compression 4 (JPEG), which this reader does not decode" },
        { "PNG at 32 bits", bmpDeclaring(16384, 16384, 32, 5, "\x89P"),
            "BMP compression 5 (PNG), which this reader does not decode" },
        { "compression 7 at 32 bits", bmpDeclaring(16384, 16384, 32, 7, "\0\0"),
            "BMP compression 7, which this reader does not decode" },
        { "CMYK at 32 bits", bmpDeclaring(16384, 16384, 32, 11, "\0\0"),
            "BMP compression 11, which this reader does not decode" },
        { "compression 0xFFFFFFFF at 32 bits", bmpDeclaring(16384, 16384, 32, 0xFFFFFFFFu, "\0\0"),
            "BMP compression 4294967295, which this reader does not decode" },
        { "compression 7 at 16 bits, no data", bmpDeclaring(16384, 16384, 16, 7),
            "BMP compression 7, which this reader does not decode" },
        { "RLE8 codes at 32 bits", bmpDeclaring(16384, 16384, 32, 1, rowEnds),
            "BMP RLE8 codes in a picture of 32 bits per pixel, where they code 8-bit pictures only" },
        { "RLE4 codes at 24 bits", bmpDeclaring(16384, 16384, 24, 2, rowEnds),
            "BMP RLE4 codes in a picture of 24 bits per pixel, where they code 4-bit pictures only" },
        { "RLE8 codes at 4 bits", bmpDeclaring(16, 16, 4, 1, std::string(64, '\0') + blankRows(16)),
            "BMP RLE8 codes in a picture of 4 bits per pixel, where they code 8-bit pictures only" },
        { "bit fields at 16 bits", withRowsAt(bmpDeclaring(2, 1, 16, 3, masks565 + rows565), 66), nullptr },
        { "bit fields at 32 bits", withRowsAt(bmpDeclaring(2, 1, 32, 3, masks8888 + rows8888), 66), nullptr },
        { "alpha bit fields at 32 bits", withRowsAt(bmpDeclaring(2, 1, 32, 6, masksAbgr + rowsAbgr), 70), nullptr,
            128 },
        { "bit fields of no pixel format",
            withRowsAt(bmpDeclaring(2, 1, 16, 3, le32(0xF000) + le32(0x0F00) + le32(0x00F0) + rows565), 66),
            "BMP bit-field masks red 0xF000, green 0x0F00, blue 0x00F0, alpha 0x0000 at 16 bits per pixel, "
            "a layout of no pixel format" },
        // Compression 6 where its masks code no pixels: palette and 24-bit rows are read as they lie.
        { "alpha bit fields at 24 bits", withRowsAt(bmpDeclaring(2, 1, 24, 6, masksAbgr + rows24), 70), nullptr },
        { "alpha bit fields at 8 bits",
            withRowsAt(bmpDeclaring(2, 1, 8, 6, palette256 + std::string("\x00\x01\x00\x00", 4)), 54 + 1024), nullptr },
        // Masks that SDL reads in the depth's usual layout, as files rely on: no red mask, and the
        // masks some writers give R5G6B5 pictures.
        { "bit fields without a red mask at 16 bits",
            withRowsAt(bmpDeclaring(2, 1, 16, 3, le32(0) + le32(0x07E0) + le32(0x001F) + rows565), 66), nullptr },
        { "bit fields without a red mask at 32 bits",
            withRowsAt(bmpDeclaring(2, 1, 32, 3, le32(0) + le32(0x0000FF00) + le32(0x000000FF) + rows8888), 66),
            nullptr },
        { "bit fields red 0x3F, green 0x7C0, blue 0xF800",
            withRowsAt(bmpDeclaring(2, 1, 16, 3, le32(0x003F) + le32(0x07C0) + le32(0xF800) + rows565), 66), nullptr },
        // An information header claiming nearly 2 GB: the header is what is wrong, not a palette.
        { "information header of 0x7FFFFFF0 bytes", withInfoBytes(bmpDeclaring(2, 1, 32, 0, rows8888), 0x7FFFFFF0),
            "BMP information header of 2147483632 bytes, larger than any writer makes (124 at most)" },
        { "information header of 0xFFFFFFF0 bytes", withInfoBytes(bmpDeclaring(2, 1, 32, 0, rows8888), 0xFFFFFFF0),
            "BMP information header of 4294967280 bytes, larger than any writer makes (124 at most)" },
        { "information header of 1000 bytes", withInfoBytes(bmpDeclaring(2, 1, 32, 0, rows8888), 1000),
            "BMP information header of 1000 bytes, more than its data holds" },
        // A 16-byte information header ends before the compression field: what lies there is the
        // picture's data, not a compression.
        { "information header of 16 bytes", withInfoBytes(bmpDeclaring(2, 1, 32, 7, rows8888), 16),
            "BMP information header of 16 bytes, which this reader does not decode" },
    };
    ASSERT_EQ(cases[0].bytes.size(), 56u);
    ASSERT_EQ(cases[5].bytes.size(), 54u);
    ASSERT_LT(cases[6].bytes.size(), 32u << 10);

    enum Route { Buffer, File, Fifo, TileSet, MapTileSet };
    const char* const routeNames[] = { "from a buffer", "from a file", "through a FIFO", "as a tile set from a buffer",
        "as a map's tile set from a file" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("case.bmp");
        writeFile(path, c.bytes);
        for (Route route : { Buffer, File, Fifo, TileSet, MapTileSet }) {
            SCOPED_TRACE(routeNames[route]);
            SDL_ClearError();
            const std::string before = capture.text();
            int id = 0;
            switch (route) {
            case Buffer:
                id = images.loadFromBuffer(c.bytes.data(), int(c.bytes.size()), "x");
                break;
            case File:
                id = images.loadFromFile(path.c_str(), "x");
                break;
            case Fifo: {
                FifoFeeder feeder(dir.file("pipe"), c.bytes);
                id = images.loadFromFile(dir.file("pipe").c_str(), "x");
                break;
            }
            case TileSet:
                id = tiles.loadFromBuffer(c.bytes.data(), int(c.bytes.size()), "x", 1, 1);
                break;
            case MapTileSet: {
                const int sceneId = scenes.create("map", 0);
                ASSERT_GT(sceneId, 0);
                id = scenes.get(sceneId)->createTileSetFromFile(path.c_str(), 1, 1, 1);
                scenes.close(sceneId);
                break;
            }
            }
            if (!c.why) {
                ASSERT_GT(id, 0) << SDL_GetError();
                if (route == Buffer || route == File || route == Fifo) {
                    SDL_Surface* surface = images.get(id)->getSurface();
                    EXPECT_EQ(pixelAt(surface, 0, 0), kRed);
                    EXPECT_EQ(pixelAt(surface, 1, 0), kBlue);
                    Uint8 r = 0, g = 0, b = 0, redAlpha = 0, blueAlpha = 0;
                    SDL_ReadSurfacePixel(surface, 0, 0, &r, &g, &b, &redAlpha);
                    SDL_ReadSurfacePixel(surface, 1, 0, &r, &g, &b, &blueAlpha);
                    EXPECT_EQ(redAlpha, 255);
                    EXPECT_EQ(blueAlpha, c.blueAlpha);
                    images.close(id);
                } else if (route == TileSet) {
                    tiles.close(id);
                }
                EXPECT_EQ(images.getCount(), 0);
                continue;
            }
            EXPECT_LT(id, 0);
            EXPECT_STREQ(SDL_GetError(), c.why);
            if (route == File) {
                EXPECT_EQ(capture.text().substr(before.size()),
                    "\n[ImageMgr] Warning: '" + path + "' image could not be loaded. Damaged or truncated BMP (" + c.why
                        + ").\n");
            }
            EXPECT_EQ(images.getCount(), 0);
            EXPECT_EQ(tiles.getCount(), 0);
        }
    }
}

namespace {

// A pixel layout that bit-field masks describe, and the surface formats it loads as: with its
// alpha mask, and without it (where the header gives no alpha mask, the alpha bits are padding).
struct MaskLayout {
    const char* name;
    int bits;
    uint32_t masks[4]; // red, green, blue, alpha
    SDL_PixelFormat format;
    SDL_PixelFormat formatWithoutAlpha;
};

const MaskLayout kMaskLayouts[] = {
    { "X1R5G5B5", 16, { 0x7C00, 0x03E0, 0x001F, 0 }, SDL_PIXELFORMAT_XRGB1555, SDL_PIXELFORMAT_XRGB1555 },
    { "A1R5G5B5", 16, { 0x7C00, 0x03E0, 0x001F, 0x8000 }, SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_XRGB1555 },
    { "R5G6B5", 16, { 0xF800, 0x07E0, 0x001F, 0 }, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB565 },
    { "X4R4G4B4", 16, { 0x0F00, 0x00F0, 0x000F, 0 }, SDL_PIXELFORMAT_XRGB4444, SDL_PIXELFORMAT_XRGB4444 },
    { "A4R4G4B4", 16, { 0x0F00, 0x00F0, 0x000F, 0xF000 }, SDL_PIXELFORMAT_ARGB4444, SDL_PIXELFORMAT_XRGB4444 },
    { "X4B4G4R4", 16, { 0x000F, 0x00F0, 0x0F00, 0 }, SDL_PIXELFORMAT_XBGR4444, SDL_PIXELFORMAT_XBGR4444 },
    { "R4G4B4A4", 16, { 0xF000, 0x0F00, 0x00F0, 0x000F }, SDL_PIXELFORMAT_RGBA4444, SDL_PIXELFORMAT_UNKNOWN },
    { "X8R8G8B8", 32, { 0x00FF0000, 0x0000FF00, 0x000000FF, 0 }, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_XRGB8888 },
    { "A8R8G8B8", 32, { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 }, SDL_PIXELFORMAT_ARGB8888,
        SDL_PIXELFORMAT_XRGB8888 },
    { "A8B8G8R8", 32, { 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000 }, SDL_PIXELFORMAT_ABGR8888,
        SDL_PIXELFORMAT_XBGR8888 },
    { "R8G8B8A8", 32, { 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF }, SDL_PIXELFORMAT_RGBA8888,
        SDL_PIXELFORMAT_RGBX8888 },
    { "B8G8R8A8", 32, { 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF }, SDL_PIXELFORMAT_BGRA8888,
        SDL_PIXELFORMAT_BGRX8888 },
    { "A2R10G10B10", 32, { 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000 }, SDL_PIXELFORMAT_ARGB2101010,
        SDL_PIXELFORMAT_XRGB2101010 },
};

// What a picture's pixel holds: each colour channel all off or all on, and the alpha all on, off,
// or its top bit alone.
enum AlphaLevel { Opaque, Clear, Half };
struct LayoutPixel {
    bool red, green, blue;
    AlphaLevel alpha;
};

// 3 x 2 pixels, so that 16-bit rows carry padding.
const LayoutPixel kLayoutPicture[2][3] = {
    { { true, false, false, Opaque }, { false, true, false, Clear }, { false, false, true, Half } },
    { { true, true, true, Opaque }, { false, false, false, Opaque }, { true, false, true, Half } },
};

uint32_t layoutWord(const MaskLayout& layout, const LayoutPixel& p)
{
    const uint32_t alphaMask = layout.masks[3];
    const uint32_t alpha = p.alpha == Opaque ? alphaMask : p.alpha == Clear ? 0 : alphaMask & ~(alphaMask >> 1);
    return (p.red ? layout.masks[0] : 0) | (p.green ? layout.masks[1] : 0) | (p.blue ? layout.masks[2] : 0) | alpha;
}

// The 8-bit alpha a pixel reads as, from the width of the alpha mask: its top bit alone is that
// bit's share of the whole range (128 of 8 bits, 136 of 4, 255 of 1).
int layoutAlpha(const MaskLayout& layout, const LayoutPixel& p, bool alphaRead)
{
    const int bits = std::popcount(layout.masks[3]);
    if (!alphaRead || bits == 0 || p.alpha == Opaque)
        return 255;
    if (p.alpha == Clear)
        return 0;
    return (1 << (bits - 1)) * 255 / ((1 << bits) - 1);
}

// A BMP of the picture in `layout`, with an information header of `infoBytes` bytes and the
// compression given. Masks start right after the header's first 40 bytes, inside a larger header
// or after a smaller one: three colour masks, and the alpha mask for compression 6 or in a header
// of 56 bytes or more.
std::string layoutBmp(const MaskLayout& layout, uint32_t infoBytes, uint32_t compression, bool topDown)
{
    const bool alphaMask = compression == 6 || infoBytes >= 56;
    const uint32_t masksEnd = 54 + (alphaMask ? 16 : 12);
    const uint32_t rowsAt = std::max(14 + infoBytes, masksEnd);
    std::string bytes(rowsAt, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLE32(bytes, 10, rowsAt);
    putLE32(bytes, 14, infoBytes);
    putLE32(bytes, 18, 3);
    putLE32(bytes, 22, topDown ? uint32_t(-2) : 2u);
    putLE32(bytes, 26, 1u | uint32_t(layout.bits) << 16);
    putLE32(bytes, 30, compression);
    for (int i = 0; i < (alphaMask ? 4 : 3); ++i)
        putLE32(bytes, 54 + size_t(4 * i), layout.masks[i]);
    if (infoBytes >= 108)
        putLE32(bytes, 70, 0x73524742); // the colour space: sRGB
    for (int i = 0; i < 2; ++i) {
        const int y = topDown ? i : 1 - i;
        std::string row;
        for (int x = 0; x < 3; ++x) {
            const uint32_t word = layoutWord(layout, kLayoutPicture[y][x]);
            for (int b = 0; b < layout.bits / 8; ++b)
                row.push_back(char(word >> (8 * b)));
        }
        row.resize((row.size() + 3) & ~size_t(3), '\0');
        bytes += row;
    }
    putLE32(bytes, 2, uint32_t(bytes.size()));
    putLE32(bytes, 34, uint32_t(bytes.size() - rowsAt));
    return bytes;
}

} // namespace

// Bit-field pictures of 16 and 32 bits load in the layout their masks give, under compression 3
// (three colour masks, an alpha mask only inside a header of 56 bytes or more) and compression 6
// (four masks), whether the masks follow a 40-byte header or lie inside a larger one, with every
// colour and alpha where the masks put it. A layout that no pixel format has is refused, never
// shown in other colours.
TEST(ImageFiles, BitFieldBmpsLoadInTheLayoutTheirMasksGive)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    for (const MaskLayout& layout : kMaskLayouts) {
        SCOPED_TRACE(layout.name);
        for (uint32_t compression : { 3u, 6u }) {
            for (uint32_t infoBytes : { 40u, 52u, 56u, 108u, 124u }) {
                for (bool topDown : { false, true }) {
                    SCOPED_TRACE(testing::Message() << "compression " << compression << ", header of " << infoBytes
                                                    << " bytes" << (topDown ? ", top down" : ""));
                    const bool alphaRead = compression == 6 || infoBytes >= 56;
                    const SDL_PixelFormat format = alphaRead ? layout.format : layout.formatWithoutAlpha;
                    const std::string bytes = layoutBmp(layout, infoBytes, compression, topDown);
                    SDL_ClearError();
                    const int id = images.loadFromBuffer(bytes.data(), int(bytes.size()), "layout");
                    if (format == SDL_PIXELFORMAT_UNKNOWN) {
                        EXPECT_LT(id, 0);
                        EXPECT_NE(std::string(SDL_GetError()).find("a layout of no pixel format"), std::string::npos)
                            << SDL_GetError();
                        continue;
                    }
                    ASSERT_GT(id, 0) << SDL_GetError();
                    SDL_Surface* surface = images.get(id)->getSurface();
                    EXPECT_STREQ(SDL_GetPixelFormatName(surface->format), SDL_GetPixelFormatName(format));
                    for (int y = 0; y < 2; ++y) {
                        for (int x = 0; x < 3; ++x) {
                            const LayoutPixel& p = kLayoutPicture[y][x];
                            Uint8 r = 0, g = 0, b = 0, a = 0;
                            ASSERT_TRUE(SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a));
                            EXPECT_EQ((RGB { r, g, b }), (RGB { p.red ? 255 : 0, p.green ? 255 : 0, p.blue ? 255 : 0 }))
                                << "at " << x << "," << y;
                            EXPECT_EQ(a, layoutAlpha(layout, p, alphaRead)) << "at " << x << "," << y;
                        }
                    }
                    images.close(id);
                }
            }
        }
    }
}

namespace {

// An 80 x 34 RGBA PNG of noise whose rows repeat every 5 rows (1605 bytes of data apart), packed
// with deflate's 32 KiB window, whose data header then declares a window of 1 KiB, as some
// encoders write: its data reaches back further than it says. `pixels` receives its RGBA bytes.
std::string pngReachingPastItsWindow(std::string& pixels)
{
    constexpr int kWidth = 80, kHeight = 34, kPeriod = 5;
    std::string noise(size_t(kPeriod) * kWidth * 4, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 23);
    }
    std::string rows;
    pixels.clear();
    for (int y = 0; y < kHeight; ++y) {
        const std::string row = noise.substr(size_t(y % kPeriod) * kWidth * 4, size_t(kWidth) * 4);
        rows += '\0'; // no filter
        rows += row;
        pixels += row;
    }
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
        uLong(rows.size()), 9);
    packed.resize(packedSize);
    // A window of 2^(8 + 2) bytes, and the header's check value made whole again.
    const unsigned cmf = 0x28;
    unsigned flg = unsigned(uint8_t(packed[1])) & 0xE0;
    flg += (31 - (cmf * 256 + flg) % 31) % 31;
    packed[0] = char(cmf);
    packed[1] = char(flg);
    std::string header;
    putBE32(header, kWidth);
    putBE32(header, kHeight);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
        + pngChunk("IEND", "");
}

// Whether zlib, held to the window the data's header declares, refuses the data of a PNG's one
// IDAT chunk when it hands it out a row at a time, as a PNG decoder does (within one output buffer
// the data may reach back into the buffer itself).
bool refusedWithinItsDeclaredWindow(const std::string& png)
{
    const size_t idat = png.find("IDAT");
    const uint32_t length = uint32_t(uint8_t(png[idat - 4])) << 24 | uint32_t(uint8_t(png[idat - 3])) << 16
        | uint32_t(uint8_t(png[idat - 2])) << 8 | uint8_t(png[idat - 1]);
    z_stream stream {};
    if (inflateInit2(&stream, 0) != Z_OK) // 0: the window the header declares
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(png.data() + idat + 4));
    stream.avail_in = length;
    int result = Z_OK;
    while (result == Z_OK) {
        Bytef row[321];
        stream.next_out = row;
        stream.avail_out = sizeof(row);
        result = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
    return result == Z_DATA_ERROR;
}

} // namespace

// A PNG whose data header declares a smaller deflate window than its data uses loads with its
// pixels, whichever way its bytes come, as other decoders read such files.
TEST(ImageFiles, PngsReachingPastTheirDeclaredWindowLoad)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TileMgr& tiles = *engine.main().ITileMgr();
    TempDir dir;
    std::string pixels;
    const std::string png = pngReachingPastItsWindow(pixels);
    ASSERT_TRUE(refusedWithinItsDeclaredWindow(png)) << "the fixture reaches no further than its window";
    const std::string path = dir.file("icon.png");
    writeFile(path, png);

    auto expectPixels = [&](SDL_Surface* surface) {
        ASSERT_NE(surface, nullptr);
        ASSERT_EQ(surface->w, 80);
        ASSERT_EQ(surface->h, 34);
        for (int y = 0; y < 34; ++y) {
            for (int x = 0; x < 80; ++x) {
                Uint8 rgba[4] = {};
                SDL_ReadSurfacePixel(surface, x, y, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
                ASSERT_EQ(std::memcmp(rgba, pixels.data() + (size_t(y) * 80 + size_t(x)) * 4, 4), 0)
                    << "at " << x << "," << y;
            }
        }
    };
    {
        SCOPED_TRACE("through a stream");
        SDL_IOStream* stream = SDL_IOFromConstMem(png.data(), png.size());
        SDL_Surface* surface = LoadPNG_IO(stream);
        SDL_CloseIO(stream);
        EXPECT_NE(surface, nullptr) << SDL_GetError();
        expectPixels(surface);
        SDL_DestroySurface(surface);
    }
    {
        SCOPED_TRACE("from a buffer");
        const int id = images.loadFromBuffer(png.data(), int(png.size()), "icon");
        ASSERT_GT(id, 0) << SDL_GetError();
        expectPixels(images.get(id)->getSurface());
        images.close(id);
    }
    {
        SCOPED_TRACE("from a file");
        const int id = images.loadFromFile(path.c_str(), "icon");
        ASSERT_GT(id, 0) << SDL_GetError();
        expectPixels(images.get(id)->getSurface());
        images.close(id);
    }
    {
        SCOPED_TRACE("through a FIFO");
        FifoFeeder feeder(dir.file("pipe"), png);
        const int id = images.loadFromFile(dir.file("pipe").c_str(), "icon");
        ASSERT_GT(id, 0) << SDL_GetError();
        expectPixels(images.get(id)->getSurface());
        images.close(id);
    }
    {
        SCOPED_TRACE("as a tile set");
        const int id = tiles.loadFromBuffer(png.data(), int(png.size()), "icon", 8, 2);
        EXPECT_GT(id, 0) << SDL_GetError();
        tiles.close(id);
    }
}

namespace {

// Whether thread `tid` of this process sits in a read while the pipe behind `writeEnd` holds
// nothing: a reader of that pipe waiting for more. The pipe's bytes are all read past the header
// by then, so whatever the header made the reader allocate is allocated. Where the kernel does not
// tell what a thread waits in (no such file), the drained pipe alone answers.
bool waitsForMore(pid_t tid, int writeEnd)
{
    int pending = -1;
    if (ioctl(writeEnd, FIONREAD, &pending) != 0 || pending != 0)
        return false;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    if (!in.is_open())
        return true;
    long call = -1;
    return bool(in >> call) && call == SYS_read;
}

// The first `length` bytes of a PNG of side x side RGBA pixels whose picture data goes on far
// beyond them: a zlib stream of blank rows, cut short.
std::string pngCutShort(uint32_t side, size_t length)
{
    std::string header;
    putBE32(header, side);
    putBE32(header, side);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    z_stream zs {};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    const std::vector<Bytef> blank(1 << 20, 0);
    std::string packed;
    std::vector<Bytef> out(1 << 16);
    while (packed.size() < length) {
        zs.next_in = const_cast<Bytef*>(blank.data());
        zs.avail_in = uInt(blank.size());
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, Z_NO_FLUSH);
            packed.append(reinterpret_cast<const char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    packed.resize(length);
    std::string idat;
    putBE32(idat, 0x7FFFFFF0u); // a chunk longer than what follows
    idat += "IDAT";
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + idat + packed;
}

// The first `length` bytes of rows of a 32-bit BMP of side x side pixels.
std::string bmpCutShort(uint32_t side, size_t length)
{
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLE32(bytes, 2, 54 + side * side * 4);
    putLE32(bytes, 10, 54);
    putLE32(bytes, 14, 40);
    putLE32(bytes, 18, side);
    putLE32(bytes, 22, side);
    putLE32(bytes, 26, 1u | 32u << 16);
    return bytes + std::string(length, '\x7f');
}

} // namespace

// A pipe's size is unknown until it ends; a header announcing a huge picture must not get its
// pixels allocated while the data that came could never fill them. Measured while the reader waits
// for more: what the load holds then is all it allocated for the announcement.
TEST(ImageFiles, PicturesThroughAPipeAreAllocatedOnlyOnceTheirDataCouldFillThem)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    struct Case {
        const char* label;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        { "PNG of 16384 x 16384 RGBA", pngCutShort(16384, 96 << 10), IMG_PNG_NOT_DECODED },
        { "BMP of 16384 x 16384 at 32 bits", bmpCutShort(16384, 96 << 10), IMG_BMP_NOT_DECODED },
    };
    const pid_t loader = pid_t(syscall(SYS_gettid));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::atomic<bool> loaded { false };
        const int64_t before = heapInUse();
        int64_t grown = 0;
        int id = 0;
        {
            FifoFeeder feeder(dir.file("pipe"), c.bytes, [&](int writeEnd) {
                // The bound only keeps the test from hanging should the reader wait in a call
                // other than a read.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!loaded && !waitsForMore(loader, writeEnd) && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                grown = heapInUse() - before;
            });
            id = images.loadFromFile(dir.file("pipe").c_str(), "x");
            loaded = true;
        }
        EXPECT_EQ(id, c.code);
        EXPECT_LT(grown, int64_t(16) << 20) << "bytes held while the reader waited";
        EXPECT_EQ(images.getCount(), 0);
    }
}

namespace {

// A BMP file with an info header of 40 bytes: `bits` per pixel (1, 4 and 8 over a palette of
// `colors` entries; 16, 24 and 32 over none), values from a pattern, rows bottom-up unless
// `topDown`; `rle8` stores 8-bit rows run-length coded. With `alphaBytes` the fourth byte of
// 32-bit pixels varies instead of being 0.
std::string bmpFile(
    int bits, int w, int h, int colors, bool topDown = false, bool rle8 = false, bool alphaBytes = false)
{
    auto index = [&](int x, int y) { return (x + 3 * y) % colors; };
    std::string rows;
    for (int y = topDown ? 0 : h - 1; topDown ? y < h : y >= 0; y += topDown ? 1 : -1) {
        std::string row;
        if (rle8) {
            for (int x = 0; x < w; ++x)
                row += { char(1), char(index(x, y)) };
            row += { char(0), char(0) }; // end of the row
            rows += row;
            continue;
        }
        uint32_t acc = 0;
        int accBits = 0;
        for (int x = 0; x < w; ++x) {
            if (bits <= 8) {
                acc = (acc << bits) | uint32_t(index(x, y));
                accBits += bits;
                if (accBits == 8) {
                    row.push_back(char(acc));
                    acc = 0;
                    accBits = 0;
                }
            } else if (bits == 16) {
                const uint32_t v = uint32_t(x * 37 + y * 101) & 0x7FFF;
                row += { char(v & 0xFF), char(v >> 8) };
            } else {
                row += { char(x * 40), char(y * 60), char((x + y) * 20) };
                if (bits == 32)
                    row.push_back(alphaBytes ? char(x * 50 + y * 7) : char(0));
            }
        }
        if (accBits > 0)
            row.push_back(char(acc << (8 - accBits)));
        while (row.size() % 4 != 0)
            row.push_back(0);
        rows += row;
    }
    if (rle8)
        rows += { char(0), char(1) }; // end of the picture
    std::string palette;
    for (int i = 0; i < (bits <= 8 ? colors : 0); ++i)
        palette += { char(i * 7), char(255 - i), char(i * 3), char(0) };
    const uint32_t offset = 14 + 40 + uint32_t(palette.size());
    std::string bytes(offset, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLE32(bytes, 2, offset + uint32_t(rows.size()));
    putLE32(bytes, 10, offset);
    putLE32(bytes, 14, 40);
    putLE32(bytes, 18, uint32_t(w));
    putLE32(bytes, 22, uint32_t(topDown ? -h : h));
    putLE32(bytes, 26, 1u | uint32_t(bits) << 16);
    putLE32(bytes, 30, rle8 ? 1 : 0);
    putLE32(bytes, 34, uint32_t(rows.size()));
    putLE32(bytes, 46, bits <= 8 ? uint32_t(colors) : 0);
    bytes.replace(54, palette.size(), palette);
    return bytes + rows;
}

} // namespace

// A pipe is read no further ahead than the picture its header declares can need, and gives the
// answer a file of the same bytes gives: an information header larger than any writer makes is
// refused at once, not read through gigabytes of what follows, and a legal picture with more bytes
// behind it loads from just its own.
TEST(ImageFiles, PipesAreReadNoFurtherThanTheirPictureNeeds)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    auto hugeHeader = [](uint32_t infoBytes) {
        std::string bytes = bmpDeclaring(4, 4, 32, 0, std::string(64, '\0'));
        putLE32(bytes, 14, infoBytes);
        return bytes;
    };
    struct Case {
        const char* label;
        std::string bytes;
        const char* why; // null: the picture loads
    };
    const Case cases[] = {
        { "information header of 0xFFFFFF00 bytes", hugeHeader(0xFFFFFF00u),
            "BMP information header of 4294967040 bytes, larger than any writer makes (124 at most)" },
        { "information header of 0x7FFFFF00 bytes", hugeHeader(0x7FFFFF00u),
            "BMP information header of 2147483392 bytes, larger than any writer makes (124 at most)" },
        { "3 x 2 pixels at 24 bits", bmpFile(24, 3, 2, 0), nullptr },
    };
    // Zeros follow each file in the pipe, up to far more than any of them needs.
    constexpr int64_t kTrailingBytes = int64_t(64) << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(dir.file("case.bmp"), c.bytes + std::string(4096, '\0'));
        const int fromFile = images.loadFromFile(dir.file("case.bmp").c_str(), "file");
        std::atomic<int64_t> trailing { 0 };
        SDL_ClearError();
        int id = 0;
        {
            FifoFeeder feeder(dir.file("pipe"), c.bytes, [&](int writeEnd) {
                const std::string zeros(64 << 10, '\0');
                while (trailing < kTrailingBytes) {
                    const ssize_t put = ::write(writeEnd, zeros.data(), zeros.size());
                    if (put <= 0)
                        break;
                    trailing += put;
                }
            });
            id = images.loadFromFile(dir.file("pipe").c_str(), "pipe");
        }
        // What the pipe and the kernel's buffer took beside the reader's own reads.
        EXPECT_LT(trailing, int64_t(4) << 20) << "bytes read past the picture";
        if (c.why) {
            EXPECT_LT(id, 0);
            EXPECT_STREQ(SDL_GetError(), c.why);
            EXPECT_LT(fromFile, 0);
            continue;
        }
        ASSERT_GT(id, 0) << SDL_GetError();
        ASSERT_GT(fromFile, 0);
        SDL_Surface* piped = images.get(id)->getSurface();
        SDL_Surface* filed = images.get(fromFile)->getSurface();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pixelAt(piped, x, y), pixelAt(filed, x, y)) << "at " << x << "," << y;
        images.close(id);
        images.close(fromFile);
    }
}

namespace {

// A complete PNG of w x h grey pixels, every one 0 but the first of each row (its row number).
std::string pngGreyStrip(uint32_t w, uint32_t h)
{
    std::string rows(size_t(h) * (w + 1), '\0');
    for (uint32_t y = 0; y < h; ++y)
        rows[size_t(y) * (w + 1) + 1] = char(y);
    return greyPng(w, h, rows);
}

// The first bytes of a PNG whose header declares w x h grey pixels.
std::string pngHeaderDeclaring(uint32_t w, uint32_t h)
{
    std::string header;
    putBE32(header, w);
    putBE32(header, h);
    header += std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", std::string(64, 'x'));
}

} // namespace

// A picture is bound by its pixel count, 16384 x 16384 pixels' worth, not by each side: tall and
// wide strips load from either kind of file. Past the bound, the refusal says which bound it is.
TEST(ImageFiles, PicturesAreBoundByTheirPixelCountNotByTheirSides)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog());
    ImageMgr& images = engine.images();
    TempDir dir;
    const std::string tooMany = " pixels, more than the 268435456 (16384 x 16384) a picture may hold";
    const std::string tooLong = " pixels, a side longer than 1048576 pixels";
    struct Case {
        const char* label;
        std::string bytes;
        int w, h; // the size it loads with
        std::string why; // empty: it loads
    };
    const Case cases[] = {
        { "PNG 20000 x 2", pngGreyStrip(20000, 2), 20000, 2, "" },
        { "PNG 3 x 20000", pngGreyStrip(3, 20000), 3, 20000, "" },
        { "BMP 20000 x 1 at 24 bits", bmpFile(24, 20000, 1, 0), 20000, 1, "" },
        { "BMP 2 x 20000 at 8 bits", bmpFile(8, 2, 20000, 7), 2, 20000, "" },
        { "BMP 2 x 20000 at 24 bits, top-down", bmpFile(24, 2, 20000, 0, true), 2, 20000, "" },
        { "PNG 16385 x 16384", pngHeaderDeclaring(16385, 16384), 0, 0, "PNG picture of 16385 x 16384" + tooMany },
        { "PNG 1 x 268435457", pngHeaderDeclaring(1, 268435457), 0, 0, "PNG picture of 1 x 268435457" + tooLong },
        { "PNG 1048577 x 1", pngHeaderDeclaring(1048577, 1), 0, 0, "PNG picture of 1048577 x 1" + tooLong },
        { "BMP 16384 x 16385", bmpDeclaring(16384, 16385, 24, 0), 0, 0, "BMP picture of 16384 x 16385" + tooMany },
        { "BMP 16385 x 16384, top-down", bmpDeclaring(16385, -16384, 24, 0), 0, 0,
            "BMP picture of 16385 x 16384" + tooMany },
        { "BMP 1 x 2147483648, top-down", bmpDeclaring(1, INT32_MIN, 24, 0), 0, 0,
            "BMP picture of 1 x 2147483648" + tooLong },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool png = c.bytes[0] != 'B';
        const std::string path = dir.file(png ? "case.png" : "case.bmp");
        writeFile(path, c.bytes);
        for (bool fromFile : { false, true }) {
            SCOPED_TRACE(fromFile ? "from a file" : "from a buffer");
            SDL_ClearError();
            const std::string before = capture.text();
            const int id = fromFile ? images.loadFromFile(path.c_str(), "x")
                                    : images.loadFromBuffer(c.bytes.data(), int(c.bytes.size()), "x");
            if (c.why.empty()) {
                ASSERT_GT(id, 0) << SDL_GetError();
                SDL_Surface* surface = images.get(id)->getSurface();
                EXPECT_EQ(surface->w, c.w);
                EXPECT_EQ(surface->h, c.h);
                if (png) { // the first pixel of the last row holds the row's number
                    EXPECT_EQ(pixelAt(surface, 0, c.h - 1).r, (c.h - 1) & 0xFF);
                }
                images.close(id);
                continue;
            }
            EXPECT_LT(id, 0);
            EXPECT_EQ(SDL_GetError(), c.why);
            if (fromFile) {
                EXPECT_EQ(capture.text().substr(before.size()),
                    "\n[ImageMgr] Warning: '" + path + "' image could not be loaded. Damaged or truncated "
                        + (png ? "PNG (" : "BMP (") + c.why + ").\n");
            }
            EXPECT_EQ(images.getCount(), 0);
        }
    }
}

// Screen-sized run-length pictures that are mostly blank, coded in a few kilobytes with ends of rows
// and an early end of picture, as games ship them, load with every pixel where its codes put it.
TEST(ImageFiles, MostlyBlankRunLengthBmpsLoadWithTheirPixels)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    struct Case {
        const char* label;
        int bits, w, h;
    };
    const Case cases[] = {
        { "RLE8, 1920 x 1080", 8, 1920, 1080 },
        { "RLE4, 640 x 480", 4, 640, 480 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Rows run bottom-up. The bottom one: 200 pixels of index 1. The next: 10 pixels of index 2
        // (RLE4: of 1 and 2 in turn). The middle one: 255 pixels of index 2. Every other pixel blank.
        const bool four = c.bits == 4;
        const int middle = c.h / 2;
        std::string codes { char(200), char(four ? 0x11 : 1), 0, 0, char(10), char(four ? 0x12 : 2), 0, 0 };
        for (int row = c.h - 3; row > middle; --row)
            codes += { 0, 0 };
        codes += { char(255), char(four ? 0x22 : 2), 0, 1 };
        const std::string bytes = bmpRunLength(c.bits, c.w, c.h, four ? 16 : 256, codes);
        ASSERT_LT(bytes.size(), 4096u);
        auto indexAt = [&](int x, int y) {
            if (y == c.h - 1)
                return x < 200 ? 1 : 0;
            if (y == c.h - 2)
                return x < 10 ? (four ? 1 + x % 2 : 2) : 0;
            if (y == middle)
                return x < 255 ? 2 : 0;
            return 0;
        };
        const std::string path = dir.file("blank.bmp");
        writeFile(path, bytes);
        enum Source { Buffer, File, Fifo };
        for (Source from : { Buffer, File, Fifo }) {
            SCOPED_TRACE(from == Buffer ? "from a buffer" : from == File ? "from a file" : "through a FIFO");
            int id = 0;
            if (from == Fifo) {
                FifoFeeder feeder(dir.file("pipe"), bytes);
                id = images.loadFromFile(dir.file("pipe").c_str(), "x");
            } else {
                id = from == File ? images.loadFromFile(path.c_str(), "x")
                                  : images.loadFromBuffer(bytes.data(), int(bytes.size()), "x");
            }
            ASSERT_GT(id, 0) << SDL_GetError();
            SDL_Surface* surface = images.get(id)->getSurface();
            ASSERT_NE(surface, nullptr);
            ASSERT_EQ(surface->w, c.w);
            ASSERT_EQ(surface->h, c.h);
            int wrong = 0;
            for (int y = 0; y < c.h; ++y) {
                for (int x = 0; x < c.w; ++x) {
                    Uint8 r = 0, g = 0, b = 0, a = 0;
                    ASSERT_TRUE(SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a));
                    const int i = indexAt(x, y);
                    const bool right = r == i * 40 && g == 255 - i * 40 && b == i * 20 && a == 255;
                    if (!right && ++wrong <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " (" << int(r) << "," << int(g) << ","
                                      << int(b) << "," << int(a) << "), index " << i << " expected";
                }
            }
            EXPECT_EQ(wrong, 0);
            images.close(id);
        }
    }
}

TEST(ImageFiles, BmpImagesHoldWhatACopyOfTheDecodedPictureHeld)
{
    // Files and buffers give the image the decoder's own surface; a copy of that surface, as
    // loadFromSurface makes, must show no difference of any kind, for every kind of BMP.
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    SDL_Surface* alpha = SDL_CreateSurface(5, 3, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            SDL_WriteSurfacePixel(alpha, x, y, Uint8(x * 50), Uint8(y * 80), 90, Uint8(x * 60 + y));
    const int alphaId = images.loadFromSurface(alpha, "alpha");
    SDL_DestroySurface(alpha);
    ASSERT_TRUE(images.get(alphaId)->saveToBMP(dir.file("saved.bmp").c_str()));
    images.close(alphaId);

    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        { "1-bit", bmpFile(1, 13, 5, 2) },
        { "4-bit", bmpFile(4, 7, 4, 13) },
        { "8-bit", bmpFile(8, 9, 6, 200) },
        { "8-bit run-length coded", bmpFile(8, 6, 5, 50, false, true) },
        { "16-bit", bmpFile(16, 5, 3, 0) },
        { "24-bit", bmpFile(24, 5, 3, 0) },
        { "24-bit top-down", bmpFile(24, 5, 3, 0, true) },
        { "32-bit", bmpFile(32, 5, 3, 0) },
        { "32-bit with alpha bytes", bmpFile(32, 5, 3, 0, false, false, true) },
        { "32-bit with alpha masks, as saved", readFile(dir.file("saved.bmp")) },
        { "24-bit, larger than one read of the file", bmpFile(24, 200, 120, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("case.bmp");
        writeFile(path, c.bytes);
        SDL_Surface* decoded = SDL_LoadBMP(path.c_str());
        ASSERT_NE(decoded, nullptr) << SDL_GetError();
        const int copied = images.loadFromSurface(decoded, "copied");
        SDL_DestroySurface(decoded);
        const int fromFile = images.loadFromFile(path.c_str(), "from file");
        const int fromBuffer = images.loadFromBuffer(c.bytes.data(), int(c.bytes.size()), "from buffer");
        ASSERT_GT(copied, 0);
        ASSERT_GT(fromFile, 0);
        ASSERT_GT(fromBuffer, 0);
        for (int id : { fromFile, fromBuffer }) {
            SCOPED_TRACE(id == fromFile ? "from a file" : "from a buffer");
            expectSamePicture(*images.get(id), *images.get(copied));
        }
        images.close(0);
    }
}

namespace {

// The descriptors this process holds open.
size_t openDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

TEST(ImageFiles, PngFilesLoadAsTheSameBytesFromMemory)
{
    // A picture of noise makes a file far larger than one read of it: the decoder reads it in
    // pieces, from where the kind test left off.
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    SDL_Surface* noise = SDL_CreateSurface(300, 200, SDL_PIXELFORMAT_ARGB8888);
    const std::string bits = randomBytes(size_t(noise->pitch) * size_t(noise->h), 7);
    std::memcpy(noise->pixels, bits.data(), bits.size());
    const int noiseId = images.loadFromSurface(noise, "noise");
    SDL_DestroySurface(noise);
    ASSERT_TRUE(images.get(noiseId)->saveToPNG(dir.file("noise.png").c_str()));
    images.close(noiseId);
    const std::string bytes = readFile(dir.file("noise.png"));
    ASSERT_GT(bytes.size(), 200000u);
    writeFile(dir.file("cut.png"), bytes.substr(0, 150000));

    const int fromBuffer = images.loadFromBuffer(bytes.data(), int(bytes.size()), "from buffer");
    ASSERT_GT(fromBuffer, 0);
    // A backslash is a folder separator here too.
    const std::string backslashed = dir.path().string() + "\\noise.png";
    for (const std::string& path : { dir.file("noise.png"), backslashed }) {
        SCOPED_TRACE(path);
        const int fromFile = images.loadFromFile(path.c_str(), "");
        ASSERT_GT(fromFile, 0);
        EXPECT_EQ(images.get(fromFile)->getName(), "noise");
        expectSamePicture(*images.get(fromFile), *images.get(fromBuffer));
        images.close(fromFile);
    }

    LogCapture capture(engine.defaultLog());
    EXPECT_EQ(images.loadFromFile(dir.file("cut.png").c_str(), "cut"), IMG_PNG_NOT_DECODED);
    EXPECT_EQ(capture.afterBanner(),
        "\n[ImageMgr] Warning: '" + dir.file("cut.png")
            + "' image could not be loaded. Damaged or truncated PNG (read past the end of the data).\n");
    EXPECT_EQ(images.getCount(), 1);
}

TEST(ImageFiles, ANameInUseRefusesADecodedFileAndEveryLoadClosesIt)
{
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    SDL_Surface* quadrants = makeQuadrants();
    const int taken = images.loadFromSurface(quadrants, "taken");
    SDL_DestroySurface(quadrants);
    ASSERT_TRUE(images.get(taken)->saveToPNG(dir.file("good.png").c_str()));
    ASSERT_TRUE(images.get(taken)->saveToBMP(dir.file("good.bmp").c_str()));
    writeFile(dir.file("empty.png"), "");
    writeFile(dir.file("note.png"), "plain text, no picture");
    writeFile(dir.file("cut.png"), readFile(dir.file("good.png")).substr(0, 40));
    std::filesystem::create_directory(dir.file("folder"));
    LogCapture capture(engine.defaultLog());
    const size_t descriptors = openDescriptors();

    // The file is decoded before its name is looked at; a name in use says so once, and nothing
    // about the file.
    for (const char* file : { "good.png", "good.bmp" }) {
        SCOPED_TRACE(file);
        const std::string before = capture.text();
        EXPECT_EQ(images.loadFromFile(dir.file(file).c_str(), "taken"), IMG_NO_SURFACE);
        EXPECT_EQ(capture.text().substr(before.size()),
            "\n[ImageMgr] Warning: couldn't create new image 'taken' as its name is already in use.\n");
        EXPECT_EQ(images.getCount(), 1);
    }
    for (const char* file : { "good.png", "good.bmp", "none.png", "empty.png", "note.png", "cut.png", "folder" }) {
        SCOPED_TRACE(file);
        const int id = images.loadFromFile(dir.file(file).c_str(), "fresh");
        if (id > 0)
            images.close(id);
        EXPECT_EQ(openDescriptors(), descriptors);
    }
    EXPECT_EQ(images.getCount(), 1);
}

TEST(ImageFiles, PicturesLoadWhereverTheirBytesFallAgainstTheFilesPieces)
{
    // A file is read in pieces of 64 KiB: pictures whose last byte is the last of the first
    // piece or the first of the second, and a BMP whose rows start past the first piece, load
    // from a file as they load from memory.
    HeadlessEngine engine;
    ImageMgr& images = engine.images();
    TempDir dir;
    const size_t piece = 64 * 1024;

    // A 24-bit BMP with a gap before its rows, which start at `rowsAt`.
    const auto bmpWithRowsAt = [](size_t rowsAt) {
        const std::string plain = bmpFile(24, 5, 3, 0);
        const std::string rows = plain.substr(54);
        std::string bytes = plain.substr(0, 54) + std::string(rowsAt - 54, '\x5a') + rows;
        putLE32(bytes, 2, uint32_t(bytes.size()));
        putLE32(bytes, 10, uint32_t(rowsAt));
        return bytes;
    };
    // A PNG of `total` bytes: a private chunk before the picture's data pads it, so the data
    // and the end chunk lie at the file's end.
    const std::string small = pngDeclaring(16);
    const auto pngOfSize = [&](size_t total) {
        const size_t headEnd = 8 + 25; // signature and header chunk
        const size_t padding = total - small.size() - 12;
        std::string bytes = small.substr(0, headEnd) + pngChunk("prVt", std::string(padding, '\x33'))
            + small.substr(headEnd);
        return bytes;
    };
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        { "BMP of exactly one piece", bmpWithRowsAt(piece - 48) },
        { "BMP one byte over one piece", bmpWithRowsAt(piece - 47) },
        { "BMP whose rows start past the first piece", bmpWithRowsAt(piece + 5000) },
        { "PNG of exactly one piece", pngOfSize(piece) },
        { "PNG one byte over one piece", pngOfSize(piece + 1) },
        { "PNG of two pieces and one byte", pngOfSize(2 * piece + 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("case.img");
        writeFile(path, c.bytes);
        ASSERT_EQ(readFile(path).size(), c.bytes.size());
        const int fromBuffer = images.loadFromBuffer(c.bytes.data(), int(c.bytes.size()), "from buffer");
        const int fromFile = images.loadFromFile(path.c_str(), "from file");
        ASSERT_GT(fromBuffer, 0);
        ASSERT_GT(fromFile, 0);
        expectSamePicture(*images.get(fromFile), *images.get(fromBuffer));
        images.close(0);
    }
}
