// The tool box's number and codec side: random generators, CRC-32, the xxHash wrappers, XOR, Base64,
// zlib and rounding. Files, paths and strings are in ToolFiles.cpp.
#include "core/ToolPrivate.h"

#include "Log.h"

#include <SDL3/SDL_timer.h>

#define XXH_STATIC_LINKING_ONLY // the XXH32 state's size, so the engine can allocate it
#include <xxhash.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <unistd.h>

namespace Tolvanex {

// The build stops here if the xxhash header reports a different size for the streaming state that
// xxHashInit allocates through CMem.
static_assert(sizeof(XXH32_state_t) == 48, "the XXH32 streaming state is 48 bytes");

// ---------------------------------------------------------------------------------------------------
// Generator steps

void fillSeedWords(uint32_t seed, uint32_t* words, uint32_t count)
{
    // Needs count of at least 3. With seed 0, words 0 to 2 are 0, kGoldenRatio32 and twice that,
    // and word 3 is 0 ^ kGoldenRatio32 ^ kGoldenRatio32 ^ 3 = 3.
    words[0] = seed;
    words[1] = seed + kGoldenRatio32;
    words[2] = seed + 0x3C6EF372u; // 2 * kGoldenRatio32, modulo 2^32
    for (uint32_t n = 3; n < count; ++n)
        words[n] = words[n - 3] ^ words[n - 2] ^ kGoldenRatio32 ^ n;
}

// Refills the lag table only; the carry keeps whatever value the generator already had.
void MWCState::seed(uint32_t seedValue)
{
    fillSeedWords(seedValue, q, kMWCLag);
    // Set to the last slot so that the first next() wraps round and reads q[0].
    index = kMWCLag - 1;
}

uint32_t MWCState::next()
{
    // The mask works because kMWCLag is a power of two: index 4095 becomes 0.
    index = (index + 1) & (kMWCLag - 1);
    // A word below 2^32 times the multiplier, plus a 32-bit carry, stays far below 2^64, so the
    // product cannot overflow.
    const uint64_t t = uint64_t(q[index]) * kMWCMultiplier + carry;
    carry = uint32_t(t >> 32);
    // The complementary step stores the low half subtracted from a fixed constant rather than the
    // low half itself.
    q[index] = 0xFFFFFFFEu - uint32_t(t);
    return q[index];
}

uint32_t wellStep(uint32_t& index, uint32_t* s)
{
    // The caller's index may hold any value; masking keeps it inside the 16 state words.
    uint32_t k = index & (kWELLWords - 1);
    const uint32_t a = s[k];
    const uint32_t c13 = s[(k + 13) & 15];
    const uint32_t c9 = s[(k + 9) & 15];
    const uint32_t b = a ^ (a << 16) ^ c13 ^ (c13 << 15);
    const uint32_t c = c9 ^ (c9 >> 11);
    s[k] = b ^ c;
    const uint32_t d = (b ^ c) ^ (((b ^ c) << 5) & 0xDA442D20u);
    // Adding 15 modulo 16 steps back one word (k = 0 becomes 15). The next call starts from that
    // word.
    k = (k + 15) & 15;
    const uint32_t a2 = s[k];
    s[k] = a2 ^ b ^ d ^ (a2 << 2) ^ (b << 18) ^ (c << 28);
    index = k;
    return s[k];
}

// The output comes from the state before it advances, so the first draw after seeding reflects the
// seeded state.
uint32_t pcgStep(unsigned long long& state, unsigned long long inc)
{
    const unsigned long long old = state;
    state = old * kPCGMultiplier + inc;
    const uint32_t x = uint32_t(((old >> 18) ^ old) >> 27);
    const uint32_t r = uint32_t(old >> 59);
    // Rotates x right by the top five bits of the old state. Masking with 31 turns r = 0 into a
    // shift by 0, because a shift by 32 would be undefined.
    return (x >> r) | (x << ((32 - r) & 31));
}

// ---------------------------------------------------------------------------------------------------
// Private state

Tool::PIMPL::PIMPL() : ownerThread(std::this_thread::get_id()), base64Alphabet(kBase64Alphabet)
{
    // Eight rows of 256 words, 8192 bytes, built once and freed by the destructor.
    crcTable = static_cast<uint32_t*>(CMem::alloc(kCRCSlices * 256 * sizeof(uint32_t), MM_TVZ));
    if (!crcTable)
        Internal::fatalError("Out of memory for Tool allocation.");
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ kCRC32Polynomial : c >> 1;
        crcTable[n] = c;
    }
    for (size_t k = 1; k < kCRCSlices; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t prev = crcTable[(k - 1) * 256 + n];
            // Row k is row k-1 pushed through one more zero byte, so a byte at distance k from the
            // end of an 8-byte block can be looked up directly.
            crcTable[k * 256 + n] = crcTable[prev & 0xFFu] ^ (prev >> 8);
        }
    }
    // Every byte starts as -1 (not Base64); the loop below then overwrites only the alphabet's
    // characters.
    std::memset(base64Values, -1, sizeof(base64Values));
    for (size_t i = 0; i < base64Alphabet.size(); ++i)
        base64Values[static_cast<unsigned char>(base64Alphabet[i])] = int8_t(i);
}

