// The server side: the listening socket, the "NetTCPServer" worker with its logins, relays,
// client-list answers and pings, and the shut-down.
#include "net/NetTCPPrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {
constexpr const char* kTextFailure = "  [NetTCP Server] Error: %s (ErrCode %d).\n";
constexpr const char* kTextWaitFailed = "  [NetTCP Server] Warning: socket wait failed.\n";
constexpr const char* kTextNewConnection = "  [NetTCP Server] Debug: new connection detected, waiting for login...\n";
constexpr const char* kTextLoginTimeout = "  [NetTCP Server] Warning: login timeout for new connection.\n";
constexpr const char* kTextWrongPassword = "  [NetTCP Server] Warning: wrong password from '%s'.\n";
constexpr const char* kTextAcceptFailed
    = "  [NetTCP Server] Warning: could not send login acceptance to '%s' (%d). Rolling back login.\n";
constexpr const char* kTextLoggedIn = "  [NetTCP Server] Info: client '%s' successfully logged in.\n";
constexpr const char* kTextLost = "  [NetTCP Server] Warning: lost connection to client '%s'.\n";
constexpr const char* kTextKillRequested = "  [NetTCP Server] Debug: server shutdown requested by client '%s'.\n";
constexpr const char* kTextKillRefused = "  [NetTCP Server] Warning: shutdown request from client '%s' refused.\n";
constexpr const char* kTextWarningsHeld
    = "  [NetTCP Server] Warning: %u more wrong passwords since the last warning.\n";
constexpr const char* kTextLockedOut
    = "  [NetTCP Server] Warning: too many wrong passwords from %s, refusing its logins for a while.\n";
constexpr const char* kTextPendingDropped
    = "  [NetTCP Server] Warning: pending logins under pressure, dropping the oldest from %s.\n";
constexpr const char* kTextSessionUsed
    = "  [NetTCP Server] Info: the session of client '%s' carried all the messages it may; it must log in again "
      "(ErrCode %d).\n";
constexpr const char* kTextNonceShort = "  [NetTCP Server] Warning: none of %u nonces kept its sequencers clear of "
                                        "repeats; the session of '%s' may end after %u messages.\n";
constexpr const char* kTextNonceUnchecked
    = "  [NetTCP Server] Warning: out of memory to check the nonce of '%s'; its session may end early.\n";
constexpr const char* kTextDispatchFailed
    = "\n  [NetTCP Server] Error: DataNet could not be sent to '%s' (ErrCode %d).\n";
constexpr const char* kTextBadName = "\n  [NetTCP Server] Warning: access denied to '%s' (invalid client name).\n";
constexpr const char* kTextDuplicated
    = "\n  [NetTCP Server] Warning: access denied to '%s' (duplicated client name).\n";
constexpr const char* kTextFull = "\n  [NetTCP Server] Warning: access denied to '%s' (client limit reached(%d))\n";
constexpr const char* kTextAdded = "\n  [NetTCP Server] Info: client '%s' logged in, it's using socket %d.\n";
constexpr const char* kTextRemoved = "  [NetTCP Server] Debug: client removed. Total clients: %d.\n";
constexpr const char* kTextClosed = "  [NetTCP Server] Info: server closed.\n";
constexpr int kBusyWaitMs = 1;
constexpr int kIdleWaitMs = 10;
constexpr uint32_t kKillGraceMs = 100;
constexpr uint32_t kStartPollMs = 10;
constexpr int kWaitListSize = 1 + NetConst::kMaxClients + NetConst::kMaxPendingLogins;
// Logins are refused before the peer could send anything: closing then waits for no drain, so a
// refusal never holds the server's thread.
constexpr int kNoDrain = 0;
constexpr int kClientRoundsPerPass = 16;

// Names are shown in logs and terminals and relayed to every player: printable ASCII only.
bool isCleanName(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c < 0x20 || *c > 0x7e)
            return false;
    return true;
}

bool equalNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
} // namespace

