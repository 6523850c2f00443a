// Archive throughput against what a game would do without archives: one file per block, written
// and read with plain calls, compressed with zlib's compress2 at the same level. 1,000 blocks of
// 64 KiB per run (ArchiveBlocks.h), stored raw and zlib-compressed, with the archive's durability off
// and on (second argument; on, every store is flushed to the device).
#include "Archive.h"
#include "ArchiveBlocks.h"
#include "storage/ArchiveCDC.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace Tolvanex;

namespace {

using TvzBench::blockName;
using TvzBench::blocks;
using TvzBench::kBlockBytes;
using TvzBench::kBlocks;

constexpr int kZlibLevel = 2;

class Folder
{
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tvz-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

bool writeWhole(const std::string& file, const void* data, size_t size)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    return ok;
}

// A whole file in a new buffer left uninitialised, as a block load's is (a zero-filled one would
// charge the files a pass over the bytes that the archive never makes). Null on failure.
std::unique_ptr<char[]> readWhole(const std::string& file, size_t* length)
{
    *length = 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::unique_ptr<char[]> bytes(size > 0 ? new char[size_t(size)] : nullptr);
    const bool ok = bytes && ::pread(fd, bytes.get(), size_t(size), 0) == ssize_t(size);
    ::close(fd);
    *length = ok ? size_t(size) : 0;
    return ok ? std::move(bytes) : nullptr;
}

void archiveWrite(ArchiveMgr& archives, const std::string& file, eArchiveBlockStore mode)
{
    const int id = archives.create(file.c_str(), kBlocks);
    if (id <= 0)
        std::abort();
    Archive& archive = *archives.get(id);
    for (int i = 0; i < kBlocks; ++i) {
        Archive::Block block;
        std::snprintf(block.name, sizeof(block.name), "%s", blockName(i).c_str());
        std::memcpy(block.tag, "TVZ_FILE", 9);
        block.mode = mode;
        block.data = const_cast<char*>(blocks()[i].data());
        block.length = uint32_t(kBlockBytes);
        if (archive.blockAdd(block) != 0)
            std::abort();
    }
    archives.close(id);
}

void BM_ArchiveWrite(benchmark::State& state)
{
    const auto mode = eArchiveBlockStore(state.range(0));
    blocks(); // made once, outside the timing
    ArchiveMgr archives;
    archives.setDurable(state.range(1) != 0);
    Folder folder;
    const std::string file = folder.path + "/pack.cdc";
    for (auto _ : state) {
        state.PauseTiming(); // removing the last run's file is not part of the work
        std::filesystem::remove(file);
        state.ResumeTiming();
        archiveWrite(archives, file, mode);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * int64_t(kBlockBytes));
}

void BM_FilesWrite(benchmark::State& state)
{
    const bool compressed = state.range(0) == ABS_ZLIB;
    blocks();
    std::vector<unsigned char> packed(compressBound(kBlockBytes));
    Folder folder;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder.path + "/levels");
        std::filesystem::create_directory(folder.path + "/levels");
        state.ResumeTiming();
        for (int i = 0; i < kBlocks; ++i) {
            const std::string file = folder.path + "/" + blockName(i);
            const std::vector<char>& data = blocks()[i];
            if (compressed) {
                uLongf size = packed.size();
                if (compress2(
                        packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), kZlibLevel)
                    != Z_OK)
                    std::abort();
                writeWhole(file, packed.data(), size);
            } else {
                writeWhole(file, data.data(), data.size());
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * int64_t(kBlockBytes));
}

void BM_ArchiveRead(benchmark::State& state)
{
    const auto mode = eArchiveBlockStore(state.range(0));
    Folder folder;
    ArchiveMgr archives;
    archives.setDurable(state.range(1) != 0);
    const std::string file = folder.path + "/pack.cdc";
    archiveWrite(archives, file, mode);
    const int id = archives.load(file.c_str());
    Archive& archive = *archives.get(id);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            Archive::Block block;
            std::snprintf(block.name, sizeof(block.name), "%s", blockName(i).c_str());
            std::memcpy(block.tag, "TVZ_FILE", 9);
            if (archive.blockLoad(block) != 0)
                std::abort();
            benchmark::DoNotOptimize(block.data);
            archive.blockLoadReleaseData(block);
        }
    }
    archives.close(id);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * int64_t(kBlockBytes));
}

