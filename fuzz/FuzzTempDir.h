// Where the fuzz targets keep the files they make: a folder of the run's own in the temporary folder
// the environment names (TMPDIR, else /tmp), made at first use and removed with everything in it
// (archives, their journals, documents) when the process exits.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace TvzFuzz {

namespace detail {

// A plain array: the exit handler runs after the static strings are gone.
inline char g_tempDir[4096] = {};

inline void removeTempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_tempDir, ignored);
}

} // namespace detail

// The path of `name` in the run's folder.
inline std::string tempFile(const std::string& name)
{
    if (!detail::g_tempDir[0]) {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(detail::g_tempDir, sizeof(detail::g_tempDir), "%s/tvz-fuzz-XXXXXX",
            base && *base ? base : "/tmp");
        if (!mkdtemp(detail::g_tempDir)) {
            std::perror("fuzz target: no temporary folder");
            std::abort();
        }
        std::atexit(detail::removeTempDir);
    }
    return std::string(detail::g_tempDir) + "/" + name;
}

} // namespace TvzFuzz
