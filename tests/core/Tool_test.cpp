// The tool box's generators, checksums and codecs, against published vectors and references written
// here independently of the engine's code.
#include "Timer.h"
#include "Tool.h"
#include "core/ToolPrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <xxhash.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tolvanex;

namespace {

// Keeps the low 8 bits of each 32-bit Mersenne Twister draw, so the same n and seed always give
// the same bytes and every test built on them repeats exactly.
std::vector<unsigned char> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(gen());
    return bytes;
}

// The word-filling rule both MWC and WELL512 are seeded by.
void referenceSeedWords(uint32_t seed, uint32_t* w, int count)
{
    // The first three words are always written, so w must hold at least three; each later word
    // mixes the words three and two places back with the constant and its own index, all wrapping
    // modulo 2^32.
    w[0] = seed;
    w[1] = seed + 0x9E3779B9u;
    w[2] = seed + 0x9E3779B9u + 0x9E3779B9u;
    for (int i = 3; i < count; ++i)
        w[i] = w[i - 3] ^ w[i - 2] ^ 0x9E3779B9u ^ uint32_t(i);
}

// Complementary multiply-with-carry, lag 4096, multiplier 18705.
struct ReferenceCMWC {
    // Lag table filled by referenceSeedWords; with i starting at 4095, the first next() call wraps
    // to 0 and works on Q[0].
    uint32_t Q[4096];
    // Fixed starting carry; the MWC test below overwrites it to match a tool whose carry outlives
    // reseeding.
    uint32_t c = 362436;
    uint32_t i = 4095;
    explicit ReferenceCMWC(uint32_t seed) { referenceSeedWords(seed, Q, 4096); }
    uint32_t next()
    {
        // Masking works because 4096 is a power of two, so 4095 steps to 0 rather than out of the
        // table.
        i = (i + 1) & 4095;
        // The product is kept in 64 bits so its high half becomes the next carry and its low half
        // feeds the new word; e.g. Q[i] = 1 and c = 0 give t = 18705, a carry of 0 and Q[i] =
        // 0xFFFFFFFE - 18705.
        const uint64_t t = 18705ull * Q[i] + c;
        c = uint32_t(t >> 32);
        Q[i] = 0xFFFFFFFEu - uint32_t(t);
        return Q[i];
    }
};

