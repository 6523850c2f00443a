// The network interface over real sockets on 127.0.0.1: lifecycle and settings, login, relays,
// encryption, notifications, refusal of bad peers, and shut-down.
#include "net/NetFixture.h"

#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

TEST_F(NetTest, SettingsAreClampedAndReturnToDefaultsAfterClose)
{
    EXPECT_EQ(net.close(), NR_NOT_INITIALIZED);
    EXPECT_EQ(net.getIP().family, 0);
    NetTCP::ClientInfo* list = nullptr;
    EXPECT_EQ(net.getClientsInfo(&list), NR_NOT_INITIALIZED);
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(net.receiveData(&data, &size), NM_INVALID);
    ASSERT_EQ(net.init(), 0);
    EXPECT_EQ(net.init(), NR_ALREADY_INITIALIZED);
    EXPECT_EQ(net.receiveData(nullptr, &size), NM_INVALID);

    struct Delay {
        int in, stored;
    };
    net.setTimeOut(100);
    EXPECT_EQ(net.impl().timeOutMs, 500);
    net.setTimeOut(501);
    EXPECT_EQ(net.impl().timeOutMs, 501);
    for (Delay d : { Delay { -5, 0 }, Delay { 9000, 2500 }, Delay { 40, 40 } }) {
        net.setSimDelay(d.in);
        EXPECT_EQ(net.impl().simDelayMs, d.stored);
    }
    uint32_t high = 0, low = 0;
    EXPECT_EQ(net.setTXSoftBrake(1000, 0), NR_BAD_ARGUMENT);
    EXPECT_EQ(net.setTXSoftBrake(1000, 1001), NR_BAD_ARGUMENT);
    EXPECT_EQ(net.getTXSoftBrake(&high, nullptr), NR_BAD_ARGUMENT);
    ASSERT_EQ(net.getTXSoftBrake(&high, &low), 0);
    EXPECT_EQ(high, 262144u);
    EXPECT_EQ(low, 131072u);
    EXPECT_EQ(net.setTXSoftBrake(1000, 1000), 0);
    net.setFeatures(NF_AES_CRYPT, true);
    net.setFeatures(NF_DISABLE_LOGIN, true);
    net.setFeatures(NF_DISABLE_LOGIN, false);
    EXPECT_EQ(net.getFeatures(), NF_AES_CRYPT);
    EXPECT_EQ(net.setCoreServerCallback([](void*, int, void*) { return 0; }, nullptr), 0);
    EXPECT_EQ(net.getClientsInfo(nullptr), NR_BAD_ARGUMENT);
    EXPECT_EQ(net.getClientsInfo(&list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(net.sendData(&high, 4), NR_NO_CLIENT);
    EXPECT_EQ(net.getPendingWrites(), NR_NO_CLIENT);
    NetTCP::WireConstants wire = net.getWireConstants();
    wire.scrambleKey ^= 0xFF;
    EXPECT_EQ(net.setWireConstants(wire), 0);
    EXPECT_EQ(net.getWireConstants().scrambleKey, wire.scrambleKey);

    ASSERT_EQ(net.close(), 0);
    EXPECT_FALSE(net.isInitialized());
    ASSERT_EQ(net.init(), 0);
    EXPECT_EQ(net.impl().timeOutMs, 2000);
    EXPECT_EQ(net.impl().simDelayMs, 0);
    EXPECT_EQ(net.getFeatures(), NF_NONE);
    EXPECT_EQ(net.impl().checkCallback, nullptr);
    ASSERT_EQ(net.getTXSoftBrake(&high, &low), 0);
    EXPECT_EQ(high, 262144u);
    EXPECT_EQ(low, 131072u);
    EXPECT_EQ(net.getWireConstants().scrambleKey, NetConst::kDefaultWire.scrambleKey);
    EXPECT_EQ(net.close(), 0);
}

TEST_F(NetTest, InfoReportsNothingOrAServerWithoutClients)
{
    LogCapture capture(engine.defaultLog(), LL_INFO);
    EXPECT_FALSE(net.info());
    ASSERT_EQ(net.init(), 0);
    EXPECT_TRUE(net.info());
    EXPECT_NE(capture.text().find("- Nothing to display"), std::string::npos);
    net.close();
    startServer();
    EXPECT_TRUE(net.info()); // no clients: averages are 0, not a division by zero
    const std::string text = capture.text();
    EXPECT_NE(text.find("NetTCP Server v26.03.0"), std::string::npos);
    EXPECT_NE(text.find("Connected clients: 0"), std::string::npos);
    EXPECT_NE(text.find("Latency: Avg 0 ms - Max 0 ms"), std::string::npos);
}

TEST_F(NetTest, QueuesRefuseWhenFullAndHandOutInOrder)
{
    ASSERT_EQ(net.init(), 0);
    NetTCP::PIMPL& p = net.impl();
    NetTCP::PIMPL::DataNet empty {};
    empty.id = NM_DATA_SEND;
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(p.enqueueClientOutbound(&empty), 0) << i;
    EXPECT_EQ(p.enqueueClientOutbound(&empty), NR_QUEUE_FULL);
    EXPECT_EQ(p.stats[NN_CLIENT].txThrottled, 1u);
    p.clearClientOutboundQueue();

    // few entries but many bytes: the ring's byte bound refuses them too, counted apart
    std::vector<uint8_t> big(NetConst::kMaxPayload);
    NetTCP::PIMPL::DataNet large {};
    large.id = NM_DATA_SEND;
    large.size = uint32_t(big.size());
    large.payload = big.data();
    for (uint64_t queued = 0; queued + large.size <= NetConst::kRingByteCap; queued += large.size)
        ASSERT_EQ(p.enqueueClientOutbound(&large), 0) << queued;
    EXPECT_EQ(p.enqueueClientOutbound(&large), NR_QUEUE_FULL);
    EXPECT_EQ(p.stats[NN_CLIENT].txLimit, 1u);
    EXPECT_EQ(p.stats[NN_CLIENT].txThrottled, 1u);
    EXPECT_EQ(p.enqueueClientOutbound(&empty), 0); // an empty message still fits
    p.clearClientOutboundQueue();
    EXPECT_EQ(p.enqueueClientOutbound(&empty), 0);

    auto received = [&](uint8_t id, const char* text) {
        const size_t n = std::strlen(text);
        auto* payload = n ? static_cast<uint8_t*>(CMem::alloc(n, MM_NET)) : nullptr;
        if (n)
            std::memcpy(payload, text, n);
        Internal::SpinGuard guard(p.rxLock);
        return p.enqueueRXSlot(id, 3, uint32_t(n), payload);
    };
    ASSERT_GE(received(NM_DATA, "one"), 0);
    ASSERT_GE(received(NM_PING, ""), 0);
    ASSERT_GE(received(NM_DATA, "two"), 0);
    ASSERT_GE(received(NM_DATA, ""), 0); // an empty message needs no release and blocks nothing
    ASSERT_GE(received(NM_JOINED, "ann"), 0);
    ASSERT_GE(received(NM_DATA, "left"), 0);

    void* data = nullptr;
    uint32_t size = 0;
    uint8_t sender = 0;
    ASSERT_EQ(net.receiveData(&data, &size, &sender), NM_DATA);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "one");
    EXPECT_EQ(sender, 3);
    void* first = data;
    EXPECT_EQ(net.receiveData(&data, &size), NM_PING);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(net.receiveData(&data, &size), NM_DATA);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "two");
    EXPECT_EQ(net.freeData(data), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(net.freeData(data), NR_BAD_ARGUMENT);
    EXPECT_EQ(net.receiveData(&data, &size), NM_DATA);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(net.receiveData(&data, &size), NM_JOINED);
    EXPECT_EQ(net.freeData(data), 0);
    EXPECT_EQ(net.freeData(first), 0);
    void* stranger = &sender;
    EXPECT_EQ(net.freeData(stranger), NR_BAD_ARGUMENT);

    // one handed out and not released, one never received: close frees both and says so
    ASSERT_EQ(net.receiveData(&data, &size), NM_DATA);
    ASSERT_GE(received(NM_DATA, "unread"), 0);
    LogCapture capture(engine.defaultLog(), LL_INFO);
    EXPECT_EQ(net.close(), 0);
    EXPECT_NE(capture.text().find("2 DataNets were deleted"), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find("invalidated 1 previously returned"), std::string::npos);
}

TEST(NetBrake, HoldsMessagesBetweenTheThresholds)
{
    using Brake = NetTCP::PIMPL::Brake;
    struct Case {
        int64_t pending;
        uint8_t braking;
        Brake result;
        uint8_t after;
    };
    const Case cases[] = {
        { 999, 0, Brake::Pass, 0 },
        { 1000, 0, Brake::Hold, 1 },
        { 501, 1, Brake::Hold, 1 },
        { 500, 1, Brake::Pass, 0 },
        { -1, 0, Brake::Stop, 0 },
    };
    for (const Case& c : cases) {
        uint8_t braking = c.braking;
        EXPECT_EQ(NetTCP::PIMPL::brakeDecision(c.pending, braking, 1000, 500), c.result) << c.pending;
        EXPECT_EQ(braking, c.after) << c.pending;
    }
}

// A steady clock the test moves: every reading returns the time and then moves it on by `step`
// (zero: it stands still), so that a look sees exactly the time the test means it to.
struct LookClock {
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;
    static inline time_point at {};
    static inline duration step {};
    static time_point now()
    {
        const time_point t = at;
        at += step;
        return t;
    }
    static void set(duration stepBy)
    {
        at = std::chrono::steady_clock::now();
        step = stepBy;
    }
};

TEST(NetWorkerLook, EndsAtInputOrQueuedWorkAndStaysOffAfterLosingTheCore)
{
    using std::chrono::microseconds;
    TvzPlatform::NetWakeup* wakeup = TvzPlatform::createNetWakeup();
    ASSERT_NE(wakeup, nullptr);
    void* list[] = { wakeup };
    const auto look = [&](NetTCP::PIMPL::SpinState& state, auto more) {
        return NetTCP::PIMPL::spinForInput<LookClock>(list, 1, state, more);
    };
    NetTCP::PIMPL::SpinState state;
    // microseconds from `from` to the end of the pause the last look set
    const auto pauseEnd = [&](LookClock::time_point from) {
        return uint64_t(std::chrono::duration_cast<microseconds>(state.calmFrom - from).count());
    };
    // queued work ends the look as soon as it shows
    LookClock::set(microseconds(0));
    int looks = 0;
    EXPECT_EQ(look(state, [&] { return ++looks == 3; }), 1);
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(state.calmFrom, LookClock::time_point {});
    // so does input, at the first look
    TvzPlatform::signalNetWakeup(wakeup);
    EXPECT_GT(look(state, [] { return false; }), 0);
    TvzPlatform::clearNetWakeup(wakeup);
    TvzPlatform::clearNetWakeup(wakeup);
    // without either it gives up at the end of its short look, and then does not look at all for a
    // while, even at input
    LookClock::set(microseconds(10));
    const auto start = LookClock::at;
    EXPECT_EQ(look(state, [] { return false; }), 0);
    const auto gaveUp = start + microseconds(NetConst::kSpinUs);
    EXPECT_EQ(pauseEnd(gaveUp), uint64_t(NetConst::kSpinMissCalmUs));
    EXPECT_EQ(state.missCalmUs, 2 * NetConst::kSpinMissCalmUs);
    LookClock::at = state.calmFrom - microseconds(1);
    looks = 0;
    TvzPlatform::signalNetWakeup(wakeup);
    EXPECT_EQ(look(state, [&] { return ++looks > 0; }), 0);
    EXPECT_EQ(looks, 0);
    // a look that finds input starts the pauses after empty looks over
    state = {};
    state.missCalmUs = NetConst::kSpinCalmUs;
    EXPECT_GT(look(state, [] { return false; }), 0);
    EXPECT_EQ(state.missCalmUs, NetConst::kSpinMissCalmUs);
    TvzPlatform::clearNetWakeup(wakeup);
    TvzPlatform::clearNetWakeup(wakeup);
    // empty looks in a row pause looking for twice as long each time, never longer than the pause
    // after a lost core
    for (int i = 0; i < 8; ++i) {
        const uint32_t pause = state.missCalmUs;
        state.calmFrom = {};
        const auto before = LookClock::at;
        EXPECT_EQ(look(state, [] { return false; }), 0);
        EXPECT_EQ(pauseEnd(before), uint64_t(NetConst::kSpinUs + pause));
        EXPECT_EQ(state.missCalmUs, std::min(pause * 2, NetConst::kSpinCalmUs));
    }
    EXPECT_EQ(state.missCalmUs, NetConst::kSpinCalmUs);
    // a look that lost its core (the time between two looks passes the whole look) sleeps for the
    // lost-core pause at once, leaving the length after empty looks alone; work queued by then
    // still counts
    state = {};
    LookClock::set(microseconds(NetConst::kSpinUs + 1));
    const auto lost = LookClock::at + microseconds(NetConst::kSpinUs + 1);
    looks = 0;
    EXPECT_EQ(look(state, [&] { return ++looks == 2; }), 1);
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(pauseEnd(lost), uint64_t(NetConst::kSpinCalmUs));
    EXPECT_EQ(state.missCalmUs, NetConst::kSpinMissCalmUs);
    state = {};
    state.missCalmUs = 4 * NetConst::kSpinMissCalmUs;
    EXPECT_EQ(look(state, [] { return false; }), 0);
    EXPECT_GT(state.calmFrom, LookClock::time_point {});
    EXPECT_EQ(state.missCalmUs, 4 * NetConst::kSpinMissCalmUs);
    // a look whose last reading comes after its end, with no gap between looks as long as the look,
    // kept its core: the pause after an empty look, not the one after a lost core
    state = {};
    const auto step = microseconds(NetConst::kSpinUs * 3 / 5);
    LookClock::set(step);
    const auto overran = LookClock::at + 2 * step;
    EXPECT_EQ(look(state, [] { return false; }), 0);
    EXPECT_EQ(pauseEnd(overran), uint64_t(NetConst::kSpinMissCalmUs));
    EXPECT_EQ(state.missCalmUs, 2 * NetConst::kSpinMissCalmUs);
    TvzPlatform::destroyNetWakeup(wakeup);
}

// A message the game queues just after the client thread ended a look and went to sleep must wake
// it. The thread's wait for input is lengthened past the whole test here: a lost signal then leaves
// the message until the server's next ping wakes the thread, about a second later in every round,
// far beyond what a busy machine's scheduling costs.
TEST_F(NetTest, AMessageQueuedAfterALookWakesTheSleepingClientThread)
{
    using Clock = std::chrono::steady_clock;
    const uint16_t port = startServer("pw");
    auto a = player();
    auto b = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    ASSERT_EQ(b->connectTo("127.0.0.1", port, "b", "pw"), 0);
    struct LongWait {
        NetTCP::PIMPL& p;
        explicit LongWait(NetTCP::PIMPL& p)
            : p(p)
        {
            p.clientIdleWaitMs = 600000;
        }
        ~LongWait() // back to the usual wait, and the thread woken to take it up before it closes
        {
            p.clientIdleWaitMs = NetConst::kClientInputWaitMs;
            TvzPlatform::signalNetWakeup(p.clientWakeup);
        }
    } longWait(a->impl());
    std::vector<double> latencies;
    for (int i = 0; i < 21; ++i) {
        // each send moves bytes, so a's thread looks for more, finds none and sleeps; the next
        // send comes while it sleeps
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        char text[] = "ping";
        const auto sent = Clock::now();
        ASSERT_EQ(a->sendData(text, 4), 0);
        int id = 0;
        while (id != NM_DATA && Clock::now() - sent < std::chrono::milliseconds(kWaitMs)) {
            void* data = nullptr;
            uint32_t size = 0;
            id = b->receiveData(&data, &size);
            if (data)
                b->freeData(data);
            if (id != NM_DATA)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ASSERT_EQ(id, NM_DATA) << i;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    // A lost signal leaves its message until the next ping, nearly a whole interval later; no
    // scheduling delay comes near half of one. Every round counts, not a middle figure: a fault may
    // lose only some signals (every other one, as a flag left set after a look does). One slow round
    // is forgiven.
    const auto waitedForAPing = std::count_if(
        latencies.begin(), latencies.end(), [](double ms) { return ms > NetConst::kPingIntervalMs / 2.0; });
    std::string rounds;
    for (const double ms : latencies)
        rounds += std::to_string(ms) + " ";
    EXPECT_LE(waitedForAPing, 1) << "milliseconds from send to receipt, by round: " << rounds;
}

TEST_F(NetTest, LoginChecksPasswordAndNames)
{
    const uint16_t port = startServer("secret");
    auto alice = player();
    ASSERT_EQ(alice->connectTo("127.0.0.1", port, "Alice", "secret"), 0);
    EXPECT_TRUE(alice->isClient());
    string name;
    EXPECT_EQ(alice->getClientName(name), 0);
    EXPECT_EQ(name, "Alice");
    EXPECT_EQ(alice->connectTo("127.0.0.1", port, "Again", "secret"), NR_CLIENT_CONNECTED);

    struct Case {
        const char* label;
        string name;
        string password;
        uint16_t port;
        int code;
    };
    const Case cases[] = {
        { "wrong password", "Bob", "Secret", port, NR_WRONG_PASSWORD },
        { "same name in other case", "ALICE", "secret", port, NR_DUPLICATED_NAME },
        { "16 characters", "ABCDEFGHIJKLMNOP", "secret", port, NR_BAD_NAME },
        { "control character", "bad\x1b[31m", "secret", port, NR_BAD_NAME },
        { "empty name", "", "secret", port, NR_BAD_ARGUMENT },
        { "long password", "Bob", string(65, 'x'), port, NR_BAD_ARGUMENT },
        { "port below 1024", "Bob", "secret", 80, NR_BAD_PORT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto other = player();
        EXPECT_EQ(other->connectTo("127.0.0.1", c.port, c.name, c.password), c.code);
        EXPECT_FALSE(other->isClient());
    }
    auto fifteen = player();
    EXPECT_EQ(fifteen->connectTo("localhost", port, "ABCDEFGHIJKLMNO", "secret"), 0);

    NetTCP::ClientInfo* list = nullptr;
    ASSERT_EQ(net.getClientsInfo(&list), 2);
    EXPECT_STREQ(list[0].name, "Alice");
    EXPECT_EQ(list[1].index, 1);
    EXPECT_STREQ(list[1].name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(list[0].address.family, 4);

    // logins switched off: newcomers are refused, players already in stay
    net.setFeatures(NF_DISABLE_LOGIN, true);
    auto late = player();
    EXPECT_EQ(late->connectTo("127.0.0.1", port, "Late", "secret"), NR_LOGIN_DISABLED);
    EXPECT_TRUE(alice->isClient());
    EXPECT_EQ(net.getClientsInfo(&list), 2);
}

TEST_F(NetTest, MessagesReachTheOtherPlayersPlainAndEncrypted)
{
    for (uint32_t features : { 0u, uint32_t(NF_AES_CRYPT) }) {
        SCOPED_TRACE(features ? "encrypted" : "plain");
        const uint16_t port = startServer("pw", features);
        auto a = player();
        auto b = player();
        auto c = player();
        ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
        ASSERT_EQ(b->connectTo("127.0.0.1", port, "b", "pw"), 0);
        ASSERT_EQ(c->connectTo("127.0.0.1", port, "c", "pw"), 0);
        EXPECT_EQ(b->impl().clientSession.ready, features ? 1 : 0);

        std::string big(300000, '\0');
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = char(i * 7);
        EXPECT_EQ(b->sendData(const_cast<char*>("hello"), 5), 0);
        EXPECT_EQ(b->sendData(big.data(), int(big.size()), 1), 0);
        for (NetTCP* receiver : { a.get(), c.get() }) {
            const Message first = waitFor(*receiver, NM_DATA);
            EXPECT_EQ(first.payload, "hello");
            EXPECT_EQ(first.sender, 1); // b's index
            const Message second = waitFor(*receiver, NM_DATA);
            EXPECT_EQ(second.payload.size(), big.size());
            EXPECT_TRUE(second.payload == big);
        }
        // the sender gets nothing back without a check callback
        EXPECT_EQ(waitFor(*b, NM_DATA, 200).id, 0);
        EXPECT_EQ(b->sendData(nullptr, 5), NR_NO_DATA);
        EXPECT_EQ(b->sendData(big.data(), 0), NR_NO_DATA);
        EXPECT_EQ(b->sendData(big.data(), 4194305), NR_BAD_ARGUMENT);
        a.reset();
        b.reset();
        c.reset();
        net.close();
    }
}

TEST_F(NetTest, ABurstOfMixedSizesArrivesWholeAndInOrder)
{
    // Queued back to back, small and large messages leave in shared writes and are read ahead in
    // shared reads: sizes around the read-ahead buffer (64 KiB) put packet bounds everywhere in it.
    const uint32_t sizes[] = { 1, 23, 24, 1000, 65511, 65512, 65536, 65537, 131072, 3, 40000, 7 };
    for (uint32_t features : { 0u, uint32_t(NF_AES_CRYPT) }) {
        SCOPED_TRACE(features ? "encrypted" : "plain");
        const uint16_t port = startServer("pw", features);
        auto a = player();
        auto b = player();
        ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
        ASSERT_EQ(b->connectTo("127.0.0.1", port, "b", "pw"), 0);
        ASSERT_TRUE(waitFor(*a, NM_JOINED).id != 0);
        std::vector<std::string> sent;
        for (int round = 0; round < 3; ++round) {
            for (uint32_t size : sizes) {
                std::string payload(size, '\0');
                for (size_t i = 0; i < payload.size(); ++i)
                    payload[i] = char(i * 7 + sent.size() * 31);
                ASSERT_EQ(b->sendData(payload.data(), int(payload.size())), 0);
                sent.push_back(std::move(payload));
            }
        }
        for (size_t i = 0; i < sent.size(); ++i) {
            const Message m = waitFor(*a, NM_DATA);
            ASSERT_EQ(m.payload.size(), sent[i].size()) << "message " << i;
            EXPECT_TRUE(m.payload == sent[i]) << "message " << i;
        }
        a.reset();
        b.reset();
        net.close();
    }
}

TEST_F(NetTest, AnAuthoritativeServerChecksEveryRelayedMessage)
{
    const uint16_t port = startServer("pw");
    // refuses any payload that begins with 'x'
    ASSERT_EQ(
        net.setCoreServerCallback(
            [](void* data, int size, void*) { return size > 0 && *static_cast<char*>(data) == 'x' ? 1 : 0; }, nullptr),
        0);
    auto a = player();
    auto b = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    ASSERT_EQ(b->connectTo("127.0.0.1", port, "b", "pw"), 0);

    struct Case {
        const char* text;
        uint8_t check;
        int back;
        bool relayed;
    };
    const Case cases[] = {
        { "good", 1, NM_DATA_ACCEPTED, true }, { "xbad", 1, NM_DATA_REJECTED, false },
        { "fine", 0, NM_DATA_ACCEPTED, true },
        { "xsneaky", 0, NM_DATA_REJECTED, false }, // sending without asking for a check does not skip it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(a->sendData(const_cast<char*>(c.text), int(std::strlen(c.text)), c.check), 0);
        const Message back = waitFor(*a, c.back);
        EXPECT_EQ(back.payload, c.text);
    }
    // b saw the approved ones, in order, and nothing else
    EXPECT_EQ(waitFor(*b, NM_DATA).payload, "good");
    EXPECT_EQ(waitFor(*b, NM_DATA).payload, "fine");
    EXPECT_EQ(waitFor(*b, NM_DATA, 300).id, 0);
}

TEST_F(NetTest, PlayersHearOfArrivalsAndDepartures)
{
    LogCapture capture(engine.defaultLog(), LL_INFO);
    const uint16_t port = startServer("pw");
    auto a = player();
    auto b = player();
    auto c = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "first", "pw"), 0);
    ASSERT_EQ(b->connectTo("127.0.0.1", port, "second", "pw"), 0);

    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(waitUntil([&] { return a->receiveData(&data, &size) == NM_JOINED; }));
    EXPECT_STREQ(static_cast<char*>(data), "second");
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(a->freeData(data), 0);
    EXPECT_EQ(a->freeData(data), NR_BAD_ARGUMENT);

    ASSERT_EQ(c->connectTo("127.0.0.1", port, "third", "pw"), 0);
    EXPECT_EQ(waitFor(*b, NM_JOINED).payload, std::string("third", 6));
    // the first player leaves: the others move down one index and hear its name
    EXPECT_EQ(a->queryKillClient(), 0);
    EXPECT_EQ(waitFor(*b, NM_QUIT).payload, std::string("first", 6));
    EXPECT_EQ(waitFor(*c, NM_QUIT).payload, std::string("first", 6));
    NetTCP::ClientInfo* list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return net.getClientsInfo(&list) == 2; }));
    EXPECT_STREQ(list[0].name, "second");
    EXPECT_EQ(list[0].index, 0);
    EXPECT_STREQ(list[1].name, "third");

    // a player's list shows everyone, and its own address only
    ASSERT_EQ(b->queryClientsInfo(), 0);
    ASSERT_TRUE(waitUntil([&] {
        nextMessage(*b, 5);
        return b->getClientsInfo(&list) == 2;
    }));
    EXPECT_STREQ(list[0].name, "second");
    EXPECT_EQ(list[0].address.family, 4);
    EXPECT_STREQ(list[1].name, "third");
    EXPECT_EQ(list[1].address.family, 0);

    // the server measures round trips with its pings
    ASSERT_TRUE(waitUntil([&] {
        nextMessage(*b, 5);
        nextMessage(*c, 5);
        net.getClientsInfo(&list);
        bool measured = false;
        {
            // the server thread writes the measurements under this lock
            Internal::SpinGuard guard(net.impl().clientListLock);
            measured = net.impl().clients[0].measurements > 0;
        }
        return list && list[0].averageLatencyMs >= 0 && measured;
    }));

    EXPECT_TRUE(net.info());
    EXPECT_TRUE(b->info());
    const std::string report = capture.text();
    EXPECT_NE(report.find("Connected clients: 2"), std::string::npos) << report;
    EXPECT_NE(report.find("- NetTCP Client v26.03.0:"), std::string::npos);
    EXPECT_NE(report.find("Features: none"), std::string::npos);
    EXPECT_EQ(report.find("pw"), std::string::npos); // no secret in the report
}

