// BMP pictures read by the layer itself, as a game calls it: from a file, from memory and from a
// stream that does not know its size, with the header checked before any picture is made.
#include "support/AddressSpace.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace TvzTest;

#ifdef TVZ_TEST_ASAN
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void put16(std::string& bytes, size_t at, uint32_t value)
{
    bytes[at] = char(value);
    bytes[at + 1] = char(value >> 8);
}

void put32(std::string& bytes, size_t at, uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// The file header and an information header of `infoBytes` declaring w x h pixels of `bits`
// bits per pixel stored with `compression`, rows at `rowsAt`; `data` (palette, rows) follows.
std::string bmpHeader(uint32_t infoBytes, uint32_t w, uint32_t h, uint32_t bits, uint32_t compression, uint32_t rowsAt,
    const std::string& data, size_t length = 0)
{
    std::string bytes(std::max<size_t>(14 + std::min<uint32_t>(infoBytes, 124), 26), '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 10, rowsAt);
    put32(bytes, 14, infoBytes);
    if (infoBytes == 12) { // the old core header: 16-bit sizes, no compression
        put16(bytes, 18, w);
        put16(bytes, 20, h);
        put16(bytes, 22, 1);
        put16(bytes, 24, bits);
    } else {
        put32(bytes, 18, w);
        put32(bytes, 22, h);
        put32(bytes, 26, 1u | bits << 16);
        put32(bytes, 30, compression);
    }
    bytes += data;
    if (length)
        bytes.resize(length, '\0');
    put32(bytes, 2, uint32_t(bytes.size()));
    return bytes;
}

// A stream over bytes that does not tell its size and hands out at most 5 bytes a read, as a pipe
// may; or, `seekable`, as a file whose size the system does not report.
struct Trickle {
    std::string bytes;
    size_t at = 0;
    bool seekable = false;

    static SDL_IOStream* open(Trickle& source)
    {
        SDL_IOStreamInterface calls {};
        calls.version = sizeof(calls);
        calls.size = [](void*) { return Sint64(-1); };
        if (source.seekable) {
            calls.seek = [](void* user, Sint64 offset, SDL_IOWhence whence) {
                auto* from = static_cast<Trickle*>(user);
                const Sint64 to = offset + (whence == SDL_IO_SEEK_CUR ? Sint64(from->at) : 0);
                if (whence == SDL_IO_SEEK_END || to < 0 || to > Sint64(from->bytes.size()))
                    return Sint64(-1);
                from->at = size_t(to);
                return to;
            };
        }
        calls.read = [](void* user, void* to, size_t length, SDL_IOStatus* status) {
            auto* from = static_cast<Trickle*>(user);
            const size_t count = std::min({ length, from->bytes.size() - from->at, size_t(5) });
            std::memcpy(to, from->bytes.data() + from->at, count);
            from->at += count;
            if (count == 0)
                *status = SDL_IO_STATUS_EOF;
            return count;
        };
        return SDL_OpenIO(&calls, &source);
    }
};

struct RgbPixel {
    Uint8 r, g, b;
    bool operator==(const RgbPixel&) const = default;
};

constexpr RgbPixel kRed { 255, 0, 0 };
constexpr RgbPixel kBlue { 0, 0, 255 };

struct Case {
    const char* label;
    std::string bytes;
    const char* why; // part of the refusal; null: the picture loads as `pixels`, one row
    std::vector<RgbPixel> pixels;
};

// Whether a load gave what the case expects; what went wrong otherwise.
std::string judge(const Case& c, SDL_Surface* surface)
{
    std::ostringstream wrong;
    if (c.why) {
        if (surface)
            wrong << "loaded, " << surface->w << " x " << surface->h;
        else if (!std::strstr(SDL_GetError(), c.why))
            wrong << "refused with \"" << SDL_GetError() << "\"";
    } else if (!surface) {
        wrong << "refused with \"" << SDL_GetError() << "\"";
    } else if (surface->w != int(c.pixels.size()) || surface->h != 1) {
        wrong << "loaded " << surface->w << " x " << surface->h;
    } else {
        for (int x = 0; x < surface->w; ++x) {
            RgbPixel p {};
            SDL_ReadSurfacePixel(surface, x, 0, &p.r, &p.g, &p.b, nullptr);
            if (!(p == c.pixels[size_t(x)]))
                wrong << "pixel " << x << " is " << int(p.r) << "," << int(p.g) << "," << int(p.b) << "; ";
        }
    }
    SDL_DestroySurface(surface);
    return wrong.str();
}

// A case loaded every way a game reaches the reader: from a file, from memory, and from a stream
// that does not know its size. What went wrong, a line for each route; empty when every one gave
// what the case expects.
std::string loadEveryWay(const Case& c, const TempDir& dir)
{
    const std::string path = dir.file("case.bmp");
    writeFile(path, c.bytes);
    Trickle trickle { c.bytes };
    const std::pair<const char*, std::function<SDL_Surface*()>> routes[] = {
        { "SDL_LoadBMP", [&] { return SDL_LoadBMP(path.c_str()); } },
        { "SDL_LoadBMP_IO from memory",
            [&] { return SDL_LoadBMP_IO(SDL_IOFromConstMem(c.bytes.data(), c.bytes.size()), true); } },
        { "SDL_LoadBMP_IO without a size", [&] { return SDL_LoadBMP_IO(Trickle::open(trickle), true); } },
    };
    std::ostringstream wrong;
    for (const auto& [route, load] : routes) {
        SDL_ClearError();
        const std::string why = judge(c, load());
        if (!why.empty())
            wrong << c.label << ", " << route << ": " << why << "\n";
    }
    return wrong.str();
}

} // namespace

// Short files whose headers declare pictures far larger than they hold are refused with the reason
// before any picture is made (the child's address space holds far less than they declare), while
// short legal files, and compression 6 at depths its masks do not code, load with their pixels:
// from a file, from memory, and from a stream that does not know its size.
TEST(PlatformBmp, EveryHeaderIsCheckedBeforeAPictureIsMade)
{
    const std::string row24 = std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8); // red, blue, padding
    const std::string palette4 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8); // red, blue
    const std::string palette256 = palette4 + std::string(254 * 4, '\0');
    const std::vector<Case> cases = {
        { "51 bytes declaring 5 x 335544316 at 16 bits, compression 6",
            bmpHeader(108, 5, 335544316, 16, 6, 122, "", 51), "a side longer than", {} },
        { "34 bytes declaring 16384 x 16384 at 32 bits", bmpHeader(40, 16384, 16384, 32, 0, 54, "", 34),
            "BMP data too short for the picture it declares", {} },
        { "24 bytes of a core header declaring 65535 x 65535", bmpHeader(12, 65535, 65535, 24, 0, 26, "", 24),
            "BMP data too short for the picture it declares", {} },
        { "information header of 0xFFFFFF00 bytes", bmpHeader(0xFFFFFF00u, 4, 4, 32, 0, 54, std::string(64, '\0')),
            "BMP information header of 4294967040 bytes, larger than any writer makes (124 at most)", {} },
        { "30-byte 1 x 1 24-bit file, core header", bmpHeader(12, 1, 1, 24, 0, 26, row24.substr(0, 4)), nullptr,
            { kRed } },
        { "36-byte 2 x 1 1-bit file, core header",
            bmpHeader(12, 2, 1, 1, 0, 32, std::string("\x00\x00\xFF\xFF\x00\x00\x40\x00\x00\x00", 10)), nullptr,
            { kRed, kBlue } },
        { "compression 6 at 24 bits", bmpHeader(40, 2, 1, 24, 6, 54, row24), nullptr, { kRed, kBlue } },
        { "compression 6 at 8 bits",
            bmpHeader(40, 2, 1, 8, 6, 54 + 1024, palette256 + std::string("\x00\x01\x00\x00", 4)), nullptr,
            { kRed, kBlue } },
        { "8-bit 2 x 2 naming 2 colours, a pixel of entry 5 in its first row, its second row missing",
            [&] {
                std::string bytes = bmpHeader(40, 2, 2, 8, 0, 62, palette4 + std::string("\x00\x05\x00\x00", 4));
                bytes[46] = 2;
                return bytes;
            }(),
            "BMP data too short for the picture it declares", {} },
    };
    ASSERT_EQ(cases[0].bytes.size(), 51u);
    ASSERT_EQ(cases[4].bytes.size(), 30u);
    ASSERT_EQ(cases[5].bytes.size(), 36u);
    TempDir dir;
    const auto loadEach = [&] {
        alarm(60);
        // The sanitizers reserve far more address space than any limit would leave.
        if (!kSanitized && !limitAddressSpace(uint64_t(256) << 20))
            std::_Exit(2);
        std::string wrong;
        for (const Case& c : cases)
            wrong += loadEveryWay(c, dir);
        std::fputs(wrong.c_str(), stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadEach(), ::testing::ExitedWithCode(0), "");
}

