// Peak memory of loading one large PNG: a complete 16384 x 16384 picture whose rows all hold the
// same colour (about 1 MB of file for RGBA), read by ImageMgr::loadFromFile. The process's
// high-water mark of resident memory (VmHWM) is reset before each load (/proc/self/clear_refs) and
// read after it: `peak_MiB` is what the load added on top of what was resident before, and
// `pixels_MiB` the size of the decoded picture it has to hold (target: peak at most the pixels and
// a few MiB more).
#include "BenchSupport.h"
#include "Image.h"
#include "Main.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tolvanex;

namespace {

constexpr int kSide = 16384;

using BenchSupport::headlessEngine;
using BenchSupport::statusKiB;

int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 1;
    }
}

// Writes the picture row by row, so that making it needs no picture-sized buffer.
std::string writePicture(int colorType)
{
    char folder[] = "/tmp/tvz_bench_pngXXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    const std::string path = std::string(folder) + "/large.png";
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!file || !info || setjmp(png_jmpbuf(png)))
        std::abort();
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kSide, kSide, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = { { 10, 20, 30 }, { 200, 100, 50 }, { 0, 255, 0 }, { 255, 255, 255 } };
        png_set_PLTE(png, info, palette, 4);
    }
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(kSide) * size_t(channelsOf(colorType)), 1);
    for (int y = 0; y < kSide; ++y)
        png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

void BM_LoadLargePng(benchmark::State& state)
{
    const int colorType = int(state.range(0));
    const std::string path = writePicture(colorType);
    ImageMgr& images = *headlessEngine().IImageMgr();
    long peakKiB = 0;
    for (auto _ : state) {
        const long before = statusKiB("VmRSS");
        if (!BenchSupport::resetPeakResident()) {
            state.SkipWithError("the peak of resident memory cannot be reset here");
            break;
        }
        const int id = images.loadFromFile(path.c_str(), "large");
        const long peak = statusKiB("VmHWM");
        if (id <= 0)
            std::abort();
        peakKiB = peak - before;
        images.close(id);
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    const long fileBytes = std::ftell(file);
    std::fclose(file);
    std::remove(path.c_str());
    rmdir(path.substr(0, path.rfind('/')).c_str());
    // Palette pictures decode to one byte a pixel, RGB to three, RGBA to four.
    const double pixelBytes = double(kSide) * kSide * channelsOf(colorType);
    state.counters["peak_MiB"] = double(peakKiB) / 1024.0;
    state.counters["pixels_MiB"] = pixelBytes / (1024.0 * 1024.0);
    state.counters["file_KiB"] = double(fileBytes) / 1024.0;
}
BENCHMARK(BM_LoadLargePng)
    ->ArgName("colorType")
    ->Arg(PNG_COLOR_TYPE_RGB_ALPHA)
    ->Arg(PNG_COLOR_TYPE_RGB)
    ->Arg(PNG_COLOR_TYPE_PALETTE)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
