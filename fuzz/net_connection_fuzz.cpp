// Feeds byte streams to the reader a server keeps for each connection, in pieces and at times the
// input chooses: first as a pending login (only a 24-byte NM_LOGIN may pass), then, once a login
// passed, as a logged-in client whose packets are checked against its session. Each step is one
// control byte (low 6 bits: the piece size - 1; high 2 bits: how far the clock moves, 0 to 1.5 s)
// followed by the piece. The reader must never read past a piece, keep a packet beyond its
// deadlines or leak a payload, whatever arrives.
#include "net/NetTCPPrivate.h"

#include <cstring>

using namespace Tolvanex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kStallMs = 1000;
    const NetTCP::WireConstants& wire = NetConst::kDefaultWire;
    NetCodec::SessionCryptoState session;
    NetCodec::initSessionCrypto(session, NF_AES_CRYPT, "secret", 6, 0x1234u, 0x5678u, "fuzz", wire);
    NetCodec::Sequencer tx, rx;
    NetCodec::seedSequencers(tx, rx, 0x5678u, true, wire);
    NetTCP::PIMPL::UsedValues used {};

    NetTCP::PIMPL::RxAssembly assembly {};
    bool loggedIn = false;
    uint64_t now = 1;
    size_t i = 0;
    bool open = true;
    while (open && i < size) {
        const uint8_t control = data[i++];
        size_t piece = size_t(control & 0x3f) + 1;
        now += uint64_t(control >> 6) * 500;
        if (NetCodec::assemblyExpired(assembly, now, kStallMs))
            break; // the server drops the connection
        while (open && piece > 0 && i < size) {
            uint8_t* target = nullptr;
            const size_t want = NetCodec::assemblyTarget(assembly, target);
            size_t n = want < piece ? want : piece;
            n = n < size - i ? n : size - i;
            if (n > 0 && target)
                std::memcpy(target, data + i, n);
            i += n;
            piece -= n;
            if (NetCodec::assemblyTook(assembly, n, !loggedIn, wire.scrambleKey, now) != 0) {
                open = false;
                break;
            }
            uint8_t* unused = nullptr;
            if (NetCodec::assemblyTarget(assembly, unused) != 0)
                continue;
            NetCodec::DataNet dn = assembly.dn;
            std::memset(&assembly, 0, sizeof(assembly));
            if (dn.payload)
                NetCodec::scramble(dn.payload, dn.size, wire.scrambleKey);
            if (!loggedIn) {
                loggedIn = dn.id == NM_LOGIN && dn.size == NetConst::kLoginBytes;
                open = loggedIn;
            } else {
                NetCodec::Sequencer next = rx;
                const uint32_t expected = NetCodec::pcgNext(next);
                const bool repeat = !NetCodec::isSystemId(dn.id) && NetCodec::usedContains(used, expected);
                open = !repeat && NetCodec::openDataNet(dn, &rx, &session, true) == 0;
                if (open && !NetCodec::isSystemId(dn.id))
                    open = NetCodec::usedInsert(used, expected);
            }
            CMem::free(dn.payload);
        }
    }
    CMem::free(assembly.dn.payload);
    NetCodec::usedFree(used);
    return 0;
}