namespace {

// A stream without a size that hands out a file's bytes and then zeros, as a pipe whose writer
// goes on sending, until far more than any of the pictures below could need has gone.
struct EndlessZeros {
    std::string bytes;
    Uint64 handedOut = 0;
    static constexpr Uint64 kEnd = Uint64(64) << 20;

    static SDL_IOStream* open(EndlessZeros& source)
    {
        SDL_IOStreamInterface calls {};
        calls.version = sizeof(calls);
        calls.read = [](void* user, void* to, size_t length, SDL_IOStatus* status) {
            auto* from = static_cast<EndlessZeros*>(user);
            const size_t count = size_t(std::min<Uint64>(length, kEnd - from->handedOut));
            auto* out = static_cast<char*>(to);
            for (size_t i = 0; i < count; ++i) {
                const Uint64 at = from->handedOut + i;
                out[i] = at < from->bytes.size() ? from->bytes[size_t(at)] : '\0';
            }
            from->handedOut += count;
            if (count == 0)
                *status = SDL_IO_STATUS_EOF;
            return count;
        };
        return SDL_OpenIO(&calls, &source);
    }
};

} // namespace

// A stream without a size is read no further than its picture can need, whatever follows: run-length
// codes that never end the picture (zeros code ends of lines for ever), and rows said to start
// gigabytes in, are refused after a few bytes; legal pictures load from their own bytes.
TEST(PlatformBmp, StreamsWithoutASizeAreReadNoFurtherThanThePictureCanNeed)
{
    const std::string palette4 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8); // red, blue
    const std::string palette256 = palette4 + std::string(254 * 4, '\0');
    // Four rows of red, blue, red, blue: 4 literal indices and an end of line each, then the end
    // of the picture.
    std::string codes;
    for (int row = 0; row < 4; ++row)
        codes += std::string("\x00\x04\x00\x01\x00\x01\x00\x00", 8);
    const std::string rle8 = bmpHeader(40, 4, 4, 8, 1, 54 + 1024, palette256 + codes + std::string("\x00\x01", 2));
    const std::string row24 = std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
    struct Endless {
        const char* label;
        std::string bytes;
        const char* why; // part of the refusal; null: loads as red, blue, ... on every row
        int width;
    };
    const Endless cases[] = {
        { "RLE8 4 x 4 whose codes never end the picture", bmpHeader(40, 4, 4, 8, 1, 54 + 1024, palette256 + codes),
            "run-length codes running on past the most a picture of its size needs", 4 },
        { "RLE8 4 x 4 whose codes start 4 GB in", bmpHeader(40, 4, 4, 8, 1, 0xFFFFFF00u, palette256),
            "further than any picture within the bounds needs", 4 },
        { "24-bit 2 x 1 whose rows start 4 GB in", bmpHeader(40, 2, 1, 24, 0, 0xFFFFFF00u, row24),
            "further than any picture within the bounds needs", 2 },
        { "RLE8 4 x 4", rle8, nullptr, 4 },
        { "24-bit 2 x 1", bmpHeader(40, 2, 1, 24, 0, 54, row24), nullptr, 2 },
    };
    for (const Endless& c : cases) {
        SCOPED_TRACE(c.label);
        EndlessZeros source { c.bytes };
        SDL_ClearError();
        SDL_Surface* surface = SDL_LoadBMP_IO(EndlessZeros::open(source), true);
        EXPECT_LT(source.handedOut, Uint64(64) << 10) << "bytes taken from the stream";
        if (c.why) {
            EXPECT_EQ(surface, nullptr);
            EXPECT_NE(std::strstr(SDL_GetError(), c.why), nullptr) << SDL_GetError();
            SDL_DestroySurface(surface);
            continue;
        }
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        EXPECT_EQ(surface->w, c.width);
        for (int y = 0; y < surface->h; ++y) {
            for (int x = 0; x < surface->w; ++x) {
                RgbPixel p {};
                SDL_ReadSurfacePixel(surface, x, y, &p.r, &p.g, &p.b, nullptr);
                EXPECT_TRUE(p == (x % 2 ? kBlue : kRed)) << "at " << x << "," << y;
            }
        }
        SDL_DestroySurface(surface);
    }
}

