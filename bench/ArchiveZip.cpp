// Archive block reads against PhysFS reading the same blocks from a zip file, side by side in one
// process: the 1,000 blocks of 64 KiB of ArchiveBlocks.h, raw in the archive against a zip that stores
// them, zlib blocks in the archive (level 2) against zips deflated at levels 2 and 6. The zips are
// written here with zlib's raw deflate. Every block read on either side is compared with its source
// once before the timing starts.
#include "ArchiveBlocks.h"

#include "Archive.h"

#include <benchmark/benchmark.h>
#include <physfs.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Tolvanex;
using namespace TvzBench;

namespace {

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::vector<unsigned char> rawDeflate(const std::vector<char>& data, int level)
{
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::vector<unsigned char> out(deflateBound(&stream, uLong(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A zip of every block, stored (level 0) or deflated at `level`.
void writeZip(const std::string& file, int level)
{
    std::vector<unsigned char> zip, directory;
    for (int i = 0; i < kBlocks; ++i) {
        const std::vector<char>& data = blocks()[i];
        const std::string name = blockName(i);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        const std::vector<unsigned char> packed
            = level == 0 ? std::vector<unsigned char>(data.begin(), data.end()) : rawDeflate(data, level);
        const uint32_t offset = uint32_t(zip.size());
        const unsigned method = level == 0 ? 0 : 8;
        put32(zip, 0x04034b50);
        put16(zip, 20);
        put16(zip, 0);
        put16(zip, method);
        put32(zip, 0); // time and date
        put32(zip, crc);
        put32(zip, uint32_t(packed.size()));
        put32(zip, uint32_t(data.size()));
        put16(zip, unsigned(name.size()));
        put16(zip, 0);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), packed.begin(), packed.end());

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, uint32_t(packed.size()));
        put32(directory, uint32_t(data.size()));
        put16(directory, unsigned(name.size()));
        put32(directory, 0); // extra and comment lengths
        put32(directory, 0); // disk, internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    const uint32_t directoryAt = uint32_t(zip.size());
    zip.insert(zip.end(), directory.begin(), directory.end());
    put32(zip, 0x06054b50);
    put32(zip, 0);
    put16(zip, kBlocks);
    put16(zip, kBlocks);
    put32(zip, uint32_t(directory.size()));
    put32(zip, directoryAt);
    put16(zip, 0);
    FILE* out = fopen(file.c_str(), "wb");
    if (!out || fwrite(zip.data(), 1, zip.size(), out) != zip.size())
        std::abort();
    fclose(out);
}

// The archives and zips of one run, in a temporary folder; PhysFS mounts each zip at its own point.
struct Files {
    std::string folder;
    ArchiveMgr archives;
    int raw = 0;
    int zlib = 0;

    Files()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tvz-zip-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        raw = makeArchive("raw.cdc", ABS_RAW);
        zlib = makeArchive("zlib.cdc", ABS_ZLIB);
        if (!PHYSFS_init(nullptr))
            std::abort();
        for (int level : { 0, 2, 6 }) {
            const std::string zip = folder + "/level" + std::to_string(level) + ".zip";
            writeZip(zip, level);
            if (!PHYSFS_mount(zip.c_str(), mountPoint(level).c_str(), 1))
                std::abort();
        }
    }
    ~Files()
    {
        PHYSFS_deinit();
        archives.close(raw);
        archives.close(zlib);
        std::filesystem::remove_all(folder);
    }

    static std::string mountPoint(int level) { return "zip" + std::to_string(level); }

    int makeArchive(const char* name, eArchiveBlockStore mode)
    {
        const std::string file = folder + "/" + name;
        const int id = archives.create(file.c_str(), kBlocks);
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
        return archives.load(file.c_str());
    }
};

Files& files()
{
    static Files made;
    return made;
}

// Loads block i from an archive; the caller releases it. Null on failure.
char* archiveBlock(Archive& archive, int i, Archive::Block& block)
{
    std::snprintf(block.name, sizeof(block.name), "%s", blockName(i).c_str());
    std::memcpy(block.tag, "TVZ_FILE", 9);
    return archive.blockLoad(block) == 0 ? static_cast<char*>(block.data) : nullptr;
}

// Reads block i from a mounted zip into a new buffer, left uninitialised as a block load's is (a
// zero-filled one would charge PhysFS a pass over the bytes the archive never makes). Null on failure.
std::unique_ptr<char[]> zipBlock(int level, int i, size_t* length)
{
    const std::string path = Files::mountPoint(level) + "/" + blockName(i);
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        return nullptr;
    const PHYSFS_sint64 size = PHYSFS_fileLength(file);
    std::unique_ptr<char[]> out(size >= 0 ? new char[size_t(size)] : nullptr);
    const bool ok = out && PHYSFS_readBytes(file, out.get(), PHYSFS_uint64(size)) == size;
    PHYSFS_close(file);
    *length = ok ? size_t(size) : 0;
    return ok ? std::move(out) : nullptr;
}

void ArchiveRead(benchmark::State& state, bool zlib)
{
    Files& f = files();
    Archive& archive = *f.archives.get(zlib ? f.zlib : f.raw);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            Archive::Block block;
            benchmark::DoNotOptimize(archiveBlock(archive, i, block));
            archive.blockLoadReleaseData(block);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

void ZipRead(benchmark::State& state, int level)
{
    files();
    size_t length = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            // each read returns a new buffer, released after, as a block load does
            benchmark::DoNotOptimize(zipBlock(level, i, &length));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

// Every block from every source equals what was stored.
bool everyBlockReadsBack()
{
    Files& f = files();
    for (int i = 0; i < kBlocks; ++i) {
        for (int id : { f.raw, f.zlib }) {
            Archive& archive = *f.archives.get(id);
            Archive::Block block;
            const char* data = archiveBlock(archive, i, block);
            const bool same
                = data && block.length == kBlockBytes && std::memcmp(data, blocks()[i].data(), kBlockBytes) == 0;
            archive.blockLoadReleaseData(block);
            if (!same) {
                fprintf(stderr, "archive block %d differs\n", i);
                return false;
            }
        }
        for (int level : { 0, 2, 6 }) {
            size_t length = 0;
            const std::unique_ptr<char[]> bytes = zipBlock(level, i, &length);
            if (!bytes || length != blocks()[i].size() || std::memcmp(bytes.get(), blocks()[i].data(), length) != 0) {
                fprintf(stderr, "zip (level %d) block %d differs: %s\n", level, i,
                    PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
                return false;
            }
        }
    }
    return true;
}

} // namespace

BENCHMARK_CAPTURE(ArchiveRead, raw, false)->Name("Read/raw/archive")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipRead, stored, 0)->Name("Read/raw/zip")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ArchiveRead, zlib, true)->Name("Read/zlib/archive")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipRead, deflate2, 2)->Name("Read/zlib/zip2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZipRead, deflate6, 6)->Name("Read/zlib/zip6")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!everyBlockReadsBack())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
