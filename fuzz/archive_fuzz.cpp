// Fuzzes the CDC loader and block reader with whole files: the header, the index and every block
// the index names are read, loaded and defragmented. The index checksum is set right before
// loading (for open archives), so that inputs get past it to the index and the blocks.
#include "FuzzArchive.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Tolvanex;
using namespace TvzFuzz;

namespace {
constexpr unsigned char kKey[] = "fuzzing key";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(ArchiveCDCv1::kVersion) || std::memcmp(data, ArchiveCDCv1::kVersion, 8) != 0)
        return 0;
    std::vector<unsigned char> bytes(data, data + size);
    sealChecksum(bytes);
    const int fd = fileWith(bytes.data(), bytes.size());
    if (fd < 0)
        return 0;
    ArchiveCDCv1 cdc(0);
    if (cdc.load(fd, kKey, sizeof(kKey) - 1) != 0) {
        close(fd); // a failed load leaves the descriptor with the caller
        return 0;
    }
    readEveryBlock(cdc);
    (void)cdc.getFragmentation();
    (void)cdc.getBlockCount();
    // Writing into a crafted index: add, replace, delete and bring back a block.
    Archive::Block added;
    std::memcpy(added.name, "fuzz-added", 11);
    std::memcpy(added.tag, "FUZZ", 5);
    added.data = bytes.data();
    added.length = uint32_t(std::min<size_t>(bytes.size(), 300));
    if (cdc.blockAdd(added) == 0) {
        added.mode = ABS_AES;
        cdc.blockAdd(added);
        const int at = cdc.blockSearch(added);
        if (cdc.blockDelete(added) == 0 && at >= 0) {
            std::memcpy(added.name, "fuzz-back", 10);
            cdc.blockUndelete(unsigned(at), added);
        }
    }
    const int copy = memfd_create("defrag", MFD_CLOEXEC);
    if (copy >= 0)
        cdc.defrag(copy, 0); // closes it
    return 0;
}
