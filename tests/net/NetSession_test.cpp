// How long a session lasts: the nonces a server grants keep both directions' sequencers clear of
// repeated values for the messages a session is promised, and a session that meets a repeat anyway
// ends with the player told to log in again.
#include "net/NetFixture.h"

#include "support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvanex;
using namespace TvzTest;

namespace {

constexpr uint32_t kGranted = NetConst::kSessionMessagesGranted;

// Whether a direction's first kGranted values hold a repeat, found by sorting them: a check apart
// from the table the server uses.
bool repeatsWithinGrant(NetCodec::Sequencer seq)
{
    std::vector<uint32_t> values(kGranted);
    for (uint32_t& v : values)
        v = NetCodec::pcgNext(seq);
    std::sort(values.begin(), values.end());
    return std::adjacent_find(values.begin(), values.end()) != values.end();
}

// Whether both directions of a session with `nonce` carry kGranted messages before a repeat.
bool clearForTheGrant(uint32_t nonce)
{
    NetCodec::Sequencer toClient, toServer;
    NetCodec::seedSequencers(toClient, toServer, nonce, true, NetConst::kDefaultWire);
    return !repeatsWithinGrant(toClient) && !repeatsWithinGrant(toServer);
}

// The index of the first repeated value among `limit` draws of `seq`, or -1.
int firstRepeat(NetCodec::Sequencer seq, int limit)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < limit; ++i)
        if (!seen.insert(NetCodec::pcgNext(seq)).second)
            return i;
    return -1;
}

// The messages each direction of a session with `nonce` carries before a repeat (at most kGranted).
uint32_t messagesBeforeRepeat(uint32_t nonce)
{
    NetCodec::Sequencer toClient, toServer;
    NetCodec::seedSequencers(toClient, toServer, nonce, true, NetConst::kDefaultWire);
    uint32_t messages = kGranted;
    for (const NetCodec::Sequencer& seq : { toClient, toServer }) {
        const int at = firstRepeat(seq, int(kGranted));
        if (at >= 0)
            messages = std::min(messages, uint32_t(at));
    }
    return messages;
}

// `talker` sends numbered messages that the server relays to `listener` until the listener's
// session ends (its NM_KILL): each relayed message draws a server-to-client value of the
// listener's session. A window of messages in flight keeps every queue far from full. False when
// the session did not end.
bool talkUntilTheSessionEnds(NetTCP& talker, NetTCP& listener, int repeatAt, int& relayed, std::string& lastPayload)
{
    constexpr int kWindow = 64;
    int sent = 0;
    bool ended = false;
    relayed = 0;
    return waitUntil(
        [&] {
            void* data = nullptr;
            uint32_t size = 0;
            for (int id; !ended && (id = listener.receiveData(&data, &size)) != 0;) {
                if (id == NM_DATA) {
                    ++relayed;
                    lastPayload.assign(static_cast<char*>(data), size);
                }
                if (data) {
                    EXPECT_EQ(listener.freeData(data), 0);
                }
                ended = id == NM_KILL;
            }
            while (!ended && sent - relayed < kWindow && sent < repeatAt + kWindow) {
                std::string text = std::to_string(sent);
                if (talker.sendData(text.data(), int(text.size())) != 0)
                    break;
                ++sent;
            }
            return ended;
        },
        30000);
}

// The first nonce from 1 up whose server-to-client (or client-to-server) sequencer repeats a value
// within `limit` draws; `repeatAt` is the index of the first repeated draw.
uint32_t nonceWithEarlyRepeat(int limit, bool serverToClient, int& repeatAt)
{
    std::vector<uint32_t> values(static_cast<size_t>(limit));
    for (uint32_t nonce = 1;; ++nonce) {
        NetCodec::Sequencer toClient, toServer;
        NetCodec::seedSequencers(toClient, toServer, nonce, true, NetConst::kDefaultWire);
        const NetCodec::Sequencer seq = serverToClient ? toClient : toServer;
        NetCodec::Sequencer draw = seq;
        for (uint32_t& v : values)
            v = NetCodec::pcgNext(draw);
        std::sort(values.begin(), values.end());
        if (std::adjacent_find(values.begin(), values.end()) != values.end()) {
            repeatAt = firstRepeat(seq, limit);
            return nonce;
        }
    }
}

// Nonces handed out in turn, as a source of draws.
struct ScriptedDraws {
    std::vector<uint32_t> nonces;
    size_t next = 0;
    static uint32_t draw(void* user)
    {
        auto& self = *static_cast<ScriptedDraws*>(user);
        return self.nonces[self.next++ % self.nonces.size()];
    }
};

