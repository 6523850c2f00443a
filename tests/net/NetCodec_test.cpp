// The packet codec without sockets: size rules, AES-CTR, sequencers, proofs and keys, tampering
// and replays.
#include "net/NetTCPPrivate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tolvanex;
using NetCodec::DataNet;

namespace {

// Default wire constants shared by every test below; scrambleKey is the key that both the encoder
// and the decoder apply to the wire bytes.
const NetTCP::WireConstants& kWire = NetConst::kDefaultWire;

// Turns each pair of hex digits into one byte; a final odd digit is ignored.
std::vector<uint8_t> hex(const char* text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

TEST(NetCodec, SizeRulesFollowTheMessageIds)
{
    struct Case {
        int id;
        uint32_t size;
        bool ok;
    };
    // NM_LOGIN takes exactly 24 bytes, NM_INFO takes 0, 112 or 896 (8 × 112) but not 113 or 1008
    // (9 × 112), NM_DATA takes up to 4194304, NM_REJECT takes only 0, NM_JOINED takes exactly 16,
    // and the ids 0, 69, 138 and 255 are refused whatever their size.
    const Case cases[] = {
        { NM_LOGIN, 24, true },
        { NM_LOGIN, 23, false },
        { NM_INFO, 0, true },
        { NM_INFO, 112, true },
        { NM_INFO, 896, true },
        { NM_INFO, 113, false },
        { NM_INFO, 1008, false },
        { NM_DATA, 4194304, true },
        { NM_DATA, 4194305, false },
        { NM_DATA_SEND, 0, true },
        { NM_REJECT, 0, true },
        { NM_REJECT, 1, false },
        { NM_ACCEPT, 8, true },
        { NM_CHALLENGE, 7, false },
        { NM_JOINED, 0, false },
        { NM_JOINED, 16, true },
        { NM_JOINED, 17, false },
        { NM_QUIT, 0, true },
        { NM_PING, 0, true },
        { NM_KILL, 4, false },
        { NM_INVALID, 100, true },
        { 0, 0, false },
        { 69, 1, false },
        { 138, 0, false },
        { 255, 0, false },
    };
    for (const Case& c : cases) {
        DataNet dn {};
        dn.id = uint8_t(c.id);
        dn.size = c.size;
        EXPECT_EQ(NetCodec::validateDataNetSize(&dn), c.ok) << "id " << c.id << " size " << c.size;
    }
    EXPECT_FALSE(NetCodec::validateDataNetSize(nullptr));
}

TEST(NetCodec, CounterModeMatchesTheStandardVectors)
{
    // NIST SP 800-38A F.5.1: AES-128-CTR; the initial block f0..ff carries across a byte boundary.
    NetCodec::SessionCryptoState session {};
    // The state is filled by hand so the cipher runs on the NIST key. The base is stored
    // little-endian in bytes 0..7 and word0 in bytes 8..15, which gives the initial block f0 f1
    // ... ff.
    session.ready = 1;
    const std::vector<uint8_t> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    std::memcpy(session.keyA, key.data(), 16);
    session.counterBaseA = 0xf7f6f5f4f3f2f1f0ull;
    const uint64_t word0 = 0xfffefdfcfbfaf9f8ull;
    std::vector<uint8_t> data = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::vector<uint8_t> plain = data;
    ASSERT_TRUE(NetCodec::applyAESCTRToPayload(data.data(), data.size(), session, true, word0));
    EXPECT_EQ(data,
        hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
            "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"));
    // Applying the same key stream a second time restores the plain text, because counter mode is
    // its own inverse.
    ASSERT_TRUE(NetCodec::applyAESCTRToPayload(data.data(), data.size(), session, true, word0));
    EXPECT_EQ(data, plain);

    // The counter counts big-endian with byte 15 lowest: 0x00ffff becomes 0x010000, and sixteen
    // 0xff bytes wrap to all zeros.
    uint8_t counter[16] = {};
    counter[15] = 0xff;
    counter[14] = 0xff;
    NetCodec::incrementAESCounter(counter);
    EXPECT_EQ(counter[13], 1);
    EXPECT_EQ(counter[14], 0);
    EXPECT_EQ(counter[15], 0);
    std::memset(counter, 0xff, sizeof(counter));
    NetCodec::incrementAESCounter(counter);
    for (uint8_t b : counter)
        EXPECT_EQ(b, 0);
}

// The key stream block by block, apart from the codec: each counter block enciphered alone.
std::vector<uint8_t> referenceKeyStream(const uint8_t key[16], uint64_t base, uint64_t word0, size_t size)
{
    // Lays out the counter block as the codec does, enciphers each block alone with AES-128-ECB
    // without padding, and cuts the stream to size. It borrows the codec's increment, which the
    // test above checks on its own.
    uint8_t counter[16];
    for (int i = 0; i < 8; ++i) {
        counter[i] = uint8_t(base >> (8 * i));
        counter[8 + i] = uint8_t(word0 >> (8 * i));
    }
    std::vector<uint8_t> stream;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    while (stream.size() < size) {
        uint8_t block[16];
        int produced = 0;
        EVP_EncryptUpdate(ctx, block, &produced, counter, 16);
        stream.insert(stream.end(), block, block + 16);
        NetCodec::incrementAESCounter(counter);
    }
    EVP_CIPHER_CTX_free(ctx);
    stream.resize(size);
    return stream;
}

TEST(NetCodec, ASessionsCipherMatchesTheBlockCounterAcrossPackets)
{
    // initSessionCrypto derives keys and counter bases for both directions: keyA and counterBaseA
    // for client to server, keyB and counterBaseB for the way back.
    NetCodec::SessionCryptoState session;
    NetCodec::initSessionCrypto(session, NF_AES_CRYPT, "pw", 2, 7, 9, "alice", kWire);
    NetCodec::SessionCipher cipher;
    ASSERT_TRUE(NetCodec::prepareSessionCipher(cipher, session));
    ASSERT_NE(cipher.contexts[0], nullptr);
    ASSERT_NE(cipher.contexts[1], nullptr);
    // One context serves packet after packet: each starts from its own block, whatever the size
    // of the packet before (partial blocks included), and the counter carries through all 16
    // bytes: word0 fills the low half, so its high bytes count first.
    struct Case {
        uint64_t word0;
        size_t size;
    };
    // In 0xff00000000000000 the 0xff lands in byte 15, so the first block boundary already
    // carries, and the 300 blocks that follow keep carrying.
    const Case cases[] = {
        { 0x0000000000000001ull, 5 },
        { 0x00000000000000ffull, 33 }, // carries at the first block
        { 0xff00000000000000ull, 16 * 300 + 7 },
        { 0xffffffff00000000ull, 17 }, // a carry across 32 bits
        { 0xffffffffffffffffull, 64 }, // into the base's half
        { 0x0123456789abcdefull, 1 },
        { 0x0123456789abcdefull, 4096 },
    };
    for (bool clientToServer : { true, false }) {
        const uint8_t* key = clientToServer ? session.keyA : session.keyB;
        const uint64_t base = clientToServer ? session.counterBaseA : session.counterBaseB;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.word0 << " size " << std::dec << c.size);
            std::vector<uint8_t> plain(c.size);
            for (size_t i = 0; i < plain.size(); ++i)
                plain[i] = uint8_t(i * 13 + 1);
            std::vector<uint8_t> shared = plain;
            // Passing the prepared cipher reuses its context, while the call without it builds its
            // own. Both results must equal the reference key stream XORed with the plain bytes.
            ASSERT_TRUE(NetCodec::applyAESCTRToPayload(
                shared.data(), shared.size(), session, clientToServer, c.word0, &cipher));
            std::vector<uint8_t> own = plain;
            ASSERT_TRUE(NetCodec::applyAESCTRToPayload(own.data(), own.size(), session, clientToServer, c.word0));
            const std::vector<uint8_t> stream = referenceKeyStream(key, base, c.word0, c.size);
            std::vector<uint8_t> expected = plain;
            for (size_t i = 0; i < expected.size(); ++i)
                expected[i] ^= stream[i];
            EXPECT_EQ(shared, expected);
            EXPECT_EQ(own, expected);
        }
    }
    // Releasing sets both contexts to null. Preparing again for a session without NF_AES_CRYPT
    // succeeds and creates no context.
    NetCodec::releaseSessionCipher(cipher);
    EXPECT_EQ(cipher.contexts[0], nullptr);
    EXPECT_EQ(cipher.contexts[1], nullptr);

    // an unencrypted session has nothing to prepare
    NetCodec::initSessionCrypto(session, 0, "pw", 2, 7, 9, "alice", kWire);
    ASSERT_TRUE(NetCodec::prepareSessionCipher(cipher, session));
    EXPECT_EQ(cipher.contexts[0], nullptr);
}

