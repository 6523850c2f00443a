// The map reader fuzz target, fed as libFuzzer feeds it: the archives a map names are looked for in
// the run's own temporary folder, never in the folder the run was started in, where real archives
// may lie (as in the source tree).
#define LLVMFuzzerInitialize mapReaderFuzzInitialize
#define LLVMFuzzerTestOneInput mapReaderFuzzInput
#include "fuzz/map_reader_fuzz.cpp"
#undef LLVMFuzzerInitialize
#undef LLVMFuzzerTestOneInput

#include "Archive.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

TEST(MapReaderFuzzTarget, LeavesTheArchivesOfTheFolderItStartedInAlone)
{
    const std::string empty = "<map/>";
    mapReaderFuzzInput(reinterpret_cast<const uint8_t*>(empty.data()), empty.size()); // sets itself up

    TvzTest::TempDir start;
    const std::string archive = start.file("pack.cdc");
    ArchiveMgr& archives = *Main::Instance()->IArchiveMgr();
    const int id = archives.create(archive.c_str(), 0);
    ASSERT_GT(id, 0);
    archives.close(id);
    // A copy the archive manager began and left behind when its process died: opening the archive
    // for writing removes it.
    const std::string stale = archive + ".tmpAbC123";
    TvzTest::writeFile(stale, "");
    ASSERT_EQ(chmod(stale.c_str(), 0600), 0);

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(start.path());
    const std::string map = "<map version=\"1.10\" orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"16\""
                            " tileheight=\"16\"><tileset firstgid=\"1\" source=\"cdc://pack.cdc/set.tsx\"/></map>";
    mapReaderFuzzInput(reinterpret_cast<const uint8_t*>(map.data()), map.size());
    const std::filesystem::path after = std::filesystem::current_path();
    std::filesystem::current_path(before);

    EXPECT_TRUE(std::filesystem::exists(stale)) << "the archive where the run started was opened for writing";
    EXPECT_EQ(after, start.path()) << "the run goes on in the folder it started in";
}