int NetTCP::createServer(uint16_t port, const string& password, int dedicated)
{
    PIMPL& p = *m_priv;
    auto failure = [](const char* text, int code) {
        Internal::logMsg(LL_ERROR, kTextFailure, text, code);
        return code;
    };
    if (!p.initialized)
        return failure("NetTCP is not initialized", NR_NOT_INITIALIZED);
    if (p.serverState != 0)
        return failure("server is already running", NR_SERVER_RUNNING);
    // port is 16 bits, so only the lower bound needs a test here.
    if (port < 1024)
        return failure("port must be in the [1024, 65535] range", NR_BAD_PORT);
    if (password.size() > NetConst::kPasswordMax)
        return failure("password is too long", NR_BAD_ARGUMENT);
    // With no listen address set, bindAddress stays null and NET_CreateServer is asked to listen
    // on every local interface.
    NET_Address* bindAddress = nullptr;
    if (!p.listenAddress.empty()) {
        bindAddress = NET_ResolveHostname(p.listenAddress.c_str());
        if (!bindAddress)
            return failure(SDL_GetError(), NR_HOST_NOT_RESOLVED);
        if (NET_WaitUntilResolved(bindAddress, p.timeOutMs) != NET_SUCCESS) {
            NET_UnrefAddress(bindAddress);
            return failure("listening address not resolved", NR_HOST_NOT_RESOLVED);
        }
    }
    NET_Server* server = NET_CreateServer(bindAddress, port);
    NET_UnrefAddress(bindAddress);
    if (!server)
        return failure(SDL_GetError(), NR_SOCKET_NOT_CREATED);
    {
        Internal::SpinGuard guard(p.serverSocketLock);
        p.serverSocket = server;
    }
    p.serverPort = port;
    p.serverPassword = password; // the server keeps its own: a client of another server has its own
    p.serverAddress = NetAddress::getBestLocalAddress();
    // serverRunning is set before the thread starts so the worker's loop runs from its first test;
    // if the thread cannot be made, both it and the socket are undone.
    p.serverRunning = 1;
    SDL_Thread* thread = SDL_CreateThread(PIMPL::NetTCPServerT, "NetTCPServer", this);
    if (!thread) {
        const string reason = SDL_GetError();
        {
            Internal::SpinGuard guard(p.serverSocketLock);
            NET_DestroyServer(p.serverSocket);
            p.serverSocket = nullptr;
        }
        p.serverRunning = 0;
        return failure(reason.c_str(), NR_THREAD_FAILED);
    }
    {
        Internal::SpinGuard guard(p.threadLock); // close() may run on another thread meanwhile
        p.serverThread = thread;
    }
    while (p.serverState == 0 && p.serverRunning) // a close() on another thread may end it first
        SDL_Delay(kStartPollMs);
    {
        Internal::SpinGuard guard(p.threadLock);
        p.serverStartTick = SDL_GetTicks();
    }
    Internal::logMsg(LL_INFO, "\n  [NetTCP Server] %s\n", NetConst::kServerVersion);
    Internal::logMsg(LL_INFO, "  [NetTCP Server] Local IP %s, Hostname %s\n",
        NetAddress::formatIPAddress(p.serverAddress).c_str(), NetAddress::getLocalHostName().c_str());
    Internal::logMsg(LL_INFO, "  [NetTCP Server] Port: %d\n\n", port);
    // With dedicated nonzero this call also joins the worker, so it blocks until the server ends;
    // otherwise it returns NR_OK once the worker is running.
    if (dedicated) {
        Internal::logMsg(LL_DEBUG, "  [NetTCP Server] Debug: running in dedicated mode (blocking).\n");
        // whoever takes the handle joins the thread: this call, or close() on another thread
        {
            Internal::SpinGuard guard(p.threadLock);
            thread = p.serverThread;
            p.serverThread = nullptr;
        }
        if (thread)
            SDL_WaitThread(thread, nullptr);
    }
    return NR_OK;
}

// Sets the address the next createServer binds to; refused while serverState is nonzero. An empty
// address leaves bindAddress null in createServer.
int NetTCP::setListenAddress(const string& address)
{
    if (m_priv->serverState != 0)
        return NR_BAD_ARGUMENT;
    m_priv->listenAddress = address;
    return NR_OK;
}

// Linear search by socket over the live client table; -1 when none matches or the table or socket
// is null.
int NetTCP::PIMPL::searchClient(NET_StreamSocket* socket) const
{
    if (!clients || !socket)
        return -1;
    for (int i = 0; i < clientCount; ++i)
        if (clients[i].socket == socket)
            return i;
    return -1;
}

// Case-insensitive search by name through equalNoCase; slots with an empty name are skipped.
int NetTCP::PIMPL::searchClient(const char* name) const
{
    if (!clients || !name)
        return -1;
    for (int i = 0; i < clientCount; ++i)
        if (clients[i].name[0] != '\0' && equalNoCase(clients[i].name, name))
            return i;
    return -1;
}

// Returns hint when that slot still holds socket, else falls back to a full search, so an index
// made stale by a removal still finds its client.
int NetTCP::PIMPL::resolveClientIdx(NET_StreamSocket* socket, int hint) const
{
    if (clients && hint >= 0 && hint < clientCount && clients[hint].socket == socket)
        return hint;
    return searchClient(socket);
}

// ringPosition is the next slot to write, so the last measurement sits one before it, wrapping:
// with ringPosition 0 it is slot kLatencyRing-1.
int32_t NetTCP::PIMPL::getClientLastLatency(const Client& record)
{
    if (record.measurements <= 0)
        return 0;
    const int before = record.ringPosition == 0 ? NetConst::kLatencyRing - 1 : record.ringPosition - 1;
    return record.latencyRing[before];
}

// Slots are written from 0 after the record is zeroed, so until the ring is full the first
// measurements slots hold all the data: 3 measurements average slots 0 to 2. The sum is kept in 64
// bits.
int32_t NetTCP::PIMPL::getClientLatencyAverage(const Client& record)
{
    const int count = record.measurements < NetConst::kLatencyRing ? record.measurements : NetConst::kLatencyRing;
    if (count <= 0)
        return 0;
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += record.latencyRing[i];
    return int32_t(sum / count);
}

// The memset leaves room for a terminator: at most sizeof(info.name)-1 bytes of the name are
// copied.
void NetTCP::PIMPL::fillClientInfo(const Client& record, int index, ClientInfo& info) const
{
    std::memset(&info, 0, sizeof(info));
    info.index = uint8_t(index);
    info.address = record.address;
    std::memcpy(info.name, record.name, strnlen(record.name, sizeof(info.name) - 1));
    info.lastLatencyMs = getClientLastLatency(record);
    info.averageLatencyMs = getClientLatencyAverage(record);
}

