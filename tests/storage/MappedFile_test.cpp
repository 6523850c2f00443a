// Loads through a file mapping: the one-pass copy and hash against XXH32 itself, and a file cut
// underneath its mapping, which must fail the copy and not the process.
#include "storage/MappedFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace TvzTest {
namespace {

using namespace Tolvanex::Storage;

// Every tail length (0-15 bytes past the last stripe, 4-byte words and single bytes), the short
// form under 16 bytes, unaligned sources and a length past the prefetch distance.
TEST(MappedFileCopy, EqualsXxh32AndCopiesEveryByte)
{
    const std::string source = randomBytes(70000, 3);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 80; ++n)
        lengths.push_back(n);
    for (size_t n : { 127, 128, 129, 2047, 2048, 4095, 4096, 4097, 4099, 8191, 12289, 65536, 69993 })
        lengths.push_back(n);
    const uint32_t seeds[] = { 0, 0x43444331u };
    for (size_t length : lengths) {
        for (size_t skew : { size_t(0), size_t(1), size_t(3), size_t(7) }) {
            if (skew + length > source.size())
                continue;
            for (uint32_t seed : seeds) {
                std::string out(length + 2, '#');
                const uint32_t hash = copyHashed(source.data() + skew, out.data() + 1, length, seed);
                EXPECT_EQ(hash, XXH32(source.data() + skew, length, seed)) << length << " bytes at +" << skew;
                EXPECT_EQ(out.substr(1, length), source.substr(skew, length)) << length << " bytes at +" << skew;
                EXPECT_EQ(out.front(), '#');
                EXPECT_EQ(out.back(), '#') << "nothing written past the end";
            }
        }
    }
}

class MappedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = dir.file("mapped.bin");
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    TempDir dir;
    std::string file;
    int fd = -1;
    const std::string bytes = randomBytes(8 * 4096, 5);
};

TEST_F(MappedFileTest, MappingGrowsWithTheFileAndShowsItsWrites)
{
    FileMapping mapping;
    const unsigned char* base = mapping.cover(fd, bytes.size());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base), bytes.size()), bytes);

    const std::string more = randomBytes(3 * 4096 + 10, 6);
    ASSERT_EQ(::pwrite(fd, more.data(), more.size(), off_t(bytes.size())), ssize_t(more.size()));
    ASSERT_EQ(::pwrite(fd, "XY", 2, 100), 2);
    base = mapping.cover(fd, bytes.size() + more.size());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base) + bytes.size(), more.size()), more);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base) + 100, 2), "XY") << "a write shows through";

    EXPECT_EQ(mapping.cover(fd, 0), nullptr);
    mapping.drop();
    EXPECT_FALSE(mapping.isMapped());
}

TEST_F(MappedFileTest, UnmappableFileIsRefused)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    FileMapping mapping;
    EXPECT_EQ(mapping.cover(pipeEnds[0], 4096), nullptr);
    EXPECT_EQ(mapping.cover(pipeEnds[0], 8192), nullptr) << "not tried again";
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Another descriptor cuts the file in the middle of a mapped range: the copy over the lost pages
// reports failure, and copies of what the file still holds go on working.
TEST_F(MappedFileTest, FileCutUnderTheMappingFailsTheCopy)
{
    FileMapping mapping;
    const unsigned char* base = mapping.cover(fd, bytes.size());
    ASSERT_NE(base, nullptr);
    const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::ftruncate(other, 3 * 4096 + 100), 0);
    ::close(other);

    std::string out(bytes.size(), '\0');
    uint32_t hash = 0;
    EXPECT_FALSE(copyHashedGuarded(base, out.data(), bytes.size(), 1, hash));
    EXPECT_FALSE(copyHashedGuarded(base + 5 * 4096, out.data(), 4096, 1, hash)) << "twice: the guard is rearmed";
    ASSERT_TRUE(copyHashedGuarded(base + 4096, out.data(), 2 * 4096, 1, hash));
    EXPECT_EQ(hash, XXH32(bytes.data() + 4096, 2 * 4096, 1));
}

// Pieces of a mapped file ending at its last byte (not on a page end) and crossing page ends
// hash and copy as XXH32 of the file's bytes.
TEST_F(MappedFileTest, PiecesUpToTheFileEndMatchXxh32)
{
    const size_t size = 3 * 4096 + 37;
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    FileMapping mapping;
    const unsigned char* base = mapping.cover(fd, size);
    ASSERT_NE(base, nullptr);
    struct Piece {
        size_t offset, length;
    };
    const Piece pieces[] = { { size - 1, 1 }, { size - 15, 15 }, { size - 16, 16 }, { size - 37, 37 },
        { size - 38, 38 }, { 4096 - 5, 11 }, { 4096 - 8, 4096 + 16 }, { 4095, size - 4095 }, { 0, size },
        { 1, size - 1 }, { 2 * 4096 - 1, 2 } };
    for (const Piece& piece : pieces) {
        std::string out(piece.length, '\0');
        uint32_t hash = 0;
        ASSERT_TRUE(copyHashedGuarded(base + piece.offset, out.data(), piece.length, 0x43444331u, hash));
        EXPECT_EQ(hash, XXH32(bytes.data() + piece.offset, piece.length, 0x43444331u))
            << piece.length << " bytes at " << piece.offset;
        EXPECT_EQ(out, bytes.substr(piece.offset, piece.length));
    }
}