// A picture is read from where the stream stands, as a file packed into a larger one is: its
// offsets count from there and its size is what lies past there. A refused picture leaves the
// stream where the reader found it.
TEST(PlatformBmp, PicturesAreReadFromTheStreamsPosition)
{
    const std::string row24 = std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8); // red, blue, padding
    const std::string masks = std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12);
    const std::string row32 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    const std::string prefix = "packed:";
    const Case cases[] = {
        { "24-bit plain rows", bmpHeader(40, 2, 1, 24, 0, 54, row24), nullptr, { kRed, kBlue } },
        { "32-bit bit fields", bmpHeader(40, 2, 1, 32, 3, 66, masks + row32), nullptr, { kRed, kBlue } },
        { "24-bit rows cut short", bmpHeader(40, 2, 2, 24, 0, 54, row24), "too short for the picture", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string packed = prefix + c.bytes;
        SDL_IOStream* stream = SDL_IOFromConstMem(packed.data(), packed.size());
        ASSERT_EQ(SDL_SeekIO(stream, Sint64(prefix.size()), SDL_IO_SEEK_SET), Sint64(prefix.size()));
        SDL_ClearError();
        EXPECT_EQ(judge(c, SDL_LoadBMP_IO(stream, false)), "");
        if (c.why)
            EXPECT_EQ(SDL_TellIO(stream), Sint64(prefix.size()));
        SDL_CloseIO(stream);
    }
}