uint32_t secureDraw(void*) { return netSecureRandom32(); }

TEST(NetSessionNonce, ChosenNoncesCarryTheGrantBothWays)
{
    std::vector<uint32_t> table(NetConst::kRepeatTableSlots);
    uint32_t tries = 0, rejected = 0;
    constexpr int kChoices = 256;
    for (int i = 0; i < kChoices; ++i) {
        const NetCodec::NonceChoice choice
            = NetCodec::chooseSessionNonce(NetConst::kDefaultWire, table.data(), secureDraw, nullptr);
        ASSERT_EQ(choice.messages, kGranted) << "after " << choice.tries << " tries";
        ASSERT_TRUE(clearForTheGrant(choice.nonce)) << std::hex << choice.nonce;
        tries += choice.tries;
        rejected += choice.tries - 1;
    }
    // about 2.7 draws a choice: a check that passed everything would draw one each time
    EXPECT_GT(rejected, uint32_t(kChoices / 2));
    EXPECT_LT(tries, uint32_t(kChoices * 5));
}

TEST(NetSessionNonce, EarlyRepeatsAreSkippedAndTheBestIsKeptWhenTriesRunOut)
{
    int toServerAt = 0, toClientAt = 0;
    const uint32_t badToServer = nonceWithEarlyRepeat(3000, false, toServerAt);
    const uint32_t badToClient = nonceWithEarlyRepeat(3000, true, toClientAt);
    ASSERT_NE(badToServer, badToClient);
    std::vector<uint32_t> table(NetConst::kRepeatTableSlots);
    NetCodec::Sequencer toClient, toServer;
    NetCodec::seedSequencers(toClient, toServer, badToServer, true, NetConst::kDefaultWire);
    EXPECT_EQ(NetCodec::valuesBeforeRepeat(toServer, table.data()), uint32_t(toServerAt));
    NetCodec::seedSequencers(toClient, toServer, badToClient, true, NetConst::kDefaultWire);
    EXPECT_EQ(NetCodec::valuesBeforeRepeat(toClient, table.data()), uint32_t(toClientAt));

    // a sound nonce to end the scripts with
    uint32_t sound = 1;
    while (!clearForTheGrant(sound))
        ++sound;
    struct Case {
        const char* label;
        std::vector<uint32_t> draws;
        uint32_t nonce, messages, tries;
    };
    const uint32_t serverLasts = messagesBeforeRepeat(badToServer);
    const uint32_t clientLasts = messagesBeforeRepeat(badToClient);
    ASSERT_NE(serverLasts, clientLasts);
    const uint32_t longer = std::max(serverLasts, clientLasts);
    const uint32_t longerNonce = serverLasts > clientLasts ? badToServer : badToClient;
    const Case cases[] = {
        { "sound first", { sound }, sound, kGranted, 1 },
        { "repeats either way skipped", { badToServer, badToClient, sound }, sound, kGranted, 3 },
        { "only early repeats: the latest kept", { badToServer, badToClient }, longerNonce, longer,
            NetConst::kNonceTries },
        { "one bad nonce throughout", { badToServer }, badToServer, serverLasts, NetConst::kNonceTries },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedDraws script { c.draws };
        const NetCodec::NonceChoice choice
            = NetCodec::chooseSessionNonce(NetConst::kDefaultWire, table.data(), ScriptedDraws::draw, &script);
        EXPECT_EQ(choice.nonce, c.nonce);
        EXPECT_EQ(choice.messages, c.messages);
        EXPECT_EQ(choice.tries, c.tries);
    }
}

TEST_F(NetTest, EveryLoginIsGrantedANonceClearOfRepeatsBothWays)
{
    const uint16_t port = startServer("pw");
    constexpr int kLogins = 200;
    std::set<uint32_t> granted;
    for (int i = 0; i < kLogins; ++i) {
        RawSocket sock;
        uint32_t nonce = 0;
        ASSERT_TRUE(rawLogin(sock, port, "player", "pw", nonce)) << "login " << i;
        ASSERT_TRUE(clearForTheGrant(nonce)) << "login " << i << ", nonce " << std::hex << nonce;
        granted.insert(nonce);
        sock.send(encodePacket(NM_QUIT, 0, {}));
        // the name is free again once the server let the player go
        ASSERT_TRUE(waitUntil([&] { return net.impl().clientCount == 0; })) << "login " << i;
    }
    EXPECT_GT(granted.size(), size_t(kLogins - 2)); // drawn afresh for each login
}

