// The network interface: construction, start and shut-down, settings, the client list and the report.
#include "net/NetTCPPrivate.h"

#include "Main.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_timer.h>

#include <cstring>
#include <openssl/crypto.h>

namespace Tolvanex {

namespace {
constexpr const char* kTextLeftOpen
    = "\n  [NetTCP] Warning: NetTCP was initialized but was not closed, doing it now.\n";
constexpr const char* kTextAlreadyInit = "  [NetTCP] Warning: NetTCP is already initialized.\n";
constexpr const char* kTextNotInit = "  [NetTCP] Warning: NetTCP is not initialized.\n";
constexpr const char* kTextLibraryError = "  [NetTCP] Error: %s.\n";
constexpr const char* kTextClosing = "  [NetTCP] Info: closing the %s.\n";
constexpr const char* kTextThreadLate
    = "  [NetTCP] Warning: %s thread did not finish before timeout; waiting to avoid unsafe shutdown.\n";
constexpr const char* kTextClosedWay = "  [NetTCP] %s: %s closed using the %s way.\n";
constexpr const char* kTextDeleted
    = "  [NetTCP] Info: %d DataNets were deleted before closing as they were not handled.\n";
constexpr const char* kTextInvalidated
    = "  [NetTCP] Warning: close() invalidated %d previously returned DataNet payload(s) "
      "that were not released with freeData().\n";
constexpr const char* kOwnLogName = "NetTCP_DAD_log";
constexpr const char* kOwnLogTitle = "TVZ_NetTCP";
constexpr const char* kOwnLogFile = "NetTCP.log";
constexpr uint32_t kCloseStepMs = 50;
constexpr int32_t kPendingCap = 2147483647;

template <typename T> T* allocZeroed(size_t count) { return static_cast<T*>(CMem::calloc(count, sizeof(T), MM_NET)); }

void wipe(string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}
} // namespace

// Only calls reset(), so a new object starts uninitialized, with default time-out, brake and wire
// settings, and no log id (-1).
NetTCP::PIMPL::PIMPL() { reset(); }

// The password is overwritten in memory before the object goes away, whether or not close()
// already wiped it through reset().
NetTCP::PIMPL::~PIMPL() { wipe(serverPassword); }

// Returns every field to its uninitialized default. It frees nothing: the pointers are only set to
// null, so close() must release the arrays, rings, cipher and batches before calling it, as it
// does.
void NetTCP::PIMPL::reset()
{
    std::memset(&rx, 0, sizeof(rx));
    std::memset(&clientTx, 0, sizeof(clientTx));
    std::memset(serverTx, 0, sizeof(serverTx));
    handedBytes = 0;
    std::memset(stats, 0, sizeof(stats));
    for (int side = 0; side < 2; ++side) {
        rxCurrentSize[side] = 0;
        rxPeakSize[side] = 0;
        txCurrentSize[side] = 0;
        txPeakSize[side] = 0;
    }
    clients = nullptr;
    clientList = nullptr;
    clientListGame = nullptr;
    std::memset(pending, 0, sizeof(pending));
    pendingCount = 0;
    clientCount = 0;
    std::memset(&serverAddress, 0, sizeof(serverAddress));
    std::memset(&clientAddress, 0, sizeof(clientAddress));
    serverThread = nullptr;
    clientThread = nullptr;
    serverStartTick = 0;
    clientStartTick = 0;
    serverSocket = nullptr;
    clientSocket = nullptr;
    serverPort = 0;
    clientPort = 0;
    // The session is erased with OPENSSL_cleanse rather than memset, so key material in it is
    // overwritten for sure.
    OPENSSL_cleanse(&clientSession, sizeof(clientSession));
    clientCipher = {};
    clientWakeupPending = false;
    clientTxSeq = {};
    clientRxSeq = {};
    clientTxUsed = {};
    clientRxUsed = {};
    std::memset(&clientAssembly, 0, sizeof(clientAssembly));
    std::memset(failedLogins, 0, sizeof(failedLogins));
    lastWarnTick = 0;
    warningsHeld = 0;
    lastDropWarnTick = 0;
    nonceTable = nullptr; // the server thread freed it
    forcedNonce = 0;
    listenAddress.clear();
    pendingTotal = 0;
    pendingSocket = 0;
    clientBraking = 0;
    std::memset(serverBraking, 0, sizeof(serverBraking));
    lastPingTick = 0;
    features = 0;
    simDelayMs = 0;
    checkCallback = nullptr;
    checkUser = nullptr;
    initialized = 0;
    serverRunning = 0;
    clientRunning = 0;
    clientClosing = 0;
    disconnectNotice = 0;
    disconnectReason = 0;
    clientState = 0;
    serverState = 0;
    wipe(serverPassword);
    std::memset(clientName, 0, sizeof(clientName));
    timeOutMs = NetConst::kTimeOutDefaultMs;
    ownLogId = -1;
    brakeHigh = NetConst::kBrakeHighDefault;
    brakeLow = NetConst::kBrakeLowDefault;
    wire = NetConst::kDefaultWire;
}

// Order of work: the network library, the three client arrays, the optional own log, then the
// wakeup. A failure in the first two undoes what was done, and `initialized` stays 0, so init can
// be called again.
int NetTCP::PIMPL::init(eLogMode mode)
{
    if (initialized) {
        Internal::logMsg(LL_WARNING, "%s", kTextAlreadyInit);
        return NR_ALREADY_INITIALIZED;
    }
    if (!NET_Init()) {
        Internal::logMsg(LL_ERROR, kTextLibraryError, SDL_GetError());
        return NR_LIBRARY_FAILED;
    }
    // Three zeroed arrays of kMaxClients entries each: the live clients, the shared info list and
    // the copy handed to the game by getClientsInfo.
    clients = allocZeroed<Client>(NetConst::kMaxClients);
    clientList = allocZeroed<ClientInfo>(NetConst::kMaxClients);
    clientListGame = allocZeroed<ClientInfo>(NetConst::kMaxClients);
    if (!clients || !clientList || !clientListGame) {
        CMem::free(clients);
        CMem::free(clientList);
        CMem::free(clientListGame);
        clients = nullptr;
        // Pointers are reset so a later close() or retry never frees them twice; NET_Quit balances
        // the NET_Init that succeeded.
        clientList = clientListGame = nullptr;
        NET_Quit();
        return NR_OUT_OF_MEMORY;
    }
    // The log is optional: without a running engine or a log manager, ownLogId stays -1 and init
    // still succeeds.
    Main* engine = Main::isInit() ? Main::Instance() : nullptr;
    LogMgr* logs = engine ? engine->ILogMgr() : nullptr;
    if (logs) {
        ownLogId = logs->create(kOwnLogName, 0);
        // Only ids above 0 count as created; close() uses the same test before closing the log.
        if (ownLogId > 0) {
            if (Log* own = logs->get(ownLogId)) {
                own->init(kOwnLogTitle, LL_INFO, mode, kOwnLogFile);
                own->setTimeStamp(true);
            }
        }
    }
    clientWakeup = TvzPlatform::createNetWakeup();
    // Set last, so every early return above leaves the object uninitialized.
    initialized = 1;
    return NR_OK;
}

namespace {
// Waits in steps for a worker to finish, bounded by about 3 x the simulated delay + 1 s.
bool waitWorker(const std::atomic<int32_t>& state, int32_t delayMs)
{
    // Rounds up to whole 50 ms steps. With a delay of 0: (0 + 999 + 49) / 50 = 20 steps, about 1
    // s. With 100 ms: (300 + 999 + 49) / 50 = 26 steps, 1.3 s.
    const uint32_t steps = (uint32_t(3 * delayMs) + 999 + kCloseStepMs - 1) / kCloseStepMs;
    for (uint32_t i = 0; i < steps && state != 2; ++i)
        SDL_Delay(kCloseStepMs);
    // State 2 is the finished state; false means the bound ran out first.
    return state == 2;
}
} // namespace

// Stops the server side, then the client side, and only then frees the shared buffers, so no
// worker still touches them. Returns NR_NOT_INITIALIZED when there is nothing to close.
int NetTCP::PIMPL::close()
{
    if (!initialized) {
        Internal::logMsg(LL_WARNING, "%s", kTextNotInit);
        return NR_NOT_INITIALIZED;
    }
    struct Side {
        std::atomic<uint8_t>& running;
        std::atomic<int32_t>& state;
        SDL_Thread*& thread;
        const char* name;
    };
    Side sides[] = { { serverRunning, serverState, serverThread, "server" },
        { clientRunning, clientState, clientThread, "client" } };
    for (Side& side : sides) {
        if (side.running) {
            Internal::logMsg(LL_INFO, kTextClosing, side.name);
            // Clearing the running flag comes before the bounded wait, which then looks for state
            // 2.
            side.running = 0;
            int32_t delay;
            {
                // The delay is read under configLock because setSimDelay writes it under the same
                // lock.
                Internal::SpinGuard guard(configLock);
                delay = simDelayMs;
            }
            const bool clean = waitWorker(side.state, delay);
            if (!clean)
                Internal::logMsg(LL_WARNING, kTextThreadLate, side.name);
            Internal::logMsg(clean ? LL_INFO : LL_WARNING, kTextClosedWay, clean ? "Info" : "Warning", side.name,
                clean ? "clean" : "waited");
        }
        // a dedicated server's caller may hold the handle and join the thread itself
        SDL_Thread* thread;
        {
            // Taking the handle and nulling it under threadLock leaves exactly one owner to join
            // it.
            Internal::SpinGuard guard(threadLock);
            thread = side.thread;
            side.thread = nullptr;
        }
        if (thread)
            SDL_WaitThread(thread, nullptr);
        else // the caller of a dedicated server joins it; nothing is freed while it still runs
            while (side.state == 1)
                SDL_Delay(kCloseStepMs);
    }
    int deleted = 0;
    int invalidated = 0;
    // A received slot counts as deleted when it has a payload or word0 is 1 or 2. Word0 2 also
    // counts as invalidated, the case the warning names: a payload returned but not released with
    // freeData().
    for (DataNet& slot : rx.slots) {
        if (slot.payload) {
            ++deleted;
            if (slot.word0 == 2)
                ++invalidated;
            CMem::free(slot.payload);
        } else if (slot.word0 == 1 || slot.word0 == 2) {
            ++deleted;
            if (slot.word0 == 2)
                ++invalidated;
        }
    }
    // Send rings are only freed, not counted in the report.
    auto freeRing = [](TxRing& ring) {
        for (DataNet& entry : ring.entries)
            if (entry.payload)
                CMem::free(entry.payload);
    };
    freeRing(clientTx);
    for (TxRing& ring : serverTx)
        freeRing(ring);
    if (deleted > 0)
        Internal::logMsg(LL_INFO, kTextDeleted, deleted);
    if (invalidated > 0)
        Internal::logMsg(LL_WARNING, kTextInvalidated, invalidated);
    clientClosing = 0;
    disconnectNotice = 0;
    // The own log is closed only when init created it and the engine still exists to reach the log
    // manager.
    if (ownLogId > 0) {
        Main* engine = Main::isInit() ? Main::Instance() : nullptr;
        if (LogMgr* logs = engine ? engine->ILogMgr() : nullptr)
            logs->close(ownLogId);
    }
    // the workers have ended: what they kept is theirs no more
    NetCodec::releaseSessionCipher(clientCipher);
    releaseBatch(clientBatch);
    releaseBatch(serverBatch);
    CMem::free(clients);
    CMem::free(clientList);
    CMem::free(clientListGame);
    TvzPlatform::destroyNetWakeup(clientWakeup);
    clientWakeup = nullptr;
    NET_Quit();
    // reset() comes last, so `initialized` drops to 0 only after everything is released.
    reset();
    return NR_OK;
}

// With nothrow new, an allocation failure reaches fatalError instead of throwing.
NetTCP::NetTCP()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for NetTCP allocation.");
}