TEST_F(NetTest, ClosingTheServerEndsEveryConnection)
{
    const uint16_t port = startServer("pw");
    auto a = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    auto b = player();
    ASSERT_EQ(b->connectTo("127.0.0.1", port, "b", "pw"), 0);
    ASSERT_EQ(waitFor(*a, NM_JOINED).id, NM_JOINED);
    ASSERT_EQ(b->sendData(const_cast<char*>("last words"), 10), 0);
    ASSERT_TRUE(waitUntil([&] {
        Internal::SpinGuard guard(a->impl().rxLock);
        for (const NetTCP::PIMPL::DataNet& slot : a->impl().rx.slots)
            if (slot.word0 == 1 && slot.id == NM_DATA)
                return true;
        return false;
    }));
    EXPECT_EQ(net.close(), 0);
    EXPECT_FALSE(net.isServer());
    // what was queued comes first, then the end, once
    // client-list answers (asked for after the join) may come between
    auto nextNotInfo = [&] {
        Message m = nextMessage(*a);
        while (m.id == NM_INFO)
            m = nextMessage(*a);
        return m;
    };
    const Message last = nextNotInfo();
    EXPECT_EQ(last.id, NM_DATA);
    EXPECT_EQ(last.payload, "last words");
    EXPECT_EQ(nextNotInfo().id, NM_KILL);
    ASSERT_TRUE(waitUntil([&] { return !a->isClient(); }));
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(a->receiveData(&data, &size), 0);
    EXPECT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), NR_CLIENT_CONNECTED);
    EXPECT_EQ(a->close(), 0);
    EXPECT_EQ(a->init(), 0);
    EXPECT_EQ(a->close(), 0);
}

