// The packet codec: header layout, size rules, the integrity hash, sequencers, the login proof,
// session keys and AES-128-CTR of payloads. Pure functions over bytes, no sockets.
#include "net/NetTCPPrivate.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace Tolvanex {
namespace NetCodec {

namespace {
// Multiplier of the 64-bit linear congruential step that pcgNext uses to advance the sequencer
// state.
constexpr uint64_t kPcgMultiplier = 6364136223846793005ull;
// Size of the key-derivation buffer in initSessionCrypto: password bytes from offset 0, the
// challenge at 68, the nonce at 72 and the bounded name from 76.
constexpr size_t kKdfBytes = 92;
// One byte more than the longest password kept, so the login-proof buffer always ends in a zero
// byte and has the same length whatever the password.
constexpr size_t kPasswordBuffer = NetConst::kPasswordMax + 1;

// Stores v little-endian, lowest byte first, so the wire order does not depend on the host; 0x0102
// becomes 02 01 00 00 00 00 00 00. get64 and get32 read it back in the same order.
void put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint64_t get64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
uint32_t get32(const uint8_t* p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Always yields exactly kNameBytes bytes, zero-padded and with the last byte zero, so hashes over
// it have a fixed length; a null name gives all zeros and longer names are cut to kNameBytes - 1
// bytes.
void boundedName(char out[NetConst::kNameBytes], const char* name)
{
    std::memset(out, 0, NetConst::kNameBytes);
    if (name)
        std::strncpy(out, name, NetConst::kNameBytes - 1);
}

// Hashes the header as written with its hash field zeroed, then the payload, seeded with word0.
// The sender stores the result in the hash field and the receiver recomputes it the same way;
// without a payload only the header is hashed.
uint64_t hashMessage(const DataNet& dn, const uint8_t* payload)
{
    DataNet copy = dn;
    copy.hash = 0;
    uint8_t header[NetConst::kHeaderBytes];
    writeHeader(copy, header);
    if (dn.size == 0 || !payload)
        return XXH3_64bits_withSeed(header, sizeof(header), dn.word0);
    XXH3_state_t state;
    XXH3_INITSTATE(&state); // a state on the stack must not be taken for one already seeded
    XXH3_64bits_reset_withSeed(&state, dn.word0);
    XXH3_64bits_update(&state, header, sizeof(header));
    XXH3_64bits_update(&state, payload, dn.size);
    return XXH3_64bits_digest(&state);
}

// Constant time, so that timing does not tell how much of a secret matched.
bool equalSecret(uint64_t a, uint64_t b) { return CRYPTO_memcmp(&a, &b, sizeof(a)) == 0; }
} // namespace

// Checks the size field against the rule for its id before any payload is allocated: over
// kMaxPayload always fails, data ids take any size up to it, control ids need their fixed or
// bounded size, unknown ids fail. For example NM_CHALLENGE with size 4 is refused.
bool validateDataNetSize(const DataNet* dn)
{
    if (!dn || dn->size > NetConst::kMaxPayload)
        return false;
    const uint32_t size = dn->size;
    switch (dn->id) {
    case NM_DATA:
    case NM_DATA_CHECK:
    case NM_DATA_ACCEPTED:
    case NM_DATA_REJECTED:
    case NM_DATA_SEND:
    case NM_INVALID:
        return true;
    case NM_LOGIN:
        return size == NetConst::kLoginBytes;
    case NM_REJECT:
    case NM_KILL:
    case NM_PING:
        return size == 0;
    case NM_ACCEPT:
    case NM_CHALLENGE:
        return size == 8;
    case NM_JOINED:
        return size >= 1 && size <= NetConst::kNameBytes;
    case NM_QUIT:
        return size <= NetConst::kNameBytes;
    case NM_INFO:
        // Info must be whole records: with a record size R, sizes 0, R, 2R and so on pass, up to
        // kInfoMaxBytes.
        return size <= NetConst::kInfoMaxBytes && size % NetConst::kInfoRecordBytes == 0;
    default:
        return false;
    }
}

// Header layout: word0 at 0, hash at 8, size at 16, then id, aux and the two reserved bytes at 20
// to 23. readHeader must mirror it exactly.
void writeHeader(const DataNet& dn, uint8_t out[NetConst::kHeaderBytes])
{
    put64(out, dn.word0);
    put64(out + 8, dn.hash);
    put32(out + 16, dn.size);
    out[20] = dn.id;
    out[21] = dn.aux;
    out[22] = dn.reserved[0];
    out[23] = dn.reserved[1];
}

void readHeader(const uint8_t in[NetConst::kHeaderBytes], DataNet& dn)
{
    dn.word0 = get64(in);
    dn.hash = get64(in + 8);
    dn.size = get32(in + 16);
    dn.id = in[20];
    dn.aux = in[21];
    dn.reserved[0] = in[22];
    dn.reserved[1] = in[23];
}

// XORs every byte with key, so a second call restores the data and the same function scrambles and
// unscrambles. The key copied into all eight bytes of a word (0x5A gives 0x5A5A5A5A5A5A5A5A)
// covers eight bytes per step, and the tail loop covers the rest.
void scramble(uint8_t* data, size_t size, uint8_t key)
{
    uint64_t wide = 0x0101010101010101ull * key;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= wide;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i)
        data[i] ^= key;
}

// Returns an output computed from the state before the step while advancing the state by one step.
// Two sequencers with equal state and increment therefore yield the same values.
uint32_t pcgNext(Sequencer& seq)
{
    const uint64_t old = seq.state;
    seq.state = old * kPcgMultiplier + seq.increment;
    const uint32_t xorShifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    const uint32_t rot = uint32_t(old >> 59u);
    // The & 31u keeps the left shift below 32: with rot 0 it shifts by 0 instead of 32, which
    // would be undefined for a 32-bit value.
    return (xorShifted >> rot) | (xorShifted << ((32u - rot) & 31u));
}

// The increment is forced odd by (sequence << 1) | 1. initState is added between the two steps so
// the first value returned depends on it.
void pcgSeed(Sequencer& seq, uint64_t initState, uint64_t sequence)
{
    seq.state = 0;
    seq.increment = (sequence << 1u) | 1u;
    pcgNext(seq);
    seq.state += initState;
    pcgNext(seq);
}

// The server sends with the second masked nonce and receives with the first, and the client does
// the reverse. With the same nonce and wire constants, one side's tx and the other side's rx
// therefore walk identical sequences.
void seedSequencers(Sequencer& tx, Sequencer& rx, uint32_t nonce, bool server, const NetTCP::WireConstants& wire)
{
    const uint64_t first = uint64_t(nonce ^ wire.sequencerMask[0]);
    const uint64_t second = uint64_t(nonce ^ wire.sequencerMask[1]);
    pcgSeed(tx, server ? second : first, server ? second : first);
    pcgSeed(rx, server ? first : second, server ? first : second);
}

// The password, in a zero-padded fixed buffer, is hashed with the challenge as seed, and that
// result seeds a hash of the bounded name. A null password counts as empty, and passwords longer
// than kPasswordMax are cut.
uint64_t buildLoginProof(const char* password, size_t passwordLength, uint32_t challenge, const char* name)
{
    uint8_t secret[kPasswordBuffer] = {};
    if (password)
        std::memcpy(
            secret, password, passwordLength < NetConst::kPasswordMax ? passwordLength : NetConst::kPasswordMax);
    char nameBuffer[NetConst::kNameBytes];
    boundedName(nameBuffer, name);
    const uint64_t seed = XXH3_64bits_withSeed(secret, sizeof(secret), uint64_t(challenge));
    OPENSSL_cleanse(secret, sizeof(secret));
    return XXH3_64bits_withSeed(nameBuffer, sizeof(nameBuffer), seed);
}

// Goes through equalSecret so the time taken does not depend on where the values differ.
bool proofMatches(uint64_t expected, uint64_t received) { return equalSecret(expected, received); }

// Wipes the whole state first, so without NF_AES_CRYPT only flags is set and ready stays 0.
// applyAESCTRToPayload then leaves payloads unchanged.
void initSessionCrypto(SessionCryptoState& session, uint32_t flags, const char* password, size_t passwordLength,
    uint32_t challenge, uint32_t nonce, const char* name, const NetTCP::WireConstants& wire)
{
    OPENSSL_cleanse(&session, sizeof(session));
    session.flags = flags;
    if (!(flags & NF_AES_CRYPT))
        return;
    uint8_t buffer[kKdfBytes] = {};
    if (password)
        std::memcpy(
            buffer, password, passwordLength < NetConst::kPasswordMax ? passwordLength : NetConst::kPasswordMax);
    put32(buffer + 68, challenge);
    put32(buffer + 72, nonce);
    boundedName(reinterpret_cast<char*>(buffer + 76), name);
    // Six hashes of one buffer, each with a different keyDerivation seed, give two 16-byte keys
    // and a 64-bit counter base per direction. A is used client to server and B server to client.
    uint64_t values[6];
    for (int i = 0; i < 6; ++i)
        values[i] = XXH3_64bits_withSeed(buffer, sizeof(buffer), uint64_t(wire.keyDerivation[i]));
    OPENSSL_cleanse(buffer, sizeof(buffer));
    put64(session.keyA, values[0]);
    put64(session.keyA + 8, values[1]);
    put64(session.keyB, values[2]);
    put64(session.keyB + 8, values[3]);
    session.counterBaseA = values[4];
    session.counterBaseB = values[5];
    OPENSSL_cleanse(values, sizeof(values));
    session.ready = 1;
}

// Adds one to the counter as a big-endian number, carrying from the last byte toward the first:
// ...00 FF becomes ...01 00, and all FF wraps to all zero.
void incrementAESCounter(uint8_t counter[16])
{
    for (int i = 15; i >= 0; --i)
        if (++counter[i] != 0)
            return;
}

namespace {
// Returns a context keyed for AES-128-CTR with no IV yet, since counterMode sets it per message.
// On allocation or init failure it frees what was made and returns null.
EVP_CIPHER_CTX* keyedContext(const uint8_t key[16])
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, nullptr) == 1)
        return ctx;
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
}