// Checks and inserts under clientListLock, so two logins cannot take the same name or the last
// slot; logging waits until the lock is released. Returns 0 with the client at the end of the
// table, or an NR code.
int NetTCP::PIMPL::addClient(NET_StreamSocket* socket, const char* name)
{
    int code = 0;
    int handle = -1;
    {
        Internal::SpinGuard guard(clientListLock);
        if (!isCleanName(name))
            code = NR_BAD_NAME;
        else if (searchClient(name) >= 0)
            code = NR_DUPLICATED_NAME;
        else if (clientCount >= NetConst::kMaxClients)
            code = NR_SERVER_FULL;
        // Each client needs a send lock of its own from clientSendLocks; the first one no current
        // client points at is taken, and running out is reported as NR_LOGIN_FAILED.
        Internal::SpinC11* lock = nullptr;
        for (int l = 0; code == 0 && l < NetConst::kMaxClients && !lock; ++l) {
            bool used = false;
            for (int i = 0; i < clientCount; ++i)
                used |= clients[i].sendLock == &clientSendLocks[l];
            if (!used)
                lock = &clientSendLocks[l];
        }
        if (code == 0 && !lock)
            code = NR_LOGIN_FAILED;
        if (code == 0) {
            Client& record = clients[int(clientCount)];
            std::memset(&record, 0, sizeof(record));
            std::strncpy(record.name, name, sizeof(record.name) - 1);
            record.socket = socket;
            record.sendLock = lock;
            record.peer = NET_GetStreamSocketAddress(socket);
            uint32_t high;
            {
                Internal::SpinGuard config(configLock);
                high = brakeHigh;
            }
            // The write cap leaves room for the braking threshold plus one full packet and
            // kSocketCapSlack.
            TvzPlatform::setStreamSocketWriteCap(
                socket, uint64_t(high) + NetConst::kHeaderBytes + NetConst::kMaxPayload + NetConst::kSocketCapSlack);
            NetAddress::extractIPAddressFromAddress(record.peer, record.address);
            // handle is the new client's index, which kTextAdded prints.
            handle = clientCount;
            ++clientCount;
        }
    }
    // the name was refused for its characters: it is not written out as it came
    const char* shown = code == NR_BAD_NAME ? "?" : name;
    if (code == NR_BAD_NAME)
        Internal::logMsg(LL_WARNING, kTextBadName, shown);
    else if (code == NR_DUPLICATED_NAME)
        Internal::logMsg(LL_WARNING, kTextDuplicated, shown);
    else if (code == NR_SERVER_FULL)
        Internal::logMsg(LL_WARNING, kTextFull, shown, NetConst::kMaxClients);
    else if (code == 0)
        Internal::logMsg(LL_INFO, kTextAdded, name, handle);
    return code;
}

// Removes a client and moves each later client down one index, so a caller walking the table must
// not advance after it. Unless silent, the other clients get NM_QUIT carrying the name.
void NetTCP::PIMPL::removeClient(int index, uint8_t silent)
{
    if (index < 0 || index >= clientCount)
        return;
    if (!silent) {
        DataNet quit {};
        quit.id = NM_QUIT;
        // The quit payload is the name with its terminator, at most kNameBytes bytes.
        quit.size = uint32_t(strnlen(clients[index].name, NetConst::kNameBytes - 1) + 1);
        quit.payload = reinterpret_cast<uint8_t*>(clients[index].name);
        dataDispatcher(&quit, index, -1);
    }
    clearServerOutboundQueue(index);
    // A silent removal lets closeStreamSocket drain for up to kDrainMs; a non-silent one passes
    // -1.
    closeStreamSocket(clients[index].socket, clients[index].sendLock, silent ? NetConst::kDrainMs : -1);
    resetAssembly(clients[index].assembly);
    NetCodec::usedFree(clients[index].txUsed);
    NetCodec::usedFree(clients[index].rxUsed);
    NetCodec::releaseSessionCipher(clients[index].cipher);
    NET_Address* peer;
    {
        Internal::SpinGuard guard(clientListLock);
        peer = clients[index].peer;
        const int count = clientCount;
        // Each move locks the two outbound rings it touches, lower index first, and carries the
        // ring and braking flag along with the client, so queued data stays with its owner.
        for (int i = index; i + 1 < count; ++i) {
            clients[i] = clients[i + 1];
            Internal::SpinGuard low(serverTxLocks[i]);
            Internal::SpinGuard high(serverTxLocks[i + 1]);
            serverTx[i] = serverTx[i + 1];
            serverBraking[i] = serverBraking[i + 1];
        }
        std::memset(&clients[count - 1], 0, sizeof(Client));
        {
            Internal::SpinGuard last(serverTxLocks[count - 1]);
            std::memset(&serverTx[count - 1], 0, sizeof(TxRing));
            serverBraking[count - 1] = 0;
        }
        clientCount = uint8_t(count - 1);
    }
    // The peer address is released outside the list lock, once no slot refers to it.
    NET_UnrefAddress(peer);
    Internal::logMsg(LL_DEBUG, kTextRemoved, int(clientCount));
}

// Queues dn for clients in [first, last]: only >= 0 picks that one client, else all; except skips
// one index, and -1 skips none. A full queue is not logged, nor are failures once the server has
// begun to stop.
void NetTCP::PIMPL::dataDispatcher(const DataNet* dn, int except, int only)
{
    if (!dn || clientCount == 0)
        return;
    const int first = only < 0 ? 0 : only;
    const int last = only < 0 ? clientCount - 1 : only;
    for (int i = first; i <= last && i < clientCount; ++i) {
        if (i == except || !clients[i].socket)
            continue;
        const int rc = enqueueServerOutbound(i, dn);
        if (rc < 0 && rc != NR_QUEUE_FULL && serverRunning && serverState == 1)
            Internal::logMsg(LL_ERROR, kTextDispatchFailed, clients[i].name, rc);
    }
}