// WELL512a in its widely published form.
struct ReferenceWELL512 {
    // Sixteen words of state; index marks the word the next step starts from.
    uint32_t state[16];
    unsigned index = 0;
    explicit ReferenceWELL512(uint32_t seed) { referenceSeedWords(seed, state, 16); }
    uint32_t next()
    {
        uint32_t a, b, c, d;
        // Each step reads the words at index, index + 13 and index + 9 (mod 16), writes a mixed
        // word back at index, then moves index back one place and rewrites that word, which is
        // also the output.
        a = state[index];
        c = state[(index + 13) & 15];
        b = a ^ c ^ (a << 16) ^ (c << 15);
        c = state[(index + 9) & 15];
        c ^= (c >> 11);
        a = state[index] = b ^ c;
        d = a ^ ((a << 5) & 0xDA442D20u);
        // Adding 15 under the mask steps back by one: index 0 becomes 15, 15 becomes 14.
        index = (index + 15) & 15;
        a = state[index];
        state[index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
        return state[index];
    }
};

TEST(ToolRandom, PCG32MatchesTheReferenceDemoSequence)
{
    // The first outputs of the PCG32 demo program for initial state 42 and sequence 54.
    const uint32_t expected[] = { 0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e };
    // The internal state and a caller-held state are seeded alike so that each loop step can
    // require the same output from both paths.
    Tool tool;
    tool.randSeedPCG(42, 54);
    unsigned long long state = 0, inc = 0;
    tool.randSeedPCG(42, 54, &state, &inc);
    // The increment is kept odd by doubling the sequence and adding one: 54 gives 109.
    EXPECT_EQ(inc, 54ull * 2 + 1);
    for (uint32_t value : expected) {
        EXPECT_EQ(tool.randPCG(), value);
        EXPECT_EQ(tool.randPCG(&state, &inc), value);
    }
    // the real-valued draw is the next output scaled into [0, 1]
    unsigned long long copy = state;
    // After six draws the internal and caller states stand at the same point, so the copy of the
    // caller's state yields the very output randRealPCG consumed.
    const double real = tool.randRealPCG();
    EXPECT_DOUBLE_EQ(real, tool.randPCG(&copy, &inc) * 2.3283064370807974e-10);
}

TEST(ToolRandom, WELL512MatchesIndependentReferenceOnInternalAndCallerState)
{
    Tool tool;
    ReferenceWELL512 reference(20261212u);
    tool.randSeedWELL(20261212u);
    unsigned state[16];
    unsigned index = 0;
    // Three generators share one seed: the reference, the tool's own state and the caller's array
    // with its own index.
    tool.randSeedWELL(20261212u, state);
    for (int n = 0; n < 1000; ++n) {
        const uint32_t expected = reference.next();
        ASSERT_EQ(tool.randWELL(), expected) << "step " << n;
        ASSERT_EQ(tool.randWELL(&index, state), expected) << "step " << n;
    }
    // The index moves back one per step from 0, so after 1000 steps it is (0 - 1000) mod 16 = 8 on
    // both sides.
    EXPECT_EQ(index, reference.index);

    // Re-seeding the internal state restarts it at index 0; a caller's index is left alone.
    tool.randSeedWELL(7u);
    tool.randSeedWELL(7u, state);
    EXPECT_EQ(tool.randWELL(), ReferenceWELL512(7u).next());
    // The caller's index is still 8 after its array was reseeded.
    EXPECT_NE(index, 0u);
}

TEST(ToolRandom, MWCFollowsReferenceAndKeepsCarryAcrossSeeding)
{
    Tool tool;
    ReferenceCMWC reference(12345u);
    tool.randSeedMWC(12345u);
    for (int n = 0; n < 10000; ++n) // more than two passes over the lag
        ASSERT_EQ(tool.randMWC(), reference.next()) << "step " << n;

    // Seeding again keeps the carry the earlier draws left.
    const uint32_t carry = reference.c;
    ReferenceCMWC again(99u);
    again.c = carry;
    tool.randSeedMWC(99u);
    EXPECT_EQ(tool.randMWC(), again.next());
    const uint32_t next = again.next();
    // randRealMWC consumes the draw after the one compared above.
    EXPECT_DOUBLE_EQ(tool.randRealMWC(), next * 2.3283064370807974e-10);
}

TEST(ToolRandom, OtherThreadsNeverDisturbTheGameThreadsSequence)
{
    // The same seed on two fresh tool boxes gives the same sequence on the game thread, whether or
    // not another thread draws at the same time.
    Tool quiet, busy;
    quiet.randSeedMWC(777u);
    busy.randSeedMWC(777u);
    std::atomic<bool> stop { false };
    std::atomic<unsigned> sink { 0 };
    // This thread reseeds busy with 5 and draws without pause; the main thread's draws from busy
    // still match quiet's only if each thread keeps its own generator state.
    std::thread network([&] {
        busy.randSeedMWC(5u); // seeds the other thread's own state
        while (!stop.load())
            sink += busy.randMWC();
    });
    std::vector<unsigned> expected, seen;
    for (int n = 0; n < 20000; ++n) {
        expected.push_back(quiet.randMWC());
        seen.push_back(busy.randMWC());
    }
    // The thread is stopped and joined before the comparison so it cannot outlive the tool boxes
    // it captures.
    stop = true;
    network.join();
    EXPECT_EQ(seen, expected);
}

TEST(ToolChecksum, CRC32VectorsChainingAndFiles)
{
    Tool tool;
    EXPECT_EQ(tool.CRC32("123456789", 9, 0), 0xCBF43926u);
    // With no bytes the start value comes back unchanged, which is what makes chaining from an
    // earlier result work.
    EXPECT_EQ(tool.CRC32("", 0, 0x1234u), 0x1234u);

    const auto data = randomBytes(200000, 1);
    const unsigned whole = tool.CRC32(data.data(), data.size(), 0);
    EXPECT_EQ(whole, unsigned(crc32(0, data.data(), uInt(data.size())))); // zlib agrees
    const unsigned first = tool.CRC32(data.data(), 70000, 0);
    // Feeding the CRC of the first 70000 bytes in as the start value for the remaining 130000 must
    // give the CRC of the whole buffer.
    EXPECT_EQ(tool.CRC32(data.data() + 70000, data.size() - 70000, first), whole);

    TvzTest::TempDir dir;
    const std::string path = dir.file("blob.bin");
    TvzTest::writeFile(path, std::string(data.begin(), data.end())); // spans several 64 KiB reads
    EXPECT_EQ(tool.CRC32(string(path.c_str())), whole);
    // A file that cannot be opened or read gives 0.
    EXPECT_EQ(tool.CRC32(string(dir.file("missing.bin").c_str())), 0u);
    EXPECT_EQ(tool.CRC32(string(dir.path().c_str())), 0u); // a directory cannot be read
}

TEST(ToolHash, XXHashMatchesTheLibraryOneShotAndStreaming)
{
    Tool tool;
    // Published values for empty input with seed 0.
    EXPECT_EQ(tool.xxHash("", 0, 0), 0x02CC5D05u);
    EXPECT_EQ(tool.xxHash3("", 0, 0), 0x2D06800538D394C2ull);

    const auto data = randomBytes(5000, 2);
    const unsigned seeds32[] = { 0u, 1u, 0x9E3779B1u };
    const unsigned long long seeds64[] = { 0ull, 42ull, 0xFFFFFFFFFFFFFFFFull };
    std::mt19937 pieces(3);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        // The library's own one-shot results serve as expected values for both the tool's one-shot
        // and streaming paths.
        const unsigned expected32 = XXH32(data.data(), data.size(), seeds32[s]);
        const unsigned long long expected64 = XXH3_64bits_withSeed(data.data(), data.size(), seeds64[s]);
        EXPECT_EQ(tool.xxHash(data.data(), data.size(), seeds32[s]), expected32);
        EXPECT_EQ(tool.xxHash3(data.data(), data.size(), seeds64[s]), expected64);

        void* h32 = tool.xxHashInit(seeds32[s]);
        void* h64 = tool.xxHash3Init(seeds64[s]);
        ASSERT_NE(h32, nullptr);
        ASSERT_NE(h64, nullptr);
        for (size_t at = 0; at < data.size();) {
            // Pieces are 0 to 299 bytes, zero-length updates among them, clamped so the last piece
            // ends exactly at the buffer's end.
            const size_t len = std::min<size_t>(pieces() % 300, data.size() - at);
            ASSERT_EQ(tool.xxHashUpdate(h32, data.data() + at, len), 0);
            ASSERT_EQ(tool.xxHash3Update(h64, data.data() + at, len), 0);
            at += len;
        }
        // The digest is read before End, and neither handle is used after its End.
        EXPECT_EQ(tool.xxHashDigest(h32), expected32);
        EXPECT_EQ(tool.xxHash3Digest(h64), expected64);
        EXPECT_EQ(tool.xxHashEnd(h32), 0);
        EXPECT_EQ(tool.xxHash3End(h64), 0);
    }
    // A missing state is a failure, never a crash.
    EXPECT_LT(tool.xxHashUpdate(nullptr, "x", 1), 0);
    EXPECT_LT(tool.xxHash3Update(nullptr, "x", 1), 0);
    // Ending a missing 64-bit state reports success rather than an error.
    EXPECT_EQ(tool.xxHash3End(nullptr), 0);
}

