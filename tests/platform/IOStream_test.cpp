/*
 * Checks SDL's I/O streams over files, writable memory, read-only memory, growable memory and a
 * caller-supplied read callback: sizes, reads, seeks, status values, endian helpers, whole-file
 * load and save, and bad input. Streams are owned by Stream, a unique_ptr whose deleter calls
 * SDL_CloseIO, so each closes when its scope ends, also when an ASSERT returns early. readAll
 * drains a stream in small pieces to compare its whole content with the expected text.
 */
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Deleter that closes the stream with SDL_CloseIO.
struct StreamCloser {
    void operator()(SDL_IOStream* stream) const { SDL_CloseIO(stream); }
};
using Stream = std::unique_ptr<SDL_IOStream, StreamCloser>;

std::string readAll(SDL_IOStream* stream)
{
    std::string text;
    char buffer[7]; // odd size: reads cross chunk boundaries
    size_t bytes;
    // Stops at the first read that returns 0; for the 20-byte content below the reads return 7, 7,
    // 6, then 0.
    while ((bytes = SDL_ReadIO(stream, buffer, sizeof(buffer))) > 0)
        text.append(buffer, bytes);
    return text;
}

// The same walk over every readable back end: size, reads to the end, seeks from each origin.
TEST(PlatformIOStream, ReadAndSeekOnEveryBackEnd)
{
    const std::string content = "0123456789abcdefghij";
    TvzTest::TempDir dir;
    TvzTest::writeFile(dir.file("data.bin"), content);
    // SDL_IOFromMem takes a writable block, so it gets a copy rather than the const data of
    // content.
    std::string mutableCopy = content;

    struct Case {
        const char* label;
        SDL_IOStream* stream;
    };
    // The dynamic stream is filled and rewound first so it starts at offset 0 like the others.
    SDL_IOStream* dynamic = SDL_IOFromDynamicMem();
    ASSERT_EQ(SDL_WriteIO(dynamic, content.data(), content.size()), content.size());
    ASSERT_EQ(SDL_SeekIO(dynamic, 0, SDL_IO_SEEK_SET), 0);
    const Case cases[] = {
        { "file", SDL_IOFromFile(dir.file("data.bin").c_str(), "rb") },
        { "const memory", SDL_IOFromConstMem(content.data(), content.size()) },
        { "memory", SDL_IOFromMem(mutableCopy.data(), mutableCopy.size()) },
        { "dynamic memory", dynamic },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(c.stream, nullptr) << SDL_GetError();
        // Taking ownership inside the loop closes each stream at the end of its own iteration.
        Stream stream(c.stream);
        EXPECT_EQ(SDL_GetIOSize(c.stream), Sint64(content.size()));
        EXPECT_EQ(readAll(c.stream), content);
        EXPECT_EQ(SDL_GetIOStatus(c.stream), SDL_IO_STATUS_EOF);
        EXPECT_EQ(SDL_TellIO(c.stream), Sint64(content.size()));

        // Seeking after the end clears the EOF status back to ready.
        EXPECT_EQ(SDL_SeekIO(c.stream, 4, SDL_IO_SEEK_SET), 4);
        EXPECT_EQ(SDL_GetIOStatus(c.stream), SDL_IO_STATUS_READY);
        EXPECT_EQ(SDL_SeekIO(c.stream, 3, SDL_IO_SEEK_CUR), 7);
        char three[3];
        ASSERT_EQ(SDL_ReadIO(c.stream, three, 3), 3u);
        EXPECT_EQ(std::string(three, 3), "789");
        // Two before the end of 20 bytes is offset 18, leaving "ij".
        EXPECT_EQ(SDL_SeekIO(c.stream, -2, SDL_IO_SEEK_END), 18);
        EXPECT_EQ(SDL_ReadIO(c.stream, three, 3), 2u); // short read at the end
        EXPECT_EQ(std::string(three, 2), "ij");
        EXPECT_EQ(SDL_GetIOStatus(c.stream), SDL_IO_STATUS_EOF);
        // Whence 7 is none of the three origins, so the seek fails with -1 and sets an error.
        EXPECT_EQ(SDL_SeekIO(c.stream, 0, SDL_IOWhence(7)), -1);
        EXPECT_STRNE(SDL_GetError(), "");
    }
}

