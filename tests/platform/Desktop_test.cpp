// Clipboard, message boxes and URLs on a headless machine.
#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_misc.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

struct Video {
    // The destructor quits all of SDL, so each test starts video afresh.
    Video() { EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    ~Video() { SDL_Quit(); }
};

TEST(PlatformDesktop, ClipboardRoundTrip)
{
    Video video;
    char* empty = SDL_GetClipboardText();
    ASSERT_NE(empty, nullptr); // "" rather than NULL, and still to be freed
    SDL_free(empty);

    // A string with non-ASCII UTF-8 bytes must come back byte for byte.
    ASSERT_TRUE(SDL_SetClipboardText("copy \xC3\xA9 this")) << SDL_GetError();
    EXPECT_TRUE(SDL_HasClipboardText());
    char* text = SDL_GetClipboardText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "copy \xC3\xA9 this");
    SDL_free(text);

    // Setting empty text leaves the clipboard reporting no text.
    ASSERT_TRUE(SDL_SetClipboardText(""));
    EXPECT_FALSE(SDL_HasClipboardText());
}

TEST(PlatformDesktop, HeadlessDialogsFailAtOnce)
{
    Video video;
    SDL_ClearError();
    EXPECT_FALSE(SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Title", "Message", nullptr));
    EXPECT_STRNE(SDL_GetError(), "");
    // A null message fails as well.
    EXPECT_FALSE(SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Title", nullptr, nullptr));

    SDL_ClearError();
    EXPECT_FALSE(SDL_OpenURL("https://example.invalid/readme.html"));
    EXPECT_STRNE(SDL_GetError(), "");
    // Null, empty and option-like strings are all refused.
    EXPECT_FALSE(SDL_OpenURL(nullptr));
    EXPECT_FALSE(SDL_OpenURL(""));
    EXPECT_FALSE(SDL_OpenURL("--help"));
}

// Sets an environment variable for one scope.
struct ScopedEnv {
    std::string name;
    std::string saved;
    // Whether the variable existed before, so that the destructor either restores the saved value
    // or unsets it.
    bool had;
    ScopedEnv(const char* key, const char* value)
        : name(key)
    {
        const char* old = getenv(key);
        had = old != nullptr;
        saved = old ? old : "";
        // A null value unsets the variable for the scope.
        if (value)
            setenv(key, value, 1);
        else
            unsetenv(key);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), saved.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// With a desktop, the URL reaches the handler as one argument, untouched by any shell.
TEST(PlatformDesktop, OpenUrlHandsTheUrlOverAsOneArgument)
{
    TvzTest::TempDir dir;
    const std::string handler = dir.file("xdg-open");
    const std::string out = dir.file("argv.txt");
    TvzTest::writeFile(handler,
        "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + out + ".tmp\"\nmv \"" + out + ".tmp\" \"" + out + "\"\n");
    // Makes the script executable so it can be run as the handler.
    chmod(handler.c_str(), 0700);
    // No driver override and a display set, with the temp directory first on PATH, so the script
    // there is the xdg-open that gets found.
    ScopedEnv noDriver("SDL_VIDEODRIVER", nullptr);
    ScopedEnv display("DISPLAY", ":0");
    ScopedEnv path("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str());

    // The space, semicolon and $() would split the URL or run commands if a shell read it.
    const std::string url = "https://example.invalid/a b;touch " + dir.file("pwned") + "&x=$(id)";
    ASSERT_TRUE(SDL_OpenURL(url.c_str())) << SDL_GetError();
    // the handler runs on its own; wait (bounded) for what it wrote
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Exactly one argument, equal to the whole URL, and no file made by the embedded touch.
    EXPECT_EQ(TvzTest::readFile(out), "1|" + url + "|");
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));

    // a missing handler is an error, not a silent success
    ScopedEnv emptyPath("PATH", dir.file("nothing-here").c_str());
    SDL_ClearError();
    EXPECT_FALSE(SDL_OpenURL("https://example.invalid/"));
    EXPECT_STRNE(SDL_GetError(), "");
}

} // namespace
