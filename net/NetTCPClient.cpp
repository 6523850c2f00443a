// The client side: connecting and logging in on the game's thread, then the "NetTCPClient" worker
// that owns the socket.
#include "net/NetTCPPrivate.h"

#include "Main.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {
constexpr const char* kTextFailure = "\n  [NetTCP Client] Error: %s (ErrCode %d).\n";
constexpr const char* kTextConnectionFailed = "  [NetTCP Client] Error: connection failed.\n";
constexpr const char* kTextConnectionLost = "  [NetTCP Client] Error: connection lost (ErrCode %d).\n";
constexpr const char* kTextQueueFull = "  [NetTCP Client] Warning: Queue FULL! Dropping packet iMsg=%d\n";
constexpr const char* kTextPingDropped = "  [NetTCP Client] Debug: ping response dropped (TX queue full).\n";
constexpr const char* kTextInfoUpdate = "  [NetTCP Client] Debug: processing NM_INFO - updating client list\n";
constexpr const char* kTextInfoMalformed
    = "  [NetTCP Client] Warning: rejecting malformed NM_INFO payload (size %u).\n";
constexpr const char* kTextClosed = "  [NetTCP Client] Info: client closed.\n";
constexpr const char* kTextRefused = "  [NetTCP Client] Warning: the server refused the request (ErrCode %d).\n";
constexpr const char* kTextSessionUsed
    = "  [NetTCP Client] Info: the session carried all the messages it may; log in again (ErrCode %d).\n";
// Between connection-status checks the frame loop runs once and then the thread sleeps this long.
constexpr uint32_t kConnectPollMs = 100;
// How often connectTo checks whether the worker thread has set clientState.
constexpr uint32_t kStartPollMs = 10;
constexpr int kMaxFramePasses = 256; // one wait's frame loop ends even when input keeps coming
constexpr size_t kErrorBytes = 128;
// Packets the client thread reads in one pass while more are waiting, sparing a wait on each.
constexpr int kPacketsPerPass = 16;
} // namespace