// Stamps every client's pingTick with the same time and sends it in word0; the NM_PING reply is
// timed against pingTick in handleClientMessage.
void NetTCP::PIMPL::pingClients()
{
    const uint64_t now = SDL_GetTicks();
    lastPingTick = now;
    DataNet ping {};
    ping.id = NM_PING;
    ping.word0 = now;
    {
        Internal::SpinGuard guard(clientListLock);
        for (int i = 0; i < clientCount; ++i)
            clients[i].pingTick = now;
    }
    dataDispatcher(&ping, -1, -1);
}

namespace {
// Sends a system message straight on a socket through sendDataNet with no client index, not
// through a client's outbound queue; used while the peer is not a client.
void sendSystem(NetTCP::PIMPL& p, NET_StreamSocket* socket, uint8_t id, uint64_t word0, const uint8_t* payload,
    uint32_t size, int& rc)
{
    NetTCP::PIMPL::DataNet dn {};
    dn.id = id;
    dn.word0 = word0;
    dn.size = size;
    dn.payload = const_cast<uint8_t*>(payload);
    rc = p.sendDataNet(socket, &dn, NN_SERVER, -1);
}

// Copies the peer's address text into out, or "?" when none can be had; snprintf keeps it
// terminated.
void addressTextOf(NET_StreamSocket* socket, char out[NetConst::kAddressText])
{
    std::memset(out, 0, NetConst::kAddressText);
    NET_Address* peer = NET_GetStreamSocketAddress(socket);
    const char* text = peer ? NET_GetAddressString(peer) : nullptr;
    std::snprintf(out, NetConst::kAddressText, "%s", text ? text : "?");
    NET_UnrefAddress(peer);
}

// Doubles per failure from kFailDelayBaseMs: 1 failure waits the base, 3 wait four times it. The
// shift stops at 16 so the value stays bounded, then kFailDelayMaxMs caps it.
uint64_t failDelayMs(uint32_t failures)
{
    if (failures == 0)
        return 0;
    const uint32_t shift = failures - 1 < 16 ? failures - 1 : 16;
    const uint64_t delay = NetConst::kFailDelayBaseMs << shift;
    return delay < NetConst::kFailDelayMaxMs ? delay : NetConst::kFailDelayMaxMs;
}
} // namespace

// Closes the pending socket without draining and compacts the table; callers set record.socket to
// null first when that socket now belongs to a client.
void NetTCP::PIMPL::removePending(int index)
{
    if (index < 0 || index >= pendingCount)
        return;
    closeStreamSocket(pending[index].socket, nullptr, kNoDrain);
    resetAssembly(pending[index].assembly);
    for (int i = index; i + 1 < pendingCount; ++i)
        pending[i] = pending[i + 1];
    std::memset(&pending[pendingCount - 1], 0, sizeof(PendingLogin));
    --pendingCount;
}

// Makes room for one more pending login from address. An address already holding
// kPendingPerAddress loses its oldest; otherwise a full table loses the oldest entry among the
// addresses with the most entries.
void NetTCP::PIMPL::makePendingRoom(const char* address)
{
    int sameCount = 0;
    int sameOldest = -1;
    for (int i = 0; i < pendingCount; ++i) {
        if (std::strcmp(pending[i].address, address) == 0) {
            if (sameOldest < 0)
                sameOldest = i; // the table is in arrival order
            ++sameCount;
        }
    }
    int victim = -1;
    if (sameCount >= NetConst::kPendingPerAddress) {
        victim = sameOldest;
    } else if (pendingCount >= NetConst::kMaxPendingLogins) {
        int busiest = 0;
        for (int i = 0; i < pendingCount; ++i) {
            int count = 0;
            for (int j = 0; j < pendingCount; ++j)
                count += std::strcmp(pending[i].address, pending[j].address) == 0;
            if (count > busiest) { // the first of the busiest address is its oldest
                busiest = count;
                victim = i;
            }
        }
    }
    if (victim < 0)
        return;
    // one warning a second at most, so that a peer cannot fill the log by reconnecting
    const uint64_t now = SDL_GetTicks();
    if (lastDropWarnTick == 0 || now - lastDropWarnTick >= NetConst::kWarnIntervalMs) {
        lastDropWarnTick = now;
        Internal::logMsg(LL_WARNING, kTextPendingDropped, pending[victim].address);
    }
    removePending(victim);
}

// Entries quiet for longer than kFailForgetMs are cleared during the scan, so they are not
// matched. A cleared entry has lastTick 0 and wins the oldest test, so free entries are preferred
// over ones still in use.
NetTCP::PIMPL::FailedLogins* NetTCP::PIMPL::failedLoginsOf(const char* address, bool create)
{
    const uint64_t now = SDL_GetTicks();
    FailedLogins* oldest = &failedLogins[0];
    for (FailedLogins& entry : failedLogins) {
        if (entry.address[0] != '\0' && now - entry.lastTick > NetConst::kFailForgetMs)
            std::memset(&entry, 0, sizeof(entry));
        if (entry.address[0] != '\0' && std::strcmp(entry.address, address) == 0)
            return &entry;
        if (entry.lastTick < oldest->lastTick)
            oldest = &entry;
    }
    if (!create)
        return nullptr;
    std::memset(oldest, 0, sizeof(*oldest)); // the table forgets the address that failed longest ago
    std::snprintf(oldest->address, sizeof(oldest->address), "%s", address);
    return oldest;
}

