// Writing and reading one packet on a socket, with its locks, time-outs, statistics and messages.
#include "net/NetTCPPrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_timer.h>

#include <cstring>

namespace Tolvanex {

namespace {
// Used for failed writes and for reads whose header or payload never came. Its arguments are the
// side name, SDL's last error text and the code.
constexpr const char* kTextSendError = "\n  [NetTCP %s] Error: %s (ErrCode %d).\n";
constexpr const char* kTextHashMismatch = "\n  [NetTCP %s] ERROR: Hash mismatch! (ErrCode %d)\n";
constexpr const char* kTextSequencerMismatch = "\n  [NetTCP %s] ERROR: Sequencer mismatch! (ErrCode %d)\n";
constexpr const char* kTextDebugDN = "  [NetTCP %s] Trace: DataNet %p: - Msg: %d - Aux: %d - Size: %d - Hash: %#8x\n";
// The wait for input between two polls while receiveDataNet_Unsafe waits for the rest of a packet.
constexpr int kPartialWaitMs = 1;

// Every node other than NN_SERVER is reported as "Client".
const char* sideName(int node) { return node == NN_SERVER ? "Server" : "Client"; }
} // namespace

// Lock-free maximum. A failed compare_exchange_weak reloads `seen`, so the loop retries only while
// `value` is still larger. For example, with a peak of 100 and a value of 80, nothing is stored.
void NetTCP::PIMPL::raisePeak(std::atomic<uint64_t>& peak, uint64_t value)
{
    uint64_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

// Client errors are written only while the client runs in state 1, is not closing and has no
// disconnect notice. In every other case they are counted but not logged.
bool NetTCP::PIMPL::clientErrorsLogged() const
{
    return clientRunning && clientState == 1 && !clientClosing && !disconnectNotice;
}

bool NetTCP::PIMPL::serverErrorsLogged() const { return serverRunning && serverState == 1; }

// Half the configured time-out, never below 1000 ms; a value of zero or less uses the default. For
// example, 2000 gives 1000, 5000 gives 2500, and 1500 gives 750, which is raised to 1000.
int NetTCP::PIMPL::partialReadTimeOutMs() const
{
    const int configured = timeOutMs;
    const int base = configured <= 0 ? NetConst::kTimeOutDefaultMs : configured;
    return base / 2 > 1000 ? base / 2 : 1000;
}

// On the client, the lock exists only for the client socket itself. On the server, a socket that
// resolves to no client record gets null, and callers then go on without a lock.
Internal::SpinC11* NetTCP::PIMPL::sendLockOf(NET_StreamSocket* socket, int node, int hint)
{
    if (node == NN_CLIENT)
        return socket == clientSocket ? &clientSocketLock : nullptr;
    const int index = resolveClientIdx(socket, hint);
    return index >= 0 ? clients[index].sendLock : nullptr;
}

// Adds one message to the send counters under txStatsLock. Its bytes include the 24-byte header,
// and a failure is counted only as a failure.
void NetTCP::PIMPL::countTx(int node, const DataNet& dn, bool ok)
{
    Internal::SpinGuard guard(txStatsLock);
    Stats& s = stats[node];
    if (!ok) {
        ++s.txSendFailures;
        return;
    }
    const uint64_t bytes = NetConst::kHeaderBytes + uint64_t(dn.size);
    s.txBytes += bytes;
    if (NetCodec::isSystemId(dn.id)) {
        ++s.txSystem;
        s.txSystemBytes += bytes;
    } else {
        ++s.txUser;
        s.txUserBytes += bytes;
    }
}

// The receive counterpart of countTx; finishDataNet calls it only for packets that passed every
// check.
void NetTCP::PIMPL::countRx(int node, const DataNet& dn)
{
    Internal::SpinGuard guard(rxStatsLock);
    Stats& s = stats[node];
    const uint64_t bytes = NetConst::kHeaderBytes + uint64_t(dn.size);
    s.rxBytes += bytes;
    if (NetCodec::isSystemId(dn.id)) {
        ++s.rxSystem;
        s.rxSystemBytes += bytes;
    } else {
        ++s.rxUser;
        s.rxUserBytes += bytes;
    }
}

// Only user ids with a payload are encrypted, and only on a session whose keys are ready with
// NF_AES_CRYPT set. System ids, empty payloads and unknown nodes always go in clear.
bool NetTCP::PIMPL::useAESCTRForDataNet(const DataNet* dn, NET_StreamSocket* socket, int node, int hint)
{
    if (!dn || dn->size == 0 || NetCodec::isSystemId(dn->id))
        return false;
    if (node == NN_SERVER) {
        const int index = resolveClientIdx(socket, hint);
        return index >= 0 && clients[index].session.ready && (clients[index].session.flags & NF_AES_CRYPT);
    }
    if (node == NN_CLIENT)
        return clientSession.ready && (clientSession.flags & NF_AES_CRYPT);
    return false;
}

int NetTCP::PIMPL::appendDataNet(NET_StreamSocket* socket, DataNet* dn, int side, int hint, TxBatch& batch)
{
    // The count bound matches the size of the batch's `values` and `valued` arrays.
    if (!socket || !dn || !NetCodec::validateDataNetSize(dn) || batch.count >= NetConst::kBatchMessages)
        return NR_BAD_ARGUMENT;
    Sequencer* tx = nullptr;
    const SessionCryptoState* session = nullptr;
    const SessionCipher* cipher = nullptr;
    // On the server, a system id from a socket without a client record is still encoded, but with
    // no sequencer, session or cipher.
    if (side == NN_SERVER) {
        const int index = resolveClientIdx(socket, hint);
        if (index < 0 && !NetCodec::isSystemId(dn->id))
            return NR_BAD_ARGUMENT;
        if (index >= 0) {
            tx = &clients[index].tx;
            session = &clients[index].session;
            cipher = &clients[index].cipher;
        }
    } else {
        tx = &clientTxSeq;
        session = &clientSession;
        cipher = &clientCipher;
    }
    UsedValues* txUsed;
    UsedValues* rxUsed;
    usedValuesOf(socket, side, hint, txUsed, rxUsed);
    // Only user ids draw a sequencer value; in system messages word0 stays a parameter.
    const bool valued = tx && txUsed && !NetCodec::isSystemId(dn->id);
    uint32_t value = 0;
    if (valued) {
        // a value this direction already used would repeat a cipher counter: the session ends
        Sequencer next = *tx;
        // Peeks at a copy, so *tx does not move. encodeDataNet later draws this same value from
        // *tx.
        value = NetCodec::pcgNext(next);
        // The value counts as used if it is already in the sent set or taken by an earlier packet
        // of this batch (inserted only after the write). The limit also counts the batch's user
        // packets: 262,140 used plus 4 in the batch reaches 2^18.
        bool used
            = NetCodec::usedContains(*txUsed, value) || txUsed->count + batch.user >= NetConst::kSessionMessageLimit;
        for (uint32_t i = 0; i < batch.count && !used; ++i)
            used = batch.valued[i] && batch.values[i] == value;
        if (used)
            return NR_SESSION_EXPIRED;
    }
    // One packet on the wire: the 24 header bytes, then the payload.
    const size_t total = NetConst::kHeaderBytes + size_t(dn->size);
    // Grows from 4096 (or the current capacity) by doubling until the packet fits. For example, an
    // empty batch and a total of 10,024 bytes go 4096, 8192, 16384. If realloc fails, the batch is
    // left as it was.
    if (batch.capacity - batch.size < total) {
        size_t capacity = batch.capacity ? batch.capacity : 4096;
        while (capacity - batch.size < total)
            capacity *= 2;
        auto* grown = static_cast<uint8_t*>(CMem::realloc(batch.data, capacity, MM_NET));
        if (!grown)
            return NR_OUT_OF_MEMORY;
        batch.data = grown;
        batch.capacity = capacity;
    }
    // Shows the packet being sent; writeBatch or the failure path of sendDataNet_Unsafe sets it
    // back to 0.
    txCurrentSize[side] = dn->size;
    raisePeak(txPeakSize[side], dn->size);
    // Saved once per batch, before its first packet, so that a failed write can roll the sequencer
    // back across every packet of the batch.
    if (tx && !batch.txSaved) {
        batch.txBefore = *tx;
        batch.txSaved = true;
    }
    // Restores the sequencer for this packet alone when encoding fails, so the left-out packet
    // does not consume a value; earlier packets stay in the batch.
    const Sequencer saved = tx ? *tx : Sequencer {};
    const bool encrypt = useAESCTRForDataNet(dn, socket, side, hint);
    // The session and cipher are passed only when encrypting. Packets from the client side travel
    // client-to-server.
    if (!NetCodec::encodeDataNet(*dn, tx, encrypt ? session : nullptr, side == NN_CLIENT, wire.scrambleKey,
            batch.data + batch.size, encrypt ? cipher : nullptr)) {
        if (tx)
            *tx = saved;
        return NR_WRITE_FAILED;
    }
    // Recorded per packet slot, for the repeat check of later appends and for the insertion after
    // a successful write.
    batch.values[batch.count] = value;
    batch.valued[batch.count] = valued ? 1 : 0;
    ++batch.count;
    batch.size += total;
    if (NetCodec::isSystemId(dn->id)) {
        ++batch.system;
        batch.systemBytes += total;
    } else {
        ++batch.user;
        batch.userBytes += total;
    }
    return 0;
}

// Writes every packet of the batch with one NET_WriteToStreamSocket call and returns the byte
// count on success. An empty batch returns 0 and writes nothing.
int NetTCP::PIMPL::writeBatch(NET_StreamSocket* socket, int side, int hint, TxBatch& batch)
{
    if (batch.count == 0)
        return 0;
    const bool ok = NET_WriteToStreamSocket(socket, batch.data, int(batch.size));
    // Taken before batch.size is cleared below.
    const int written = int(batch.size);
    if (ok) {
        traffic[side].fetch_add(batch.size, std::memory_order_relaxed);
        UsedValues* txUsed;
        UsedValues* rxUsed;
        usedValuesOf(socket, side, hint, txUsed, rxUsed);
        // Values enter the used set only after the write succeeded. The loop does nothing when the
        // socket has no set (a server socket without a record).
        for (uint32_t i = 0; i < batch.count && txUsed; ++i)
            if (batch.valued[i])
                NetCodec::usedInsert(*txUsed, batch.values[i]);
    } else if (batch.txSaved) {
        // the next messages reuse the values, so the peer stays in step
        Sequencer* tx = side == NN_CLIENT ? &clientTxSeq : nullptr;
        if (side == NN_SERVER) {
            const int index = resolveClientIdx(socket, hint);
            tx = index >= 0 ? &clients[index].tx : nullptr;
        }
        if (tx)
            *tx = batch.txBefore;
    }
    {
        // The whole batch is counted under one lock; after a failed write every packet counts as a
        // send failure.
        Internal::SpinGuard guard(txStatsLock);
        Stats& s = stats[side];
        if (ok) {
            s.txBytes += batch.userBytes + batch.systemBytes;
            s.txUser += batch.user;
            s.txUserBytes += batch.userBytes;
            s.txSystem += batch.system;
            s.txSystemBytes += batch.systemBytes;
        } else {
            s.txSendFailures += batch.count;
        }
    }
    // Empties the batch but keeps its buffer for the next one.
    txCurrentSize[side] = 0;
    batch.size = 0;
    batch.count = 0;
    batch.user = batch.system = 0;
    batch.userBytes = batch.systemBytes = 0;
    batch.txSaved = false;
    // Capacities double from 4096: 262,144 is kept, while 524,288 (after a packet over 256 KiB) is
    // freed.
    if (batch.capacity > NetConst::kBatchBytes + NetConst::kHeaderBytes) // a large packet's room is not kept
        releaseBatch(batch);
    if (ok)
        return written;
    // Server errors are always logged; client errors only while clientErrorsLogged holds.
    if (side == NN_SERVER || clientErrorsLogged())
        Internal::logMsg(LL_ERROR, kTextSendError, sideName(side), SDL_GetError(), NR_WRITE_FAILED);
    return NR_WRITE_FAILED;
}

void NetTCP::PIMPL::releaseBatch(TxBatch& batch)
{
    CMem::free(batch.data);
    batch = {};
}

// Sends one packet as a one-packet batch on the stack. The caller must hold the connection's send
// lock, as sendDataNet does.
int NetTCP::PIMPL::sendDataNet_Unsafe(NET_StreamSocket* socket, DataNet* dn, int node, int hint)
{
    // Every node other than NN_SERVER is handled as the client.
    const int side = node == NN_SERVER ? NN_SERVER : NN_CLIENT;
    TxBatch batch {};
    int rc = appendDataNet(socket, dn, side, hint, batch);
    if (rc == 0) {
        rc = writeBatch(socket, side, hint, batch);
    } else {
        // Nothing was written. Only a failed encode is counted and logged; a bad argument, an
        // expired session or a lack of memory is just returned.
        txCurrentSize[side] = 0;
        if (rc == NR_WRITE_FAILED) { // the cipher failed
            {
                Internal::SpinGuard guard(txStatsLock);
                ++stats[side].txSendFailures;
            }
            if (side == NN_SERVER || clientErrorsLogged())
                Internal::logMsg(LL_ERROR, kTextSendError, sideName(side), SDL_GetError(), rc);
        }
    }
    // Also needed after writeBatch, which keeps a buffer that did not grow large.
    releaseBatch(batch);
    return rc;
}

// Serializes one connection's writes. A socket without a lock (see sendLockOf) is written
// unlocked.
int NetTCP::PIMPL::sendDataNet(NET_StreamSocket* socket, DataNet* dn, int node, int hint)
{
    Internal::SpinC11* lock = sendLockOf(socket, node, hint);
    if (lock)
        lock->lock();
    const int rc = sendDataNet_Unsafe(socket, dn, node, hint);
    if (lock)
        lock->unlock();
    return rc;
}

// Zeroing afterwards drops the read-ahead bytes too, so the connection's stream cannot be resumed
// from this assembly.
void NetTCP::PIMPL::resetAssembly(RxAssembly& assembly)
{
    CMem::free(assembly.dn.payload);
    CMem::free(assembly.inbox);
    std::memset(&assembly, 0, sizeof(assembly));
}

// The client side always gets the client's sets, whatever `socket` is.
void NetTCP::PIMPL::usedValuesOf(NET_StreamSocket* socket, int side, int hint, UsedValues*& tx, UsedValues*& rx)
{
    tx = rx = nullptr;
    if (side == NN_CLIENT) {
        tx = &clientTxUsed;
        rx = &clientRxUsed;
        return;
    }
    const int index = resolveClientIdx(socket, hint);
    if (index >= 0) {
        tx = &clients[index].txUsed;
        rx = &clients[index].rxUsed;
    }
}

// Alternates between assemblyTarget (where the next bytes go and how many) and assemblyTook
// (accounting for them), taking read-ahead bytes before reading the socket.
int NetTCP::PIMPL::pollDataNet(
    NET_StreamSocket* socket, RxAssembly& assembly, DataNet* dn, int node, int hint, bool loginOnly, bool readAhead)
{
    if (!socket || !dn)
        return NR_BAD_ARGUMENT;
    // Cleared so that a return of 0 leaves no stale payload pointer for the caller to free.
    std::memset(dn, 0, sizeof(*dn));
    const int side = node == NN_SERVER ? NN_SERVER : NN_CLIENT;
    // Taken once, so every byte of this pass is stamped with the same tick.
    const uint64_t now = SDL_GetTicks();
    // Bounds the bytes read from the socket per call; bytes copied from the inbox do not count
    // against it.
    uint32_t budget = NetConst::kReadBudgetPerPass;
    int code = 0;
    for (;;) {
        uint8_t* target = nullptr;
        size_t want = NetCodec::assemblyTarget(assembly, target);
        // Want 0 means the packet is whole: the loop stops without reading past it.
        if (want == 0)
            break;
        size_t got = 0;
        if (assemblyBuffered(assembly)) {
            // bytes read ahead come first
            got = assembly.inboxEnd - assembly.inboxStart < want ? assembly.inboxEnd - assembly.inboxStart : want;
            std::memcpy(target, assembly.inbox + assembly.inboxStart, got);
            assembly.inboxStart += uint32_t(got);
            // An emptied inbox rewinds to 0, so the next read ahead fills it from its start.
            if (assembly.inboxStart == assembly.inboxEnd)
                assembly.inboxStart = assembly.inboxEnd = 0;
        } else {
            // Once the budget is spent, the packet goes on at the next call.
            if (budget == 0)
                break;
            // What is short of a large payload is read ahead, so that one read takes all the small
            // packets that wait.
            if (readAhead && want < NetConst::kInboxBytes && !assembly.inbox)
                assembly.inbox = static_cast<uint8_t*>(CMem::alloc(NetConst::kInboxBytes, MM_NET));
            // Reads straight into place when the inbox could not be allocated or 64 KiB or more is
            // wanted.
            const bool ahead = readAhead && want < NetConst::kInboxBytes && assembly.inbox;
            uint8_t* into = ahead ? assembly.inbox : target;
            size_t room = ahead ? NetConst::kInboxBytes : want;
            // For example, with 1 MiB of budget and 2 MiB of payload wanted, one read takes at
            // most 1 MiB.
            if (room > budget)
                room = budget;
            const int n = NET_ReadFromStreamSocket(socket, into, int(room));
            // A negative result is a socket failure; the code depends on whether the header was
            // whole.
            if (n < 0) {
                code = assembly.headerGot < NetConst::kHeaderBytes ? NR_HEADER_NOT_RECEIVED : NR_PAYLOAD_NOT_RECEIVED;
                break;
            }
            // Nothing available now: stop without an error.
            if (n == 0)
                break;
            traffic[side].fetch_add(uint64_t(n), std::memory_order_relaxed);
            budget -= uint32_t(n);
            // Read-ahead bytes are not handed over yet; the next turn copies them from the inbox.
            if (ahead) {
                assembly.inboxEnd = uint32_t(n);
                continue;
            }
            got = size_t(n);
        }
        // Header refusals also record the header's id and size as SDL's error text, for the log.
        code = NetCodec::assemblyTook(assembly, got, loginOnly, wire.scrambleKey, now);
        if (code == NR_HEADER_NOT_RECEIVED)
            SDL_SetError("Refused packet header (id %d, size %u)", assembly.dn.id, assembly.dn.size);
        if (code != 0)
            break;
    }
    uint8_t* unused = nullptr;
    // Whole only when no error came and the packet needs no more bytes.
    const bool whole = code == 0 && NetCodec::assemblyTarget(assembly, unused) == 0;
    if (code == 0 && !whole) {
        // A packet still incomplete returns 0 unless it missed a deadline, with the partial-read
        // time-out as the stall limit.
        if (!NetCodec::assemblyExpired(assembly, SDL_GetTicks(), partialReadTimeOutMs()))
            return 0;
        SDL_SetError("Timed out waiting for the rest of a packet");
        code = assembly.headerGot < NetConst::kHeaderBytes ? NR_HEADER_NOT_RECEIVED : NR_PAYLOAD_NOT_RECEIVED;
    }
    // A failure resets the assembly (read-ahead included) and lets finishDataNet count and log it.
    if (code != 0) {
        resetAssembly(assembly);
        return finishDataNet(socket, dn, side, hint, code);
    }
    *dn = assembly.dn;
    // the payload now belongs to `dn`; the bytes read ahead stay for the next packet
    uint8_t* inbox = assembly.inbox;
    const uint32_t inboxStart = assembly.inboxStart;
    const uint32_t inboxEnd = assembly.inboxEnd;
    // The zeroing also clears the payload pointer, so the assembly no longer owns it. The inbox
    // fields are put back so the bytes read ahead stay with the connection.
    std::memset(&assembly, 0, sizeof(assembly));
    assembly.inbox = inbox;
    assembly.inboxStart = inboxStart;
    assembly.inboxEnd = inboxEnd;
    // The header was unscrambled in assemblyTook; the payload is unscrambled here, before
    // decryption and the hash check.
    if (dn->payload)
        NetCodec::scramble(dn->payload, dn->size, wire.scrambleKey);
    return finishDataNet(socket, dn, side, hint, 0);
}

// With code 0 it runs the checks of a whole packet; with any other code it only frees, counts and
// logs.
int NetTCP::PIMPL::finishDataNet(NET_StreamSocket* socket, DataNet* dn, int side, int hint, int code)
{
    if (code == 0) {
        rxCurrentSize[side] = dn->size;
        raisePeak(rxPeakSize[side], dn->size);
        Sequencer* rxSeq = nullptr;
        const SessionCryptoState* session = nullptr;
        const SessionCipher* cipher = nullptr;
        if (side == NN_SERVER) {
            // A system id from a socket without a record passes with no sequencer or session.
            const int index = resolveClientIdx(socket, hint);
            if (index >= 0) {
                rxSeq = &clients[index].rx;
                session = &clients[index].session;
                cipher = &clients[index].cipher;
            } else if (!NetCodec::isSystemId(dn->id)) {
                code = NR_BAD_ARGUMENT; // user data from a connection that is not logged in
            }
        } else {
            rxSeq = &clientRxSeq;
            session = &clientSession;
            cipher = &clientCipher;
        }
        UsedValues* txUsed;
        UsedValues* rxUsed;
        usedValuesOf(socket, side, hint, txUsed, rxUsed);
        uint32_t expected = 0;
        if (code == 0 && rxSeq && rxUsed && !NetCodec::isSystemId(dn->id)) {
            // a value this direction already used would repeat a cipher counter and let an old
            // packet pass as new: the session ends before that
            Sequencer next = *rxSeq;
            // Peeks like appendDataNet does; openDataNet moves *rxSeq only on success. The limit
            // is 2^18 = 262,144 received values.
            expected = NetCodec::pcgNext(next);
            if (NetCodec::usedContains(*rxUsed, expected) || rxUsed->count >= NetConst::kSessionMessageLimit)
                code = NR_SESSION_EXPIRED;
        }
        if (code == 0) {
            const bool decrypt = useAESCTRForDataNet(dn, socket, side, hint);
            // Packets received on the server side are decrypted as client-to-server.
            code = NetCodec::openDataNet(
                *dn, rxSeq, decrypt ? session : nullptr, side == NN_SERVER, decrypt ? cipher : nullptr);
        }
        // Inserted only after openDataNet succeeded, so a rejected packet uses up no value.
        if (code == 0 && rxSeq && rxUsed && !NetCodec::isSystemId(dn->id))
            NetCodec::usedInsert(*rxUsed, expected);
    }
    if (code == 0) {
        countRx(side, *dn);
        // For example, a 100-byte payload returns 124.
        return int(NetConst::kHeaderBytes + dn->size);
    }
    if (dn->payload)
        CMem::free(dn->payload);
    // Nulled so that the caller never sees the freed pointer.
    dn->payload = nullptr;
    rxCurrentSize[side] = 0;
    // Only header and payload failures depend on this; hash and sequencer mismatches are always
    // logged.
    const bool logged = side == NN_SERVER ? serverErrorsLogged() : clientErrorsLogged();
    // Other codes, such as a bad argument or an expired session, are returned without counting or
    // logging.
    if (code == NR_HASH_MISMATCH || code == NR_SEQUENCER_MISMATCH) {
        {
            Internal::SpinGuard guard(rxStatsLock);
            ++(code == NR_HASH_MISMATCH ? stats[side].rxHash : stats[side].rxSequencer);
        }
        Internal::logMsg(
            LL_ERROR, code == NR_HASH_MISMATCH ? kTextHashMismatch : kTextSequencerMismatch, sideName(side), code);
    } else if (code == NR_HEADER_NOT_RECEIVED || code == NR_PAYLOAD_NOT_RECEIVED) {
        {
            Internal::SpinGuard guard(rxStatsLock);
            ++(code == NR_HEADER_NOT_RECEIVED ? stats[side].rxBadHeader : stats[side].rxBadData);
        }
        if (logged)
            Internal::logMsg(LL_ERROR, kTextSendError, sideName(side), SDL_GetError(), code);
    }
    return code;
}

// The blocking reader uses a fresh assembly without read-ahead, so nothing past the packet is
// taken from the socket.
int NetTCP::PIMPL::receiveDataNet_Unsafe(NET_StreamSocket* socket, DataNet* dn, int node, int hint, bool loginOnly)
{
    if (!socket || !dn)
        return NR_BAD_ARGUMENT;
    // The same reader as the workers', waiting here until the packet is whole or missed its
    // deadlines; a worker told to stop gives up at once.
    const int side = node == NN_SERVER ? NN_SERVER : NN_CLIENT;
    RxAssembly assembly {};
    for (;;) {
        const int rc = pollDataNet(socket, assembly, dn, node, hint, loginOnly);
        // A nonzero rc is a packet or a failure. A return of 0 with no header byte means nothing
        // arrived, and the call returns 0 at once instead of waiting.
        if (rc != 0 || assembly.headerGot == 0)
            return rc;
        const bool stop
            = side == NN_SERVER ? (serverState == 1 && !serverRunning) : (clientState == 1 && !clientRunning);
        if (stop) {
            const int code
                = assembly.headerGot < NetConst::kHeaderBytes ? NR_HEADER_NOT_RECEIVED : NR_PAYLOAD_NOT_RECEIVED;
            resetAssembly(assembly);
            SDL_SetError("Stopped while reading a packet");
            // `dn` holds no payload here, since pollDataNet zeroed it, so finishDataNet only
            // counts and logs.
            return finishDataNet(socket, dn, side, hint, code);
        }
        void* one[] = { socket };
        // Sleeps up to kPartialWaitMs for more input before the next poll.
        NET_WaitUntilInputAvailable(one, 1, kPartialWaitMs);
    }
}

// Takes the same per-connection lock as sending, so one connection's reads and writes exclude each
// other.
int NetTCP::PIMPL::receiveDataNet(NET_StreamSocket* socket, DataNet* dn, int node, int hint, bool loginOnly)
{
    Internal::SpinC11* lock = sendLockOf(socket, node, hint);
    if (lock)
        lock->lock();
    const int rc = receiveDataNet_Unsafe(socket, dn, node, hint, loginOnly);
    if (lock)
        lock->unlock();
    return rc;
}

// A negative drainMs skips the drain. The socket is nulled through the reference, and a null
// socket only takes and releases the lock.
void NetTCP::PIMPL::closeStreamSocket(NET_StreamSocket*& socket, Internal::SpinC11* lock, int drainMs)
{
    if (lock)
        lock->lock();
    if (socket) {
        if (drainMs >= 0)
            NET_WaitUntilStreamSocketDrained(socket, drainMs);
        NET_DestroyStreamSocket(socket);
        socket = nullptr;
    }
    if (lock)
        lock->unlock();
}

// Labels the trace "Server" whenever the server runs, whichever side the packet belongs to; word0
// and the hash are printed as their low 32 bits.
void NetTCP::PIMPL::debugDN(const DataNet* dn)
{
    if (!dn)
        return;
    Internal::logMsg(LL_TRACE, kTextDebugDN, serverRunning ? "Server" : "Client", static_cast<const void*>(dn), dn->id,
        int(uint32_t(dn->word0)), int(dn->size), unsigned(uint32_t(dn->hash)));
}

} // namespace Tolvanex