NetTCP::~NetTCP()
{
    // A NetTCP destroyed while initialized warns and runs the full close(), stopping both sides.
    if (m_priv->initialized) {
        Internal::logMsg(LL_WARNING, "%s", kTextLeftOpen);
        m_priv->close();
    }
    delete m_priv;
}

int NetTCP::init(eLogMode mode) { return m_priv->init(mode); }

int NetTCP::close() { return m_priv->close(); }

bool NetTCP::isInitialized() const { return m_priv->initialized; }

bool NetTCP::isServer() const { return m_priv->initialized && m_priv->serverRunning; }

bool NetTCP::isClient() const { return m_priv->initialized && m_priv->clientRunning; }

// When both sides run, the server address wins; when neither runs, an empty address is returned.
NetTCP::NetIPAddress NetTCP::getIP() const
{
    const PIMPL& p = *m_priv;
    if (p.initialized && p.serverRunning)
        return p.serverAddress;
    if (p.initialized && p.clientRunning)
        return p.clientAddress;
    return NetIPAddress {};
}

int NetTCP::getClientName(string& name) const
{
    if (!m_priv->initialized || !m_priv->clientRunning)
        return NR_NO_CLIENT;
    Internal::SpinGuard guard(m_priv->clientListLock); // the client thread clears it when it ends
    // strnlen bounds the copy to the buffer even when the name fills it without a terminator.
    name.assign(m_priv->clientName, strnlen(m_priv->clientName, sizeof(m_priv->clientName)));
    return NR_OK;
}

