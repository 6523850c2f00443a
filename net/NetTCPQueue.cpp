// The message rings between the game's thread and the workers, the soft send brake, and the
// game-facing sendData, receiveData and freeData.
#include "net/NetTCPPrivate.h"

#include <cstring>

namespace Tolvanex {

namespace {
// Keeps bounded rings of DataNet messages: outbound rings (one for the client side, one per
// server-side client) that enqueue calls fill with private payload copies and that flushOutbound
// drains into socket batches, plus one client receive ring that receiveData drains. Every ring is
// limited both by kRingSlots entries and by kRingByteCap queued bytes. A receive slot goes from
// free to ready when queued, to handed when receiveData gives its payload to the game, and back to
// free in freeData. Messages without a payload skip the handed state. The brake holds outbound
// traffic while the socket's unsent bytes are high, with hysteresis between two configured
// thresholds.
constexpr uint64_t kSlotFree = 0;
constexpr uint64_t kSlotReady = 1;
constexpr uint64_t kSlotHanded = 2;
constexpr const char* kTextTraceUser
    = "  [NetTCP Client] Trace: receiveData returning USER iMsg=%d, size=%d from slot %d (needs freeData)\n";
constexpr const char* kTextTraceSystem
    = "  [NetTCP Client] Trace: receiveData returning SYSTEM iMsg=%d from slot %d (needs freeData)\n";

// Wraps at kRingSlots, so the index after the last slot is 0.
uint16_t nextSlot(uint16_t i) { return uint16_t((i + 1) % NetConst::kRingSlots); }

// Clamps at zero instead of wrapping: 100 minus 150 gives 0, so byte counters cannot underflow.
void subtractFloor(uint64_t& value, uint64_t amount) { value = value > amount ? value - amount : 0; }

// Copies a message into the ring's write slot; -15 when the payload copy fails.
int pushCopy(NetTCP::PIMPL::TxRing& ring, const NetTCP::PIMPL::DataNet* dn)
{
    // Does not check for room; both enqueue callers test count and byte cap first, under the
    // ring's lock.
    NetTCP::PIMPL::DataNet& entry = ring.entries[ring.write];
    // Copies every field, then swaps in a payload of its own, so the caller keeps ownership of
    // dn->payload.
    entry = *dn;
    entry.payload = nullptr;
    if (dn->size > 0) {
        entry.payload = static_cast<uint8_t*>(CMem::alloc(dn->size, MM_NET));
        if (!entry.payload) {
            // A failed push leaves the slot zeroed and write, count and byte totals unchanged.
            std::memset(&entry, 0, sizeof(entry));
            return NR_OUT_OF_MEMORY;
        }
        std::memcpy(entry.payload, dn->payload, dn->size);
    }
    ring.write = nextSlot(ring.write);
    ++ring.count;
    // peak and peakBytes are high-water marks that clearRing does not reset.
    if (ring.count > ring.peak)
        ring.peak = ring.count;
    ring.bytes += dn->size;
    if (ring.bytes > ring.peakBytes)
        ring.peakBytes = ring.bytes;
    return NR_OK;
}

// Takes the head entry out; the caller holds the ring's lock.
NetTCP::PIMPL::DataNet popHead(NetTCP::PIMPL::TxRing& ring)
{
    // The returned entry owns its payload; the caller must CMem::free it, as flushOutbound does.
    NetTCP::PIMPL::DataNet entry = ring.entries[ring.read];
    std::memset(&ring.entries[ring.read], 0, sizeof(entry));
    ring.read = nextSlot(ring.read);
    --ring.count;
    subtractFloor(ring.bytes, entry.size);
    return entry;
}

void clearRing(NetTCP::PIMPL::TxRing& ring)
{
    // Walks every slot, not just the occupied span, relying on unused slots being zeroed so a null
    // payload marks them.
    for (NetTCP::PIMPL::DataNet& entry : ring.entries) {
        if (entry.payload)
            CMem::free(entry.payload);
        std::memset(&entry, 0, sizeof(entry));
    }
    ring.read = ring.write = ring.count = 0;
    ring.bytes = 0;
}
} // namespace

// With high 64000 and low 16000, an idle brake holds once pending reaches 64000 and keeps holding,
// braking set, until pending falls to 16000 or below. A negative pending stops sending and leaves
// braking unchanged.
NetTCP::PIMPL::Brake NetTCP::PIMPL::brakeDecision(int64_t pending, uint8_t& braking, uint32_t high, uint32_t low)
{
    if (pending < 0)
        return Brake::Stop;
    const bool hold = braking ? pending > int64_t(low) : pending >= int64_t(high);
    braking = hold ? 1 : 0;
    return hold ? Brake::Hold : Brake::Pass;
}

int NetTCP::PIMPL::enqueueClientOutbound(const DataNet* dn)
{
    if (!dn)
        return NR_BAD_ARGUMENT;
    {
        Internal::SpinGuard guard(clientTxLock);
        // Full is tested first, so a full ring counts as txThrottled and a ring short only of
        // bytes counts as txLimit.
        const bool full = clientTx.count >= NetConst::kRingSlots;
        const bool overCap = !full && clientTx.bytes + dn->size > NetConst::kRingByteCap;
        if (full || overCap) {
            Internal::SpinGuard stats(txStatsLock);
            ++(full ? this->stats[NN_CLIENT].txThrottled : this->stats[NN_CLIENT].txLimit);
            return NR_QUEUE_FULL;
        }
        const int rc = pushCopy(clientTx, dn);
        if (rc != NR_OK)
            return rc;
    }
    {
        // pendingTotal grows at once, before the next updateClientPendingWritesCache recomputes it
        // from ring and socket.
        Internal::SpinGuard guard(pendingWritesLock);
        pendingTotal += dn->size;
    }
    clientTxPushes.fetch_add(1);
    // one signal until the client thread begins its next pass, which flushes all that is queued
    // (none while that thread looks for work without sleeping: it sees the count above)
    if (!clientWakeupPending.exchange(true))
        TvzPlatform::signalNetWakeup(clientWakeup);
    return NR_OK;
}

int NetTCP::PIMPL::enqueueServerOutbound(int index, const DataNet* dn)
{
    if (index < 0 || index >= NetConst::kMaxClients || !dn)
        return NR_BAD_ARGUMENT;
    Internal::SpinGuard guard(serverTxLocks[index]);
    // Tested under the ring's lock. Unlike the client path, this adds nothing to pendingTotal and
    // sends no wakeup.
    if (!clients || !clients[index].socket)
        return NR_BAD_ARGUMENT;
    TxRing& ring = serverTx[index];
    const bool full = ring.count >= NetConst::kRingSlots;
    if (full || ring.bytes + dn->size > NetConst::kRingByteCap) {
        Internal::SpinGuard stats(txStatsLock);
        ++(full ? this->stats[NN_SERVER].txThrottled : this->stats[NN_SERVER].txLimit);
        return NR_QUEUE_FULL;
    }
    return pushCopy(ring, dn);
}

uint64_t NetTCP::PIMPL::getClientOutboundQueuedBytes()
{
    Internal::SpinGuard guard(clientTxLock);
    return clientTx.bytes;
}

void NetTCP::PIMPL::clearClientOutboundQueue()
{
    {
        Internal::SpinGuard guard(clientTxLock);
        clearRing(clientTx);
    }
    Internal::SpinGuard guard(pendingWritesLock);
    // Both cached totals drop to zero with the ring, although the socket may still hold unsent
    // bytes until the next cache update.
    pendingTotal = 0;
    pendingSocket = 0;
}

void NetTCP::PIMPL::clearServerOutboundQueue(int index)
{
    if (index < 0 || index >= NetConst::kMaxClients)
        return;
    Internal::SpinGuard guard(serverTxLocks[index]);
    clearRing(serverTx[index]);
}

namespace {
// Pops the head of `ring` under `lock` into `head`; false when the ring is empty.
bool takeHead(NetTCP::PIMPL::TxRing& ring, Internal::SpinC11& lock, NetTCP::PIMPL::DataNet& head)
{
    Internal::SpinGuard guard(lock);
    if (ring.count == 0)
        return false;
    head = popHead(ring);
    return true;
}
} // namespace

int NetTCP::PIMPL::flushOutbound(NET_StreamSocket* socket, int side, int hint, TxRing& ring, Internal::SpinC11& lock,
    uint8_t& braking, TxBatch& batch, const std::atomic<uint8_t>& running)
{
    uint32_t high, low;
    {
        // Thresholds are read once per flush, so a configuration change applies from the next
        // call.
        Internal::SpinGuard guard(configLock);
        high = brakeHigh;
        low = brakeLow;
    }
    // What the brake lets through leaves in batches, one write each; the brake looks at what the
    // socket holds unsent, which a batch can pass by at most its own size.
    while (running && socket) {
        // Sampled once per batch; every brakeDecision in the inner loop sees this value, so the
        // decision can only change between batches.
        const int64_t pending = NET_GetStreamSocketPendingWrites(socket);
        bool expired = false;
        // The first entry is always admitted, so a single message larger than kBatchBytes still
        // goes out alone.
        while (batch.count < NetConst::kBatchMessages && (batch.count == 0 || batch.size < NetConst::kBatchBytes)) {
            {
                Internal::SpinGuard guard(lock);
                if (ring.count == 0)
                    break;
                const uint32_t next = ring.entries[ring.read].size + NetConst::kHeaderBytes;
                if (batch.count > 0 && batch.size + next > NetConst::kBatchBytes)
                    break; // a larger packet starts the next batch
            }
            // Checked after the peek, so braking changes only when a message is waiting.
            if (brakeDecision(pending, braking, high, low) != Brake::Pass)
                break;
            DataNet head;
            // The lock is dropped between peek and take; if the ring is cleared in that gap, this
            // take fails and ends the batch.
            if (!takeHead(ring, lock, head))
                break;
            // a failure is counted and logged by the write
            const int rc = appendDataNet(socket, &head, side, hint, batch);
            // popHead passed ownership here, so the payload is freed whatever appendDataNet
            // returned.
            if (head.payload)
                CMem::free(head.payload);
            if (rc == NR_SESSION_EXPIRED) {
                expired = true;
                break;
            }
        }
        const bool any = batch.count > 0;
        // Runs even after an expired session, so entries appended before it are still written.
        writeBatch(socket, side, hint, batch);
        if (expired)
            return NR_SESSION_EXPIRED;
        // Stops once a pass sends nothing, because the ring is empty or the brake holds; otherwise
        // it samples pending again.
        if (!any)
            break;
    }
    return 0;
}

int NetTCP::PIMPL::flushClientOutbound()
{
    int result = 0;
    if (clientSocket)
        result = flushOutbound(
            clientSocket, NN_CLIENT, -1, clientTx, clientTxLock, clientBraking, clientBatch, clientRunning);
    // Runs even without a socket, which then counts as zero unsent bytes.
    updateClientPendingWritesCache();
    return result;
}

int NetTCP::PIMPL::flushServerOutbound(int index)
{
    // Bounded by clientCount rather than kMaxClients; all indices share serverBatch.
    if (index < 0 || index >= clientCount || !clients[index].socket)
        return 0;
    return flushOutbound(clients[index].socket, NN_SERVER, index, serverTx[index], serverTxLocks[index],
        serverBraking[index], serverBatch, serverRunning);
}

void NetTCP::PIMPL::updateClientPendingWritesCache()
{
    const uint64_t queued = getClientOutboundQueuedBytes();
    int64_t onSocket = clientSocket ? NET_GetStreamSocketPendingWrites(clientSocket) : 0;
    // A negative reading is clamped so it cannot wrap the unsigned totals.
    if (onSocket < 0)
        onSocket = 0;
    Internal::SpinGuard guard(pendingWritesLock);
    pendingSocket = uint64_t(onSocket);
    pendingTotal = queued + uint64_t(onSocket);
}

int NetTCP::PIMPL::enqueueRXSlot(uint8_t id, uint8_t sender, uint32_t size, uint8_t* payload)
{
    // Takes no lock itself. On -1 nothing changes and the caller keeps payload; on success the
    // ring owns it and later frees it with CMem::free.
    if (rx.count >= NetConst::kRingSlots)
        return -1;
    if (rx.bytes + size > NetConst::kRingByteCap)
        return -1;
    uint16_t slot = rx.writeHint;
    bool found = false;
    // Searches from writeHint, wrapping; handed slots awaiting freeData are skipped, so free slots
    // need not be contiguous.
    for (int i = 0; i < NetConst::kRingSlots; ++i, slot = nextSlot(slot)) {
        if (rx.slots[slot].word0 == kSlotFree) {
            found = true;
            break;
        }
    }
    if (!found)
        return -1;
    DataNet& s = rx.slots[slot];
    s.word0 = kSlotReady;
    s.id = id;
    s.aux = sender;
    s.size = size;
    s.payload = payload;
    // head moves here only when the ring was empty; otherwise it stays on the oldest occupied
    // slot.
    if (rx.count == 0)
        rx.head = slot;
    rx.writeHint = nextSlot(slot);
    ++rx.count;
    ++rx.ready;
    rx.bytes += size;
    if (rx.bytes > rx.peakBytes)
        rx.peakBytes = rx.bytes;
    Stats& s0 = stats[NN_CLIENT];
    ++s0.rxQueued;
    if (s0.rxQueued > s0.rxQueuedPeak)
        s0.rxQueuedPeak = s0.rxQueued;
    return slot;
}

void NetTCP::PIMPL::advanceClientRxQueueHead()
{
    // Acts only when head's slot has just been freed; a ready or handed head keeps its place.
    if (rx.count == 0 || rx.slots[rx.head].word0 != kSlotFree)
        return;
    uint16_t slot = rx.head;
    for (int i = 0; i < NetConst::kRingSlots - 1; ++i) {
        slot = nextSlot(slot);
        if (rx.slots[slot].word0 != kSlotFree) {
            rx.head = slot;
            return;
        }
    }
    // No slot is occupied, so all counters restart at slot 0, which also clears any drift in
    // count, ready and bytes.
    rx.head = rx.writeHint = rx.count = rx.ready = 0;
    rx.bytes = 0;
}

int NetTCP::PIMPL::enqueueClientCommand(uint8_t id, bool closing)
{
    DataNet dn {};
    dn.id = id;
    // set before the message can leave: the client thread may send it and handle the server's
    // answer (a refusal clears the flag) before this thread runs again
    const uint8_t wasClosing = clientClosing;
    if (closing)
        clientClosing = 1;
    const int rc = enqueueClientOutbound(&dn);
    // Restores the earlier flag only when the message never entered the ring.
    if (rc != NR_OK && closing)
        clientClosing = wasClosing;
    return rc;
}

int NetTCP::sendData(void* data, int size, uint8_t check)
{
    PIMPL& p = *m_priv;
    if (!p.initialized || !p.clientRunning)
        return NR_NO_CLIENT;
    if (!data || size < 1)
        return NR_NO_DATA;
    if (uint32_t(size) > NetConst::kMaxPayload)
        return NR_BAD_ARGUMENT; // the packet could never be written
    PIMPL::DataNet dn {};
    dn.id = check ? NM_DATA_CHECK : NM_DATA_SEND;
    dn.size = uint32_t(size);
    // The caller's buffer is only read, since the enqueue stores a copy, so it may be reused once
    // this returns.
    dn.payload = static_cast<uint8_t*>(data);
    return p.enqueueClientOutbound(&dn);
}

int NetTCP::receiveData(void** data, uint32_t* size, uint8_t* sender)
{
    PIMPL& p = *m_priv;
    if (!p.initialized || !data || !size)
        return NM_INVALID;
    bool refreshList = false;
    int id = 0;
    {
        Internal::SpinGuard guard(p.rxLock);
        int found = -1;
        // ready is a hint: if it is non-zero but no ready slot turns up, it is reset to 0.
        if (p.rx.ready != 0) {
            uint16_t slot = p.rx.head;
            // Scanning from head, the oldest occupied slot, returns messages in arrival order and
            // passes over handed slots.
            for (int i = 0; i < NetConst::kRingSlots; ++i, slot = nextSlot(slot)) {
                if (p.rx.slots[slot].word0 == kSlotReady) {
                    found = slot;
                    break;
                }
            }
            if (found < 0)
                p.rx.ready = 0;
        }
        if (found < 0) {
            *data = nullptr;
            *size = 0;
            if (sender)
                *sender = 0;
            // A pending disconnect is reported once, as NM_KILL, and only after every ready
            // message has been taken.
            if (p.disconnectNotice) {
                p.disconnectNotice = 0;
                return NM_KILL;
            }
            return 0;
        }
        PIMPL::DataNet& s = p.rx.slots[found];
        if (s.size != 0) {
            // Bytes move from the queued total to handedBytes until the slot is freed.
            subtractFloor(p.rx.bytes, s.size);
            p.handedBytes += s.size;
        }
        *data = s.payload;
        *size = s.size;
        if (sender)
            *sender = s.aux;
        --p.stats[NN_CLIENT].rxQueued;
        --p.rx.ready;
        id = s.id;
        // Messages without a payload need no freeData: their slot is released at once.
        const bool noPayload = id == NM_INFO || id == NM_PING || id == NM_KILL || id == NM_INVALID || !s.payload;
        if (noPayload) {
            // An NM_KILL taken from the ring also consumes the pending notice, so the disconnect
            // is not reported twice.
            if (id == NM_KILL)
                p.disconnectNotice = 0;
            subtractFloor(p.handedBytes, s.size);
            if (s.payload)
                CMem::free(s.payload);
            std::memset(&s, 0, sizeof(s));
            --p.rx.count;
            p.advanceClientRxQueueHead();
            *data = nullptr;
            *size = 0;
        } else {
            if (NetCodec::isSystemId(uint8_t(id)))
                Internal::logMsg(LL_TRACE, kTextTraceSystem, id, found);
            else
                Internal::logMsg(LL_TRACE, kTextTraceUser, id, int(s.size), found);
            // The slot stays occupied, holding head in place, until freeData gets this payload
            // pointer back.
            s.word0 = kSlotHanded;
        }
        refreshList = id == NM_JOINED || id == NM_QUIT;
    }
    // Sent after rxLock is released, so the enqueue's locks are never taken inside it.
    if (refreshList && p.clientRunning)
        p.enqueueClientCommand(NM_INFO, false);
    return id;
}

int NetTCP::freeData(void*& data)
{
    PIMPL& p = *m_priv;
    if (!data || !p.initialized)
        return NR_BAD_ARGUMENT;
    Internal::SpinGuard guard(p.rxLock);
    // Matches by pointer among handed slots only, so a second free, or a pointer receiveData never
    // returned, gives NR_BAD_ARGUMENT.
    for (PIMPL::DataNet& s : p.rx.slots) {
        if (s.word0 == kSlotHanded && s.payload == data) {
            CMem::free(s.payload);
            // Clears the caller's pointer through the reference.
            data = nullptr;
            subtractFloor(p.handedBytes, s.size);
            std::memset(&s, 0, sizeof(s));
            --p.rx.count;
            p.advanceClientRxQueueHead();
            return NR_OK;
        }
    }
    return NR_BAD_ARGUMENT;
}

} // namespace Tolvanex