TEST(ToolMemory, RefusedMemoryIsAFailureNotACrash)
{
    // Once the memory manager is shut down it refuses every block; a child process keeps that final.
    TvzTest::TempDir dir;
    const std::string path = dir.file("f.bin");
    TvzTest::writeFile(path, "123456789");
    // The block runs in a child process, so shutting down the memory manager there leaves later
    // tests untouched; the child exits 0 only if all three calls report refusal.
    EXPECT_EXIT(
        {
            Tool tool;
            Timer timer;
            const string file(path.c_str()); // engine strings are made while memory is still given
            std::fclose(stdout); // the manager's shut-down report is not what this test reads
            CMem::destroy();
            const bool ok = tool.xxHashInit(7) == nullptr && tool.CRC32(file) == 0
                && timer.benchCreate("refused", 0, "ms", Timer::BM_LATENCY) < 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ToolCodec, Base64DecodesRfc4648VectorsAndStopsAtForeignBytes)
{
    Tool tool;
    struct Case {
        const char* label;
        std::string text;
        unsigned clean;
        std::string decoded;
    };
    // With clean set, bytes outside the alphabet (line breaks, high bytes, padding) are skipped;
    // without it decoding stops at the first such byte and keeps what was complete, e.g. "Zm 9v"
    // gives 12 bits from "Zm", so one byte "f".
    const Case cases[] = {
        { "rfc empty", "", 0, "" },
        { "rfc f", "Zg==", 0, "f" },
        { "rfc fo", "Zm8=", 0, "fo" },
        { "rfc foo", "Zm9v", 0, "foo" },
        { "rfc foob", "Zm9vYg==", 0, "foob" },
        { "rfc fooba", "Zm9vYmE=", 0, "fooba" },
        { "rfc foobar", "Zm9vYmFy", 0, "foobar" },
        { "no padding", "Zm9vYg", 0, "foob" },
        { "lines, cleaned", "Zm9v\r\nYmFy\n", 1, "foobar" },
        { "lines, not cleaned", "Zm9v\r\nYmFy\n", 0, "foo" },
        { "high bytes, cleaned", "Zm9v\xC3\xA9Ym\xFF" "Fy", 1, "foobar" },
        { "high bytes, not cleaned", "Zm9v\xC3\xA9YmFy", 0, "foo" },
        { "stray blank", "Zm 9v", 0, "f" },
        { "padding ends early", "Zg==Zm9v", 0, "f" },
        { "padding inside, cleaned", "Zg==Zm9v", 1, std::string("f\x06" "f\xF6", 4) },
        { "binary", "AP8Afw==", 0, std::string("\x00\xff\x00\x7f", 4) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The output starts non-empty, so each case also shows decodeBase64 replaces its contents
        // rather than appending.
        string out = "left over";
        EXPECT_TRUE(tool.decodeBase64(string(c.text.data(), c.text.size()), out, c.clean));
        EXPECT_EQ(std::string(out.data(), out.size()), c.decoded);
        // Read piece by piece (a tile layer decodes into its grid so), the bytes are the same.
        for (const size_t piece : { 1, 2, 4, 5 }) {
            // The reader is built on the tool's own value table, so both paths decode with the
            // same alphabet.
            Base64Reader reader(c.text.data(), c.text.size(), c.clean != 0, tool.impl().base64Values);
            std::string pieces;
            unsigned char buffer[5];
            // A read that returns fewer bytes than asked ends the loop; e.g. "Zm9v" in pieces of 4
            // stops after one read of 3, in pieces of 1 after reads of 1, 1, 1 and 0.
            for (size_t got = piece; got == piece;) {
                got = reader.read(buffer, piece);
                pieces.append(reinterpret_cast<const char*>(buffer), got);
            }
            EXPECT_EQ(pieces, c.decoded) << "pieces of " << piece;
            // The reader stays valid even where decoding stopped early at a foreign byte.
            EXPECT_TRUE(reader.valid());
        }
    }
}

TEST(ToolCodec, DecompressZlibHonoursCapacityAndRefusesBadInput)
{
    Tool tool;
    const auto plain = randomBytes(3000, 4);
    std::vector<unsigned char> packed(compressBound(uLong(plain.size())));
    uLongf packedLen = uLongf(packed.size());
    ASSERT_EQ(compress2(packed.data(), &packedLen, plain.data(), uLong(plain.size()), 6), Z_OK);
    const int srcLen = int(packedLen);

    std::vector<unsigned char> out(plain.size() + 10, 0xAA);
    // A capacity of exactly the plain size is enough; the bytes beyond it keep their fill value.
    EXPECT_TRUE(tool.decompressZlib(packed.data(), srcLen, out.data(), int(plain.size())));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    EXPECT_TRUE(tool.decompressZlib(packed.data(), srcLen, out.data(), int(out.size()))); // room to spare

    struct Case {
        const char* label;
        int srcLen;
        int capacity;
    };
    // Each case differs from the good call in one argument only, so a refusal points to that
    // argument.
    const Case refused[] = {
        { "destination too small", srcLen, int(plain.size()) - 1 },
        { "truncated stream", srcLen - 5, int(out.size()) },
        { "negative source length", -1, int(out.size()) },
        { "negative capacity", srcLen, -1 },
        { "empty source", 0, int(out.size()) },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(tool.decompressZlib(packed.data(), c.srcLen, out.data(), c.capacity));
    }
    // An empty stream decompresses into no room at all.
    unsigned char emptyPacked[16];
    uLongf emptyLen = sizeof emptyPacked;
    ASSERT_EQ(compress2(emptyPacked, &emptyLen, nullptr, 0, 6), Z_OK);
    // An empty stream needs no destination, so a null pointer with capacity 0 succeeds.
    EXPECT_TRUE(tool.decompressZlib(emptyPacked, int(emptyLen), nullptr, 0));

    std::vector<unsigned char> damaged(packed.begin(), packed.begin() + srcLen);
    // Flipping bits mid-stream breaks either the deflate data or its trailing Adler-32 check, and
    // either must be refused.
    damaged[srcLen / 2] ^= 0x55;
    EXPECT_FALSE(tool.decompressZlib(damaged.data(), srcLen, out.data(), int(out.size())));
}

TEST(ToolCodec, XORIsItsOwnInverseAtAnyAlignment)
{
    Tool tool;
    const auto original = randomBytes(101, 5);
    auto data = original;
    // Bytes 3 to 97 change and the three on each side stay as they were.
    EXPECT_EQ(tool.XOR(data.data() + 3, 95, 0x5A), 0); // odd start and length
    for (size_t n = 0; n < data.size(); ++n) {
        const bool inside = n >= 3 && n < 98;
        ASSERT_EQ(data[n], inside ? original[n] ^ 0x5A : original[n]) << n;
    }
    // A second pass with the same key restores every byte.
    tool.XOR(data.data() + 3, 95, 0x5A);
    EXPECT_EQ(data, original);
}

TEST(ToolCodec, RoundTakesHalvesAwayFromZero)
{
    Tool tool;
    struct Case {
        double x, expected;
        bool alsoFloat;
    };
    const Case cases[] = {
        { 2.5, 3, true }, { -2.5, -3, true }, { 0.49, 0, true }, { 0.5, 1, true }, { -0.5, -1, true },
        { -0.49, 0, true }, { 0.0, 0, true },
        { 0.49999999999999994, 0, false }, // x + 0.5 would round up to 1 here
        { 4503599627370497.0, 4503599627370497.0, false },
    };
    for (const Case& c : cases) {
        // Each value is checked as a double and, where marked, as a float, since the two overloads
        // round separately.
        EXPECT_EQ(tool.round(c.x), c.expected) << c.x;
        if (c.alsoFloat) {
            EXPECT_EQ(tool.round(float(c.x)), float(c.expected)) << c.x;
        }
    }
    EXPECT_EQ(tool.round(8388609.0f), 8388609.0f); // a whole float above 2^23 stays as it is
}

TEST(ToolLog, InfoWritesItsBlockToTheDefaultLog)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::LogCapture capture(engine.defaultLog(), LL_INFO);
    Tool& tool = *engine.main().ITool();
    // info(0) must succeed and write its header with a single line saying there is nothing to
    // show.
    EXPECT_TRUE(tool.info(0));
    EXPECT_NE(capture.afterBanner().find("\n[Tool Interface] Info:\n|  - Nothing to display\n\n"), std::string::npos)
        << capture.afterBanner();
}

} // namespace