bool NetTCP::setFeatures(eNetTCPFeature bits, bool on)
{
    Internal::SpinGuard guard(m_priv->configLock);
    // `on` ORs the bits in; off clears just those bits and leaves the others.
    m_priv->features = on ? (m_priv->features | bits) : (m_priv->features & ~uint32_t(bits));
    return true;
}

eNetTCPFeature NetTCP::getFeatures() const
{
    Internal::SpinGuard guard(m_priv->configLock);
    return eNetTCPFeature(m_priv->features);
}

int NetTCP::setTimeOut(int ms)
{
    // Any value not above kTimeOutMinMs, 0 and negatives included, becomes kTimeOutMinMs.
    m_priv->timeOutMs = ms < NetConst::kTimeOutMinMs + 1 ? NetConst::kTimeOutMinMs : ms;
    return NR_OK;
}

int NetTCP::setSimDelay(int ms, int)
{
    Internal::SpinGuard guard(m_priv->configLock);
    // Clamped to 0..kSimDelayMaxMs; the second argument is ignored.
    m_priv->simDelayMs = ms < 0 ? 0 : (ms > NetConst::kSimDelayMaxMs ? NetConst::kSimDelayMaxMs : ms);
    return NR_OK;
}

int NetTCP::setTXSoftBrake(uint32_t high, uint32_t low)
{
    // Requires 1 <= low <= high. For example, low 0 with high 10 is refused, and so is low 10 with
    // high 5.
    if (low < 1 || low > high)
        return NR_BAD_ARGUMENT;
    Internal::SpinGuard guard(m_priv->configLock);
    m_priv->brakeHigh = high;
    m_priv->brakeLow = low;
    return NR_OK;
}

