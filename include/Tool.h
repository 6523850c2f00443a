// The tool box: seeded random generators, checksums and hashes, small codecs, and the file, path and
// string helpers the whole engine uses. One instance belongs to the engine object (Main::ITool()).
#pragma once
#include "Base.h"

#include <cstddef>
#include <cstdint>

namespace Tolvanex {

// The buttons of a message box (combinable bits); each answers with its own value.
enum eMsgBoxButton : int {
    MBB_OK = 1, // "OK", shortcut o
    MBB_CANCEL = 2, // "Cancel", shortcut c
    MBB_YES = 4, // "Yes", shortcut y
    MBB_NO = 8, // "No", shortcut n
};

// The icon of a message box; 0 none.
enum eToolMBT : int {
    TMBT_ERROR = 1,
    TMBT_WARNING = 2,
    TMBT_INFO = 4,
    TMBT_QUESTION = 8,
};

class TVZ_API Tool final : public Base
{
public:
    class PIMPL;

    // Seeds every generator from the clock. A failed allocation of the private state is fatal.
    Tool();
    ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    bool info(int mode) override;

    // --- Random generators -------------------------------------------------------------------
    // The complementary multiply-with-carry generator (lag 4096, multiplier 18705). The thread that
    // made the tool box (the game's) draws from the internal state; any other thread, such as the
    // network's server thread, draws from a second state of its own behind a lock, so the two never
    // race and the game's sequence stays reproducible. Seeding leaves the carry as it is.
    void randSeedMWC(unsigned seed);
    unsigned randMWC();
    // The next value scaled into [0, 1].
    double randRealMWC();

    // WELL512a. A null `state` (or `index`) means the internal one; a caller-held state is 16 words
    // plus an index. Seeding the internal state resets its index to 0; a caller's index is left as is.
    void randSeedWELL(unsigned seed, unsigned* state = nullptr);
    unsigned randWELL(unsigned* index = nullptr, unsigned* state = nullptr);
    double randRealWELL(unsigned* index = nullptr, unsigned* state = nullptr);

    // PCG32 (XSH RR). Null pointers mean the internal state and increment. The increment is always
    // odd: seeding makes it initSeq * 2 + 1.
    void randSeedPCG(unsigned long long initState, unsigned long long initSeq, unsigned long long* state = nullptr,
        unsigned long long* inc = nullptr);
    unsigned randPCG(unsigned long long* state = nullptr, unsigned long long* inc = nullptr);
    double randRealPCG();

    // --- Checksums and hashes ----------------------------------------------------------------
    // Continues the CRC-32 of zlib and IEEE 802.3: start with 0, pass each result on to chain blocks.
    unsigned CRC32(const void* data, size_t len, unsigned crc = 0);
    // The CRC-32 of a whole file; 0 when it cannot be opened or read.
    unsigned CRC32(const string& path);

    // XXH32, one-shot and streaming. xxHashInit returns null when no state can be allocated;
    // xxHashUpdate returns 0, or -1 for a failure or a null state; xxHashEnd frees the state.
    unsigned xxHash(const void* data, size_t len, unsigned seed);
    void* xxHashInit(unsigned seed);
    int xxHashUpdate(void* state, const void* data, size_t len);
    unsigned xxHashDigest(void* state);
    int xxHashEnd(void* state);

    // XXH3 64-bit with a seed, one-shot and streaming; the streaming digest equals the one-shot hash
    // of the concatenated data. xxHash3Init returns null on failure; xxHash3Update returns 0, or -1
    // for a failure or a null state.
    unsigned long long xxHash3(const void* data, size_t len, unsigned long long seed);
    void* xxHash3Init(unsigned long long seed);
    int xxHash3Update(void* state, const void* data, size_t len);
    unsigned long long xxHash3Digest(void* state);
    int xxHash3End(void* state);

