#include "storage/ArchiveCDC.h"

#include "Log.h"
#include "Main.h"
#include "core/Internal.h"
#include "storage/Aes.h"
#include "storage/StorageTools.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>
#include <unistd.h>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace Tolvanex {
namespace {

using Storage::allocBuffer;
using Storage::freeBuffer;

constexpr const char* kTextIndexNoMemory = "Out of memory for Archive BlockIndex allocation.";
constexpr const char* kTextInfo = "Version: %s - File handler: %d - Read-only mode: '%s'\n";
// Used for archives made before the engine object exists (tools, tests).
constexpr const char* kNoticeWithoutEngine = "Tolvanex";

// The most a zlib stream can expand (deflate's best case is about 1032:1); a block whose length
// claims more than this from its stored size cannot be a valid stream, so nothing is allocated.
constexpr uint64_t kZlibMaxRatio = 1032;
constexpr uint64_t kZlibSlack = 64;
// Address space of the 32-bit offset and size fields.
constexpr uint64_t kAddressable = uint64_t(1) << 32;
// Copy buffer of defrag: at most this much at a time.
constexpr uint64_t kCopySlice = uint64_t(1) << 20;

const char* notice() { return Main::isInit() ? Main::Instance()->getCopyright().c_str() : kNoticeWithoutEngine; }

uint32_t storedSizeFor(eArchiveBlockStore mode, uint32_t length)
{
    return mode == ABS_AES ? uint32_t(Aes::paddedLength(length)) : length;
}

bool validMode(uint32_t mode) { return mode == ABS_RAW || mode == ABS_ZLIB || mode == ABS_AES; }

// A name or tag of a caller's Block, cut to its field and terminated.
struct BlockKey {
    char name[Archive::kNameBytes];
    char tag[Archive::kTagBytes];
    explicit BlockKey(const Archive::Block& block)
    {
        Storage::copyField(name, block.name, sizeof(name));
        Storage::copyField(tag, block.tag, sizeof(tag));
    }
};

} // namespace

std::array<unsigned char, 32> ArchiveCDCv1::cKeyAES = ArchiveCDCv1::kDefaultKeyAES;

constexpr unsigned kCheckpointEntries = 32;

struct ArchiveCDCv1::ChecksumCache {
    unsigned char head[kHeadBytes]; // version and header the states start from
    unsigned checkpoints; // states[0 .. checkpoints) are valid
    XXH32_state_t states[kLimitMax / kCheckpointEntries + 1]; // after head + entries [0, k × 32)
};

uint32_t ArchiveCDCv1::hashBytes(const void* data, size_t length) { return XXH32(data, length, kHashSeed); }

ArchiveCDCv1::Block* ArchiveCDCv1::allocIndex(unsigned entries)
{
    auto* entriesMemory = static_cast<Block*>(allocBuffer(uint64_t(entries) * sizeof(Block)));
    if (!entriesMemory)
        return nullptr;
    std::memset(entriesMemory, 0, size_t(entries) * sizeof(Block));
    for (unsigned i = 0; i < entries; ++i)
        entriesMemory[i].mode = ABS_ZLIB;
    return entriesMemory;
}

ArchiveCDCv1::ArchiveCDCv1(unsigned limit)
{
    std::memcpy(version, kVersion, sizeof(version));
    std::memset(&m_header, 0, sizeof(m_header));
    Storage::copyField(m_header.magic, kMagicOpen, sizeof(m_header.magic));
    Storage::copyField(m_header.notice, notice(), sizeof(m_header.notice));
    Storage::dateStamp(m_header.created, sizeof(m_header.created));
    std::memcpy(m_header.saved, m_header.created, sizeof(m_header.saved));
    if (limit == 0)
        return;
    const unsigned entries = std::max(limit, kLimitMin);
    index = allocIndex(entries);
    if (!index)
        Internal::fatalError(kTextIndexNoMemory);
    m_header.blockLimit = entries;
    rebuildKeys();
}

ArchiveCDCv1::~ArchiveCDCv1()
{
    freeBuffer(index);
    freeBuffer(keys);
    if (checksums)
        OPENSSL_cleanse(checksums->head, sizeof(checksums->head));
    freeBuffer(checksums);
    OPENSSL_cleanse(m_header.key, sizeof(m_header.key));
    delete journal; // an empty journal is removed with the archive it guarded
    if (descriptor >= 0)
        ::close(descriptor);
}

