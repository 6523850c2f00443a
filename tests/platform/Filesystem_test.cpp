#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> glob(const std::string& dir, const char* pattern, SDL_GlobFlags flags = 0)
{
    int count = -1;
    char** list = SDL_GlobDirectory(dir.c_str(), pattern, flags, &count);
    EXPECT_NE(list, nullptr) << SDL_GetError();
    std::vector<std::string> entries;
    if (!list)
        return entries;
    for (int i = 0; list[i]; ++i)
        entries.emplace_back(list[i]);
    EXPECT_EQ(count, int(entries.size()));
    SDL_free(list); // one block holds the array and the strings
    return entries;
}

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

    std::filesystem::create_directory(tree.dir.file("empty"));
    EXPECT_TRUE(SDL_RemovePath(tree.dir.file("empty").c_str()));
    EXPECT_FALSE(std::filesystem::exists(tree.dir.file("empty")));
    EXPECT_FALSE(SDL_RemovePath(nullptr));
    EXPECT_FALSE(SDL_RemovePath(""));
}

TEST(PlatformFilesystem, CreateDirectoryMakesParentsAndPathInfoTellsKinds)
{
    TvzTest::TempDir dir;
    const std::string nested = dir.file("x/y/z");
    ASSERT_TRUE(SDL_CreateDirectory(nested.c_str())) << SDL_GetError();
    EXPECT_TRUE(SDL_CreateDirectory((nested + "/").c_str())); // existing is fine
    TvzTest::writeFile(dir.file("x/file"), "12345");
    EXPECT_FALSE(SDL_CreateDirectory(dir.file("x/file/below").c_str()));

    SDL_PathInfo info;
    ASSERT_TRUE(SDL_GetPathInfo(nested.c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_DIRECTORY);
    ASSERT_TRUE(SDL_GetPathInfo(dir.file("x/file").c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_FILE);
    EXPECT_EQ(info.size, 5u);
    EXPECT_GT(info.modify_time, SDL_Time(1000000000) * 1000000000); // nanoseconds, after 2001
    EXPECT_FALSE(SDL_GetPathInfo(dir.file("missing").c_str(), &info));
    EXPECT_EQ(info.type, SDL_PATHTYPE_NONE);
}

TEST(PlatformFilesystem, EnumerateAndBasePath)
{
    Tree tree;
    std::vector<std::string> names;
    auto collect = [](void* userdata, const char* dirname, const char* fname) {
        auto& out = *static_cast<std::vector<std::string>*>(userdata);
        out.push_back(std::string(dirname) + "|" + fname);
        return SDL_ENUM_CONTINUE;
    };
    ASSERT_TRUE(SDL_EnumerateDirectory(tree.dir.file("sub").c_str(), collect, &names));
    std::sort(names.begin(), names.end());
    const std::string prefix = tree.dir.file("sub") + "/|";
    EXPECT_EQ(names, (std::vector<std::string> { prefix + "c.log", prefix + "deeper" }));

    const char* base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::string(base).back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(base));
}

} // namespace
