// Crashes and failures in the middle of archive changes: the rollback journal, the write order of
// replacements, defragmentation copies left behind, and journals that must not be applied.
#include "ArchiveFixture.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TvzTest {
namespace {

using Storage::WriteFault;

// Deterministic bytes of one version of a block (mixed: compressible runs and noise).
std::string versionBytes(uint32_t version, size_t size)
{
    std::mt19937 gen(version);
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = (i % 7 < 4) ? char('a' + (version + i / 50) % 20) : char(gen() & 0xFF);
    return s;
}

constexpr const char* kAbsent = "absent";

// What a block may hold after a crash: its bytes, or kAbsent.
std::string loadOrAbsent(ArchiveMgr& archives, int id, const std::string& name)
{
    Archive::Block block = blockNamed(name, "T");
    const int code = archives.get(id)->blockLoad(block);
    if (code == CDC_NO_BLOCK)
        return kAbsent;
    if (code != 0)
        return "code " + std::to_string(code);
    std::string bytes(static_cast<const char*>(block.data), block.length);
    archives.get(id)->blockLoadReleaseData(block);
    return bytes;
}

int store(Archive& archive, const std::string& name, const std::string& bytes, eArchiveBlockStore mode)
{
    Archive::Block block = blockNamed(name, "T");
    block.mode = mode;
    block.data = const_cast<char*>(bytes.data());
    block.length = uint32_t(bytes.size());
    return archive.blockAdd(block);
}

// Files in a folder other than `keep`.
std::vector<std::string> othersIn(const std::filesystem::path& folder, const std::string& keep)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().string() != keep)
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// Runs `body` in a child process; how the child ended.
int inChild(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The archive every crash starts from: two blocks that no change touches, the block changes aim
// at, and a deleted one that gives a defragmentation something to do.
class CrashTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        file = path("crash.cdc");
        const int id = archives.create(file, 0);
        ASSERT_GT(id, 0);
        Archive& archive = open(id);
        ASSERT_EQ(store(archive, "keep1", versionBytes(1, 300), ABS_RAW), 0);
        ASSERT_EQ(store(archive, "keep2", versionBytes(2, 3000), ABS_ZLIB), 0);
        ASSERT_EQ(store(archive, "target", versionBytes(3, 1000), ABS_RAW), 0);
        ASSERT_EQ(store(archive, "gone", versionBytes(4, 500), ABS_AES), 0);
        Archive::Block gone = blockNamed("gone", "T");
        ASSERT_EQ(archive.blockDelete(gone), 0);
        archives.close(id);
        base = readFile(file);
    }
    void restore()
    {
        for (const std::string& other : othersIn(dir.path(), file.c_str()))
            std::filesystem::remove(dir.path() / other);
        writeFile(file, base);
    }

    // A fresh process's view: the archive opens, the untouched blocks read back, the block the
    // change aimed at holds one of `allowed`, and once closed nothing but the archive is left in
    // the folder.
    void expectSound(const std::set<std::string>& allowed, const std::string& aimedAt = "target")
    {
        ArchiveMgr fresh;
        const int id = fresh.load(file);
        ASSERT_GT(id, 0);
        const std::pair<const char*, std::string> untouched[] = { { "keep1", versionBytes(1, 300) },
            { "keep2", versionBytes(2, 3000) }, { "target", versionBytes(3, 1000) }, { "fresh", kAbsent } };
        for (const auto& [name, bytes] : untouched) {
            if (name != aimedAt) {
                EXPECT_EQ(loadOrAbsent(fresh, id, name), bytes) << name;
            }
        }
        const std::string held = loadOrAbsent(fresh, id, aimedAt);
        EXPECT_TRUE(allowed.count(held)) << aimedAt << " holds " << held.substr(0, 40);
        fresh.close(id);
        EXPECT_EQ(othersIn(dir.path(), file.c_str()), std::vector<std::string>());
    }

    EngineString file;
    std::string base;
};

struct Change {
    const char* label;
    const char* block; // the block the change aims at
    bool needsOpen; // the change runs on an open archive (else on the closed file)
    std::function<int(ArchiveMgr&, int id, const EngineString& file)> run;
    std::string before; // that block before and after the change
    std::string after;
};

// Two and a half of the pieces a new raw block is written in.
constexpr size_t kLargeBlock = ArchiveCDCv1::kHashPiece * 5 / 2;

