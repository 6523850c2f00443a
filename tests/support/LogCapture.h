// Captures what a log writes: initialises it with a file output in a temporary folder and reads the
// file back.
// Header-only: the platform layer's own tests share this folder but not the engine.
#pragma once
#include "Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace TvzTest {

class LogCapture
{
public:
    // Initialises `log` (which must not be initialised yet) to write to a fresh file at `level`,
    // with `extraMode` bits added to LM_FILE and time stamps as asked.
    explicit LogCapture(Tolvanex::Log& log, Tolvanex::eLogLevel level = Tolvanex::LL_TRACE, int extraMode = 0,
        bool timeStamps = false)
        : m_path(m_dir.file("test.log"))
    {
        log.setTimeStamp(timeStamps);
        const bool initialised
            = log.init("tests", level, Tolvanex::eLogMode(Tolvanex::LM_FILE | extraMode), m_path.c_str());
        EXPECT_TRUE(initialised) << "the log was initialised before";
    }

    // Everything written to the file so far.
    std::string text() const { return readFile(m_path); }
    // The text after the start banner, which ends with its "Memory: ..." line and a blank line.
    std::string afterBanner() const
    {
        const std::string all = text();
        const size_t memory = all.find("Memory: ");
        if (memory == std::string::npos)
            return all;
        const size_t lineEnd = all.find('\n', memory);
        return lineEnd == std::string::npos || lineEnd + 2 > all.size() ? std::string() : all.substr(lineEnd + 2);
    }
    const std::string& path() const { return m_path; }

private:
    TempDir m_dir;
    std::string m_path;
};

// Counts the occurrences of `needle` in `haystack`.
inline int countOf(const std::string& haystack, const std::string& needle)
{
    int count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace TvzTest