// Runs on the game's thread and returns NR_OK or the code of the failure. Every failure goes
// through fail and then finish, so the error is logged once and the connect lock is let go. On
// success the session is keyed and the worker thread is running.
int NetTCP::connectTo(const string& host, uint16_t port, const string& name, const string& password)
{
    PIMPL& p = *m_priv;
    char error[kErrorBytes] = {};
    int code = 0;
    bool connectLocked = false;
    // Keeps the message and code for finish, closes the client socket when asked, and unlocks
    // connectLock if this call holds it. A null message keeps the earlier text.
    auto fail = [&](const char* message, int result, bool closeSocket) {
        if (message)
            std::snprintf(error, sizeof(error), "%s", message);
        code = result;
        if (closeSocket)
            p.closeStreamSocket(p.clientSocket, &p.clientSocketLock, -1);
        if (connectLocked) {
            p.connectLock.unlock();
            connectLocked = false;
        }
    };
    auto finish = [&]() {
        // every failure after the socket was made closed it already; a refusal before that must not
        // touch the socket of a client that is running
        Internal::logMsg(LL_ERROR, kTextFailure, error, code);
        return code;
    };
    const int timeOut = p.timeOutMs;
    Main* engine = Main::isInit() ? Main::Instance() : nullptr;
    // Runs the game's frame loop once; true when the player pressed Escape.
    auto escapePressed = [&]() {
        bool escape = false;
        SDL_Event event;
        // Calls engine->update until it reports no event or 256 passes have run. Without an engine
        // nothing runs and Escape is never seen.
        for (int pass = 0; engine && pass < kMaxFramePasses && engine->update(&event); ++pass)
            escape |= event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_ESCAPE;
        return escape;
    };
    // One whole packet from the server within the time-out, however its bytes arrive; the frame
    // loop runs meanwhile. False (after fail) when none came.
    auto receiveLogin = [&](PIMPL::DataNet& dn, const char* timeoutMessage, const char* failedMessage) {
        const uint64_t start = SDL_GetTicks();
        PIMPL::RxAssembly assembly {};
        // The assembly holds partial bytes between polls, and it is reset on every exit that gives
        // up.
        for (;;) {
            int rc;
            {
                Internal::SpinGuard guard(p.clientSocketLock);
                rc = p.clientSocket ? p.pollDataNet(p.clientSocket, assembly, &dn, NN_CLIENT, -1) : NR_LOGIN_FAILED;
            }
            if (rc > 0)
                return true;
            // Order matters: a socket failure is checked before the timeout, and the frame loop
            // runs only while time remains. Failure and timeout give NR_LOGIN_FAILED; Escape gives
            // NR_ABORTED.
            const char* why = rc < 0                          ? failedMessage
                : SDL_GetTicks() - start >= uint64_t(timeOut) ? timeoutMessage
                : escapePressed()                             ? "connection aborted by user"
                                                              : nullptr;
            if (why) {
                PIMPL::resetAssembly(assembly);
                fail(why, why == failedMessage || why == timeoutMessage ? NR_LOGIN_FAILED : NR_ABORTED, true);
                return false;
            }
            int ready;
            {
                Internal::SpinGuard guard(p.clientSocketLock);
                void* one[] = { p.clientSocket };
                // The wait happens under clientSocketLock, like every other use of clientSocket
                // here, and lasts up to kClientInputWaitMs.
                ready = p.clientSocket ? NET_WaitUntilInputAvailable(one, 1, NetConst::kClientInputWaitMs) : -1;
            }
            if (ready < 0) {
                PIMPL::resetAssembly(assembly);
                fail("connection lost during login", NR_LOGIN_FAILED, true);
                return false;
            }
        }
    };

    if (!p.initialized) {
        fail("NetTCP is not initialized", NR_NOT_INITIALIZED, false);
        return finish();
    }
    // clientState becomes nonzero once a worker has started, so a second connect is refused while
    // it is set.
    if (p.clientState != 0) {
        fail("client is already connected", NR_CLIENT_CONNECTED, false);
        return finish();
    }
    // Notices and reasons left by an earlier session are cleared before any check can fail.
    p.clientClosing = 0;
    p.disconnectNotice = 0;
    p.disconnectReason = 0;
    // Only the first failing check sets code; for example, port 80 fails on the port alone. The
    // name must leave room for its terminator within kNameBytes.
    if (port < 1024)
        fail("port must be in the [1024, 65535] range", NR_BAD_PORT, false);
    else if (host.empty())
        fail("server hostname parameter is nullptr", NR_BAD_ARGUMENT, false);
    else if (name.empty())
        fail("client name parameter is nullptr", NR_BAD_ARGUMENT, false);
    else if (name.size() >= NetConst::kNameBytes)
        fail("client name is too long", NR_BAD_NAME, false);
    else if (password.size() > NetConst::kPasswordMax)
        fail("password is too long", NR_BAD_ARGUMENT, false);
    if (code != 0)
        return finish();

    Internal::logMsg(LL_INFO, "  [NetTCP Client] Info: resolving server host '%s'...\n", host.c_str());
    // Resolution runs in the background. The wait below allows at most timeOut, and NET_WAITING
    // afterwards means it had not finished.
    NET_Address* address = NET_ResolveHostname(host.c_str());
    if (!address) {
        fail("could not start hostname resolution", NR_HOST_NOT_RESOLVED, false);
        return finish();
    }
    p.clientPort = port;
    const uint64_t resolveStart = SDL_GetTicks();
    const NET_Status resolved = NET_WaitUntilResolved(address, timeOut);
    if (resolved != NET_SUCCESS) {
        fail(resolved == NET_WAITING ? "hostname resolution timed out" : SDL_GetError(), NR_HOST_NOT_RESOLVED, false);
        NET_UnrefAddress(address);
        return finish();
    }
    const string resolvedText = NET_GetAddressString(address);
    NetIPAddress serverRecord {};
    NetAddress::extractIPAddressFromAddress(address, serverRecord);
    // The host and the resolved text must both be loopback spellings, so "localhost" resolving to
    // "::1" is shown as 'localhost'.
    const bool bothLoopback = NetAddress::isLoopbackHostString(host) && NetAddress::isLoopbackHostString(resolvedText);
    string display;
    if (bothLoopback)
        display = "'localhost'";
    else if (host != resolvedText)
        display = "'" + host + "' resolved as '" + resolvedText + "'";
    else
        display = "'" + resolvedText + "'";
    Internal::logMsg(
        LL_INFO, "  [NetTCP Client] Info: connecting to %s:%d (timeout %dms)...", display.c_str(), port, timeOut);

    // connectLock is held only while serverState is nonzero. It stays held from socket creation
    // until the worker exists, and fail lets it go on any earlier exit.
    if (p.serverState != 0) {
        p.connectLock.lock();
        connectLocked = true;
    }
    NET_StreamSocket* socket = NET_CreateClient(address, port);
    NET_UnrefAddress(address);
    if (!socket) {
        fail(SDL_GetError(), NR_SOCKET_NOT_CREATED, false);
        return finish();
    }
    {
        Internal::SpinGuard guard(p.clientSocketLock);
        // From here on, failures pass closeSocket true so this socket is closed.
        p.clientSocket = socket;
    }
    {
        uint32_t high;
        {
            Internal::SpinGuard guard(p.configLock);
            high = p.brakeHigh;
        }
        // The write cap is brakeHigh plus one largest packet (header and payload) plus
        // kSocketCapSlack.
        TvzPlatform::setStreamSocketWriteCap(
            socket, uint64_t(high) + NetConst::kHeaderBytes + NetConst::kMaxPayload + NetConst::kSocketCapSlack);
    }

    // Resolution and connection share one time-out. With timeOut 5000 and 1200 ms spent resolving,
    // the connect gets 3800 ms; if resolving used it all, the loop is skipped and the status is
    // checked once below.
    const uint64_t spent = SDL_GetTicks() - resolveStart;
    const uint64_t deadline = SDL_GetTicks() + (spent < uint64_t(timeOut) ? uint64_t(timeOut) - spent : 0);
    while (SDL_GetTicks() < deadline) {
        NET_Status status;
        {
            Internal::SpinGuard guard(p.clientSocketLock);
            status = NET_GetConnectionStatus(p.clientSocket);
        }
        if (status == NET_FAILURE) {
            fail(SDL_GetError(), NR_CONNECT_FAILED, true);
            return finish();
        }
        if (status == NET_SUCCESS) {
            Internal::logMsg(LL_INFO, "connected!\n");
            break;
        }
        Internal::logMsg(LL_TRACE, ".");
        if (escapePressed()) {
            fail("connection aborted by user", NR_ABORTED, true);
            return finish();
        }
        SDL_Delay(kConnectPollMs);
    }
    {
        // This final check catches a deadline that ran out while the status was still waiting. On
        // success the socket's peer address is recorded.
        Internal::SpinGuard guard(p.clientSocketLock);
        if (NET_GetConnectionStatus(p.clientSocket) != NET_SUCCESS)
            code = NR_CONNECT_FAILED;
        else if (NET_Address* peer = NET_GetStreamSocketAddress(p.clientSocket)) {
            NetAddress::extractIPAddressFromAddress(peer, p.clientAddress);
            NET_UnrefAddress(peer);
        }
    }
    if (code != 0) {
        fail("connection timed out", NR_CONNECT_FAILED, true);
        return finish();
    }

    // A server refuses with NM_REJECT, at once (logins disabled) or after the proof.
    auto refuse = [&](const PIMPL::DataNet& reject) {
        // word0 carries the refusal as a signed 32-bit value. Zero or positive values become
        // NR_LOGIN_FAILED.
        int refusal = int(int32_t(uint32_t(reject.word0)));
        if (refusal >= 0) // a refusal must never read as success
            refusal = NR_LOGIN_FAILED;
        char text[kErrorBytes];
        switch (refusal) {
        case NR_LOGIN_DISABLED:
            std::snprintf(text, sizeof(text), "access denied (server does not allow login)");
            break;
        case NR_WRONG_PASSWORD:
            std::snprintf(text, sizeof(text), "access denied (wrong password)");
            break;
        case NR_SERVER_FULL:
            std::snprintf(text, sizeof(text), "access denied (server can not add more clients)");
            break;
        case NR_DUPLICATED_NAME:
            std::snprintf(text, sizeof(text), "access denied (duplicated client name)");
            break;
        case NR_BAD_NAME:
            std::snprintf(text, sizeof(text), "access denied (invalid client name)");
            break;
        default:
            std::snprintf(text, sizeof(text), "login failed. Error code: %d", refusal);
            break;
        }
        fail(text, refusal, true);
        return finish();
    };

    // The login: challenge, proof, verdict.
    uint32_t clientFeatures;
    {
        Internal::SpinGuard guard(p.configLock);
        clientFeatures = p.features;
    }
    // With NF_REQUIRE_CRYPT the login stops unless encryption is both offered in the challenge and
    // granted in the acceptance.
    const bool requireCrypt = (clientFeatures & NF_REQUIRE_CRYPT) != 0;
    PIMPL::DataNet dn {};
    if (!receiveLogin(dn, "login challenge timeout", "could not receive the login challenge from the server"))
        return finish();
    if (dn.id == NM_REJECT)
        return refuse(dn);
    // A challenge is exactly 8 bytes: a little-endian 32-bit value (bytes 01 02 03 04 give
    // 0x04030201), then feature bits in byte 4.
    if (dn.id != NM_CHALLENGE || dn.size != 8) {
        CMem::free(dn.payload);
        fail("received invalid login challenge from the server", NR_LOGIN_FAILED, true);
        return finish();
    }
    const uint32_t challenge = uint32_t(dn.payload[0]) | uint32_t(dn.payload[1]) << 8 | uint32_t(dn.payload[2]) << 16
        | uint32_t(dn.payload[3]) << 24;
    const bool offered = (dn.payload[4] & NF_AES_CRYPT) != 0;
    CMem::free(dn.payload);
    if (requireCrypt && !offered) { // the proof is not given to a server that would not encrypt
        fail("server does not offer encryption", NR_LOGIN_FAILED, true);
        return finish();
    }

    // The name is zero-padded from byte 0 and the proof sits in bytes 16 to 23, least significant
    // first. Only the name and the proof are sent, not the password. The payload points at this
    // stack buffer, so it is never freed.
    uint8_t login[NetConst::kLoginBytes] = {};
    std::strncpy(reinterpret_cast<char*>(login), name.c_str(), NetConst::kNameBytes - 1);
    const uint64_t proof = NetCodec::buildLoginProof(password.data(), password.size(), challenge, name.c_str());
    for (int i = 0; i < 8; ++i)
        login[16 + i] = uint8_t(proof >> (8 * i));
    dn = {};
    dn.id = NM_LOGIN;
    dn.size = sizeof(login);
    dn.payload = login;
    if (p.sendDataNet(p.clientSocket, &dn, NN_CLIENT, -1) < 0) {
        fail("could not send the login query to the server", NR_LOGIN_FAILED, true);
        return finish();
    }
    dn = {};
    if (!receiveLogin(dn, "login response timeout", "could not receive the login response from the server"))
        return finish();
    if (dn.id == NM_REJECT)
        return refuse(dn);
    if (dn.id != NM_ACCEPT) {
        CMem::free(dn.payload);
        fail("received unexpected login response from the server", NR_LOGIN_FAILED, true);
        return finish();
    }
    // The acceptance is 8 bytes: the nonce, then flags of which only NF_AES_CRYPT is kept.
    if (dn.size != 8) {
        CMem::free(dn.payload);
        fail("received malformed login acceptance", NR_LOGIN_FAILED, true);
        return finish();
    }
    const uint8_t* accept = dn.payload;
    const uint32_t nonce
        = uint32_t(accept[0]) | uint32_t(accept[1]) << 8 | uint32_t(accept[2]) << 16 | uint32_t(accept[3]) << 24;
    const uint32_t sessionFlags
        = (uint32_t(accept[4]) | uint32_t(accept[5]) << 8 | uint32_t(accept[6]) << 16 | uint32_t(accept[7]) << 24)
        & NF_AES_CRYPT;
    CMem::free(dn.payload);
    if (requireCrypt && !(sessionFlags & NF_AES_CRYPT)) {
        fail("server did not grant encryption", NR_LOGIN_FAILED, true);
        return finish();
    }
    {
        Internal::SpinGuard guard(p.clientListLock);
        std::memset(p.clientName, 0, sizeof(p.clientName));
        std::strncpy(p.clientName, name.c_str(), sizeof(p.clientName) - 1);
    }
    // Records an earlier session left in clientTxUsed and clientRxUsed are freed before crypto and
    // sequencers are seeded from challenge, nonce and name.
    NetCodec::usedFree(p.clientTxUsed);
    NetCodec::usedFree(p.clientRxUsed);
    NetCodec::initSessionCrypto(
        p.clientSession, sessionFlags, password.data(), password.size(), challenge, nonce, name.c_str(), p.wire);
    NetCodec::seedSequencers(p.clientTxSeq, p.clientRxSeq, nonce, false, p.wire);
    // without prepared contexts each packet keys a context of its own
    NetCodec::prepareSessionCipher(p.clientCipher, p.clientSession);

    // Set before the thread starts because the worker loops only while clientRunning is set. If
    // the thread cannot be created, it is cleared and the cipher released.
    p.clientRunning = 1;
    SDL_Thread* thread = SDL_CreateThread(PIMPL::NetTCPClientT, "NetTCPClient", this);
    if (!thread) {
        p.clientRunning = 0;
        NetCodec::releaseSessionCipher(p.clientCipher);
        fail(SDL_GetError(), NR_THREAD_FAILED, true);
        return finish();
    }
    {
        Internal::SpinGuard guard(p.threadLock);
        p.clientThread = thread;
    }
    if (connectLocked) {
        p.connectLock.unlock();
        connectLocked = false;
    }
    // Waits, with no time limit, until the worker sets clientState, so a caller never sees a
    // half-started client.
    while (p.clientState == 0)
        SDL_Delay(kStartPollMs);
    {
        Internal::SpinGuard guard(p.threadLock);
        p.clientStartTick = SDL_GetTicks();
    }
    // Family 0 means no interface address scored, so the address taken from the connected socket
    // is shown instead.
    NetIPAddress local = NetAddress::getBestLocalAddress();
    if (local.family == 0)
        local = p.clientAddress;
    Internal::logMsg(LL_INFO, "\n  [NetTCP Client] %s\n", NetConst::kClientVersion);
    Internal::logMsg(LL_INFO, "  [NetTCP Client] Local IP %s, Hostname %s\n",
        NetAddress::formatIPAddress(local).c_str(), NetAddress::getLocalHostName().c_str());
    Internal::logMsg(LL_INFO, "  [NetTCP Client] Port: %d\n", port);
    const string serverText = bothLoopback ? string("localhost")
        : serverRecord.family != 0         ? NetAddress::formatIPAddress(serverRecord)
                                           : resolvedText;
    Internal::logMsg(LL_INFO, "  [NetTCP Client] Server IP: %s\n\n", serverText.c_str());
    return NR_OK;
}