Tool::PIMPL::~PIMPL()
{
    CMem::free(crcTable);
}

// ---------------------------------------------------------------------------------------------------
// Construction and information

Tool::Tool() : m_priv(new (std::nothrow) PIMPL())
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Tool allocation.");
    // Seeds come from the millisecond clock, so two tool boxes made in the same millisecond draw
    // the same MWC and WELL sequences. PCG also differs by the object's address.
    m_priv->mwc.seed(uint32_t(SDL_GetTicks()));
    // XOR with the spread constant keeps the shared generator's sequence apart from the game's,
    // even though both read the same tick.
    m_priv->mwcShared.seed(uint32_t(SDL_GetTicks()) ^ kGoldenRatio32);
    fillSeedWords(uint32_t(SDL_GetTicks()), m_priv->well, kWELLWords);
    m_priv->wellIndex = 0;
    // The tool box's address selects the PCG sequence, and the tick count gives the starting
    // state.
    randSeedPCG(SDL_GetTicks(), reinterpret_cast<uintptr_t>(this));
}

Tool::~Tool()
{
    delete m_priv;
}

// The level argument is ignored. It returns true even when there is no log to write to.
bool Tool::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "\n[Tool Interface] Info:\n");
    log->setPrefix("|");
    log->pushIndent(2);
    log->msg(LL_INFO, "- Nothing to display\n");
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Random generators

void Tool::randSeedMWC(unsigned seed)
{
    PIMPL& p = *m_priv;
    // Seeding from another thread reseeds only the shared generator and leaves the game's sequence
    // as it was.
    if (p.onOwnerThread()) {
        p.mwc.seed(seed);
        return;
    }
    Internal::SpinGuard guard(p.mwcSharedLock);
    p.mwcShared.seed(seed);
}

unsigned Tool::randMWC()
{
    PIMPL& p = *m_priv;
    if (p.onOwnerThread())
        return p.mwc.next();
    Internal::SpinGuard guard(p.mwcSharedLock);
    return p.mwcShared.next();
}

double Tool::randRealMWC()
{
    // Maps a draw into [0, 1]: 0 gives 0.0, and 0xFFFFFFFF gives 1.0.
    return double(randMWC()) * kRealScale;
}

void Tool::randSeedWELL(unsigned seed, unsigned* state)
{
    // With a caller's state, the caller's own index is not reset here. The array must hold
    // kWELLWords (16) words.
    if (state) {
        fillSeedWords(seed, state, kWELLWords);
        return;
    }
    fillSeedWords(seed, m_priv->well, kWELLWords);
    m_priv->wellIndex = 0;
}

unsigned Tool::randWELL(unsigned* index, unsigned* state)
{
    // Index and state are chosen independently, each falling back to the tool box's own when null.
    return wellStep(index ? *index : m_priv->wellIndex, state ? state : m_priv->well);
}

double Tool::randRealWELL(unsigned* index, unsigned* state)
{
    return double(randWELL(index, state)) * kRealScale;
}

void Tool::randSeedPCG(unsigned long long initState, unsigned long long initSeq, unsigned long long* state,
    unsigned long long* inc)
{
    // Either pointer may be null, and each then falls back to the tool box's own state or
    // increment.
    unsigned long long& s = state ? *state : m_priv->pcgState;
    unsigned long long& i = inc ? *inc : m_priv->pcgInc;
    s = 0;
    // Shifting left and setting bit 0 always makes the increment odd; initSeq 0 gives increment 1.
    i = (initSeq << 1) | 1u;
    // Stepping once before and once after adding initState mixes the seed into the state, so
    // nearby seeds do not give nearby first outputs.
    pcgStep(s, i);
    s += initState;
    pcgStep(s, i);
}

