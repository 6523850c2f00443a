// Fuzzes secure archives (index encrypted with the archive key). An input that is an open archive
// is loaded, secured under a key, opened again from the secured file with the right key and with
// a wrong one, read block by block and made open again; an input that is already secure is
// opened with the key directly, so that damaged encrypted indexes reach the reader too.
#include "FuzzArchive.h"

#include <cstring>
#include <vector>

using namespace Tolvanex;
using namespace TvzFuzz;

namespace {

constexpr unsigned char kKey[] = "fuzzing key";
constexpr unsigned char kWrongKey[] = "not the key";
constexpr unsigned kKeyLength = sizeof(kKey) - 1;

// Opens the file behind `fd` (a descriptor of its own is made) with a key and reads it through.
void openSecured(int fd, const unsigned char* key, bool unsecure)
{
    const int again = dup(fd);
    if (again < 0)
        return;
    ArchiveCDCv1 cdc(0);
    if (cdc.load(again, key, kKeyLength) != 0) {
        close(again);
        return;
    }
    if (!cdc.isSecure() || !cdc.keyMatches(key, kKeyLength))
        __builtin_trap(); // a secured file opens only as what it is, under its key
    readEveryBlock(cdc);
    if (unsecure)
        cdc.unSecure();
}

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
    const int mine = dup(fd); // the loader takes `fd` over once it loads
    if (mine < 0) {
        close(fd);
        return 0;
    }
    {
        ArchiveCDCv1 cdc(0);
        if (cdc.load(fd, kKey, kKeyLength) != 0) {
            close(fd);
            close(mine);
            return 0;
        }
        if (cdc.isSecure()) {
            readEveryBlock(cdc);
            close(mine);
            return 0;
        }
        if (cdc.secure(kKey, kKeyLength) != 0) {
            close(mine);
            return 0;
        }
    }
    openSecured(mine, kWrongKey, false);
    openSecured(mine, kKey, true);
    close(mine);
    return 0;
}