// Counts a wrong password for address and pushes its next challenge back by failDelayMs; the
// lockout warning is logged once, when the count reaches kFailLockout exactly.
void NetTCP::PIMPL::noteFailedLogin(const char* address, const char* name)
{
    const uint64_t now = SDL_GetTicks();
    FailedLogins* entry = failedLoginsOf(address, true);
    ++entry->failures;
    entry->lastTick = now;
    entry->nextChallengeTick = now + failDelayMs(entry->failures);
    if (entry->failures == NetConst::kFailLockout)
        Internal::logMsg(LL_WARNING, kTextLockedOut, address);
    // a guesser must not be able to fill the log: one warning a second, with a count of the rest
    if (lastWarnTick != 0 && now - lastWarnTick < NetConst::kWarnIntervalMs) {
        ++warningsHeld;
        return;
    }
    lastWarnTick = now;
    Internal::logMsg(LL_WARNING, kTextWrongPassword, isCleanName(name) ? name : "?");
    if (warningsHeld > 0)
        Internal::logMsg(LL_WARNING, kTextWarningsHeld, warningsHeld);
    warningsHeld = 0;
}

// Accepts every waiting connection. When NF_DISABLE_LOGIN is set, or the address is locked out,
// the connection is rejected at once; any other becomes a pending login, with its challenge
// possibly delayed.
void NetTCP::PIMPL::serverAcceptPass()
{
    while (serverRunning) {
        NET_StreamSocket* socket = nullptr;
        bool ok;
        {
            Internal::SpinGuard guard(serverSocketLock);
            ok = serverSocket && NET_AcceptClient(serverSocket, &socket);
        }
        if (!ok || !socket)
            return;
        uint32_t featureBits;
        {
            Internal::SpinGuard guard(configLock);
            featureBits = features;
        }
        char address[NetConst::kAddressText];
        addressTextOf(socket, address);
        const uint64_t now = SDL_GetTicks();
        const FailedLogins* failed = failedLoginsOf(address, false);
        // Lockout lasts kFailLockoutMs from the last failure; after it the address gets challenges
        // again but keeps its growing delay until forgotten.
        const bool lockedOut
            = failed && failed->failures >= NetConst::kFailLockout && now - failed->lastTick < NetConst::kFailLockoutMs;
        int rc = 0;
        if (featureBits & NF_DISABLE_LOGIN) {
            sendSystem(*this, socket, NM_REJECT, uint64_t(int64_t(NR_LOGIN_DISABLED)), nullptr, 0, rc);
            closeStreamSocket(socket, nullptr, kNoDrain);
        } else if (lockedOut) {
            sendSystem(*this, socket, NM_REJECT, uint64_t(int64_t(NR_WRONG_PASSWORD)), nullptr, 0, rc);
            closeStreamSocket(socket, nullptr, kNoDrain);
        } else {
            makePendingRoom(address);
            Internal::logMsg(LL_DEBUG, "%s", kTextNewConnection);
            PendingLogin& record = pending[pendingCount++];
            std::memset(&record, 0, sizeof(record));
            record.socket = socket;
            record.acceptTick = now;
            // The challenge is drawn here even when it is sent later.
            record.challenge = netSecureRandom32();
            std::memcpy(record.address, address, sizeof(address));
            // after wrong passwords the address waits for its next challenge, one at a time
            FailedLogins* entry = failedLoginsOf(address, false);
            const uint64_t due = entry && entry->nextChallengeTick > now ? entry->nextChallengeTick : now;
            record.challengeDue = due > 0 ? due : 1; // 0 reads as "challenge sent"
            // Each further connection from a failing address is scheduled one delay later: with
            // nextChallengeTick T and delay D, one connection is challenged at T, the next at T+D.
            if (entry && entry->failures > 0)
                entry->nextChallengeTick = record.challengeDue + failDelayMs(entry->failures);
        }
    }
}