TEST(NetCodec, BothEndsOfASessionAgree)
{
    // Both ends share one seed but take opposite roles. The client's send stream must equal the
    // server's receive stream and the other way round, while the two directions must differ at
    // least once in 1000 draws.
    NetCodec::Sequencer clientTx, clientRx, serverTx, serverRx;
    NetCodec::seedSequencers(clientTx, clientRx, 0xdeadbeef, false, kWire);
    NetCodec::seedSequencers(serverTx, serverRx, 0xdeadbeef, true, kWire);
    bool differ = false;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t up = NetCodec::pcgNext(clientTx);
        const uint32_t down = NetCodec::pcgNext(serverTx);
        ASSERT_EQ(up, NetCodec::pcgNext(serverRx));
        ASSERT_EQ(down, NetCodec::pcgNext(clientRx));
        differ |= up != down;
    }
    EXPECT_TRUE(differ);

    NetCodec::SessionCryptoState a, b;
    NetCodec::initSessionCrypto(a, NF_AES_CRYPT, "pw", 2, 1, 2, "alice", kWire);
    NetCodec::initSessionCrypto(b, NF_AES_CRYPT, "pw", 2, 1, 2, "alice", kWire);
    // The whole structure compares equal byte for byte, so the derivation is deterministic across
    // every byte. The two directions still get different keys.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(a.ready, 1);
    EXPECT_NE(std::memcmp(a.keyA, a.keyB, 16), 0);
    NetCodec::initSessionCrypto(b, 0, "pw", 2, 1, 2, "alice", kWire);
    EXPECT_EQ(b.ready, 0);
}