void BM_FilesRead(benchmark::State& state)
{
    const bool compressed = state.range(0) == ABS_ZLIB;
    Folder folder;
    std::filesystem::create_directory(folder.path + "/levels");
    std::vector<unsigned char> packed(compressBound(kBlockBytes));
    for (int i = 0; i < kBlocks; ++i) {
        const std::vector<char>& data = blocks()[i];
        uLongf size = packed.size();
        compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), kZlibLevel);
        if (compressed)
            writeWhole(folder.path + "/" + blockName(i), packed.data(), size);
        else
            writeWhole(folder.path + "/" + blockName(i), data.data(), data.size());
    }
    std::vector<char> inflated(kBlockBytes);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            size_t length = 0;
            const std::unique_ptr<char[]> bytes = readWhole(folder.path + "/" + blockName(i), &length);
            if (!bytes)
                std::abort();
            if (compressed) {
                uLongf size = inflated.size();
                if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                        reinterpret_cast<const Bytef*>(bytes.get()), length)
                    != Z_OK)
                    std::abort();
            }
            benchmark::DoNotOptimize(bytes.get());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlocks * int64_t(kBlockBytes));
}

// What a raw block costs at the least, one 64 KiB block per iteration: the hash that the format
// keeps of every block (/0: the same block each time, in the cache; /1: the next of the 1,000 source
// blocks, which come from memory as they do in BM_ArchiveWrite), and the kernel's copy alone, a
// pread from a file in the page cache into one buffer and a pwrite of the next source block over
// pages the file already has.
void BM_HashBlock(benchmark::State& state)
{
    const bool fromMemory = state.range(0) != 0;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ArchiveCDCv1::hashBytes(blocks()[i].data(), kBlockBytes));
        if (fromMemory)
            i = (i + 1) % kBlocks;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}

// A file holding the 1,000 blocks one after the other, open for reading and writing.
int writeBlocksFile(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    for (int i = 0; i < kBlocks; ++i) {
        if (::pwrite(fd, blocks()[i].data(), kBlockBytes, off_t(i) * off_t(kBlockBytes)) != ssize_t(kBlockBytes))
            std::abort();
    }
    return fd;
}

void BM_CopyBlock(benchmark::State& state)
{
    const bool reading = state.range(0) == 0;
    Folder folder;
    const std::string file = folder.path + "/copy.bin";
    const int fd = writeBlocksFile(file);
    const std::unique_ptr<char[]> buffer(new char[kBlockBytes]);
    int i = 0;
    for (auto _ : state) {
        const off_t at = off_t(i) * off_t(kBlockBytes);
        const ssize_t moved
            = reading ? ::pread(fd, buffer.get(), kBlockBytes, at) : ::pwrite(fd, blocks()[i].data(), kBlockBytes, at);
        if (moved != ssize_t(kBlockBytes))
            std::abort();
        benchmark::DoNotOptimize(buffer.get());
        i = (i + 1) % kBlocks;
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}

// What a raw block load costs now, without the archive around it: the copy from a mapping of a
// file in the page cache into one buffer with the hash made in the same sweep (the next of the
// 1,000 blocks each time).
void BM_CopyHashBlock(benchmark::State& state)
{
    Folder folder;
    const std::string file = folder.path + "/copy.bin";
    const int fd = writeBlocksFile(file);
    Storage::FileMapping mapping;
    const unsigned char* mapped = mapping.cover(fd, uint64_t(kBlocks) * kBlockBytes);
    if (!mapped)
        std::abort();
    const std::unique_ptr<char[]> buffer(new char[kBlockBytes]);
    int i = 0;
    for (auto _ : state) {
        uint32_t hash = 0;
        if (!Storage::copyHashedGuarded(
                mapped + size_t(i) * kBlockBytes, buffer.get(), kBlockBytes, ArchiveCDCv1::kHashSeed, hash))
            std::abort();
        benchmark::DoNotOptimize(hash);
        benchmark::DoNotOptimize(buffer.get());
        i = (i + 1) % kBlocks;
    }
    mapping.drop();
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlockBytes));
}

} // namespace

BENCHMARK(BM_HashBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyHashBlock);
BENCHMARK(BM_ArchiveWrite)->ArgsProduct({ { ABS_RAW, ABS_ZLIB }, { 0, 1 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesWrite)->Arg(ABS_RAW)->Arg(ABS_ZLIB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveRead)->ArgsProduct({ { ABS_RAW, ABS_ZLIB }, { 0, 1 } })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesRead)->Arg(ABS_RAW)->Arg(ABS_ZLIB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