    // --- Codecs ------------------------------------------------------------------------------
    // XORs every byte with `value` in place; 0.
    int XOR(void* data, size_t len, unsigned char value);
    // Standard Base64. With `clean` non-zero every character outside the alphabet (white space and
    // "=" included) is dropped first; without it decoding stops at the first such character. False
    // only for a character that looks like Base64 but is not in the alphabet.
    bool decodeBase64(const string& text, string& out, unsigned clean);
    // Inflates a whole zlib stream into `dst`; true when it ended within `dstCapacity` bytes (the
    // caller knows the decompressed length). Negative lengths are refused. `producedLen`, when given,
    // receives the bytes written, so a caller can tell a stream that ended short.
    bool decompressZlib(const void* src, int srcLen, void* dst, int dstCapacity, int* producedLen = nullptr);
    // Nearest whole number, halves away from zero.
    float round(float x);
    double round(double x);

    // --- Files and paths ---------------------------------------------------------------------
    // Paths use "/"; where a helper normalises, "\" is taken as "/" (the caller's string is kept).
    bool dirExists(const string& path);
    bool fileExists(const string& path); // any entry that is not a directory
    // Creates the directories of the part before the last "/" (mode 0700), parents included:
    // "logs/game.log" makes "logs", "a/b/" makes "a" and "a/b". True when they exist afterwards.
    bool dirCreate(const string& path);
    // Removes one entry (a file or an empty directory) or every entry of one directory that matches
    // a "*" / "?" pattern in the last part ("tmp/*.log"). True when every removal succeeded.
    bool fileRemove(const string& path);
    // The resolved absolute path of an existing entry; false (`out` unchanged) otherwise.
    bool fileGetAbsolutePath(const string& path, string& out);
    // The directory of the running executable.
    bool fileGetExePath(string& out);
    // The three answer false for an empty path and leave `out` unchanged then.
    // The normalised path before its last "/"; empty when it has none.
    bool fileGetDir(const string& path, string& out);
    // The text after the last "/" or "\", cut at its last "." ("dir/a.tar.gz" gives "a.tar").
    bool fileGetName(const string& path, string& out);
    // The text after the last "." of the whole path ("dir.d/file" gives "d/file"); empty without one.
    bool fileGetExtension(const string& path, string& out);
    // Byte-exact comparison of the text after the last "." with `ext` (given without the dot).
    bool fileCheckExtension(const string& path, const string& ext);
    // There is no file dialog: both answer false and leave `out` unchanged.
    bool fileOpenDialog(const string& title, const char* filter, string& out);
    bool fileSaveDialog(const string& title, const char* filter, string& out);

    // --- Strings -----------------------------------------------------------------------------
    // Bounded copy into `size` bytes, zero-filled after the text and always terminated. False, with
    // nothing written, for a null pointer, size 0 or an empty source.
    bool szCopy(char* dst, const char* src, size_t size);
    // The local date and time as "Thu Dec 10 17:53:11 2026".
    bool getDateStamp(string& out);
    bool strCompare(const string& a, const string& b); // case-insensitive (ASCII)
    bool strToLowerCase(string& s);
    bool strToUpperCase(string& s);
    // Appends the pieces of `text` between occurrences of `delim` ("a,,b" gives a, "", b). An empty
    // delimiter appends the whole text as one piece.
    bool strTovStr(string text, string delim, vector<string>& out);
    // Optional "-", then decimal digits up to the first other character; wraps on overflow.
    int strDecToInt(string s);
    // Hexadecimal after an optional "0x" or "#"; characters are not validated.
    int strHexToInt(string s);
    bool intToStrDec(int v, string& out);
    bool intToStrHex(int v, string& out); // lower case, no prefix, negatives as 32-bit two's complement
    // Writes every line followed by "\n"; false when the file cannot be opened.
    bool vStrToFile(const vector<string>& lines, const string& path);
    // Appends every line of the file (without its "\n"); false when the file cannot be opened.
    bool fileTovStr(vector<string>& lines, const string& path);

    // A message box on a GUI panel. With ttl 0 or less it is modal: it runs the frame loop until one
    // of its buttons is pressed (its value) or a quit is asked (2, and the quit event is queued again
    // for the game); 0 when it cannot wait (no button, or a screen that is not shown). A positive
    // ttl shows a notification that closes itself and returns 0 at once. panel -1 builds and closes
    // its own panel; a panel id fills the game's panel as it is; screen -1 keeps the attachment.
    int messageBox(
        const string& title, const string& text, eMsgBoxButton buttons, eToolMBT icon, int ttl, int panel, int screen);

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

} // namespace Tolvanex
