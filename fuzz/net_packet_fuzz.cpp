// Feeds a byte stream to the packet reader as a receiver meets it: header, size rules, payload,
// decryption, hash and sequencer checks, then the fields a game reads from client lists and names.
// The first byte chooses the mode: bit 0 clear reads the bytes as they are (the seeds in
// fuzz/corpus/net_packet are whole packets with the right hash and sequencer values); bit 0 set rebuilds
// each packet's hash and sequencer value from its fields first, so that every input reaches the
// checks behind the hash.
#include "net/NetTCPPrivate.h"

#include <cstring>
#include <vector>

using namespace Tolvanex;

namespace {

void readClientList(const NetCodec::DataNet& dn)
{
    NetTCP::ClientInfo list[NetConst::kMaxClients] = {};
    std::memcpy(list, dn.payload, dn.size);
    for (NetTCP::ClientInfo& info : list) {
        NetCodec::terminateClientInfo(info);
        (void)NetAddress::formatIPAddress(info.address);
        (void)std::strlen(info.name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool rebuild = (data[0] & 1) != 0;
    const NetTCP::WireConstants& wire = NetConst::kDefaultWire;
    NetCodec::SessionCryptoState session;
    NetCodec::initSessionCrypto(session, NF_AES_CRYPT, "secret", 6, 0x1234u, 0x5678u, "fuzz", wire);
    NetCodec::Sequencer clientTx, clientRx, serverTx, serverRx;
    NetCodec::seedSequencers(clientTx, clientRx, 0x5678u, false, wire);
    NetCodec::seedSequencers(serverTx, serverRx, 0x5678u, true, wire);

    size_t offset = 1;
    while (size - offset >= NetConst::kHeaderBytes) {
        uint8_t header[NetConst::kHeaderBytes];
        std::memcpy(header, data + offset, sizeof(header));
        NetCodec::scramble(header, sizeof(header), wire.scrambleKey);
        NetCodec::DataNet dn {};
        NetCodec::readHeader(header, dn);
        if (!NetCodec::validateDataNetSize(&dn) || size - offset - NetConst::kHeaderBytes < dn.size)
            break;
        std::vector<uint8_t> payload(
            data + offset + NetConst::kHeaderBytes, data + offset + NetConst::kHeaderBytes + dn.size);
        offset += NetConst::kHeaderBytes + dn.size;
        if (rebuild) {
            // the fields as a client would send them: right hash, next sequencer value, encrypted
            NetCodec::DataNet out = dn;
            out.payload = payload.empty() ? nullptr : payload.data();
            std::vector<uint8_t> wireBytes(NetConst::kHeaderBytes + payload.size());
            NetCodec::Sequencer tx = clientTx;
            if (!NetCodec::encodeDataNet(out, &tx, &session, true, wire.scrambleKey, wireBytes.data()))
                continue;
            clientTx = tx;
            NetCodec::scramble(wireBytes.data(), wireBytes.size(), wire.scrambleKey);
            NetCodec::readHeader(wireBytes.data(), dn);
            payload.assign(wireBytes.begin() + NetConst::kHeaderBytes, wireBytes.end());
        } else {
            NetCodec::scramble(payload.data(), payload.size(), wire.scrambleKey);
        }
        dn.payload = payload.empty() ? nullptr : payload.data();
        if (NetCodec::openDataNet(dn, &serverRx, &session, true) == 0 && dn.id == NM_INFO)
            readClientList(dn);
    }
    // address texts as SDL3_net might report them
    char text[96] = {};
    std::memcpy(text, data, size < sizeof(text) - 1 ? size : sizeof(text) - 1);
    NetTCP::NetIPAddress address;
    if (NetAddress::parseTextAddress(text, address))
        (void)NetAddress::scoreAddressCandidate(address);
    return 0;
}
