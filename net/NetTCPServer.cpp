// The server side: the listening socket, the "NetTCPServer" worker with its logins, relays,
// client-list answers and pings, and the shut-down.
#include "net/NetTCPPrivate.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_timer.h>

#include <cstring>

namespace Tolvanex {

namespace {
constexpr const char* kTextFailure = "  [NetTCP Server] Error: %s (ErrCode %d).\n";
constexpr const char* kTextWaitFailed = "  [NetTCP Server] Warning: socket wait failed.\n";
constexpr const char* kTextLoginQueueFull = "  [NetTCP Server] Warning: login queue full, rejecting new connection.\n";
constexpr const char* kTextNewConnection = "  [NetTCP Server] Debug: new connection detected, waiting for login...\n";
constexpr const char* kTextLoginTimeout = "  [NetTCP Server] Warning: login timeout for new connection.\n";
constexpr const char* kTextWrongPassword = "  [NetTCP Server] Warning: wrong password from '%s'.\n";
constexpr const char* kTextAcceptFailed
    = "  [NetTCP Server] Warning: could not send login acceptance to '%s' (%d). Rolling back login.\n";
constexpr const char* kTextLoggedIn = "  [NetTCP Server] Info: client '%s' successfully logged in.\n";
constexpr const char* kTextLost = "  [NetTCP Server] Warning: lost connection to client '%s'.\n";
constexpr const char* kTextKillRequested = "  [NetTCP Server] Debug: server shutdown requested by client '%s'.\n";
constexpr const char* kTextKillRefused
    = "  [NetTCP Server] Warning: shutdown request from remote client '%s' ignored.\n";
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
    if (port < 1024)
        return failure("port must be in the [1024, 65535] range", NR_BAD_PORT);
    if (password.size() > NetConst::kPasswordMax)
        return failure("password is too long", NR_BAD_ARGUMENT);
    NET_Server* server = NET_CreateServer(nullptr, port);
    if (!server)
        return failure(SDL_GetError(), NR_SOCKET_NOT_CREATED);
    {
        Internal::SpinGuard guard(p.serverSocketLock);
        p.serverSocket = server;
    }
    p.serverPort = port;
    p.serverPassword = password; // the server keeps its own: a client of another server has its own
    p.serverAddress = NetAddress::getBestLocalAddress();
    p.serverRunning = 1;
    p.serverThread = SDL_CreateThread(PIMPL::NetTCPServerT, "NetTCPServer", this);
    if (!p.serverThread) {
        const string reason = SDL_GetError();
        {
            Internal::SpinGuard guard(p.serverSocketLock);
            NET_DestroyServer(p.serverSocket);
            p.serverSocket = nullptr;
        }
        p.serverRunning = 0;
        return failure(reason.c_str(), NR_THREAD_FAILED);
    }
    while (p.serverState == 0)
        SDL_Delay(kStartPollMs);
    p.serverStartTick = SDL_GetTicks();
    Internal::logMsg(LL_INFO, "\n  [NetTCP Server] %s\n", NetConst::kServerVersion);
    Internal::logMsg(LL_INFO, "  [NetTCP Server] Local IP %s, Hostname %s\n",
        NetAddress::formatIPAddress(p.serverAddress).c_str(), NetAddress::getLocalHostName().c_str());
    Internal::logMsg(LL_INFO, "  [NetTCP Server] Port: %d\n\n", port);
    if (dedicated) {
        Internal::logMsg(LL_DEBUG, "  [NetTCP Server] Debug: running in dedicated mode (blocking).\n");
        SDL_WaitThread(p.serverThread, nullptr);
        p.serverThread = nullptr;
    }
    return NR_OK;
}

int NetTCP::PIMPL::searchClient(NET_StreamSocket* socket) const
{
    if (!clients || !socket)
        return -1;
    for (int i = 0; i < clientCount; ++i)
        if (clients[i].socket == socket)
            return i;
    return -1;
}

int NetTCP::PIMPL::searchClient(const char* name) const
{
    if (!clients || !name)
        return -1;
    for (int i = 0; i < clientCount; ++i)
        if (clients[i].name[0] != '\0' && equalNoCase(clients[i].name, name))
            return i;
    return -1;
}

int NetTCP::PIMPL::resolveClientIdx(NET_StreamSocket* socket, int hint) const
{
    if (clients && hint >= 0 && hint < clientCount && clients[hint].socket == socket)
        return hint;
    return searchClient(socket);
}

int32_t NetTCP::PIMPL::getClientLastLatency(const Client& record)
{
    if (record.measurements <= 0)
        return 0;
    const int before = record.ringPosition == 0 ? NetConst::kLatencyRing - 1 : record.ringPosition - 1;
    return record.latencyRing[before];
}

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

void NetTCP::PIMPL::fillClientInfo(const Client& record, int index, ClientInfo& info) const
{
    std::memset(&info, 0, sizeof(info));
    info.index = uint8_t(index);
    info.address = record.address;
    std::memcpy(info.name, record.name, strnlen(record.name, sizeof(info.name) - 1));
    info.lastLatencyMs = getClientLastLatency(record);
    info.averageLatencyMs = getClientLatencyAverage(record);
}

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
            NetAddress::extractIPAddressFromAddress(record.peer, record.address);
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

void NetTCP::PIMPL::removeClient(int index, uint8_t silent)
{
    if (index < 0 || index >= clientCount)
        return;
    if (!silent) {
        DataNet quit {};
        quit.id = NM_QUIT;
        quit.size = uint32_t(strnlen(clients[index].name, NetConst::kNameBytes - 1) + 1);
        quit.payload = reinterpret_cast<uint8_t*>(clients[index].name);
        dataDispatcher(&quit, index, -1);
    }
    clearServerOutboundQueue(index);
    closeStreamSocket(clients[index].socket, clients[index].sendLock, silent ? NetConst::kDrainMs : -1);
    NET_Address* peer;
    {
        Internal::SpinGuard guard(clientListLock);
        peer = clients[index].peer;
        const int count = clientCount;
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
    NET_UnrefAddress(peer);
    Internal::logMsg(LL_DEBUG, kTextRemoved, int(clientCount));
}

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

void removePending(NetTCP::PIMPL& p, int index)
{
    for (int i = index; i + 1 < p.pendingCount; ++i)
        p.pending[i] = p.pending[i + 1];
    p.pending[p.pendingCount - 1] = {};
    --p.pendingCount;
}
} // namespace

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
        int rc = 0;
        if (pendingCount >= NetConst::kMaxPendingLogins) {
            Internal::logMsg(LL_WARNING, "%s", kTextLoginQueueFull);
            closeStreamSocket(socket, nullptr, -1);
        } else if (featureBits & NF_DISABLE_LOGIN) {
            sendSystem(*this, socket, NM_REJECT, uint64_t(int64_t(NR_LOGIN_DISABLED)), nullptr, 0, rc);
            closeStreamSocket(socket, nullptr, NetConst::kDrainMs);
        } else {
            Internal::logMsg(LL_DEBUG, "%s", kTextNewConnection);
            PendingLogin& record = pending[pendingCount++];
            record.socket = socket;
            record.acceptTick = SDL_GetTicks();
            record.challenge = netSecureRandom32();
            uint8_t payload[8];
            put32(payload, record.challenge);
            put32(payload + 4, featureBits & NF_AES_CRYPT);
            sendSystem(*this, socket, NM_CHALLENGE, 0, payload, sizeof(payload), rc);
            if (rc < 0) {
                closeStreamSocket(record.socket, nullptr, -1);
                removePending(*this, pendingCount - 1);
            }
        }
    }
}