TEST(NetCodec, EveryInputChangesTheProofAndTheKeys)
{
    const std::string pw64(64, 'p');
    std::string pw64b = pw64;
    pw64b[63] = 'q';
    struct Input {
        std::string password;
        uint32_t challenge;
        uint32_t nonce;
        const char* name;
    };
    // Each variant changes one input of the base: the last password character, the challenge, the
    // name, or an empty password.
    const Input base { pw64, 7, 9, "bob" };
    const Input variants[]
        = { { pw64b, 7, 9, "bob" }, { pw64, 8, 9, "bob" }, { pw64, 7, 9, "bob2" }, { "", 7, 9, "bob" } };
    auto proof = [](const Input& in) {
        return NetCodec::buildLoginProof(in.password.data(), in.password.size(), in.challenge, in.name);
    };
    auto keys = [](const Input& in) {
        NetCodec::SessionCryptoState s;
        NetCodec::initSessionCrypto(
            s, NF_AES_CRYPT, in.password.data(), in.password.size(), in.challenge, in.nonce, in.name, kWire);
        return std::vector<uint8_t>(s.keyA, s.keyA + 16);
    };
    for (const Input& v : variants) {
        EXPECT_NE(proof(v), proof(base)) << v.password.size() << " " << v.challenge << " " << v.name;
        EXPECT_NE(keys(v), keys(base));
    }
    Input otherNonce = base;
    otherNonce.nonce = 10;
    // The nonce changes the keys only, since buildLoginProof does not take it.
    EXPECT_NE(keys(otherNonce), keys(base));
    // characters past the 64th are not part of the password
    Input longer = base;
    longer.password += "tail";
    EXPECT_EQ(proof(longer), proof(base));
}

