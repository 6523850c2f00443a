// What the network interface keeps from games: the packet codec, the queues, the client and server
// state, their locks and statistics.
#pragma once
#include "NetTCP.h"
#include "core/Internal.h"
#include "core/ManagerPrivate.h"

#include <SDL3/SDL_thread.h>
#include <SDL3_net/SDL_net.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

struct evp_cipher_ctx_st;

namespace Tolvanex {

namespace NetConst {
constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kMaxPayload = 4194304;
constexpr int kRingSlots = 512;
constexpr int kMaxClients = 8;
constexpr int kMaxPendingLogins = 8;
constexpr uint32_t kInfoRecordBytes = sizeof(NetTCP::ClientInfo);
constexpr uint32_t kInfoMaxBytes = kInfoRecordBytes * kMaxClients;
constexpr uint32_t kLoginBytes = 24;
constexpr size_t kNameBytes = 16; // 15 characters and the terminator
constexpr size_t kPasswordMax = 64;
constexpr int kTimeOutDefaultMs = 2000;
constexpr int kTimeOutMinMs = 500;
constexpr int kSimDelayMaxMs = 2500;
constexpr uint32_t kBrakeHighDefault = 262144;
constexpr uint32_t kBrakeLowDefault = 131072;
constexpr int kLatencyRing = 10;
constexpr int kDrainMs = 250;
constexpr uint64_t kPingIntervalMs = 1000;
// The longest the client thread sleeps waiting for input before its next pass.
constexpr int kClientInputWaitMs = 10;
// Queued payload bytes one ring may hold: the rings count entries, and 512 entries of the largest
// payload would be 2 GiB a ring.
constexpr uint64_t kRingByteCap = 16ull * 1024 * 1024;
// Pending logins one address may hold; a newcomer from an address at its bound replaces that
// address's oldest, and a newcomer to a full table replaces the oldest of the busiest address.
constexpr int kPendingPerAddress = 4;
// A packet being read may take the header's stall time plus one millisecond per this many bytes:
// a peer that trickles its bytes loses its connection instead of holding a slot for ever.
constexpr uint32_t kMinBytesPerMs = 32;
// Bytes one connection may read in one pass of a worker, so that one fast peer cannot starve the
// others of the same thread.
constexpr uint32_t kReadBudgetPerPass = 1024 * 1024;
// Failed logins per address: the next challenge waits kFailDelayBaseMs doubled for each failure
// (at most kFailDelayMaxMs); from kFailLockout failures on, the address is refused for
// kFailLockoutMs. An address is forgotten kFailForgetMs after its last failure.
constexpr int kFailTableSize = 32;
constexpr uint64_t kFailDelayBaseMs = 100;
constexpr uint64_t kFailDelayMaxMs = 5000;
constexpr uint32_t kFailLockout = 10;
constexpr uint64_t kFailLockoutMs = 60000;
constexpr uint64_t kFailForgetMs = 600000;
// At most one wrong-password warning per this many ms; the others are counted in the next one.
constexpr uint64_t kWarnIntervalMs = 1000;
// A session ends at the first value either direction's sequencer repeats (the repeat would reuse
// a counter block of the payload cipher and let a replayed packet pass as new), and the player
// logs in again. The 32-bit values come at random: with a nonce drawn blindly one direction
// repeats a value within 65,536 messages in 4 sessions of 10, and in some sessions within a few
// hundred. So a server grants only nonces whose two sequencers repeat nothing within their first
// kSessionMessagesGranted values (it draws until one does, at most kNonceTries times, about 2.7
// draws on average); past those a repeat may come with any message.
constexpr uint32_t kSessionMessagesGranted = 65536;
constexpr uint32_t kNonceTries = 64;
// The repeat check's open-addressed table: twice the values it holds, so that probes stay short.
constexpr uint32_t kRepeatTableBits = 17;
constexpr uint32_t kRepeatTableSlots = 1u << kRepeatTableBits;
static_assert(kRepeatTableSlots >= 2 * kSessionMessagesGranted);
// Messages one direction of a session carries at most, whatever its values: this bounds the sets
// of used values each connection keeps (two sets of up to 2 MiB each).
constexpr uint32_t kSessionMessageLimit = 1u << 18;
// What a socket may hold unsent beyond the brake's high mark and one largest packet.
constexpr uint64_t kSocketCapSlack = 1024 * 1024;
constexpr int kAddressText = 64;
// Bytes a connection reads ahead of the packet being assembled, so that one read takes many
// small packets; a payload at least this large is read straight into place.
constexpr uint32_t kInboxBytes = 64 * 1024;
// Packets written to a socket in one call, and the bytes they may fill (a larger packet goes alone).
constexpr uint32_t kBatchMessages = 64;
constexpr uint32_t kBatchBytes = 256 * 1024;
// After a pass that moved messages, a worker looks for more without sleeping for this long before
// it waits: in a steady stream the next bytes come sooner than a sleeping thread wakes (tens of µs),
// and a thread that sleeps between each bunch makes the whole relay go at the pace of its wake-ups.
constexpr uint32_t kSpinUs = 50;
// A worker that lost its core during such a look sleeps at once for this long: on a busy machine
// the look would only hand the core to other programs for their whole time slice.
constexpr uint32_t kSpinCalmUs = 20000;
// A look that found nothing turns looking off for this long, doubled for each such look in a row
// (at most kSpinCalmUs); a look that finds input starts over.
constexpr uint32_t kSpinMissCalmUs = 1000;
constexpr const char* kClientVersion = "NetTCP Client v26.03.0";
constexpr const char* kServerVersion = "NetTCP Server v26.03.0";

constexpr NetTCP::WireConstants kDefaultWire = {
    0xA7,
    { 0x6C3B9E15u, 0x91D2A4F7u },
    { 0x2F6B1C83u, 0xD4915E27u, 0x7A3EC049u, 0x58B2F61Du, 0xC1074DA5u, 0x3E98B27Bu },
};
} // namespace NetConst

class NetTCP::PIMPL final : public PIMPL_B
{
public:
    // One message: the first 24 bytes are the header as it travels (little-endian fields).
    struct DataNet {
        uint64_t word0; // sequencer value (user ids) or a per-message parameter (system ids)
        uint64_t hash; // XXH3-64 of header and plaintext payload, seeded with word0
        uint32_t size;
        uint8_t id;
        uint8_t aux; // relayed data: the sending client's index
        uint8_t reserved[2];
        uint8_t* payload; // owned by whoever holds the DataNet; null when size is 0
    };