void ArchiveCDCv1::attachJournal(ArchiveJournal* attached)
{
    delete journal;
    journal = attached;
}

size_t ArchiveCDCv1::readAt(int from, void* buffer, size_t length, uint64_t offset) const
{
    if (journal && from == descriptor)
        return journal->readAt(from, buffer, length, offset);
    return Storage::readFullyAt(from, buffer, length, offset);
}

int ArchiveCDCv1::beginChange(uint64_t dataOffset, uint64_t dataLength, int64_t fileSize)
{
    if (!journal)
        return 0;
    unsigned first = 0;
    unsigned end = 0;
    indexRange(descriptor, first, end);
    const uint64_t indexAt = kHeadBytes + uint64_t(first) * sizeof(Block);
    const bool kept = journal->begin(descriptor, fileSize) && journal->keep(descriptor, 0, kHeadBytes)
        && journal->keep(descriptor, indexAt, uint64_t(end - first) * sizeof(Block))
        && journal->keep(descriptor, dataOffset, dataLength) && journal->seal();
    return kept ? 0 : CDC_JOURNAL;
}

int ArchiveCDCv1::endChange(int result)
{
    if (!journal)
        return result;
    if (result == 0 && journal->commit(descriptor))
        return 0;
    if (result == 0)
        result = CDC_JOURNAL;
    mapping.drop(); // the rollback cuts the file back to its old size
    if (!journal->rollBack(descriptor))
        journal->setBroken(); // the file stays half changed, and its journal whole, for the next open
    indexOnDisk = false; // whatever the file holds now, the next save rewrites the whole index
    knownSize = 0;
    return result;
}

bool ArchiveCDCv1::isSecure() const { return std::strncmp(m_header.magic, kMagicSecure, sizeof(m_header.magic)) == 0; }

bool ArchiveCDCv1::keyMatches(const unsigned char* key, unsigned keyLength) const
{
    if (!isSecure())
        return true;
    if (!key || keyLength < kKeyMin || keyLength > kKeyMax)
        return false;
    unsigned char padded[Aes::kKeyBytes] = {};
    std::memcpy(padded, key, keyLength);
    const bool same = CRYPTO_memcmp(padded, m_header.key, sizeof(padded)) == 0;
    OPENSSL_cleanse(padded, sizeof(padded));
    return same;
}

void ArchiveCDCv1::describe(const Block& entry, Archive::Block& block)
{
    block.mode = eArchiveBlockStore(entry.mode);
    block.length = entry.length;
    block.storedSize = entry.storedSize;
    block.hash = entry.hash;
}

bool ArchiveCDCv1::isDeleted(const Block& entry)
{
    return std::memcmp(entry.tag, kDeletedMark, sizeof(kDeletedMark)) == 0;
}

uint32_t ArchiveCDCv1::computeChecksum()
{
    unsigned char head[kHeadBytes];
    Header plain = m_header;
    plain.checksum = 0;
    std::memcpy(head, version, sizeof(version));
    std::memcpy(head + sizeof(version), &plain, sizeof(plain));
    OPENSSL_cleanse(plain.key, sizeof(plain.key));
    if (!checksums) {
        checksums = static_cast<ChecksumCache*>(allocBuffer(sizeof(ChecksumCache)));
        if (checksums)
            checksums->checkpoints = 0;
    }

    const unsigned limit = index ? m_header.blockLimit : 0;
    XXH32_state_t state;
    unsigned at = 0;
    if (checksums && checksums->checkpoints > 0 && std::memcmp(head, checksums->head, sizeof(head)) == 0) {
        const unsigned k = std::min(checksums->checkpoints - 1, std::min(checksumStale, limit) / kCheckpointEntries);
        state = checksums->states[k];
        at = k * kCheckpointEntries;
    } else {
        XXH32_reset(&state, kHashSeed);
        XXH32_update(&state, head, sizeof(head));
        if (checksums) {
            std::memcpy(checksums->head, head, sizeof(head));
            checksums->states[0] = state;
        }
    }
    while (at < limit) {
        const unsigned next = std::min(limit, (at / kCheckpointEntries + 1) * kCheckpointEntries);
        XXH32_update(&state, index + at, size_t(next - at) * sizeof(Block));
        at = next;
        if (checksums && at % kCheckpointEntries == 0)
            checksums->states[at / kCheckpointEntries] = state;
    }
    if (checksums)
        checksums->checkpoints = limit / kCheckpointEntries + 1;
    checksumStale = limit;
    OPENSSL_cleanse(head, sizeof(head));
    return XXH32_digest(&state);
}

