/*
 * Checks that ZlibCoder writes and reads plain zlib streams in both directions. Data it deflates
 * must come back through zlib's own uncompress. Streams that compress2 makes at the archive level
 * and at higher levels must inflate through it unchanged. Inflate must refuse any stream whose
 * decoded length differs from the announced length, or whose bytes are damaged or cut. Sample
 * bytes come from a fixed-seed generator, so every run tests the same data.
 */
#include "storage/StorageTools.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Tolvanex::Storage::ZlibCoder;

// The level that archive blocks are written at. It is also the first level at which zlib-made
// streams are read back.
constexpr int kArchiveLevel = 2;

std::string sampleBytes(size_t n, bool compressible)
{
    std::mt19937 random(7);
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = compressible ? char("tile map sprite layer "[(i / 3 + random() % 2) % 22]) : char(random());
    return bytes;
}

// What zlib itself makes at a level: the streams of archives written before the coder changed.
std::vector<unsigned char> zlibStream(const std::string& data, int level)
{
    // compressBound gives the worst-case room. compress2 then lowers size to the bytes it wrote,
    // and resize trims the vector to that length.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<unsigned char> stream(size);
    EXPECT_EQ(
        compress2(stream.data(), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), level), Z_OK);
    stream.resize(size);
    return stream;
}

TEST(StorageZlibCoder, StreamsStayZlibBothWays)
{
    ZlibCoder coder;
    struct Case {
        const char* label;
        size_t size;
        bool compressible;
    };
    const Case cases[] = {
        { "one byte", 1, true },
        { "text of 64 KiB", 65536, true },
        { "noise of 64 KiB", 65536, false },
        { "text of 256 KiB", 1 << 18, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string data = sampleBytes(c.size, c.compressible);
        // made here, read by zlib
        uint64_t packedSize = coder.bound(uint32_t(data.size()), kArchiveLevel);
        ASSERT_GT(packedSize, 0u);
        std::vector<unsigned char> packed(packedSize);
        ASSERT_TRUE(coder.deflate(data.data(), uint32_t(data.size()), packed.data(), &packedSize, kArchiveLevel));
        std::string unpacked(data.size(), '\0');
        uLongf unpackedSize = uLongf(unpacked.size());
        ASSERT_EQ(
            uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpackedSize, packed.data(), uLong(packedSize)),
            Z_OK);
        EXPECT_EQ(unpacked, data);
        // Only larger text must shrink below half its size. One byte and random noise may come out
        // longer than they went in.
        if (c.compressible && c.size > 1000) {
            EXPECT_LT(packedSize, data.size() / 2);
        }
        // made by zlib at the archive's level and at its best, read here
        for (int level : { kArchiveLevel, 6, 9 }) {
            const std::vector<unsigned char> stream = zlibStream(data, level);
            std::string out(data.size(), '\0');
            ASSERT_TRUE(coder.inflate(stream.data(), uint32_t(stream.size()), out.data(), uint32_t(out.size())))
                << "level " << level;
            EXPECT_EQ(out, data);
        }
    }
}

TEST(StorageZlibCoder, RefusesStreamsThatDoNotMatchTheirLength)
{
    ZlibCoder coder;
    const std::string data = sampleBytes(5000, true);
    const std::vector<unsigned char> stream = zlibStream(data, kArchiveLevel);
    // The output has one spare byte, so the "announced longer" case below has room for data.size()
    // + 1 bytes.
    std::string out(data.size() + 1, '\0');
    struct Case {
        const char* label;
        std::vector<unsigned char> stream;
        uint32_t length;
    };
    std::vector<unsigned char> badSum = stream;
    badSum.back() ^= 1;
    // A zlib stream ends in a 4-byte Adler-32 checksum. Dropping six bytes removes it and the end
    // of the deflate data.
    std::vector<unsigned char> cut(stream.begin(), stream.end() - 6);
    const Case cases[] = {
        { "announced longer than it is", stream, uint32_t(data.size() + 1) },
        { "announced shorter than it is", stream, uint32_t(data.size() - 1) },
        { "checksum changed", badSum, uint32_t(data.size()) },
        { "cut short", cut, uint32_t(data.size()) },
        { "not a stream", std::vector<unsigned char>(40, 0xA5), uint32_t(data.size()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case passes the same output buffer. The announced length alone decides how much
        // inflate may write and must produce.
        EXPECT_FALSE(coder.inflate(c.stream.data(), uint32_t(c.stream.size()), out.data(), c.length));
    }
    // a stream that does not fit the room given is refused, not cut
    uint64_t room = 10;
    // room goes in by pointer, like packedSize above. Ten bytes are far too few for the stream of
    // 5000 bytes of sample text.
    std::vector<unsigned char> small(room);
    EXPECT_FALSE(coder.deflate(data.data(), uint32_t(data.size()), small.data(), &room, kArchiveLevel));
}

} // namespace
