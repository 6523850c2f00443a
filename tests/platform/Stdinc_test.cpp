#include <SDL3/SDL_stdinc.h>

#include <gtest/gtest.h>

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(PlatformStdinc, CaseInsensitiveComparison)
{
    struct Case {
        const char* a;
        const char* b;
        size_t maxlen; // for SDL_strncasecmp
        int whole; // sign of SDL_strcasecmp
        int bounded; // sign of SDL_strncasecmp
    };
    const Case cases[] = {
        { "software", "SOFTWARE", 8, 0, 0 },
        { "Opengl", "opengles2", 6, -1, 0 }, // a prefix sorts first; equal within the bound
        { "b", "A", 1, 1, 1 }, { "a[", "A{", 1, -1, 0 }, // '[' and '{' are not letters: no folding between them
        { "", "", 4, 0, 0 }, { "abc", "abd", 0, -1, 0 }, // nothing compared
        { "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 5, -1, -1 }, // bytes past ASCII compare as they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sign(SDL_strcasecmp(c.a, c.b)), c.whole);
        EXPECT_EQ(sign(SDL_strcasecmp(c.b, c.a)), -c.whole);
        EXPECT_EQ(sign(SDL_strncasecmp(c.a, c.b, c.maxlen)), c.bounded);
    }
}

} // namespace