const std::vector<Change>& changes()
{
    static const std::vector<Change> all = {
        // a new raw block is hashed as it is written, one piece per write
        { "add a raw block of several pieces", "fresh", true,
            [](ArchiveMgr& m, int id, const EngineString&) {
                return store(*m.get(id), "fresh", versionBytes(7, kLargeBlock), ABS_RAW);
            },
            kAbsent, versionBytes(7, kLargeBlock) },
        { "rewrite in place", "target", true,
            [](ArchiveMgr& m, int id, const EngineString&) {
                return store(*m.get(id), "target", versionBytes(5, 990), ABS_RAW);
            },
            versionBytes(3, 1000), versionBytes(5, 990) },
        { "replace by a larger block", "target", true,
            [](ArchiveMgr& m, int id, const EngineString&) {
                return store(*m.get(id), "target", versionBytes(6, 2000), ABS_ZLIB);
            },
            versionBytes(3, 1000), versionBytes(6, 2000) },
        { "delete", "target", true,
            [](ArchiveMgr& m, int id, const EngineString&) {
                Archive::Block block = blockNamed("target", "T");
                return m.get(id)->blockDelete(block);
            },
            versionBytes(3, 1000), kAbsent },
        { "defragment", "target", false, [](ArchiveMgr& m, int, const EngineString& file) { return m.defrag(file, 0); },
            versionBytes(3, 1000), versionBytes(3, 1000) },
        { "secure the index", "target", true,
            [](ArchiveMgr& m, int id, const EngineString&) {
                return m.get(id)->secure(reinterpret_cast<const unsigned char*>("k3y!"), 4);
            },
            versionBytes(3, 1000), versionBytes(3, 1000) },
    };
    return all;
}

const Change& changeNamed(const std::string& label)
{
    for (const Change& change : changes()) {
        if (label == change.label)
            return change;
    }
    throw std::invalid_argument(label);
}

// Runs a change with a fault armed at the at-th write (None: counts them); the change's result.
int runChange(const Change& change, const EngineString& file, WriteFault fault, uint64_t at, uint64_t* counted)
{
    ArchiveMgr archives;
    const int id = change.needsOpen ? archives.load(file) : 0;
    if (change.needsOpen && id <= 0)
        return id;
    Storage::armWriteFault(fault, at);
    const int result = change.run(archives, id, file);
    if (change.needsOpen)
        archives.close(id);
    if (counted)
        *counted = Storage::writesCounted();
    Storage::armWriteFault(WriteFault::None, 0);
    return result;
}

// The secured archive opens only with its key; the others without one.
std::set<std::string> either(const Change& c) { return { c.before, c.after }; }

TEST_F(CrashTest, KillAtEveryWriteLosesNothingStored)
{
    for (const Change& change : changes()) {
        if (std::string(change.label) == "secure the index")
            continue; // opening needs the key: checked by the failure table
        SCOPED_TRACE(change.label);
        restore();
        uint64_t writes = 0;
        ASSERT_EQ(runChange(change, file, WriteFault::None, 0, &writes), 0);
        ASSERT_GT(writes, 2u);
        expectSound({ change.after }, change.block);
        for (WriteFault fault : { WriteFault::Kill, WriteFault::Tear }) {
            for (uint64_t at = 1; at <= writes; ++at) {
                SCOPED_TRACE((fault == WriteFault::Kill ? "killed before write " : "killed half way through write ")
                    + std::to_string(at) + " of " + std::to_string(writes));
                restore();
                const int status = inChild([&] { runChange(change, file, fault, at, nullptr); });
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
                expectSound(either(change), change.block);
            }
        }
    }
}

