// Fuzzes the tool box's decoders of outside data (map tile data arrives as Base64, often zlib
// compressed): Base64 with and without cleaning, and zlib inflation into a bounded buffer, first of
// the raw input and then of what the Base64 decoding gave.
#include "Tool.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Tolvanex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tool* tool = new Tool();
    const string text(reinterpret_cast<const char*>(data), size);
    std::vector<unsigned char> out(4096);

    for (unsigned clean : { 0u, 1u }) {
        string decoded;
        if (tool->decodeBase64(text, decoded, clean) && decoded.size() > 3 * (size / 4 + 1))
            __builtin_trap(); // never more than three bytes per four characters
        tool->decompressZlib(decoded.data(), int(decoded.size()), out.data(), int(out.size()));
    }
    tool->decompressZlib(data, int(size), out.data(), int(out.size()));
    return 0;
}