unsigned Tool::randPCG(unsigned long long* state, unsigned long long* inc)
{
    unsigned long long& s = state ? *state : m_priv->pcgState;
    return pcgStep(s, inc ? *inc : m_priv->pcgInc);
}

double Tool::randRealPCG()
{
    // Always draws from the tool box's own PCG state, unlike randPCG.
    return double(pcgStep(m_priv->pcgState, m_priv->pcgInc)) * kRealScale;
}

// ---------------------------------------------------------------------------------------------------
// Checksums and hashes

unsigned Tool::CRC32(const void* data, size_t len, unsigned crc)
{
    // An empty or null buffer returns crc unchanged, so chained calls may pass empty pieces.
    if (len == 0 || !data)
        return crc;
    const uint32_t* t = m_priv->crcTable;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Inverting on entry and again on return lets the result of one call seed the next: CRC32(b,
    // nb, CRC32(a, na, 0)) equals the CRC of a followed by b.
    uint32_t c = ~uint32_t(crc);
    // Eight bytes a step through the sliced tables (little-endian words), then byte by byte.
    for (; len >= 8; bytes += 8, len -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, bytes, 4);
        std::memcpy(&hi, bytes + 4, 4);
        // le32toh gives the same byte order on any host. The running CRC is folded into the first
        // four bytes only, as the byte-wise loop would do.
        lo = le32toh(lo) ^ c;
        hi = le32toh(hi);
        // The first byte of the block has seven bytes after it, so it uses row 7, and the last
        // byte uses row 0.
        c = t[7 * 256 + (lo & 0xFF)] ^ t[6 * 256 + ((lo >> 8) & 0xFF)] ^ t[5 * 256 + ((lo >> 16) & 0xFF)]
            ^ t[4 * 256 + (lo >> 24)] ^ t[3 * 256 + (hi & 0xFF)] ^ t[2 * 256 + ((hi >> 8) & 0xFF)]
            ^ t[1 * 256 + ((hi >> 16) & 0xFF)] ^ t[hi >> 24];
    }
    // Covers the 0 to 7 bytes left over after the 8-byte steps.
    for (; len > 0; ++bytes, --len)
        c = t[(c ^ *bytes) & 0xFFu] ^ (c >> 8);
    return ~c;
}

// Returns 0 on any failure, which cannot be told apart from a real CRC of 0. An empty file also
// gives 0.
unsigned Tool::CRC32(const string& path)
{
    if (path.empty())
        return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    void* buffer = CMem::alloc(kCRCFileBlock, MM_TVZ);
    if (!buffer) {
        ::close(fd);
        return 0;
    }
    uint32_t crc = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, kCRCFileBlock);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // Each block's result seeds the next block, using the chaining described above.
        crc = CRC32(buffer, size_t(got), crc);
    }
    CMem::free(buffer);
    ::close(fd);
    return ok ? crc : 0;
}

unsigned Tool::xxHash(const void* data, size_t len, unsigned seed)
{
    return XXH32(data, len, seed);
}

void* Tool::xxHashInit(unsigned seed)
{
    // Allocated through CMem, so it must be released with xxHashEnd and never with
    // XXH32_freeState.
    auto* state = static_cast<XXH32_state_t*>(CMem::alloc(sizeof(XXH32_state_t), MM_TVZ));
    if (!state)
        return nullptr;
    XXH32_reset(state, seed);
    return state;
}

int Tool::xxHashUpdate(void* state, const void* data, size_t len)
{
    if (!state || (!data && len > 0))
        return -1;
    return XXH32_update(static_cast<XXH32_state_t*>(state), data, len) == XXH_OK ? 0 : -1;
}

unsigned Tool::xxHashDigest(void* state)
{
    // A null state gives 0, which is also a possible hash. Digesting leaves the state usable for
    // further updates.
    return state ? XXH32_digest(static_cast<XXH32_state_t*>(state)) : 0;
}

int Tool::xxHashEnd(void* state)
{
    // Frees the block from xxHashInit. The result is always 0.
    CMem::free(state);
    return 0;
}

unsigned long long Tool::xxHash3(const void* data, size_t len, unsigned long long seed)
{
    return XXH3_64bits_withSeed(data, len, seed);
}