// Colour counts as SDL3's reader takes them: above 8 bits a count and its table are skipped, at 8
// bits and below a count past what the pixels can name is cut to that. Such files load with their
// pixels every way.
TEST(PlatformBmp, ColourCountsPastWhatThePixelsCanNameAreSkippedOrCut)
{
    const std::string row24 = std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8); // red, blue, padding
    const std::string row32 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    const std::string red = std::string("\x00\x00\xFF\x00", 4);
    const std::string blue = std::string("\xFF\x00\x00\x00", 4);
    const std::string green = std::string("\x00\xFF\x00\x00", 4);
    const auto naming = [](std::string bytes, uint32_t colors) {
        put32(bytes, 46, colors);
        return bytes;
    };
    const std::vector<Case> cases = {
        { "24 bits naming 300 colours", naming(bmpHeader(40, 2, 1, 24, 0, 54, row24), 300), nullptr, { kRed, kBlue } },
        { "24 bits naming 0xFFFFFFFF colours", naming(bmpHeader(40, 2, 1, 24, 0, 54, row24), 0xFFFFFFFFu), nullptr,
            { kRed, kBlue } },
        { "32 bits naming 16 colours", naming(bmpHeader(40, 2, 1, 32, 0, 54, row32), 16), nullptr, { kRed, kBlue } },
        { "1 bit naming 3 colours",
            naming(bmpHeader(40, 2, 1, 1, 0, 66, red + blue + green + std::string("\x40\x00\x00\x00", 4)), 3), nullptr,
            { kRed, kBlue } },
        { "4 bits naming 17 colours",
            naming(bmpHeader(40, 2, 1, 4, 0, 54 + 17 * 4,
                       red + blue + std::string(14 * 4, '\0') + green + std::string("\x01\x00\x00\x00", 4)),
                17),
            nullptr, { kRed, kBlue } },
        { "8 bits naming 257 colours",
            naming(bmpHeader(40, 2, 1, 8, 0, 54 + 257 * 4,
                       red + blue + std::string(255 * 4, '\0') + std::string("\x00\x01\x00\x00", 4)),
                257),
            nullptr, { kRed, kBlue } },
    };
    TempDir dir;
    for (const Case& c : cases)
        EXPECT_EQ(loadEveryWay(c, dir), "");
}

