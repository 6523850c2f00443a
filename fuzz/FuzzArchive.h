// What the archive fuzz targets share: a file made from the input, with the index checksum set
// so that inputs get past it to the index and the blocks.
#pragma once
#include "storage/ArchiveCDC.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace TvzFuzz {

constexpr size_t kChecksumAt = 8 + 112;
constexpr size_t kLimitAt = 8 + 116;
constexpr size_t kKeyAreaAt = 8 + 120;
constexpr size_t kIndexAt = 264;

// Sets the checksum of an open archive's header and index. The key area is zeroed first: a key is
// never stored, and with zeros there the sum is the same whether or not the reader counts the
// area's bytes as it finds them.
inline void sealChecksum(std::vector<unsigned char>& bytes)
{
    using Tolvanex::ArchiveCDCv1;
    if (bytes.size() < kIndexAt || std::memcmp(bytes.data() + 8, "SecureCDC ", 11) == 0)
        return;
    uint32_t limit = 0;
    std::memcpy(&limit, bytes.data() + kLimitAt, 4);
    const uint64_t covered = kIndexAt + uint64_t(limit) * sizeof(ArchiveCDCv1::Block);
    if (limit > ArchiveCDCv1::kLimitMax || covered > bytes.size())
        return;
    std::memset(bytes.data() + kKeyAreaAt, 0, 32);
    std::vector<unsigned char> plain(bytes.begin(), bytes.begin() + long(covered));
    std::memset(plain.data() + kChecksumAt, 0, 4);
    const uint32_t sum = XXH32(plain.data(), plain.size(), ArchiveCDCv1::kHashSeed);
    std::memcpy(bytes.data() + kChecksumAt, &sum, 4);
}

// A file in memory holding the bytes, read from its start; -1 when none can be made.
inline int fileWith(const unsigned char* data, size_t size)
{
    const int fd = memfd_create("cdc", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (size && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Loads every block the index names; the whole announced length of each must be readable.
inline void readEveryBlock(Tolvanex::ArchiveCDC& cdc)
{
    for (unsigned i = 0; i < cdc.getBlockLimit(); ++i) {
        Tolvanex::Archive::Block block;
        if (cdc.blockAt(i, block) != 0 || cdc.blockSearch(block) < 0)
            continue;
        if (cdc.blockLoad(block) == 0) {
            volatile unsigned char last = static_cast<unsigned char*>(block.data)[block.length - 1];
            (void)last;
            Tolvanex::CMem::free(block.data);
        }
    }
}

} // namespace TvzFuzz
