// The object model: names, ids, the manager table and the small shared helpers.
#include "Archive.h"
#include "AudioTrack.h"
#include "ConfigMgr.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Scene.h"
#include "Screen.h"
#include "XML.h"
#include "core/Internal.h"
#include "core/ManagerPrivate.h"
#include "core/MainPrivate.h"
#include "graphics/ImagePrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/Printers.h"
#include "support/TempDir.h"

#include <SDL3/SDL_surface.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

using namespace Tolvanex;

namespace {

// A managed object with nothing but an id and a name, for exercising the table alone.
class Probe final : public ObjectBase
{
public:
    // s_alive counts live Probes, so tests can see whether the table deleted an object or never
    // built one.
    Probe(uint32_t id, const string& name) : m_id(id), m_name(name) { ++s_alive; }
    ~Probe() override { --s_alive; }
    bool info(int) override { return true; }
    const string& getName() const override { return m_name; }
    uint32_t getID() const override { return m_id; }
    // Shared by every Probe; tests compare it with a value read before they start.
    static inline int s_alive = 0;

private:
    uint32_t m_id;
    string m_name;
};

// checkString edits the name in place: names of 64 or more characters are cut to 63, an empty name
// gives -1, and a leading '@' or '#' gives -2 unless reserved prefixes are allowed; such
// characters later in the name are fine.
TEST(ObjectModel, NameRules)
{
    struct Case {
        const char* label;
        std::string name;
        bool allowReserved;
        int result;
        std::string after;
    };
    const std::string n63(63, 'a');
    const Case cases[] = {
        { "63 characters are kept", n63, false, 0, n63 },
        { "64 are cut to 63", std::string(64, 'b'), false, 0, std::string(63, 'b') },
        { "80 are cut to 63", std::string(80, 'c'), false, 0, std::string(63, 'c') },
        { "empty", "", false, -1, "" },
        { "@ refused", "@font", false, -2, "@font" },
        { "# refused", "#x", false, -2, "#x" },
        { "@ allowed for loaders", "@font", true, 0, "@font" },
        { "reserved character later is fine", "a@b", false, 0, "a@b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Copied into an engine string because checkString may shorten it.
        string name = c.name.c_str();
        EXPECT_EQ(PIMPL_M::checkString(name, kNameMaxLen, c.allowReserved), c.result);
        EXPECT_EQ(std::string(name), c.after);
    }
}

// A leading '#' is swapped for '_' and returned so it can be put back; a name without one, or an
// empty name, returns 0, and restoring 0 changes nothing.
TEST(ObjectModel, ReservedPrefixSwap)
{
    string name = "#grass";
    const char removed = PIMPL_M::cleanReservedPrefix(name);
    EXPECT_EQ(removed, '#');
    EXPECT_EQ(std::string(name), "_grass");
    PIMPL_M::restoreReservedPrefix(name, removed);
    EXPECT_EQ(std::string(name), "#grass");

    string plain = "grass";
    EXPECT_EQ(PIMPL_M::cleanReservedPrefix(plain), 0);
    PIMPL_M::restoreReservedPrefix(plain, 0);
    EXPECT_EQ(std::string(plain), "grass");
    string empty;
    EXPECT_EQ(PIMPL_M::cleanReservedPrefix(empty), 0);
}

// Ids are the class code OR'ed with the creation count, not the live count: after erasing the
// second object, the third gets count 2, never the freed 1. total counts creations (3), current
// counts live objects (2), and maximum is the peak (2).
TEST(ObjectModel, IdsCountCreationsAndAreNeverReused)
{
    PIMPL_M table(kImageClassCode);
    const int first = table.storeNew<Probe>("one", RC_STORE_FAILED, "oom");
    const int second = table.storeNew<Probe>("two", RC_STORE_FAILED, "oom");
    EXPECT_EQ(first, int(kImageClassCode));
    EXPECT_EQ(second, int(kImageClassCode | 1));
    EXPECT_TRUE(table.erase(uint32_t(second)));
    EXPECT_EQ(table.storeNew<Probe>("three", RC_STORE_FAILED, "oom"), int(kImageClassCode | 2));
    EXPECT_EQ(table.checkName("three"), kImageClassCode | 2);
    EXPECT_EQ(table.checkName("two"), 0u);
    EXPECT_EQ(table.stat.total, 3u);
    EXPECT_EQ(table.stat.current, 2u);
    EXPECT_EQ(table.stat.maximum, 2u);
}

TEST(ObjectModel, SpentIdCounterRefusesTheCreation)
{
    PIMPL_M table(kSpriteClassCode);
    // Starts the creation count at its last value that fits under the class code.
    table.stat.total = kIdCountMask; // the last count that still fits below the class byte
    EXPECT_EQ(table.storeNew<Probe>("last", RC_STORE_FAILED, "oom"), int(kSpriteClassCode | kIdCountMask));
    const int alive = Probe::s_alive;
    // The next id would read 0x15000000: another class's.
    EXPECT_EQ(table.storeNew<Probe>("one too many", RC_STORE_FAILED, "oom"), RC_STORE_FAILED);
    EXPECT_EQ(Probe::s_alive, alive);
    EXPECT_EQ(table.objects.size(), 1u);
}

// NameIndex is checked against a multimap over 8000 random steps, full lookups running every 50
// steps.
TEST(ObjectModel, NameIndexFollowsInsertsAndErasesThroughCollidingRuns)
{
    // Few distinct hashes in a small table: runs collide, wrap past the end and close up again
    // when an entry in their middle goes, while the table grows and then shrinks again. A plain
    // multimap says what must be found.
    NameIndex index;
    std::multimap<uint32_t, uint32_t> expected;
    // Fixed seed, so every run takes the same steps.
    std::mt19937 random(26);
    uint32_t nextId = 1;
    auto idsOf = [](const NameIndex& from, uint32_t hash) {
        std::vector<uint32_t> ids;
        from.forEach(hash, [&](uint32_t id) { ids.push_back(id); });
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    size_t largest = 0;
    for (int step = 0; step < 8000; ++step) {
        // Hashes near the top of the range wrap around to the first slots.
        const uint32_t hash = (random() % 2 ? 0xFFFFFFF0u : 0u) + random() % 24;
        const bool growing = step < 4000;
        // For the first 4000 steps 3 of 5 steps insert, later only 1 in 5, so the table grows and
        // then shrinks; an empty map always inserts.
        if (expected.empty() || int(random() % 5) < (growing ? 3 : 1)) {
            index.insert(hash, nextId);
            expected.emplace(hash, nextId++);
        } else {
            // Picks a random existing entry; erase must report that it found it.
            auto victim = expected.begin();
            std::advance(victim, long(random() % expected.size()));
            EXPECT_TRUE(index.erase(victim->first, victim->second));
            expected.erase(victim);
        }
        ASSERT_EQ(index.size(), expected.size()) << "step " << step;
        // The slot count never drops below twice the entries.
        ASSERT_GE(index.slotCount(), 2 * index.size()) << "at most half full";
        largest = std::max(largest, index.slotCount());
        if (step % 50 != 0)
            continue;
        // Probe hashes from both ends of the range, including ones past the wrap point.
        for (uint32_t probe : { 0u, 5u, 23u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFF7u }) {
            std::vector<uint32_t> want;
            for (auto [at, end] = expected.equal_range(probe); at != end; ++at)
                want.push_back(at->second);
            ASSERT_EQ(idsOf(index, probe), want) << "hash " << probe << " at step " << step;
        }
    }
    // An id never inserted must be refused.
    EXPECT_FALSE(index.erase(7, 999999)) << "an entry never made";
    for (const auto& [hash, id] : expected)
        EXPECT_EQ(idsOf(index, hash).size(), expected.count(hash));
    // The index must have grown to at least 1024 slots at some point.
    EXPECT_GE(largest, 1024u);
    for (const auto& [hash, id] : expected)
        ASSERT_TRUE(index.erase(hash, id));
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.slotCount(), 16u) << "emptied, the table shrinks back to its smallest";
}

// For each manager: a rename frees the old name and takes the new one, a close frees its name, and
// close(0) frees every name except those of what it keeps.
TEST(ObjectModel, NamesAreFoundThroughRenamesAndCloses)
{
    TvzTest::HeadlessEngine engine;
    Main& main = engine.main();
    // Audio must be started, or the audio track manager cannot create its tracks.
    ASSERT_TRUE(engine.config().audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    struct Case {
        const char* label;
        ManagerBase* manager;
        unsigned version;
    };
    // The last field is passed to create as each manager's version argument.
    const Case cases[] = {
        { "screens", main.IConfigMgr(), 0 },
        { "images", main.IImageMgr(), kImageVersion },
        { "fonts", main.IFontMgr(), kFontVersion },
        { "xml", main.IXMLMgr(), 0 },
        { "logs", main.ILogMgr(), 0 },
        { "scenes", main.ISceneMgr(), 0 },
        { "panels", main.IGUIMgr(), kGUIKindPanel },
        { "audio tracks", main.IAudioTrackMgr(), kAudioTrackVersion },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ManagerBase& manager = *c.manager;
        const int alpha = manager.create("alpha", c.version);
        const int beta = manager.create("beta", c.version);
        ASSERT_GT(alpha, 0);
        ASSERT_GT(beta, 0);
        ASSERT_EQ(manager.setName(alpha, "gamma"), 0);
        EXPECT_LT(manager.create("gamma", c.version), 0) << "the new name is taken";
        EXPECT_LT(manager.setName(beta, "gamma"), 0);
        EXPECT_GT(manager.create("alpha", c.version), 0) << "the old name is free";
        EXPECT_EQ(manager.setName(beta, "beta"), 0) << "its own name";
        EXPECT_TRUE(manager.close(alpha));
        EXPECT_GT(manager.create("gamma", c.version), 0) << "a closed object's name is free";
        manager.close(0);
        // Counted after close(0), which leaves the config manager's default screen and the log
        // manager's default log.
        const int kept = manager.getCount(); // the default screen or log stays
        EXPECT_GT(manager.create("beta", c.version), 0) << "close(0) frees every name";
        EXPECT_GT(manager.create("gamma", c.version), 0);
        EXPECT_EQ(manager.getCount(), kept + 2);
        manager.close(0);
    }
    // What close(0) keeps or makes again keeps its name.
    EXPECT_LT(main.IConfigMgr()->create("default", 0), 0);
    EXPECT_LT(main.ILogMgr()->create("default", 0), 0);
}

// 3000 images: the even ones are renamed and every third is closed, so image 0 is both renamed and
// closed.
TEST(ObjectModel, NamesStayFoundAcrossManyObjects)
{
    // Enough objects for the index to grow several times, then every other one renamed and every
    // third closed: each name answers for exactly the object that bears it.
    TvzTest::HeadlessEngine engine;
    ImageMgr& images = engine.images();
    constexpr int kCount = 3000;
    std::vector<int> ids;
    for (int i = 0; i < kCount; ++i)
        ids.push_back(images.create(("image" + std::to_string(i)).c_str(), kImageVersion));
    ASSERT_GT(ids.back(), 0);
    for (int i = 0; i < kCount; i += 2)
        ASSERT_EQ(images.setName(ids[size_t(i)], ("renamed" + std::to_string(i)).c_str()), 0);
    for (int i = 0; i < kCount; i += 3)
        ASSERT_TRUE(images.close(ids[size_t(i)]));
    const PIMPL_M& table = images.impl();
    for (int i = 0; i < kCount; ++i) {
        const uint32_t id = uint32_t(ids[size_t(i)]);
        const bool open = i % 3 != 0;
        const bool renamed = i % 2 == 0;
        const string original = ("image" + std::to_string(i)).c_str();
        const string changed = ("renamed" + std::to_string(i)).c_str();
        // A name finds its image only while that image is open; the name it no longer bears finds
        // nothing.
        ASSERT_EQ(table.checkName(renamed ? changed : original), open ? id : 0u) << i;
        ASSERT_EQ(table.checkName(renamed ? original : changed), 0u) << i;
    }
    // Each open image has exactly one index entry.
    EXPECT_EQ(table.indexedNames(), table.objects.size());
    EXPECT_TRUE(table.nameIndexAgrees());
    images.close(0);
    EXPECT_EQ(table.indexedNames(), 0u);
}

// 2000 children of one sheet, some nested, must leave just two names in the index.
TEST(ObjectModel, ChildrenAreFoundThroughTheirOwnersEntry)
{
    // A sheet's children bear its name without entries of their own: however many children an
    // owner has, the index holds it once, and that name and every other one stay found.
    TvzTest::HeadlessEngine engine;
    ImageMgr& images = engine.images();
    // The test frees the surface right after loading from it.
    SDL_Surface* pixels = SDL_CreateSurface(2, 2, SDL_PIXELFORMAT_ARGB8888);
    const int owner = images.loadFromSurface(pixels, "sheet");
    SDL_DestroySurface(pixels);
    ASSERT_GT(owner, 0);
    std::vector<int> children;
    for (int i = 0; i < 2000; ++i)
        children.push_back(images.child(i % 2 ? owner : children.empty() ? owner : children.back()));
    const int other = images.create("other", kImageVersion);
    ASSERT_GT(children.back(), 0);
    ASSERT_GT(other, 0);
    const PIMPL_M& table = images.impl();
    EXPECT_EQ(table.indexedNames(), 2u) << "the owner and the other image";
    EXPECT_TRUE(table.nameIndexAgrees());
    EXPECT_EQ(table.checkName("sheet"), uint32_t(owner));
    EXPECT_LT(images.create("sheet", kImageVersion), 0) << "the name is in use";
    EXPECT_LT(images.setName(other, "sheet"), 0);
    EXPECT_LT(images.setName(children[7], "mine"), 0) << "a child keeps its owner's name";
    // The owner cannot close while any child lives; close(0) below closes owner and children
    // alike.
    EXPECT_FALSE(images.close(owner)) << "not while its children live";
    for (size_t i = 0; i < children.size(); i += 2)
        ASSERT_TRUE(images.close(children[i]));
    EXPECT_EQ(table.checkName("sheet"), uint32_t(owner));
    EXPECT_TRUE(table.nameIndexAgrees());
    EXPECT_TRUE(images.close(0));
    EXPECT_EQ(table.indexedNames(), 0u);
    EXPECT_GT(images.create("sheet", kImageVersion), 0) << "free again with the owner gone";
}

// Objects still stored when the table is destroyed are deleted with it.
TEST(ObjectModel, TableDeletesWhatIsLeft)
{
    const int before = Probe::s_alive;
    {
        PIMPL_M table(kFontClassCode);
        table.storeNew<Probe>("a", RC_STORE_FAILED, "oom");
        table.storeNew<Probe>("b", RC_STORE_FAILED, "oom");
        EXPECT_EQ(Probe::s_alive, before + 2);
    }
    EXPECT_EQ(Probe::s_alive, before);
}

// writeInfo(0) on an empty table prints the counters and the empty-table line; writeInfo(-1)
// prints the counters only. Each block's lines carry the log's indentation, which must be undone
// afterwards.
TEST(ObjectModel, ManagerInfoLayout)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::LogCapture capture(engine.defaultLog(), LL_INFO);
    PIMPL_M table(kFontClassCode);
    const ManagerInfoText text { "\n[Probe Manager] Info:\n", "- There is not any probe opened.\n", true, true };
    table.writeInfo(0, text); // an empty table gets its closing line
    table.storeNew<Probe>("a", RC_STORE_FAILED, "oom");
    table.writeInfo(-1, text); // counters only
    EXPECT_EQ(capture.afterBanner(),
        "\n[Probe Manager] Info:\n"
        "|  Total elements opened: 0\n"
        "|  Maximum elements opened : 0\n"
        "|  Current elements opened : 0\n"
        "|  Shared elements: opened 0 and closed 0\n"
        "|  \n"
        "|  - There is not any probe opened.\n"
        "\n"
        "\n[Probe Manager] Info:\n"
        "|  Total elements opened: 1\n"
        "|  Maximum elements opened : 1\n"
        "|  Current elements opened : 1\n"
        "|  Shared elements: opened 0 and closed 0\n"
        "\n");
    EXPECT_EQ(engine.defaultLog().getIndent(), 0) << "the indentation is popped again";
}

// An archive with one block named "@tvz/level/one" and tagged "TVZ_TEST" is searched by id and by
// path.
TEST(ObjectModel, ExistFindsABlockByNameAndTag)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::TempDir dir;
    ArchiveMgr& archives = *engine.main().IArchiveMgr();
    const std::string path = dir.file("pack.cdc");
    const int id = archives.create(path.c_str(), 0);
    ASSERT_GT(id, 0);
    char bytes[] = "level data";
    Archive::Block block;
    block.mode = ABS_RAW;
    block.data = bytes;
    // The length counts the terminator (11 bytes).
    block.length = sizeof bytes;
    std::strcpy(block.name, "@tvz/level/one");
    std::strcpy(block.tag, "TVZ_TEST");
    ASSERT_GE(archives.get(id)->blockAdd(block), 0);

    struct Case {
        const char* label;
        const char* name;
        const char* tag;
        bool found;
    };
    // Both name and tag must match; an empty name or tag never does.
    const Case cases[] = {
        { "name and tag", "@tvz/level/one", "TVZ_TEST", true },
        { "another tag", "@tvz/level/one", "TVZ_IMAGE", false },
        { "another name", "@tvz/level/two", "TVZ_TEST", false },
        { "empty name", "", "TVZ_TEST", false },
        { "empty tag", "@tvz/level/one", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PIMPL_M::exist(id, c.name, c.tag), c.found);
    }
    EXPECT_FALSE(PIMPL_M::exist(id + 1, "@tvz/level/one", "TVZ_TEST")) << "no such archive";

    // By path: opened and closed again, whether or not the archive is open already.
    EXPECT_TRUE(archives.close(id));
    EXPECT_TRUE(PIMPL_M::exist(path.c_str(), "@tvz/level/one", "TVZ_TEST"));
    EXPECT_FALSE(PIMPL_M::exist(path.c_str(), "@tvz/level/one", "TVZ_IMAGE"));
    EXPECT_EQ(archives.getCount(), 0) << "the archive is closed again";
    EXPECT_FALSE(PIMPL_M::exist(dir.file("missing.cdc").c_str(), "@tvz/level/one", "TVZ_TEST"));
    // A missing file, an empty path and a file that is not an archive all report false.
    EXPECT_FALSE(PIMPL_M::exist("", "@tvz/level/one", "TVZ_TEST"));
    TvzTest::writeFile(dir.file("junk.cdc"), "not an archive");
    EXPECT_FALSE(PIMPL_M::exist(dir.file("junk.cdc").c_str(), "@tvz/level/one", "TVZ_TEST"));
}

// Families cover ranges of codes: -1 falls with -255 among state results, -1792 with -1791 among
// not-found ones, a positive value has family 0, and -511 has no string of its own.
TEST(ObjectModel, ResultFamilies)
{
    EXPECT_EQ(resultFamily(RC_NAME_IN_USE), RF_STATE);
    EXPECT_EQ(resultFamily(-1), RF_STATE);
    EXPECT_EQ(resultFamily(RC_BAD_NAME), RF_ARGUMENT);
    EXPECT_EQ(resultFamily(RC_OPEN_FAILED), RF_OPEN);
    EXPECT_EQ(resultFamily(RC_WRITE_FAILED), RF_WRITE);
    EXPECT_EQ(resultFamily(RC_READ_FAILED), RF_READ);
    EXPECT_EQ(resultFamily(RC_OUT_OF_MEMORY), RF_OUT_OF_MEMORY);
    EXPECT_EQ(resultFamily(RC_NO_SUCH_OBJECT), RF_NOT_FOUND);
    EXPECT_EQ(resultFamily(-1792), RF_NOT_FOUND);
    EXPECT_EQ(resultFamily(5), 0);
    EXPECT_STREQ(Internal::getErrorCodeString(-511), "Unknown");
}

// Below 1024 a size is printed in bytes without decimals; a nonzero decimals argument prints two
// places (1536 gives "1.50 KB") and 0 prints none; the sign is kept; TB is the largest unit, so
// 2^50 reads "1024.00 TB".
TEST(InternalHelpers, HumanReadableSizes)
{
    struct Case {
        long bytes;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        { 1023, 1, "1023 B" },
        { 1536, 1, "1.50 KB" },
        { 1536, 0, "1 KB" },
        { -2048, 1, "-2.00 KB" },
        { -5, 1, "-5 B" },
        { 3L << 20, 0, "3 MB" },
        { 1L << 50, 1, "1024.00 TB" },
    };
    for (const Case& c : cases) {
        char buf[32];
        Internal::getHumanReadableSize(c.bytes, buf, sizeof buf, c.decimals);
        EXPECT_STREQ(buf, c.text) << c.bytes;
    }
}

// With value 10, size 20 and extent 100: centred gives (100 - 20) / 2 + 10 = 50, right and bottom
// give 100 - 20 + 10 = 90, and left, PH_SIZE and no anchor give the value, 10.
TEST(InternalHelpers, ResolvePosition)
{
    EXPECT_FLOAT_EQ(Internal::resolvePosition({ 10, PH_CENTER }, 20, 100), 50);
    EXPECT_FLOAT_EQ(Internal::resolvePosition({ 10, PH_RIGHT }, 20, 100), 90);
    EXPECT_FLOAT_EQ(Internal::resolvePosition({ 10, PH_BOTTOM }, 20, 100), 90);
    EXPECT_FLOAT_EQ(Internal::resolvePosition({ 10, PH_LEFT }, 20, 100), 10);
    EXPECT_FLOAT_EQ(Internal::resolvePosition({ 10, PH_SIZE }, 20, 100), 10);
    EXPECT_FLOAT_EQ(Internal::resolvePosition({ 10, 0 }, 20, 100), 10);
}

// Trims in place and returns a pointer into the buffer; an all-blank string yields the empty
// string at its end, blanks + 3.
TEST(InternalHelpers, TrimWhitespace)
{
    char padded[] = "  abc  ";
    EXPECT_STREQ(Internal::trimWhitespace(padded), "abc");
    char blanks[] = "   ";
    char* end = Internal::trimWhitespace(blanks);
    EXPECT_STREQ(end, "");
    EXPECT_EQ(end, blanks + 3);
}

// try_lock fails while the lock is held and succeeds again after unlock.
TEST(InternalHelpers, SpinLockExcludes)
{
    Internal::SpinC11 lock;
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();

    // No two holders may ever overlap: each one counts itself in and out of the section and bumps a
    // plain counter with a read, a pause and a write, which loses counts should two overlap. The
    // pause spins instead of yielding: a holder that gave its processor away on a busy machine would
    // leave the waiters (which never back off) spinning through whole time slices, every round.
    // The threads go on until they have met at the lock often enough, however the system schedules
    // them: a count of meetings, not a time, says that they really ran side by side.
    constexpr int kThreads = 4;
    constexpr long kRounds = 20000;
    constexpr long kMeetings = 2000;
    constexpr long kMostRounds = 200000000; // a guard against a machine that never runs two at once
    long counter = 0;
    std::atomic<int> inside { 0 };
    std::atomic<long> overlaps { 0 };
    std::atomic<long> meetings { 0 };
    std::vector<long> rounds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            long i = 0;
            // Each thread runs at least kRounds rounds and keeps going until kMeetings contended
            // attempts have been seen, never past kMostRounds.
            for (; i < kMostRounds && (i < kRounds || meetings.load(std::memory_order_relaxed) < kMeetings); ++i) {
                // A failed try_lock means another thread holds the lock: that counts as a meeting
                // before the blocking lock.
                if (!lock.try_lock()) {
                    meetings.fetch_add(1, std::memory_order_relaxed);
                    lock.lock();
                }
                if (inside.fetch_add(1, std::memory_order_relaxed) != 0)
                    overlaps.fetch_add(1, std::memory_order_relaxed);
                const long seen = counter;
                // Reads the atomic rather than looping on nothing, which widens the gap between
                // reading and writing counter so that any overlap would lose a count.
                for (int pause = 0; pause < 64; ++pause)
                    (void)inside.load(std::memory_order_relaxed);
                counter = seen + 1;
                inside.fetch_sub(1, std::memory_order_relaxed);
                lock.unlock();
            }
            rounds[size_t(t)] = i;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    long total = 0;
    for (const long r : rounds)
        total += r;
    EXPECT_GE(meetings.load(), kMeetings);
    EXPECT_EQ(overlaps.load(), 0);
    // counter is a plain long, so it equals the sum of all rounds only if the lock kept every read
    // and write apart.
    EXPECT_EQ(counter, total);
}

// The message framed by two lines of 48 asterisks must reach stderr, and the process must exit
// with 1.
TEST(FatalError, WritesStderrAndExitsWithOne)
{
    TvzTest::useHeadlessDrivers();
    // Headless, the message box cannot be shown: the routine must still report and end the process.
    EXPECT_EXIT(Internal::fatalError("Out of memory for Test allocation."), testing::ExitedWithCode(1),
        "\\*{48}\nFATAL ERROR: Out of memory for Test allocation.\n\\*{48}");
}

// Asking for the engine while StartUpScope says it is being created must end the process with code
// 1.
TEST(FatalError, EngineRequestedDuringStartUpIsFatal)
{
    TvzTest::useHeadlessDrivers();
    EXPECT_EXIT(
        {
            Internal::StartUpScope starting;
            Main::Instance();
        },
        testing::ExitedWithCode(1), "FATAL ERROR: The engine object was requested while it was being created.");
}

} // namespace

TEST(ResultCodes, KeepTheirDocumentedNumbers)
{
    // Games compare results with these numbers; a renumbered name must not go unnoticed.
    struct Code {
        int value;
        int number;
    };
    // The CFG_ codes share numbers with the matching RC_ codes.
    const Code codes[] = {
        { RC_OK, 0 },
        { RC_NAME_IN_USE, -255 },
        { RC_STORE_FAILED, -254 },
        { RC_BAD_VERSION, -240 },
        { RC_BAD_NAME, -511 },
        { RC_OPEN_FAILED, -767 },
        { RC_WRITE_FAILED, -1023 },
        { RC_READ_FAILED, -1279 },
        { RC_OUT_OF_MEMORY, -1535 },
        { RC_NO_SUCH_OBJECT, -1791 },
        { CFG_NAME_IN_USE, -255 },
        { CFG_STORE_FAILED, -254 },
        { CFG_BAD_NAME, -511 },
        { CFG_NO_SUCH_SCREEN, -1791 },
        { SCR_OK, 0 },
        { SCR_NO_RENDERER, -252 },
        { SCR_NO_WINDOW, -253 },
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.number) << "renumbered: " << c.value;
}