void* Tool::xxHash3Init(unsigned long long seed)
{
    // Unlike the 32-bit state, this one comes from xxhash's own allocator, so only xxHash3End may
    // release it.
    XXH3_state_t* state = XXH3_createState();
    if (!state)
        return nullptr;
    // A failed reset frees the state at once, so the caller gets null and has nothing to release.
    if (XXH3_64bits_reset_withSeed(state, seed) != XXH_OK) {
        XXH3_freeState(state);
        return nullptr;
    }
    return state;
}

int Tool::xxHash3Update(void* state, const void* data, size_t len)
{
    if (!state || (!data && len > 0))
        return -1;
    return XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, len) == XXH_OK ? 0 : -1;
}

unsigned long long Tool::xxHash3Digest(void* state)
{
    return state ? XXH3_64bits_digest(static_cast<XXH3_state_t*>(state)) : 0;
}

int Tool::xxHash3End(void* state)
{
    if (state)
        XXH3_freeState(static_cast<XXH3_state_t*>(state));
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Codecs

int Tool::XOR(void* data, size_t len, unsigned char value)
{
    // A null buffer is ignored, and the result is 0 in every case.
    if (!data)
        return 0;
    auto* bytes = static_cast<unsigned char*>(data);
    // Multiplying repeats the value in every byte: 0x5A becomes 0x5A5A5A5A5A5A5A5A.
    const uint64_t pattern = 0x0101010101010101ull * value;
    size_t n = 0;
    // memcpy in and out avoids unaligned 64-bit access. Writing n + 8 <= len avoids the underflow
    // that len - 8 would have for short buffers. Applying XOR twice with the same value restores
    // the data.
    for (; n + sizeof(uint64_t) <= len; n += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, bytes + n, sizeof word);
        word ^= pattern;
        std::memcpy(bytes + n, &word, sizeof word);
    }
    for (; n < len; ++n)
        bytes[n] ^= value;
    return 0;
}

