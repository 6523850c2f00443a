// Where the chunks of a RIFF file lie, for tests that cut or rewrite the WAVs libsndfile writes.
// Header-only: the platform layer's own tests share this folder but not the engine.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace TvzTest {

// The offset and size of the first chunk `id` names (its body); -1 when there is none.
inline std::pair<long, long> riffChunk(const std::vector<uint8_t>& wav, const char* id)
{
    for (size_t at = 12; at + 8 <= wav.size();) {
        const long size = long(wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t(wav[at + 7]) << 24);
        if (memcmp(&wav[at], id, 4) == 0)
            return { long(at + 8), size };
        at += 8 + size_t(size + (size & 1));
    }
    return { -1, 0 };
}

} // namespace TvzTest