TEST(PlatformIOStream, FileWriteRoundTripAndModes)
{
    TvzTest::TempDir dir;
    const std::string path = dir.file("out.bin");
    {
        Stream out(SDL_IOFromFile(path.c_str(), "wb"));
        ASSERT_NE(out, nullptr) << SDL_GetError();
        EXPECT_EQ(SDL_WriteIO(out.get(), "hello", 5), 5u);
        // The little-endian write puts 0x44 first and the big-endian one puts 0xA1 first, as the
        // expected bytes below show.
        EXPECT_TRUE(SDL_WriteU32LE(out.get(), 0x11223344u));
        EXPECT_TRUE(SDL_WriteU16BE(out.get(), 0xA1B2));
        // "42-x" is 4 bytes, making 5 + 4 + 2 + 4 = 15 in all.
        EXPECT_EQ(SDL_IOprintf(out.get(), "%d-%s", 42, "x"), 4u);
        EXPECT_EQ(SDL_GetIOSize(out.get()), 15); // buffered bytes count
        // reading from a write-only file fails with an error status
        char byte;
        EXPECT_EQ(SDL_ReadIO(out.get(), &byte, 1), 0u);
        EXPECT_EQ(SDL_GetIOStatus(out.get()), SDL_IO_STATUS_ERROR);
    }
    // The literal is split after \xB2 so the hex escape does not run on into the digits "42".
    EXPECT_EQ(TvzTest::readFile(path),
        std::string("hello\x44\x33\x22\x11\xA1\xB2"
                    "42-x",
            15));

    {
        // Append mode adds "!" after the 15 bytes, so the file becomes 16 bytes long.
        Stream append(SDL_IOFromFile(path.c_str(), "ab"));
        ASSERT_NE(append, nullptr);
        EXPECT_EQ(SDL_WriteIO(append.get(), "!", 1), 1u);
    }
    Stream in(SDL_IOFromFile(path.c_str(), "rb"));
    ASSERT_NE(in, nullptr);
    char hello[5];
    ASSERT_EQ(SDL_ReadIO(in.get(), hello, 5), 5u);
    Uint32 little = 0;
    Uint16 big = 0;
    EXPECT_TRUE(SDL_ReadU32LE(in.get(), &little));
    EXPECT_TRUE(SDL_ReadU16BE(in.get(), &big));
    EXPECT_EQ(little, 0x11223344u);
    EXPECT_EQ(big, 0xA1B2);
    EXPECT_EQ(SDL_GetIOSize(in.get()), 16);
    // Reading 5 + 4 + 2 bytes leaves the position at 11.
    EXPECT_EQ(SDL_TellIO(in.get()), 11); // size query keeps the position
}

TEST(PlatformIOStream, MemoryStreamsKeepToTheirBlock)
{
    char block[4] = { 'a', 'b', 'c', 'd' };
    Stream memory(SDL_IOFromMem(block, sizeof(block)));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(SDL_SeekIO(memory.get(), 2, SDL_IO_SEEK_SET), 2);
    // From offset 2 in a 4-byte block, only "XY" fit.
    EXPECT_EQ(SDL_WriteIO(memory.get(), "XYZ", 3), 2u); // only two bytes are left
    EXPECT_EQ(SDL_GetIOStatus(memory.get()), SDL_IO_STATUS_ERROR);
    EXPECT_EQ(std::string(block, 4), "abXY");
    // seeks are clamped to the block
    EXPECT_EQ(SDL_SeekIO(memory.get(), 100, SDL_IO_SEEK_SET), 4);
    EXPECT_EQ(SDL_SeekIO(memory.get(), -100, SDL_IO_SEEK_CUR), 0);

    const char constant[3] = { '1', '2', '3' };
    Stream readOnly(SDL_IOFromConstMem(constant, sizeof(constant)));
    ASSERT_NE(readOnly, nullptr);
    // A read-only block refuses the write with a readonly status and keeps its bytes.
    EXPECT_EQ(SDL_WriteIO(readOnly.get(), "x", 1), 0u);
    EXPECT_EQ(SDL_GetIOStatus(readOnly.get()), SDL_IO_STATUS_READONLY);
    EXPECT_EQ(std::string(constant, 3), "123");

    Stream dynamic(SDL_IOFromDynamicMem());
    ASSERT_NE(dynamic, nullptr);
    // The dynamic stream grows to take all 10000 bytes.
    std::string big(10000, 'q');
    EXPECT_EQ(SDL_WriteIO(dynamic.get(), big.data(), big.size()), big.size());
    EXPECT_EQ(SDL_SeekIO(dynamic.get(), 5, SDL_IO_SEEK_SET), 5);
    EXPECT_EQ(SDL_WriteIO(dynamic.get(), "ZZ", 2), 2u); // overwrites in place
    EXPECT_EQ(SDL_GetIOSize(dynamic.get()), 10000);
    SDL_SeekIO(dynamic.get(), 0, SDL_IO_SEEK_SET);
    // The expected copy gets the same two overwritten bytes.
    big[5] = big[6] = 'Z';
    EXPECT_EQ(readAll(dynamic.get()), big);
}

