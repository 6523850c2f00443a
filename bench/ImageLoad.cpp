// Loading PNG pictures through the kit against plain libpng, side by side in one process. Each
// picture is made here (RGBA, palette and 16-bit RGBA, 64x64 up to 4096x4096: shapes and gradients
// on a transparent ground, with some noise, as sprite sheets and backgrounds look) and written with
// libpng to memory and to a temporary file. One iteration loads it four ways, in turn: with
// ImageMgr::loadFromFile and with ImageMgr::loadFromBuffer (each closed again at once), and with
// plain libpng from the file and from memory into a freshly malloc'd buffer (freed again), the
// decode the kit's own stands on (16-bit samples stripped to 8, as the kit keeps them; palette
// pictures one byte a pixel). Counters: `file` and `buffer`, the kit's time over libpng's from the
// same source; `libpng_ms`, libpng's time from the file. At the end the median ratio of each
// picture over the repetitions and the geometric mean of all pictures are printed. BMP pictures'
// loads through the kit are timed on their own (BM_LoadBmp), and through the layer's reader from a
// stream without a size (BM_LoadBmpUnsized).
#include "BenchSupport.h"
#include "Image.h"
#include "Main.h"

#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_surface.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tolvanex;

namespace {

enum Kind { kRgba = 0, kPalette = 1, kRgba16 = 2 };
const char* const kKindNames[] = { "rgba", "palette", "rgba16" };
const int kSides[] = { 64, 256, 1024, 4096 };

struct Picture {
    std::vector<unsigned char> bytes;
    std::string path;
};

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void appendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Channel values of one pixel, 0..255: discs and bars of colour with gradients on a transparent
// ground, and a little noise inside the shapes.
void samplePixel(int x, int y, int side, uint32_t& noise, int rgba[4])
{
    const int cell = side >= 256 ? 64 : 16;
    const int cx = x % cell - cell / 2, cy = y % cell - cell / 2;
    const bool disc = cx * cx + cy * cy < (cell * cell) / 6;
    const bool bar = (y / cell) % 3 == 2 && x % cell < cell / 3;
    if (!disc && !bar) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
        return;
    }
    const int grain = int(nextRandom(noise) & 7);
    rgba[0] = (x * 255 / side + grain) & 255;
    rgba[1] = (y * 255 / side) & 255;
    rgba[2] = disc ? 200 : 60 + grain;
    rgba[3] = disc ? 255 : 160;
}

Picture makePicture(Kind kind, int side, const std::string& folder)
{
    Picture picture;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png)))
        std::abort();
    png_set_write_fn(png, &picture.bytes, appendBytes, nullptr);
    const int colorType = kind == kPalette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA;
    const int depth = kind == kRgba16 ? 16 : 8;
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), depth, colorType, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (kind == kPalette) {
        png_color colors[256];
        png_byte alpha[256];
        for (int i = 0; i < 256; ++i) {
            colors[i] = png_color { png_byte(i), png_byte(255 - i), png_byte(i * 7) };
            alpha[i] = 255;
        }
        alpha[0] = 0; // one transparent entry: the kit keeps the picture indexed with a colour key
        png_set_PLTE(png, info, colors, 256);
        png_set_tRNS(png, info, alpha, 1, nullptr);
    }
    png_write_info(png, info);
    const int channels = kind == kPalette ? 1 : 4;
    std::vector<png_byte> row(size_t(side) * size_t(channels) * size_t(depth / 8));
    uint32_t noise = 0x9E3779B9u;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int rgba[4];
            samplePixel(x, y, side, noise, rgba);
            if (kind == kPalette) {
                row[size_t(x)] = png_byte(rgba[3] ? 1 + (rgba[0] + rgba[1]) % 255 : 0);
            } else if (kind == kRgba) {
                for (int c = 0; c < 4; ++c)
                    row[size_t(x) * 4 + size_t(c)] = png_byte(rgba[c]);
            } else {
                for (int c = 0; c < 4; ++c) {
                    const int value = rgba[c] * 257 + (rgba[c] ? int(nextRandom(noise) & 0xFF) - 128 : 0);
                    const int clamped = std::clamp(value, 0, 65535);
                    row[(size_t(x) * 4 + size_t(c)) * 2] = png_byte(clamped >> 8);
                    row[(size_t(x) * 4 + size_t(c)) * 2 + 1] = png_byte(clamped & 0xFF);
                }
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);

    picture.path = folder + "/" + kKindNames[kind] + std::to_string(side) + ".png";
    std::FILE* file = std::fopen(picture.path.c_str(), "wb");
    if (!file || std::fwrite(picture.bytes.data(), 1, picture.bytes.size(), file) != picture.bytes.size())
        std::abort();
    std::fclose(file);
    return picture;
}

struct MemoryReader {
    const unsigned char* data;
    size_t left;
};

void readMemory(png_structp png, png_bytep out, size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->left)
        png_error(png, "short");
    std::memcpy(out, reader->data, length);
    reader->data += length;
    reader->left -= length;
}