TEST_F(NetTest, OnlyALocalPlayerMayStopTheServer)
{
    const uint16_t port = startServer("pw");
    auto a = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    EXPECT_EQ(a->queryKillServer(), 0);
    ASSERT_TRUE(waitUntil([&] { return net.impl().serverState == 2; }));
    EXPECT_FALSE(net.isServer());
    EXPECT_EQ(net.createServer(port, "pw"), NR_SERVER_RUNNING);
}

TEST_F(NetTest, ARunningNetworkIsClosedWithTheEngine)
{
    const uint16_t port = startServer("pw");
    {
        auto a = player();
        ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
        // destroyed while connected: its thread is stopped and joined
    }
    ASSERT_TRUE(waitUntil([&] { return net.impl().clientCount == 0; }));
    LogCapture capture(engine.defaultLog(), LL_INFO);
    engine.terminate();
    EXPECT_NE(capture.text().find("NetTCP was initialized but was not closed"), std::string::npos);
}

// A logged-in raw peer, so that tests can send what a real client never would.
struct RawClient {
    RawSocket sock;
    NetCodec::Sequencer tx {}, rx {};
    NetCodec::SessionCryptoState session {};

    bool login(uint16_t port, const char* name, const std::string& password)
    {
        sock = RawSocket::connectTo(port);
        NetCodec::DataNet dn;
        std::vector<uint8_t> payload;
        if (!readPacket(sock, dn, payload) || dn.id != NM_CHALLENGE)
            return false;
        const uint32_t challenge = le32(payload.data());
        std::vector<uint8_t> login(24, 0);
        std::strncpy(reinterpret_cast<char*>(login.data()), name, 15);
        const uint64_t proof = NetCodec::buildLoginProof(password.data(), password.size(), challenge, name);
        std::memcpy(login.data() + 16, &proof, 8);
        sock.send(encodePacket(NM_LOGIN, 0, login));
        if (!readPacket(sock, dn, payload) || dn.id != NM_ACCEPT)
            return false;
        const uint32_t nonce = le32(payload.data());
        NetCodec::initSessionCrypto(session, le32(payload.data() + 4), password.data(), password.size(), challenge,
            nonce, name, NetConst::kDefaultWire);
        NetCodec::seedSequencers(tx, rx, nonce, false, NetConst::kDefaultWire);
        return true;
    }
    std::vector<uint8_t> data(const std::string& text)
    {
        return encodePacket(
            NM_DATA_SEND, 0, std::vector<uint8_t>(text.begin(), text.end()), &tx, session.ready ? &session : nullptr);
    }
};