// Walks the pending logins; removePending shifts the table, so i advances only when a record
// stays. A record first waits for its challenge time, then has twice timeOutMs to send NM_LOGIN.
void NetTCP::PIMPL::serverPendingPass()
{
    int i = 0;
    while (i < pendingCount) {
        PendingLogin& record = pending[i];
        if (!record.socket) {
            removePending(i);
            continue;
        }
        const uint64_t now = SDL_GetTicks();
        if (record.challengeDue != 0) {
            if (now < record.challengeDue) {
                ++i;
                continue;
            }
            uint32_t featureBits;
            {
                Internal::SpinGuard guard(configLock);
                featureBits = features;
            }
            // The challenge payload is the 32-bit challenge, then the NF_AES_CRYPT bit, both
            // little-endian.
            uint8_t payload[8];
            put32(payload, record.challenge);
            put32(payload + 4, featureBits & NF_AES_CRYPT);
            int rc = 0;
            sendSystem(*this, record.socket, NM_CHALLENGE, 0, payload, sizeof(payload), rc);
            if (rc < 0) {
                removePending(i);
                continue;
            }
            record.challengeDue = 0;
            record.acceptTick = now; // the login's time starts with its challenge
        }
        if (now - record.acceptTick > 2 * uint64_t(timeOutMs.load())) {
            Internal::logMsg(LL_WARNING, "%s", kTextLoginTimeout);
            removePending(i);
            continue;
        }
        DataNet dn {};
        // before a login only a well-formed NM_LOGIN is read; anything else ends the connection
        const int rc = pollDataNet(record.socket, record.assembly, &dn, NN_SERVER, -1, true);
        if (rc == 0) {
            ++i;
            continue;
        }
        // A read error, another message id or a wrong size ends the pending login; its payload is
        // freed first.
        if (rc < 0 || dn.id != NM_LOGIN || dn.size != NetConst::kLoginBytes) {
            CMem::free(dn.payload);
            removePending(i);
            continue;
        }
        // The name is the first kNameBytes-1 bytes, terminated here; bytes 16 to 23 hold the
        // proof, most significant byte last.
        char name[NetConst::kNameBytes] = {};
        std::memcpy(name, dn.payload, NetConst::kNameBytes - 1);
        uint64_t proof = 0;
        for (int b = 7; b >= 0; --b)
            proof = proof << 8 | dn.payload[16 + b];
        CMem::free(dn.payload);
        // The proof is recomputed from the server's password, this record's challenge and the
        // claimed name, then compared.
        const uint64_t expected
            = NetCodec::buildLoginProof(serverPassword.data(), serverPassword.size(), record.challenge, name);
        int sent = 0;
        if (!NetCodec::proofMatches(expected, proof)) {
            noteFailedLogin(record.address, name);
            sendSystem(*this, record.socket, NM_REJECT, uint64_t(int64_t(NR_WRONG_PASSWORD)), nullptr, 0, sent);
            removePending(i);
            continue;
        }
        const int added = addClient(record.socket, name);
        if (added != 0) {
            sendSystem(*this, record.socket, NM_REJECT, uint64_t(int64_t(added)), nullptr, 0, sent);
            removePending(i);
            continue;
        }
        uint32_t featureBits;
        {
            Internal::SpinGuard guard(configLock);
            featureBits = features & NF_AES_CRYPT;
        }
        const uint32_t nonce = chooseNonce(name);
        uint8_t payload[8];
        put32(payload, nonce);
        put32(payload + 4, featureBits);
        // The index is found before NM_ACCEPT goes out; addClient put the new client at the end of
        // the table.
        const int index = searchClient(record.socket);
        sendSystem(*this, record.socket, NM_ACCEPT, 0, payload, sizeof(payload), sent);
        if (sent < 0) {
            Internal::logMsg(LL_WARNING, kTextAcceptFailed, name, sent);
            if (index >= 0) {
                // The silent removal closes the socket, so the pending record must not close it
                // again.
                removeClient(index, 1);
                record.socket = nullptr; // closed with the record
            }
            removePending(i);
            continue;
        }
        Client& client = clients[index];
        // Crypto and sequencers are seeded from the challenge and the nonce sent in NM_ACCEPT,
        // which the client also holds.
        NetCodec::initSessionCrypto(client.session, featureBits, serverPassword.data(), serverPassword.size(),
            record.challenge, nonce, name, wire);
        NetCodec::seedSequencers(client.tx, client.rx, nonce, true, wire);
        // without prepared contexts each packet keys a context of its own
        NetCodec::prepareSessionCipher(client.cipher, client.session);
        DataNet joined {};
        joined.id = NM_JOINED;
        joined.size = uint32_t(std::strlen(name) + 1);
        joined.payload = reinterpret_cast<uint8_t*>(name);
        // Other clients learn of the join; the new client is skipped.
        dataDispatcher(&joined, index, -1);
        Internal::logMsg(LL_INFO, kTextLoggedIn, name);
        record.socket = nullptr; // the client's now
        removePending(i);
    }
}

// A forcedNonce with any high bit set is taken once and cleared: 0x100000005 gives nonce 5.
// Otherwise the repeat table, allocated on first use and freed by killServer, lets
// chooseSessionNonce test random candidates.
uint32_t NetTCP::PIMPL::chooseNonce(const char* name)
{
    const uint64_t forced = forcedNonce.exchange(0);
    if (forced >> 32 != 0)
        return uint32_t(forced);
    if (!nonceTable)
        nonceTable
            = static_cast<uint32_t*>(CMem::alloc(size_t(NetConst::kRepeatTableSlots) * sizeof(uint32_t), MM_NET));
    if (!nonceTable) {
        Internal::logMsg(LL_WARNING, kTextNonceUnchecked, name);
        return netSecureRandom32();
    }
    const NetCodec::NonceChoice choice = NetCodec::chooseSessionNonce(
        wire, nonceTable, [](void*) { return netSecureRandom32(); }, nullptr);
    // a client still ends the session at the repeat: it lasts less, and nothing is reused
    if (choice.messages < NetConst::kSessionMessagesGranted)
        Internal::logMsg(LL_WARNING, kTextNonceShort, choice.tries, name, choice.messages);
    return choice.nonce;
}

// Sends NM_REJECT with code directly, waits up to kDrainMs under the send lock for it to leave,
// then removes the client non-silently, so the others get NM_QUIT. The index now holds the next
// client.
void NetTCP::PIMPL::endSession(int index, int code)
{
    Client& client = clients[index];
    Internal::logMsg(LL_INFO, kTextSessionUsed, client.name, code);
    // a system message draws no sequencer value, so the refusal itself repeats nothing; the
    // client reads it before it meets the end of the connection
    DataNet refusal {};
    refusal.id = NM_REJECT;
    refusal.word0 = uint64_t(int64_t(code));
    if (sendDataNet(client.socket, &refusal, NN_SERVER, index) > 0) {
        Internal::SpinGuard guard(*client.sendLock);
        NET_WaitUntilStreamSocketDrained(client.socket, NetConst::kDrainMs);
    }
    removeClient(index, 0);
}