// Plain libpng: the picture into a freshly malloc'd buffer, then freed. From the file when `file`
// is given, else from memory.
void decodeWithLibpng(std::FILE* file, const std::vector<unsigned char>* bytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
        std::abort();
    MemoryReader reader { bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0 };
    unsigned char* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)))
        std::abort();
    if (file)
        png_init_io(png, file);
    else
        png_set_read_fn(png, &reader, readMemory);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!pixels || !rows)
        std::abort();
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    benchmark::DoNotOptimize(pixels[rowBytes * height - 1]);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    std::free(pixels);
}

std::string benchFolder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/tvz_bench_imageloadXXXXXX";
        if (!mkdtemp(name))
            std::abort();
        return std::string(name);
    }();
    return folder;
}

std::map<std::string, Picture>& pictures()
{
    static std::map<std::string, Picture> made;
    return made;
}

// The ratios of each run, by picture and source, for the summary at the end.
std::map<std::string, std::vector<double>>& ratios()
{
    static std::map<std::string, std::vector<double>> kept;
    return kept;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times one load through the kit and the close after it; `loaded` turns false where it did not load.
template <typename Load> double timedKitLoad(ImageMgr& images, bool& loaded, Load load)
{
    const Clock::time_point start = Clock::now();
    const int id = load();
    images.close(id);
    loaded = loaded && id > 0;
    return secondsSince(start);
}

void BM_Load(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    const int side = int(state.range(1));
    const std::string key = std::string(kKindNames[kind]) + "/" + std::to_string(side);
    auto found = pictures().find(key);
    if (found == pictures().end())
        found = pictures().emplace(key, makePicture(kind, side, benchFolder())).first;
    const Picture& picture = found->second;
    ImageMgr& images = *BenchSupport::headlessEngine().IImageMgr();

    double kitFile = 0, kitBuffer = 0, pngFile = 0, pngBuffer = 0;
    for (auto _ : state) {
        bool loaded = true;
        const double fileTime
            = timedKitLoad(images, loaded, [&] { return images.loadFromFile(picture.path.c_str(), "picture"); });

        Clock::time_point start = Clock::now();
        std::FILE* file = std::fopen(picture.path.c_str(), "rb");
        decodeWithLibpng(file, nullptr);
        std::fclose(file);
        const double pngFileTime = secondsSince(start);

        const double bufferTime = timedKitLoad(images, loaded,
            [&] { return images.loadFromBuffer(picture.bytes.data(), int(picture.bytes.size()), "picture"); });

        start = Clock::now();
        decodeWithLibpng(nullptr, &picture.bytes);
        const double pngBufferTime = secondsSince(start);

        if (!loaded) {
            state.SkipWithError("the kit did not load the picture");
            break;
        }
        kitFile += fileTime;
        kitBuffer += bufferTime;
        pngFile += pngFileTime;
        pngBuffer += pngBufferTime;
        state.SetIterationTime(fileTime);
    }
    if (pngFile <= 0 || pngBuffer <= 0)
        return;
    state.counters["file"] = kitFile / pngFile;
    state.counters["buffer"] = kitBuffer / pngBuffer;
    state.counters["libpng_ms"] = pngFile * 1000.0 / double(state.iterations());
    state.counters["file_KiB"] = double(picture.bytes.size()) / 1024.0;
    ratios()[key + " file"].push_back(kitFile / pngFile);
    ratios()[key + " buffer"].push_back(kitBuffer / pngBuffer);
}

void pictureArgs(benchmark::internal::Benchmark* bench)
{
    for (int kind : { kRgba, kPalette, kRgba16 })
        for (int side : kSides)
            bench->Args({ kind, side });
}

BENCHMARK(BM_Load)->ArgNames({ "kind", "side" })->Apply(pictureArgs)->UseManualTime()->Unit(benchmark::kMillisecond);

// BMP pictures, written here: 24-bit plain rows (40-byte header) and 32-bit A8R8G8B8 bit fields
// (124-byte header), of the same noise. The BMP reader runs no decoder beside it: its rows are
// the time of one load through the kit from the file (the iteration's time, `file_ms`) and from
// memory (`buffer_ms`).
enum BmpKind { kBmp24 = 0, kBmp32 = 1 };

std::vector<unsigned char> makeBmp(BmpKind kind, int side)
{
    const bool fields = kind == kBmp32;
    const uint32_t infoBytes = fields ? 124 : 40;
    const uint32_t rowsAt = 14 + infoBytes;
    const size_t stride = (size_t(side) * (fields ? 4 : 3) + 3) & ~size_t(3);
    std::vector<unsigned char> bytes(rowsAt + stride * size_t(side));
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, uint32_t(bytes.size()));
    put32(10, rowsAt);
    put32(14, infoBytes);
    put32(18, uint32_t(side));
    put32(22, uint32_t(side));
    put32(26, 1u | (fields ? 32u : 24u) << 16);
    put32(30, fields ? 3 : 0);
    if (fields) {
        put32(54, 0x00FF0000);
        put32(58, 0x0000FF00);
        put32(62, 0x000000FF);
        put32(66, 0xFF000000);
    }
    uint32_t noise = 12345;
    for (size_t i = rowsAt; i < bytes.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = static_cast<unsigned char>(noise >> 23);
    }
    return bytes;
}

