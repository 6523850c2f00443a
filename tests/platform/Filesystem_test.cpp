/*
 * Checks the platform filesystem calls against a scratch folder: globbing, removing paths, making
 * folders, path info, directory enumeration, the base path and the preference path. Most tests
 * build a Tree of six small files inside a TempDir, make the call, and check the result against
 * std::filesystem or an expected list. The preference-path tests steer the call through HOME and
 * XDG_DATA_HOME with ScopedEnv, which restores each variable when its scope ends. Each expected
 * failure is preceded by SDL_ClearError, so a non-empty error string shows that the failing call
 * set it.
 */
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Returns the names SDL_GlobDirectory gives for pattern under dir, in the order given, and checks
// that the reported count matches the null-terminated array; on a null result it records a test
// failure and returns an empty list.
std::vector<std::string> glob(const std::string& dir, const char* pattern, SDL_GlobFlags flags = 0)
{
    // Starting at -1 means a call that leaves count unset fails the count check.
    int count = -1;
    char** list = SDL_GlobDirectory(dir.c_str(), pattern, flags, &count);
    EXPECT_NE(list, nullptr) << SDL_GetError();
    std::vector<std::string> entries;
    if (!list)
        return entries;
    // The array ends at a null pointer; names are copied out before the block is freed below.
    for (int i = 0; list[i]; ++i)
        entries.emplace_back(list[i]);
    EXPECT_EQ(count, int(entries.size()));
    SDL_free(list); // one block holds the array and the strings
    return entries;
}

// Six files, two of them in nested folders, each holding its own relative path as content;
// create_directories first makes any missing parent, and for top-level files that parent is the
// root, which already exists.
struct Tree {
    TvzTest::TempDir dir;
    Tree()
    {
        for (const char* file : { "a.log", "b.log", "B.LOG", "notes.txt", "sub/c.log", "sub/deeper/d.log" }) {
            std::filesystem::create_directories((dir.path() / file).parent_path());
            TvzTest::writeFile(dir.file(file), file);
        }
    }
};