uint32_t ArchiveCDCv1::keyOf(const char* name, const char* tag)
{
    // FNV-1a over the name, its terminator and the tag
    uint32_t key = 2166136261u;
    const char* text = name;
    for (int field = 0; field < 2; ++field, text = tag) {
        for (; *text; ++text)
            key = (key ^ static_cast<unsigned char>(*text)) * 16777619u;
        key *= 16777619u;
    }
    return key;
}

void ArchiveCDCv1::rebuildKeys()
{
    freeBuffer(keys);
    keys = index ? static_cast<uint32_t*>(allocBuffer(uint64_t(m_header.blockLimit) * sizeof(uint32_t))) : nullptr;
    for (unsigned i = 0; keys && i < m_header.blockLimit; ++i)
        keys[i] = keyOf(index[i].name, index[i].tag);
}

int ArchiveCDCv1::find(const char* name, const char* tag) const
{
    if (!index)
        return -1;
    // without the keys (their allocation failed) every entry's texts are compared
    const uint32_t key = keys ? keyOf(name, tag) : 0;
    for (unsigned i = 0; i < m_header.blockLimit; ++i) {
        const Block& entry = index[i];
        if ((!keys || keys[i] == key) && entry.length != 0 && std::strncmp(entry.name, name, sizeof(entry.name)) == 0
            && std::strncmp(entry.tag, tag, sizeof(entry.tag)) == 0)
            return int(i);
    }
    return -1;
}

int ArchiveCDCv1::findBlock(const Archive::Block& block) const
{
    if (!Storage::fieldTerminated(block.name, sizeof(block.name))
        || !Storage::fieldTerminated(block.tag, sizeof(block.tag)))
        return -1;
    return find(block.name, block.tag);
}

int ArchiveCDCv1::firstFree() const
{
    if (!index)
        return -1;
    for (unsigned i = 0; i < m_header.blockLimit; ++i) {
        if (index[i].length == 0)
            return int(i);
    }
    return -1;
}

void ArchiveCDCv1::markDirty(const Block& entry)
{
    const auto at = unsigned(&entry - index);
    if (keys)
        keys[at] = keyOf(entry.name, entry.tag);
    checksumStale = std::min(checksumStale, at);
    if (dirtyFirst >= dirtyEnd) {
        dirtyFirst = at;
        dirtyEnd = at + 1;
    } else {
        dirtyFirst = std::min(dirtyFirst, at);
        dirtyEnd = std::max(dirtyEnd, at + 1);
    }
}

void ArchiveCDCv1::indexRange(int target, unsigned& first, unsigned& end) const
{
    const bool partial = indexOnDisk && target == descriptor;
    first = partial ? std::min(dirtyFirst, dirtyEnd) : 0;
    end = partial ? dirtyEnd : (index ? m_header.blockLimit : 0);
}

int ArchiveCDCv1::save(int given)
{
    if (readOnly)
        return CDC_E24;
    const int target = fd(given);
    if (target != descriptor || target < 0)
        return writeHead(target); // a new file: nothing in it to guard
    if (journal && journal->isBroken())
        return CDC_JOURNAL;
    const int begun = beginChange(0, 0);
    return begun != 0 ? begun : endChange(writeHead(target));
}

int ArchiveCDCv1::writeHead(int target)
{
    Storage::dateStamp(m_header.saved, sizeof(m_header.saved));

    Header onDisk = m_header;
    onDisk.checksum = computeChecksum();
    std::memset(onDisk.key, 0, sizeof(onDisk.key)); // the key never reaches the disk
    unsigned first = 0;
    unsigned end = 0;
    indexRange(target, first, end);
    const size_t indexBytes = size_t(end - first) * sizeof(Block);
    const unsigned char* indexOut = reinterpret_cast<const unsigned char*>(index + first);
    unsigned char* sealed = nullptr;
    if (isSecure() && indexBytes) {
        // the copy is encrypted, so the index in memory stays plain whatever happens
        sealed = static_cast<unsigned char*>(allocBuffer(indexBytes));
        if (!sealed)
            return CDC_E48;
        std::memcpy(sealed, indexOut, indexBytes);
        if (!Aes::encrypt256Ecb(m_header.key, sealed, indexBytes)) {
            freeBuffer(sealed);
            return CDC_E48;
        }
        indexOut = sealed;
    }

    // version and header go out in one write, the index entries in another
    unsigned char head[kHeadBytes];
    std::memcpy(head, version, sizeof(version));
    std::memcpy(head + sizeof(version), &onDisk, sizeof(onDisk));
    int result = 0;
    const size_t headWritten = Storage::writeFullyAt(target, head, sizeof(head), 0);
    if (headWritten < sizeof(version))
        result = CDC_WRITE_VERSION;
    else if (headWritten < sizeof(head))
        result = CDC_WRITE_HEADER;
    else if (indexBytes
        && Storage::writeFullyAt(target, indexOut, indexBytes, kHeadBytes + uint64_t(first) * sizeof(Block))
            != indexBytes)
        result = CDC_WRITE_INDEX;
    freeBuffer(sealed);
    if (result == 0) {
        if (target != descriptor)
            mapping.drop();
        descriptor = target;
        indexOnDisk = true;
        dirtyFirst = dirtyEnd = 0;
    } else if (target == descriptor) {
        indexOnDisk = false; // the file may be half written: the next save rewrites it all
    }
    return result;
}

