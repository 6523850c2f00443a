// What the tool box keeps from games: the generator states, the CRC table and the Base64 alphabet.
#pragma once
#include "Tool.h"
#include "core/Internal.h"
#include "core/ManagerPrivate.h"

#include <cstdint>
#include <thread>

namespace Tolvanex {

constexpr uint32_t kMWCLag = 4096;                 // words of state; the index wraps with kMWCLag - 1
constexpr uint64_t kMWCMultiplier = 18705;
constexpr uint32_t kMWCInitialCarry = 362436;
constexpr uint32_t kGoldenRatio32 = 0x9E3779B9u;   // the seeding rule's spread constant
constexpr uint32_t kWELLWords = 16;
constexpr uint64_t kPCGMultiplier = 6364136223846793005ull;
constexpr uint32_t kCRC32Polynomial = 0xEDB88320u;  // reflected IEEE 802.3
constexpr size_t kCRCFileBlock = 65536;
constexpr size_t kCRCSlices = 8; // table rows: the byte-wise table, then seven for eight bytes a step
// 2^-32 + 2^-64: scales a 32-bit value into [0, 1], reaching 1 for 0xFFFFFFFF.
constexpr double kRealScale = 2.3283064370807974e-10;
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One complementary multiply-with-carry generator.
struct MWCState {
    uint32_t q[kMWCLag] = {};
    uint32_t carry = kMWCInitialCarry;
    uint32_t index = kMWCLag - 1;

    void seed(uint32_t seed);
    uint32_t next();
};

// The seeding rule the MWC and WELL512 generators share: word 0 = seed, then two spread words, then
// each word from the three before it.
void fillSeedWords(uint32_t seed, uint32_t* words, uint32_t count);
uint32_t wellStep(uint32_t& index, uint32_t* state);
uint32_t pcgStep(unsigned long long& state, unsigned long long inc);

// Base64 decoded piece by piece, so that large data need not be held twice (a tile layer decodes
// straight into its grid). The rules of Tool::decodeBase64: with `clean` every byte outside the
// alphabet is passed over (the padding too), otherwise the first one ends the data; a short last
// group gives one byte fewer than it has characters. `values` is the tool box's table of the alphabet
// and must outlive the reader.
class Base64Reader
{
public:
    Base64Reader(const char* text, size_t length, bool clean, const int8_t* values);
    // Up to `room` further bytes into `out`; fewer only once the text is used up.
    size_t read(unsigned char* out, size_t room);
    // False once a character that looks like Base64 but is not in the alphabet ended the data.
    bool valid() const { return m_valid; }

private:
    const char* m_at;
    const char* m_end;
    const int8_t* m_values;
    bool m_clean;
    bool m_valid = true;
    uint32_t m_group = 0;
    unsigned m_collected = 0; // characters in m_group
    unsigned char m_held[3] = {}; // a decoded group that did not fit the last read
    unsigned m_heldFrom = 0, m_heldTo = 0;
};

class Tool::PIMPL final : public PIMPL_B
{
public:
    PIMPL();
    ~PIMPL() override;

    // The game's generator is used without a lock by the thread that made the tool box. Other threads
    // draw from `mwcShared` under `mwcSharedLock`, so they never touch the game's state.
    bool onOwnerThread() const { return std::this_thread::get_id() == ownerThread; }

    MWCState mwc;
    MWCState mwcShared;
    Internal::SpinC11 mwcSharedLock;
    std::thread::id ownerThread;

    uint32_t well[kWELLWords] = {};
    uint32_t wellIndex = 0;

    unsigned long long pcgState = 0;
    unsigned long long pcgInc = 1; // always odd

    // kCRCSlices rows of 256 entries, booked to the engine's module. Row 0 is the byte-wise table;
    // row k gives the CRC of a byte followed by k zero bytes, so eight bytes take one step.
    uint32_t* crcTable = nullptr;
    string base64Alphabet;
    int8_t base64Values[256];     // -1 for bytes outside the alphabet
};

} // namespace Tolvanex