// Handles one message from the client at index and advances index past it, except after NM_QUIT,
// where the removal already moved the next client to index.
void NetTCP::PIMPL::handleClientMessage(int& index, DataNet& dn, bool& stopReading)
{
    Client& client = clients[index];
    switch (dn.id) {
    case NM_QUIT:
        removeClient(index, 0);
        return; // the next client now has this index
    case NM_KILL: {
        // only a player on the server's own machine may shut it down, unless none may
        uint32_t featureBits;
        {
            Internal::SpinGuard guard(configLock);
            featureBits = features;
        }
        // Loopback is also matched by the IPv4-mapped text for 127.0.0.1.
        const bool local = NetAddress::isAddressLoopback(client.address)
            || std::strcmp(client.address.text, "::ffff:127.0.0.1") == 0;
        if (local && !(featureBits & NF_REFUSE_KILL)) {
            Internal::logMsg(LL_DEBUG, kTextKillRequested, client.name);
            // Clearing serverRunning ends the worker loop after this pass; stopReading stops
            // reading more clients right away.
            serverRunning = 0;
            stopReading = true;
        } else {
            Internal::logMsg(LL_WARNING, kTextKillRefused, client.name);
            DataNet refusal {};
            refusal.id = NM_REJECT;
            refusal.word0 = uint64_t(int64_t(NR_NOT_ALLOWED));
            dataDispatcher(&refusal, -1, index);
        }
        break;
    }
    case NM_INFO: {
        // Each ClientInfo is written at a stride of kInfoRecordBytes; word0 carries the count and
        // size covers exactly that many records.
        uint8_t buffer[NetConst::kInfoMaxBytes] = {};
        int count = 0;
        {
            Internal::SpinGuard guard(clientListLock);
            for (int i = 0; i < clientCount; ++i) {
                ClientInfo info;
                fillClientInfo(clients[i], i, info);
                if (i != index) // each player sees its own address only
                    std::memset(&info.address, 0, sizeof(info.address));
                std::memcpy(buffer + size_t(count) * NetConst::kInfoRecordBytes, &info, sizeof(info));
                ++count;
            }
        }
        DataNet answer {};
        answer.id = NM_INFO;
        answer.word0 = uint64_t(count);
        answer.size = uint32_t(count) * NetConst::kInfoRecordBytes;
        answer.payload = buffer;
        dataDispatcher(&answer, -1, index);
        break;
    }
    case NM_PING: {
        Internal::SpinGuard guard(clientListLock);
        // Latency is now minus pingTick in 32-bit arithmetic, so a wrapped tick still yields the
        // small difference: pingTick 1000 and now 1042 store 42.
        client.latencyRing[client.ringPosition] = int32_t(uint32_t(SDL_GetTicks()) - uint32_t(client.pingTick));
        client.ringPosition = (client.ringPosition + 1) % NetConst::kLatencyRing;
        if (client.measurements < NetConst::kLatencyRing)
            ++client.measurements;
        break;
    }
    case NM_DATA_SEND:
    case NM_DATA_CHECK: {
        ServerCheckCallback callback;
        void* user;
        {
            Internal::SpinGuard guard(configLock);
            callback = checkCallback;
            user = checkUser;
        }
        // The relayed copy carries the sender's index in aux; the answer to the sender carries 0.
        DataNet relay = dn;
        relay.aux = uint8_t(index);
        // An authoritative server approves everything it relays: a client cannot skip the check
        // by sending without asking for it.
        const bool approved = !callback || callback(dn.payload, int(dn.size), user) == 0;
        // The sender hears accepted or rejected only when a callback is set; without one every
        // message is relayed with no answer.
        if (callback) {
            DataNet back = dn;
            back.id = approved ? NM_DATA_ACCEPTED : NM_DATA_REJECTED;
            back.aux = 0;
            dataDispatcher(&back, -1, index);
        }
        if (approved) {
            relay.id = NM_DATA;
            dataDispatcher(&relay, index, -1);
        }
        break;
    }
    default:
        break;
    }
    ++index;
}

namespace {
// Drops the bit of a removed client: the clients after it move down one index.
void dropBit(uint32_t& mask, int index)
{
    // Keeps the bits below index and shifts the rest down one: mask 0b1011 with index 1 gives
    // 0b101.
    const uint32_t below = mask & ((1u << index) - 1u);
    mask = below | ((mask >> (index + 1)) << index);
}
} // namespace