int ArchiveCDCv1::load(int given, const unsigned char* key, unsigned keyLength)
{
    const int source = fd(given);
    if (::lseek(source, sizeof(version), SEEK_SET) != off_t(sizeof(version)))
        return CDC_SEEK_FAILED;
    mapping.drop();
    descriptor = source; // read through the journal's view of it; given back on failure below
    const int loaded = loadFrom(source, key, keyLength);
    if (loaded != 0)
        descriptor = -1;
    return loaded;
}

int ArchiveCDCv1::loadFrom(int source, const unsigned char* key, unsigned keyLength)
{
    if (readAt(source, &m_header, sizeof(m_header), sizeof(version)) != sizeof(m_header))
        return CDC_READ_HEADER;
    if (m_header.blockLimit > kLimitMax)
        return CDC_TOO_MANY_ENTRIES;

    const unsigned entries = m_header.blockLimit;
    freeBuffer(index);
    index = nullptr;
    freeBuffer(keys);
    keys = nullptr;
    knownSize = 0;
    checksumStale = 0; // a new index: nothing hashed before holds
    if (entries) {
        index = allocIndex(entries);
        if (!index)
            return CDC_INDEX_NO_MEMORY;
        const size_t indexBytes = size_t(entries) * sizeof(Block);
        if (readAt(source, index, indexBytes, kHeadBytes) != indexBytes)
            return CDC_READ_INDEX;
    }

    const uint32_t stored = m_header.checksum;
    m_header.checksum = 0;
    // The checksum covers the key area as read (with a secure archive's key over its start): saves
    // write it as zeros, so any other byte there is damage.
    const bool secure = isSecure();
    if (secure) {
        if (!key || keyLength < kKeyMin || keyLength > kKeyMax)
            return CDC_E24;
        std::memcpy(m_header.key, key, keyLength);
        if (!Aes::decrypt256Ecb(m_header.key, reinterpret_cast<unsigned char*>(index), size_t(entries) * sizeof(Block)))
            return CDC_E48;
    }
    if (computeChecksum() != stored)
        return CDC_E72; // damaged, or the wrong key
    // from here on the area holds the key alone, which is what every save covers
    const unsigned keep = secure ? keyLength : 0;
    std::memset(m_header.key + keep, 0, sizeof(m_header.key) - keep);

    // Texts read from the file are used as C strings: a field without its terminator is damage.
    const Header& h = m_header;
    if (!Storage::fieldTerminated(h.magic, sizeof(h.magic)) || !Storage::fieldTerminated(h.notice, sizeof(h.notice))
        || !Storage::fieldTerminated(h.created, sizeof(h.created))
        || !Storage::fieldTerminated(h.saved, sizeof(h.saved)))
        return CDC_E72;
    for (unsigned i = 0; i < entries; ++i) {
        if (!Storage::fieldTerminated(index[i].name, sizeof(index[i].name))
            || !Storage::fieldTerminated(index[i].tag, sizeof(index[i].tag)))
            return CDC_E72;
    }
    rebuildKeys();
    indexOnDisk = true;
    dirtyFirst = dirtyEnd = 0;
    return 0;
}