// A write that fails leaves the archive as the result says: the old state after an error, the new
// one after 0, in the same process and in the next one, with and without durability.
TEST_F(CrashTest, FailedWriteLeavesWhatTheResultSays)
{
    const unsigned char* key = reinterpret_cast<const unsigned char*>("k3y!");
    for (const Change& change : changes()) {
        SCOPED_TRACE(change.label);
        const bool secures = std::string(change.label) == "secure the index";
        restore();
        uint64_t writes = 0;
        ASSERT_EQ(runChange(change, file, WriteFault::None, 0, &writes), 0);
        for (bool durable : { false, true }) {
            for (WriteFault fault : { WriteFault::Fail, WriteFault::FailFrom }) {
                for (uint64_t at = 1; at <= writes; ++at) {
                    SCOPED_TRACE(std::string(fault == WriteFault::Fail ? "write " : "writes from ") + std::to_string(at)
                        + (durable ? " fail, durable" : " fail"));
                    restore();
                    int result = 0;
                    {
                        ArchiveMgr archives;
                        archives.setDurable(durable);
                        const int id = change.needsOpen ? archives.load(file) : 0;
                        Storage::armWriteFault(fault, at);
                        result = change.run(archives, id, file);
                        if (change.needsOpen && change.after != kAbsent && !secures) {
                            // what the open archive reads agrees with the result at once
                            EXPECT_EQ(
                                loadOrAbsent(archives, id, change.block), result == 0 ? change.after : change.before);
                        }
                        if (change.needsOpen)
                            archives.close(id);
                        Storage::armWriteFault(WriteFault::None, 0);
                    }
                    const bool changed = result == 0;
                    if (secures) {
                        ArchiveMgr fresh;
                        const int id = changed ? fresh.load(file, key, 4) : fresh.load(file);
                        ASSERT_GT(id, 0) << "result " << result;
                        EXPECT_EQ(loadOrAbsent(fresh, id, "target"), change.after);
                        continue;
                    }
                    expectSound({ changed ? change.after : change.before }, change.block);
                }
            }
        }
    }
}

// A writer killed at random moments, again and again, over one archive: every block whose store
// (or deletion) returned 0 reads back as stored; only the change under way may be either.
TEST_F(CrashTest, RandomKillsOfAWriterLoseNothingReported)
{
    restore();
    constexpr int kNames = 6;
    constexpr int kRuns = 200;
    constexpr int kChangesPerRun = 20;
    struct Note {
        uint8_t done; // 0: begun, 1: returned
        uint8_t name; // kNames: a defragmentation
        uint8_t erase;
        uint32_t version;
        int32_t result;
    };
    const auto bytesOf = [](uint32_t version) {
        const size_t size = 1 + size_t(version * 2654435761u % 2500u);
        return versionBytes(version, size);
    };
    const auto modeOf = [](uint32_t version) { return eArchiveBlockStore(1 + version % 3); };
    const auto blockName = [](int n) { return "b" + std::to_string(n); };

    std::map<int, uint32_t> stored; // name -> version (0: absent)
    std::mt19937 gen(20261212);
    int killed = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const uint64_t killAt = 1 + gen() % 90;
        const uint32_t seed = gen();
        int notes[2];
        ASSERT_EQ(::pipe(notes), 0);
        const int status = inChild([&] {
            ::close(notes[0]);
            std::mt19937 own(seed);
            ArchiveMgr archives;
            Storage::armWriteFault(WriteFault::Kill, killAt); // the repair at open counts too
            int id = archives.load(file);
            if (id <= 0)
                std::_Exit(3);
            for (int i = 0; i < kChangesPerRun; ++i) {
                Note note {};
                note.name = uint8_t(own() % (kNames + 1));
                note.erase = own() % 4 == 0;
                note.version = uint32_t(run * 100 + i + 1);
                if (::write(notes[1], &note, sizeof(note)) != ssize_t(sizeof(note)))
                    std::_Exit(4);
                if (note.name == kNames) {
                    archives.close(id);
                    note.result = archives.defrag(file, 0);
                    id = archives.load(file);
                    if (id <= 0)
                        std::_Exit(5);
                } else if (note.erase) {
                    Archive::Block block = blockNamed(blockName(note.name), "T");
                    note.result = archives.get(id)->blockDelete(block);
                } else {
                    note.result
                        = store(*archives.get(id), blockName(note.name), bytesOf(note.version), modeOf(note.version));
                }
                note.done = 1;
                if (::write(notes[1], &note, sizeof(note)) != ssize_t(sizeof(note)))
                    std::_Exit(4);
            }
            archives.close(id);
        });
        ::close(notes[1]);
        killed += WIFSIGNALED(status) ? 1 : 0;
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

        // Replay what the child reported: the last change begun and not returned may have happened.
        int inFlight = -1;
        uint32_t inFlightVersion = 0;
        Note note;
        while (::read(notes[0], &note, sizeof(note)) == ssize_t(sizeof(note))) {
            if (!note.done) {
                inFlight = note.name;
                inFlightVersion = note.erase ? 0 : note.version;
                continue;
            }
            inFlight = -1;
            if (note.name < kNames && note.result == 0)
                stored[note.name] = note.erase ? 0 : note.version;
        }
        ::close(notes[0]);

        ArchiveMgr fresh;
        const int id = fresh.load(file);
        ASSERT_GT(id, 0);
        for (int n = 0; n < kNames; ++n) {
            const std::string found = loadOrAbsent(fresh, id, blockName(n));
            const uint32_t expected = stored.count(n) ? stored[n] : 0;
            const auto matches = [&](uint32_t version) { return found == (version ? bytesOf(version) : kAbsent); };
            if (matches(expected))
                continue;
            ASSERT_TRUE(n == inFlight && matches(inFlightVersion))
                << blockName(n) << " lost: expected version " << expected << ", found " << found.substr(0, 30);
            stored[n] = inFlightVersion;
        }
        fresh.close(id);
        ASSERT_EQ(othersIn(dir.path(), file.c_str()), std::vector<std::string>());
    }
    EXPECT_GT(killed, kRuns / 2) << "most runs must end in a kill to test anything";
}

