// Fuzzes what outside audio can reach: the header checks of an audio track archive block, and the
// mixer's decoding by content (every decoder is tried on the bytes), predecoded and decoded while
// mixing, with the result mixed for a moment on a memory mixer.
#include "audio/AudioTrackPrivate.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Tolvanex;

namespace {

// With `ratioMidway`, the ratio is set after the first piece, where a track at the mixer's rate hands
// what it played on to the resampler. With `seekTo`, the loop start, the track then moves to that frame
// (a step ahead of what was played, or back behind it), which a decoder reaches by seeking or by
// decoding its way there, and plays a piece more.
void mixAWhile(MIX_Mixer* mixer, MIX_Track* track, float ratioMidway = 0.0f, Sint64 seekTo = -1)
{
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, 1);
    if (seekTo >= 0) // the second pass starts there too
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER, seekTo);
    MIX_PlayTrack(track, props);
    SDL_DestroyProperties(props);
    std::vector<float> out(2 * 4096);
    MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
    if (ratioMidway > 0.0f) {
        MIX_SetTrackFrequencyRatio(track, ratioMidway);
        MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
    }
    if (seekTo >= 0 && MIX_SetTrackPlaybackPosition(track, seekTo))
        MIX_Generate(mixer, out.data(), int(out.size() * sizeof(float)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MIX_Mixer* mixer = [] {
        // A few kilobytes of module can play for most of an hour, all of which a predecode within the
        // mixer's own limit renders and converts: seconds per input in a sanitized build on a busy
        // machine. 4 MiB of samples (24 s of this mixer's stereo; a 32-channel module renders that in
        // a few hundred milliseconds here) keep every input short and still reach the limit and the
        // refusals at it.
        TvzPlatform::setPredecodeCeilingBytes(size_t(4) << 20);
        MIX_Init();
        const SDL_AudioSpec spec { SDL_AUDIO_F32, 2, 22050 };
        return MIX_CreateMixer(&spec);
    }();
    if (size > (1u << 20))
        return 0;

    AudioBlockHeader header;
    if (readAudioBlock(data, size, header)) {
        if (size < kAudioBlockHeaderBytes || header.info.size < 0
            || uint64_t(header.info.size) > size - kAudioBlockHeaderBytes || header.source.size() > 255)
            __builtin_trap();
    }

    MIX_Track* track = MIX_CreateTrack(mixer);
    if (MIX_Audio* audio = MIX_LoadAudio_IO(mixer, SDL_IOFromConstMem(data, size), true, true)) {
        MIX_SetTrackAudio(track, audio);
        MIX_DestroyAudio(audio);
        mixAWhile(mixer, track, 0.71f);
    }
    if (MIX_SetTrackIOStream(track, SDL_IOFromConstMem(data, size), true)) {
        MIX_SetTrackFrequencyRatio(track, 1.37f);
        // A step a little ahead or a jump, by the input's size: both ways a decoder seeks.
        mixAWhile(mixer, track, 0.0f, Sint64(size % 2 ? 6000 + size % 1024 : size * 37 % 200000));
    }
    MIX_DestroyTrack(track);
    return 0;
}
