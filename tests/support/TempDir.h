// A fresh temporary folder per test, removed with everything in it when the test ends.
#pragma once
#include <filesystem>
#include <string>

namespace TvzTest {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of `name` inside the folder, as a string.
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Whole-file helpers for checking bytes on disk.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// `n` bytes that compress badly, the same for the same seed.
std::string randomBytes(size_t n, unsigned seed);

} // namespace TvzTest
