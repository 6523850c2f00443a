// What choosing a session's nonce costs the server's thread at each login: nonces are drawn until
// both directions' sequencers repeat no value within the messages a session is promised.
// `ChooseNonce` times the choice itself (its table kept from one login to the next, as the server
// keeps it) and reports the draws per choice and the CPU time of the median and slowest choices; `RepeatCheck` times
// the check of one direction that holds no repeat (the most one check costs); `Login/<checked>` times a whole login on
// 127.0.0.1 (connection, challenge, proof, acceptance), with the nonce chosen (1) or handed in unchecked through the
// tests' hook (0).
#include "BenchSupport.h"
#include "NetTCP.h"
#include "net/NetTCPPrivate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace Tolvanex;

namespace {

uint32_t secureDraw(void*) { return netSecureRandom32(); }

// The calling thread's CPU time in ms: on a busy machine the wall clock mostly counts the waits for a core.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void ChooseNonce(benchmark::State& state)
{
    std::vector<uint32_t> table(NetConst::kRepeatTableSlots);
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    uint64_t tries = 0;
    uint32_t maxTries = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        const NetCodec::NonceChoice choice
            = NetCodec::chooseSessionNonce(NetConst::kDefaultWire, table.data(), secureDraw, nullptr);
        times.push_back(threadCpuMs() - start);
        benchmark::DoNotOptimize(choice);
        if (choice.messages != NetConst::kSessionMessagesGranted) {
            state.SkipWithError("no nonce kept clear of repeats");
            return;
        }
        tries += choice.tries;
        maxTries = std::max(maxTries, choice.tries);
    }
    std::sort(times.begin(), times.end());
    state.counters["tries"] = double(tries) / double(times.size());
    state.counters["max_tries"] = double(maxTries);
    state.counters["cpu_p50_ms"] = times[times.size() / 2];
    state.counters["cpu_p99_ms"] = times[times.size() * 99 / 100];
    state.counters["cpu_max_ms"] = times.back();
}
BENCHMARK(ChooseNonce)->Iterations(5000)->Unit(benchmark::kMillisecond);

void RepeatCheck(benchmark::State& state)
{
    std::vector<uint32_t> table(NetConst::kRepeatTableSlots);
    const NetCodec::NonceChoice choice
        = NetCodec::chooseSessionNonce(NetConst::kDefaultWire, table.data(), secureDraw, nullptr);
    NetCodec::Sequencer toClient, toServer;
    NetCodec::seedSequencers(toClient, toServer, choice.nonce, true, NetConst::kDefaultWire);
    for (auto _ : state)
        benchmark::DoNotOptimize(NetCodec::valuesBeforeRepeat(toClient, table.data()));
}
BENCHMARK(RepeatCheck)->Unit(benchmark::kMillisecond);

using BenchSupport::freePort;

void Login(benchmark::State& state)
{
    const bool checked = state.range(0) != 0;
    NetTCP server;
    NetTCP player;
    server.init();
    server.setListenAddress("127.0.0.1");
    const uint16_t port = freePort();
    if (server.createServer(port, "bench") != 0) {
        state.SkipWithError("no server");
        return;
    }
    NetTCP::ClientInfo* info = nullptr;
    for (auto _ : state) {
        if (!checked)
            server.impl().forcedNonce = uint64_t(1) << 32 | netSecureRandom32();
        player.init();
        const int rc = player.connectTo("127.0.0.1", port, "player", "bench");
        state.PauseTiming();
        if (rc != 0) {
            state.SkipWithError("login failed");
            break;
        }
        player.queryKillClient();
        player.close();
        // the name is free again once the server let the player go
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (server.getClientsInfo(&info) > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        state.ResumeTiming();
    }
    server.close();
}
BENCHMARK(Login)->Arg(0)->Arg(1)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