// A peer that sends the repeat of its own sequencer (a library client never does) has its session
// ended by the server with the refusal as the wire gives it: id 130, word0 -1025, no payload.
TEST_F(NetTest, AServerEndsASessionWhoseIncomingValueRepeatsWithTheRefusal)
{
    int repeatAt = 0;
    const uint32_t nonce = nonceWithEarlyRepeat(3000, false, repeatAt);
    const uint16_t port = startServer("pw");
    LogCapture capture(engine.defaultLog(), LL_INFO);
    net.impl().forcedNonce = uint64_t(1) << 32 | nonce;
    RawSocket sock;
    uint32_t granted = 0;
    ASSERT_TRUE(rawLogin(sock, port, "raw", "pw", granted));
    ASSERT_EQ(granted, nonce);
    NetCodec::Sequencer tx, rx;
    NetCodec::seedSequencers(tx, rx, nonce, false, NetConst::kDefaultWire);
    // every value before the repeat is accepted; the next one repeats an earlier value
    for (int i = 0; i <= repeatAt; ++i)
        ASSERT_TRUE(sock.send(encodePacket(NM_DATA_SEND, 0, { uint8_t(i) }, &tx)));
    std::vector<uint8_t> expected = encodePacket(NM_REJECT, uint64_t(int64_t(NR_SESSION_EXPIRED)), {});
    NetCodec::scramble(expected.data(), expected.size(), NetConst::kDefaultWire.scrambleKey);
    NetCodec::DataNet want {};
    NetCodec::readHeader(expected.data(), want);
    NetCodec::DataNet dn {};
    std::vector<uint8_t> payload;
    bool refused = false;
    while (!refused && readPacket(sock, dn, payload))
        refused = dn.id == NM_REJECT; // pings may come first
    ASSERT_TRUE(refused);
    EXPECT_EQ(dn.word0, uint64_t(int64_t(-1025)));
    EXPECT_EQ(dn.size, 0u);
    EXPECT_EQ(dn.aux, 0);
    EXPECT_EQ(dn.hash, want.hash);
    EXPECT_TRUE(sock.closedByPeer());
    EXPECT_TRUE(waitUntil([&] { return net.impl().clientCount == 0; }));
    EXPECT_NE(capture.text().find("the session of client 'raw' carried all the messages it may"), std::string::npos);
}

TEST_F(NetTest, AServerEndsASessionBeforeItsOwnValueRepeatsAndTellsThePlayer)
{
    int repeatAt = 0;
    const uint32_t nonce = nonceWithEarlyRepeat(3000, true, repeatAt);
    const uint16_t port = startServer("pw", NF_AES_CRYPT);
    LogCapture capture(engine.defaultLog(), LL_INFO);
    net.impl().forcedNonce = uint64_t(1) << 32 | nonce;
    auto a = player();
    auto b = player();
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    ASSERT_EQ(b->connectTo("127.0.0.1", port, "b", "pw"), 0);
    int relayed = 0;
    std::string lastPayload;
    ASSERT_TRUE(talkUntilTheSessionEnds(*b, *a, repeatAt, relayed, lastPayload));
    // every value before the repeat reached a, in order, and nothing after it
    EXPECT_EQ(relayed, repeatAt);
    EXPECT_EQ(lastPayload, std::to_string(repeatAt - 1));
    EXPECT_EQ(a->getDisconnectReason(), NR_SESSION_EXPIRED);
    // NM_KILL is handed out before the client thread has closed its socket
    EXPECT_TRUE(waitUntil([&] { return !a->isClient(); }));
    EXPECT_EQ(waitFor(*b, NM_QUIT).payload, std::string("a", 2));
    EXPECT_TRUE(b->isClient());
    EXPECT_EQ(b->getDisconnectReason(), 0);
    const std::string log = capture.text();
    EXPECT_NE(log.find("[NetTCP Client] Info: the session carried all the messages it may; log in again "
                       "(ErrCode -1025)"),
        std::string::npos);
    EXPECT_NE(
        log.find("the session of client 'a' carried all the messages it may; it must log in again"), std::string::npos);
    EXPECT_EQ(log.find("connection lost"), std::string::npos);

    // what a game does then: log in again, with a fresh nonce
    ASSERT_EQ(a->close(), 0);
    ASSERT_EQ(a->init(), 0);
    ASSERT_EQ(a->connectTo("127.0.0.1", port, "a", "pw"), 0);
    EXPECT_EQ(a->getDisconnectReason(), 0);
    EXPECT_EQ(waitFor(*b, NM_JOINED).payload, std::string("a", 2));
    const std::string text = "again";
    ASSERT_EQ(b->sendData(const_cast<char*>(text.data()), int(text.size())), 0);
    EXPECT_EQ(waitFor(*a, NM_DATA).payload, text);
}