int ArchiveCDCv1::writeBlockData(Block& entry, Archive::Block& block, uint64_t position, const unsigned char* packed,
    uint32_t packedSize, bool hashWhileWriting)
{
    const auto mode = eArchiveBlockStore(block.mode);
    const uint32_t writeFailure = mode == ABS_RAW ? CDC_E24 : mode == ABS_ZLIB ? CDC_E48 : CDC_E72;
    const unsigned char* bytes = static_cast<const unsigned char*>(block.data);
    uint32_t size = block.length;
    unsigned char* sealed = nullptr;
    if (mode == ABS_ZLIB) {
        bytes = packed;
        size = packedSize;
    } else if (mode == ABS_AES) {
        size = storedSizeFor(ABS_AES, block.length);
        sealed = scratch.get(size);
        if (!sealed)
            return CDC_BUFFER;
        std::memcpy(sealed, block.data, block.length);
        std::memset(sealed + block.length, 0, size - block.length);
        if (!Aes::encrypt256Ecb(cKeyAES.data(), sealed, size))
            return CDC_E120;
        bytes = sealed;
    }
    if (hashWhileWriting) {
        // Each piece is written and then hashed while it is still in the cache: the caller's bytes are
        // read from memory once, by the kernel's copy, which streams them in three to four times as
        // fast as the hash would (its loads wait on its multiplies).
        XXH32_state_t state;
        XXH32_reset(&state, kHashSeed);
        for (uint32_t done = 0; done < size;) {
            const uint32_t piece = std::min(size - done, kHashPiece);
            if (Storage::writeFullyAt(descriptor, bytes + done, piece, position + done) != piece)
                return int(writeFailure);
            XXH32_update(&state, bytes + done, piece);
            done += piece;
        }
        block.hash = XXH32_digest(&state);
    } else if (Storage::writeFullyAt(descriptor, bytes, size, position) != size) {
        return int(writeFailure);
    }

    BlockKey key(block);
    std::memcpy(entry.name, key.name, sizeof(entry.name));
    std::memcpy(entry.tag, key.tag, sizeof(entry.tag));
    entry.mode = mode;
    entry.length = block.length;
    entry.storedSize = size;
    entry.offset = uint32_t(position);
    entry.hash = block.hash;
    markDirty(entry);
    block.storedSize = size;
    return 0;
}

int ArchiveCDCv1::blockAdd(Archive::Block& block)
{
    if (readOnly || !block.data)
        return CDC_E24;
    if (block.length == 0)
        return CDC_E48;
    if (std::memcmp(block.tag, kDeletedMark, sizeof(kDeletedMark)) == 0)
        return CDC_E72;
    if (!validMode(block.mode))
        return CDC_BAD_MODE;
    if (Aes::paddedLength(block.length) > UINT32_MAX)
        return CDC_TOO_LARGE; // its padded size would not fit the stored-size field
    const int freeEntry = firstFree();
    const BlockKey key(block);
    if (key.name[0] == 0)
        return CDC_E96;
    if (key.tag[0] == 0)
        return CDC_E120;

    const int existing = find(key.name, key.tag);
    // A new raw block is hashed piece by piece as it is written (writeBlockData); any other needs its
    // hash first, to see whether it changed at all.
    const bool hashWhileWriting = existing < 0 && block.mode == ABS_RAW;
    const uint32_t hash = hashWhileWriting ? 0 : hashBytes(block.data, block.length);
    if (existing >= 0) {
        const Block& entry = index[existing];
        // the hash alone could collide; equal length too makes an unchanged block far likelier
        if (entry.hash == hash && entry.mode == block.mode && entry.length == block.length)
            return 0;
    }
    if (existing < 0 && freeEntry < 0)
        return CDC_E72;

    // The zlib stream is made once: its size decides whether the block fits in place.
    unsigned char* packed = nullptr;
    uint64_t packedSize = 0;
    if (block.mode == ABS_ZLIB) {
        packedSize = zlib.bound(block.length, kZlibLevel);
        packed = packedSize != 0 ? scratch.get(packedSize) : nullptr;
        if (!packed)
            return CDC_BUFFER;
        if (!zlib.deflate(block.data, block.length, packed, &packedSize, kZlibLevel))
            return existing >= 0 ? CDC_E48 : CDC_E96;
    }
    const uint64_t newStored
        = block.mode == ABS_ZLIB ? packedSize : storedSizeFor(eArchiveBlockStore(block.mode), block.length);
    if (!hashWhileWriting)
        block.hash = hash;

    const bool inPlace
        = existing >= 0 && block.length <= index[existing].length && newStored <= index[existing].storedSize;
    if (!inPlace && freeEntry < 0)
        return CDC_E72; // does not fit, and no entry to append into: the old block stays
    if (journal && journal->isBroken())
        return CDC_JOURNAL;
    uint64_t position = inPlace ? index[existing].offset : 0;
    int64_t end = -1; // the file's size, asked once for an appended block and handed to the journal
    if (!inPlace) {
        end = Storage::fileSize(descriptor);
        if (end < 0)
            return block.mode == ABS_RAW ? CDC_E24 : block.mode == ABS_ZLIB ? CDC_E48 : CDC_E72;
        if (uint64_t(end) + newStored > kAddressable)
            return CDC_TOO_LARGE;
        position = uint64_t(end);
    }

    // One change, so a crash leaves the old block or the new one: a replacement's new copy and
    // entry are written before, and saved together with, the old entry's deletion; bytes rewritten
    // in place are kept in the journal first. A failure puts the entries back as they were.
    const int touched[2] = { existing, inPlace ? -1 : freeEntry };
    Block before[2] {};
    for (int k = 0; k < 2; ++k) {
        if (touched[k] >= 0) {
            before[k] = index[touched[k]];
            markDirty(index[touched[k]]); // so that the journal keeps it
        }
    }
    int result = beginChange(position, inPlace ? newStored : 0, end);
    if (result != 0)
        return result;
    result = writeBlockData(
        index[inPlace ? existing : freeEntry], block, position, packed, uint32_t(packedSize), hashWhileWriting);
    if (result == 0 && !inPlace && existing >= 0) {
        std::memcpy(index[existing].tag, kDeletedMark, sizeof(kDeletedMark));
        markDirty(index[existing]);
    }
    if (result == 0)
        result = writeHead(descriptor);
    result = endChange(result);
    if (result != 0) {
        for (int k = 0; k < 2; ++k) {
            if (touched[k] >= 0) {
                index[touched[k]] = before[k];
                markDirty(index[touched[k]]);
            }
        }
    }
    return result;
}

