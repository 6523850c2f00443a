// Addresses as the network shows them: parsing SDL3_net's address texts into records, formatting,
// and choosing the machine's most useful local address.
#include "net/NetTCPPrivate.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace Tolvanex {
namespace NetAddress {

namespace {
// Eight 16-bit groups make one IPv6 address, and a parse succeeds only when all eight are filled.
constexpr int kGroups = 8;
constexpr size_t kGroupMaxChars = 15;
constexpr size_t kHostNameBytes = 256;

// Returns the value of one hex digit in either case, or -1 for any other character; every caller
// treats -1 as a rejection.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The whole field is zeroed first and at most sizeof(text)-1 characters are copied, so the stored
// text is always terminated and is cut short if the source is longer.
void storeText(NetIPAddress& out, const char* text)
{
    std::memset(out.text, 0, sizeof(out.text));
    std::memcpy(out.text, text, strnlen(text, sizeof(out.text) - 1));
}
} // namespace

// Accepts only four dotted decimal fields, each 0 to 255, with nothing else. On success it fills
// out as family 4 with the bytes in order and keeps the text. On any failure it leaves out
// untouched.
bool parseIPv4Address(const char* text, NetIPAddress& out)
{
    unsigned a, b, c, d;
    char extra;
    if (!text || std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4)
        return false;
    if (a > 255 || b > 255 || c > 255 || d > 255)
        return false;
    // sscanf skips blanks and takes signs; only digits and dots form an address
    for (const char* p = text; *p; ++p)
        if (!(*p >= '0' && *p <= '9') && *p != '.')
            return false;
    std::memset(&out, 0, sizeof(out));
    out.family = 4;
    out.bytes[0] = uint8_t(a);
    out.bytes[1] = uint8_t(b);
    out.bytes[2] = uint8_t(c);
    out.bytes[3] = uint8_t(d);
    storeText(out, text);
    return true;
}

bool parseIPv6Groups(const char* begin, const char* end, uint16_t* groups, int& count, int limit)
{
    count = 0;
    const char* p = begin;
    while (p < end) {
        if (count >= limit)
            return false;
        const char* stop = p;
        while (stop < end && *stop != ':')
            ++stop;
        const size_t length = size_t(stop - p);
        // A piece that is empty (two colons inside one part) or longer than 15 characters makes
        // the part invalid.
        if (length < 1 || length > kGroupMaxChars)
            return false;
        if (std::memchr(p, '.', length)) {
            // an embedded IPv4 address ends the part and stands for two groups
            if (stop != end || count > 6)
                return false;
            char ipv4[kGroupMaxChars + 1] = {};
            std::memcpy(ipv4, p, length);
            NetIPAddress v4 {};
            if (!parseIPv4Address(ipv4, v4))
                return false;
            groups[count++] = uint16_t(v4.bytes[0] << 8 | v4.bytes[1]);
            groups[count++] = uint16_t(v4.bytes[2] << 8 | v4.bytes[3]);
            return true;
        }
        // A plain group holds at most four hex digits, so value never exceeds 0xffff.
        if (length > 4)
            return false;
        unsigned value = 0;
        for (const char* q = p; q < stop; ++q) {
            const int digit = hexValue(*q);
            if (digit < 0)
                return false;
            value = value << 4 | unsigned(digit);
        }
        groups[count++] = uint16_t(value);
        if (stop == end)
            return true;
        p = stop + 1;
        if (p == end) // a single ':' before the end closes the part
            return true;
    }
    return true;
}

// Clears out first, so a failed parse leaves family 0. Tries IPv4 before IPv6. Anything from '%'
// onward is cut off and is not kept in the stored text.
bool parseTextAddress(const char* source, NetIPAddress& out)
{
    std::memset(&out, 0, sizeof(out));
    if (!source || !*source)
        return false;
    char text[sizeof(out.text)] = {};
    std::strncpy(text, source, sizeof(text) - 1);
    if (char* zone = std::strchr(text, '%'))
        *zone = '\0';
    if (parseIPv4Address(text, out))
        return true;
    if (!std::strchr(text, ':'))
        return false;
    uint16_t groups[kGroups] = {};
    const char* end = text + std::strlen(text);
    // The parts before and after "::" are parsed separately and placed at the two ends, with zeros
    // between. For example, "fe80::1" puts fe80 in groups[0] and 1 in groups[7].
    if (const char* gap = std::strstr(text, "::")) {
        if (std::strstr(gap + 2, "::"))
            return false;
        uint16_t before[kGroups], after[kGroups];
        int nBefore = 0, nAfter = 0;
        if (!parseIPv6Groups(text, gap, before, nBefore, kGroups)
            || !parseIPv6Groups(gap + 2, end, after, nAfter, kGroups) || nBefore + nAfter > kGroups - 1)
            return false;
        for (int i = 0; i < nBefore; ++i)
            groups[i] = before[i];
        for (int i = 0; i < nAfter; ++i)
            groups[kGroups - nAfter + i] = after[i];
    } else {
        int count = 0;
        if (!parseIPv6Groups(text, end, groups, count, kGroups) || count != kGroups)
            return false;
    }
    out.family = 6;
    for (int i = 0; i < kGroups; ++i) {
        // Each group is stored high byte first: 0xfe80 becomes the bytes fe and 80.
        out.bytes[2 * i] = uint8_t(groups[i] >> 8);
        out.bytes[2 * i + 1] = uint8_t(groups[i]);
    }
    storeText(out, text);
    return true;
}

// A null address, or one without text, leaves a zeroed family-0 record and returns false.
bool extractIPAddressFromAddress(NET_Address* address, NetIPAddress& out)
{
    std::memset(&out, 0, sizeof(out));
    const char* text = address ? NET_GetAddressString(address) : nullptr;
    return text && *text && parseTextAddress(text, out);
}

// Prefers the text kept at parse time. Without it, IPv4 falls back to the dotted bytes, and
// everything else, family 0 included, gives "N/A".
string formatIPAddress(const NetIPAddress& address)
{
    if (address.text[0] != '\0') {
        const size_t length = strnlen(address.text, sizeof(address.text));
        return string(address.text, length);
    }
    if (address.family == 4) {
        char text[16];
        std::snprintf(
            text, sizeof(text), "%u.%u.%u.%u", address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]);
        return text;
    }
    return "N/A";
}

