// The TCP client and server. The engine object owns the one NetTCP interface (Main::INetTCP()); it
// opens no socket and starts no thread until the game asks for it. A process may run a server for up
// to eight clients, a client of one server, or both. Messages travel in hashed, sequenced and
// optionally AES-128-CTR encrypted packets; socket work happens on the threads "NetTCPServer" and
// "NetTCPClient", while the game's thread only queues and polls.
#pragma once
#include "Base.h"
#include "Log.h"

#include <cstddef>
#include <cstdint>

namespace Tolvanex {

// Feature bits of a server (NetTCP::setFeatures).
enum eNetTCPFeature : uint32_t {
    NF_NONE = 0,
    NF_DISABLE_LOGIN = 1, // refuse every new login; clients already in stay
    NF_AES_CRYPT = 2, // user payloads of new sessions are encrypted
    // (client) refuse a server that does not offer encryption, before the login proof is sent
    NF_REQUIRE_CRYPT = 4,
    // (server) refuse every client's request to shut the server down; without it only players on
    // the server's own machine may
    NF_REFUSE_KILL = 8,
};

enum eNetworkNodeType : int {
    NN_CLIENT = 0,
    NN_SERVER = 1,
};

// Message ids as receiveData returns them. Bit 7 set marks a system message.
enum eNetMessage : uint8_t {
    NM_DATA = 64, // user data relayed from another client; the sender is its index
    NM_DATA_CHECK = 65, // (to the server) user data the server's check callback must approve
    NM_DATA_ACCEPTED = 66, // the game's own data, approved by the server
    NM_DATA_REJECTED = 67, // the game's own data, refused by the server's check callback
    NM_DATA_SEND = 68, // (to the server) user data for relay
    NM_LOGIN = 129,
    NM_REJECT = 130,
    NM_ACCEPT = 131,
    NM_JOINED = 132, // a client joined; the payload is its name
    NM_QUIT = 133, // a client left; the payload is its name
    NM_KILL = 134, // the connection ended (server closed or connection lost)
    NM_INFO = 135,
    NM_PING = 136,
    NM_CHALLENGE = 137,
    NM_INVALID = 192,
};

// Result codes of the network interface.
enum eNetTCPResult : int {
    NR_OK = 0,
    NR_NOT_INITIALIZED = -1,
    NR_ALREADY_INITIALIZED = -2,
    NR_ABORTED = -3, // connection aborted with Escape
    NR_CONNECT_FAILED = -4, // connection failed or timed out
    NR_NO_CLIENT = -11,
    NR_SERVER_RUNNING = -12,
    NR_CLIENT_CONNECTED = -13,
    NR_BAD_PORT = -14, // ports below 1024 are refused
    NR_OUT_OF_MEMORY = -15,
    NR_NO_DATA = -16,
    NR_BAD_NAME = -20,
    NR_DUPLICATED_NAME = -22,
    NR_SERVER_FULL = -23,
    NR_WRONG_PASSWORD = -24,
    NR_LOGIN_DISABLED = -25,
    NR_BAD_ARGUMENT = -26,
    NR_NOT_ALLOWED = -27, // the server refused a request (a shut-down asked by a player)
    NR_QUEUE_FULL = -30,
    NR_THREAD_FAILED = -31,
    NR_LOGIN_FAILED = -100,
    NR_HASH_MISMATCH = -512,
    NR_SEQUENCER_MISMATCH = -1024,
    NR_SESSION_EXPIRED = -1025, // the session carried all the messages it may: log in again
    NR_LIBRARY_FAILED = -2048,
    NR_HEADER_NOT_RECEIVED = -2049,
    NR_PAYLOAD_NOT_RECEIVED = -2050,
    NR_WRITE_FAILED = -2051,
    NR_HOST_NOT_RESOLVED = -4096,
    NR_SOCKET_NOT_CREATED = -4097,
};

class TVZ_API NetTCP final : public Base
{
public:
    class PIMPL;

    // An address as the network shows it: 84 bytes, no alignment, embedded byte for byte in
    // ClientInfo. All zero means "no address".
    struct NetIPAddress {
        uint8_t family; // 0 none, 4 IPv4, 6 IPv6
        uint8_t padding[3];
        uint8_t bytes[16]; // IPv4 a.b.c.d in bytes 0-3; IPv6 as eight groups, high byte first
        char text[64]; // the text form without any zone suffix, zero-terminated
    };

    // One connected client as the server reports it: 112 bytes, the layout of the wire.
    struct ClientInfo {
        char name[16]; // zero-terminated
        uint8_t index; // the client's index on the server (it moves down when others leave)
        NetIPAddress address; // empty except in the asking client's own record
        uint8_t padding[3];
        int32_t lastLatencyMs;
        int32_t averageLatencyMs; // over the last 10 measurements at most
    };

    // The server's check callback: 0 approves a message, anything else refuses it. It runs on the
    // server's thread.
    using ServerCheckCallback = int (*)(void* data, int size, void* user);