int ArchiveCDCv1::blockDelete(Archive::Block& block)
{
    if (readOnly || block.name[0] == 0)
        return CDC_E24;
    if (block.tag[0] == 0)
        return CDC_E48;
    const int found = findBlock(block);
    if (found < 0)
        return CDC_NO_BLOCK;
    std::memcpy(index[found].tag, kDeletedMark, sizeof(kDeletedMark));
    markDirty(index[found]);
    return save(-1);
}

int ArchiveCDCv1::blockUndelete(unsigned at, Archive::Block& block)
{
    if (readOnly || at >= m_header.blockLimit || !index)
        return CDC_E24;
    Block& entry = index[at];
    if (entry.length == 0 || !isDeleted(entry))
        return CDC_NO_BLOCK;
    const BlockKey key(block);
    if (key.name[0] == 0)
        return CDC_E48;
    if (key.tag[0] == 0)
        return CDC_E72;
    if (find(key.name, key.tag) >= 0)
        return CDC_E24;
    std::memcpy(entry.name, key.name, sizeof(entry.name));
    std::memcpy(entry.tag, key.tag, sizeof(entry.tag));
    markDirty(entry);
    const int saved = save(-1);
    if (saved < 0)
        return saved;
    describe(entry, block);
    return 0;
}

int ArchiveCDCv1::blockSearch(Archive::Block& block)
{
    if (block.name[0] == 0)
        return CDC_E24;
    if (block.tag[0] == 0)
        return CDC_E48;
    const int found = findBlock(block);
    if (found < 0)
        return CDC_NOTHING;
    describe(index[found], block);
    return found;
}

int ArchiveCDCv1::blockAt(unsigned at, Archive::Block& block)
{
    if (at >= m_header.blockLimit || !index)
        return CDC_E24;
    const Block& entry = index[at];
    if (entry.length == 0)
        return CDC_NO_BLOCK;
    describe(entry, block);
    std::memcpy(block.name, entry.name, sizeof(block.name));
    std::memcpy(block.tag, entry.tag, sizeof(block.tag));
    return 0;
}

