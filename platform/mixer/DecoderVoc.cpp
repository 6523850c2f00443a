// Creative Voice files: a 26-byte header, then typed blocks. A sound starts in one block and may go on
// in continuation blocks, with silence, markers and text between them. Every block that holds frames is
// listed at open, so that a seek lands on its frame without reading the blocks before it.
#include "mixer/DecoderPrivate.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mixer {

namespace {

constexpr char kMagic[] = "Creative Voice File\x1A";
constexpr size_t kMagicBytes = sizeof(kMagic) - 1;
constexpr Sint64 kHeaderBytes = 26;
constexpr int kKnownMajorVersion = 1; // 1.10 and 1.20 share one block layout
constexpr Sint64 kBlockHeaderBytes = 4; // type, then a 24-bit length (the terminator has none)
constexpr size_t kMaxBlockFields = 12; // a new sound block's own fields, the longest
constexpr int kMaxChannels = 8;
constexpr size_t kChunkFrames = 2048; // per pass over the byte buffer, which stays in the first-level cache

constexpr const char* kTextVersion = "VOC version %d.%02d is not one this reader knows";
constexpr const char* kTextCodec = "VOC sound in codec %d (%d bits) is not supported: only 8-bit unsigned, 16-bit "
                                   "signed, A-law and mu-law sound plays";
constexpr const char* kTextRate = "VOC sound at %d Hz is out of range";
constexpr const char* kTextChannels = "VOC sound in %d channels is out of range";
constexpr const char* kTextFormatChange = "VOC sound changes partway from %d Hz, channel count %d, to %d Hz, channel "
                                          "count %d: it cannot play as one sound";
constexpr const char* kTextOrphan = "VOC sound continues in a block before any block starts it";
constexpr const char* kTextShortBlock = "VOC block of type %d is %d bytes, shorter than its own fields";
constexpr const char* kTextNoSound = "VOC file holds no sound block";
constexpr const char* kTextStrayBlock = "VOC sound ends at byte %lld: what follows is a block of type %d and %d bytes, "
                                        "shorter than its own fields";

enum BlockType : Uint8 {
    kTerminator = 0,
    kSoundData = 1, // a time constant and a codec, then sound
    kSoundContinues = 2, // more sound in the format before it
    kSilence = 3,
    kMarker = 4,
    kText = 5,
    kRepeatStart = 6,
    kRepeatEnd = 7,
    kExtended = 8, // rate, codec and channels for the sound data block after it
    kNewSoundData = 9, // rate, bits, channels and codec, then sound
};

// The fields each block type holds before its sound (only those this reader uses).
constexpr int kSoundDataFields = 2;
constexpr int kSilenceFields = 3;
constexpr int kExtendedFields = 4;
constexpr int kNewSoundDataFields = 12;
// One writer counts a 16-bit new sound block 8 bytes short and writes the terminator after its true end.
constexpr Sint64 kShortCountBytes = 8;

// Codec numbers, shared by every block type that names one.
constexpr int kCodecPcm = 0; // 8-bit unsigned; in a new sound block, what its bits say
constexpr int kCodecSigned16 = 4;
constexpr int kCodecALaw = 6;
constexpr int kCodecMuLaw = 7;

enum class Encoding : Uint8 { Silence, Unsigned8, Signed16, ALaw, MuLaw };

int bytesPerSample(Encoding encoding) { return encoding == Encoding::Signed16 ? 2 : 1; }

// A time constant's rate: 256 less the constant is the period in microseconds.
int rateOfTimeConstant(int constant) { return 1000000 / (256 - constant); }

// The 16-bit values G.711 expands its codes to, as fractions of full scale.
std::array<float, 256> aLawTable()
{
    std::array<float, 256> table {};
    for (int code = 0; code < 256; ++code) {
        const int v = code ^ 0x55;
        const int segment = (v & 0x70) >> 4;
        int magnitude = (v & 0x0F) << 4;
        magnitude += segment == 0 ? 8 : 0x108;
        if (segment > 1)
            magnitude <<= segment - 1;
        table[size_t(code)] = float((v & 0x80) ? magnitude : -magnitude) / 32768.0f;
    }
    return table;
}

std::array<float, 256> muLawTable()
{
    constexpr int kBias = 0x84;
    std::array<float, 256> table {};
    for (int code = 0; code < 256; ++code) {
        const int v = ~code & 0xFF;
        const int magnitude = ((((v & 0x0F) << 3) + kBias) << ((v & 0x70) >> 4)) - kBias;
        table[size_t(code)] = float((v & 0x80) ? -magnitude : magnitude) / 32768.0f;
    }
    return table;
}

void toFloat(Encoding encoding, const Uint8* in, float* out, size_t samples)
{
    static const std::array<float, 256> aLaw = aLawTable();
    static const std::array<float, 256> muLaw = muLawTable();
    switch (encoding) {
    case Encoding::Silence:
        std::fill(out, out + samples, 0.0f);
        break;
    case Encoding::Unsigned8:
        for (size_t i = 0; i < samples; ++i)
            out[i] = float(int(in[i]) - 128) / 128.0f;
        break;
    case Encoding::Signed16:
        // Whole 16-bit loads, which the compiler turns into vector conversions; byte by byte it does not.
        for (size_t i = 0; i < samples; ++i) {
            Uint16 v;
            memcpy(&v, in + 2 * i, sizeof(v));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            v = Uint16(v << 8 | v >> 8);
#endif
            out[i] = float(Sint16(v)) / 32768.0f;
        }
        break;
    case Encoding::ALaw:
        for (size_t i = 0; i < samples; ++i)
            out[i] = aLaw[in[i]];
        break;
    case Encoding::MuLaw:
        for (size_t i = 0; i < samples; ++i)
            out[i] = muLaw[in[i]];
        break;
    }
}

// A run of frames: the sound bytes of one block, or one silence.
struct Block {
    Sint64 offset = 0; // of its first byte, from the view's base; unused for silence
    Sint64 first = 0; // its first frame in the whole sound
    Sint64 frames = 0; // a silence holds its own samples until the sound's rate is known
    int silenceRate = 0;
    Encoding encoding = Encoding::Silence;
};

struct SoundFormat {
    int rate = 0;
    int channels = 0;
    Encoding encoding = Encoding::Silence;
    int codec = kCodecPcm;
    int bits = 0;
};

// The blocks of one file, read from the header on. Each step either goes on, ends the listing (the
// terminator, or data cut short) or refuses the file with SDL's error set.
class BlockList
{
public:
    enum class Step { Next, End, Refused };