// Encodes as the client does and decodes as the server does, over plain bytes.
struct Link {
    // The client and server sequencers are seeded from the same value in opposite roles. One
    // session state serves both ends because equal inputs derive an identical state.
    explicit Link(bool encrypt)
    {
        NetCodec::seedSequencers(clientTx, clientRx, 42, false, kWire);
        NetCodec::seedSequencers(serverTx, serverRx, 42, true, kWire);
        NetCodec::initSessionCrypto(session, encrypt ? uint32_t(NF_AES_CRYPT) : 0u, "pw", 2, 3, 42, "c", kWire);
    }
    std::vector<uint8_t> encode(uint8_t id, const std::string& text)
    {
        DataNet dn {};
        dn.id = id;
        dn.size = uint32_t(text.size());
        dn.payload = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
        // The buffer is the 24-byte header plus the payload. The session is passed only when
        // ready, so a plain link encodes with no cipher.
        std::vector<uint8_t> wire(NetConst::kHeaderBytes + text.size());
        EXPECT_TRUE(NetCodec::encodeDataNet(
            dn, &clientTx, session.ready ? &session : nullptr, true, kWire.scrambleKey, wire.data()));
        return wire;
    }
    // 0 with the payload, or the refusal code (-2049 for a refused header).
    int decode(std::vector<uint8_t> wire, std::string* out = nullptr)
    {
        NetCodec::scramble(wire.data(), wire.size(), kWire.scrambleKey);
        DataNet dn {};
        NetCodec::readHeader(wire.data(), dn);
        // The declared size must pass the size rules and match the bytes that actually arrived, as
        // a reader would check before openDataNet.
        if (!NetCodec::validateDataNetSize(&dn) || dn.size != wire.size() - NetConst::kHeaderBytes)
            return NR_HEADER_NOT_RECEIVED;
        dn.payload = dn.size ? wire.data() + NetConst::kHeaderBytes : nullptr;
        const int rc = NetCodec::openDataNet(dn, &serverRx, session.ready ? &session : nullptr, true);
        // openDataNet works in place, so after a 0 result the payload bytes are already the plain
        // text even on an encrypted link.
        if (rc == 0 && out)
            out->assign(reinterpret_cast<char*>(dn.payload), dn.size);
        return rc;
    }
    NetCodec::Sequencer clientTx, clientRx, serverTx, serverRx;
    NetCodec::SessionCryptoState session;
};

TEST(NetCodec, MessagesRoundTripPlainAndEncrypted)
{
    for (bool encrypt : { false, true }) {
        SCOPED_TRACE(encrypt ? "encrypted" : "plain");
        Link link(encrypt);
        const std::string text = "the same words twice";
        const std::vector<uint8_t> first = link.encode(NM_DATA_SEND, text);
        const std::vector<uint8_t> second = link.encode(NM_DATA_SEND, text);
        EXPECT_NE(first, second); // successive sequencer values change hash and (encrypted) ciphertext
        std::vector<uint8_t> unscrambled = first;
        NetCodec::scramble(unscrambled.data(), unscrambled.size(), kWire.scrambleKey);
        // After unscrambling, the payload starts at byte 24, right after the header. It equals the
        // text there only when the link does not encrypt.
        const bool clearOnWire = std::memcmp(unscrambled.data() + 24, text.data(), text.size()) == 0;
        EXPECT_EQ(clearOnWire, !encrypt);
        std::string got;
        EXPECT_EQ(link.decode(first, &got), 0);
        EXPECT_EQ(got, text);
        EXPECT_EQ(link.decode(second, &got), 0);
        EXPECT_EQ(got, text);
    }
}

TEST(NetCodec, AnyFlippedBitIsRefused)
{
    for (bool encrypt : { false, true }) {
        Link link(encrypt);
        const std::vector<uint8_t> wire = link.encode(NM_DATA_SEND, "payload!");
        const NetCodec::Sequencer before = link.serverRx;
        for (size_t bit = 0; bit < wire.size() * 8; ++bit) {
            std::vector<uint8_t> bad = wire;
            bad[bit / 8] ^= uint8_t(1u << (bit % 8));
            const int rc = link.decode(bad);
            EXPECT_TRUE(rc == NR_HASH_MISMATCH || rc == NR_HEADER_NOT_RECEIVED || rc == NR_SEQUENCER_MISMATCH)
                << "bit " << bit << " gave " << rc;
            // A refused message must leave the server's receive sequencer untouched, which is why
            // the unaltered wire still decodes afterwards.
            ASSERT_EQ(std::memcmp(&before, &link.serverRx, sizeof(before)), 0) << "bit " << bit;
        }
        EXPECT_EQ(link.decode(wire), 0);
    }
}