TEST(PlatformIOStream, LoadAndSaveWholeFiles)
{
    TvzTest::TempDir dir;
    const std::string path = dir.file("whole.txt");
    std::string content(5000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 26);
    ASSERT_TRUE(SDL_SaveFile(path.c_str(), content.data(), content.size())) << SDL_GetError();

    size_t size = 0;
    char* loaded = static_cast<char*>(SDL_LoadFile(path.c_str(), &size));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(std::string(loaded, size), content);
    EXPECT_EQ(loaded[size], '\0'); // terminated for text use
    SDL_free(loaded);

    // a stream of unknown size is read to its end as well
    SDL_IOStreamInterface iface {};
    // version is set to the struct's size, as SDL_IOStreamInterface expects.
    iface.version = sizeof(iface);
    struct Source {
        // Bytes still to hand out.
        size_t left = 9000;
    };
    Source source;
    // Hands out 'k' bytes until 9000 are given, then marks EOF on the short read; no size callback
    // is set, so the stream's size is unknown.
    iface.read = [](void* userdata, void* ptr, size_t size, SDL_IOStatus* status) -> size_t {
        Source& s = *static_cast<Source*>(userdata);
        const size_t bytes = size < s.left ? size : s.left;
        memset(ptr, 'k', bytes);
        s.left -= bytes;
        if (bytes < size)
            *status = SDL_IO_STATUS_EOF;
        return bytes;
    };
    // true makes SDL_LoadFile_IO close the stream it is given, so it needs no Stream owner.
    loaded = static_cast<char*>(SDL_LoadFile_IO(SDL_OpenIO(&iface, &source), &size, true));
    ASSERT_NE(loaded, nullptr) << SDL_GetError();
    EXPECT_EQ(size, 9000u);
    EXPECT_EQ(std::string(loaded, size), std::string(9000, 'k'));
    SDL_free(loaded);
}

TEST(PlatformIOStream, BadInputFailsWithAnError)
{
    TvzTest::TempDir dir;
    const std::string missing = dir.file("missing.bin");
    struct Case {
        const char* label;
        const char* path;
        const char* mode;
    };
    const Case cases[] = {
        { "null path", nullptr, "rb" },
        { "empty path", "", "rb" },
        { "null mode", missing.c_str(), nullptr },
        { "unknown mode", missing.c_str(), "q" },
        { "stray mode letter", missing.c_str(), "rz" },
        { "missing file", missing.c_str(), "rb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SDL_ClearError();
        // Each case must fail at opening and leave an error.
        EXPECT_EQ(SDL_IOFromFile(c.path, c.mode), nullptr);
        EXPECT_STRNE(SDL_GetError(), "");
    }
    // Null blocks and null streams are refused with failure values.
    EXPECT_EQ(SDL_IOFromMem(nullptr, 4), nullptr);
    EXPECT_EQ(SDL_IOFromConstMem(nullptr, 4), nullptr);
    EXPECT_FALSE(SDL_CloseIO(nullptr));
    EXPECT_EQ(SDL_ReadIO(nullptr, nullptr, 1), 0u);
    EXPECT_EQ(SDL_WriteIO(nullptr, "x", 1), 0u);
    EXPECT_EQ(SDL_SeekIO(nullptr, 0, SDL_IO_SEEK_SET), -1);
    EXPECT_EQ(SDL_TellIO(nullptr), -1);
    EXPECT_EQ(SDL_GetIOSize(nullptr), -1);
    EXPECT_EQ(SDL_LoadFile(missing.c_str(), nullptr), nullptr);
    Uint32 value = 7;
    const char two[2] = { 1, 2 };
    Stream shortStream(SDL_IOFromConstMem(two, 2));
    // Only two of the four bytes are there, so the read fails.
    EXPECT_FALSE(SDL_ReadU32LE(shortStream.get(), &value));
    EXPECT_EQ(value, 7u); // untouched on a short read
}

} // namespace