    std::vector<Block> blocks;
    int rate = 0; // the sound's, from its first sound block; every later one must agree
    int channels = 0;

    BlockList(SDL_IOStream* io, Sint64 base, Sint64 size)
        : m_io(io)
        , m_base(base)
        , m_size(size)
    {
    }

    Step readBlock(Sint64& at);
    // Gives each silence its length at the sound's rate and numbers the frames; the total.
    Sint64 finish();

private:
    Step soundStarts(const SoundFormat& format, Sint64 offset, Sint64 bytes);
    void addSound(Sint64 offset, Sint64 bytes);
    Step blockFields(Uint8 type, const Uint8* fields, Sint64 dataAt, Sint64 held, Sint64& length);
    Sint64 newSoundBytes(const SoundFormat& format, Sint64 dataAt, Sint64 held, Sint64& length);
    bool readAt(Sint64 at, Uint8* to, size_t bytes);

    SDL_IOStream* m_io;
    Sint64 m_base;
    Sint64 m_size;
    bool m_started = false;
    Encoding m_encoding = Encoding::Silence; // the latest sound block's: continuations go on in it
    bool m_extended = false; // an extended block waits for the sound data block it describes
    bool m_endsStream = false; // the block read now ends, whole, where the stream does
    bool m_first = true; // the block read now is the file's first
    SoundFormat m_extendedFormat;
};

// A codec and bit width to an encoding this reader plays; false with the reason set.
bool encodingOf(SoundFormat& format)
{
    switch (format.codec) {
    case kCodecPcm:
        // A new sound block says its width; 16 bits under this codec are signed, as under codec 4.
        if (format.bits == 0 || format.bits == 8) {
            format.encoding = Encoding::Unsigned8;
            return true;
        }
        if (format.bits == 16) {
            format.encoding = Encoding::Signed16;
            return true;
        }
        break;
    // A width that contradicts the codec leaves the sample size unknown: either reading would be noise.
    case kCodecSigned16:
        if (format.bits == 0 || format.bits == 16) {
            format.encoding = Encoding::Signed16;
            return true;
        }
        break;
    case kCodecALaw:
    case kCodecMuLaw:
        if (format.bits == 0 || format.bits == 8) {
            format.encoding = format.codec == kCodecALaw ? Encoding::ALaw : Encoding::MuLaw;
            return true;
        }
        break;
    default:
        break;
    }
    SDL_SetError(kTextCodec, format.codec, format.bits);
    return false;
}

BlockList::Step BlockList::soundStarts(const SoundFormat& format, Sint64 offset, Sint64 bytes)
{
    SoundFormat known = format;
    if (!encodingOf(known))
        return Step::Refused;
    if (known.rate < 1 || known.rate > kMaxSampleRate) {
        SDL_SetError(kTextRate, known.rate);
        return Step::Refused;
    }
    if (known.channels < 1 || known.channels > kMaxChannels) {
        SDL_SetError(kTextChannels, known.channels);
        return Step::Refused;
    }
    // One sound plays at one rate in one channel count; the encoding may change from block to block.
    if (m_started && (known.rate != rate || known.channels != channels)) {
        SDL_SetError(kTextFormatChange, rate, channels, known.rate, known.channels);
        return Step::Refused;
    }
    m_started = true;
    rate = known.rate;
    channels = known.channels;
    m_encoding = known.encoding;
    addSound(offset, bytes);
    return Step::Next;
}

bool BlockList::readAt(Sint64 at, Uint8* to, size_t bytes)
{
    return SDL_SeekIO(m_io, m_base + at, SDL_IO_SEEK_SET) == m_base + at && SDL_ReadIO(m_io, to, bytes) == bytes;
}

// The sound bytes of a new sound block, whose fields are read, where two writers' counts are known to be
// off; `length` becomes what the block spans in the file.
Sint64 BlockList::newSoundBytes(const SoundFormat& format, Sint64 dataAt, Sint64 held, Sint64& length)
{
    const Sint64 bytes = held - kNewSoundDataFields;
    // A mono A-law or mu-law file of this one block, which runs to the end of the file: libsndfile
    // writes it so, counting the terminator into the block. The zero there is that terminator; played
    // it would be a click (near full scale in mu-law). Every other layout keeps its last byte.
    Uint8 last = 1;
    if (m_first && m_endsStream && format.channels == 1 && (format.codec == kCodecALaw || format.codec == kCodecMuLaw)
        && bytes > 0 && readAt(dataAt + held - 1, &last, 1) && last == kTerminator)
        return bytes - 1;
    // A 16-bit block counted 8 bytes short, as sox writes it: its sound goes on for those bytes and the
    // terminator after them ends the file. They are taken as sound unless they read as one whole block
    // (a type, then a length of 4).
    Uint8 after[kShortCountBytes + 1];
    const Sint64 end = dataAt + length;
    if (format.bits == 16 && held == length && end + Sint64(sizeof(after)) == m_size
        && readAt(end, after, sizeof(after)) && after[kShortCountBytes] == kTerminator
        && !(after[0] != kTerminator && le24(after + 1) == kShortCountBytes - kBlockHeaderBytes)) {
        length += kShortCountBytes;
        return bytes + kShortCountBytes;
    }
    return bytes;
}

// Bytes past the block's last whole frame belong to no frame and are left out.
void BlockList::addSound(Sint64 offset, Sint64 bytes)
{
    const Sint64 frames = bytes / (Sint64(bytesPerSample(m_encoding)) * channels);
    if (frames > 0)
        blocks.push_back({ offset, 0, frames, 0, m_encoding });
}

// `fields` holds the block's first bytes, as many of its fields as its type has; `held` is what of
// its `length` the stream holds.
BlockList::Step BlockList::blockFields(Uint8 type, const Uint8* fields, Sint64 dataAt, Sint64 held, Sint64& length)
{
    switch (type) {
    case kSoundData: {
        SoundFormat format;
        if (m_extended) {
            format = m_extendedFormat; // the block's own time constant and codec give way to it
            m_extended = false;
        } else {
            format.rate = rateOfTimeConstant(fields[0]);
            format.channels = 1;
            format.codec = fields[1];
        }
        return soundStarts(format, dataAt + kSoundDataFields, held - kSoundDataFields);
    }
    case kNewSoundData: {
        SoundFormat format;
        format.rate = int(std::min<Uint32>(le32(fields), INT32_MAX));
        format.bits = fields[4];
        format.channels = fields[5];
        format.codec = le16(fields + 6);
        return soundStarts(format, dataAt + kNewSoundDataFields, newSoundBytes(format, dataAt, held, length));
    }
    case kSoundContinues:
        if (!m_started) {
            SDL_SetError("%s", kTextOrphan);
            return Step::Refused;
        }
        addSound(dataAt, held);
        return Step::Next;
    case kSilence:
        blocks.push_back({ 0, 0, Sint64(le16(fields)) + 1, rateOfTimeConstant(fields[2]), Encoding::Silence });
        return Step::Next;
    case kExtended: {
        // The constant counts in 1/256 microseconds, over every channel's samples.
        const int stereo = fields[3] ? 2 : 1;
        m_extended = true;
        m_extendedFormat = SoundFormat {};
        m_extendedFormat.rate = int(256000000 / ((65536 - Sint64(le16(fields))) * stereo));
        m_extendedFormat.channels = stereo;
        m_extendedFormat.codec = fields[2];
        return Step::Next;
    }
    default:
        // Markers and text mean nothing to playback. Repeats play once: a count of 0xFFFF repeats
        // forever, which a sound of known length cannot, and loops are the mixer's to give.
        return Step::Next;
    }
}

BlockList::Step BlockList::readBlock(Sint64& at)
{
    Uint8 head[kBlockHeaderBytes + kMaxBlockFields] {};
    if (SDL_SeekIO(m_io, m_base + at, SDL_IO_SEEK_SET) != m_base + at)
        return Step::End;
    const Sint64 got = Sint64(SDL_ReadIO(m_io, head, sizeof(head)));
    if (got < 1 || head[0] == kTerminator)
        return Step::End;
    if (got < kBlockHeaderBytes)
        return Step::End; // cut inside the block's header
    const Uint8 type = head[0];
    Sint64 length = le24(head + 1);
    const Sint64 dataAt = at + kBlockHeaderBytes;
    const Sint64 held = std::min(length, m_size - dataAt);
    int fields = 0;
    if (type == kSoundData)
        fields = kSoundDataFields;
    else if (type == kNewSoundData)
        fields = kNewSoundDataFields;
    else if (type == kSilence)
        fields = kSilenceFields;
    else if (type == kExtended)
        fields = kExtendedFields;
    if (length < fields) {
        // Past the sound's start this is no block at all but stray bytes: the sound ends before them.
        if (m_started) {
            decoderWarning(kTextStrayBlock, static_cast<long long>(at), int(type), int(length));
            return Step::End;
        }
        SDL_SetError(kTextShortBlock, int(type), int(length));
        return Step::Refused;
    }
    if (held < fields)
        return Step::End; // cut inside the block's fields
    m_endsStream = held == length && dataAt + length == m_size;
    const Step step = blockFields(type, head + kBlockHeaderBytes, dataAt, held, length);
    m_first = false;
    at = dataAt + length;
    // A block the stream cuts short plays what it holds, and is the last.
    return step == Step::Next && held < length ? Step::End : step;
}

Sint64 BlockList::finish()
{
    Sint64 total = 0;
    size_t kept = 0;
    for (Block block : blocks) {
        if (block.encoding == Encoding::Silence) {
            // Its samples last as long at the sound's rate, rounded to the nearest frame.
            const Sint64 rateFrom = block.silenceRate;
            block.frames = (block.frames * rate + rateFrom / 2) / rateFrom;
            if (block.frames == 0)
                continue;
        }
        block.first = total;
        total += block.frames;
        blocks[kept++] = block;
    }
    blocks.resize(kept);
    return total;
}

class VocSource final : public Source
{
public:
    VocSource(std::unique_ptr<IoView> view, std::vector<Block> blocks, int channels, Sint64 total)
        : m_view(std::move(view))
        , m_blocks(std::move(blocks))
        , m_channels(size_t(channels))
        , m_total(total)
    {
    }