namespace {
// What the client thread does after a packet from the server.
enum class After { GoOn, Closed, Expired };

// Handles one packet from the server on the client thread: pings are echoed, client lists stored,
// everything else handed to the game. Closed when the server announced its closing, Expired when
// it ended the session because its sequencer would repeat a value.
After handleServerPacket(NetTCP::PIMPL& p, NetTCP::PIMPL::DataNet& dn)
{
    // This refusal is consumed here and never queued; the worker turns Expired into the disconnect
    // reason.
    if (dn.id == NM_REJECT && int32_t(uint32_t(dn.word0)) == NR_SESSION_EXPIRED) {
        // the server's side of the guard the client keeps on its own values: the game learns it
        // through getDisconnectReason once receiveData returns NM_KILL
        CMem::free(dn.payload);
        dn = {};
        p.rxCurrentSize[NN_CLIENT] = 0;
        return After::Expired;
    }
    if (dn.id == NM_PING) {
        // The echo keeps the ping's id and header words but carries no payload. A full TX queue
        // drops it with a debug note.
        NetTCP::PIMPL::DataNet echo = dn;
        echo.payload = nullptr;
        echo.size = 0;
        if (p.enqueueClientOutbound(&echo) == NR_QUEUE_FULL)
            Internal::logMsg(LL_DEBUG, "%s", kTextPingDropped);
    } else if (dn.id == NM_INFO) {
        Internal::logMsg(LL_DEBUG, "%s", kTextInfoUpdate);
        // The size must be whole records within kInfoMaxBytes. A size of 0 passes and empties the
        // list.
        if (dn.size > NetConst::kInfoMaxBytes || dn.size % NetConst::kInfoRecordBytes != 0) {
            Internal::logMsg(LL_WARNING, kTextInfoMalformed, dn.size);
        } else {
            Internal::SpinGuard guard(p.clientListLock);
            // whole records are cleared, so a shorter list leaves no stale names behind
            std::memset(p.clientList, 0, sizeof(NetTCP::ClientInfo) * NetConst::kMaxClients);
            if (dn.size > 0)
                std::memcpy(p.clientList, dn.payload, dn.size);
            // Every record is forced to be terminated, whatever bytes arrived.
            for (int i = 0; i < NetConst::kMaxClients; ++i)
                NetCodec::terminateClientInfo(p.clientList[i]);
        }
    } else if (dn.id == NM_REJECT) {
        // a request the server refused (a shut-down): the connection goes on, and its
        // errors are reported again
        p.clientClosing = 0;
        Internal::logMsg(LL_WARNING, kTextRefused, int(int32_t(uint32_t(dn.word0))));
    }
    // These payloads are consumed here, but the packet still reaches the game's queue below with
    // size 0.
    if (dn.id == NM_PING || dn.id == NM_INFO || dn.id == NM_INVALID) {
        CMem::free(dn.payload);
        dn.payload = nullptr;
        dn.size = 0;
    }
    // Forcing the last byte to zero keeps the name bounded even when no terminator came.
    if ((dn.id == NM_JOINED || dn.id == NM_QUIT) && dn.size > 0)
        dn.payload[dn.size - 1] = '\0'; // names arrive with their terminator
    bool killed = false;
    int droppedId = -1;
    {
        Internal::SpinGuard guard(p.rxLock);
        // NM_KILL drops pending output and queues a bare NM_KILL. If the RX queue is full,
        // disconnectNotice is set so the game still learns of it.
        if (dn.id == NM_KILL) {
            p.clientClosing = 1;
            CMem::free(dn.payload);
            dn.payload = nullptr;
            p.clearClientOutboundQueue();
            if (p.enqueueRXSlot(NM_KILL, 0, 0, nullptr) < 0)
                p.disconnectNotice = 1;
            killed = true;
        } else if (p.enqueueRXSlot(dn.id, dn.aux, dn.size, dn.payload) < 0) {
            droppedId = dn.id;
            CMem::free(dn.payload);
            ++p.stats[NN_CLIENT].rxDropped;
        }
        dn = {};
        p.rxCurrentSize[NN_CLIENT] = 0;
    }
    // The warning is logged after rxLock is released.
    if (droppedId >= 0)
        Internal::logMsg(LL_WARNING, kTextQueueFull, droppedId);
    return killed ? After::Closed : After::GoOn;
}
} // namespace