namespace {

// What the C library (in the "C" locale the engine keeps) counts as Base64 material: ASCII letters
// and digits, '+' and '/'. Written out, as this runs once or twice for every byte of a tile layer.
bool isBase64Candidate(unsigned char c)
{
    // Setting bit 0x20 folds ASCII capitals onto small letters. No other byte lands in a to z this
    // way, and bytes above 127 stay above it.
    const unsigned char lower = c | 0x20;
    return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

Base64Reader::Base64Reader(const char* text, size_t length, bool clean, const int8_t* values)
    : m_at(text)
    , m_end(text + length)
    , m_values(values)
    , m_clean(clean)
{
}

size_t Base64Reader::read(unsigned char* out, size_t room)
{
    // Bytes of a group held back by the previous call go out first, before any new text is read.
    auto flushHeld = [&](size_t made) {
        while (made < room && m_heldFrom < m_heldTo)
            out[made++] = m_held[m_heldFrom++];
        return made;
    };
    size_t made = flushHeld(0);
    // The loop keeps its state in locals: the bytes it writes could alias the members.
    const char* at = m_at;
    const char* const end = m_end;
    const int8_t* const values = m_values;
    uint32_t group = m_group;
    unsigned collected = m_collected;
    bool holding = m_heldFrom < m_heldTo;
    // A group completed with no room left waits in m_held, and the read ends there.
    while (at != end && !holding) {
        // Whole groups of four alphabet characters in a row, the bulk of any text, go at once.
        while (collected == 0 && end - at >= 4 && room - made >= 3) {
            const auto c0 = static_cast<unsigned char>(at[0]), c1 = static_cast<unsigned char>(at[1]);
            const auto c2 = static_cast<unsigned char>(at[2]), c3 = static_cast<unsigned char>(at[3]);
            // -1 has its sign bit set, so OR-ing the four table values is negative if any
            // character is outside the alphabet.
            if (!isBase64Candidate(c0) || !isBase64Candidate(c1) || !isBase64Candidate(c2) || !isBase64Candidate(c3)
                || (values[c0] | values[c1] | values[c2] | values[c3]) < 0)
                break;
            // "TWFu" gives values 19, 22, 5 and 46, which join to 0x4D616E and decode to "Man".
            const uint32_t whole = uint32_t(values[c0]) << 18 | uint32_t(values[c1]) << 12
                | uint32_t(values[c2]) << 6 | uint32_t(values[c3]);
            out[made] = static_cast<unsigned char>(whole >> 16);
            out[made + 1] = static_cast<unsigned char>(whole >> 8);
            out[made + 2] = static_cast<unsigned char>(whole);
            made += 3;
            at += 4;
        }
        if (at == end)
            break;
        const auto c = static_cast<unsigned char>(*at++);
        // Without clean, the first other byte ends the data. In "TWE=", the '=' stops the read
        // with three characters collected, and the short-group step below yields "Ma".
        if (!isBase64Candidate(c)) {
            if (!m_clean)
                at = end;
            continue;
        }
        const int8_t v = values[c];
        // A character that passes isBase64Candidate but has no value can only come from a table
        // built from an alphabet lacking it.
        if (v < 0) {
            m_valid = false;
            at = end;
            // With collected at 0, the short-group step after the loop emits nothing.
            collected = 0; // nothing more, not even the group begun
            break;
        }
        group = group << 6 | uint32_t(v);
        if (++collected < 4)
            continue;
        if (room - made >= 3) {
            out[made] = static_cast<unsigned char>(group >> 16);
            out[made + 1] = static_cast<unsigned char>(group >> 8);
            out[made + 2] = static_cast<unsigned char>(group);
            made += 3;
        } else {
            m_held[0] = static_cast<unsigned char>(group >> 16);
            m_held[1] = static_cast<unsigned char>(group >> 8);
            m_held[2] = static_cast<unsigned char>(group);
            m_heldFrom = 0;
            m_heldTo = 3;
            made = flushHeld(made);
            holding = true;
        }
        group = 0;
        collected = 0;
    }
    // Three leftover characters shift by 6 into 18 bits and give two bytes. A single character
    // gives none, since 6 bits make no byte.
    if (at == end && collected > 0 && !holding) {
        // A short last group decodes to one byte fewer than it has characters.
        group <<= 6 * (4 - collected);
        m_held[0] = static_cast<unsigned char>(group >> 16);
        m_held[1] = static_cast<unsigned char>(group >> 8);
        m_heldFrom = 0;
        m_heldTo = collected - 1;
        group = 0;
        collected = 0;
        made = flushHeld(made);
    }
    // Only the read position and the partial group are written back; the held bytes were already
    // stored in the members.
    m_at = at;
    m_group = group;
    m_collected = collected;
    return made;
}

bool Tool::decodeBase64(const string& text, string& out, unsigned clean)
{
    Base64Reader reader(text.data(), text.size(), clean != 0, m_priv->base64Values);
    // Room for every group plus a short one: ten characters get 6 + 3 = 9 bytes against at most 7
    // decoded. One read is therefore enough, and nothing stays held.
    out.resize(text.size() / 4 * 3 + 3);
    // Shrinks to what was produced. When the text was invalid, this keeps the bytes decoded before
    // the bad character.
    out.resize(reader.read(reinterpret_cast<unsigned char*>(out.data()), out.size()));
    // The result reports only whether the data was cut short by a character outside the alphabet.
    return reader.valid();
}

bool Tool::decompressZlib(const void* src, int srcLen, void* dst, int dstCapacity, int* producedLen)
{
    if (srcLen < 0 || dstCapacity < 0 || (!src && srcLen > 0) || (!dst && dstCapacity > 0))
        return false;
    // A z_stream rather than uncompress(), so that zlib's own memory is booked to its module.
    z_stream stream {};
    stream.zalloc = zng_alloc;
    stream.zfree = zng_free;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    stream.avail_in = uInt(srcLen);
    Bytef none; // zlib wants somewhere to write even when there is no room: an empty stream fits in 0
    stream.next_out = dstCapacity > 0 ? static_cast<Bytef*>(dst) : &none;
    stream.avail_out = uInt(dstCapacity);
    if (inflateInit(&stream) != Z_OK)
        return false;
    // A single Z_FINISH call needs all output to fit. A too-small buffer or truncated input does
    // not reach Z_STREAM_END, so the function returns false.
    const int result = inflate(&stream, Z_FINISH);
    // Set even on failure, so the caller can see how far decoding got.
    if (producedLen)
        *producedLen = int(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

float Tool::round(float x)
{
    // std::round rounds halves away from zero without the x + 0.5 step, which is inexact for values
    // next to a half and for large whole numbers.
    return std::round(x);
}

double Tool::round(double x)
{
    // Same as the float version: std::round rounds halves away from zero, so -2.5 gives -3.
    return std::round(x);
}

} // namespace Tolvanex