    // Constants every client and server of a game must share: the scramble byte of every packet,
    // the two sequencer masks and the six key-derivation seeds. The defaults serve unless a game
    // wants its traffic apart from other games'.
    struct WireConstants {
        uint8_t scrambleKey;
        uint32_t sequencerMask[2];
        uint32_t keyDerivation[6];
    };

    NetTCP();
    // Closes the network first when the game left it running.
    ~NetTCP();
    NetTCP(const NetTCP&) = delete;
    NetTCP& operator=(const NetTCP&) = delete;

    // Starts the network and its own log "NetTCP.log" (written with `mode`). 0, -2 when already
    // initialised, -2048 when the socket library fails, -15 out of memory.
    int init(eLogMode mode = LM_NULL);
    // Stops both threads, closes every socket and frees what is queued, including payloads handed
    // out and not yet released (those pointers must not be used afterwards). Every setting returns
    // to its default. 0, or -1 when not initialised.
    int close();
    // True between a successful initialisation and close.
    bool isInitialized() const;
    // Writes a report of the client and the server to the default log; false when not initialised.
    bool info(int mode = 0) override;

    bool isServer() const;
    bool isClient() const;
    // The server's own address when a server runs, else the address the client connected to, else
    // an empty record.
    NetIPAddress getIP() const;
    int getClientName(string& name) const;

    bool setFeatures(eNetTCPFeature features, bool on);
    eNetTCPFeature getFeatures() const;
    // Milliseconds for resolution, connection and login; values below 501 become 500.
    int setTimeOut(int ms);
    // A delay the client thread sleeps after each pass (0 to 2500 ms), to try games under latency.
    int setSimDelay(int ms, int unused = 0);
    // User messages wait while a connection has `high` unsent bytes, until they fall to `low`.
    // -26 unless 1 <= low <= high.
    int setTXSoftBrake(uint32_t high, uint32_t low);
    int getTXSoftBrake(uint32_t* high, uint32_t* low) const;
    // -26 while a server or client runs.
    int setWireConstants(const WireConstants& constants);
    WireConstants getWireConstants() const;

    // Why the client's connection ended, once receiveData returned NM_KILL (until the next connectTo
    // or close): NR_SESSION_EXPIRED when its session ended before a sequencer value would repeat
    // (log in again: close, init, connectTo), another negative code when the connection was lost,
    // 0 when the server closed, the game left, or the connection goes on.
    int getDisconnectReason() const;
    // Bytes the client queued and the socket did not send yet; -11 without a running client.
    int getPendingWrites() const;
    // Asks the server for its client list; the answer is read with getClientsInfo.
    int queryClientsInfo();
    // Points `info` at the latest client list (server: its own clients; client: the last answer)
    // and returns how many records it holds. The array stays valid until the next call or close.
    int getClientsInfo(ClientInfo** info);
    // A client asks its server to shut down; a server that refuses (the player is not on its
    // machine, or NF_REFUSE_KILL) answers with NM_REJECT, which receiveData hands on. A process
    // running only a server stops it.
    int queryKillServer();
    // The client announces that it leaves.
    int queryKillClient();

    // Queues `size` bytes (copied) for the server to relay, or to approve first when `check` is
    // set. -11 without a client, -16 nothing to send, -26 more than 4194304 bytes, -30 queue full.
    int sendData(void* data, int size, uint8_t check = 0);
    // The id of the next received message (0 when none, NM_KILL once when the connection ended)
    // with its payload, size and sender. A payload handed out must be released with freeData.
    // 192 when not initialised or `data` or `size` is null.
    int receiveData(void** data, uint32_t* size, uint8_t* sender = nullptr);
    // Releases a payload from receiveData and nulls the pointer; -26 for anything else.
    int freeData(void*& data);

    // Connects and logs in, running the game's frame loop while it waits for the connection and the
    // server's answers (Escape aborts); each wait ends with the time-out. 0 once the client thread
    // runs, else a negative code written to the default log.
    int connectTo(const string& host, uint16_t port, const string& name, const string& password);
    // Listens on `port` on the listening address (every local address unless set). With
    // `dedicated` set the call returns only when the server has stopped.
    int createServer(uint16_t port, const string& password, int dedicated = 0);
    // The address a server listens on, as a numeric address or a host name ("127.0.0.1" keeps it
    // to this machine); empty for every local address. Read by createServer; -26 while it runs.
    int setListenAddress(const string& address);
    int setCoreServerCallback(ServerCheckCallback callback, void* user);

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

static_assert(sizeof(NetTCP::NetIPAddress) == 84);
static_assert(sizeof(NetTCP::ClientInfo) == 112);
static_assert(offsetof(NetTCP::ClientInfo, address) == 17);
static_assert(offsetof(NetTCP::ClientInfo, lastLatencyMs) == 104);

} // namespace Tolvanex
