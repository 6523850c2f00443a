// The tool box's hot paths: CRC-32 against zlib's, XOR, Base64 decoding, the generators, and the
// micro-benchmark runs themselves (start and stop of a benchmark created with its expected runs).
#include "Timer.h"
#include "Tool.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

using namespace Tolvanex;

namespace {

// Seeding with 1 gives every benchmark the same bytes for a given size; the 64-byte input is the
// prefix of the 65536-byte one. Each byte keeps the low 8 bits of a 32-bit draw.
std::vector<unsigned char> randomBytes(size_t n)
{
    std::mt19937 gen(1);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(gen());
    return bytes;
}

void CRC32Tool(benchmark::State& state)
{
    Tool tool;
    const auto data = randomBytes(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.CRC32(data.data(), data.size(), 0));
    // Counting bytes per iteration lets the two CRC-32 runs be compared as throughput at the same
    // sizes.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(CRC32Tool)->Arg(64)->Arg(65536);

void CRC32Zlib(benchmark::State& state)
{
    const auto data = randomBytes(size_t(state.range(0)));
    // The zlib crc32 starts from 0, the same start value passed to Tool::CRC32 above. The uInt
    // cast holds because the sizes are at most 65536.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(CRC32Zlib)->Arg(64)->Arg(65536);

void XORBuffer(benchmark::State& state)
{
    Tool tool;
    auto data = randomBytes(size_t(state.range(0)));
    for (auto _ : state) {
        // The buffer is changed in place and never restored. ClobberMemory keeps the compiler from
        // dropping writes that nothing reads.
        tool.XOR(data.data(), data.size(), 0x5A);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(XORBuffer)->Arg(65536);

void Base64Decode(benchmark::State& state)
{
    Tool tool;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    string text;
    // Masking with 63 picks one of the 64 alphabet characters, so the text is 65536 Base64
    // characters with no padding or line breaks.
    for (unsigned char b : randomBytes(65536))
        text += kAlphabet[b & 63];
    string out;
    for (auto _ : state) {
        // The same out string is passed on every iteration.
        tool.decodeBase64(text, out, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(Base64Decode);

void RandomMWC(benchmark::State& state)
{
    Tool tool;
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.randMWC());
}
BENCHMARK(RandomMWC);

void RandomPCG(benchmark::State& state)
{
    Tool tool;
    // The state lives outside the loop and is passed by pointer, so each randPCG call starts from
    // where the previous one left it.
    unsigned long long s = 0, inc = 0;
    tool.randSeedPCG(42, 54, &s, &inc);
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.randPCG(&s, &inc));
}
BENCHMARK(RandomPCG);

// The cost a benchmark run adds around the code it measures.
void BenchRunOverhead(benchmark::State& state)
{
    Timer timer;
    int id = timer.benchCreate("overhead", 1 << 20, "ms", Timer::BM_LATENCY);
    int runs = 0;
    for (auto _ : state) {
        // After 1 << 20 start/stop pairs (the count the benchmark was created with), it is closed
        // and a new one created. Timing is paused so this swap is not counted.
        if (++runs == (1 << 20)) {
            state.PauseTiming();
            timer.benchClose(id);
            id = timer.benchCreate("overhead", 1 << 20, "ms", Timer::BM_LATENCY); // ids are never reused
            runs = 0;
            state.ResumeTiming();
        }
        timer.benchStart(id);
        timer.benchStop(id, 1);
    }
}
BENCHMARK(BenchRunOverhead);

} // namespace

BENCHMARK_MAIN();