TEST_F(NetTest, TamperedAndReplayedMessagesCostTheSenderItsConnection)
{
    const uint16_t port = startServer("pw", NF_AES_CRYPT);
    auto watcher = player();
    ASSERT_EQ(watcher->connectTo("127.0.0.1", port, "watcher", "pw"), 0);

    struct Case {
        const char* label;
        bool replay;
    };
    for (const Case& c : { Case { "replay", true }, Case { "flipped bit", false } }) {
        SCOPED_TRACE(c.label);
        RawClient raw;
        ASSERT_TRUE(raw.login(port, "raw", "pw"));
        ASSERT_EQ(waitFor(*watcher, NM_JOINED).payload, std::string("raw", 4));
        const std::vector<uint8_t> genuine = raw.data("genuine");
        ASSERT_TRUE(raw.sock.send(genuine));
        EXPECT_EQ(waitFor(*watcher, NM_DATA).payload, "genuine");
        std::vector<uint8_t> bad = c.replay ? genuine : raw.data("altered");
        if (!c.replay)
            bad[30] ^= 0x10;
        ASSERT_TRUE(raw.sock.send(bad));
        EXPECT_EQ(waitFor(*watcher, NM_QUIT).payload, std::string("raw", 4));
        EXPECT_TRUE(raw.sock.closedByPeer());
    }
    EXPECT_EQ(net.impl().stats[NN_SERVER].rxSequencer, 1u);
    EXPECT_EQ(net.impl().stats[NN_SERVER].rxHash, 1u);
    EXPECT_EQ(waitFor(*watcher, NM_DATA, 300).id, 0); // nothing altered was ever relayed
}