// Returns 0 when the first group is empty (text starting with "::"), longer than four digits or
// not hex; such addresses then match neither prefix test below.
uint16_t parseLeadingIPv6Hextet(const char* text)
{
    if (!text)
        return 0;
    const char* stop = std::strchr(text, ':');
    const size_t length = stop ? size_t(stop - text) : std::strlen(text);
    if (length < 1 || length > 4)
        return 0;
    unsigned value = 0;
    for (size_t i = 0; i < length; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return 0;
        value = value << 4 | unsigned(digit);
    }
    return uint16_t(value);
}

bool isAddressLoopback(const NetIPAddress& address)
{
    // IPv6 loopback is matched on the stored text, so only the spelling "::1" counts.
    if (address.family == 6)
        return std::strcmp(address.text, "::1") == 0;
    return address.family == 4 && address.bytes[0] == 127;
}

bool isAddressLinkLocal(const NetIPAddress& address)
{
    if (address.family == 6)
        return (parseLeadingIPv6Hextet(address.text) & 0xffc0u) == 0xfe80u;
    return address.family == 4 && address.bytes[0] == 169 && address.bytes[1] == 254;
}

bool isAddressObviousVirtual(const NetIPAddress& address)
{
    // The mask keeps the top 7 bits, so leading groups fc00 through fdff count as virtual.
    if (address.family == 6)
        return (parseLeadingIPv6Hextet(address.text) & 0xfe00u) == 0xfc00u;
    if (address.family != 4)
        return false;
    const uint8_t* b = address.bytes;
    return (b[0] == 10 && b[1] == 0 && b[2] == 75) || (b[0] == 172 && b[1] >= 17 && b[1] <= 19)
        || (b[0] == 192 && b[1] == 168 && (b[2] == 56 || b[2] == 99));
}

int scoreAddressCandidate(const NetIPAddress& address)
{
    if (address.family == 0 || isAddressLoopback(address) || isAddressLinkLocal(address))
        return 0;
    return isAddressObviousVirtual(address) ? 1 : 2;
}

// The first candidate in list order that scores 2 wins, otherwise the first that scores 1. When
// none qualifies, a family-0 record is returned, which callers test.
NetIPAddress pickBestAddress(const NetIPAddress* candidates, int count)
{
    for (int wanted = 2; wanted >= 1; --wanted)
        for (int i = 0; i < count; ++i)
            if (scoreAddressCandidate(candidates[i]) == wanted)
                return candidates[i];
    return NetIPAddress {};
}

NetIPAddress getBestLocalAddress()
{
    int count = 0;
    NET_Address** list = NET_GetLocalAddresses(&count);
    if (!list)
        return NetIPAddress {};
    // count + 1 keeps the allocation size above zero for an empty list. Failed conversions are not
    // counted, so the next success overwrites the failed slot and converted[0, used) holds only
    // parsed records.
    NetIPAddress* converted = static_cast<NetIPAddress*>(CMem::alloc(sizeof(NetIPAddress) * size_t(count + 1), MM_NET));
    NetIPAddress best {};
    if (converted) {
        int used = 0;
        for (int i = 0; i < count; ++i)
            if (extractIPAddressFromAddress(list[i], converted[used]))
                ++used;
        best = pickBestAddress(converted, used);
        CMem::free(converted);
    }
    // The list is freed even when the allocation failed and the result stayed empty.
    NET_FreeLocalAddresses(list);
    return best;
}

bool isLoopbackHostString(const string& host)
{
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "::ffff:127.0.0.1";
}

string getLocalHostName()
{
    char name[kHostNameBytes] = {};
    // Passing one byte less keeps the buffer's last zero, so name stays terminated even if the
    // call truncates. A failure or an empty name gives "N/A".
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "N/A";
    return name;
}

} // namespace NetAddress
} // namespace Tolvanex