    // A packet being read without blocking: the bytes so far and when they came, and the bytes
    // read ahead of it (those belong to the packets that follow).
    struct RxAssembly {
        uint8_t header[NetConst::kHeaderBytes];
        uint32_t headerGot;
        DataNet dn; // header fields once the header is whole; the payload being filled
        uint32_t payloadGot;
        uint64_t firstTick; // the packet's first byte
        uint64_t progressTick; // the last read that brought bytes
        uint8_t* inbox; // kInboxBytes once the connection first reads ahead
        uint32_t inboxStart, inboxEnd; // the unread bytes of `inbox`
    };

    // The sequencer values one direction of a session has used (an open-addressed set).
    struct UsedValues {
        uint32_t* slots; // 0 marks a free slot; the value 0 itself is kept in hasZero
        uint32_t capacity; // a power of two, or 0 before the first value
        uint32_t count;
        uint8_t hasZero;
    };

    // A PCG32 generator (XSH-RR) with caller-held state.
    struct Sequencer {
        uint64_t state;
        uint64_t increment;
    };

    // The keys of one session. Direction A carries client-to-server payloads, B the other way.
    struct SessionCryptoState {
        uint32_t flags; // NF_AES_CRYPT set: payloads are encrypted
        uint8_t ready; // keys derived
        uint64_t counterBaseA;
        uint64_t counterBaseB;
        uint8_t keyA[16];
        uint8_t keyB[16];
    };

