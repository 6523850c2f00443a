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
// may.
struct Trickle {
    std::string bytes;
    size_t at = 0;

    static SDL_IOStream* open(Trickle& source)
    {
        SDL_IOStreamInterface calls {};
        calls.version = sizeof(calls);
        calls.size = [](void*) { return Sint64(-1); };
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
        std::ostringstream wrong;
        for (const Case& c : cases) {
            const std::string path = dir.file("case.bmp");
            if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
                std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
                std::fclose(file);
            }
            Trickle trickle { c.bytes };
            const std::pair<const char*, std::function<SDL_Surface*()>> routes[] = {
                { "SDL_LoadBMP", [&] { return SDL_LoadBMP(path.c_str()); } },
                { "SDL_LoadBMP_IO from memory",
                    [&] { return SDL_LoadBMP_IO(SDL_IOFromConstMem(c.bytes.data(), c.bytes.size()), true); } },
                { "SDL_LoadBMP_IO without a size", [&] { return SDL_LoadBMP_IO(Trickle::open(trickle), true); } },
            };
            for (const auto& [route, load] : routes) {
                SDL_ClearError();
                const std::string why = judge(c, load());
                if (!why.empty())
                    wrong << c.label << ", " << route << ": " << why << "\n";
            }
        }
        std::fputs(wrong.str().c_str(), stderr);
        std::_Exit(wrong.str().empty() ? 0 : 1);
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
