// The fuzz targets' scratch folder goes away however the run ends: at a normal exit, and also when
// the run stops as libFuzzer stops it on a finding, a timeout or an interrupt (_Exit, no exit
// handlers), is killed, or gets the interrupt a terminal sends to its whole process group.
#include "fuzz/FuzzTempDir.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Stop { Exit, QuickExit, Interrupt, Kill, GroupInterrupt };

// Runs a fuzz run's stand-in in a child that makes its scratch folder with a file in it, then stops
// as `stop` says; returns the folder's path.
std::string runAndStop(const std::string& tmpdir, Stop stop)
{
    int ends[2];
    if (pipe(ends) != 0)
        return "";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (stop == Stop::GroupInterrupt)
            setpgid(0, 0); // a group of its own, as a shell gives a job
        setenv("TMPDIR", tmpdir.c_str(), 1);
        const std::string file = TvzFuzz::tempFile("fuzz.cdc");
        std::ofstream(file) << "an archive and its journal";
        std::ofstream(file + "-journal") << "journal";
        const std::string dir = std::filesystem::path(file).parent_path().string();
        if (write(ends[1], dir.data(), dir.size()) != ssize_t(dir.size()))
            _exit(3);
        close(ends[1]);
        switch (stop) {
        case Stop::Exit:
            std::exit(0);
        case Stop::QuickExit:
            std::_Exit(1);
        case Stop::Interrupt:
            std::signal(SIGINT, SIG_DFL);
            raise(SIGINT);
            break;
        case Stop::Kill:
            raise(SIGKILL);
            break;
        case Stop::GroupInterrupt:
            std::signal(SIGINT, SIG_DFL);
            kill(0, SIGINT);
            break;
        }
        _exit(4);
    }
    close(ends[1]);
    std::string dir;
    char buffer[512];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        dir.append(buffer, size_t(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return dir;
}

bool goneWithin(const std::string& dir, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::filesystem::exists(dir)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(FuzzTempDir, TheScratchFolderGoesHoweverTheRunEnds)
{
    const struct {
        const char* label;
        Stop stop;
    } cases[] = {
        { "normal exit", Stop::Exit },
        { "_Exit, as libFuzzer stops on a finding, a timeout or an interrupt", Stop::QuickExit },
        { "interrupt", Stop::Interrupt },
        { "killed", Stop::Kill },
        { "interrupt to the whole process group", Stop::GroupInterrupt },
    };
    TvzTest::TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = runAndStop(tmp.path().string(), c.stop);
        ASSERT_FALSE(dir.empty());
        EXPECT_EQ(std::filesystem::path(dir).parent_path(), tmp.path());
        EXPECT_TRUE(goneWithin(dir, std::chrono::seconds(20))) << dir;
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(FuzzTempDir, FindingsOfInputsRunInTheScratchFolderGoWhereTheRunStarted)
{
    const std::string start = std::filesystem::current_path().string();
    const struct {
        const char* label;
        std::vector<std::string> given, expected;
    } cases[] = {
        { "no prefix", { "fuzz", "corpus" }, { "fuzz", "corpus", "-artifact_prefix=" + start + "/" } },
        { "empty prefix", { "fuzz", "-artifact_prefix=" }, { "fuzz", "-artifact_prefix=" + start + "/" } },
        { "relative prefix", { "fuzz", "-artifact_prefix=finds/", "corpus" },
            { "fuzz", "-artifact_prefix=" + start + "/finds/", "corpus" } },
        { "absolute prefix, relative exact path", { "fuzz", "-artifact_prefix=/finds/", "-exact_artifact_path=crash" },
            { "fuzz", "-artifact_prefix=/finds/", "-exact_artifact_path=" + start + "/crash" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> texts = c.given;
        std::vector<char*> given;
        for (std::string& text : texts)
            given.push_back(text.data());
        given.push_back(nullptr);
        int argc = int(c.given.size());
        char** argv = given.data();
        TvzFuzz::keepFindingsInStartFolder(&argc, &argv);
        ASSERT_EQ(argc, int(c.expected.size()));
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[i], c.expected[size_t(i)]);
        EXPECT_EQ(argv[argc], nullptr);
    }
}
