// Small audio files that decode to a great deal: FLAC streams made of constant frames (a dozen
// bytes for 65,535 frames of every channel), a tracker module that plays for days and one that plays
// longer than libxmp reckons; and a module that is slow to load. Header-only: the platform layer's own
// tests share this folder but not the engine.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TvzTest {

// FLAC frames here always hold this many frames of each channel (the largest block there is).
constexpr uint32_t kConstantFlacBlock = 65535;

namespace detail {

// Bits written from the most significant one down, as FLAC stores them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0; // bits of the last byte taken

    void put(uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
};

inline uint8_t flacCrc8(const std::vector<uint8_t>& data)
{
    uint8_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0x07) : uint8_t(crc << 1);
    }
    return crc;
}

inline uint16_t flacCrc16(const std::vector<uint8_t>& data)
{
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= uint16_t(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x8005) : uint16_t(crc << 1);
    }
    return crc;
}

} // namespace detail

// A 16-bit FLAC stream of `blocks` frames, each kConstantFlacBlock frames long, every sample
// 0x1000 (0.125 once read as float). `declaredFrames` goes into the stream information; 0 says
// the length is unknown, so only decoding finds the end.
inline std::vector<uint8_t> constantFlac(uint32_t rate, int channels, int blocks, uint64_t declaredFrames)
{
    detail::BitWriter head;
    for (char c : { 'f', 'L', 'a', 'C' })
        head.put(uint8_t(c), 8);
    head.put(1, 1); // the last metadata block
    head.put(0, 7); // STREAMINFO
    head.put(34, 24);
    head.put(kConstantFlacBlock, 16);
    head.put(kConstantFlacBlock, 16);
    head.put(0, 24); // frame sizes unknown
    head.put(0, 24);
    head.put(rate, 20);
    head.put(uint64_t(channels - 1), 3);
    head.put(15, 5); // 16 bits a sample
    head.put(declaredFrames, 36);
    for (int i = 0; i < 16; ++i)
        head.put(0, 8); // no MD5 of the samples
    std::vector<uint8_t> stream = head.bytes;
    for (int n = 0; n < blocks; ++n) {
        detail::BitWriter frame;
        frame.put(0xFFF8, 16); // sync, fixed block size
        frame.put(7, 4); // block size - 1 follows in 16 bits
        frame.put(0, 4); // rate from the stream information
        frame.put(uint64_t(channels - 1), 4); // independent channels
        frame.put(0, 4); // sample size from the stream information
        // The frame number, UTF-8 coded.
        if (n < 0x80) {
            frame.put(uint64_t(n), 8);
        } else if (n < 0x800) {
            frame.put(0xC0 | uint64_t(n >> 6), 8);
            frame.put(0x80 | uint64_t(n & 0x3F), 8);
        } else {
            frame.put(0xE0 | uint64_t(n >> 12), 8);
            frame.put(0x80 | uint64_t((n >> 6) & 0x3F), 8);
            frame.put(0x80 | uint64_t(n & 0x3F), 8);
        }
        frame.put(kConstantFlacBlock - 1, 16);
        std::vector<uint8_t> bytes = frame.bytes;
        bytes.push_back(detail::flacCrc8(bytes));
        for (int c = 0; c < channels; ++c)
            bytes.insert(bytes.end(), { 0x00, 0x10, 0x00 }); // a CONSTANT subframe of 0x1000
        const uint16_t crc = detail::flacCrc16(bytes);
        bytes.push_back(uint8_t(crc >> 8));
        bytes.push_back(uint8_t(crc & 0xFF));
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

// The words of the square sample of squareModule's modules.
constexpr int kSquareSampleWords = 32;

// A four-channel module of one empty pattern, played for `songLength` orders, with one square sample
// looping over its whole length: the caller fills the pattern, then appends the sample.
inline std::vector<uint8_t> squareModule(const char* title, uint8_t songLength)
{
    std::vector<uint8_t> mod(1084 + 1024, 0);
    std::memcpy(mod.data(), title, std::min<size_t>(std::strlen(title), 20));
    uint8_t* sample = mod.data() + 20;
    std::memcpy(sample, "square", 6);
    sample[23] = kSquareSampleWords;
    sample[25] = 64; // volume
    sample[29] = kSquareSampleWords; // repeat over the whole sample
    mod[950] = songLength;
    mod[951] = 127;
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    return mod;
}

// Appends squareModule's sample after its pattern.
inline void appendSquareSample(std::vector<uint8_t>& mod)
{
    for (int i = 0; i < kSquareSampleWords * 2; ++i)
        mod.push_back(i < kSquareSampleWords ? 100 : uint8_t(-100));
}

// A four-channel module of 2,172 bytes whose song (128 orders of one pattern at speed 31, 32 beats a
// minute, every row held 16 times) plays for about 88 hours before it loops.
inline std::vector<uint8_t> endlessModule()
{
    std::vector<uint8_t> mod = squareModule("endless", 128);
    for (int row = 0; row < 64; ++row) {
        uint8_t* cells = mod.data() + 1084 + row * 16;
        if (row == 0) {
            const uint8_t first[8] = { 0x01, 0xAC, 0x1F, 0x1F, 0x00, 0x00, 0x0F, 0x20 }; // note, speed 31; tempo 32
            std::memcpy(cells, first, sizeof first);
        }
        cells[10] = 0x0E; // channel 3: row delay of 15 rows
        cells[11] = 0xEF;
    }
    appendSquareSample(mod);
    return mod;
}

// A module of five minutes and 13 seconds (a single pattern whose rows wait seven rows more each, a
// pattern delay on the second channel, while the third sets the speed on every other row) that
// libxmp's scan of its length puts 1.4% short: decoding it outgrows the room made for what was
// reckoned.
inline std::vector<uint8_t> outgrownModule()
{
    std::vector<uint8_t> mod = squareModule("outgrown", 1);
    for (int row = 0; row < 64; ++row) {
        uint8_t* cells = mod.data() + 1084 + row * 16;
        if (row == 0) {
            const uint8_t first[4] = { 0x01, 0xAC, 0x1F, 0x01 }; // note, speed 1
            std::memcpy(cells, first, sizeof first);
        }
        cells[6] = 0x0E; // channel 2: a row delay of 7 rows
        cells[7] = 0xE7;
        if (row % 2 == 1) {
            cells[10] = 0x0F; // channel 3: speed 31
            cells[11] = 0x1F;
        }
    }
    appendSquareSample(mod);
    return mod;
}

// A module that libxmp takes long to load, about a device period (10 ms of processor time here, far
// more in a sanitizer build or on a busy machine): 31 samples of the largest size a module holds
// (128 KiB each, about 4 MB in all), every one played, over 16 patterns.
inline std::vector<uint8_t> heavyModule()
{
    constexpr int kSamples = 31;
    constexpr int kSampleWords = 65535;
    constexpr int kPatterns = 16;
    std::vector<uint8_t> mod(1084 + kPatterns * 1024, 0);
    std::memcpy(mod.data(), "heavy", 5);
    for (int s = 0; s < kSamples; ++s) {
        uint8_t* header = mod.data() + 20 + s * 30;
        header[22] = uint8_t(kSampleWords >> 8);
        header[23] = uint8_t(kSampleWords & 0xFF);
        header[25] = 64; // volume
        header[28] = header[22]; // repeat over the whole sample
        header[29] = header[23];
    }
    mod[950] = kPatterns; // song length
    mod[951] = 127;
    for (int p = 0; p < kPatterns; ++p)
        mod[952 + p] = uint8_t(p);
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    for (int cell = 0; cell < kPatterns * 64 * 4; ++cell) {
        const int sample = cell % kSamples + 1; // at period 428
        uint8_t* note = mod.data() + 1084 + cell * 4;
        note[0] = uint8_t((sample & 0x10) | 0x01);
        note[1] = 0xAC;
        note[2] = uint8_t((sample & 0x0F) << 4);
    }
    for (size_t i = 0; i < size_t(kSamples) * kSampleWords * 2; ++i)
        mod.push_back(uint8_t(i * 37 + i / 4096));
    return mod;
}

} // namespace TvzTest