    size_t read(float* out, size_t frames) override
    {
        size_t done = 0;
        while (done < frames && m_block < m_blocks.size()) {
            const Block& block = m_blocks[m_block];
            const size_t n
                = size_t(std::min<Sint64>(Sint64(std::min(frames - done, kChunkFrames)), block.frames - m_inBlock));
            if (!decode(block, n, out + done * m_channels))
                break; // the stream failed under the listed blocks: the sound ends here
            done += n;
            m_inBlock += Sint64(n);
            if (m_inBlock == block.frames) {
                ++m_block;
                m_inBlock = 0;
            }
        }
        return done;
    }

    bool seek(Sint64 frame) override
    {
        if (frame < 0 || frame > m_total)
            return false;
        // The first block that ends past the frame holds it; none does at the very end.
        const auto holding = std::partition_point(m_blocks.begin(), m_blocks.end(),
            [frame](const Block& block) { return block.first + block.frames <= frame; });
        m_block = size_t(holding - m_blocks.begin());
        m_inBlock = holding == m_blocks.end() ? 0 : frame - holding->first;
        return true;
    }

private:
    bool decode(const Block& block, size_t frames, float* out)
    {
        const size_t samples = frames * m_channels;
        if (block.encoding == Encoding::Silence) {
            toFloat(Encoding::Silence, nullptr, out, samples);
            return true;
        }
        const size_t bytes = samples * size_t(bytesPerSample(block.encoding));
        const Sint64 at = m_view->base + block.offset + m_inBlock * Sint64(bytes / frames);
        if (at != m_ioAt && SDL_SeekIO(m_view->io, at, SDL_IO_SEEK_SET) != at) {
            m_ioAt = -1;
            return false;
        }
        m_bytes.resize(bytes);
        if (SDL_ReadIO(m_view->io, m_bytes.data(), bytes) != bytes) {
            m_ioAt = -1;
            return false;
        }
        m_ioAt = at + Sint64(bytes);
        toFloat(block.encoding, m_bytes.data(), out, samples);
        return true;
    }