// The counter mode of the cipher counts the whole 16-byte block up as one big-endian number, as
// incrementAESCounter does, so the key stream is the block (base, word0), then each next one.
bool counterMode(EVP_CIPHER_CTX* ctx, uint8_t* data, size_t size, const uint8_t block[16])
{
    // Passing only the IV keeps the key schedule and restarts the key stream at block, so one
    // context can serve every message of a direction.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, block) != 1)
        return false;
    size_t done = 0;
    while (done < size) {
        // Chunks are at most 2^30 bytes because EVP_EncryptUpdate takes an int length. CTR keeps
        // its position between chunks, so the result equals one call; the work is done in place.
        const size_t chunk = size - done < (size_t(1) << 30) ? size - done : (size_t(1) << 30);
        int produced = 0;
        if (EVP_EncryptUpdate(ctx, data + done, &produced, data + done, int(chunk)) != 1 || produced != int(chunk))
            return false;
        done += chunk;
    }
    return true;
}
} // namespace

// Resets cipher first. No crypto needed counts as success with null contexts; if either context
// fails, both are released so the caller never holds half a pair.
bool prepareSessionCipher(SessionCipher& cipher, const SessionCryptoState& session)
{
    cipher = {};
    if (!session.ready || !(session.flags & NF_AES_CRYPT))
        return true;
    cipher.contexts[0] = keyedContext(session.keyA);
    cipher.contexts[1] = keyedContext(session.keyB);
    if (cipher.contexts[0] && cipher.contexts[1])
        return true;
    releaseSessionCipher(cipher);
    return false;
}

