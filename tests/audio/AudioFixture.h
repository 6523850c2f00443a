// An engine with the audio device open on the dummy driver, and audio files written by the test.
#pragma once
#include "AudioTrack.h"
#include "support/HeadlessEngine.h"
#include "support/TempDir.h"

#include <SDL3_mixer/SDL_mixer.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace TvzTest {

// Mono 16-bit samples of a ramp that climbs 1/32768 a frame from 0, so a sample's value tells its frame.
inline short rampSample(int frame) { return short(frame % 32768); }

// The engine's string of a path.
inline Tolvanex::string tvz(const std::string& s) { return Tolvanex::string(s.begin(), s.end()); }

inline std::string readTvz(const Tolvanex::string& path) { return readFile(std::string(path.c_str())); }

// An audio file of `frames` ramp frames at `freq`, written by libsndfile; empty when it cannot write
// that format.
inline Tolvanex::string writeRamp(
    const Tolvanex::string& path, int frames, int freq = 8000, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info {};
    info.samplerate = freq;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return {};
    std::vector<short> samples;
    for (int i = 0; i < frames; ++i)
        samples.push_back(rampSample(i));
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
    return path;
}

// Waits for `done` while the device plays; a bound on waiting, never a timing check.
template <typename Pred> bool waitFor(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Holds the mixer's lock for its scope: the audio thread mixes nothing meanwhile, so what a test reads
// of a playing track is what the calls before it left, however late the reading comes.
class MixerHold
{
public:
    explicit MixerHold(MIX_Mixer* mixer)
        : m_mixer(mixer)
    {
        MIX_LockMixer(mixer);
    }
    ~MixerHold() { MIX_UnlockMixer(m_mixer); }
    MixerHold(const MixerHold&) = delete;
    MixerHold& operator=(const MixerHold&) = delete;

private:
    MIX_Mixer* m_mixer;
};

class AudioFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = std::make_unique<HeadlessEngine>(false);
        ASSERT_TRUE(config().audioInit(Tolvanex::CAF_DEFAULT, Tolvanex::CAS_DEFAULT, Tolvanex::CAM_DEFAULT));
    }
    void TearDown() override { m_engine.reset(); }

    Tolvanex::ConfigMgr& config() const { return m_engine->config(); }
    Tolvanex::AudioTrackMgr& tracks() const { return *m_engine->main().IAudioTrackMgr(); }
    MIX_Mixer* mixer() const { return config().audioGetMixer(); }
    Tolvanex::string file(const char* name) const { return tvz(m_dir.file(name)); }

    // The mixer tracks a track has started and not released.
    std::vector<MIX_Track*> instances(int trackId) const
    {
        char tag[16];
        snprintf(tag, sizeof(tag), "ATT_%08x", unsigned(trackId));
        int count = 0;
        MIX_Track** list = MIX_GetTaggedTracks(mixer(), tag, &count);
        std::vector<MIX_Track*> out(list, list + count);
        SDL_free(list);
        return out;
    }
    int playingCount(int trackId) const
    {
        int playing = 0;
        for (MIX_Track* t : instances(trackId))
            playing += MIX_TrackPlaying(t) ? 1 : 0;
        return playing;
    }

    TempDir m_dir;
    std::unique_ptr<HeadlessEngine> m_engine;
};

} // namespace TvzTest
