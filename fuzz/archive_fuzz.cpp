// Fuzzes the CDC loader and block reader with whole files: the header, the index and every block
// the index names are read, loaded and defragmented. The index checksum is set right before
// loading (for open archives), so that inputs get past it to the index and the blocks. Inputs that
// begin as a rollback journal are read as the journal of a zero-filled archive instead (their
// checksums set right the same way), rolled back and read through.
#include "FuzzArchive.h"
#include "storage/ArchiveJournal.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Tolvanex;
using namespace TvzFuzz;

namespace {
constexpr unsigned char kKey[] = "fuzzing key";

constexpr char kJournalMagic[8] = { 'C', 'D', 'C', 'j', 'r', 'n', 'l', '\0' };
constexpr uint32_t kJournalSeed = 0x4a524e4cu;
constexpr size_t kJournalHeader = 64;
constexpr size_t kFuzzArchiveBytes = 64 * 1024;

void sealJournal(std::vector<unsigned char>& bytes)
{
    uint64_t recordBytes = 0;
    std::memcpy(&recordBytes, bytes.data() + 24, 8);
    if (recordBytes <= bytes.size() - kJournalHeader) {
        const uint32_t sum = XXH32(bytes.data() + kJournalHeader, size_t(recordBytes), kJournalSeed);
        std::memcpy(bytes.data() + 36, &sum, 4);
    }
    const uint32_t head = XXH32(bytes.data(), 40, kJournalSeed);
    std::memcpy(bytes.data() + 40, &head, 4);
}

void fuzzJournal(std::vector<unsigned char>& bytes)
{
    sealJournal(bytes);
    const int archive = fileWith(nullptr, 0);
    const int fd = fileWith(bytes.data(), bytes.size());
    if (archive < 0 || fd < 0 || ftruncate(archive, kFuzzArchiveBytes) != 0) {
        close(archive);
        close(fd);
        return;
    }
    {
        ArchiveJournal journal("fuzz.cdc");
        if (journal.inspectOpen(fd, archive, true) == ArchiveJournal::Found::Pending) {
            std::vector<unsigned char> view(kFuzzArchiveBytes);
            (void)journal.readAt(archive, view.data(), view.size(), 0);
            (void)journal.readAt(archive, view.data(), 100, kFuzzArchiveBytes - 50);
            (void)journal.rollBack(archive);
        }
    } // the journal object closes fd
    close(archive);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= kJournalHeader && std::memcmp(data, kJournalMagic, sizeof(kJournalMagic)) == 0) {
        std::vector<unsigned char> journal(data, data + size);
        fuzzJournal(journal);
        return 0;
    }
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