void releaseSessionCipher(SessionCipher& cipher)
{
    for (EVP_CIPHER_CTX*& ctx : cipher.contexts) {
        EVP_CIPHER_CTX_free(ctx); // clears the key schedule
        ctx = nullptr;
    }
}

// Encrypts and decrypts alike, since CTR only XORs the key stream. The first block is the
// direction's counter base followed by word0, so each message starts its own stream. The shared
// context is used when given, otherwise one is made and freed for this call alone.
bool applyAESCTRToPayload(uint8_t* data, size_t size, const SessionCryptoState& session, bool clientToServer,
    uint64_t word0, const SessionCipher* cipher)
{
    if (!data || size == 0 || !session.ready)
        return true;
    uint8_t block[16];
    put64(block, clientToServer ? session.counterBaseA : session.counterBaseB);
    put64(block + 8, word0);
    EVP_CIPHER_CTX* shared = cipher ? cipher->contexts[clientToServer ? 0 : 1] : nullptr;
    if (shared)
        return counterMode(shared, data, size, block);
    EVP_CIPHER_CTX* own = keyedContext(clientToServer ? session.keyA : session.keyB);
    const bool ok = own && counterMode(own, data, size, block);
    EVP_CIPHER_CTX_free(own);
    return ok;
}

// out must hold kHeaderBytes + dn.size bytes. Steps in order: take the next tx value for
// non-system ids, hash the plaintext, write header and payload, encrypt the payload only, then
// scramble everything. word0 and hash are updated in dn.
bool encodeDataNet(DataNet& dn, Sequencer* tx, const SessionCryptoState* session, bool clientToServer,
    uint8_t scrambleKey, uint8_t* out, const SessionCipher* cipher)
{
    if (!isSystemId(dn.id) && tx)
        dn.word0 = uint64_t(pcgNext(*tx));
    dn.hash = hashMessage(dn, dn.payload);
    writeHeader(dn, out);
    if (dn.size > 0)
        std::memcpy(out + NetConst::kHeaderBytes, dn.payload, dn.size);
    if (session && dn.size > 0 && !isSystemId(dn.id)
        && !applyAESCTRToPayload(out + NetConst::kHeaderBytes, dn.size, *session, clientToServer, dn.word0, cipher))
        return false;
    scramble(out, NetConst::kHeaderBytes + size_t(dn.size), scrambleKey);
    return true;
}

