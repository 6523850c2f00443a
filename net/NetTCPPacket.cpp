// Writing and reading one packet on a socket, with its locks, time-outs, statistics and messages.
#include "net/NetTCPPrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_timer.h>

#include <cstring>

namespace Tolvanex {

namespace {
constexpr const char* kTextSendError = "\n  [NetTCP %s] Error: %s (ErrCode %d).\n";
constexpr const char* kTextHashMismatch = "\n  [NetTCP %s] ERROR: Hash mismatch! (ErrCode %d)\n";
constexpr const char* kTextSequencerMismatch = "\n  [NetTCP %s] ERROR: Sequencer mismatch! (ErrCode %d)\n";
constexpr const char* kTextDebugDN = "  [NetTCP %s] Trace: DataNet %p: - Msg: %d - Aux: %d - Size: %d - Hash: %#8x\n";
constexpr int kPartialWaitMs = 1;

const char* sideName(int node) { return node == NN_SERVER ? "Server" : "Client"; }
} // namespace

void NetTCP::PIMPL::raisePeak(std::atomic<uint64_t>& peak, uint64_t value)
{
    uint64_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

bool NetTCP::PIMPL::clientErrorsLogged() const
{
    return clientRunning && clientState == 1 && !clientClosing && !disconnectNotice;
}

bool NetTCP::PIMPL::serverErrorsLogged() const { return serverRunning && serverState == 1; }

int NetTCP::PIMPL::partialReadTimeOutMs() const
{
    const int configured = timeOutMs;
    const int base = configured <= 0 ? NetConst::kTimeOutDefaultMs : configured;
    return base / 2 > 1000 ? base / 2 : 1000;
}

Internal::SpinC11* NetTCP::PIMPL::sendLockOf(NET_StreamSocket* socket, int node, int hint)
{
    if (node == NN_CLIENT)
        return socket == clientSocket ? &clientSocketLock : nullptr;
    const int index = resolveClientIdx(socket, hint);
    return index >= 0 ? clients[index].sendLock : nullptr;
}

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

int NetTCP::PIMPL::sendDataNet_Unsafe(NET_StreamSocket* socket, DataNet* dn, int node, int hint)
{
    if (!socket || !dn || !NetCodec::validateDataNetSize(dn))
        return NR_BAD_ARGUMENT;
    const int side = node == NN_SERVER ? NN_SERVER : NN_CLIENT;
    txCurrentSize[side] = dn->size;
    raisePeak(txPeakSize[side], dn->size);
    const size_t total = NetConst::kHeaderBytes + size_t(dn->size);
    auto* buffer = static_cast<uint8_t*>(CMem::alloc(total, MM_NET));
    if (!buffer) {
        txCurrentSize[side] = 0;
        return NR_OUT_OF_MEMORY;
    }
    Sequencer* tx = nullptr;
    const SessionCryptoState* session = nullptr;
    if (side == NN_SERVER) {
        const int index = resolveClientIdx(socket, hint);
        if (index < 0 && !NetCodec::isSystemId(dn->id)) {
            CMem::free(buffer);
            txCurrentSize[side] = 0;
            return NR_BAD_ARGUMENT;
        }
        if (index >= 0) {
            tx = &clients[index].tx;
            session = &clients[index].session;
        }
    } else {
        tx = &clientTxSeq;
        session = &clientSession;
    }
    const Sequencer saved = tx ? *tx : Sequencer {};
    const bool encrypt = useAESCTRForDataNet(dn, socket, side, hint);
    bool ok
        = NetCodec::encodeDataNet(*dn, tx, encrypt ? session : nullptr, side == NN_CLIENT, wire.scrambleKey, buffer);
    ok = ok && NET_WriteToStreamSocket(socket, buffer, int(total));
    CMem::free(buffer);
    txCurrentSize[side] = 0;
    if (ok) {
        countTx(side, *dn, true);
        return int(total);
    }
    if (tx && !NetCodec::isSystemId(dn->id))
        *tx = saved; // the next message reuses the value, so the peer stays in step
    countTx(side, *dn, false);
    if (side == NN_SERVER || clientErrorsLogged())
        Internal::logMsg(LL_ERROR, kTextSendError, sideName(side), SDL_GetError(), NR_WRITE_FAILED);
    return NR_WRITE_FAILED;
}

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

namespace {
enum class ReadResult { Done, Nothing, Failed };

// Reads exactly `size` bytes. Nothing is "no data" only when `mayBeEmpty` and the first read brings
// nothing. The clock restarts with every read that brings bytes; `deadline` (0: none) bounds the
// whole read.
template <typename StopFn>
ReadResult readFully(NET_StreamSocket* socket, uint8_t* out, size_t size, bool mayBeEmpty, int stallMs,
    uint64_t deadline, StopFn stopRequested)
{
    size_t got = 0;
    uint64_t lastProgress = SDL_GetTicks();
    while (got < size) {
        const int n = NET_ReadFromStreamSocket(socket, out + got, int(size - got));
        if (n < 0)
            return ReadResult::Failed;
        if (n == 0) {
            if (got == 0 && mayBeEmpty)
                return ReadResult::Nothing;
            const uint64_t now = SDL_GetTicks();
            if (now - lastProgress > uint64_t(stallMs) || (deadline && now > deadline) || stopRequested()) {
                SDL_SetError("Timed out waiting for the rest of a packet");
                return ReadResult::Failed;
            }
            void* one[] = { socket };
            NET_WaitUntilInputAvailable(one, 1, kPartialWaitMs);
            continue;
        }
        got += size_t(n);
        lastProgress = SDL_GetTicks();
    }
    return ReadResult::Done;
}
} // namespace

int NetTCP::PIMPL::receiveDataNet_Unsafe(NET_StreamSocket* socket, DataNet* dn, int node, int hint, bool loginOnly)
{
    if (!socket || !dn)
        return NR_BAD_ARGUMENT;
    std::memset(dn, 0, sizeof(*dn));
    const int side = node == NN_SERVER ? NN_SERVER : NN_CLIENT;
    // A worker told to stop gives up a partial read; during the login (no worker yet) nothing stops it.
    auto stopRequested = [this, side] {
        return side == NN_SERVER ? (serverState == 1 && !serverRunning) : (clientState == 1 && !clientRunning);
    };
    const int stallMs = partialReadTimeOutMs();
    const uint64_t deadline = loginOnly ? SDL_GetTicks() + uint64_t(stallMs) : 0;
    uint8_t header[NetConst::kHeaderBytes];
    int code = 0;
    const ReadResult headerRead = readFully(socket, header, sizeof(header), true, stallMs, deadline, stopRequested);
    if (headerRead == ReadResult::Nothing)
        return 0;
    if (headerRead == ReadResult::Failed)
        code = NR_HEADER_NOT_RECEIVED;
    if (code == 0) {
        NetCodec::scramble(header, sizeof(header), wire.scrambleKey);
        NetCodec::readHeader(header, *dn);
        if (!NetCodec::validateDataNetSize(dn) || (loginOnly && dn->id != NM_LOGIN)) {
            SDL_SetError("Refused packet header (id %d, size %u)", dn->id, dn->size);
            code = NR_HEADER_NOT_RECEIVED;
        }
    }
    if (code == 0 && dn->size > 0) {
        dn->payload = static_cast<uint8_t*>(CMem::alloc(dn->size, MM_NET));
        if (!dn->payload)
            code = NR_OUT_OF_MEMORY;
        else if (readFully(socket, dn->payload, dn->size, false, stallMs, deadline, stopRequested) != ReadResult::Done)
            code = NR_PAYLOAD_NOT_RECEIVED;
        else
            NetCodec::scramble(dn->payload, dn->size, wire.scrambleKey);
    }
    if (code == 0) {
        rxCurrentSize[side] = dn->size;
        raisePeak(rxPeakSize[side], dn->size);
        Sequencer* rxSeq = nullptr;
        const SessionCryptoState* session = nullptr;
        if (side == NN_SERVER) {
            const int index = resolveClientIdx(socket, hint);
            if (index >= 0) {
                rxSeq = &clients[index].rx;
                session = &clients[index].session;
            } else if (!NetCodec::isSystemId(dn->id)) {
                code = NR_BAD_ARGUMENT; // user data from a connection that is not logged in
            }
        } else {
            rxSeq = &clientRxSeq;
            session = &clientSession;
        }
        if (code == 0) {
            const bool decrypt = useAESCTRForDataNet(dn, socket, side, hint);
            code = NetCodec::openDataNet(*dn, rxSeq, decrypt ? session : nullptr, side == NN_SERVER);
        }
    }
    if (code == 0) {
        countRx(side, *dn);
        return int(NetConst::kHeaderBytes + dn->size);
    }
    if (dn->payload)
        CMem::free(dn->payload);
    dn->payload = nullptr;
    rxCurrentSize[side] = 0;
    const bool logged = side == NN_SERVER ? serverErrorsLogged() : clientErrorsLogged();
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

void NetTCP::PIMPL::debugDN(const DataNet* dn)
{
    if (!dn)
        return;
    Internal::logMsg(LL_TRACE, kTextDebugDN, serverRunning ? "Server" : "Client", static_cast<const void*>(dn), dn->id,
        int(uint32_t(dn->word0)), int(dn->size), unsigned(uint32_t(dn->hash)));
}

} // namespace Tolvanex