// Several threads copy at once from two mappings, one of them cut: each thread's guard is its own,
// so the cut one's copies fail every time and the others' never do.
TEST_F(MappedFileTest, ThreadsCopyingFromTwoFilesKeepTheirOwnGuards)
{
    const std::string second = dir.file("second.bin");
    const int fd2 = ::open(second.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd2, 0);
    ASSERT_EQ(::pwrite(fd2, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    FileMapping cut, whole;
    const unsigned char* cutBase = cut.cover(fd, bytes.size());
    const unsigned char* wholeBase = whole.cover(fd2, bytes.size());
    ASSERT_NE(cutBase, nullptr);
    ASSERT_NE(wholeBase, nullptr);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    const uint32_t expected = XXH32(bytes.data(), bytes.size(), 9);

    int failures[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string out(bytes.size(), '\0');
            for (int i = 0; i < 200; ++i) {
                uint32_t hash = 0;
                const bool copied = copyHashedGuarded(t % 2 ? cutBase : wholeBase, out.data(), bytes.size(), 9, hash);
                if (copied != (t % 2 == 0) || (copied && hash != expected))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    ::close(fd2);
}

// A game that sets its own SIGBUS handler after the kit takes the faults back: the mapping is not
// used then (a cut file would reach the game's handler), and is again once the guard is back.
TEST_F(MappedFileTest, NoMappingWhileAnotherHandlerHoldsSigbus)
{
    const char in[4] = { 1, 2, 3, 4 };
    char out[4];
    uint32_t hash = 0;
    ASSERT_TRUE(copyHashedGuarded(in, out, sizeof(in), 0, hash)); // installs the guard
    struct sigaction game {
    };
    game.sa_handler = [](int) { std::_Exit(42); };
    sigemptyset(&game.sa_mask);
    struct sigaction kit {
    };
    ASSERT_EQ(::sigaction(SIGBUS, &game, &kit), 0);
    FileMapping mapping;
    const unsigned char* base = mapping.cover(fd, bytes.size());
    ::sigaction(SIGBUS, &kit, nullptr);
    EXPECT_EQ(base, nullptr);
    EXPECT_NE(mapping.cover(fd, bytes.size()), nullptr) << "the guard is back";
}

// A SIGBUS outside a guarded copy is not swallowed: it reaches the handler that was there before,
// or kills the process when there was none.
TEST_F(MappedFileTest, FaultOutsideAGuardedCopyIsPassedOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, without the guard installed
    const auto touchCutPage = [this] {
        void* map = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED || ::ftruncate(fd, 4096) != 0)
            std::_Exit(3);
        return static_cast<volatile const unsigned char*>(map)[5 * 4096];
    };
    const auto guardInstalled = [] {
        const char in[4] = { 1, 2, 3, 4 };
        char out[4];
        uint32_t hash = 0;
        if (!copyHashedGuarded(in, out, sizeof(in), 0, hash))
            std::_Exit(4);
    };
    // Installs `handler` as the game's own before the kit's guard, then faults outside a copy.
    const auto faultAfter = [&](void (*handler)(int), int flags) {
        struct sigaction before {
        };
        before.sa_handler = handler;
        before.sa_flags = flags;
        sigemptyset(&before.sa_mask);
        ::sigaction(SIGBUS, &before, nullptr);
        guardInstalled();
        (void)touchCutPage();
    };
    EXPECT_EXIT(faultAfter([](int) { std::_Exit(42); }, 0), ::testing::ExitedWithCode(42), "");
    // The handler from before runs as the kernel would have run it: with SIGBUS blocked.
    EXPECT_EXIT(faultAfter(
                    [](int) {
                        sigset_t now;
                        ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
                        std::_Exit(sigismember(&now, SIGBUS) == 1 ? 42 : 43);
                    },
                    0),
        ::testing::ExitedWithCode(42), "");
    // A one-shot handler from before finds SIGBUS back at its default action, as it would have.
    EXPECT_EXIT(faultAfter(
                    [](int) {
                        struct sigaction now {
                        };
                        ::sigaction(SIGBUS, nullptr, &now);
                        std::_Exit(now.sa_handler == SIG_DFL ? 42 : 43);
                    },
                    SA_RESETHAND),
        ::testing::ExitedWithCode(42), "");
    // A SIGBUS sent (not a fault) to a process that ignored it stays ignored.
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_IGN);
            guardInstalled();
            ::raise(SIGBUS);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_DFL);
            guardInstalled();
            (void)touchCutPage();
        },
        ::testing::KilledBySignal(SIGBUS), "");
    // A memory error reported in the background (not a fault that would come again) kills too.
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_DFL);
            guardInstalled();
            siginfo_t info {};
            info.si_signo = SIGBUS;
            info.si_code = BUS_MCEERR_AO;
            ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info);
            std::_Exit(5);
        },
        ::testing::KilledBySignal(SIGBUS), "");
#endif
}

} // namespace
} // namespace TvzTest
