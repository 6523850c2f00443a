// The configuration manager's audio device on the dummy driver: opening, gains, status, report lines,
// and what reopening does to the tracks.
#include "ConfigMgr.h"
#include "audio/AudioFixture.h"
#include "support/LogCapture.h"

#include <SDL3/SDL_init.h>

using namespace Tolvanex;
using TvzTest::HeadlessEngine;
using TvzTest::LogCapture;

namespace {

// With no audioInit yet the device is closed, so there is no mixer and no driver name, status is
// false even with null outputs, and closing again succeeds. Once opened, status reads back what
// the device actually runs at: the default enumerators come back as 44100 Hz and two channels.
TEST(AudioDevice, OpensWithDefaultsAndReportsTheRealFormat)
{
    HeadlessEngine engine(false);
    ConfigMgr& config = engine.config();
    EXPECT_EQ(config.audioGetMixer(), nullptr);
    EXPECT_EQ(config.audioGetDriverInUse(), nullptr);
    EXPECT_FALSE(config.audioStatus(nullptr, nullptr, nullptr));
    EXPECT_TRUE(config.audioClose()); // closed: nothing to do

    // The headless engine opens on SDL's dummy driver, which is the name audioGetDriverInUse
    // reports below.
    ASSERT_TRUE(config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    eConfigAudioFreq freq {};
    eConfigAudioSample sample {};
    eConfigAudioMode mode {};
    ASSERT_TRUE(config.audioStatus(&freq, &sample, &mode));
    EXPECT_EQ(freq, 44100);
    EXPECT_EQ(sample, 0x8010);
    EXPECT_EQ(mode, 2);
    EXPECT_NE(config.audioGetMixer(), nullptr);
    EXPECT_STREQ(config.audioGetDriverInUse(), "dummy");

    // The driver is kept while open.
    EXPECT_TRUE(config.audioSetDriver(CAD_WASAPI));
    // While the device is open, the setter returns true but the getter still reports CAD_DEFAULT,
    // so the WASAPI request is not recorded.
    EXPECT_EQ(config.audioGetDriver(), CAD_DEFAULT);

    // A second audioInit on an open device reopens it in the new format; mode reads 1 for
    // CAM_MONO, as it read 2 for the default.
    ASSERT_TRUE(config.audioInit(CAF_22050, CAS_F32, CAM_MONO)); // reopen
    ASSERT_TRUE(config.audioStatus(&freq, &sample, &mode));
    EXPECT_EQ(freq, 22050);
    EXPECT_EQ(sample, 0x8120);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(config.audioClose());
    // After closing, the mixer pointer is null again, as it was before the first open.
    EXPECT_EQ(config.audioGetMixer(), nullptr);
}

// Both master and tag gains are clamped to 0..2. A tag value that is not one of the named tags
// stores its gain in the Custom slot.
TEST(AudioDevice, GainsAreClampedAndSlotted)
{
    HeadlessEngine engine(false);
    ConfigMgr& config = engine.config();
    struct Case {
        float set, stored;
    };
    // Traced through the clamp: 3.5 gives 2.0, -1.0 gives 0.0, and 0.75 stays. The last value is
    // the one still stored when the device opens below.
    for (const Case& c : { Case { 3.5f, 2.0f }, Case { -1.0f, 0.0f }, Case { 0.75f, 0.75f } }) {
        EXPECT_TRUE(config.audioSetMasterGain(c.set)); // no mixer: true
        EXPECT_FLOAT_EQ(config.audioGetMasterGain(), c.stored) << c.set;
    }
    EXPECT_TRUE(config.audioSetTagGain(eAudioTrackTag(3), 0.5f));
    EXPECT_FLOAT_EQ(config.audioGetTagGain(eAudioTrackTag(3)), 1.0f); // not a tag of its own
    EXPECT_FLOAT_EQ(config.audioGetTagGain(ATT_CUSTOM), 0.5f); // but it lands in the Custom slot
    // Tag gains clamp like the master: 9.0 gives 2.0 and -2.0 gives 0.0. SFX, never set, keeps the
    // 1.0 every slot starts with.
    config.audioSetTagGain(ATT_MUSIC, 9.0f);
    config.audioSetTagGain(ATT_VOICE, -2.0f);
    EXPECT_FLOAT_EQ(config.audioGetTagGain(ATT_MUSIC), 2.0f);
    EXPECT_FLOAT_EQ(config.audioGetTagGain(ATT_VOICE), 0.0f);
    EXPECT_FLOAT_EQ(config.audioGetTagGain(ATT_SFX), 1.0f);

    // The stored master gain reaches the mixer when it opens.
    ASSERT_TRUE(config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    // The 0.75 left by the last loop case was stored while no mixer existed and is handed over
    // when the mixer is created.
    EXPECT_FLOAT_EQ(MIX_GetMasterGain(config.audioGetMixer()), 0.75f);
    config.audioSetMasterGain(1.5f);
    // Once the device is open, the setter writes straight into the mixer.
    EXPECT_FLOAT_EQ(MIX_GetMasterGain(config.audioGetMixer()), 1.5f);
}

TEST(AudioDevice, FailuresLeaveAudioAsItWas)
{
    HeadlessEngine engine(false);
    ConfigMgr& config = engine.config();
    LogCapture capture(engine.defaultLog());
    // A disabled driver makes audioInit fail, and the device stays closed.
    config.audioSetDriver(CAD_DISABLED);
    EXPECT_FALSE(config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_FALSE(config.audioStatus(nullptr, nullptr, nullptr));

    // No such driver here: SDL's audio cannot start; nothing stays started.
    const bool audioWasUp = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    config.audioSetDriver(CAD_WASAPI);
    EXPECT_FALSE(config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_FALSE(config.audioStatus(nullptr, nullptr, nullptr));
    EXPECT_EQ(config.audioGetMixer(), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, audioWasUp);
    // The error line carries SDL's reason after the opening parenthesis, so only the fixed start
    // of the line is matched.
    EXPECT_NE(capture.text().find("[ConfigMgr] Error: couldn't initialize SDL audio subsystem ("), std::string::npos);

    // Back to the default driver: the one asked before does not stick.
    config.audioSetDriver(CAD_DEFAULT);
    // Setting the default driver again lets the open succeed on dummy, even though WASAPI failed
    // just before.
    EXPECT_TRUE(config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_STREQ(config.audioGetDriverInUse(), "dummy");
}

TEST(AudioDevice, QuitsOnlyTheAudioItStarted)
{
    HeadlessEngine engine(false);
    ConfigMgr& config = engine.config();
    // This start of the subsystem belongs to the test, standing in for the game.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)); // the game's own
    ASSERT_TRUE(config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    config.audioClose();
    // After the config's init and close, the subsystem is still up. The single quit that follows
    // brings it down, so the config left no extra start of its own behind.
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST(AudioDevice, ReportLines)
{
    HeadlessEngine engine(false);
    ConfigMgr& config = engine.config();
    LogCapture capture(engine.defaultLog());
    // With the device closed, the report holds only the not-initialized line.
    config.info(-1);
    EXPECT_NE(capture.text().find("Audio output is not initialized.\n"), std::string::npos);
    config.audioSetTagGain(ATT_VOICE, 0.25f);
    // Mode 6 is reported as "Surround 5.1" and CAS_U8 as 8 bits. The voice gain was set while
    // closed and appears in the report with two decimals.
    ASSERT_TRUE(config.audioInit(CAF_48000, CAS_U8, eConfigAudioMode(6)));
    config.info(-1);
    const std::string text = capture.text();
    EXPECT_NE(text.find("- Audio output:\n"), std::string::npos);
    EXPECT_NE(text.find("Driver 'dummy' - 48000Hz - 8bits - Surround 5.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Master gain 1.00 - Music gain 1.00 - SFX gain 1.00 - Voice gain 0.25 - Custom gain 1.00\n"),
        std::string::npos);
}

class AudioDeviceTracks : public TvzTest::AudioFixture
{
};

// Reopening the device drops every track, both the playing one and the one never loaded: their ids
// stop resolving and the count falls to 0. Closing the device drops tracks loaded after the reopen
// too, and create is refused with -224 while no device is open.
TEST_F(AudioDeviceTracks, ReopeningOrClosingClosesEveryTrack)
{
    const Tolvanex::string wav = TvzTest::writeRamp(file("ramp.wav"), 800);
    const int a = tracks().loadFromFile(wav, "a", ATT_SFX, ALM_LOAD);
    const int b = tracks().create("b", kAudioTrackVersion);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    ASSERT_TRUE(tracks().get(a)->play(-1));
    ASSERT_TRUE(config().audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT));
    EXPECT_EQ(tracks().get(a), nullptr);
    EXPECT_EQ(tracks().get(b), nullptr);
    EXPECT_EQ(tracks().getCount(), 0);
    const int c = tracks().loadFromFile(wav, "c", ATT_SFX, ALM_LOAD);
    ASSERT_GT(c, 0);
    EXPECT_TRUE(tracks().get(c)->play());
    config().audioClose();
    EXPECT_EQ(tracks().get(c), nullptr);
    EXPECT_EQ(tracks().create("d", kAudioTrackVersion), -224);
}

TEST_F(AudioDeviceTracks, TagGainReachesOnlyTracksOfThatExactTag)
{
    const Tolvanex::string wav = TvzTest::writeRamp(file("ramp.wav"), 8000);
    const int music = tracks().loadFromFile(wav, "music", ATT_MUSIC, ALM_LOAD);
    // The one-second ramp loops forever, so each track keeps a first instance for the gain checks.
    // Tag 3 is not MUSIC, so the MUSIC gain must not reach it.
    const int mixed = tracks().loadFromFile(wav, "mixed", eAudioTrackTag(3), ALM_LOAD);
    ASSERT_TRUE(tracks().get(music)->play(-1));
    ASSERT_TRUE(tracks().get(mixed)->play(-1));
    config().audioSetTagGain(ATT_MUSIC, 0.5f);
    // instances(id)[0] is the mixer track that the looping play started.
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(instances(music)[0]), 0.5f);
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(instances(mixed)[0]), 1.0f);
    config().audioSetTagGain(eAudioTrackTag(3), 0.25f); // stored as Custom, applied to tag 3 now
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(instances(mixed)[0]), 0.25f);
    ASSERT_TRUE(tracks().get(mixed)->play());
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(instances(mixed)[1]), 1.0f); // new tag-3 plays read 1.0
    // updateGain with a null third argument returns -1 and leaves the MUSIC instance at the 0.5
    // set through the config.
    EXPECT_EQ(tracks().updateGain(ATT_MUSIC, 1.0f, nullptr), -1);
    EXPECT_FLOAT_EQ(MIX_GetTrackGain(instances(music)[0]), 0.5f);
}

} // namespace