// A journal is applied only when it is whole and belongs to the file beside it; otherwise the
// open is refused and both files are left as they are.
TEST_F(CrashTest, DamagedOrForeignJournalIsRefused)
{
    const std::string journalPath = std::string(file.c_str()) + "-journal";
    // a change cut short after its journal was written and the data half rewritten
    restore();
    uint64_t writes = 0;
    const Change& rewrite = changeNamed("rewrite in place");
    ASSERT_EQ(runChange(rewrite, file, WriteFault::None, 0, &writes), 0);
    restore();
    ASSERT_TRUE(WIFSIGNALED(inChild([&] { runChange(rewrite, file, WriteFault::Tear, 2, nullptr); })));
    const std::string pendingArchive = readFile(file);
    const std::string pending = readFile(journalPath);
    ASSERT_NE(pendingArchive, base) << "the archive is mid-change";
    ASSERT_GT(pending.size(), 64u);

    // the journal of another archive of the same size, mid-change as well
    const auto other = path("other.cdc");
    {
        const int id = archives.create(other, 0);
        ASSERT_EQ(store(open(id), "x", versionBytes(9, pendingArchive.size() - kIndexAt - 128 * 128), ABS_RAW), 0);
        archives.close(id);
    }
    ASSERT_EQ(readFile(other).size(), base.size());
    ASSERT_TRUE(WIFSIGNALED(inChild([&] {
        ArchiveMgr m;
        const int id = m.load(other);
        Storage::armWriteFault(WriteFault::Kill, 2);
        store(*m.get(id), "x", versionBytes(10, 100), ABS_RAW);
    })));
    const std::string otherJournal = readFile(std::string(other.c_str()) + "-journal");

    struct Case {
        const char* label;
        std::string journal;
        std::string archive;
    };
    std::vector<Case> cases = {
        { "a record byte flipped", pending, pendingArchive },
        { "the header flipped", pending, pendingArchive },
        { "not a journal", "these are not the bytes of any journal, but long enough to hold a header...",
            pendingArchive },
        { "another archive's journal", otherJournal, base },
        { "a journal of a larger file", pending, pendingArchive.substr(0, pendingArchive.size() - 1) },
    };
    cases[0].journal[64 + 16 + 5] ^= 0x20;
    cases[1].journal[17] ^= 0x01;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        restore();
        writeFile(file, c.archive);
        writeFile(journalPath, c.journal);
        ArchiveMgr fresh;
        EXPECT_EQ(fresh.load(file), AM_JOURNAL_REFUSED);
        EXPECT_EQ(fresh.getCount(), 0);
        EXPECT_EQ(readFile(file), c.archive) << "nothing applied";
        EXPECT_EQ(readFile(journalPath), c.journal) << "nor removed";
    }

    // the journal whole and its own: rolled back, and removed once the archive closes
    restore();
    writeFile(file, pendingArchive);
    writeFile(journalPath, pending);
    expectSound({ rewrite.before });
    EXPECT_EQ(readFile(file), base);

    // a journal left beside a file that no longer exists does not stand in the way of a new one
    restore();
    std::filesystem::remove(file.c_str());
    writeFile(journalPath, pending);
    const int made = archives.create(file, 0);
    ASSERT_GT(made, 0);
    archives.close(made);
    const int again = archives.load(file);
    EXPECT_GT(again, 0);
    archives.close(again);
}