    // Keyed cipher contexts of one session (index 0: direction A, 1: B), made once when the
    // session starts so that a packet costs no key setup.
    struct SessionCipher {
        evp_cipher_ctx_st* contexts[2];
    };

    // Packets encoded back to back for one write to a socket.
    struct TxBatch {
        uint8_t* data;
        size_t size, capacity;
        uint32_t count; // packets in `data`
        uint32_t values[NetConst::kBatchMessages]; // their sequencer values (user ids)
        uint8_t valued[NetConst::kBatchMessages]; // whether the packet drew a value
        uint32_t user, system; // packets of each kind, for the statistics
        uint64_t userBytes, systemBytes;
        Sequencer txBefore; // the sequencer as it was before the first packet
        bool txSaved;
    };

    struct Client {
        NET_StreamSocket* socket;
        Internal::SpinC11* sendLock;
        NET_Address* peer;
        char name[NetConst::kNameBytes];
        NetIPAddress address;
        int32_t latencyRing[NetConst::kLatencyRing];
        int32_t ringPosition;
        int32_t measurements;
        uint64_t pingTick;
        Sequencer tx;
        Sequencer rx;
        SessionCryptoState session;
        SessionCipher cipher;
        UsedValues txUsed;
        UsedValues rxUsed;
        RxAssembly assembly;
    };

    struct PendingLogin {
        NET_StreamSocket* socket;
        uint64_t acceptTick;
        uint32_t challenge;
        uint64_t challengeDue; // the challenge is sent from this tick on (0: sent)
        char address[NetConst::kAddressText]; // the peer's address text
        RxAssembly assembly;
    };

    // Wrong passwords seen from one address.
    struct FailedLogins {
        char address[NetConst::kAddressText];
        uint32_t failures;
        uint64_t lastTick;
        uint64_t nextChallengeTick; // no challenge for this address before this tick
    };

    struct TxRing {
        DataNet entries[NetConst::kRingSlots];
        uint16_t read, write, count, peak;
        uint64_t bytes, peakBytes;
    };

    // Slots: word0 is the state (0 free, 1 ready, 2 handed to the game).
    struct RxRing {
        DataNet slots[NetConst::kRingSlots];
        uint16_t head, writeHint, count, ready;
        uint64_t bytes, peakBytes;
    };

    struct Stats {
        int32_t rxQueued, rxQueuedPeak, rxDropped;
        uint32_t rxSystem, rxUser;
        uint64_t rxSystemBytes, rxUserBytes, rxBytes;
        uint32_t txSystem, txUser;
        uint64_t txSystemBytes, txUserBytes, txBytes;
        uint32_t txThrottled, txLimit, txSendFailures;
        uint32_t rxBadHeader, rxBadData, rxHash, rxSequencer;
    };

    PIMPL();
    ~PIMPL() override;

    // Back to the state of a fresh interface; frees nothing.
    void reset();
    int init(eLogMode mode);
    int close();