void BM_LoadBmp(benchmark::State& state)
{
    const BmpKind kind = BmpKind(state.range(0));
    const int side = int(state.range(1));
    const std::string key = std::string(kind == kBmp24 ? "bmp24" : "bmp32") + "/" + std::to_string(side);
    auto found = pictures().find(key);
    if (found == pictures().end()) {
        Picture made;
        made.bytes = makeBmp(kind, side);
        made.path = benchFolder() + "/" + (kind == kBmp24 ? "bmp24_" : "bmp32_") + std::to_string(side) + ".bmp";
        std::FILE* file = std::fopen(made.path.c_str(), "wb");
        if (!file || std::fwrite(made.bytes.data(), 1, made.bytes.size(), file) != made.bytes.size())
            std::abort();
        std::fclose(file);
        found = pictures().emplace(key, std::move(made)).first;
    }
    const Picture& picture = found->second;
    ImageMgr& images = *BenchSupport::headlessEngine().IImageMgr();
    double fileTotal = 0, bufferTotal = 0;
    for (auto _ : state) {
        bool loaded = true;
        const double fileTime
            = timedKitLoad(images, loaded, [&] { return images.loadFromFile(picture.path.c_str(), "picture"); });
        const double bufferTime = timedKitLoad(images, loaded,
            [&] { return images.loadFromBuffer(picture.bytes.data(), int(picture.bytes.size()), "picture"); });
        if (!loaded) {
            state.SkipWithError("the kit did not load the picture");
            break;
        }
        fileTotal += fileTime;
        bufferTotal += bufferTime;
        state.SetIterationTime(fileTime);
    }
    if (state.iterations() == 0)
        return;
    state.counters["file_ms"] = fileTotal * 1000.0 / double(state.iterations());
    state.counters["buffer_ms"] = bufferTotal * 1000.0 / double(state.iterations());
}

BENCHMARK(BM_LoadBmp)
    ->ArgNames({ "kind", "side" })
    ->ArgsProduct({ { kBmp24, kBmp32 }, { 64, 1024 } })
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The same pictures read by the layer's BMP reader from a stream that does not know its size and
// hands out at most 64 KiB a read, as a pipe does (`SDL_LoadBMP_IO`, then the surface destroyed).
struct UnsizedBytes {
    const std::vector<unsigned char>* bytes;
    size_t at = 0;
};

void BM_LoadBmpUnsized(benchmark::State& state)
{
    const BmpKind kind = BmpKind(state.range(0));
    const int side = int(state.range(1));
    const std::vector<unsigned char> bytes = makeBmp(kind, side);
    BenchSupport::headlessEngine();
    SDL_IOStreamInterface calls {};
    calls.version = sizeof(calls);
    calls.read = [](void* user, void* to, size_t length, SDL_IOStatus* status) {
        auto* from = static_cast<UnsizedBytes*>(user);
        const size_t count = std::min({ length, from->bytes->size() - from->at, size_t(64) << 10 });
        std::memcpy(to, from->bytes->data() + from->at, count);
        from->at += count;
        if (count == 0)
            *status = SDL_IO_STATUS_EOF;
        return count;
    };
    for (auto _ : state) {
        UnsizedBytes source { &bytes };
        SDL_Surface* surface = SDL_LoadBMP_IO(SDL_OpenIO(&calls, &source), true);
        if (!surface) {
            state.SkipWithError("the layer did not load the picture");
            break;
        }
        SDL_DestroySurface(surface);
    }
}

BENCHMARK(BM_LoadBmpUnsized)
    ->ArgNames({ "kind", "side" })
    ->ArgsProduct({ { kBmp24, kBmp32 }, { 64, 1024 } })
    ->Unit(benchmark::kMicrosecond);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printSummary()
{
    double logFile = 0, logBuffer = 0, worst = 0;
    int files = 0, buffers = 0;
    std::printf("\nkit / libpng, median of the runs per picture (kinds: 0 rgba, 1 palette, 2 rgba16)\n");
    for (const auto& [key, values] : ratios()) {
        const double m = median(values);
        std::printf("  %-24s %.3f\n", key.c_str(), m);
        worst = std::max(worst, m);
        if (key.size() > 5 && key.compare(key.size() - 5, 5, " file") == 0) {
            logFile += std::log(m);
            ++files;
        } else {
            logBuffer += std::log(m);
            ++buffers;
        }
    }
    if (files)
        std::printf("geometric mean: file %.3f", std::exp(logFile / files));
    if (buffers)
        std::printf(", buffer %.3f", std::exp(logBuffer / buffers));
    std::printf("; worst %.3f\n", worst);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    for (const auto& [key, picture] : pictures())
        std::remove(picture.path.c_str());
    rmdir(benchFolder().c_str());
    return 0;
}
