// The engine's intro: its built-in logo and music load through the normal paths, and the wait ends on
// Escape or a quit, which the game still receives.
#include "Cursor.h"
#include "Image.h"
#include "Screen.h"
#include "audio/AudioFixture.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_keycode.h>

namespace Tolvanex {
extern const unsigned char tvz_intro_image[];
extern const size_t tvz_intro_image_size;
extern const unsigned char tvz_intro_sound[];
extern const size_t tvz_intro_sound_size;
} // namespace Tolvanex

using namespace Tolvanex;

namespace {

class IntroTest : public TvzTest::AudioFixture
{
};

TEST_F(IntroTest, BuiltInLogoAndMusicDecode)
{
    ImageMgr& images = m_engine->images();
    const int logo = images.loadFromBuffer(tvz_intro_image, int(tvz_intro_image_size), "@tvz/image/IntroLogo");
    ASSERT_GT(logo, 0);
    EXPECT_EQ(images.get(logo)->getWidth(), 900);
    EXPECT_EQ(images.get(logo)->getHeight(), 650);

    const int music
        = tracks().loadFromBuffer(tvz_intro_sound, int(tvz_intro_sound_size), "@tvz/audio/IntroMusic", "OGG", ATT_SFX);
    ASSERT_GT(music, 0);
    AudioInfo info;
    string ext;
    tracks().get(music)->getInfo(&ext, &info);
    EXPECT_EQ(ext, "ogg");
    EXPECT_EQ(info.type, 3);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frequency, 44100);
    EXPECT_GE(info.duration, 3000); // a few seconds: the intro waits at most five
    EXPECT_LE(info.duration, 6000);
}

TEST_F(IntroTest, HiddenScreenIsRefusedAndEscapeEndsTheWait)
{
    CursorMgr& cursors = m_engine->cursors();
    Screen* screen = config().get(0);
    ASSERT_NE(screen, nullptr);
    const int cursorBefore = cursors.status();
    EXPECT_FALSE(m_engine->main().intro(0)); // not shown
    EXPECT_FALSE(m_engine->main().intro(0x04000099));
    EXPECT_EQ(cursors.status(), cursorBefore);

    screen->setDriver(CRD_SOFTWARE);
    screen->setSize(90, 65);
    ASSERT_TRUE(screen->show()) << SDL_GetError();
    const int cursorShown = cursors.status();
    SDL_Event quit {};
    quit.type = SDL_EVENT_QUIT;
    ASSERT_TRUE(SDL_PushEvent(&quit));
    SDL_Event escape {};
    escape.type = SDL_EVENT_KEY_DOWN;
    escape.key.key = SDLK_ESCAPE;
    escape.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&escape));
    const int imagesBefore = m_engine->images().getCount();
    ASSERT_TRUE(m_engine->main().intro(0));
    EXPECT_EQ(m_engine->images().getCount(), imagesBefore); // the logo is closed again
    EXPECT_EQ(tracks().getCount(), 0); // and so is the music
    EXPECT_EQ(cursors.status(), cursorShown);

    // The quit the intro read is there for the game.
    bool sawQuit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        sawQuit = sawQuit || event.type == SDL_EVENT_QUIT;
    EXPECT_TRUE(sawQuit);
}

} // namespace