int ArchiveCDCv1::blockLoad(Archive::Block& block)
{
    block.data = nullptr;
    if (block.name[0] == 0)
        return CDC_E24;
    if (block.tag[0] == 0)
        return CDC_E48;
    const int found = findBlock(block);
    if (found < 0)
        return CDC_NO_BLOCK;
    const Block entry = index[found];
    if (isDeleted(entry))
        return CDC_E24;

    // The entry comes from the file: its sizes must agree with its mode before anything is sized
    // from them.
    switch (entry.mode) {
    case ABS_RAW:
        if (entry.storedSize != entry.length)
            return CDC_E96;
        break;
    case ABS_ZLIB:
        if (entry.storedSize == 0 || entry.length > uint64_t(entry.storedSize) * kZlibMaxRatio + kZlibSlack)
            return CDC_E48;
        break;
    case ABS_AES:
        if (entry.storedSize != Aes::paddedLength(entry.length))
            return CDC_E72;
        break;
    default:
        return CDC_E96;
    }
    // The bytes must lie in the file. The archive only ever makes its file longer, so the size is
    // asked again only for bytes beyond the size last seen (a file cut from outside reads short).
    const uint64_t end = uint64_t(entry.offset) + entry.storedSize;
    if (end > knownSize) {
        const int64_t size = Storage::fileSize(descriptor);
        if (size < 0)
            return CDC_E24;
        knownSize = uint64_t(size);
        if (end > knownSize)
            return CDC_BUFFER; // the bytes are not all in the file
    }

    // Raw bytes are read straight into the caller's buffer; the others pass through the scratch
    // buffer on their way to it.
    auto* data = static_cast<unsigned char*>(allocBuffer(entry.length));
    unsigned char* stored = entry.mode == ABS_RAW ? data : scratch.get(entry.storedSize);
    if (!data || !stored) {
        freeBuffer(data);
        return CDC_LOAD_NO_MEMORY;
    }
    uint32_t hash = 0;
    // Raw bytes are copied from a mapping of the file and hashed in the same sweep, unless the
    // journal shows the file as it was before an unfinished change, or the file cannot be mapped.
    const unsigned char* mapped
        = entry.mode == ABS_RAW && !(journal && journal->hasPending()) ? mapping.cover(descriptor, knownSize) : nullptr;
    if (mapped) {
        if (!Storage::copyHashedGuarded(mapped + entry.offset, data, entry.length, kHashSeed, hash)) {
            mapping.drop(); // a short read, as pread would have found it
            knownSize = 0; // asked again by the next load
            freeBuffer(data);
            return CDC_BUFFER;
        }
    } else if (entry.mode == ABS_RAW) {
        // Each piece is hashed as soon as it is read, while it is still in the cache.
        XXH32_state_t state;
        XXH32_reset(&state, kHashSeed);
        for (uint32_t done = 0; done < entry.length;) {
            const uint32_t piece = std::min(entry.length - done, kHashPiece);
            if (readAt(descriptor, data + done, piece, uint64_t(entry.offset) + done) != piece) {
                freeBuffer(data);
                return CDC_BUFFER;
            }
            XXH32_update(&state, data + done, piece);
            done += piece;
        }
        hash = XXH32_digest(&state);
    } else if (readAt(descriptor, stored, entry.storedSize, entry.offset) != entry.storedSize) {
        freeBuffer(data);
        return CDC_BUFFER;
    }
    if (entry.mode == ABS_ZLIB && !zlib.inflate(stored, entry.storedSize, data, entry.length)) {
        freeBuffer(data);
        return CDC_E48;
    }
    if (entry.mode == ABS_AES) {
        if (!Aes::decrypt256Ecb(cKeyAES.data(), stored, entry.storedSize)) {
            freeBuffer(data);
            return CDC_E72;
        }
        std::memcpy(data, stored, entry.length);
    }
    if (entry.mode != ABS_RAW)
        hash = hashBytes(data, entry.length); // made just now, still in the cache
    if (hash != entry.hash) {
        freeBuffer(data);
        // Through the mapping, bytes that a cut left in the file's last page read as zeros, not
        // short: a block that is no longer all in the file is refused as a short read is.
        if (mapped) {
            const int64_t size = Storage::fileSize(descriptor);
            knownSize = size < 0 ? 0 : uint64_t(size);
            if (end > knownSize)
                return CDC_BUFFER;
        }
        return CDC_E120;
    }
    block.data = data;
    describe(entry, block);
    std::memcpy(block.name, entry.name, sizeof(block.name));
    std::memcpy(block.tag, entry.tag, sizeof(block.tag));
    return 0;
}

unsigned ArchiveCDCv1::getBlockCount() const
{
    unsigned used = 0;
    for (unsigned i = 0; index && i < m_header.blockLimit; ++i)
        used += index[i].length != 0 ? 1 : 0;
    return used;
}

unsigned ArchiveCDCv1::getBlockLimit() const { return m_header.blockLimit; }

