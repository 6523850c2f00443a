// The SDL3_net layer on 127.0.0.1: resolution, connection, buffered writes, reads, waits and ends.
#include <SDL3_net/SDL_net.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper bound in milliseconds for every blocking wait these tests make (resolution, connection,
// readiness, draining), so a layer that never answers fails a test instead of hanging it.
constexpr Sint32 kWaitMs = 5000;

// Each test starts with a fresh NET_Init and ends with NET_Quit; the three socket members start
// null and the destructor destroys whatever a test left in them, so a test that sets a member to
// null has already destroyed that socket itself.
struct NetFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(NET_Init()); }
    void TearDown() override { NET_Quit(); }

    // Starts resolution and blocks until it ends. Failures are only non-fatal expectations, so the
    // caller still gets the pointer, possibly null, and owns one reference to release with
    // NET_UnrefAddress.
    static NET_Address* resolved(const char* host)
    {
        NET_Address* address = NET_ResolveHostname(host);
        EXPECT_NE(address, nullptr);
        if (address) {
            EXPECT_EQ(NET_WaitUntilResolved(address, kWaitMs), NET_SUCCESS) << host;
        }
        return address;
    }

    // A connected pair: a client to a server on 127.0.0.1 and the server's end of it.
    void connectPair()
    {
        NET_Address* loopback = resolved("127.0.0.1");
        // Port 0 lets the system pick a free port; getServerPort reads the chosen one back so the
        // client can connect to it.
        server = NET_CreateServer(loopback, 0);
        ASSERT_NE(server, nullptr) << SDL_GetError();
        client = NET_CreateClient(loopback, TvzPlatform::getServerPort(server));
        NET_UnrefAddress(loopback);
        ASSERT_NE(client, nullptr) << SDL_GetError();
        ASSERT_EQ(NET_WaitUntilConnected(client, kWaitMs), NET_SUCCESS) << SDL_GetError();
        // Accepting does not block: each round waits up to 50 ms for the listening server to
        // become readable, then tries once. A true result with a null socket only means no
        // connection was waiting yet, so up to 100 rounds (about 5 s) are allowed.
        void* listen[] = { server };
        for (int i = 0; i < 100 && !accepted; ++i) {
            NET_WaitUntilInputAvailable(listen, 1, 50);
            ASSERT_TRUE(NET_AcceptClient(server, &accepted));
        }
        ASSERT_NE(accepted, nullptr);
    }

    // Reads exactly `count` bytes within the wait limit. Buffered writes leave only when their
    // socket is used, so `writer` (when given) is kept going meanwhile.
    static std::string readAll(NET_StreamSocket* sock, size_t count, NET_StreamSocket* writer = nullptr)
    {
        std::string got;
        std::vector<char> chunk(64 * 1024);
        // Gives up after 4000 rounds of up to 5 ms each (about 20 s) and returns what arrived, so
        // the caller's size check shows the shortfall. Each read asks for no more than is still
        // missing, so bytes past `count` stay in the socket.
        for (int i = 0; i < 4000 && got.size() < count; ++i) {
            if (writer)
                NET_GetStreamSocketPendingWrites(writer);
            void* one[] = { sock };
            NET_WaitUntilInputAvailable(one, 1, 5);
            char* buffer = chunk.data();
            const int n = NET_ReadFromStreamSocket(sock, buffer, int(std::min(chunk.size(), count - got.size())));
            // A negative count means the connection ended or failed; zero only means nothing has
            // arrived yet, and the loop keeps going.
            if (n < 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }

    NET_Server* server = nullptr;
    NET_StreamSocket* client = nullptr;
    NET_StreamSocket* accepted = nullptr;

    ~NetFixture() override
    {
        NET_DestroyStreamSocket(accepted);
        NET_DestroyStreamSocket(client);
        NET_DestroyServer(server);
    }
};

TEST_F(NetFixture, ResolvesNumericAndNamedHostsAndCountsReferences)
{
    // Each numeric host must come back as the same text it was given.
    struct Case {
        const char* host;
        const char* text;
    };
    for (const Case& c : { Case { "127.0.0.1", "127.0.0.1" }, Case { "::1", "::1" } }) {
        SCOPED_TRACE(c.host);
        NET_Address* address = resolved(c.host);
        ASSERT_NE(address, nullptr);
        EXPECT_STREQ(NET_GetAddressString(address), c.text);
        // The reference call returns the same pointer, so after the first unref one reference
        // remains and the address must still be readable.
        EXPECT_EQ(NET_RefAddress(address), address);
        NET_UnrefAddress(address);
        EXPECT_STREQ(NET_GetAddressString(address), c.text); // one reference still held
        NET_UnrefAddress(address);
    }
    // localhost may map to either family, depending on the system's host table.
    NET_Address* local = resolved("localhost");
    ASSERT_NE(local, nullptr);
    const std::string text = NET_GetAddressString(local);
    EXPECT_TRUE(text == "127.0.0.1" || text == "::1") << text;
    NET_UnrefAddress(local);

    // An empty name gives no address object at all, unlike the unresolvable names of the next
    // test, which give one in a failed state.
    EXPECT_EQ(NET_ResolveHostname(""), nullptr);
}

TEST_F(NetFixture, NamesUnderTheInvalidDomainHaveFailedWhenTheCallReturns)
{
    // Never resolvable, so never asked of a name server: failed at once, not left waiting.
    for (const char* host : { "no-such-host.invalid", "INVALID", "a.b.Invalid.", "invalid." }) {
        SCOPED_TRACE(host);
        // Even here an address object comes back, already failed, with an error naming the host; a
        // wait with a zero timeout then returns the failure at once, and there is no address
        // string.
        NET_Address* address = NET_ResolveHostname(host);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(NET_GetAddressStatus(address), NET_FAILURE);
        EXPECT_EQ(std::string(SDL_GetError()), std::string("Could not resolve host '") + host + "'");
        EXPECT_EQ(NET_WaitUntilResolved(address, 0), NET_FAILURE);
        EXPECT_EQ(NET_GetAddressString(address), nullptr);
        NET_UnrefAddress(address);
    }
}

TEST_F(NetFixture, LocalAddressesIncludeLoopback)
{
    int count = -1;
    NET_Address** list = NET_GetLocalAddresses(&count);
    ASSERT_NE(list, nullptr);
    bool loopback = false;
    for (int i = 0; i < count; ++i)
        loopback |= std::string(NET_GetAddressString(list[i])) == "127.0.0.1";
    // The returned array holds `count` entries followed by a null entry.
    EXPECT_EQ(list[count], nullptr);
    EXPECT_TRUE(loopback);
    NET_FreeLocalAddresses(list);
}

TEST_F(NetFixture, BytesTravelBothWaysAndLargeWritesAreBufferedUntilTheyDrain)
{
    connectPair();
    ASSERT_TRUE(NET_WriteToStreamSocket(client, "hello", 5));
    EXPECT_EQ(readAll(accepted, 5), "hello");

    // Far more than the kernel buffers take at once: the rest waits in the socket's own buffer.
    std::vector<Uint8> big(8 * 1024 * 1024);
    // Byte i is (i * 31 + 7) mod 256, e.g. 7, 38, 69, so a lost, shifted or repeated chunk shows
    // in the memcmp below.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = Uint8(i * 31 + 7);
    ASSERT_TRUE(NET_WriteToStreamSocket(accepted, big.data(), int(big.size())));
    // A positive count right after the write shows that part of the data stayed in the socket's
    // own buffer instead of going to the kernel.
    EXPECT_GT(NET_GetStreamSocketPendingWrites(accepted), 0);
    // Passing `accepted` as the writer keeps its buffer moving while this same thread reads on the
    // client.
    const std::string got = readAll(client, big.size(), accepted);
    ASSERT_EQ(got.size(), big.size());
    EXPECT_EQ(memcmp(got.data(), big.data(), big.size()), 0);
    // Zero pending bytes means the socket's buffer is empty.
    EXPECT_EQ(NET_WaitUntilStreamSocketDrained(accepted, kWaitMs), 0);

    // The client's stream address is the peer it connected to, the loopback server.
    NET_Address* peer = NET_GetStreamSocketAddress(client);
    ASSERT_NE(peer, nullptr);
    EXPECT_STREQ(NET_GetAddressString(peer), "127.0.0.1");
    NET_UnrefAddress(peer);
}

TEST_F(NetFixture, ReadsReportNothingWaitingThenTheEndOfTheConnection)
{
    connectPair();
    char buffer[16];
    // A read with nothing waiting returns 0 rather than an error, and a zero-timeout wait likewise
    // finds no socket ready.
    EXPECT_EQ(NET_ReadFromStreamSocket(accepted, buffer, sizeof(buffer)), 0);
    void* one[] = { accepted };
    EXPECT_EQ(NET_WaitUntilInputAvailable(one, 1, 0), 0);

    // Closing the client makes the accepted end readable at end of stream. The read then returns
    // -1, the status is a failure and pending writes report -1.
    NET_DestroyStreamSocket(client);
    client = nullptr;
    EXPECT_EQ(NET_WaitUntilInputAvailable(one, 1, kWaitMs), 1);
    EXPECT_EQ(NET_ReadFromStreamSocket(accepted, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(NET_GetConnectionStatus(accepted), NET_FAILURE);
    EXPECT_EQ(NET_GetStreamSocketPendingWrites(accepted), -1);
}

TEST_F(NetFixture, WaitCoversServersAndStreamsTogether)
{
    connectPair();
    // The count of 3 includes the null entry, which the wait has to pass over.
    void* both[] = { server, accepted, nullptr };
    EXPECT_EQ(NET_WaitUntilInputAvailable(both, 3, 0), 0);
    ASSERT_TRUE(NET_WriteToStreamSocket(client, "x", 1));
    // Only the accepted stream is ready, holding "x"; the server has no connection waiting.
    EXPECT_EQ(NET_WaitUntilInputAvailable(both, 3, kWaitMs), 1);

    NET_Address* loopback = resolved("127.0.0.1");
    NET_StreamSocket* second = NET_CreateClient(loopback, TvzPlatform::getServerPort(server));
    NET_UnrefAddress(loopback);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(NET_WaitUntilConnected(second, kWaitMs), NET_SUCCESS);
    int ready = 0;
    // The new connection makes the server readable as well, so two entries are ready. It is polled
    // because the connection may reach the server after the client reports it is connected.
    for (int i = 0; i < 100 && ready < 2; ++i)
        ready = NET_WaitUntilInputAvailable(both, 3, 50);
    EXPECT_EQ(ready, 2);
    NET_DestroyStreamSocket(second);
}

TEST_F(NetFixture, ConnectingToAClosedPortFails)
{
    NET_Address* loopback = resolved("127.0.0.1");
    // The probe server only finds a free port, which is closed again before the client tries it.
    NET_Server* probe = NET_CreateServer(loopback, 0);
    ASSERT_NE(probe, nullptr);
    const Uint16 port = TvzPlatform::getServerPort(probe);
    NET_DestroyServer(probe); // nobody listens there now
    NET_StreamSocket* sock = NET_CreateClient(loopback, port);
    NET_UnrefAddress(loopback);
    // The client may already fail to be created for a closed port. Only when a socket comes back
    // must its connection fail, and a zero-byte read on it then returns -1.
    if (sock) {
        EXPECT_EQ(NET_WaitUntilConnected(sock, kWaitMs), NET_FAILURE);
        EXPECT_EQ(NET_ReadFromStreamSocket(sock, nullptr, 0), -1);
        NET_DestroyStreamSocket(sock);
    }
}

TEST_F(NetFixture, ServersOnAllAddressesAcceptIPv4AndIPv6)
{
    // A null address listens on every local address, so both loopback families reach the same
    // port.
    server = NET_CreateServer(nullptr, 0);
    ASSERT_NE(server, nullptr) << SDL_GetError();
    for (const char* host : { "127.0.0.1", "::1" }) {
        SCOPED_TRACE(host);
        NET_Address* address = resolved(host);
        NET_StreamSocket* sock = NET_CreateClient(address, TvzPlatform::getServerPort(server));
        NET_UnrefAddress(address);
        ASSERT_NE(sock, nullptr);
        EXPECT_EQ(NET_WaitUntilConnected(sock, kWaitMs), NET_SUCCESS);
        NET_StreamSocket* peer = nullptr;
        void* listen[] = { server };
        for (int i = 0; i < 100 && !peer; ++i) {
            NET_WaitUntilInputAvailable(listen, 1, 50);
            ASSERT_TRUE(NET_AcceptClient(server, &peer));
        }
        EXPECT_NE(peer, nullptr);
        NET_DestroyStreamSocket(peer);
        NET_DestroyStreamSocket(sock);
    }
}

} // namespace

namespace {

TEST_F(NetFixture, AWriteCapEndsTheConnectionOfAPeerThatDoesNotRead)
{
    connectPair();
    // With 16 KiB chunks, 10000 writes would be about 160 MiB, far beyond what the kernel buffers
    // and a 256 KiB cap can hold. Reaching that count therefore means the cap never refused.
    constexpr Uint64 kCap = 256 * 1024;
    TvzPlatform::setStreamSocketWriteCap(client, kCap);
    const std::vector<char> chunk(16 * 1024, 'c');
    // the peer never reads: the kernel's buffers fill, then the socket's own, then the cap refuses
    int writes = 0;
    while (writes < 10000 && NET_WriteToStreamSocket(client, chunk.data(), int(chunk.size())))
        ++writes;
    EXPECT_LT(writes, 10000) << "the cap never refused a write";
    // The refusal ends the connection: pending writes report -1, the error text mentions the cap,
    // and reads fail.
    EXPECT_EQ(NET_GetStreamSocketPendingWrites(client), -1); // the connection ended
    EXPECT_NE(std::string(SDL_GetError()).find("cap"), std::string::npos) << SDL_GetError();
    char byte;
    EXPECT_EQ(NET_ReadFromStreamSocket(client, &byte, 1), -1);
}

TEST_F(NetFixture, AWakeupEndsAWaitUntilCleared)
{
    connectPair();
    TvzPlatform::NetWakeup* wakeup = TvzPlatform::createNetWakeup();
    ASSERT_NE(wakeup, nullptr);
    // The wake-up sits in the same list as the sockets and counts as one ready entry while it is
    // signalled.
    void* list[] = { client, wakeup };
    EXPECT_EQ(NET_WaitUntilInputAvailable(list, 2, 0), 0);
    TvzPlatform::signalNetWakeup(wakeup);
    EXPECT_EQ(NET_WaitUntilInputAvailable(list, 2, kWaitMs), 1);
    EXPECT_EQ(NET_WaitUntilInputAvailable(list, 2, 0), 1); // signalled until cleared
    TvzPlatform::clearNetWakeup(wakeup);
    EXPECT_EQ(NET_WaitUntilInputAvailable(list, 2, 0), 0);
    TvzPlatform::destroyNetWakeup(wakeup);
}

TEST_F(NetFixture, AWaitForInputHandsBufferedWritesOverMeanwhile)
{
    connectPair();
    std::vector<Uint8> big(8 * 1024 * 1024, 'w');
    ASSERT_TRUE(NET_WriteToStreamSocket(accepted, big.data(), int(big.size())));
    ASSERT_GT(NET_GetStreamSocketPendingWrites(accepted), 0);
    // The peer answers once it has every byte; the writer only waits for that answer, so the
    // buffered bytes must leave while it waits.
    std::atomic<size_t> received { 0 };
    std::thread peer([&] {
        std::vector<char> chunk(64 * 1024);
        // This thread reads only on the client, for up to 2000 rounds of 5 ms, and sends "k" after
        // it has every byte or gives up.
        for (int i = 0; i < 2000 && received < big.size(); ++i) {
            void* one[] = { client };
            NET_WaitUntilInputAvailable(one, 1, 5);
            const int n = NET_ReadFromStreamSocket(client, chunk.data(), int(chunk.size()));
            if (n < 0)
                return;
            received += size_t(n);
        }
        NET_WriteToStreamSocket(client, "k", 1);
    });
    void* one[] = { accepted };
    // The main thread only waits on `accepted`. The answer comes only after the peer has the whole
    // 8 MiB, so the wait itself must have sent the buffered bytes out.
    EXPECT_EQ(NET_WaitUntilInputAvailable(one, 1, kWaitMs), 1);
    // The thread is joined before `received` is checked, so its final count is the one compared.
    peer.join();
    EXPECT_EQ(received.load(), big.size());
    char answer = 0;
    EXPECT_EQ(NET_ReadFromStreamSocket(accepted, &answer, 1), 1);
    EXPECT_EQ(answer, 'k');
}

TEST_F(NetFixture, NothingThatCameAfterAQuietWaitIsLost)
{
    // A wait that found nothing lets the next read, accept or clear skip the kernel once; what
    // came meanwhile shows in the wait after.
    connectPair();
    TvzPlatform::NetWakeup* wakeup = TvzPlatform::createNetWakeup();
    ASSERT_NE(wakeup, nullptr);
    void* list[] = { accepted, server, wakeup };
    EXPECT_EQ(NET_WaitUntilInputAvailable(list, 3, 0), 0);
    ASSERT_TRUE(NET_WriteToStreamSocket(client, "abc", 3));
    NET_Address* loopback = resolved("127.0.0.1");
    NET_StreamSocket* second = NET_CreateClient(loopback, TvzPlatform::getServerPort(server));
    NET_UnrefAddress(loopback);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(NET_WaitUntilConnected(second, kWaitMs), NET_SUCCESS);
    TvzPlatform::signalNetWakeup(wakeup);
    char buffer[8];
    std::string got;
    // Zero is allowed here; bytes that this read did not see are collected by the loop below.
    const int first = NET_ReadFromStreamSocket(accepted, buffer, sizeof(buffer)); // may skip the kernel
    ASSERT_GE(first, 0);
    got.append(buffer, size_t(first));
    NET_StreamSocket* newcomer = nullptr;
    ASSERT_TRUE(NET_AcceptClient(server, &newcomer));
    NET_DestroyStreamSocket(newcomer); // may be none
    TvzPlatform::clearNetWakeup(wakeup); // may skip the clear

    // When the first accept already took the second connection, none is still owed; otherwise the
    // loop must find exactly one.
    int pendingAccepts = newcomer ? 0 : 1;
    // Up to 100 rounds of up to 50 ms each, stopping once all three bytes are in and no accept is
    // owed.
    for (int i = 0; i < 100 && (got.size() < 3 || pendingAccepts > 0); ++i) {
        void* two[] = { accepted, server };
        NET_WaitUntilInputAvailable(two, 2, 50);
        const int n = NET_ReadFromStreamSocket(accepted, buffer, sizeof(buffer));
        ASSERT_GE(n, 0);
        got.append(buffer, size_t(n));
        NET_StreamSocket* late = nullptr;
        ASSERT_TRUE(NET_AcceptClient(server, &late));
        if (late) {
            --pendingAccepts;
            NET_DestroyStreamSocket(late);
        }
    }
    // "abc" at position 0 means the bytes arrived complete and in order from the start.
    EXPECT_EQ(got.find("abc"), 0u) << got;
    EXPECT_EQ(pendingAccepts, 0);
    // the wake-up is cleared by the clear after a wait that saw it
    void* alone[] = { wakeup };
    // If the earlier clear was skipped the wake-up is still signalled, and a clear after this wait
    // that saw it must end it.
    if (NET_WaitUntilInputAvailable(alone, 1, 0) == 1)
        TvzPlatform::clearNetWakeup(wakeup);
    EXPECT_EQ(NET_WaitUntilInputAvailable(alone, 1, 0), 0);
    NET_DestroyStreamSocket(second);
    TvzPlatform::destroyNetWakeup(wakeup);
}

} // namespace
