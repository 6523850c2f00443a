// The report that NetTCP::info writes to the default log.
#include "net/NetTCPPrivate.h"

#include "Main.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstring>

namespace Tolvanex {

namespace {
constexpr int kSizeText = 32;
// Largest 32-bit signed value; pending byte counts above it are shown as this cap.
constexpr int64_t kPendingCap = 2147483647;

// Formats a byte count at construction, with one decimal or, when whole is set, none. It is used
// as a temporary whose text lasts until the log call ends.
struct Size {
    char text[kSizeText];
    Size(uint64_t bytes, bool whole = false)
    {
        Internal::getHumanReadableSize(long(bytes), text, sizeof(text), whole ? 0 : 1);
    }
};

// Comma-separated names of the two known feature bits, or "none" when neither is set.
string featureText(uint32_t bits)
{
    string text;
    if (bits & NF_DISABLE_LOGIN)
        text += "disable-login";
    if (bits & NF_AES_CRYPT)
        text += text.empty() ? "aes-crypt" : ", aes-crypt";
    return text.empty() ? string("none") : text;
}

// Returns the tick while holding threadLock, so the read cannot interleave with a writer holding
// that same lock.
uint64_t startTick(NetTCP::PIMPL& p, const uint64_t& tick)
{
    Internal::SpinGuard guard(p.threadLock); // set by the thread that started the worker
    return tick;
}

// Rounds to the nearest whole: 7 / 2 gives (7 + 1) / 2 = 4. A zero divisor gives 0, which covers
// zero uptime or no messages.
uint64_t roundedDiv(uint64_t a, uint64_t b) { return b == 0 ? 0 : (a + b / 2) / b; }

// Picks the rx or tx fields of one record, then prints counts, volume, throughput and averages;
// the error line differs per side.
void trafficLines(Log& log, const NetTCP::PIMPL::Stats& s, bool rxSide, uint64_t uptimeMs)
{
    const uint32_t system = rxSide ? s.rxSystem : s.txSystem;
    const uint32_t user = rxSide ? s.rxUser : s.txUser;
    const uint64_t total = rxSide ? s.rxBytes : s.txBytes;
    const uint64_t systemBytes = rxSide ? s.rxSystemBytes : s.txSystemBytes;
    const uint64_t userBytes = rxSide ? s.rxUserBytes : s.txUserBytes;
    log.msg(LL_INFO, "DataNets: System %u - User %u\n", system, user);
    // Throughput in bytes per second: 5000 bytes over 2000 ms gives 5000 × 1000 / 2000 = 2500.
    log.msg(LL_INFO, "Data volume: Total %s - Throughput %s/s\n", Size(total).text,
        Size(roundedDiv(total * 1000, uptimeMs)).text);
    log.msg(LL_INFO, "Average DataNet size: System %s - User %s\n", Size(roundedDiv(systemBytes, system)).text,
        Size(roundedDiv(userBytes, user)).text);
    if (rxSide)
        log.msg(LL_INFO, "Errors: Bad header %u - Bad data %u - Hash %u - Sequencer %u\n", s.rxBadHeader, s.rxBadData,
            s.rxHash, s.rxSequencer);
    else
        log.msg(
            LL_INFO, "Errors: Throttled %u - Limit %u - Send fail %u\n", s.txThrottled, s.txLimit, s.txSendFailures);
}
} // namespace

// Returns false when the interface is uninitialized or there is no default log. Otherwise it
// snapshots counters and configuration under their locks, then writes the client section and the
// server section, each only when that side's state is nonzero.
bool NetTCP::info(int)
{
    PIMPL& p = *m_priv;
    Log* log = Internal::defaultLog();
    if (!p.initialized || !log)
        return false;
    // the records hold fields of both counter locks (and the RX ring's): one consistent copy under all
    PIMPL::Stats counters[2];
    {
        Internal::SpinGuard rxRing(p.rxLock);
        Internal::SpinGuard rxGuard(p.rxStatsLock);
        Internal::SpinGuard txGuard(p.txStatsLock);
        std::memcpy(counters, p.stats, sizeof(counters));
    }
    // Both point at the same copied pair; each section indexes it with NN_CLIENT or NN_SERVER.
    const PIMPL::Stats* rxStats = counters;
    const PIMPL::Stats* txStats = counters;
    uint32_t featureBits, high, low;
    int32_t delay;
    {
        Internal::SpinGuard guard(p.configLock);
        featureBits = p.features;
        high = p.brakeHigh;
        low = p.brakeLow;
        delay = p.simDelayMs;
    }
    const uint64_t now = SDL_GetTicks();
    log->msg(LL_INFO, "\n[Network Interface] Info:\n");
    // The prefix and indent set here are undone by the popIndent and clearPrefix at the end, and
    // each pushIndent below is paired within its own section.
    log->setPrefix("|");
    log->pushIndent(2);
    bool wrote = false;
    if (p.clientState != 0) {
        wrote = true;
        const uint64_t uptime = now - startTick(p, p.clientStartTick);
        log->msg(LL_INFO, "- %s:\n", NetConst::kClientVersion);
        log->pushIndent(2);
        log->msg(LL_INFO, "Uptime %.2f s\n", double(uptime) / 1000.0);
        log->msg(LL_INFO, "Features: %s\n", featureText(p.clientSession.flags).c_str());
        log->msg(LL_INFO, "Simulated delay %d ms\n", delay);
        // The client's incoming queue figures are read together under rxLock so they describe one
        // moment.
        uint64_t queued, queuedPeak, handed;
        int32_t rxQueued, rxPeak, rxDropped;
        {
            Internal::SpinGuard guard(p.rxLock);
            queued = p.rx.bytes;
            queuedPeak = p.rx.peakBytes;
            handed = p.handedBytes;
            rxQueued = p.stats[NN_CLIENT].rxQueued;
            rxPeak = p.stats[NN_CLIENT].rxQueuedPeak;
            rxDropped = p.stats[NN_CLIENT].rxDropped;
        }
        log->msg(LL_INFO, "RX:\n");
        log->pushIndent(2);
        log->msg(LL_INFO, "Queued DataNets: Current %d - Peak %d/%d - Dropped %d\n", rxQueued, rxPeak,
            NetConst::kRingSlots, rxDropped);
        log->msg(LL_INFO, "Buffered data: Queue %s (peak %s) - Handed to app %s - Current DataNet %s (peak %s)\n",
            Size(queued).text, Size(queuedPeak, true).text, Size(handed).text, Size(p.rxCurrentSize[NN_CLIENT]).text,
            Size(p.rxPeakSize[NN_CLIENT], true).text);
        trafficLines(*log, rxStats[NN_CLIENT], true, uptime);
        log->popIndent();
        uint16_t txCount, txPeak;
        uint64_t txQueued, txQueuedPeak;
        {
            Internal::SpinGuard guard(p.clientTxLock);
            txCount = p.clientTx.count;
            txPeak = p.clientTx.peak;
            txQueued = p.clientTx.bytes;
            txQueuedPeak = p.clientTx.peakBytes;
        }
        uint64_t pendingSocket, pendingTotal;
        {
            Internal::SpinGuard guard(p.pendingWritesLock);
            pendingSocket = p.pendingSocket;
            pendingTotal = p.pendingTotal;
        }
        log->msg(LL_INFO, "TX:\n");
        log->pushIndent(2);
        log->msg(LL_INFO, "Queued DataNets: Current %u - Peak %u/%d\n", txCount, txPeak, NetConst::kRingSlots);
        log->msg(LL_INFO, "TX throttle: High %s - Low %s\n", Size(high).text, Size(low).text);
        log->msg(LL_INFO,
            "Buffered data: Queue %s (peak %s) - Socket pending %s - Total pending %s - Current DataNet %s (peak %s)\n",
            Size(txQueued).text, Size(txQueuedPeak, true).text,
            Size(uint64_t(std::min<int64_t>(int64_t(pendingSocket), kPendingCap))).text,
            Size(uint64_t(std::min<int64_t>(int64_t(pendingTotal), kPendingCap))).text,
            Size(p.txCurrentSize[NN_CLIENT]).text, Size(p.txPeakSize[NN_CLIENT], true).text);
        trafficLines(*log, txStats[NN_CLIENT], false, uptime);
        log->popIndent();
        log->popIndent();
    }
    if (p.serverState != 0) {
        if (wrote)
            log->msg(LL_INFO, "\n");
        wrote = true;
        const uint64_t uptime = now - startTick(p, p.serverStartTick);
        // Sum and maximum of each connected client's last latency, taken under clientListLock
        // together with the count used for the averages.
        int count;
        int64_t latencySum = 0;
        int32_t latencyMax = 0;
        {
            Internal::SpinGuard guard(p.clientListLock);
            count = p.clientCount;
            for (int i = 0; i < count; ++i) {
                const int32_t last = PIMPL::getClientLastLatency(p.clients[i]);
                latencySum += last;
                latencyMax = last > latencyMax ? last : latencyMax;
            }
        }
        log->msg(LL_INFO, "- %s:\n", NetConst::kServerVersion);
        log->pushIndent(2);
        log->msg(LL_INFO, "Uptime %.2f s\n", double(uptime) / 1000.0);
        log->msg(LL_INFO, "Features: %s\n", featureText(featureBits).c_str());
        log->msg(LL_INFO, "Connected clients: %d\n", count);
        // a server without clients reports zeros rather than dividing by none
        log->msg(LL_INFO, "Latency: Avg %d ms - Max %d ms\n", count ? int(latencySum / count) : 0, latencyMax);
        log->msg(LL_INFO, "RX:\n");
        log->pushIndent(2);
        log->msg(LL_INFO, "Buffered data: Current DataNet %s (peak %s)\n", Size(p.rxCurrentSize[NN_SERVER]).text,
            Size(p.rxPeakSize[NN_SERVER], true).text);
        trafficLines(*log, rxStats[NN_SERVER], true, uptime);
        log->popIndent();
        // Sums and maxima cover all kMaxClients TX rings, each read under its own lock, while the
        // averages divide by the connected count taken above and give 0 when there is none.
        uint64_t countSum = 0, countMax = 0, peakMax = 0, bytesSum = 0, bytesMax = 0, bytesPeak = 0;
        for (int i = 0; i < NetConst::kMaxClients; ++i) {
            Internal::SpinGuard guard(p.serverTxLocks[i]);
            const PIMPL::TxRing& ring = p.serverTx[i];
            countSum += ring.count;
            countMax = std::max<uint64_t>(countMax, ring.count);
            peakMax = std::max<uint64_t>(peakMax, ring.peak);
            bytesSum += ring.bytes;
            bytesMax = std::max(bytesMax, ring.bytes);
            bytesPeak = std::max(bytesPeak, ring.peakBytes);
        }
        log->msg(LL_INFO, "TX:\n");
        log->pushIndent(2);
        log->msg(LL_INFO, "Queued DataNets: Current avg %u - Current max %u - Peak max %u/%d\n",
            unsigned(count ? countSum / uint64_t(count) : 0), unsigned(countMax), unsigned(peakMax),
            NetConst::kRingSlots);
        log->msg(LL_INFO, "TX throttle: High %s - Low %s\n", Size(high).text, Size(low).text);
        log->msg(LL_INFO, "Buffered data: Queue avg %s - Queue max %s - Queue peak %s - Current DataNet %s (peak %s)\n",
            Size(count ? bytesSum / uint64_t(count) : 0).text, Size(bytesMax).text, Size(bytesPeak, true).text,
            Size(p.txCurrentSize[NN_SERVER]).text, Size(p.txPeakSize[NN_SERVER], true).text);
        trafficLines(*log, txStats[NN_SERVER], false, uptime);
        log->popIndent();
        log->popIndent();
    }
    // When neither side runs, a single line says so.
    if (!wrote)
        log->msg(LL_INFO, "- Nothing to display\n");
    log->popIndent();
    log->clearPrefix();
    return true;
}

} // namespace Tolvanex