int NetTCP::getTXSoftBrake(uint32_t* high, uint32_t* low) const
{
    if (!high || !low)
        return NR_BAD_ARGUMENT;
    Internal::SpinGuard guard(m_priv->configLock);
    *high = m_priv->brakeHigh;
    *low = m_priv->brakeLow;
    return NR_OK;
}

int NetTCP::setWireConstants(const WireConstants& constants)
{
    // Accepted only while both worker states are 0, the value reset() leaves.
    if (m_priv->serverState != 0 || m_priv->clientState != 0)
        return NR_BAD_ARGUMENT;
    m_priv->wire = constants;
    return NR_OK;
}

NetTCP::WireConstants NetTCP::getWireConstants() const { return m_priv->wire; }

int NetTCP::getDisconnectReason() const { return m_priv->disconnectReason; }

int NetTCP::getPendingWrites() const
{
    if (!m_priv->initialized || !m_priv->clientRunning)
        return NR_NO_CLIENT;
    Internal::SpinGuard guard(m_priv->pendingWritesLock);
    // The 64-bit total is clamped to the largest int so the result can never turn negative.
    return m_priv->pendingTotal > uint64_t(kPendingCap) ? kPendingCap : int(m_priv->pendingTotal);
}

int NetTCP::queryClientsInfo()
{
    if (!m_priv->initialized || !m_priv->clientRunning)
        return NR_NO_CLIENT;
    // Only queues the request; the list arrives later and is read through getClientsInfo.
    return m_priv->enqueueClientCommand(NM_INFO, false);
}