    // --- packets ---
    int sendDataNet_Unsafe(NET_StreamSocket* socket, DataNet* dn, int node, int hint);
    // Encodes `dn` at the end of `batch` for the connection on `socket`: NR_SESSION_EXPIRED when
    // its sequencer value was used before in this direction (or the session carried all it may),
    // else 0 or another negative code (the packet is left out).
    int appendDataNet(NET_StreamSocket* socket, DataNet* dn, int side, int hint, TxBatch& batch);
    // Writes the batch in one call (and empties it): its bytes, or NR_WRITE_FAILED, counted and
    // logged; the sequencer goes back to where it was before the batch when the write failed.
    int writeBatch(NET_StreamSocket* socket, int side, int hint, TxBatch& batch);
    static void releaseBatch(TxBatch& batch);
    int sendDataNet(NET_StreamSocket* socket, DataNet* dn, int node, int hint);
    // `loginOnly` refuses any header but a well-sized NM_LOGIN before reading its payload, and
    // bounds the whole packet by the partial-read time-out (connections not logged in yet).
    int receiveDataNet_Unsafe(NET_StreamSocket* socket, DataNet* dn, int node, int hint, bool loginOnly = false);
    int receiveDataNet(NET_StreamSocket* socket, DataNet* dn, int node, int hint, bool loginOnly = false);
    // Reads what the socket has without waiting into `assembly`. 0 while the packet is not whole
    // (or nothing came), 24 + size with the checked packet in `dn`, or a negative code when the
    // socket failed, the header was refused or the packet missed its deadlines; after a packet the
    // assembly is ready for the next, after a failure it is reset. With `readAhead` the assembly
    // keeps bytes read past the packet for the calls that follow (it must live as long as the
    // connection's reading does, and see assemblyBuffered before a wait); without, nothing past the
    // packet is read.
    int pollDataNet(NET_StreamSocket* socket, RxAssembly& assembly, DataNet* dn, int node, int hint,
        bool loginOnly = false, bool readAhead = false);
    // The checks of a whole packet: decryption, hash, sequencer, statistics; on failure the
    // payload is freed and the failure counted and logged. `code` is a failure of the read itself.
    int finishDataNet(NET_StreamSocket* socket, DataNet* dn, int side, int hint, int code);
    // Frees the packet being read and the bytes read ahead (the connection is done with).
    static void resetAssembly(RxAssembly& assembly);
    // Whether bytes read ahead wait in the assembly: a wait for input would not see them.
    static bool assemblyBuffered(const RxAssembly& assembly) { return assembly.inboxStart < assembly.inboxEnd; }
    // The sequencer sets of the connection on `socket` (null on the server without a record).
    void usedValuesOf(NET_StreamSocket* socket, int side, int hint, UsedValues*& tx, UsedValues*& rx);
    bool useAESCTRForDataNet(const DataNet* dn, NET_StreamSocket* socket, int node, int hint);
    void closeStreamSocket(NET_StreamSocket*& socket, Internal::SpinC11* lock, int drainMs);
    Internal::SpinC11* sendLockOf(NET_StreamSocket* socket, int node, int hint);
    void debugDN(const DataNet* dn);

    // --- queues ---
    int enqueueClientOutbound(const DataNet* dn);
    int enqueueServerOutbound(int index, const DataNet* dn);
    uint64_t getClientOutboundQueuedBytes();
    void clearClientOutboundQueue();
    void clearServerOutboundQueue(int index);
    // Both write what the brake lets through; NR_SESSION_EXPIRED when the connection's session may
    // carry no more messages (the caller ends it), else 0.
    int flushClientOutbound();
    // The shared body of both: writes what the brake lets through from `ring` in batches.
    int flushOutbound(NET_StreamSocket* socket, int side, int hint, TxRing& ring, Internal::SpinC11& lock,
        uint8_t& braking, TxBatch& batch, const std::atomic<uint8_t>& running);
    int flushServerOutbound(int index);
    // Whether a worker may look for input without sleeping: not for a while after a look in which
    // the thread lost its core (others want it, and they would wait behind the look), nor after
    // looks that found nothing (traffic in bursts: each look would be lost time), for longer the
    // more of them failed in a row.
    struct SpinState {
        std::chrono::steady_clock::time_point calmFrom {};
        uint32_t missCalmUs = NetConst::kSpinMissCalmUs;
    };
    // Looks for input on `list` without sleeping for up to kSpinUs, until some comes or `more`
    // returns true, giving the core to whoever waits for it between looks: what
    // NET_WaitUntilInputAvailable returned (1 when `more` ended the look), or 0 when nothing came
    // and the caller may sleep. `Clock` is the steady clock; tests give one they move themselves.
    template <typename Clock = std::chrono::steady_clock, typename More>
    static int spinForInput(void** list, int count, SpinState& state, More more);
    void flushServerClients();
    void updateClientPendingWritesCache();
    int enqueueRXSlot(uint8_t id, uint8_t sender, uint32_t size, uint8_t* payload);
    void advanceClientRxQueueHead();
    int enqueueClientCommand(uint8_t id, bool closing);
    // Whether the head user message of a ring must wait; updates the braking flag.
    enum class Brake { Pass, Hold, Stop };
    // System messages wait like user messages: a peer that never reads must not make the server
    // buffer its answers without bound.
    static Brake brakeDecision(int64_t pending, uint8_t& braking, uint32_t high, uint32_t low);

