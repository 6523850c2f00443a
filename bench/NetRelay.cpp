// Messages relayed between two players through a server on 127.0.0.1, against the same relay
// pattern over raw TCP (one thread forwarding length-prefixed messages from one socket to the
// other): messages per second with a window of messages in flight, and the round trip of one
// message there and back. A last case has 64 players on 8 servers (8 each, the most a server
// takes), each sending 100 messages a second, and reports the servers' CPU time per message.
#include "BenchSupport.h"
#include "NetTCP.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tolvanex;

namespace {

constexpr int kWindow = 64; // messages in flight in the throughput cases

using BenchSupport::freePort;

// What the scheduler reports of this process's threads (/proc/self/task/*/schedstat): time on a
// core, time runnable but waiting for one, and the times a thread was put on a core.
struct SchedTotals {
    double runNs = 0, waitNs = 0, slices = 0;
};

template <typename Fn> void forEachTask(Fn fn)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            fn(std::string("/proc/self/task/") + entry->d_name);
    }
    closedir(tasks);
}

// Totals of the threads named `name`, or of the calling thread when `name` is null.
SchedTotals schedOf(const char* name)
{
    SchedTotals totals;
    auto add = [&](const std::string& dir) {
        std::ifstream stat(dir + "/schedstat");
        double run = 0, wait = 0, slices = 0;
        if (stat >> run >> wait >> slices) {
            totals.runNs += run;
            totals.waitNs += wait;
            totals.slices += slices;
        }
    };
    if (!name) {
        add("/proc/thread-self");
        return totals;
    }
    forEachTask([&](const std::string& dir) {
        std::string comm;
        std::ifstream(dir + "/comm") >> comm;
        if (comm == name)
            add(dir);
    });
    return totals;
}

// Per message relayed, for each kind of thread: CPU time (µs), time runnable but off a core (µs),
// and times put on a core (about one per wake-up).
// The raw relay's thread counts as a server.
struct SchedCounters {
    SchedTotals before[3];
    static constexpr const char* kNames[3] = { "game", "client", "server" };
    const char* threads[3] = { nullptr, "NetTCPClient", "NetTCPServer" };
    SchedTotals of(int kind) const { return schedOf(threads[kind]); }
    void start()
    {
        for (int k = 0; k < 3; ++k)
            before[k] = of(k);
    }
    void report(benchmark::State& state, double messages)
    {
        if (messages <= 0)
            return;
        for (int k = 0; k < 3; ++k) {
            if (k == 1 && !threads[1])
                continue;
            const SchedTotals after = of(k);
            const std::string name = kNames[k];
            state.counters[name + "_cpu_us"] = (after.runNs - before[k].runNs) / 1e3 / messages;
            state.counters[name + "_runq_us"] = (after.waitNs - before[k].waitNs) / 1e3 / messages;
            state.counters[name + "_wakes"] = (after.slices - before[k].slices) / messages;
        }
    }
};

// --- the engine's relay ---

struct Relay {
    NetTCP server;
    NetTCP a;
    NetTCP b;
    bool ok = false;

    explicit Relay(bool encrypted)
    {
        server.init();
        a.init();
        b.init();
        server.setFeatures(NF_AES_CRYPT, encrypted);
        server.setTXSoftBrake(4u << 20, 2u << 20);
        a.setTXSoftBrake(4u << 20, 2u << 20);
        const uint16_t port = freePort();
        ok = server.createServer(port, "bench") == 0 && a.connectTo("127.0.0.1", port, "a", "bench") == 0
            && b.connectTo("127.0.0.1", port, "b", "bench") == 0;
        // b hears of nothing but a's data once the join notices are through
        drain(b, 200);
        drain(a, 200);
    }
    ~Relay()
    {
        a.close();
        b.close();
        server.close();
    }

    // A session ends (and its player must log in again) before its sequencer repeats a value, not
    // before 65,536 messages each way (more than a run sends): a run that meets it says so.
    const char* lostWhy() const
    {
        return a.isClient() && b.isClient() ? "message lost" : "a session ended: log in again";
    }