// An archive opened read-only reads the state before an unfinished change and writes nothing.
TEST_F(CrashTest, ReadOnlyOpenReadsTheRolledBackStateWithoutWriting)
{
    const std::string journalPath = std::string(file.c_str()) + "-journal";
    const Change& rewrite = changeNamed("rewrite in place");
    ASSERT_TRUE(WIFSIGNALED(inChild([&] { runChange(rewrite, file, WriteFault::Kill, 3, nullptr); })));
    const std::string archiveBytes = readFile(file);
    const std::string journalBytes = readFile(journalPath);
    ASSERT_NE(archiveBytes, base);
    ::chmod(file.c_str(), 0444);
    ::chmod(journalPath.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0755);
    const auto readOnlyView = [&]() -> int {
        ArchiveMgr archives;
        const int id = archives.load(file);
        if (id <= 0)
            return 1;
        if (loadOrAbsent(archives, id, "target") != rewrite.before
            || loadOrAbsent(archives, id, "keep2") != versionBytes(2, 3000))
            return 2;
        if (store(*archives.get(id), "more", "x", ABS_RAW) != CDC_E24)
            return 3;
        archives.close(id);
        return 0;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(readOnlyView(), 0);
    } else {
        const int status = inChild([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(9);
            std::_Exit(readOnlyView());
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(readFile(file), archiveBytes);
    EXPECT_EQ(readFile(journalPath), journalBytes);
    ::chmod(file.c_str(), 0600);
    expectSound({ rewrite.before }); // a writable open then repairs it
}

// A create killed at any point leaves no archive or a whole empty one, and nothing that stands in
// the way of creating it again.
TEST_F(ArchiveTest, KilledCreateLeavesNoHalfMadeArchive)
{
    const auto file = path("made.cdc");
    uint64_t writes = 0;
    {
        ArchiveMgr counting;
        Storage::armWriteFault(WriteFault::None, 0);
        const int id = counting.create(file, 0);
        writes = Storage::writesCounted();
        ASSERT_GT(id, 0);
        counting.close(id);
    }
    ASSERT_GE(writes, 2u);
    for (WriteFault fault : { WriteFault::Kill, WriteFault::Tear }) {
        for (uint64_t at = 1; at <= writes; ++at) {
            SCOPED_TRACE("killed at write " + std::to_string(at) + (fault == WriteFault::Tear ? ", half way" : ""));
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directory(dir.path());
            const int status = inChild([&] {
                ArchiveMgr dying;
                Storage::armWriteFault(fault, at);
                dying.create(file, 0);
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            ArchiveMgr fresh;
            const bool made = std::filesystem::exists(file.c_str());
            const int id = made ? fresh.load(file) : fresh.create(file, 0);
            ASSERT_GT(id, 0) << (made ? "the archive left behind opens" : "a second create succeeds");
            EXPECT_EQ(fresh.get(id)->getBlockCount(), 0u);
            fresh.close(id);
            EXPECT_EQ(othersIn(dir.path(), file.c_str()), std::vector<std::string>());
        }
    }
}

// Copies a killed defragmentation left behind are removed when they are provably its own.
TEST_F(CrashTest, OnlyProvablyStaleCopiesAreRemoved)
{
    const std::string stem = std::string(file.c_str()) + ".tmp";
    struct Case {
        const char* label;
        std::string name;
        std::string bytes;
        mode_t mode;
        bool removed;
    };
    const Case cases[] = {
        { "copy cut short", stem + "Ab3xYz", base.substr(0, 700), 0600, true },
        { "copy killed before its first write", stem + "q1W2e3", "", 0600, true },
        { "other bytes", stem + "Zz9Zz9", "not an archive", 0600, false },
        { "other permissions", stem + "Mm0Mm0", base.substr(0, 10), 0644, false },
        { "another name", stem + "1234567", base.substr(0, 10), 0600, false },
    };
    for (const Case& c : cases) {
        writeFile(c.name, c.bytes);
        ::chmod(c.name.c_str(), c.mode);
    }
    // held by a defragmentation under way
    const std::string busy = stem + "BusY00";
    writeFile(busy, base.substr(0, 100));
    ::chmod(busy.c_str(), 0600);
    const int held = ::open(busy.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ArchiveMgr fresh;
    const int id = fresh.load(file);
    ASSERT_GT(id, 0);
    fresh.close(id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(std::filesystem::exists(c.name), !c.removed);
    }
    EXPECT_TRUE(std::filesystem::exists(busy));
    ::close(held);
}

} // namespace
} // namespace TvzTest