// Expects the header already unscrambled and parsed into dn. It decrypts the payload in place,
// checks the hash over the plaintext, then checks the sequencer, and returns 0 or an NR_ code.
int openDataNet(
    DataNet& dn, Sequencer* rx, const SessionCryptoState* session, bool clientToServer, const SessionCipher* cipher)
{
    if (session && dn.size > 0 && !isSystemId(dn.id)
        && !applyAESCTRToPayload(dn.payload, dn.size, *session, clientToServer, dn.word0, cipher))
        return NR_LOGIN_FAILED;
    const uint64_t received = dn.hash;
    dn.hash = hashMessage(dn, dn.payload);
    if (dn.hash != received)
        return NR_HASH_MISMATCH;
    if (!isSystemId(dn.id) && rx) {
        // Runs the check on a copy so a mismatching message does not advance rx; only a match
        // commits the step.
        Sequencer next = *rx;
        if (uint64_t(pcgNext(next)) != dn.word0)
            return NR_SEQUENCER_MISMATCH;
        *rx = next;
    }
    return 0;
}

// Forces a terminator at the end of both text fields so they read as C strings whatever bytes
// arrived.
void terminateClientInfo(NetTCP::ClientInfo& info)
{
    info.name[sizeof(info.name) - 1] = '\0';
    info.address.text[sizeof(info.address.text) - 1] = '\0';
}

// Gives where the next bytes go and how many are still missing: the header buffer until
// kHeaderBytes have arrived, then the payload. An empty payload gives null and 0.
size_t assemblyTarget(NetTCP::PIMPL::RxAssembly& assembly, uint8_t*& target)
{
    if (assembly.headerGot < NetConst::kHeaderBytes) {
        target = assembly.header + assembly.headerGot;
        return NetConst::kHeaderBytes - assembly.headerGot;
    }
    target = assembly.dn.payload ? assembly.dn.payload + assembly.payloadGot : nullptr;
    return assembly.dn.size - assembly.payloadGot;
}