    // Receives until an NM_DATA arrives (true) or `ms` pass.
    static bool receiveOne(NetTCP& net, int ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            void* data = nullptr;
            uint32_t size = 0;
            const int id = net.receiveData(&data, &size);
            if (data)
                net.freeData(data);
            if (id == NM_DATA)
                return true;
            if (id == 0) {
                if (std::chrono::steady_clock::now() > end)
                    return false;
                std::this_thread::yield();
            }
        }
    }
    static void drain(NetTCP& net, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            void* data = nullptr;
            uint32_t size = 0;
            net.receiveData(&data, &size);
            if (data)
                net.freeData(data);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void EngineThroughput(benchmark::State& state)
{
    const int size = int(state.range(0));
    Relay relay(state.range(1) != 0);
    if (!relay.ok) {
        state.SkipWithError("no relay");
        return;
    }
    std::vector<char> message(size_t(size), 'm');
    int inFlight = 0;
    SchedCounters sched;
    sched.start();
    for (auto _ : state) {
        while (inFlight >= kWindow) {
            if (!Relay::receiveOne(relay.b)) {
                state.SkipWithError(relay.lostWhy());
                return;
            }
            --inFlight;
        }
        while (relay.a.sendData(message.data(), size) == NR_QUEUE_FULL)
            std::this_thread::yield();
        ++inFlight;
    }
    for (; inFlight > 0; --inFlight)
        Relay::receiveOne(relay.b);
    sched.report(state, double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EngineThroughput)->ArgsProduct({ { 64, 4096 }, { 0, 1 } })->UseRealTime()->Iterations(10000);

void EngineRoundTrip(benchmark::State& state)
{
    const int size = int(state.range(0));
    Relay relay(state.range(1) != 0);
    if (!relay.ok) {
        state.SkipWithError("no relay");
        return;
    }
    std::vector<char> message(size_t(size), 'r');
    for (auto _ : state) {
        relay.a.sendData(message.data(), size);
        if (!Relay::receiveOne(relay.b)) {
            state.SkipWithError(relay.lostWhy());
            return;
        }
        relay.b.sendData(message.data(), size);
        if (!Relay::receiveOne(relay.a)) {
            state.SkipWithError(relay.lostWhy());
            return;
        }
    }
}
BENCHMARK(EngineRoundTrip)->ArgsProduct({ { 64, 4096 }, { 0, 1 } })->UseRealTime()->Iterations(10000);

// --- raw TCP through the same relay pattern ---

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// One thread forwards whole messages (4-byte length, then the bytes) from each socket to the other,
// as the server relays a player's message to the other player.
struct RawRelay {
    int listener = -1;
    int a = -1, b = -1; // the players' ends
    std::thread thread;
    std::atomic<bool> stop { false };

    RawRelay()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t length = sizeof(addr);
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
        listen(listener, 2);
        a = connectTo(addr);
        const int sa = accept(listener, nullptr, nullptr);
        b = connectTo(addr);
        const int sb = accept(listener, nullptr, nullptr);
        thread = std::thread([this, sa, sb] {
            pthread_setname_np(pthread_self(), "RawRelay");
            forward(sa, sb);
        });
    }
    ~RawRelay()
    {
        stop = true;
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
        thread.join();
        ::close(a);
        ::close(b);
        ::close(listener);
    }
    static int connectTo(sockaddr_in addr)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        return fd;
    }
    void forward(int sa, int sb)
    {
        int on = 1;
        setsockopt(sa, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        setsockopt(sb, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::vector<uint8_t> buffer;
        while (!stop) {
            pollfd p[2] = { { sa, POLLIN, 0 }, { sb, POLLIN, 0 } };
            if (poll(p, 2, 10) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                uint32_t length = 0;
                if (!readAll(p[i].fd, &length, sizeof(length)))
                    return;
                buffer.resize(sizeof(length) + length);
                std::memcpy(buffer.data(), &length, sizeof(length));
                if (!readAll(p[i].fd, buffer.data() + sizeof(length), length))
                    return;
                if (!writeAll(i == 0 ? sb : sa, buffer.data(), buffer.size()))
                    return;
            }
        }
        ::close(sa);
        ::close(sb);
    }
    static bool sendMessage(int fd, const std::vector<uint8_t>& message)
    {
        const uint32_t length = uint32_t(message.size());
        return writeAll(fd, &length, sizeof(length)) && writeAll(fd, message.data(), message.size());
    }
    static bool receiveMessage(int fd, std::vector<uint8_t>& message)
    {
        uint32_t length = 0;
        if (!readAll(fd, &length, sizeof(length)))
            return false;
        message.resize(length);
        return readAll(fd, message.data(), length);
    }
};

void RawThroughput(benchmark::State& state)
{
    RawRelay relay;
    std::vector<uint8_t> message(size_t(state.range(0)), 'm');
    std::vector<uint8_t> in;
    int inFlight = 0;
    SchedCounters sched;
    sched.threads[1] = nullptr;
    sched.threads[2] = "RawRelay";
    sched.start();
    for (auto _ : state) {
        if (inFlight >= kWindow) {
            RawRelay::receiveMessage(relay.b, in);
            --inFlight;
        }
        RawRelay::sendMessage(relay.a, message);
        ++inFlight;
    }
    for (; inFlight > 0; --inFlight)
        RawRelay::receiveMessage(relay.b, in);
    sched.report(state, double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawThroughput)->Arg(64)->Arg(4096)->UseRealTime()->Iterations(10000);

void RawRoundTrip(benchmark::State& state)
{
    RawRelay relay;
    std::vector<uint8_t> message(size_t(state.range(0)), 'r');
    std::vector<uint8_t> in;
    for (auto _ : state) {
        RawRelay::sendMessage(relay.a, message);
        RawRelay::receiveMessage(relay.b, in);
        RawRelay::sendMessage(relay.b, in);
        RawRelay::receiveMessage(relay.a, in);
    }
}
BENCHMARK(RawRoundTrip)->Arg(64)->Arg(4096)->UseRealTime()->Iterations(10000);

// --- many players ---

// CPU time (user + system, in clock ticks) of this process's threads named `name`.
uint64_t threadTicks(const char* name)
{
    uint64_t total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        std::ifstream(dir + "/comm") >> comm;
        if (comm != name)
            continue;
        std::ifstream stat(dir + "/stat");
        std::string line;
        std::getline(stat, line);
        // fields after the closing parenthesis of the name: state is field 3, utime 14, stime 15
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        uint64_t utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        total += utime + stime;
    }
    closedir(tasks);
    return total;
}

void ManyPlayers(benchmark::State& state)
{
    constexpr int kServers = 8;
    constexpr int kPerServer = 8;
    constexpr int kRate = 100; // messages a second per player
    std::vector<std::unique_ptr<NetTCP>> servers;
    std::vector<std::unique_ptr<NetTCP>> players;
    for (int s = 0; s < kServers; ++s) {
        servers.push_back(std::make_unique<NetTCP>());
        servers.back()->init();
        const uint16_t port = freePort();
        if (servers.back()->createServer(port, "bench") != 0) {
            state.SkipWithError("no server");
            return;
        }
        for (int c = 0; c < kPerServer; ++c) {
            players.push_back(std::make_unique<NetTCP>());
            players.back()->init();
            if (players.back()->connectTo("127.0.0.1", port, "p" + string(std::to_string(c).c_str()), "bench") != 0) {
                state.SkipWithError("no login");
                return;
            }
        }
    }
    std::vector<char> message(64, 'x');
    uint64_t sent = 0;
    double seconds = 0;
    uint64_t ticks = 0;
    for (auto _ : state) {
        const uint64_t before = threadTicks("NetTCPServer");
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < kRate * 3; ++step) { // three seconds
            for (auto& player : players) {
                if (player->sendData(message.data(), int(message.size())) == 0)
                    ++sent;
                for (;;) {
                    void* data = nullptr;
                    uint32_t size = 0;
                    const int id = player->receiveData(&data, &size);
                    if (data)
                        player->freeData(data);
                    if (id == 0)
                        break;
                }
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (step + 1)));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ticks += threadTicks("NetTCPServer") - before;
    }
    const double cpuSeconds = double(ticks) / double(sysconf(_SC_CLK_TCK));
    state.counters["messages_per_s"] = double(sent) / seconds;
    state.counters["server_cpu_us_per_message"] = sent ? cpuSeconds * 1e6 / double(sent) : 0;
    state.counters["server_cpu_percent"] = 100.0 * cpuSeconds / seconds;
    for (auto& player : players)
        player->close();
    for (auto& server : servers)
        server->close();
}
BENCHMARK(ManyPlayers)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