TEST_F(NetTest, GarbageBeforeLoginIsRefusedWithoutHarm)
{
    net.setTimeOut(500);
    const uint16_t port = startServer("pw");
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> oversized = encodePacket(NM_DATA_SEND, 0, {});
    oversized[16] ^= 0xff; // size field: far above the limit once unscrambled
    oversized[18] ^= 0x7f;
    const Case cases[] = {
        { "random bytes", std::vector<uint8_t>(64, 0x5a) },
        { "oversized header", oversized },
        { "user data before login", encodePacket(NM_DATA_SEND, 0, { 1, 2, 3 }) },
        { "login of the wrong size", encodePacket(NM_INFO, 0, std::vector<uint8_t>(112, 0)) },
        { "half a header", std::vector<uint8_t>(10, 0) },
        { "silence", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawSocket raw = RawSocket::connectTo(port);
        NetCodec::DataNet dn;
        std::vector<uint8_t> payload;
        ASSERT_TRUE(readPacket(raw, dn, payload));
        EXPECT_EQ(dn.id, NM_CHALLENGE);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(raw.send(c.bytes));
        }
        EXPECT_TRUE(raw.closedByPeer()); // within 2 x the time-out at most
    }
    auto fine = player();
    EXPECT_EQ(fine->connectTo("127.0.0.1", port, "fine", "pw"), 0);
}