void NetTCP::PIMPL::serverPendingPass()
{
    int i = 0;
    while (i < pendingCount) {
        PendingLogin& record = pending[i];
        if (!record.socket) {
            removePending(*this, i);
            continue;
        }
        if (SDL_GetTicks() - record.acceptTick > 2 * uint64_t(timeOutMs.load())) {
            Internal::logMsg(LL_WARNING, "%s", kTextLoginTimeout);
            closeStreamSocket(record.socket, nullptr, -1);
            removePending(*this, i);
            continue;
        }
        DataNet dn {};
        // before a login only a well-formed NM_LOGIN is read; anything else ends the connection
        const int rc = receiveDataNet(record.socket, &dn, NN_SERVER, -1, true);
        if (rc == 0) {
            ++i;
            continue;
        }
        if (rc < 0 || dn.id != NM_LOGIN || dn.size != NetConst::kLoginBytes) {
            CMem::free(dn.payload);
            closeStreamSocket(record.socket, nullptr, -1);
            removePending(*this, i);
            continue;
        }
        char name[NetConst::kNameBytes] = {};
        std::memcpy(name, dn.payload, NetConst::kNameBytes - 1);
        uint64_t proof = 0;
        for (int b = 7; b >= 0; --b)
            proof = proof << 8 | dn.payload[16 + b];
        CMem::free(dn.payload);
        const uint64_t expected
            = NetCodec::buildLoginProof(serverPassword.data(), serverPassword.size(), record.challenge, name);
        int sent = 0;
        if (!NetCodec::proofMatches(expected, proof)) {
            Internal::logMsg(LL_WARNING, kTextWrongPassword, isCleanName(name) ? name : "?");
            sendSystem(*this, record.socket, NM_REJECT, uint64_t(int64_t(NR_WRONG_PASSWORD)), nullptr, 0, sent);
            closeStreamSocket(record.socket, nullptr, NetConst::kDrainMs);
            removePending(*this, i);
            continue;
        }
        const int added = addClient(record.socket, name);
        if (added != 0) {
            sendSystem(*this, record.socket, NM_REJECT, uint64_t(int64_t(added)), nullptr, 0, sent);
            closeStreamSocket(record.socket, nullptr, NetConst::kDrainMs);
            removePending(*this, i);
            continue;
        }
        uint32_t featureBits;
        {
            Internal::SpinGuard guard(configLock);
            featureBits = features & NF_AES_CRYPT;
        }
        const uint32_t nonce = netSecureRandom32();
        uint8_t payload[8];
        put32(payload, nonce);
        put32(payload + 4, featureBits);
        const int index = searchClient(record.socket);
        sendSystem(*this, record.socket, NM_ACCEPT, 0, payload, sizeof(payload), sent);
        if (sent < 0) {
            Internal::logMsg(LL_WARNING, kTextAcceptFailed, name, sent);
            if (index >= 0)
                removeClient(index, 1);
            else
                closeStreamSocket(record.socket, nullptr, NetConst::kDrainMs);
            removePending(*this, i);
            continue;
        }
        Client& client = clients[index];
        NetCodec::initSessionCrypto(client.session, featureBits, serverPassword.data(), serverPassword.size(),
            record.challenge, nonce, name, wire);
        NetCodec::seedSequencers(client.tx, client.rx, nonce, true, wire);
        DataNet joined {};
        joined.id = NM_JOINED;
        joined.size = uint32_t(std::strlen(name) + 1);
        joined.payload = reinterpret_cast<uint8_t*>(name);
        dataDispatcher(&joined, index, -1);
        Internal::logMsg(LL_INFO, kTextLoggedIn, name);
        removePending(*this, i);
    }
}

