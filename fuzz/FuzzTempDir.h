// Where the fuzz targets keep the files they make: a folder of the run's own in the temporary folder
// the environment names (TMPDIR, else /tmp), made at first use and removed with everything in it
// (archives, their journals, documents) when the process ends, however it ends. libFuzzer stops on
// a finding, a timeout or an interrupt with _Exit, which runs no exit handler, so the removal is
// left to a watcher started with the folder: a shell outside the run's process group (an interrupt
// typed at the terminal or sent by `timeout` to the group does not reach it) that waits for the end
// of a pipe only the run holds open, and removes the folder once the run is gone.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace TvzFuzz {

namespace detail {

// A plain array: the exit handler runs after the static strings are gone.
inline char g_tempDir[4096] = {};

inline void removeTempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_tempDir, ignored);
}

// Starts the watcher of g_tempDir; false when it could not be started.
inline bool watchTempDir()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The reading end becomes the watcher's input; it holds nothing else of the run's.
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char shell[] = "/bin/sh", flag[] = "-c", name[] = "tvz-fuzz-tempdir";
    char script[] = "trap '' INT TERM HUP; while read -r _; do :; done; rm -rf -- \"$1\"";
    char* argv[] = { shell, flag, script, name, g_tempDir, nullptr };
    pid_t watcher = 0;
    const int refused = posix_spawn(&watcher, shell, &actions, &attributes, argv, environ);
    const bool started = refused == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[0]);
    // The writing end stays open, unwritten, until the run ends; no child the run starts inherits it.
    if (!started) {
        close(ends[1]);
        errno = refused; // posix_spawn reports its failure instead of setting errno
    }
    return started;
}

} // namespace detail

// The run's folder.
inline const char* tempDir()
{
    if (!detail::g_tempDir[0]) {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(detail::g_tempDir, sizeof(detail::g_tempDir), "%s/tvz-fuzz-XXXXXX",
            base && *base ? base : "/tmp");
        if (!mkdtemp(detail::g_tempDir)) {
            std::perror("fuzz target: no temporary folder");
            std::abort();
        }
        if (!detail::watchTempDir())
            std::perror("fuzz target: the temporary folder is removed only at a normal exit");
        std::atexit(detail::removeTempDir);
    }
    return detail::g_tempDir;
}

// The path of `name` in the run's folder.
inline std::string tempFile(const std::string& name) { return std::string(tempDir()) + "/" + name; }

// While it lives, the run's folder is the working folder: what an input names by a relative path
// (the archives a map refers to) is looked for and made there, never beside the corpus. Back in the
// folder the run started in afterwards, where libFuzzer reads and writes its own files between inputs.
class InTempDir
{
public:
    InTempDir()
        : m_start(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_start < 0 || ::chdir(tempDir()) != 0) {
            std::perror("fuzz target: cannot work in the temporary folder");
            std::abort();
        }
    }
    ~InTempDir()
    {
        if (::fchdir(m_start) != 0) {
            std::perror("fuzz target: cannot return to the starting folder");
            std::abort();
        }
        ::close(m_start);
    }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

private:
    int m_start;
};

// For a target whose inputs run in the run's folder (InTempDir): a finding written while an input
// runs (a crash, a timeout, running out of memory) would land in the folder that is removed at the
// end. Called from LLVMFuzzerInitialize, before libFuzzer reads its flags, this makes the findings'
// paths absolute, in the folder the run started in unless the flags name another.
inline void keepFindingsInStartFolder(int* argc, char*** argv)
{
    char start[4096];
    if (!::getcwd(start, sizeof(start)))
        return;
    const std::string prefixFlag = "-artifact_prefix=", exactFlag = "-exact_artifact_path=";
    std::vector<std::string> made;
    bool prefixed = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        for (const std::string& flag : { prefixFlag, exactFlag }) {
            if (i > 0 && arg.rfind(flag, 0) == 0) {
                prefixed |= flag == prefixFlag;
                const std::string value = arg.substr(flag.size());
                if (value.empty() ? flag == prefixFlag : value[0] != '/')
                    arg = flag + start + "/" + value;
            }
        }
        made.push_back(arg);
    }
    if (!prefixed)
        made.push_back(prefixFlag + start + "/");
    // libFuzzer keeps the arguments for the whole run.
    static std::vector<std::string> texts;
    static std::vector<char*> args;
    texts = std::move(made);
    args.clear();
    for (std::string& text : texts)
        args.push_back(text.data());
    args.push_back(nullptr);
    *argc = int(texts.size());
    *argv = args.data();
}

} // namespace TvzFuzz