// count is the number of bytes just stored at the target assemblyTarget gave. Once the header
// completes, it unscrambles a copy (assembly.header keeps the raw bytes), parses, validates and
// allocates the payload; loginOnly refuses every id but NM_LOGIN.
int assemblyTook(NetTCP::PIMPL::RxAssembly& assembly, size_t count, bool loginOnly, uint8_t scrambleKey, uint64_t now)
{
    if (count == 0)
        return 0;
    if (assembly.headerGot == 0 && assembly.payloadGot == 0)
        assembly.firstTick = now;
    assembly.progressTick = now;
    if (assembly.headerGot >= NetConst::kHeaderBytes) {
        assembly.payloadGot += uint32_t(count);
        return 0;
    }
    assembly.headerGot += uint32_t(count);
    if (assembly.headerGot < NetConst::kHeaderBytes)
        return 0;
    uint8_t header[NetConst::kHeaderBytes];
    std::memcpy(header, assembly.header, sizeof(header));
    scramble(header, sizeof(header), scrambleKey);
    readHeader(header, assembly.dn);
    // readHeader leaves payload untouched, so it is cleared here and set again only by the
    // allocation below.
    assembly.dn.payload = nullptr;
    if (!validateDataNetSize(&assembly.dn) || (loginOnly && assembly.dn.id != NM_LOGIN))
        return NR_HEADER_NOT_RECEIVED;
    if (assembly.dn.size > 0) {
        assembly.dn.payload = static_cast<uint8_t*>(CMem::alloc(assembly.dn.size, MM_NET));
        if (!assembly.dn.payload)
            return NR_OUT_OF_MEMORY;
    }
    return 0;
}

// Once any byte has arrived, the message expires after stallMs without progress, or when its whole
// time exceeds stallMs plus size / kMinBytesPerMs. For example, stallMs 5000 and a payload giving
// 2000 allow 7000 ms in total.
bool assemblyExpired(const NetTCP::PIMPL::RxAssembly& assembly, uint64_t now, int stallMs)
{
    if (assembly.headerGot == 0)
        return false;
    const uint64_t stall = uint64_t(stallMs);
    if (now - assembly.progressTick > stall)
        return true;
    if (assembly.headerGot < NetConst::kHeaderBytes)
        return now - assembly.firstTick > stall;
    return now - assembly.firstTick > stall + assembly.dn.size / NetConst::kMinBytesPerMs;
}

namespace {
constexpr uint32_t kUsedFirstCapacity = 1024;

// capacity is a power of two (1024, then doubled), so masking with capacity - 1 picks a slot.
uint32_t usedSlot(uint32_t value, uint32_t capacity) { return (value * 2654435761u) & (capacity - 1); }

// Linear probing to the next slot, wrapping around, until a zero slot is found; the table must
// have a free one.
void usedPut(uint32_t* slots, uint32_t capacity, uint32_t value)
{
    uint32_t i = usedSlot(value, capacity);
    while (slots[i] != 0)
        i = (i + 1) & (capacity - 1);
    slots[i] = value;
}
} // namespace

// Zero marks free slots, so the value 0 lives in hasZero. A probe ends at the value or at the
// first free slot, and the half-full limit guarantees one exists.
bool usedContains(const NetTCP::PIMPL::UsedValues& set, uint32_t value)
{
    if (value == 0)
        return set.hasZero != 0;
    if (set.capacity == 0)
        return false;
    for (uint32_t i = usedSlot(value, set.capacity);; i = (i + 1) & (set.capacity - 1)) {
        if (set.slots[i] == value)
            return true;
        if (set.slots[i] == 0)
            return false;
    }
}