TEST_F(NetTest, AClientRefusesServersThatMisbehave)
{
    ASSERT_EQ(net.init(), 0);
    net.setTimeOut(500);
    struct Case {
        const char* label;
        int answer;
        int code;
    };
    // answer: -1 no challenge at all; otherwise a challenge and then a refusal carrying that code
    for (const Case& c :
        { Case { "silent server", -1, NR_LOGIN_FAILED }, Case { "refusal that reads as success", 0, NR_LOGIN_FAILED },
            Case { "refusal with a code", NR_SERVER_FULL, NR_SERVER_FULL } }) {
        SCOPED_TRACE(c.label);
        RawListener fake;
        std::thread serve([&] {
            RawSocket peer = fake.accept();
            if (c.answer == -1) {
                peer.read(1, 1500);
            } else {
                // the challenge arrives in two pieces
                std::vector<uint8_t> challenge = encodePacket(NM_CHALLENGE, 0, { 1, 2, 3, 4, 0, 0, 0, 0 });
                peer.send(std::vector<uint8_t>(challenge.begin(), challenge.begin() + 10));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                peer.send(std::vector<uint8_t>(challenge.begin() + 10, challenge.end()));
                peer.read(48, 2000);
                peer.send(encodePacket(NM_REJECT, uint64_t(int64_t(c.answer)), {}));
            }
            peer.closedByPeer(2000);
        });
        EXPECT_EQ(net.connectTo("127.0.0.1", fake.port(), "me", "pw"), c.code);
        EXPECT_FALSE(net.isClient());
        serve.join();
    }
}

} // namespace

namespace {

TEST_F(NetTest, ADedicatedServerBlocksUntilItIsStopped)
{
    ASSERT_EQ(net.init(), 0);
    net.setListenAddress("127.0.0.1");
    const uint16_t port = freePort();
    std::atomic<bool> stopped { false };
    std::thread stopper([&] {
        if (waitUntil([&] { return net.isServer(); }))
            net.queryKillServer();
        stopped = true;
    });
    EXPECT_EQ(net.createServer(port, "pw", 1), 0);
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(net.isServer());
    EXPECT_EQ(net.impl().serverState, 2);
    EXPECT_EQ(net.impl().serverThread, nullptr); // joined by the call itself
    EXPECT_EQ(net.close(), 0);
}

} // namespace