// A picture read from a stream leaves it at the picture's end, whatever follows, also where the
// stream does not know its size (the next picture of a pipe is still there); a refused one leaves
// a stream that can seek where the reader found it.
TEST(PlatformBmp, StreamsAreLeftAtThePicturesEndOrWhereTheReaderFoundThem)
{
    const std::string row24 = std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
    const std::string masks = std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12);
    const std::string palette2 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    const std::string palette256 = palette2 + std::string(254 * 4, '\0');
    std::string codes;
    for (int row = 0; row < 2; ++row)
        codes += std::string("\x00\x02\x00\x01\x00\x00", 6); // 2 literal indices, end of line
    codes += std::string("\x00\x01", 2); // end of picture
    const std::string palette16 = palette2 + std::string(14 * 4, '\0');
    std::string rle4Codes;
    for (int row = 0; row < 2; ++row)
        rle4Codes += std::string("\x02\x01\x00\x00", 4); // a run of indices 0 and 1, end of line
    rle4Codes += std::string("\x00\x01", 2);
    struct Placed {
        const char* label;
        std::string bytes;
        bool loads;
    };
    const Placed cases[] = {
        { "24-bit 2 x 2 (70 bytes)", bmpHeader(40, 2, 2, 24, 0, 54, row24 + row24), true },
        { "32-bit bit fields 1 x 1", bmpHeader(40, 1, 1, 32, 3, 66, masks + std::string("\x00\x00\xFF\x00", 4)), true },
        { "1-bit 2 x 1", bmpHeader(40, 2, 1, 1, 0, 62, palette2 + std::string("\x40\x00\x00\x00", 4)), true },
        { "RLE8 2 x 2", bmpHeader(40, 2, 2, 8, 1, 54 + 1024, palette256 + codes), true },
        // Pictures of fewer than 8 bits without a colour count, whose palette is smaller than the
        // 256 entries a count of 0 names at 8 bits.
        { "RLE4 2 x 2", bmpHeader(40, 2, 2, 4, 2, 54 + 64, palette16 + rle4Codes), true },
        { "2-bit 4 x 1", bmpHeader(40, 4, 1, 2, 0, 54 + 16, palette2 + palette2 + std::string("\x1B\x00\x00\x00", 4)),
            true },
        { "24-bit 1 x 1, core header", bmpHeader(12, 1, 1, 24, 0, 26, std::string("\x00\x00\xFF\x00", 4)), true },
        { "compression 4", bmpHeader(40, 2, 1, 24, 4, 54, row24), false },
        { "24-bit 2 x 2 whose second row is missing", bmpHeader(40, 2, 2, 24, 0, 54, row24), false },
        { "8-bit naming 2 colours with a pixel of entry 5",
            [&] {
                std::string bytes = bmpHeader(40, 2, 1, 8, 0, 62, palette2 + std::string("\x00\x05\x00\x00", 4));
                put32(bytes, 46, 2);
                return bytes;
            }(),
            false },
    };
    const std::string prefix = "packed:";
    const std::string next = "the next picture";
    for (const Placed& c : cases) {
        SCOPED_TRACE(c.label);
        // Read from a pipe that goes on with the next picture: the reader takes none of its bytes.
        Trickle pipe { c.bytes + (c.loads ? next : "") };
        SDL_IOStream* stream = Trickle::open(pipe);
        SDL_Surface* surface = SDL_LoadBMP_IO(stream, false);
        EXPECT_EQ(surface != nullptr, c.loads) << SDL_GetError();
        SDL_DestroySurface(surface);
        if (c.loads) {
            std::string rest;
            char byte = 0;
            while (SDL_ReadIO(stream, &byte, 1) == 1)
                rest += byte;
            EXPECT_EQ(rest, next) << "what the pipe holds after the picture";
        }
        SDL_CloseIO(stream);
        // From within a larger file, with and without a size: the end of the picture, or where the
        // reader was when it refused it.
        const std::string packed = prefix + c.bytes + (c.loads ? next : "");
        Trickle unsized { packed, 0, true };
        SDL_IOStream* streams[] = { SDL_IOFromConstMem(packed.data(), packed.size()), Trickle::open(unsized) };
        for (SDL_IOStream* placed : streams) {
            ASSERT_EQ(SDL_SeekIO(placed, Sint64(prefix.size()), SDL_IO_SEEK_SET), Sint64(prefix.size()));
            SDL_ClearError();
            surface = SDL_LoadBMP_IO(placed, false);
            EXPECT_EQ(surface != nullptr, c.loads) << SDL_GetError();
            EXPECT_EQ(SDL_TellIO(placed), Sint64(prefix.size() + (c.loads ? c.bytes.size() : 0)))
                << (placed == streams[0] ? "with a size" : "without a size");
            SDL_DestroySurface(surface);
            SDL_CloseIO(placed);
        }
    }
}

namespace {

// A stream without a size handing out `header` and then the same byte for ever, as a pipe whose
// writer never stops.
struct Unending {
    std::string header;
    Uint64 handedOut = 0;