TEST(NetCodec, ReplaysAreRefusedAndTheNextMessageStillPasses)
{
    Link link(true);
    const std::vector<uint8_t> first = link.encode(NM_DATA_CHECK, "one");
    const std::vector<uint8_t> second = link.encode(NM_DATA_CHECK, "two");
    ASSERT_EQ(link.decode(first), 0);
    // Accepting the first message advanced the receive sequencer, so the same bytes no longer
    // match. Since the refusal consumed nothing, the second message still matches.
    EXPECT_EQ(link.decode(first), NR_SEQUENCER_MISMATCH);
    std::string got;
    EXPECT_EQ(link.decode(second, &got), 0);
    EXPECT_EQ(got, "two");
    // system messages carry no sequencer value and are not checked against it
    EXPECT_EQ(link.decode(link.encode(NM_QUIT, "")), 0);
}

// Feeds `count` bytes of `wire` (from `from` on) to the reader at tick `now`; the reader's result.
int feed(NetTCP::PIMPL::RxAssembly& assembly, const std::vector<uint8_t>& wire, size_t from, size_t count, uint64_t now,
    bool loginOnly = false)
{
    // assemblyTarget says where the next bytes go and how many the reader wants; the test copies
    // count bytes there and reports them with the tick.
    uint8_t* target = nullptr;
    const size_t want = NetCodec::assemblyTarget(assembly, target);
    EXPECT_LE(count, want);
    if (target)
        std::memcpy(target, wire.data() + from, count);
    return NetCodec::assemblyTook(assembly, count, loginOnly, kWire.scrambleKey, now);
}

std::vector<uint8_t> scrambledHeader(uint8_t id, uint32_t size)
{
    // Produces a header exactly as it arrives from the wire: written, then scrambled with the
    // default key.
    DataNet dn {};
    dn.id = id;
    dn.size = size;
    std::vector<uint8_t> out(NetConst::kHeaderBytes);
    NetCodec::writeHeader(dn, out.data());
    NetCodec::scramble(out.data(), out.size(), kWire.scrambleKey);
    return out;
}

TEST(NetCodec, ThePacketReaderKeepsItsDeadlines)
{
    constexpr int kStall = 1000;
    struct Step {
        uint64_t at; // tick of the piece
        size_t bytes; // 0: no piece, only the deadline is asked
        bool expired; // after this step
    };
    struct Case {
        const char* label;
        uint32_t size; // payload declared in the header
        std::vector<Step> steps;
    };
    // the payload of 32,000 bytes earns 1,000 ms on top of the stall time
    const Case cases[] = {
        { "nothing read never expires", 0, { { 0, 0, false }, { 100000, 0, false } } },
        { "a header byte, then silence", 0, { { 10, 1, false }, { 1010, 0, false }, { 1011, 0, true } } },
        { "a header in pieces, each within the stall time but not whole within it", 0,
            { { 10, 8, false }, { 900, 8, false }, { 1010, 0, false }, { 1011, 0, true } } },
        { "a whole header, then a payload that keeps coming slowly", 32000,
            { { 0, 24, false }, { 900, 8000, false }, { 1800, 8000, false }, { 2000, 0, false }, { 2001, 0, true } } },
        { "a payload stalled after the header", 32000, { { 0, 24, false }, { 1000, 0, false }, { 1001, 0, true } } },
    };
    // With a stall of 1000, steady pieces do not extend the whole-message limit. Case four expires
    // at 2001 (0 + 1000 + 1000) though its last piece came at 1800. Case five, silent since its
    // header at 0, expires at 1001, and the header case with pieces at 10 and 900 expires at 1011.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> wire = scrambledHeader(NM_DATA_SEND, c.size);
        wire.resize(wire.size() + c.size);
        NetTCP::PIMPL::RxAssembly assembly {};
        size_t offset = 0;
        for (const Step& step : c.steps) {
            if (step.bytes > 0) {
                ASSERT_EQ(feed(assembly, wire, offset, step.bytes, step.at), 0);
                offset += step.bytes;
            }
            EXPECT_EQ(NetCodec::assemblyExpired(assembly, step.at, kStall), step.expired) << step.at;
        }
        // Clears the assembly, including any payload buffer that an accepted header allocated.
        NetTCP::PIMPL::resetAssembly(assembly);
    }
}