void NetTCP::PIMPL::handleClientMessage(int& index, DataNet& dn, bool& stopReading)
{
    Client& client = clients[index];
    switch (dn.id) {
    case NM_QUIT:
        removeClient(index, 0);
        return; // the next client now has this index
    case NM_KILL: {
        // only a player on the server's own machine may shut it down
        if (NetAddress::isAddressLoopback(client.address)
            || std::strcmp(client.address.text, "::ffff:127.0.0.1") == 0) {
            Internal::logMsg(LL_DEBUG, kTextKillRequested, client.name);
            serverRunning = 0;
            stopReading = true;
        } else {
            Internal::logMsg(LL_WARNING, kTextKillRefused, client.name);
        }
        break;
    }
    case NM_INFO: {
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
        DataNet relay = dn;
        relay.aux = uint8_t(index);
        // An authoritative server approves everything it relays: a client cannot skip the check
        // by sending without asking for it.
        const bool approved = !callback || callback(dn.payload, int(dn.size), user) == 0;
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

void NetTCP::PIMPL::serverClientsPass()
{
    int index = 0;
    bool stopReading = false;
    while (!stopReading && index < clientCount) {
        DataNet dn {};
        const int rc = receiveDataNet(clients[index].socket, &dn, NN_SERVER, index);
        if (rc < 0) {
            Internal::logMsg(LL_WARNING, kTextLost, clients[index].name);
            removeClient(index, 0);
            continue;
        }
        if (rc == 0) {
            ++index;
            continue;
        }
        handleClientMessage(index, dn, stopReading);
        CMem::free(dn.payload);
        rxCurrentSize[NN_SERVER] = 0;
    }
}

int NetTCP::PIMPL::NetTCPServerT(void* data)
{
    PIMPL& p = static_cast<NetTCP*>(data)->impl();
    p.serverState = 1;
    while (p.serverRunning) {
        void* waitList[kWaitListSize];
        int count = 0;
        {
            Internal::SpinGuard guard(p.serverSocketLock);
            if (p.serverSocket)
                waitList[count++] = p.serverSocket;
        }
        bool queued = false;
        for (int i = 0; i < p.clientCount; ++i) {
            waitList[count++] = p.clients[i].socket;
            Internal::SpinGuard guard(p.serverTxLocks[i]);
            queued |= p.serverTx[i].count > 0;
        }
        for (int i = 0; i < p.pendingCount; ++i)
            waitList[count++] = p.pending[i].socket;
        if (NET_WaitUntilInputAvailable(waitList, count, queued ? kBusyWaitMs : kIdleWaitMs) < 0)
            Internal::logMsg(LL_WARNING, "%s", kTextWaitFailed);
        for (int i = 0; i < p.clientCount; ++i)
            p.flushServerOutbound(i);
        p.serverAcceptPass();
        p.serverPendingPass();
        p.serverClientsPass();
        for (int i = 0; i < p.clientCount; ++i)
            p.flushServerOutbound(i);
        if (SDL_GetTicks() - p.lastPingTick > NetConst::kPingIntervalMs)
            p.pingClients();
    }
    p.rxCurrentSize[NN_SERVER] = 0;
    p.txCurrentSize[NN_SERVER] = 0;
    p.killServer();
    p.serverState = 2;
    return 0;
}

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
        for (int i = 0; i < pendingCount; ++i)
            closeStreamSocket(pending[i].socket, nullptr, -1);
        std::memset(pending, 0, sizeof(pending));
        pendingCount = 0;
        {
            Internal::SpinGuard guard(serverSocketLock);
            NET_DestroyServer(serverSocket);
            serverSocket = nullptr;
        }
        Internal::logMsg(LL_INFO, "%s", kTextClosed);
    }
    serverRunning = 0;
}

} // namespace Tolvanex