    static SDL_IOStream* open(Unending& source)
    {
        SDL_IOStreamInterface calls {};
        calls.version = sizeof(calls);
        calls.read = [](void* user, void* to, size_t length, SDL_IOStatus*) {
            auto* from = static_cast<Unending*>(user);
            auto* out = static_cast<char*>(to);
            const size_t done = size_t(std::min<Uint64>(from->handedOut, from->header.size()));
            const size_t fromHeader = std::min(length, from->header.size() - done);
            std::memcpy(out, from->header.data() + done, fromHeader);
            std::memset(out + fromHeader, 0x5A, length - fromHeader);
            from->handedOut += length;
            return length;
        };
        return SDL_OpenIO(&calls, &source);
    }
};

} // namespace

// A picture read from a pipe takes the memory its file takes: its rows go into the picture as they
// come. In a child whose address space holds the picture and half as much again, a 4096 x 4096
// 24-bit BMP loads through a FIFO with every pixel in place; a stream without a size that goes on
// handing out bytes after a 16384 x 16384 header is refused as out of memory, and the process goes
// on; the file of the same picture loads as well.
TEST(PlatformBmp, APipedPictureTakesTheMemoryOfItsFileAndRunningOutIsARefusal)
{
    TempDir dir;
    const auto loadUnderALimit = [&] {
        alarm(120);
        std::signal(SIGPIPE, SIG_IGN);
        constexpr int kSide = 4096;
        constexpr size_t kStride = size_t(kSide) * 3;
        std::string bytes = bmpHeader(40, kSide, kSide, 24, 0, 54, "");
        bytes.resize(54 + kStride * kSide);
        put32(bytes, 2, uint32_t(bytes.size()));
        // Each row its own: the row's number first, then bytes of a pattern.
        std::string pattern(kStride, '\0');
        for (size_t x = 0; x < kStride; ++x)
            pattern[x] = char(x % 251);
        for (size_t y = 0; y < kSide; ++y) {
            char* row = bytes.data() + 54 + kStride * y;
            std::memcpy(row, pattern.data(), kStride);
            row[0] = char(y);
            row[1] = char(y >> 8);
        }
        const std::string path = dir.file("big.bmp");
        const std::string fifo = dir.file("big.fifo");
        writeFile(path, bytes);
        if (mkfifo(fifo.c_str(), 0600) != 0)
            std::_Exit(3);
        // The writer is a process of its own, made before the limit is set: a thread of this one
        // would take address space under the limit, as the C library gives a thread its own heap
        // when it first allocates or frees.
        const pid_t writer = fork();
        if (writer == 0) {
            const int fd = open(fifo.c_str(), O_WRONLY);
            for (size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
                if (put <= 0)
                    break;
                done += size_t(put);
            }
            std::_Exit(0);
        }
        if (writer < 0 || !limitAddressSpace(bytes.size() * 3 / 2))
            std::_Exit(2);
        std::string wrong;
        SDL_Surface* piped = SDL_LoadBMP(fifo.c_str());
        kill(writer, SIGKILL); // blocked where the reader stopped early
        waitpid(writer, nullptr, 0);
        if (!piped || piped->w != kSide || piped->h != kSide) {
            wrong += std::string("FIFO: ") + (piped ? "wrong size" : SDL_GetError()) + "\n";
        } else {
            for (int y = 0; y < kSide; ++y) {
                const char* fileRow = bytes.data() + 54 + kStride * size_t(kSide - 1 - y);
                if (std::memcmp(static_cast<const char*>(piped->pixels) + size_t(piped->pitch) * size_t(y), fileRow,
                        kStride)
                    != 0) {
                    wrong += "FIFO: row " + std::to_string(y) + " differs from the file's\n";
                    break;
                }
            }
        }
        SDL_DestroySurface(piped);
        Unending unending { bmpHeader(40, 16384, 16384, 24, 0, 54, "") };
        SDL_ClearError();
        SDL_Surface* endless = SDL_LoadBMP_IO(Unending::open(unending), true);
        if (endless || !std::strstr(SDL_GetError(), "Out of memory"))
            wrong += std::string("unending stream: ") + (endless ? "loaded" : SDL_GetError()) + "\n";
        SDL_DestroySurface(endless);
        SDL_Surface* fromFile = SDL_LoadBMP(path.c_str());
        if (!fromFile)
            wrong += std::string("file: ") + SDL_GetError() + "\n";
        SDL_DestroySurface(fromFile);
        std::fputs(wrong.c_str(), stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadUnderALimit(), ::testing::ExitedWithCode(0), "");
}
