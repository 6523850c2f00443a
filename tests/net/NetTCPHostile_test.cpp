// The network interface against hostile peers on 127.0.0.1: peers that stall, trickle, hold login
// slots, flood without reading, guess passwords or pose as a server, and sessions that run out of
// sequencer values.
#include "net/NetFixture.h"

#include "support/LogCapture.h"

#include <SDL3/SDL_events.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Raw connections that each misbehave in one way, kept open (and reopened when the server drops
// them) by a thread of their own until the object goes away.
class Harassers
{
public:
    enum class Kind { Silent, OneHeaderByte };

    Harassers(uint16_t port, Kind kind, int count, int refreshMs, const char* from = nullptr)
        : m_port(port)
        , m_from(from)
        , m_kind(kind)
        , m_refreshMs(refreshMs)
    {
        m_links.resize(size_t(count));
        m_thread = std::thread([this] { run(); });
    }
    ~Harassers()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    struct Link {
        RawSocket sock;
        Clock::time_point opened;
        Clock::time_point closedAt;
        bool open = false;
    };

    void open(Link& link)
    {
        link.sock = RawSocket::connectTo(m_port, m_from);
        if (m_kind == Kind::OneHeaderByte)
            link.sock.send({ 0x42 });
        link.opened = Clock::now();
        link.open = true;
    }