// Fails for a value already present or once count plus hasZero reaches kSessionMessageLimit. The
// first nonzero value creates 1024 slots; the 513th (2 × 513 = 1026 > 1024) doubles them to 2048
// and re-inserts every stored value.
bool usedInsert(NetTCP::PIMPL::UsedValues& set, uint32_t value)
{
    if (usedContains(set, value) || set.count + set.hasZero >= NetConst::kSessionMessageLimit)
        return false;
    if (value == 0) {
        set.hasZero = 1;
        return true;
    }
    if (2 * (set.count + 1) > set.capacity) { // at most half full, so probes stay short
        const uint32_t capacity = set.capacity ? 2 * set.capacity : kUsedFirstCapacity;
        auto* slots = static_cast<uint32_t*>(CMem::calloc(capacity, sizeof(uint32_t), MM_NET));
        if (!slots) {
            set.count = NetConst::kSessionMessageLimit; // unrecorded values could repeat: end the session
            return false;
        }
        for (uint32_t i = 0; i < set.capacity; ++i)
            if (set.slots[i] != 0)
                usedPut(slots, capacity, set.slots[i]);
        CMem::free(set.slots);
        set.slots = slots;
        set.capacity = capacity;
    }
    usedPut(set.slots, set.capacity, value);
    ++set.count;
    return true;
}

void usedFree(NetTCP::PIMPL::UsedValues& set)
{
    CMem::free(set.slots);
    set = {};
}

// Takes seq by value so the caller's sequencer does not advance. Returns how many values precede
// the first repeat, at most kSessionMessagesGranted; table needs kRepeatTableSlots entries, a
// power of two for the mask.
uint32_t valuesBeforeRepeat(Sequencer seq, uint32_t* table)
{
    // 0 marks a free slot; the value 0 itself is kept apart
    std::memset(table, 0, size_t(NetConst::kRepeatTableSlots) * sizeof(uint32_t));
    constexpr uint32_t mask = NetConst::kRepeatTableSlots - 1;
    bool zero = false;
    for (uint32_t i = 0; i < NetConst::kSessionMessagesGranted; ++i) {
        const uint32_t value = pcgNext(seq);
        if (value == 0) {
            if (zero)
                return i;
            zero = true;
            continue;
        }
        // The top kRepeatTableBits bits of the product pick the start slot.
        uint32_t slot = (value * 2654435761u) >> (32 - NetConst::kRepeatTableBits);
        for (; table[slot] != 0; slot = (slot + 1) & mask)
            if (table[slot] == value)
                return i;
        table[slot] = value;
    }
    return NetConst::kSessionMessagesGranted;
}

// Draws up to kNonceTries nonces and keeps the one whose shorter direction runs longest without a
// repeat. It stops at the first that reaches kSessionMessagesGranted; tries counts every draw
// made.
NonceChoice chooseSessionNonce(
    const NetTCP::WireConstants& wire, uint32_t* table, uint32_t (*draw)(void* user), void* user)
{
    NonceChoice best {};
    for (uint32_t tries = 1; tries <= NetConst::kNonceTries; ++tries) {
        const uint32_t nonce = draw(user);
        Sequencer tx, rx;
        seedSequencers(tx, rx, nonce, true, wire);
        uint32_t messages = valuesBeforeRepeat(tx, table);
        // the other direction only when this one may beat the best so far (a first value never repeats)
        if (messages > best.messages)
            messages = std::min(messages, valuesBeforeRepeat(rx, table));
        if (messages > best.messages)
            best = { nonce, messages, tries };
        best.tries = tries;
        if (messages == NetConst::kSessionMessagesGranted)
            break;
    }
    return best;
}

} // namespace NetCodec

// Loops on short reads and on EINTR, so it returns only a fully filled value; any other error is
// fatal and a return of 0 retries.
uint32_t netSecureRandom32()
{
    uint32_t value = 0;
    size_t got = 0;
    while (got < sizeof(value)) {
        const ssize_t n = getrandom(reinterpret_cast<uint8_t*>(&value) + got, sizeof(value) - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (n < 0 && errno != EINTR)
            Internal::fatalError("The system's secure random source failed.");
    }
    return value;
}

} // namespace Tolvanex