int NetTCP::getClientsInfo(ClientInfo** info)
{
    PIMPL& p = *m_priv;
    if (!p.initialized)
        return NR_NOT_INITIALIZED;
    if (!info)
        return NR_BAD_ARGUMENT;
    *info = nullptr;
    // The game's copy is cleared outside the lock, so a call returning 0 leaves it empty and
    // `*info` null.
    std::memset(p.clientListGame, 0, sizeof(ClientInfo) * NetConst::kMaxClients);
    Internal::SpinGuard guard(p.clientListLock);
    int count = 0;
    if (p.serverRunning) {
        // On the server, the list is rebuilt from the clients that have a name and packed to the
        // front. With clients 0 and 2 named, they become records 0 and 1 and the count is 2.
        std::memset(p.clientList, 0, sizeof(ClientInfo) * NetConst::kMaxClients);
        for (int i = 0; i < p.clientCount; ++i)
            if (p.clients[i].name[0] != '\0')
                p.fillClientInfo(p.clients[i], i, p.clientList[count++]);
    } else {
        // records fill the front of the list; a record is real when it has a name
        while (count < NetConst::kMaxClients && p.clientList[count].name[0] != '\0')
            ++count;
    }
    if (count > 0) {
        std::memcpy(p.clientListGame, p.clientList, sizeof(ClientInfo) * size_t(count));
        *info = p.clientListGame;
    }
    return count;
}

int NetTCP::queryKillServer()
{
    // A client asks the server to end through NM_KILL. A server just clears its running flag. With
    // neither running, it returns NR_OK and does nothing.
    if (m_priv->initialized && m_priv->clientRunning)
        return m_priv->enqueueClientCommand(NM_KILL, true);
    if (m_priv->initialized && m_priv->serverRunning)
        m_priv->serverRunning = 0;
    return NR_OK;
}

int NetTCP::queryKillClient()
{
    if (!m_priv->initialized || !m_priv->clientRunning)
        return NR_NO_CLIENT;
    return m_priv->enqueueClientCommand(NM_QUIT, true);
}

// A null callback means non-authoritative mode; the mode message is logged only before the server
// runs.
int NetTCP::setCoreServerCallback(ServerCheckCallback callback, void* user)
{
    if (!m_priv->initialized)
        return NR_NOT_INITIALIZED;
    if (!m_priv->serverRunning)
        Internal::logMsg(LL_INFO, "  [NetTCP Server] Entering in %sauthoritative mode.\n", callback ? "" : "non-");
    Internal::SpinGuard guard(m_priv->configLock); // the server thread reads the pair under it
    m_priv->checkCallback = callback;
    m_priv->checkUser = user;
    return NR_OK;
}

} // namespace Tolvanex