    std::unique_ptr<IoView> m_view;
    std::vector<Block> m_blocks;
    size_t m_channels;
    Sint64 m_total;
    size_t m_block = 0; // the block that holds the next frame
    Sint64 m_inBlock = 0; // its frames already read
    Sint64 m_ioAt = -1; // where the stream stands, when this source put it there
    std::vector<Uint8> m_bytes;
};

} // namespace

Probe openVoc(std::unique_ptr<IoView>& view, Opened& out)
{
    Uint8 header[kHeaderBytes];
    if (SDL_ReadIO(view->io, header, sizeof(header)) != sizeof(header) || memcmp(header, kMagic, kMagicBytes) != 0)
        return Probe::NotMine;
    const int version = le16(header + 22);
    if (version >> 8 != kKnownMajorVersion) {
        SDL_SetError(kTextVersion, version >> 8, version & 0xFF);
        return Probe::Refused;
    }
    // The checksum after the version is not checked: files with a wrong one play elsewhere. An offset
    // inside the header itself is a writer's slip; the blocks start where the header ends.
    Sint64 at = std::max<Sint64>(le16(header + 20), kHeaderBytes);
    BlockList list(view->io, view->base, view->size());
    for (;;) {
        const BlockList::Step step = list.readBlock(at);
        if (step == BlockList::Step::Refused)
            return Probe::Refused;
        if (step == BlockList::Step::End)
            break;
    }
    if (list.channels == 0) {
        SDL_SetError("%s", kTextNoSound);
        return Probe::Refused;
    }
    const Sint64 total = list.finish();
    out.spec = { SDL_AUDIO_F32, list.channels, list.rate };
    out.frames = total;
    out.decoder = "VOC";
    out.source = std::make_unique<VocSource>(std::move(view), std::move(list.blocks), list.channels, total);
    return Probe::Opened;
}

} // namespace mixer