    void run()
    {
        constexpr int kReopenDelayMs = 50;
        const auto end = Clock::now() + std::chrono::seconds(30); // stops by itself in any case
        while (!m_stop && Clock::now() < end) {
            for (Link& link : m_links) {
                if (!link.open) {
                    if (msSince(link.closedAt) >= kReopenDelayMs)
                        open(link);
                    continue;
                }
                pollfd p { link.sock.fd(), POLLIN, 0 };
                bool closed = false;
                if (poll(&p, 1, 0) > 0) {
                    uint8_t buffer[256];
                    closed = recv(link.sock.fd(), buffer, sizeof(buffer), MSG_DONTWAIT) <= 0;
                }
                // reopened before the server's time-out, so the slot is never given up
                if (closed || msSince(link.opened) >= m_refreshMs) {
                    link.sock.reset();
                    link.open = false;
                    link.closedAt = closed ? Clock::now() : Clock::time_point {};
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    uint16_t m_port;
    const char* m_from;
    Kind m_kind;
    int m_refreshMs;
    std::vector<Link> m_links;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// A logged-in raw peer, so that tests can send what a real client never would.
struct RawPlayer {
    RawSocket sock;
    NetCodec::Sequencer tx {}, rx {};

    bool login(uint16_t port, const char* name, const std::string& password)
    {
        uint32_t nonce = 0;
        if (!rawLogin(sock, port, name, password, nonce))
            return false;
        NetCodec::seedSequencers(tx, rx, nonce, false, NetConst::kDefaultWire);
        return true;
    }
};

// Round trips a -> server -> b -> server -> a, in ms; -1 for one that did not come back.
std::vector<int64_t> roundTrips(NetTCP& a, NetTCP& b, int count)
{
    std::vector<int64_t> trips;
    for (int i = 0; i < count; ++i) {
        const std::string text = "ping" + std::to_string(i);
        const auto start = Clock::now();
        if (a.sendData(const_cast<char*>(text.data()), int(text.size())) != 0)
            return trips;
        const Message there = waitFor(b, NM_DATA, 3000);
        if (there.payload != text || b.sendData(const_cast<char*>(text.data()), int(text.size())) != 0) {
            trips.push_back(-1);
            continue;
        }
        const Message back = waitFor(a, NM_DATA, 3000);
        trips.push_back(back.payload == text ? msSince(start) : -1);
    }
    return trips;
}

TEST_F(NetTest, SlowAndSilentPeersCostOnlyTheirOwnSlots)
{
    net.setTimeOut(2000);
    const uint16_t port = startServer(""); // no password: anyone may connect and log in
    auto a = player();
    auto b = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", ""), 0);
    ASSERT_EQ(b->connectTo("127.0.0.1", port, "b", ""), 0);

    // a logged-in peer that declares 4 MiB and trickles them one byte at a time
    RawPlayer trickler;
    ASSERT_TRUE(trickler.login(port, "trickler", ""));
    NetCodec::DataNet big {};
    big.id = NM_DATA_SEND;
    big.size = NetConst::kMaxPayload;
    big.word0 = NetCodec::pcgNext(trickler.tx);
    uint8_t header[NetConst::kHeaderBytes];
    NetCodec::writeHeader(big, header);
    NetCodec::scramble(header, sizeof(header), NetConst::kDefaultWire.scrambleKey);
    ASSERT_TRUE(trickler.sock.send(std::vector<uint8_t>(header, header + sizeof(header))));
    std::atomic<bool> stop { false };
    std::thread trickle([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            trickler.sock.send({ 0x00 });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    {
        Harassers stalling(port, Harassers::Kind::OneHeaderByte, 8, 3000);
        Harassers silent(port, Harassers::Kind::Silent, 8, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // every slot taken
        std::vector<int64_t> trips = roundTrips(*a, *b, 10);
        ASSERT_EQ(trips.size(), 10u);
        for (int64_t ms : trips)
            EXPECT_GE(ms, 0) << "a round trip was lost";
        std::sort(trips.begin(), trips.end());
        EXPECT_LT(trips[5], 100) << "median round trip in ms";
    }
    stop = true;
    trickle.join();
    EXPECT_TRUE(a->isClient());
    EXPECT_TRUE(b->isClient());
}

TEST_F(NetTest, GenuineLoginsSucceedWhilePendingSlotsAreHeld)
{
    net.setTimeOut(500); // pending logins time out after 1 s; the attacker reopens before that
    const uint16_t port = startServer("");
    // The attacker comes from an address of its own, as it would: however fast it reopens, it can
    // hold no more than its share of the pending slots, and the players' logins never wait on it.
    Harassers silent(port, Harassers::Kind::Silent, NetConst::kMaxPendingLogins, 800, "127.0.0.2");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::unique_ptr<NetTCP>> players;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        players.push_back(player());
        EXPECT_EQ(players.back()->connectTo("127.0.0.1", port, ("p" + std::to_string(i)).c_str(), ""), 0);
    }
}

TEST_F(NetTest, AnswersToAPeerThatDoesNotReadStayBounded)
{
    const uint16_t port = startServer("pw");
    // a full server, so that each answer carries eight records
    std::vector<std::unique_ptr<NetTCP>> others;
    for (int i = 0; i < NetConst::kMaxClients - 1; ++i) {
        others.push_back(player());
        ASSERT_EQ(others.back()->connectTo("127.0.0.1", port, ("p" + std::to_string(i)).c_str(), "pw"), 0);
    }
    RawPlayer flooder;
    ASSERT_TRUE(flooder.login(port, "flooder", "pw"));
    const std::vector<uint8_t> query = encodePacket(NM_INFO, 0, {});
    std::vector<uint8_t> burst;
    for (int i = 0; i < 256; ++i)
        burst.insert(burst.end(), query.begin(), query.end());
    // queries as fast as the socket takes them, never reading an answer
    const auto start = Clock::now();
    while (msSince(start) < 2000) {
        pollfd p { flooder.sock.fd(), POLLOUT, 0 };
        if (poll(&p, 1, 10) > 0 && send(flooder.sock.fd(), burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0
            && errno != EAGAIN)
            break;
    }
    uint64_t written;
    {
        Internal::SpinGuard guard(net.impl().txStatsLock);
        written = net.impl().stats[NN_SERVER].txBytes;
    }
    // what the server took on: the kernel's buffers and the brake's high mark for this peer, and
    // what the other players were sent (a few pings and notices)
    constexpr uint64_t kBound = 12ull * 1024 * 1024;
    EXPECT_LT(written, kBound) << written;
    EXPECT_TRUE(net.isServer());
}

TEST_F(NetTest, GuessingPasswordsSlowsDownAndKeepsTheLogShort)
{
    LogCapture capture(engine.defaultLog(), LL_INFO);
    const uint16_t port = startServer("right");
    int answered = 0;
    const auto start = Clock::now();
    while (msSince(start) < 2000) {
        RawSocket sock = RawSocket::connectTo(port);
        NetCodec::DataNet dn;
        std::vector<uint8_t> payload;
        if (!readPacket(sock, dn, payload) || dn.id != NM_CHALLENGE)
            continue; // refused outright
        std::vector<uint8_t> login(24, 0);
        std::memcpy(login.data(), "guesser", 7);
        const uint64_t proof = NetCodec::buildLoginProof("wrong", 5, le32(payload.data()), "guesser");
        std::memcpy(login.data() + 16, &proof, 8);
        sock.send(encodePacket(NM_LOGIN, 0, login));
        if (readPacket(sock, dn, payload) && dn.id == NM_REJECT)
            ++answered;
    }
    // 100, 200, 400, 800 ms between challenges: a handful of guesses in two seconds
    EXPECT_GE(answered, 2);
    EXPECT_LE(answered, 8);
    const std::string text = capture.text();
    size_t warnings = 0;
    for (size_t at = text.find("wrong password from"); at != std::string::npos;
         at = text.find("wrong password from", at + 1))
        ++warnings;
    EXPECT_GE(warnings, 1u);
    EXPECT_LE(warnings, 3u); // one a second at most
}

TEST_F(NetTest, AClientThatRequiresEncryptionRefusesServersWithoutIt)
{
    ASSERT_EQ(net.init(), 0);
    net.setTimeOut(500);
    net.setFeatures(NF_REQUIRE_CRYPT, true);
    struct Case {
        const char* label;
        uint8_t offered; // in the challenge
        uint8_t granted; // in the acceptance
        bool proofSent;
    };
    const Case cases[] = {
        { "no encryption offered", 0, 0, false },
        { "offered, then not granted", NF_AES_CRYPT, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawListener fake;
        std::atomic<size_t> loginBytes { 0 };
        std::thread serve([&] {
            RawSocket peer = fake.accept();
            peer.send(encodePacket(NM_CHALLENGE, 0, { 1, 2, 3, 4, c.offered, 0, 0, 0 }));
            const std::vector<uint8_t> login = peer.read(48, 1000);
            loginBytes = login.size();
            if (!login.empty())
                peer.send(encodePacket(NM_ACCEPT, 0, { 9, 9, 9, 9, c.granted, 0, 0, 0 }));
            peer.closedByPeer(2000);
        });
        EXPECT_EQ(net.connectTo("127.0.0.1", fake.port(), "me", "pw"), NR_LOGIN_FAILED);
        EXPECT_FALSE(net.isClient());
        serve.join();
        EXPECT_EQ(loginBytes > 0, c.proofSent);
    }
    // a real server with encryption is accepted
    auto host = player();
    host->setFeatures(NF_AES_CRYPT, true);
    host->setListenAddress("127.0.0.1");
    const uint16_t port = freePort();
    ASSERT_EQ(host->createServer(port, "pw"), 0);
    EXPECT_EQ(net.connectTo("127.0.0.1", port, "me", "pw"), 0);
    EXPECT_EQ(net.impl().clientSession.ready, 1);
}

TEST_F(NetTest, ConnectToKeepsItsTimeOutAgainstATricklingServer)
{
    ASSERT_EQ(net.init(), 0);
    net.setTimeOut(500);
    RawListener fake;
    std::atomic<bool> stop { false };
    std::thread serve([&] {
        RawSocket peer = fake.accept();
        const std::vector<uint8_t> challenge = encodePacket(NM_CHALLENGE, 0, { 1, 2, 3, 4, 0, 0, 0, 0 });
        for (size_t i = 0; i < challenge.size() && !stop; ++i) {
            peer.send({ challenge[i] });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    const auto start = Clock::now();
    EXPECT_EQ(net.connectTo("127.0.0.1", fake.port(), "me", "pw"), NR_LOGIN_FAILED);
    EXPECT_LT(msSince(start), 1500); // the 500 ms wait plus the connection, not the whole trickle
    stop = true;
    serve.join();
}

TEST_F(NetTest, EscapeAbortsALoginThatWaits)
{
    ASSERT_EQ(net.init(), 0);
    RawListener fake; // accepts, then never says a word
    std::thread serve([&] {
        RawSocket peer = fake.accept();
        peer.closedByPeer(3000);
    });
    SDL_Event escape {};
    escape.type = SDL_EVENT_KEY_DOWN;
    escape.key.key = SDLK_ESCAPE;
    escape.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&escape));
    LogCapture capture(engine.defaultLog(), LL_INFO);
    const auto start = Clock::now();
    EXPECT_EQ(net.connectTo("127.0.0.1", fake.port(), "me", "pw"), NR_ABORTED);
    EXPECT_LT(msSince(start), 1000); // well before the 2000 ms time-out
    EXPECT_NE(capture.text().find("connection aborted by user (ErrCode -3)"), std::string::npos);
    serve.join();
}

TEST_F(NetTest, AServerThatRefusesToStopSaysSo)
{
    const uint16_t port = startServer("pw", NF_REFUSE_KILL);
    auto a = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    EXPECT_EQ(a->queryKillServer(), 0);
    EXPECT_EQ(waitFor(*a, NM_REJECT).id, NM_REJECT);
    EXPECT_TRUE(net.isServer());
    EXPECT_TRUE(a->isClient());
    EXPECT_EQ(a->impl().clientClosing, 0); // its later errors are reported again
}

// A server that grants a nonce with an early repeat cannot make the client reuse a value: with
// 0x2db1 the client-to-server values repeat at the 751st message.
TEST_F(NetTest, ASessionEndsBeforeItsSequencerRepeats)
{
    constexpr uint32_t nonce = 0x2db1;
    int repeatAt = 0;
    {
        NetCodec::Sequencer tx, rx;
        NetCodec::seedSequencers(tx, rx, nonce, false, NetConst::kDefaultWire);
        std::set<uint32_t> seen;
        while (seen.insert(NetCodec::pcgNext(tx)).second)
            ++repeatAt;
    }
    ASSERT_EQ(repeatAt, 750);
    ASSERT_EQ(net.init(), 0);
    LogCapture capture(engine.defaultLog(), LL_INFO);
    RawListener fake;
    std::vector<uint32_t> received;
    std::thread serve([&] {
        RawSocket peer = fake.accept();
        peer.send(encodePacket(NM_CHALLENGE, 0, { 1, 2, 3, 4, 0, 0, 0, 0 }));
        NetCodec::DataNet dn;
        std::vector<uint8_t> payload;
        if (!readPacket(peer, dn, payload) || dn.id != NM_LOGIN)
            return;
        const uint8_t n[4] = { uint8_t(nonce), uint8_t(nonce >> 8), uint8_t(nonce >> 16), uint8_t(nonce >> 24) };
        peer.send(encodePacket(NM_ACCEPT, 0, { n[0], n[1], n[2], n[3], 0, 0, 0, 0 }));
        while (readPacket(peer, dn, payload))
            if (dn.id == NM_DATA_SEND)
                received.push_back(uint32_t(dn.word0));
    });
    ASSERT_EQ(net.connectTo("127.0.0.1", fake.port(), "me", "pw"), 0);
    int sent = 0;
    for (; sent < repeatAt + 10 && net.isClient(); ++sent) {
        uint8_t byte = uint8_t(sent);
        while (net.sendData(&byte, 1) == NR_QUEUE_FULL && net.isClient())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waitUntil([&] { return !net.isClient(); }));
    serve.join();
    // every value went out once; the session ended instead of sending the repeat
    EXPECT_EQ(received.size(), size_t(repeatAt));
    EXPECT_EQ(std::set<uint32_t>(received.begin(), received.end()).size(), received.size());
    EXPECT_NE(capture.text().find("log in again (ErrCode -1025)"), std::string::npos);
    EXPECT_EQ(capture.text().find("connection lost"), std::string::npos);
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(waitUntil([&] { return net.receiveData(&data, &size) == NM_KILL; }));
    EXPECT_EQ(net.getDisconnectReason(), NR_SESSION_EXPIRED);
}

TEST(NetCodec, UsedValueSetsFindRepeatsAndStopAtTheirLimit)
{
    NetTCP::PIMPL::UsedValues set {};
    for (uint32_t v : { 0u, 1u, 0xffffffffu, 1024u, 2048u }) {
        EXPECT_FALSE(NetCodec::usedContains(set, v)) << v;
        EXPECT_TRUE(NetCodec::usedInsert(set, v)) << v;
        EXPECT_TRUE(NetCodec::usedContains(set, v)) << v;
        EXPECT_FALSE(NetCodec::usedInsert(set, v)) << v;
    }
    // growth keeps every value
    for (uint32_t v = 5000; v < 9000; ++v)
        ASSERT_TRUE(NetCodec::usedInsert(set, v * 2654435761u)) << v;
    for (uint32_t v = 5000; v < 9000; ++v)
        ASSERT_TRUE(NetCodec::usedContains(set, v * 2654435761u)) << v;
    EXPECT_FALSE(NetCodec::usedContains(set, 3u));
    NetCodec::usedFree(set);
    EXPECT_FALSE(NetCodec::usedContains(set, 1u));
}

TEST_F(NetTest, AServerListensWhereItIsTold)
{
    ASSERT_EQ(net.init(), 0);
    ASSERT_EQ(net.setListenAddress("127.0.0.1"), 0);
    const uint16_t port = freePort();
    ASSERT_EQ(net.createServer(port, "pw"), 0);
    EXPECT_EQ(net.setListenAddress(""), NR_BAD_ARGUMENT); // not while it runs
    auto a = player();
    EXPECT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    net.close();
    // a name that does not resolve starts no server
    ASSERT_EQ(net.init(), 0);
    ASSERT_EQ(net.setListenAddress("no-such-host.invalid"), 0);
    EXPECT_EQ(net.createServer(freePort(), "pw"), NR_HOST_NOT_RESOLVED);
    EXPECT_FALSE(net.isServer());
}

TEST_F(NetTest, ADedicatedServerMayBeClosedFromAnotherThread)
{
    ASSERT_EQ(net.init(), 0);
    net.setListenAddress("127.0.0.1");
    const uint16_t port = freePort();
    std::thread closer([&] {
        if (waitUntil([&] { return net.isServer(); })) {
            EXPECT_EQ(net.close(), 0);
        }
    });
    EXPECT_EQ(net.createServer(port, "pw", 1), 0);
    closer.join();
    EXPECT_FALSE(net.isInitialized());
}

TEST_F(NetTest, CloseWaitsForADedicatedServerThatOutlivesItsWait)
{
    ASSERT_EQ(net.init(), 0);
    net.setListenAddress("127.0.0.1");
    std::atomic<bool> checking { false };
    // the server's thread sits in the check for longer than close waits for it
    ASSERT_EQ(net.setCoreServerCallback(
                  [](void*, int, void* user) {
                      static_cast<std::atomic<bool>*>(user)->store(true);
                      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                      return 0;
                  },
                  &checking),
        0);
    const uint16_t port = freePort();
    std::thread host([&] { EXPECT_EQ(net.createServer(port, "pw", 1), 0); });
    struct Joiner { // a failed step still stops the server and joins its caller
        NetTCP& net;
        std::thread& host;
        ~Joiner()
        {
            if (host.joinable()) {
                net.queryKillServer();
                host.join();
            }
        }
    } joiner { net, host };
    ASSERT_TRUE(waitUntil([&] { return net.isServer(); }));
    auto a = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    char text[] = "slow";
    ASSERT_EQ(a->sendData(text, 4, 1), 0);
    ASSERT_TRUE(waitUntil([&] { return checking.load(); }));
    {
        LogCapture capture(engine.defaultLog(), LL_INFO);
        EXPECT_EQ(net.close(), 0);
        EXPECT_NE(capture.text().find("server thread did not finish before timeout"), std::string::npos);
    }
    host.join();
    // the thread ended before close went on: it closed its own socket and left a clean module
    EXPECT_EQ(net.impl().serverState, 0);
    ASSERT_EQ(net.init(), 0);
    net.setListenAddress("127.0.0.1");
    EXPECT_EQ(net.createServer(port, "pw"), 0);
}

} // namespace