// Repeats four steps: flush queued output, wait for input or a wakeup, read up to kPacketsPerPass
// packets, flush again. It stops when clientRunning clears, the server sends NM_KILL, the session
// expires or the socket fails.
int NetTCP::PIMPL::NetTCPClientT(void* data)
{
    PIMPL& p = static_cast<NetTCP*>(data)->impl();
    // connectTo waits for this value before returning.
    p.clientState = 1;
    DataNet dn {};
    int lost = 0; // the receive code of a lost connection
    bool failed = false; // the socket wait failed
    uint64_t moved = p.traffic[NN_CLIENT].load(std::memory_order_relaxed);
    bool streaming = false; // the last pass moved bytes: look for more before sleeping
    PIMPL::SpinState spinState;
    while (p.clientRunning) {
        // The snapshot is taken before the flush, so any later push changes clientTxPushes;
        // queued() detects that and the wait is skipped.
        const uint32_t pushes = p.clientTxPushes.load();
        if (p.flushClientOutbound() == NR_SESSION_EXPIRED) {
            lost = NR_SESSION_EXPIRED;
            break;
        }
        int32_t delay;
        {
            Internal::SpinGuard guard(p.configLock);
            delay = p.simDelayMs;
        }
        NET_StreamSocket* socket;
        {
            Internal::SpinGuard guard(p.clientSocketLock);
            socket = p.clientSocket;
        }
        if (!socket) {
            failed = true;
            break;
        }
        // packets already read ahead need no wait
        void* waitList[] = { socket, p.clientWakeup };
        if (!PIMPL::assemblyBuffered(p.clientAssembly)) {
            // while this thread looks for work without sleeping the game need not signal it; it
            // signals again once this thread may sleep, and a message queued in between is seen
            auto queued = [&p, pushes] { return p.clientTxPushes.load() != pushes; };
            int ready = 0;
            // Spinning is tried only right after a pass that moved bytes and when no delay is
            // simulated. It watches the socket alone, and the game's queue through queued.
            if (streaming && delay <= 0) {
                p.clientWakeupPending = true;
                ready = PIMPL::spinForInput(waitList, 1, spinState, queued);
            }
            if (ready == 0) {
                // Once the game must signal again, queued is checked before blocking, so a message
                // pushed during the spin does not wait for the idle time-out.
                p.clientWakeupPending = false;
                ready = queued()
                    ? 1
                    : NET_WaitUntilInputAvailable(waitList, p.clientWakeup ? 2 : 1, p.clientIdleWaitMs.load());
            }
            if (ready < 0) {
                failed = true;
                break;
            }
        }
        // what the game queued until now is flushed below; a message queued from here on signals anew
        p.clientWakeupPending = false;
        TvzPlatform::clearNetWakeup(p.clientWakeup);
        bool killed = false;
        // Stops after 16 packets, after NM_KILL, or after a loss. An rc of 0 means no whole packet
        // is ready yet.
        for (int read = 0; read < kPacketsPerPass && !killed && lost == 0; ++read) {
            int rc;
            {
                Internal::SpinGuard guard(p.clientSocketLock);
                rc = p.pollDataNet(socket, p.clientAssembly, &dn, NN_CLIENT, -1, false, true);
            }
            if (rc < 0)
                lost = rc;
            if (rc <= 0)
                break;
            const After after = handleServerPacket(p, dn);
            killed = after == After::Closed;
            if (after == After::Expired)
                lost = NR_SESSION_EXPIRED;
        }
        if (killed || lost < 0)
            break;
        // The second flush sends ping echoes and anything the game queued during the reads.
        if (p.flushClientOutbound() == NR_SESSION_EXPIRED) {
            lost = NR_SESSION_EXPIRED;
            break;
        }
        const uint64_t now = p.traffic[NN_CLIENT].load(std::memory_order_relaxed);
        // Any change in the traffic counter during this pass (for example 1000 then 1400) allows
        // spinning on the next pass.
        streaming = now != moved;
        moved = now;
        if (delay > 0)
            SDL_Delay(uint32_t(delay));
    }
    if (lost == NR_SESSION_EXPIRED)
        Internal::logMsg(LL_INFO, kTextSessionUsed, lost);
    if (failed || lost < 0) {
        // after the game announced its leaving the server closing the connection is no loss
        if (lost == NR_SESSION_EXPIRED || !p.clientClosing)
            p.disconnectReason = failed ? int32_t(NR_CONNECT_FAILED) : int32_t(lost);
        // The error is logged only when the loss was unexpected: still running, started, not
        // closing and not expired.
        if (p.clientRunning && p.clientState == 1 && !p.clientClosing && lost != NR_SESSION_EXPIRED) {
            if (failed)
                Internal::logMsg(LL_ERROR, "%s", kTextConnectionFailed);
            else
                Internal::logMsg(LL_ERROR, kTextConnectionLost, lost);
        }
        p.disconnectNotice = 1;
        p.clearClientOutboundQueue();
    }
    // This cleanup runs on every exit, including after NM_KILL, which sets no reason here.
    CMem::free(dn.payload);
    p.rxCurrentSize[NN_CLIENT] = 0;
    p.txCurrentSize[NN_CLIENT] = 0;
    {
        Internal::SpinGuard guard(p.pendingWritesLock);
        p.pendingTotal = 0;
        p.pendingSocket = 0;
    }
    // killClient runs while clientState is still 1, so its cleanup branch is taken; state 2 then
    // marks the worker as finished.
    p.killClient();
    p.clientState = 2;
    return 0;
}

void NetTCP::PIMPL::killClient()
{
    // When clientState is 0, only clientRunning is cleared.
    if (clientState != 0) { // called by the worker itself
        clearClientOutboundQueue();
        // The socket is closed under clientSocketLock, allowing kDrainMs for remaining output.
        closeStreamSocket(clientSocket, &clientSocketLock, NetConst::kDrainMs);
        resetAssembly(clientAssembly);
        NetCodec::usedFree(clientTxUsed);
        NetCodec::usedFree(clientRxUsed);
        NetCodec::releaseSessionCipher(clientCipher);
        releaseBatch(clientBatch);
        Internal::logMsg(LL_INFO, "%s", kTextClosed);
        // The name is cleared last, under the lock that readers of clientName also take.
        Internal::SpinGuard guard(clientListLock); // getClientName reads it under the same lock
        std::memset(clientName, 0, sizeof(clientName));
    }
    clientRunning = 0;
}

} // namespace Tolvanex