// Reads at most one packet from each client not yet marked dry. dry persists across the rounds of
// one worker pass, so a client with nothing is not polled again until the next pass. Returns true
// when something was handled and no kill stopped reading, letting the worker run another round.
bool NetTCP::PIMPL::serverClientsPass(uint32_t& dry)
{
    int index = 0;
    bool stopReading = false;
    bool handled = false;
    while (!stopReading && index < clientCount) {
        if (dry & (1u << index)) { // nothing came from it earlier in this pass
            ++index;
            continue;
        }
        DataNet dn {};
        int rc;
        {
            Internal::SpinGuard guard(*clients[index].sendLock);
            rc = pollDataNet(clients[index].socket, clients[index].assembly, &dn, NN_SERVER, index, false, true);
        }
        if (rc < 0) {
            // An expired session gets a refusal first; any other error is a lost connection.
            // Either way index now holds the next client, so it is not advanced and the removed
            // client's dry bit is dropped.
            if (rc == NR_SESSION_EXPIRED) {
                endSession(index, rc);
            } else {
                Internal::logMsg(LL_WARNING, kTextLost, clients[index].name);
                removeClient(index, 0);
            }
            dropBit(dry, index);
            continue;
        }
        if (rc == 0) {
            dry |= 1u << index;
            ++index;
            continue;
        }
        const int before = clientCount;
        handleClientMessage(index, dn, stopReading);
        if (clientCount < before) // the client quit: the index now holds the next one
            dropBit(dry, index);
        CMem::free(dn.payload);
        rxCurrentSize[NN_SERVER] = 0;
        handled = true;
    }
    return handled && !stopReading;
}

// Flushes each client's outbound queue; an expired session is ended and the same index is tried
// again, since the next client moved into it.
void NetTCP::PIMPL::flushServerClients()
{
    int index = 0;
    while (index < clientCount) {
        const int rc = flushServerOutbound(index);
        if (rc == NR_SESSION_EXPIRED) {
            endSession(index, rc);
            continue;
        }
        ++index;
    }
}

// Worker loop; setting serverState to 1 releases the wait in createServer. Each pass waits on the
// listening socket, the clients and the pending logins whose challenge went out, then flushes,
// accepts, advances logins, reads clients in rounds, flushes again and pings when due.
int NetTCP::PIMPL::NetTCPServerT(void* data)
{
    PIMPL& p = static_cast<NetTCP*>(data)->impl();
    p.serverState = 1;
    uint64_t moved = p.traffic[NN_SERVER].load(std::memory_order_relaxed);
    bool streaming = false; // the last pass moved bytes: look for more before sleeping
    PIMPL::SpinState spinState;
    while (p.serverRunning) {
        void* waitList[kWaitListSize];
        int count = 0;
        {
            Internal::SpinGuard guard(p.serverSocketLock);
            if (p.serverSocket)
                waitList[count++] = p.serverSocket;
        }
        bool queued = false;
        bool buffered = false; // packets already read ahead need no wait
        for (int i = 0; i < p.clientCount; ++i) {
            waitList[count++] = p.clients[i].socket;
            buffered |= assemblyBuffered(p.clients[i].assembly);
            Internal::SpinGuard guard(p.serverTxLocks[i]);
            queued |= p.serverTx[i].count > 0;
        }
        for (int i = 0; i < p.pendingCount; ++i)
            if (p.pending[i].challengeDue == 0) // a delayed login is not read before its challenge
                waitList[count++] = p.pending[i].socket;
        // No wait when assembled packets are already buffered, a short one while output is queued,
        // else the idle wait.
        const int waitMs = buffered ? 0 : queued ? kBusyWaitMs : kIdleWaitMs;
        int ready = 0;
        // After a pass that moved traffic, spinForInput is tried before the blocking wait.
        if (streaming && waitMs > 0)
            ready = PIMPL::spinForInput(waitList, count, spinState, [] { return false; });
        if (ready == 0)
            ready = NET_WaitUntilInputAvailable(waitList, count, waitMs);
        if (ready < 0)
            Internal::logMsg(LL_WARNING, "%s", kTextWaitFailed);
        p.flushServerClients();
        p.serverAcceptPass();
        p.serverPendingPass();
        // one packet from each client per round, so that a busy client cannot starve the others;
        // more rounds while packets keep coming save a wait per packet
        uint32_t dry = 0;
        for (int round = 0; round < kClientRoundsPerPass && p.serverClientsPass(dry); ++round) { }
        p.flushServerClients();
        if (SDL_GetTicks() - p.lastPingTick > NetConst::kPingIntervalMs)
            p.pingClients();
        const uint64_t now = p.traffic[NN_SERVER].load(std::memory_order_relaxed);
        // streaming is true when the server's traffic counter changed during this pass.
        streaming = now != moved;
        moved = now;
    }
    // On exit killServer tears down clients, pending logins and the listening socket, then
    // serverState 2 marks the worker as done.
    p.rxCurrentSize[NN_SERVER] = 0;
    p.txCurrentSize[NN_SERVER] = 0;
    p.killServer();
    p.serverState = 2;
    return 0;
}

// Sends NM_KILL straight to each client, gives them kKillGraceMs, then removes them silently and
// closes every pending login and the listening socket. serverRunning is cleared even when
// serverState is 0.
void NetTCP::PIMPL::killServer()
{
    if (serverState != 0) { // called by the worker itself
        if (clientCount > 0) {
            for (int i = 0; i < clientCount; ++i) {
                DataNet kill {};
                kill.id = NM_KILL;
                sendDataNet_Unsafe(clients[i].socket, &kill, NN_SERVER, i);
            }
            SDL_Delay(kKillGraceMs);
            while (clientCount > 0)
                removeClient(0, 1);
        }
        while (pendingCount > 0)
            removePending(0);
        {
            Internal::SpinGuard guard(serverSocketLock);
            NET_DestroyServer(serverSocket);
            serverSocket = nullptr;
        }
        releaseBatch(serverBatch);
        CMem::free(nonceTable);
        nonceTable = nullptr;
        Internal::logMsg(LL_INFO, "%s", kTextClosed);
    }
    serverRunning = 0;
}

} // namespace Tolvanex