// A game whose one network object hosts and plays: its player's session ends, and it logs in again
// as the README shows: the ended client is refused until close, close ends the server and every
// other player's session, the host starts its server again and logs its player in, and the
// others log in again after their NM_KILL.
TEST_F(NetTest, AGameThatHostsAndPlaysLogsItsPlayerInAgain)
{
    int repeatAt = 0;
    const uint32_t nonce = nonceWithEarlyRepeat(3000, true, repeatAt);
    const uint16_t port = startServer("pw", NF_AES_CRYPT);
    net.impl().forcedNonce = uint64_t(1) << 32 | nonce;
    ASSERT_EQ(net.connectTo("127.0.0.1", port, "host", "pw"), 0);
    auto guest = player();
    ASSERT_EQ(guest->connectTo("127.0.0.1", port, "guest", "pw"), 0);
    int relayed = 0;
    std::string lastPayload;
    ASSERT_TRUE(talkUntilTheSessionEnds(*guest, net, repeatAt, relayed, lastPayload));
    ASSERT_EQ(net.getDisconnectReason(), NR_SESSION_EXPIRED);
    EXPECT_TRUE(waitUntil([&] { return !net.isClient(); }));
    EXPECT_TRUE(net.isServer()) << "the server runs on";
    EXPECT_EQ(net.connectTo("127.0.0.1", port, "host", "pw"), NR_CLIENT_CONNECTED);

    net.close();
    EXPECT_FALSE(net.isServer());
    EXPECT_EQ(waitFor(*guest, NM_KILL).id, NM_KILL);
    EXPECT_EQ(guest->getDisconnectReason(), 0) << "the server closed";
    ASSERT_EQ(guest->close(), 0);
    ASSERT_EQ(guest->init(), 0);
    EXPECT_EQ(guest->connectTo("127.0.0.1", port, "guest", "pw"), NR_CONNECT_FAILED) << "no server yet";
    ASSERT_EQ(net.init(), 0);
    net.setListenAddress("127.0.0.1"); // as startServer set it
    net.setFeatures(NF_AES_CRYPT, true);
    ASSERT_EQ(net.createServer(port, "pw"), 0);
    ASSERT_EQ(net.connectTo("127.0.0.1", port, "host", "pw"), 0);
    ASSERT_EQ(guest->connectTo("127.0.0.1", port, "guest", "pw"), 0);
    EXPECT_EQ(waitFor(net, NM_JOINED).payload, std::string("guest", 6));
    const std::string text = "again";
    ASSERT_EQ(guest->sendData(const_cast<char*>(text.data()), int(text.size())), 0);
    EXPECT_EQ(waitFor(net, NM_DATA).payload, text);
}

// Why a connection ended, as the game reads it after NM_KILL: 0 when the player left or the server
// closed, a negative code only when the connection was lost.
TEST_F(NetTest, TheDisconnectReasonNamesOnlyAConnectionLost)
{
    const uint16_t port = startServer("pw");
    auto left = player();
    auto lost = player();
    ASSERT_EQ(left->connectTo("127.0.0.1", port, "left", "pw"), 0);
    // the server closes the connection of a player that left, which that player then reads
    ASSERT_EQ(left->queryKillClient(), 0);
    EXPECT_EQ(waitFor(*left, NM_KILL).id, NM_KILL);
    EXPECT_EQ(left->getDisconnectReason(), 0);
    // a server that closes the connection without a word
    RawListener fake;
    std::thread serve([&] {
        RawSocket peer = fake.accept();
        peer.send(encodePacket(NM_CHALLENGE, 0, { 1, 2, 3, 4, 0, 0, 0, 0 }));
        NetCodec::DataNet dn;
        std::vector<uint8_t> payload;
        if (readPacket(peer, dn, payload) && dn.id == NM_LOGIN)
            peer.send(encodePacket(NM_ACCEPT, 0, { 1, 0, 0, 0, 0, 0, 0, 0 }));
    });
    ASSERT_EQ(lost->connectTo("127.0.0.1", fake.port(), "lost", "pw"), 0);
    serve.join();
    EXPECT_EQ(waitFor(*lost, NM_KILL).id, NM_KILL);
    EXPECT_EQ(lost->getDisconnectReason(), NR_HEADER_NOT_RECEIVED);
}

} // namespace
