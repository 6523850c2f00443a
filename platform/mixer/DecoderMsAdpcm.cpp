// The last block of an MS ADPCM WAV whose data ends partway into it. libsndfile decodes whole blocks
// and leaves such a block out; its frames are decoded here and play after the others.
#include "mixer/DecoderPrivate.h"

#include <algorithm>
#include <cstring>

namespace mixer {

namespace {

constexpr int kFormatMsAdpcm = 2;
constexpr Sint64 kRiffHeaderBytes = 12;
constexpr Sint64 kChunkHeaderBytes = 8;
constexpr size_t kFmtFieldsRead = 20; // up to the samples per block
constexpr int kMaxChannels = 2;
constexpr int kHeaderBytesPerChannel = 7; // predictor, delta, then two samples
constexpr int kHeaderFrames = 2; // the block header's own samples
constexpr int kMinDelta = 16;
// Past full scale a larger step changes nothing heard; the bound keeps hostile steps from overflowing.
constexpr Sint64 kMaxDelta = Sint64(1) << 24;

// How the step size follows each code.
constexpr int kAdaptation[16] = { 230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230 };
// The format's predictor pairs. libsndfile decodes every whole block with these whatever the fmt
// chunk lists; the last block is decoded the same way, so that it goes on the way the others went.
constexpr int kPredictors = 7;
constexpr int kCoefficients[kPredictors][2]
    = { { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 }, { 240, 0 }, { 460, -208 }, { 392, -232 } };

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

// Decodes `frames` frames of one block, the two header samples first. False when the block names a
// predictor the format has not.
bool decodeBlock(const Uint8* block, int channels, Sint64 frames, float* out)
{
    int coefficient1[kMaxChannels], coefficient2[kMaxChannels];
    Sint64 delta[kMaxChannels];
    int sample1[kMaxChannels], sample2[kMaxChannels];
    for (int c = 0; c < channels; ++c) {
        const int predictor = block[c];
        if (predictor >= kPredictors)
            return false;
        coefficient1[c] = kCoefficients[predictor][0];
        coefficient2[c] = kCoefficients[predictor][1];
        delta[c] = Sint16(le16(block + channels + 2 * c));
        sample1[c] = Sint16(le16(block + 3 * channels + 2 * c));
        sample2[c] = Sint16(le16(block + 5 * channels + 2 * c));
        out[c] = float(sample2[c]) / 32768.0f;
        out[channels + c] = float(sample1[c]) / 32768.0f;
    }
    // Each byte holds two codes, the high nibble first; channels take turns code by code.
    const Uint8* codes = block + kHeaderBytesPerChannel * channels;
    const Sint64 count = (frames - kHeaderFrames) * channels;
    for (Sint64 i = 0; i < count; ++i) {
        const int c = int(i % channels);
        const int code = i % 2 == 0 ? codes[i / 2] >> 4 : codes[i / 2] & 0x0F;
        const int signedCode = code >= 8 ? code - 16 : code;
        // An arithmetic shift, not a division: the two round negative predictions differently.
        const Sint64 predicted = (sample1[c] * coefficient1[c] + sample2[c] * coefficient2[c]) >> 8;
        sample2[c] = sample1[c];
        sample1[c] = int(std::clamp<Sint64>(predicted + signedCode * delta[c], -32768, 32767));
        delta[c] = std::clamp<Sint64>((kAdaptation[code] * delta[c]) >> 8, kMinDelta, kMaxDelta);
        out[kHeaderFrames * channels + i] = float(sample1[c]) / 32768.0f;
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

std::vector<float> msAdpcmPartialBlock(const IoView& view, Sint64 wholeFrames, int channels)
{
    const Sint64 startedAt = SDL_TellIO(view.io);
    WavLayout wav;
    const bool found = readLayout(view, wav);
    std::vector<float> frames;
    const Sint64 headerBytes = Sint64(kHeaderBytesPerChannel) * channels;
    // The blocks must be the ones libsndfile decoded: as many whole ones as the data holds, each the
    // length fmt gives.
    if (!found || wav.formatTag != kFormatMsAdpcm || wav.channels != channels || channels > kMaxChannels
        || wav.blockAlign < headerBytes || wav.samplesPerBlock <= kHeaderFrames
        || wholeFrames != wav.dataBytes / wav.blockAlign * wav.samplesPerBlock) {
        SDL_SeekIO(view.io, startedAt, SDL_IO_SEEK_SET);
        return frames;
    }
    const Sint64 partialBytes = wav.dataBytes % wav.blockAlign;
    Sint64 count = 0;
    if (partialBytes >= headerBytes) {
        count = std::min(wav.samplesPerBlock, kHeaderFrames + (partialBytes - headerBytes) * 2 / channels);
        if (wav.factFrames >= 0)
            count = std::min(count, wav.factFrames - wholeFrames);
    }
    std::vector<Uint8> block(size_t(std::max<Sint64>(partialBytes, 0)));
    if (count > 0 && readAt(view, wav.dataOffset + wav.dataBytes - partialBytes, block.data(), block.size())) {
        // The header's two frames come out together, whatever count the fact chunk leaves.
        frames.resize(size_t(std::max<Sint64>(count, kHeaderFrames)) * size_t(channels));
        if (decodeBlock(block.data(), channels, std::max<Sint64>(count, kHeaderFrames), frames.data()))
            frames.resize(size_t(count) * size_t(channels));
        else
            frames.clear();
    }
    SDL_SeekIO(view.io, startedAt, SDL_IO_SEEK_SET);
    return frames;
}

std::unique_ptr<Source> followedBy(
    std::unique_ptr<Source> head, Sint64 headFrames, std::vector<float> tail, int channels)
{
    return std::make_unique<FollowedSource>(std::move(head), headFrames, std::move(tail), channels);
}

} // namespace mixer