TEST(PlatformFilesystem, GlobWalksTheTreeAndStarsStopAtSlashes)
{
    Tree tree;
    using List = std::vector<std::string>;
    struct Case {
        const char* label;
        const char* pattern;
        SDL_GlobFlags flags;
        List expected;
    };
    // The lists are compared in order and are sorted byte-wise, so "B.LOG" comes before "a.log"; a
    // null pattern matches every entry, folders included, each named by its path relative to the
    // root.
    const Case cases[] = {
        { "top level only", "*.log", 0, { "a.log", "b.log" } },
        { "one level down", "sub/*.log", 0, { "sub/c.log" } },
        { "star per segment", "*/*/*.log", 0, { "sub/deeper/d.log" } },
        { "question mark", "?.log", 0, { "a.log", "b.log" } },
        { "question mark is not a slash", "sub?c.log", 0, {} },
        { "case-insensitive", "b.log", SDL_GLOB_CASEINSENSITIVE, { "B.LOG", "b.log" } },
        { "no match", "*.png", 0, {} },
        { "everything", nullptr, 0,
            { "B.LOG", "a.log", "b.log", "notes.txt", "sub", "sub/c.log", "sub/deeper", "sub/deeper/d.log" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(glob(tree.dir.path().string(), c.pattern, c.flags), c.expected);
    }
    // a trailing slash on the folder changes nothing
    EXPECT_EQ(glob(tree.dir.path().string() + "/", "*.txt"), List { "notes.txt" });
}

TEST(PlatformFilesystem, GlobOfAMissingFolderFails)
{
    TvzTest::TempDir dir;
    // count starts at 5 so the check below shows the failing call resets it to 0.
    int count = 5;
    SDL_ClearError();
    EXPECT_EQ(SDL_GlobDirectory(dir.file("none").c_str(), "*", 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_STRNE(SDL_GetError(), "");
    EXPECT_EQ(SDL_GlobDirectory(nullptr, "*", 0, &count), nullptr);
}

TEST(PlatformFilesystem, RemovePathTakesFilesAndEmptyFoldersOnly)
{
    Tree tree;
    EXPECT_TRUE(SDL_RemovePath(tree.dir.file("a.log").c_str()));
    EXPECT_FALSE(std::filesystem::exists(tree.dir.file("a.log")));
    EXPECT_TRUE(SDL_RemovePath(tree.dir.file("a.log").c_str())); // already gone counts as removed

    SDL_ClearError();
    EXPECT_FALSE(SDL_RemovePath(tree.dir.file("sub").c_str())); // not empty
    EXPECT_STRNE(SDL_GetError(), "");
    EXPECT_TRUE(std::filesystem::exists(tree.dir.file("sub/c.log")));

    // Unlike sub, an empty folder can be removed.
    std::filesystem::create_directory(tree.dir.file("empty"));
    EXPECT_TRUE(SDL_RemovePath(tree.dir.file("empty").c_str()));
    EXPECT_FALSE(std::filesystem::exists(tree.dir.file("empty")));
    // Null and empty paths are refused.
    EXPECT_FALSE(SDL_RemovePath(nullptr));
    EXPECT_FALSE(SDL_RemovePath(""));
}

TEST(PlatformFilesystem, CreateDirectoryMakesParentsAndPathInfoTellsKinds)
{
    TvzTest::TempDir dir;
    // Three levels are missing here, so success shows every missing parent is made.
    const std::string nested = dir.file("x/y/z");
    ASSERT_TRUE(SDL_CreateDirectory(nested.c_str())) << SDL_GetError();
    EXPECT_TRUE(SDL_CreateDirectory((nested + "/").c_str())); // existing is fine
    TvzTest::writeFile(dir.file("x/file"), "12345");
    // x/file is a regular file, so no folder can be made beneath it.
    EXPECT_FALSE(SDL_CreateDirectory(dir.file("x/file/below").c_str()));

    SDL_PathInfo info;
    ASSERT_TRUE(SDL_GetPathInfo(nested.c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_DIRECTORY);
    ASSERT_TRUE(SDL_GetPathInfo(dir.file("x/file").c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_FILE);
    EXPECT_EQ(info.size, 5u);
    EXPECT_GT(info.modify_time, SDL_Time(1000000000) * 1000000000); // nanoseconds, after 2001
    EXPECT_FALSE(SDL_GetPathInfo(dir.file("missing").c_str(), &info));
    // A failed lookup still sets the type to none.
    EXPECT_EQ(info.type, SDL_PATHTYPE_NONE);
}

TEST(PlatformFilesystem, EnumerateAndBasePath)
{
    Tree tree;
    std::vector<std::string> names;
    // Each entry is recorded as folder and name joined by "|"; the list is sorted afterwards so
    // the check does not depend on enumeration order.
    auto collect = [](void* userdata, const char* dirname, const char* fname) {
        auto& out = *static_cast<std::vector<std::string>*>(userdata);
        out.push_back(std::string(dirname) + "|" + fname);
        return SDL_ENUM_CONTINUE;
    };
    ASSERT_TRUE(SDL_EnumerateDirectory(tree.dir.file("sub").c_str(), collect, &names));
    std::sort(names.begin(), names.end());
    // The folder is reported with a trailing slash, so an entry reads as ".../sub/|c.log".
    const std::string prefix = tree.dir.file("sub") + "/|";
    EXPECT_EQ(names, (std::vector<std::string> { prefix + "c.log", prefix + "deeper" }));

    const char* base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::string(base).back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(base));
}

// Sets or unsets an environment variable for one scope, then puts back what was there.
class ScopedEnv
{
public:
    // Saves the current value, if any, before changing it; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it was unset before; copying is deleted
    // so only one destructor restores each variable.
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    // Empty when the variable was unset at construction.
    std::optional<std::string> m_old;
};

// Returns the permission, set-id and sticky bits of path, or 0 when stat fails, so a missing path
// never matches an expected mode.
mode_t permissions(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PlatformFilesystem, PrefPathIsMadePrivatelyUnderTheUsersDataFolder)
{
    TvzTest::TempDir dir;
    const std::string data = dir.file("data");
    const std::string home = dir.file("home");
    std::filesystem::create_directory(home);
    // home gets a known mode so the last check can show that an existing level is left alone.
    chmod(home.c_str(), 0755);
    struct Case {
        const char* label;
        const char* dataHome; // null: unset
        const char* org;
        const char* app;
        std::string expected; // "" for a refusal
    };
    // Two trailing slashes, which must not appear in the result.
    const std::string dataSlash = data + "//";
    // Cases run in order and share folders: the second reuses the first's folder, and the two HOME
    // cases make .local/share under home, which the checks after the loop inspect.
    const Case cases[] = {
        { "XDG_DATA_HOME, trailing slashes dropped", dataSlash.c_str(), "Org", "My Game", data + "/Org/My Game/" },
        { "the same folder again", data.c_str(), "Org", "My Game", data + "/Org/My Game/" },
        { "no org", data.c_str(), nullptr, "solo", data + "/solo/" },
        { "empty org", data.c_str(), "", "solo", data + "/solo/" },
        { "HOME without XDG_DATA_HOME", nullptr, "Org", "app", home + "/.local/share/Org/app/" },
        { "empty XDG_DATA_HOME counts as unset", "", "Org", "app2", home + "/.local/share/Org/app2/" },
        { "no app", data.c_str(), "Org", nullptr, "" },
    };
    // HOME stays set for the whole loop, while XDG_DATA_HOME is set per case and restored at the
    // end of each iteration.
    ScopedEnv homeEnv("HOME", home.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHome);
        SDL_ClearError();
        char* path = SDL_GetPrefPath(c.org, c.app);
        // An empty expected path marks a refusal, here for a null app.
        if (c.expected.empty()) {
            EXPECT_EQ(path, nullptr);
            EXPECT_STRNE(SDL_GetError(), "");
            continue;
        }
        ASSERT_NE(path, nullptr) << SDL_GetError();
        EXPECT_EQ(std::string(path), c.expected);
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_EQ(permissions(path), 0700u) << "another user may neither read nor plant files there";
        SDL_free(path);
    }
    EXPECT_EQ(permissions(data), 0700u) << "missing parents are private too";
    EXPECT_EQ(permissions(home + "/.local/share"), 0700u);
    EXPECT_EQ(permissions(home), 0755u) << "a level that existed keeps its mode";
}

TEST(PlatformFilesystem, PrefPathFailsWithoutAHomeOrWhereAFileIsInTheWay)
{
    TvzTest::TempDir dir;
    // A regular file in the root, used once as the org name and once as the app name under an
    // empty org.
    TvzTest::writeFile(dir.file("taken"), "x");
    const std::string data = dir.path().string();
    // HOME is unset for the whole test, so the first case has no folder to fall back on.
    ScopedEnv homeEnv("HOME", nullptr);
    struct Case {
        const char* label;
        const char* dataHome;
        const char* org;
        const char* app;
    };
    const Case cases[] = {
        { "neither XDG_DATA_HOME nor HOME", nullptr, "Org", "app" },
        { "a file where the org's folder goes", data.c_str(), "taken", "app" },
        { "a file where the app's folder goes", data.c_str(), "", "taken" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHome);
        SDL_ClearError();
        EXPECT_EQ(SDL_GetPrefPath(c.org, c.app), nullptr);
        EXPECT_STRNE(SDL_GetError(), "");
    }
    // The failed calls leave the file in the way untouched.
    EXPECT_EQ(TvzTest::readFile(dir.file("taken")), "x");
}

} // namespace
