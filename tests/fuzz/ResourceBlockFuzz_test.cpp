// The sprite and tile set block fuzz target, fed as libFuzzer feeds it, one input after another: its
// archive is made again only when the index is full, never for an input the archive refuses.
#include "fuzz/resource_block_fuzz.cpp"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Archives made so far in this process, counted by the id a probe archive gets (ids count every
// archive ever made); the probe itself is one of them.
int archivesMade(const TvzTest::TempDir& dir)
{
    ArchiveMgr& archives = *Main::Instance()->IArchiveMgr();
    const std::string probe = dir.file("probe.cdc");
    const int id = archives.create(probe.c_str(), 0);
    EXPECT_GT(id, 0);
    archives.close(id);
    std::remove(probe.c_str());
    return id & 0xFFFFFF;
}

} // namespace

TEST(ResourceBlockFuzzTarget, RenewsItsArchiveOnlyOnceTheIndexIsFull)
{
    TvzTest::TempDir dir;
    const uint8_t refused[] = { 0 }; // a tile block of no bytes: the archive refuses it
    LLVMFuzzerTestOneInput(refused, sizeof refused); // the target sets itself up

    int before = archivesMade(dir);
    for (int i = 0; i < 400; ++i)
        LLVMFuzzerTestOneInput(refused, sizeof refused);
    EXPECT_EQ(archivesMade(dir) - before, 1) << "only the probe: refused blocks renew nothing";

    // A block longer than the one it replaces cannot take its place: each takes an index entry of
    // its own until the index is full.
    constexpr int kInputs = 1000;
    before = archivesMade(dir);
    std::vector<uint8_t> input(1, 0);
    for (int i = 0; i < kInputs; ++i) {
        input.push_back(uint8_t(i));
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    const int renewals = archivesMade(dir) - before - 1;
    EXPECT_GE(renewals, 1) << "a full index is made room for";
    EXPECT_LE(renewals, kInputs / 64) << "the index holds at least 128 entries";
}