    // --- client ---
    static int NetTCPClientT(void* data);
    void killClient();

    // --- server ---
    static int NetTCPServerT(void* data);
    int addClient(NET_StreamSocket* socket, const char* name);
    void removeClient(int index, uint8_t silent);
    int searchClient(NET_StreamSocket* socket) const;
    int searchClient(const char* name) const;
    int resolveClientIdx(NET_StreamSocket* socket, int hint) const;
    void dataDispatcher(const DataNet* dn, int except, int only);
    void fillClientInfo(const Client& record, int index, ClientInfo& info) const;
    static int32_t getClientLastLatency(const Client& record);
    static int32_t getClientLatencyAverage(const Client& record);
    void pingClients();
    void killServer();
    void removePending(int index);
    // The nonce of a session being granted to `name`: see kSessionMessagesGranted.
    uint32_t chooseNonce(const char* name);
    // Ends the session of client `index` whose sequencer would repeat a value (`code` is
    // NR_SESSION_EXPIRED): the player is told with NM_REJECT before the connection closes, so that
    // its game learns to log in again, and the others hear NM_QUIT.
    void endSession(int index, int code);
    // Makes room for a newcomer from `address`: drops that address's oldest pending login when it
    // holds its bound, else the busiest address's oldest when the table is full.
    void makePendingRoom(const char* address);
    FailedLogins* failedLoginsOf(const char* address, bool create);
    void noteFailedLogin(const char* address, const char* name);
    void serverAcceptPass();
    void serverPendingPass();
    // Reads one packet from each client not in `dry` (a bit per index), adding those that had none;
    // true when some client had one (and the server goes on).
    bool serverClientsPass(uint32_t& dry);
    void handleClientMessage(int& index, DataNet& dn, bool& stopReading);

    // --- statistics helpers ---
    static void raisePeak(std::atomic<uint64_t>& peak, uint64_t value);
    void countTx(int node, const DataNet& dn, bool ok);
    void countRx(int node, const DataNet& dn);
    bool clientErrorsLogged() const;
    bool serverErrorsLogged() const;
    int partialReadTimeOutMs() const;

    // Queues
    RxRing rx {};
    TxRing clientTx {};
    TxRing serverTx[NetConst::kMaxClients] {};
    uint64_t handedBytes = 0;

    // Server
    Client* clients = nullptr; // kMaxClients records, index order without gaps
    PendingLogin pending[NetConst::kMaxPendingLogins] {};
    NET_Server* serverSocket = nullptr;
    SDL_Thread* serverThread = nullptr;
    uint64_t serverStartTick = 0;
    uint16_t serverPort = 0;
    NetIPAddress serverAddress {};
    std::atomic<uint8_t> clientCount { 0 };
    uint8_t pendingCount = 0;
    uint64_t lastPingTick = 0;
    ServerCheckCallback checkCallback = nullptr; // under the configuration lock
    void* checkUser = nullptr;
    string serverPassword; // the server's own, apart from the client's
    string listenAddress; // empty: every local address
    FailedLogins failedLogins[NetConst::kFailTableSize] {};
    uint64_t lastWarnTick = 0;
    uint32_t warningsHeld = 0; // wrong-password warnings not written since the last one
    uint64_t lastDropWarnTick = 0;
    uint32_t* nonceTable = nullptr; // kRepeatTableSlots entries, the server thread's, from its first login
    // Tests only: when bit 32 is set, the low half is the next granted nonce, taken unchecked.
    std::atomic<uint64_t> forcedNonce { 0 };
    Internal::SpinC11 threadLock; // the worker thread handles and start ticks

