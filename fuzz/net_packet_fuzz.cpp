// Feeds a byte stream to the packet reader as a receiver meets it: header, size rules, payload,
// decryption, hash and sequencer checks, then the fields a game reads from client lists and names.
#include "net/NetTCPPrivate.h"

#include <cstring>
#include <vector>

using namespace Tolvanex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NetTCP::WireConstants& wire = NetConst::kDefaultWire;
    NetCodec::SessionCryptoState session;
    NetCodec::initSessionCrypto(session, NF_AES_CRYPT, "secret", 6, 0x1234u, 0x5678u, "fuzz", wire);
    NetCodec::Sequencer tx, rx;
    NetCodec::seedSequencers(tx, rx, 0x5678u, true, wire);

    size_t offset = 0;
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
        NetCodec::scramble(payload.data(), payload.size(), wire.scrambleKey);
        dn.payload = payload.empty() ? nullptr : payload.data();
        if (NetCodec::openDataNet(dn, &rx, &session, true) == 0) {
            if (dn.id == NM_INFO) {
                NetTCP::ClientInfo list[NetConst::kMaxClients] = {};
                std::memcpy(list, dn.payload, dn.size);
                for (NetTCP::ClientInfo& info : list) {
                    NetCodec::terminateClientInfo(info);
                    (void)NetAddress::formatIPAddress(info.address);
                    (void)std::strlen(info.name);
                }
            }
        }
        offset += NetConst::kHeaderBytes + dn.size;
    }
    // address texts as SDL3_net might report them
    char text[96] = {};
    std::memcpy(text, data, size < sizeof(text) - 1 ? size : sizeof(text) - 1);
    NetTCP::NetIPAddress address;
    if (NetAddress::parseTextAddress(text, address))
        (void)NetAddress::scoreAddressCandidate(address);
    return 0;
}