TEST(NetCodec, BeforeALoginOnlyALoginHeaderIsTaken)
{
    struct Case {
        uint8_t id;
        uint32_t size;
        int result;
    };
    const Case cases[] = {
        { NM_LOGIN, 24, 0 },
        { NM_LOGIN, 23, NR_HEADER_NOT_RECEIVED },
        { NM_INFO, 0, NR_HEADER_NOT_RECEIVED },
        { NM_INVALID, NetConst::kMaxPayload, NR_HEADER_NOT_RECEIVED }, // no payload is allocated for it
        { NM_DATA_SEND, 16, NR_HEADER_NOT_RECEIVED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.id));
        const std::vector<uint8_t> wire = scrambledHeader(c.id, c.size);
        NetTCP::PIMPL::RxAssembly assembly {};
        // Before a login only NM_LOGIN with size 24 is taken. An accepted header allocates the
        // payload; a refused one leaves it null.
        EXPECT_EQ(feed(assembly, wire, 0, wire.size(), 1, true), c.result);
        EXPECT_EQ(assembly.dn.payload != nullptr, c.result == 0);
        NetTCP::PIMPL::resetAssembly(assembly);
    }
}

TEST(NetCodec, ReceivedClientRecordsAreTerminated)
{
    NetTCP::ClientInfo info;
    // Filling with 'A' removes every terminator. Afterwards the name reads 15 characters and the
    // address text 63, so each field's last byte becomes its terminator.
    std::memset(&info, 'A', sizeof(info));
    NetCodec::terminateClientInfo(info);
    EXPECT_EQ(std::strlen(info.name), 15u);
    EXPECT_EQ(NetAddress::formatIPAddress(info.address).size(), 63u);
}

} // namespace

TEST(NetTCPCodes, KeepTheirDocumentedNumbers)
{
    // Games compare results with these numbers; a renumbered name must not go unnoticed.
    struct Code {
        int value;
        int number;
    };
    // Link::decode returns the -2049 of NR_HEADER_NOT_RECEIVED itself, so the table also pins that
    // test's contract.
    const Code codes[] = {
        { NR_OK, 0 },
        { NR_NOT_INITIALIZED, -1 },
        { NR_ALREADY_INITIALIZED, -2 },
        { NR_ABORTED, -3 },
        { NR_CONNECT_FAILED, -4 },
        { NR_NO_CLIENT, -11 },
        { NR_SERVER_RUNNING, -12 },
        { NR_CLIENT_CONNECTED, -13 },
        { NR_BAD_PORT, -14 },
        { NR_OUT_OF_MEMORY, -15 },
        { NR_NO_DATA, -16 },
        { NR_BAD_NAME, -20 },
        { NR_DUPLICATED_NAME, -22 },
        { NR_SERVER_FULL, -23 },
        { NR_WRONG_PASSWORD, -24 },
        { NR_LOGIN_DISABLED, -25 },
        { NR_BAD_ARGUMENT, -26 },
        { NR_NOT_ALLOWED, -27 },
        { NR_QUEUE_FULL, -30 },
        { NR_THREAD_FAILED, -31 },
        { NR_LOGIN_FAILED, -100 },
        { NR_HASH_MISMATCH, -512 },
        { NR_SEQUENCER_MISMATCH, -1024 },
        { NR_SESSION_EXPIRED, -1025 },
        { NR_LIBRARY_FAILED, -2048 },
        { NR_HEADER_NOT_RECEIVED, -2049 },
        { NR_PAYLOAD_NOT_RECEIVED, -2050 },
        { NR_WRITE_FAILED, -2051 },
        { NR_HOST_NOT_RESOLVED, -4096 },
        { NR_SOCKET_NOT_CREATED, -4097 },
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.number) << "renumbered: " << c.value;
}