    // Client
    NET_StreamSocket* clientSocket = nullptr;
    SDL_Thread* clientThread = nullptr;
    uint64_t clientStartTick = 0;
    uint16_t clientPort = 0;
    NetIPAddress clientAddress {};
    char clientName[NetConst::kNameBytes] {};
    Sequencer clientTxSeq {};
    Sequencer clientRxSeq {};
    SessionCryptoState clientSession {};
    SessionCipher clientCipher {};
    UsedValues clientTxUsed {};
    UsedValues clientRxUsed {};
    RxAssembly clientAssembly {};
    // Signalled when the game queues a message, so that the client thread sends it at once instead
    // of after its wait for input (null: it waits its full pass).
    TvzPlatform::NetWakeup* clientWakeup = nullptr;
    // Set while a wake-up is signalled and the client thread has not yet begun its next pass: the
    // game then queues without signalling again.
    std::atomic<bool> clientWakeupPending { false };
    // Messages the game queued for the client thread so far: a worker that looks for more work
    // without sleeping sees new ones here.
    std::atomic<uint32_t> clientTxPushes { 0 };
    // How long the client thread sleeps between passes when nothing comes in (tests lengthen it, so
    // that a wake-up the thread misses costs far more than a busy machine's scheduling delays).
    std::atomic<int32_t> clientIdleWaitMs { NetConst::kClientInputWaitMs };
    // Bytes each side's worker read or wrote so far (index: eNetworkNodeType): a pass that moved
    // some makes the worker look for more before sleeping.
    std::atomic<uint64_t> traffic[2] {};
    TxBatch clientBatch {}; // the client thread's
    TxBatch serverBatch {}; // the server thread's

    // Client lists
    ClientInfo* clientList = nullptr; // kMaxClients
    ClientInfo* clientListGame = nullptr; // the copy handed to the game

    // Settings
    std::atomic<int32_t> timeOutMs { NetConst::kTimeOutDefaultMs };
    uint32_t features = 0;
    int32_t simDelayMs = 0;
    uint32_t brakeHigh = NetConst::kBrakeHighDefault;
    uint32_t brakeLow = NetConst::kBrakeLowDefault;
    NetTCP::WireConstants wire = NetConst::kDefaultWire;

    // Status
    std::atomic<uint8_t> initialized { 0 };
    std::atomic<uint8_t> serverRunning { 0 };
    std::atomic<uint8_t> clientRunning { 0 };
    std::atomic<uint8_t> clientClosing { 0 };
    std::atomic<uint8_t> disconnectNotice { 0 };
    std::atomic<int32_t> disconnectReason { 0 }; // why the client's connection ended (0: it did not, or cleanly)
    std::atomic<int32_t> clientState { 0 };
    std::atomic<int32_t> serverState { 0 };
    int32_t ownLogId = -1;

    // Statistics (index: eNetworkNodeType)
    Stats stats[2] {};
    std::atomic<uint64_t> rxCurrentSize[2] {};
    std::atomic<uint64_t> rxPeakSize[2] {};
    std::atomic<uint64_t> txCurrentSize[2] {};
    std::atomic<uint64_t> txPeakSize[2] {};
    uint64_t pendingTotal = 0;
    uint64_t pendingSocket = 0;
    uint8_t clientBraking = 0;
    uint8_t serverBraking[NetConst::kMaxClients] {};

