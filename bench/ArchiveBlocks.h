// The blocks the archive benchmarks store and read: 1,000 blocks of 64 KiB of game-like content.
#pragma once
#include <random>
#include <string>
#include <vector>

namespace TvzBench {

constexpr int kBlocks = 1000;
constexpr size_t kBlockBytes = 64 * 1024;

// Runs of tile indexes with noise in between; zlib at level 2 keeps about 55% of it.
inline const std::vector<std::vector<char>>& blocks()
{
    static const std::vector<std::vector<char>> all = [] {
        std::mt19937 gen(1234);
        std::vector<std::vector<char>> made(kBlocks, std::vector<char>(kBlockBytes));
        for (auto& block : made) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = (i % 8 < 5) ? char('a' + (i / 64) % 16) : char(gen() & 0xFF);
        }
        return made;
    }();
    return all;
}

inline std::string blockName(int i) { return "levels/chunk-" + std::to_string(i); }

} // namespace TvzBench
