// The last block of an ADPCM WAV whose data ends partway into it. libsndfile decodes whole blocks: it
// leaves such an MS ADPCM block out, and decodes an IMA ADPCM one as a whole block of whatever bytes
// follow (the chunks after the data, or what it read before). The block's frames are decoded here, as
// many as its bytes hold, and play after the whole blocks.
#include "mixer/DecoderPrivate.h"

#include <algorithm>
#include <cstring>

namespace mixer {

namespace {

constexpr Sint64 kRiffHeaderBytes = 12;
constexpr Sint64 kChunkHeaderBytes = 8;
constexpr size_t kFmtFieldsRead = 20; // up to the samples per block
constexpr int kMaxChannels = 2; // libsndfile decodes no more in either codec

// --- MS ADPCM: per channel a predictor, a step size and two samples, then codes channel by channel.

constexpr int kMsFormatTag = 2;
constexpr int kMsHeaderBytesPerChannel = 7;
constexpr int kMsHeaderFrames = 2; // the block header's own samples
constexpr int kMsMinDelta = 16;
// Past full scale a larger step changes nothing heard; the bound keeps hostile steps from overflowing.
constexpr Sint64 kMsMaxDelta = Sint64(1) << 24;

// How the step size follows each code.
constexpr int kMsAdaptation[16] = { 230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230 };
// The format's predictor pairs. libsndfile decodes every whole block with these whatever the fmt
// chunk lists; the last block is decoded the same way, so that it goes on the way the others went.
constexpr int kMsPredictors = 7;
constexpr int kMsCoefficients[kMsPredictors][2]
    = { { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 }, { 240, 0 }, { 460, -208 }, { 392, -232 } };

// Decodes `frames` frames of one block, the two header samples first (`frames` is at least 2). False
// when the block names a predictor the format has not. Channels take turns code by code, so every frame
// counted from the block's bytes has all its codes there.
bool msDecodeBlock(const Uint8* block, Sint64 /*bytes*/, int channels, Sint64 frames, float* out)
{
    int coefficient1[kMaxChannels], coefficient2[kMaxChannels];
    Sint64 delta[kMaxChannels];
    int sample1[kMaxChannels], sample2[kMaxChannels];
    for (int c = 0; c < channels; ++c) {
        const int predictor = block[c];
        if (predictor >= kMsPredictors)
            return false;
        coefficient1[c] = kMsCoefficients[predictor][0];
        coefficient2[c] = kMsCoefficients[predictor][1];
        delta[c] = Sint16(le16(block + channels + 2 * c));
        sample1[c] = Sint16(le16(block + 3 * channels + 2 * c));
        sample2[c] = Sint16(le16(block + 5 * channels + 2 * c));
        out[c] = float(sample2[c]) / 32768.0f;
        out[channels + c] = float(sample1[c]) / 32768.0f;
    }
    // The high nibble of each byte first.
    const Uint8* codes = block + kMsHeaderBytesPerChannel * channels;
    const Sint64 count = (frames - kMsHeaderFrames) * channels;
    for (Sint64 i = 0; i < count; ++i) {
        const int c = int(i % channels);
        const int code = i % 2 == 0 ? codes[i / 2] >> 4 : codes[i / 2] & 0x0F;
        const int signedCode = code >= 8 ? code - 16 : code;
        // An arithmetic shift, not a division: the two round negative predictions differently.
        const Sint64 predicted = (sample1[c] * coefficient1[c] + sample2[c] * coefficient2[c]) >> 8;
        sample2[c] = sample1[c];
        sample1[c] = int(std::clamp<Sint64>(predicted + signedCode * delta[c], -32768, 32767));
        delta[c] = std::clamp<Sint64>((kMsAdaptation[code] * delta[c]) >> 8, kMsMinDelta, kMsMaxDelta);
        out[kMsHeaderFrames * channels + i] = float(sample1[c]) / 32768.0f;
    }
    return true;
}

// --- IMA ADPCM: per channel a sample and a step index, then words of 4 bytes, each 8 codes of one
// channel, the channels' words taking turns.

constexpr int kImaFormatTag = 0x11;
constexpr int kImaHeaderBytesPerChannel = 4; // a sample, the step index, a reserved byte
constexpr int kImaHeaderFrames = 1;
constexpr int kImaWordBytes = 4;
constexpr int kImaCodesPerWord = 8;
constexpr int kImaMaxStepIndex = 88;

constexpr int kImaStep[kImaMaxStepIndex + 1] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37,
    41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408,
    449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024,
    3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
    18500, 20350, 22385, 24623, 27086, 29794, 32767 };
constexpr int kImaIndexStep[8] = { -1, -1, -1, -1, 2, 4, 6, 8 }; // by the code's magnitude

// Decodes `frames` frames of one block of `bytes` bytes, the header's sample first (`frames` is at
// least 1). A block cut short counts a frame for every code over the channels, as the fact chunks of
// such files do, so in a group of words cut short the last frames can lack the codes of the later
// channels' words: there such a channel holds its sample.
bool imaDecodeBlock(const Uint8* block, Sint64 bytes, int channels, Sint64 frames, float* out)
{
    int sample[kMaxChannels], index[kMaxChannels];
    for (int c = 0; c < channels; ++c) {
        sample[c] = Sint16(le16(block + kImaHeaderBytesPerChannel * c));
        index[c] = std::min<int>(block[kImaHeaderBytesPerChannel * c + 2], kImaMaxStepIndex);
        out[c] = float(sample[c]) / 32768.0f;
    }
    const Uint8* words = block + kImaHeaderBytesPerChannel * channels;
    const Sint64 codeBytes = bytes - kImaHeaderBytesPerChannel * channels;
    for (Sint64 n = 0; n < frames - kImaHeaderFrames; ++n) {
        const Sint64 group = n / kImaCodesPerWord, inWord = n % kImaCodesPerWord;
        for (int c = 0; c < channels; ++c) {
            const Sint64 at = (group * channels + c) * kImaWordBytes + inWord / 2;
            if (at >= codeBytes) {
                out[(kImaHeaderFrames + n) * channels + c] = float(sample[c]) / 32768.0f;
                continue;
            }
            // The low nibble of each byte first.
            const Uint8 byte = words[at];
            const int code = inWord % 2 == 0 ? byte & 0x0F : byte >> 4;
            const int step = kImaStep[index[c]];
            int difference = step >> 3;
            if (code & 4)
                difference += step;
            if (code & 2)
                difference += step >> 1;
            if (code & 1)
                difference += step >> 2;
            sample[c] = std::clamp(code & 8 ? sample[c] - difference : sample[c] + difference, -32768, 32767);
            index[c] = std::clamp(index[c] + kImaIndexStep[code & 7], 0, kImaMaxStepIndex);
            out[(kImaHeaderFrames + n) * channels + c] = float(sample[c]) / 32768.0f;
        }
    }
    return true;
}

// --- What the two share.

// Each byte holds two codes: a block cut short holds a frame for every code over the channels.
Sint64 framesOfCodes(Sint64 codeBytes, int channels) { return codeBytes * 2 / channels; }

struct Codec {
    int formatTag;
    int headerBytesPerChannel;
    Sint64 headerFrames;
    bool (*decodeBlock)(const Uint8* block, Sint64 bytes, int channels, Sint64 frames, float* out);
    // libsndfile counts a block cut short as a whole one (and plays it so), or leaves it out.
    bool sndfileCountsCutBlock;
};

constexpr Codec kMs { kMsFormatTag, kMsHeaderBytesPerChannel, kMsHeaderFrames, msDecodeBlock, false };
constexpr Codec kIma { kImaFormatTag, kImaHeaderBytesPerChannel, kImaHeaderFrames, imaDecodeBlock, true };

// Where the chunks that matter lie. Sizes are as the stream holds them: a data chunk cut short
// counts the bytes that are there.
struct WavLayout {
    int formatTag = 0;
    int channels = 0;
    Sint64 blockAlign = 0;
    Sint64 samplesPerBlock = 0;
    Sint64 dataOffset = -1;
    Sint64 dataBytes = 0;
    Sint64 factFrames = -1; // -1: no fact chunk
};

bool readAt(const IoView& view, Sint64 at, void* to, size_t bytes)
{
    return SDL_SeekIO(view.io, view.base + at, SDL_IO_SEEK_SET) == view.base + at
        && SDL_ReadIO(view.io, to, bytes) == bytes;
}

// Walks the chunks of a RIFF WAVE; false when it is not one or has no fmt and data chunks.
bool readLayout(const IoView& view, WavLayout& out)
{
    const Sint64 size = view.size();
    Uint8 riff[kRiffHeaderBytes];
    if (!readAt(view, 0, riff, sizeof(riff)) || memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (Sint64 at = kRiffHeaderBytes; at + kChunkHeaderBytes <= size;) {
        Uint8 chunk[kChunkHeaderBytes];
        if (!readAt(view, at, chunk, sizeof(chunk)))
            return false;
        const Sint64 length = le32(chunk + 4);
        const Sint64 body = at + kChunkHeaderBytes;
        if (memcmp(chunk, "fmt ", 4) == 0 && length >= Sint64(kFmtFieldsRead)) {
            Uint8 fmt[kFmtFieldsRead];
            if (!readAt(view, body, fmt, sizeof(fmt)))
                return false;
            out.formatTag = le16(fmt);
            out.channels = le16(fmt + 2);
            out.blockAlign = le16(fmt + 12);
            out.samplesPerBlock = le16(fmt + 18);
            haveFormat = true;
        } else if (memcmp(chunk, "fact", 4) == 0 && length >= 4) {
            Uint8 fact[4];
            if (!readAt(view, body, fact, sizeof(fact)))
                return false;
            out.factFrames = le32(fact);
        } else if (memcmp(chunk, "data", 4) == 0 && out.dataOffset < 0) {
            out.dataOffset = body;
            out.dataBytes = std::min(length, size - body);
        }
        at = body + length + (length & 1);
    }
    return haveFormat && out.dataOffset >= 0;
}

// The whole blocks' frames and the frames of the block cut short after them, as many as its bytes
// hold and the fact chunk counts; false when the data ends with a whole block, or its layout is not
// the one libsndfile read (`sndfileFrames` long).
bool cutBlock(const IoView& view, const Codec& codec, Sint64 sndfileFrames, int channels, Sint64& wholeFrames,
    std::vector<float>& frames)
{
    WavLayout wav;
    const Sint64 headerBytes = Sint64(codec.headerBytesPerChannel) * channels;
    if (!readLayout(view, wav) || wav.formatTag != codec.formatTag || wav.channels != channels
        || channels > kMaxChannels || wav.blockAlign < headerBytes || wav.samplesPerBlock <= codec.headerFrames)
        return false;
    const Sint64 cutBytes = wav.dataBytes % wav.blockAlign;
    wholeFrames = wav.dataBytes / wav.blockAlign * wav.samplesPerBlock;
    const Sint64 counted = wholeFrames + (codec.sndfileCountsCutBlock ? wav.samplesPerBlock : 0);
    if (cutBytes == 0 || sndfileFrames != counted)
        return false;
    Sint64 count = 0;
    if (cutBytes >= headerBytes) {
        count = std::min(wav.samplesPerBlock, codec.headerFrames + framesOfCodes(cutBytes - headerBytes, channels));
        if (wav.factFrames >= 0)
            count = std::min(count, wav.factFrames - wholeFrames);
    }
    std::vector<Uint8> block(static_cast<size_t>(cutBytes));
    if (count > 0 && readAt(view, wav.dataOffset + wav.dataBytes - cutBytes, block.data(), block.size())) {
        // The header's frames come out together, whatever count the fact chunk leaves.
        const Sint64 decoded = std::max(count, codec.headerFrames);
        frames.resize(size_t(decoded) * size_t(channels));
        if (codec.decodeBlock(block.data(), cutBytes, channels, decoded, frames.data()))
            frames.resize(size_t(count) * size_t(channels));
        else
            frames.clear();
    }
    return true;
}

// Interleaved frames after a source, for as long as it goes on up to its known length.
class FollowedSource final : public Source
{
public:
    FollowedSource(std::unique_ptr<Source> head, Sint64 headFrames, std::vector<float> tail, int channels)
        : m_head(std::move(head))
        , m_headFrames(headFrames)
        , m_tail(std::move(tail))
        , m_channels(size_t(channels))
    {
    }

    size_t read(float* out, size_t frames) override
    {
        size_t done = 0;
        if (m_at < m_headFrames) {
            done = m_head->read(out, size_t(std::min<Sint64>(Sint64(frames), m_headFrames - m_at)));
            m_at += Sint64(done);
            if (m_at < m_headFrames)
                return done; // short of its length the head has ended, and the tail joins only its end
        }
        const Sint64 tailAt = m_at - m_headFrames;
        const size_t n = size_t(std::min<Sint64>(Sint64(frames - done), tailFrames() - tailAt));
        std::copy_n(m_tail.data() + size_t(tailAt) * m_channels, n * m_channels, out + done * m_channels);
        m_at += Sint64(n);
        return done + n;
    }

    bool seek(Sint64 frame) override
    {
        if (frame < 0 || frame > m_headFrames + tailFrames())
            return false;
        if (frame < m_headFrames && !m_head->seek(frame))
            return false;
        m_at = frame;
        return true;
    }

private:
    Sint64 tailFrames() const { return Sint64(m_tail.size() / m_channels); }

    std::unique_ptr<Source> m_head;
    Sint64 m_headFrames;
    std::vector<float> m_tail;
    size_t m_channels;
    Sint64 m_at = 0;
};

} // namespace

void endWithTheData(const IoView& view, Adpcm codec, Opened& out)
{
    const int channels = out.spec.channels;
    if (out.frames < 0 || !out.source)
        return;
    const Sint64 startedAt = SDL_TellIO(view.io);
    Sint64 wholeFrames = 0;
    std::vector<float> tail;
    const bool cut = cutBlock(view, codec == Adpcm::Microsoft ? kMs : kIma, out.frames, channels, wholeFrames, tail);
    SDL_SeekIO(view.io, startedAt, SDL_IO_SEEK_SET);
    if (!cut)
        return;
    out.frames = wholeFrames + Sint64(tail.size()) / channels;
    out.source = std::make_unique<FollowedSource>(std::move(out.source), wholeFrames, std::move(tail), channels);
}

} // namespace mixer