float ArchiveCDCv1::getFragmentation() const
{
    uint64_t live = 0;
    uint64_t deleted = 0;
    for (unsigned i = 0; index && i < m_header.blockLimit && index[i].length != 0; ++i)
        (isDeleted(index[i]) ? deleted : live) += index[i].storedSize;
    if (live == 0 && deleted == 0)
        return 0.0f;
    return float(double(deleted) * 100.0 / double(live + deleted));
}

int ArchiveCDCv1::defrag(int target, unsigned limit)
{
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { target };

    unsigned newLimit = limit == 0 ? m_header.blockLimit : std::max(limit, kLimitMin);
    newLimit = std::max(std::min(newLimit, kLimitMax), getBlockCount());
    if (getFragmentation() < 0.01f && newLimit == m_header.blockLimit)
        return CDC_NOTHING;

    ArchiveCDCv1 compact(std::max(newLimit, kLimitMin));
    compact.m_header = m_header;
    compact.m_header.blockLimit = newLimit;

    // Plan the new layout first: every live block must be in the file and land below 4 GiB.
    const int64_t size = Storage::fileSize(descriptor);
    uint64_t position = kHeadBytes + uint64_t(newLimit) * sizeof(Block);
    uint64_t largest = 0;
    unsigned next = 0;
    for (unsigned i = 0; index && i < m_header.blockLimit; ++i) {
        const Block& entry = index[i];
        if (entry.length == 0 || isDeleted(entry))
            continue;
        if (size < 0 || uint64_t(entry.offset) + entry.storedSize > uint64_t(size))
            return CDC_BUFFER;
        Block& moved = compact.index[next++];
        moved = entry;
        moved.offset = uint32_t(position);
        position += entry.storedSize;
        if (position > kAddressable)
            return CDC_TOO_LARGE;
        largest = std::max<uint64_t>(largest, entry.storedSize);
    }

    const int saved = compact.save(target);
    compact.descriptor = -1; // the caller's descriptor: closed here, not by the copy
    if (saved < 0)
        return saved;
    if (::lseek(target, off_t(kHeadBytes + uint64_t(newLimit) * sizeof(Block)), SEEK_SET) < 0)
        return CDC_E24;

    const uint64_t bufferSize = std::max<uint64_t>(1, std::min(largest, kCopySlice));
    auto* buffer = static_cast<unsigned char*>(allocBuffer(bufferSize));
    if (!buffer)
        return CDC_DEFRAG_NO_MEMORY;
    int result = 0;
    // Copy in index order: the i-th live entry of this archive is the i-th entry of the copy.
    for (unsigned i = 0; result == 0 && index && i < m_header.blockLimit; ++i) {
        const Block& entry = index[i];
        if (entry.length == 0 || isDeleted(entry))
            continue;
        for (uint64_t done = 0; result == 0 && done < entry.storedSize;) {
            const size_t slice = size_t(std::min<uint64_t>(entry.storedSize - done, bufferSize));
            if (readAt(descriptor, buffer, slice, entry.offset + done) != slice)
                result = CDC_BUFFER;
            else if (!Storage::writeFully(target, buffer, slice))
                result = CDC_E24;
            done += slice;
        }
    }
    freeBuffer(buffer);
    return result;
}

int ArchiveCDCv1::secure(const unsigned char* key, unsigned keyLength)
{
    if (!key)
        return CDC_E24;
    if (keyLength < kKeyMin || keyLength > kKeyMax)
        return CDC_E48;
    if (readOnly)
        return CDC_E24;
    if (isSecure())
        return CDC_E48;
    std::memset(m_header.key, 0, sizeof(m_header.key));
    std::memcpy(m_header.key, key, keyLength);
    Storage::copyField(m_header.magic, kMagicSecure, sizeof(m_header.magic));
    indexOnDisk = false; // the whole index is stored in another form now
    return save(-1);
}

int ArchiveCDCv1::unSecure()
{
    if (readOnly)
        return CDC_E24;
    if (!isSecure())
        return CDC_E48;
    OPENSSL_cleanse(m_header.key, sizeof(m_header.key));
    std::memcpy(m_header.magic, kMagicOpen, sizeof(kMagicOpen)); // the old magic's tail stays behind the terminator
    indexOnDisk = false;
    return save(-1);
}

bool ArchiveCDCv1::info(int)
{
    Internal::logMsg(LL_INFO, kTextInfo, version, descriptor, readOnly ? "yes" : "no");
    return true;
}

} // namespace Tolvanex
