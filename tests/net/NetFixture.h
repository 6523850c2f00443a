// Shared pieces of the network tests: an engine with the real clock, free ports on 127.0.0.1,
// polling with a bound, and a raw peer that speaks (or breaks) the packet format over a plain socket.
#pragma once
#include "net/NetTCPPrivate.h"
#include "support/HeadlessEngine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TvzTest {

using namespace Tolvanex;

constexpr int kWaitMs = 5000;

// A port nobody listens on right now (the kernel's choice for port 0, released again).
inline uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t length = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Polls `done` until it holds or `ms` pass.
template <typename Fn> bool waitUntil(Fn done, int ms = kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Message {
    int id = 0;
    std::string payload;
    uint8_t sender = 0;
};

// The next message of `net` within the wait (id 0 when none came); its payload is released.
inline Message nextMessage(NetTCP& net, int ms = kWaitMs)
{
    Message m;
    waitUntil(
        [&] {
            void* data = nullptr;
            uint32_t size = 0;
            m.id = net.receiveData(&data, &size, &m.sender);
            if (data) {
                m.payload.assign(static_cast<char*>(data), size);
                EXPECT_EQ(net.freeData(data), 0);
            }
            return m.id != 0;
        },
        ms);
    return m;
}

// The next message with id `id`, skipping others; id 0 when none came.
inline Message waitFor(NetTCP& net, int id, int ms = kWaitMs)
{
    Message m;
    waitUntil(
        [&] {
            m = nextMessage(net, 10);
            return m.id == id;
        },
        ms);
    if (m.id != id)
        m = Message {};
    return m;
}

// A plain socket on 127.0.0.1, client or accepted end.
class RawSocket
{
public:
    explicit RawSocket(int fd = -1)
        : m_fd(fd)
    {
    }
    ~RawSocket() { reset(); }
    RawSocket(RawSocket&& o) noexcept
        : m_fd(o.m_fd)
    {
        o.m_fd = -1;
    }
    RawSocket& operator=(RawSocket&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_fd = o.m_fd;
            o.m_fd = -1;
        }
        return *this;
    }
    // `from` picks the loopback address the connection comes from (127.0.0.0/8 is all loopback),
    // so that a test can play peers at different addresses.
    static RawSocket connectTo(uint16_t port, const char* from = nullptr)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in local {};
            local.sin_family = AF_INET;
            EXPECT_EQ(inet_pton(AF_INET, from, &local.sin_addr), 1);
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
        }
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        return RawSocket(fd);
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool send(const std::vector<uint8_t>& bytes) const
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Exactly `count` bytes within the wait, or fewer when the peer closed or time ran out.
    std::vector<uint8_t> read(size_t count, int ms = kWaitMs) const
    {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p { m_fd, POLLIN, 0 };
            if (poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buffer[4096];
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof(buffer), count - out.size()), 0);
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // True when the peer closed the connection within the wait (reading and dropping what comes).
    bool closedByPeer(int ms = kWaitMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p { m_fd, POLLIN, 0 };
            if (poll(&p, 1, 20) <= 0)
                continue;
            uint8_t buffer[4096];
            if (recv(m_fd, buffer, sizeof(buffer), 0) <= 0)
                return true;
        }
        return false;
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A listening socket on 127.0.0.1 for fake servers.
class RawListener
{
public:
    RawListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_port = freePort();
            addr.sin_port = htons(m_port);
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
                break;
        }
        listen(m_fd, 4);
    }
    ~RawListener() { ::close(m_fd); }
    uint16_t port() const { return m_port; }
    RawSocket accept(int ms = kWaitMs) const
    {
        pollfd p { m_fd, POLLIN, 0 };
        if (poll(&p, 1, ms) <= 0)
            return RawSocket();
        return RawSocket(::accept(m_fd, nullptr, nullptr));
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// One packet as the wire carries it, built with the codec.
inline std::vector<uint8_t> encodePacket(uint8_t id, uint64_t word0, const std::vector<uint8_t>& payload,
    NetCodec::Sequencer* tx = nullptr, const NetCodec::SessionCryptoState* session = nullptr,
    bool clientToServer = true)
{
    NetCodec::DataNet dn {};
    dn.id = id;
    dn.word0 = word0;
    dn.size = uint32_t(payload.size());
    dn.payload = const_cast<uint8_t*>(payload.data());
    std::vector<uint8_t> wire(NetConst::kHeaderBytes + payload.size());
    NetCodec::encodeDataNet(dn, tx, session, clientToServer, NetConst::kDefaultWire.scrambleKey, wire.data());
    return wire;
}

// Reads one packet from a raw socket and unscrambles it (no checks): header fields and payload.
inline bool readPacket(const RawSocket& sock, NetCodec::DataNet& dn, std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> header = sock.read(NetConst::kHeaderBytes);
    if (header.size() != NetConst::kHeaderBytes)
        return false;
    NetCodec::scramble(header.data(), header.size(), NetConst::kDefaultWire.scrambleKey);
    NetCodec::readHeader(header.data(), dn);
    if (dn.size > 1 << 20)
        return false;
    payload = sock.read(dn.size);
    NetCodec::scramble(payload.data(), payload.size(), NetConst::kDefaultWire.scrambleKey);
    dn.payload = nullptr;
    return payload.size() == dn.size;
}

inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Logs in over a raw socket: the nonce of NM_ACCEPT, or false when the server did not accept.
inline bool rawLogin(RawSocket& sock, uint16_t port, const char* name, const std::string& password, uint32_t& nonce)
{
    sock = RawSocket::connectTo(port);
    NetCodec::DataNet dn;
    std::vector<uint8_t> payload;
    if (!readPacket(sock, dn, payload) || dn.id != NM_CHALLENGE)
        return false;
    std::vector<uint8_t> login(24, 0);
    std::strncpy(reinterpret_cast<char*>(login.data()), name, 15);
    const uint64_t proof = NetCodec::buildLoginProof(password.data(), password.size(), le32(payload.data()), name);
    std::memcpy(login.data() + 16, &proof, 8);
    sock.send(encodePacket(NM_LOGIN, 0, login));
    if (!readPacket(sock, dn, payload) || dn.id != NM_ACCEPT || payload.size() != 8)
        return false;
    nonce = le32(payload.data());
    return true;
}

// The engine, with the real clock (network time-outs run on it), and the engine's network object.
class NetTest : public ::testing::Test
{
protected:
    HeadlessEngine engine { false };
    NetTCP& net = *engine.main().INetTCP();

    // A server on a free port with `password`; the port is returned.
    uint16_t startServer(const char* password = "secret", uint32_t features = 0)
    {
        EXPECT_EQ(net.init(), 0);
        net.setFeatures(eNetTCPFeature(features), true);
        // only on 127.0.0.1: a port another test holds there makes this start fail and pick again,
        // where a server on every address could start beside it and miss its connections
        net.setListenAddress("127.0.0.1");
        for (int attempt = 0; attempt < 10; ++attempt) {
            const uint16_t port = freePort();
            if (port >= 1024 && net.createServer(port, password) == 0)
                return port;
        }
        ADD_FAILURE() << "no server could start";
        return 0;
    }

    // Another network object (a second player in this process), initialised.
    static std::unique_ptr<NetTCP> player()
    {
        auto p = std::make_unique<NetTCP>();
        EXPECT_EQ(p->init(), 0);
        return p;
    }
};

} // namespace TvzTest
