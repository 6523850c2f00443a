// Address records: parsing the texts SDL3_net reports, formatting, classification and the choice of
// the machine's best address.
#include "net/NetTCPPrivate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Tolvanex;

namespace {

// Parses the text and records a test failure naming it if refused, but still returns the record,
// so a refusal shows up as a failure here and not only as wrong fields later.
NetTCP::NetIPAddress parsed(const char* text)
{
    NetTCP::NetIPAddress a;
    EXPECT_TRUE(NetAddress::parseTextAddress(text, a)) << text;
    return a;
}

// Rebuilds the sixteen address bytes as eight big-endian groups, so bytes 0xfe, 0x80 give the
// group 0xfe80; it is only used on IPv6 records.
std::vector<uint16_t> groups(const NetTCP::NetIPAddress& a)
{
    std::vector<uint16_t> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(uint16_t(a.bytes[2 * i] << 8 | a.bytes[2 * i + 1]));
    return out;
}

TEST(NetAddress, ParsesIPv4AndIPv6Texts)
{
    const NetTCP::NetIPAddress v4 = parsed("192.168.1.20");
    EXPECT_EQ(v4.family, 4);
    EXPECT_EQ(std::vector<int>(v4.bytes, v4.bytes + 4), (std::vector<int> { 192, 168, 1, 20 }));
    EXPECT_STREQ(v4.text, "192.168.1.20");

    struct Case {
        const char* text;
        std::vector<uint16_t> groups;
        const char* stored;
    };
    // The zone suffix "%en0" is dropped from the stored text, a dotted tail fills the last two
    // groups (10.0 gives 0x0a00, 0.1 gives 0x0001), and the letter case of the input is kept in
    // the text.
    const Case cases[] = {
        { "fe80::1%en0", { 0xfe80, 0, 0, 0, 0, 0, 0, 1 }, "fe80::1" },
        { "::ffff:10.0.0.1", { 0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001 }, "::ffff:10.0.0.1" },
        { "::1", { 0, 0, 0, 0, 0, 0, 0, 1 }, "::1" },
        { "1:2:3:4:5:6:7:8", { 1, 2, 3, 4, 5, 6, 7, 8 }, "1:2:3:4:5:6:7:8" },
        { "2001:DB8::", { 0x2001, 0xdb8, 0, 0, 0, 0, 0, 0 }, "2001:DB8::" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NetTCP::NetIPAddress a = parsed(c.text);
        EXPECT_EQ(a.family, 6);
        EXPECT_EQ(groups(a), c.groups);
        EXPECT_STREQ(a.text, c.stored);
    }
}

TEST(NetAddress, RefusesMalformedTextsAndLeavesAnEmptyRecord)
{
    // Each text is refused for one reason: an octet above 255, too few parts, a stray or leading
    // character, two "::", nine groups, "::" beside eight groups, a five-digit group, too few
    // groups with no "::", a host name, or a dotted tail after seven groups.
    for (const char* text : { "192.168.1.256", "192.168.1", "192.168.1.2x", " 1.2.3.4", "1::2::3", "1:2:3:4:5:6:7:8:9",
             "1:2:3:4:5:6:7::8", "12345::1", "1:2:3", ":::", "g::1", "", "localhost", "1:2:3:4:5:6:7:1.2.3.4" }) {
        SCOPED_TRACE(text);
        NetTCP::NetIPAddress a;
        // Filling the record with 0x55 first shows that a refusal clears family and text rather
        // than leaving whatever was there.
        std::memset(&a, 0x55, sizeof(a));
        EXPECT_FALSE(NetAddress::parseTextAddress(text, a));
        EXPECT_EQ(a.family, 0);
        EXPECT_EQ(a.text[0], '\0');
    }
}

TEST(NetAddress, ClassifiesAndScoresAddresses)
{
    struct Case {
        const char* text;
        int score;
    };
    const Case cases[] = {
        { "127.0.0.1", 0 },
        { "::1", 0 },
        { "169.254.3.4", 0 },
        { "fe80::1%en0", 0 },
        { "febf::1", 0 },
        { "10.0.75.2", 1 },
        { "172.17.0.1", 1 },
        { "172.19.9.9", 1 },
        { "192.168.56.1", 1 },
        { "192.168.99.100", 1 },
        { "fd00::5", 1 },
        { "10.1.2.3", 2 },
        { "172.20.0.1", 2 },
        { "192.168.1.2", 2 },
        { "2001:db8::1", 2 },
        { "fec0::1", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetAddress::scoreAddressCandidate(parsed(c.text)), c.score);
    }
    // An empty record scores 0, and a leading group of five digits reads as 0.
    EXPECT_EQ(NetAddress::scoreAddressCandidate(NetTCP::NetIPAddress {}), 0);
    EXPECT_EQ(NetAddress::parseLeadingIPv6Hextet("fe80::1"), 0xfe80);
    EXPECT_EQ(NetAddress::parseLeadingIPv6Hextet("12345::1"), 0);
}

TEST(NetAddress, PicksTheFirstOfTheBestScore)
{
    const NetTCP::NetIPAddress all[] = { parsed("127.0.0.1"), parsed("192.168.56.1"), parsed("10.1.2.3") };
    // With three records the score-2 address wins; with two, the score-1 one; with only the
    // loopback (score 0), the result is an empty record.
    EXPECT_STREQ(NetAddress::pickBestAddress(all, 3).text, "10.1.2.3");
    EXPECT_STREQ(NetAddress::pickBestAddress(all, 2).text, "192.168.56.1");
    EXPECT_EQ(NetAddress::pickBestAddress(all, 1).family, 0);
}

TEST(NetAddress, FormatsRecordsAndKnowsLoopbackHosts)
{
    EXPECT_EQ(NetAddress::formatIPAddress(NetTCP::NetIPAddress {}), "N/A");
    NetTCP::NetIPAddress bare {};
    bare.family = 4;
    bare.bytes[0] = 10;
    bare.bytes[3] = 7;
    EXPECT_EQ(NetAddress::formatIPAddress(bare), "10.0.0.7");
    EXPECT_EQ(NetAddress::formatIPAddress(parsed("fe80::1%eth0")), "fe80::1");
    for (const char* host : { "localhost", "127.0.0.1", "::1", "::ffff:127.0.0.1" })
        EXPECT_TRUE(NetAddress::isLoopbackHostString(host)) << host;
    for (const char* host : { "LOCALHOST", "127.0.0.2", "", "localhost " })
        EXPECT_FALSE(NetAddress::isLoopbackHostString(host)) << host;
    EXPECT_FALSE(NetAddress::getLocalHostName().empty());
}

} // namespace
