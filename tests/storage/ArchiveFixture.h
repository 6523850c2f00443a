// Shared set-up of the archive tests: an archive manager over a temporary folder, and helpers that
// read and patch the bytes of a CDC file the way a damaged or crafted file would look.
#pragma once
#include "Archive.h"
#include "storage/ArchiveCDC.h"
#include "storage/ArchivePrivate.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <xxhash.h>

namespace TvzTest {

using namespace Tolvanex;

constexpr size_t kVersionBytes = 8;
constexpr size_t kHeaderAt = 8;
constexpr size_t kIndexAt = 264;
constexpr size_t kEntryBytes = 128;
// Offsets inside the file of the header fields and of the fields of index entry `i`.
constexpr size_t kChecksumAt = kHeaderAt + 112;
constexpr size_t kLimitAt = kHeaderAt + 116;
constexpr size_t kKeyAt = kHeaderAt + 120;
constexpr size_t entryAt(size_t i) { return kIndexAt + i * kEntryBytes; }
constexpr size_t kTagOff = 0, kNameOff = 16, kModeOff = 80, kLengthOff = 84, kStoredOff = 88, kOffsetOff = 92,
                 kHashOff = 96;

inline uint32_t u32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline void putU32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// The checksum an open archive's file must carry: version, header with checksum 0, plain index.
inline uint32_t checksumOf(const std::string& bytes)
{
    const uint32_t limit = u32At(bytes, kLimitAt);
    std::string covered = bytes.substr(0, kIndexAt + size_t(limit) * kEntryBytes);
    putU32(covered, kChecksumAt, 0);
    return XXH32(covered.data(), covered.size(), ArchiveCDCv1::kHashSeed);
}

// Writes a patched open archive back with a checksum that matches again, as a crafted file would.
using EngineString = Tolvanex::string;
inline std::string readFile(const EngineString& path) { return readFile(std::string(path.c_str())); }
inline void writeFile(const EngineString& path, const std::string& bytes)
{
    writeFile(std::string(path.c_str()), bytes);
}

inline void writeResealed(const EngineString& path, std::string bytes)
{
    putU32(bytes, kChecksumAt, checksumOf(bytes));
    writeFile(path, bytes);
}

inline Archive::Block blockNamed(const std::string& name, const std::string& tag)
{
    Archive::Block block;
    // The fields start zeroed, so a cut copy stays terminated.
    std::memcpy(block.name, name.data(), std::min(name.size(), sizeof(block.name) - 1));
    std::memcpy(block.tag, tag.data(), std::min(tag.size(), sizeof(block.tag) - 1));
    return block;
}

class ArchiveTest : public ::testing::Test
{
protected:
    EngineString path(const std::string& name) const { return dir.file(name).c_str(); }
    Archive& open(int id) { return *archives.get(id); }
    ArchiveCDC& loader(int id) { return *open(id).impl().loader; }

    // Stores `bytes` under name and tag; returns blockAdd's result.
    int add(int id, const std::string& name, const std::string& tag, const std::string& bytes, eArchiveBlockStore mode)
    {
        Archive::Block block = blockNamed(name, tag);
        block.mode = mode;
        block.data = const_cast<char*>(bytes.data());
        block.length = uint32_t(bytes.size());
        return open(id).blockAdd(block);
    }
    // Loads a block; its bytes, or the code as text when it was refused.
    std::string load(int id, const std::string& name, const std::string& tag, int* code = nullptr)
    {
        Archive::Block block = blockNamed(name, tag);
        const int result = open(id).blockLoad(block);
        if (code)
            *code = result;
        if (result < 0) {
            EXPECT_EQ(block.data, nullptr);
            return "code " + std::to_string(result);
        }
        std::string bytes(static_cast<const char*>(block.data), block.length);
        open(id).blockLoadReleaseData(block);
        return bytes;
    }

    TempDir dir;
    ArchiveMgr archives;
};

} // namespace TvzTest