    // Locks
    Internal::SpinC11 rxLock;
    Internal::SpinC11 clientListLock;
    Internal::SpinC11 connectLock;
    Internal::SpinC11 clientSocketLock;
    Internal::SpinC11 serverSocketLock;
    Internal::SpinC11 txStatsLock;
    Internal::SpinC11 rxStatsLock;
    Internal::SpinC11 configLock;
    Internal::SpinC11 clientTxLock;
    Internal::SpinC11 pendingWritesLock;
    Internal::SpinC11 clientSendLocks[NetConst::kMaxClients];
    Internal::SpinC11 serverTxLocks[NetConst::kMaxClients];
};

template <typename Clock, typename More>
int NetTCP::PIMPL::spinForInput(void** list, int count, SpinState& state, More more)
{
    // `Clock` bounds the look: one that stands still (a test's) ends it only at input or queued work
    const auto spin = std::chrono::microseconds(NetConst::kSpinUs);
    auto last = Clock::now();
    if (last < state.calmFrom)
        return 0;
    const auto end = last + spin;
    for (;;) {
        int ready = more() ? 1 : NET_WaitUntilInputAvailable(list, count, 0);
        if (ready != 0) {
            if (ready > 0)
                state.missCalmUs = NetConst::kSpinMissCalmUs;
            return ready;
        }
        // on a core shared with the threads that bring the input, they run meanwhile
        std::this_thread::yield();
        const auto now = Clock::now();
        if (now - last > spin) {
            // the core went to others for longer than the whole look: sleeping is cheaper here
            state.calmFrom = now + std::chrono::microseconds(NetConst::kSpinCalmUs);
            return more() ? 1 : 0;
        }
        if (now >= end) {
            ready = more() ? 1 : 0;
            if (ready == 0) {
                state.calmFrom = now + std::chrono::microseconds(state.missCalmUs);
                state.missCalmUs = std::min(state.missCalmUs * 2, NetConst::kSpinCalmUs);
            }
            return ready;
        }
        last = now;
    }
}

// The packet codec: pure functions over bytes, shared by the socket code, the tests and the fuzzer.
namespace NetCodec {
using DataNet = NetTCP::PIMPL::DataNet;
using Sequencer = NetTCP::PIMPL::Sequencer;
using SessionCryptoState = NetTCP::PIMPL::SessionCryptoState;
using SessionCipher = NetTCP::PIMPL::SessionCipher;

inline bool isSystemId(uint8_t id) { return (id & 0x80u) != 0; }
// Whether the size suits the id (unknown ids never do).
bool validateDataNetSize(const DataNet* dn);
void writeHeader(const DataNet& dn, uint8_t out[NetConst::kHeaderBytes]);
void readHeader(const uint8_t in[NetConst::kHeaderBytes], DataNet& dn);
void scramble(uint8_t* data, size_t size, uint8_t key);
uint32_t pcgNext(Sequencer& seq);
void pcgSeed(Sequencer& seq, uint64_t initState, uint64_t sequence);
// Client: TX from mask 0, RX from mask 1; the server the other way round.
void seedSequencers(Sequencer& tx, Sequencer& rx, uint32_t nonce, bool server, const NetTCP::WireConstants& wire);
uint64_t buildLoginProof(const char* password, size_t passwordLength, uint32_t challenge, const char* name);
// Compares two proofs in constant time.
bool proofMatches(uint64_t expected, uint64_t received);
void initSessionCrypto(SessionCryptoState& session, uint32_t flags, const char* password, size_t passwordLength,
    uint32_t challenge, uint32_t nonce, const char* name, const NetTCP::WireConstants& wire);
// Adds one to a 16-byte big-endian number, wrapping at 2^128.
void incrementAESCounter(uint8_t counter[16]);
// Keys one context per direction of an encrypted session; false (and nothing kept) when the
// cipher failed. `releaseSessionCipher` frees them and clears their keys; both leave a cipher of
// an unencrypted session empty.
bool prepareSessionCipher(SessionCipher& cipher, const SessionCryptoState& session);
void releaseSessionCipher(SessionCipher& cipher);
// AES-128-CTR in place from the direction's key and the block (counter base, word0), the 128-bit
// block counting up big-endian; with the session's prepared `cipher` when given, else a context of
// its own. False when the cipher failed (the data is then unusable).
bool applyAESCTRToPayload(uint8_t* data, size_t size, const SessionCryptoState& session, bool clientToServer,
    uint64_t word0, const SessionCipher* cipher = nullptr);
// Builds the 24 + size wire bytes of `dn` into `out`: draws word0 from `tx` for user ids, sets the
// hash, encrypts with `session` when given, scrambles.
bool encodeDataNet(DataNet& dn, Sequencer* tx, const SessionCryptoState* session, bool clientToServer,
    uint8_t scrambleKey, uint8_t* out, const SessionCipher* cipher = nullptr);
// Checks a received message whose header and payload are already unscrambled: decrypts with
// `session` when given, verifies the hash, then the sequencer of user ids (the state moves only on
// success). 0, -512 or -1024.
int openDataNet(DataNet& dn, Sequencer* rx, const SessionCryptoState* session, bool clientToServer,
    const SessionCipher* cipher = nullptr);
// Makes the fixed text fields of received client records safe to read as C strings.
void terminateClientInfo(NetTCP::ClientInfo& info);

// The packet reader's steps, apart from the socket. `assemblyTarget` says where the next bytes go
// and how many the packet still needs (0 once it is whole); `assemblyTook` accounts `count` bytes
// that arrived there: once the header is whole it is unscrambled, checked (only a 24-byte
// NM_LOGIN with `loginOnly`) and the payload allocated. 0, -2049 for a refused header, -15.
size_t assemblyTarget(NetTCP::PIMPL::RxAssembly& assembly, uint8_t*& target);
int assemblyTook(NetTCP::PIMPL::RxAssembly& assembly, size_t count, bool loginOnly, uint8_t scrambleKey, uint64_t now);
// Whether a packet begun but not whole missed a deadline: no bytes for `stallMs`, the header not
// whole within `stallMs` of its first byte, or the whole packet not within `stallMs` plus one ms
// per kMinBytesPerMs bytes.
bool assemblyExpired(const NetTCP::PIMPL::RxAssembly& assembly, uint64_t now, int stallMs);

// Sets of used sequencer values. `usedInsert` is false when the value was there already (or the
// set reached kSessionMessageLimit or memory ran out: the session must end either way).
bool usedContains(const NetTCP::PIMPL::UsedValues& set, uint32_t value);
bool usedInsert(NetTCP::PIMPL::UsedValues& set, uint32_t value);
void usedFree(NetTCP::PIMPL::UsedValues& set);

// How many values `seq` yields before the first that repeats an earlier one, among its first
// kSessionMessagesGranted (that many when none repeats). `table` is kRepeatTableSlots entries of
// scratch.
uint32_t valuesBeforeRepeat(Sequencer seq, uint32_t* table);
struct NonceChoice {
    uint32_t nonce;
    uint32_t messages; // what the session carries at least in each direction
    uint32_t tries; // nonces drawn
};
// Draws nonces with `draw` until both directions' sequencers of one keep clear of repeats for
// kSessionMessagesGranted values; after kNonceTries draws (odds below 1 in 10^12 with a fair
// source) the one whose first repeat comes last.
NonceChoice chooseSessionNonce(
    const NetTCP::WireConstants& wire, uint32_t* table, uint32_t (*draw)(void* user), void* user);
} // namespace NetCodec

// Addresses for display.
namespace NetAddress {
using NetIPAddress = NetTCP::NetIPAddress;
bool parseIPv4Address(const char* text, NetIPAddress& out);
// Groups of one side of "::" (or a whole address); false when malformed.
bool parseIPv6Groups(const char* begin, const char* end, uint16_t* groups, int& count, int limit);
bool parseTextAddress(const char* text, NetIPAddress& out);
bool extractIPAddressFromAddress(NET_Address* address, NetIPAddress& out);
string formatIPAddress(const NetIPAddress& address);
uint16_t parseLeadingIPv6Hextet(const char* text);
bool isAddressLoopback(const NetIPAddress& address);
bool isAddressLinkLocal(const NetIPAddress& address);
bool isAddressObviousVirtual(const NetIPAddress& address);
int scoreAddressCandidate(const NetIPAddress& address);
// The first candidate of score 2, else of score 1, else an empty record.
NetIPAddress pickBestAddress(const NetIPAddress* candidates, int count);
NetIPAddress getBestLocalAddress();
bool isLoopbackHostString(const string& host);
string getLocalHostName();
} // namespace NetAddress

// Secure random values for challenges and nonces.
uint32_t netSecureRandom32();

} // namespace Tolvanex
