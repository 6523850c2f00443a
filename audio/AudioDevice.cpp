// The configuration manager's audio device: SDL's audio subsystem, the mixer library, one mixer on the
// default playback device, the master gain and the gains of the four track tags.
#include "AudioTrack.h"
#include "Log.h"
#include "Main.h"
#include "core/Internal.h"
#include "graphics/ConfigMgrPrivate.h"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <algorithm>

namespace Tolvanex {

namespace {

// Indexed by the stored driver value, but audioInit uses only indices 1 and 2 as a hint; 0
// ("default") and any value outside the table reset a hint set earlier instead.
const char* const kDriverNames[] = { "default", "wasapi", "directsound" };
// Every gain kept by the device lies in 0 to kMaxGain.
constexpr float kMaxGain = 2.0f;

float clampGain(float gain)
{
    // A zero or negative gain becomes 0, and anything above the cap is cut to it: 3.5 gives 2.0,
    // 0.75 stays 0.75.
    return gain > 0.0f ? std::min(gain, kMaxGain) : 0.0f; // NaN becomes 0
}

// The slot of a tag: Music, SFX, Voice, and Custom for every other value.
int tagSlot(int tag)
{
    // The result indexes the four-entry tagGains array, so it is always 0 to 3 whatever tag comes
    // in.
    switch (tag) {
    case ATT_MUSIC:
        return 0;
    case ATT_SFX:
        return 1;
    case ATT_VOICE:
        return 2;
    default:
        return 3;
    }
}

// Null before Main is initialized; callers then skip all track work.
AudioTrackMgr* trackManager() { return Main::isInit() ? Main::Instance()->IAudioTrackMgr() : nullptr; }

// The buffer is written only for an unknown format, so it must outlive any use of the returned
// pointer.
const char* formatName(int format, char* buffer, size_t size)
{
    switch (format) {
    case SDL_AUDIO_U8:
        return "8bits";
    case SDL_AUDIO_S16:
        return "16bits";
    case SDL_AUDIO_F32:
        return "32bits floating point";
    default:
        snprintf(buffer, size, "Format %d", format);
        return buffer;
    }
}

const char* channelName(int channels, char* buffer, size_t size)
{
    static const char* const names[]
        = { "Mono", "Stereo", "Surround 2.1", "Quad", "Surround 4.1", "Surround 5.1", "Surround 6.1", "Surround 7.1" };
    // Counts 1 to 8 map to names[channels - 1]: 6 channels gives "Surround 5.1"; other counts use
    // the caller's buffer.
    if (channels >= 1 && channels <= 8)
        return names[channels - 1];
    snprintf(buffer, size, "Mode %d (channels)", channels);
    return buffer;
}

// audioInit installs this as audioOutputInfo and closeDevice clears it, so it runs only while a
// mixer exists; the indent is popped on both branches.
void writeAudioOutput(Log& log, const ConfigMgr& manager)
{
    const ConfigMgr::PIMPL::Audio& audio = manager.impl().audio;
    log.msg(LL_INFO, "- Audio output:\n");
    log.pushIndent(2);
    SDL_AudioSpec spec {};
    // The spec comes from the open mixer, so it shows what the device gave, which can differ from
    // what audioInit asked for.
    if (!MIX_GetMixerFormat(audio.mixer, &spec)) {
        log.msg(LL_INFO, "Error querying mixer format.\n");
    } else {
        char formatBuffer[32];
        char channelBuffer[32];
        const char* driver = SDL_GetCurrentAudioDriver();
        log.msg(LL_INFO, "Driver '%s' - %dHz - %s - %s\n", driver ? driver : "", spec.freq,
            formatName(spec.format, formatBuffer, sizeof(formatBuffer)),
            channelName(spec.channels, channelBuffer, sizeof(channelBuffer)));
        // The tagGains order Music, SFX, Voice, Custom follows tagSlot.
        log.msg(LL_INFO, "Master gain %.2f - Music gain %.2f - SFX gain %.2f - Voice gain %.2f - Custom gain %.2f\n",
            double(audio.masterGain), double(audio.tagGains[0]), double(audio.tagGains[1]), double(audio.tagGains[2]),
            double(audio.tagGains[3]));
    }
    log.popIndent();
}

// Destroys the mixer and ends what audioInit started; the tracks are the caller's business.
void closeDevice(ConfigMgr::PIMPL& priv)
{
    ConfigMgr::PIMPL::Audio& audio = priv.audio;
    MIX_DestroyMixer(audio.mixer);
    audio.mixer = nullptr;
    MIX_Quit();
    // SDL audio is shut down only if audioInit started it, so a subsystem brought up elsewhere
    // stays running.
    if (audio.startedSubsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio.startedSubsystem = false;
    audio.status = 0;
    // Clearing the callback keeps writeAudioOutput from being called with a destroyed mixer.
    priv.audioOutputInfo = nullptr;
}

} // namespace

void ConfigMgr::PIMPL::closeAudioAtExit()
{
    // Unlike audioClose, this path does not close the tracks first; it only shuts the device down.
    if (audio.status == 0)
        return;
    Internal::logMsg(LL_WARNING, "\n[ConfigMgr] Warning: audio subsystem is still opened, closing it now.\n");
    closeDevice(*this);
}

bool ConfigMgr::audioInit(eConfigAudioFreq freq, eConfigAudioSample sample, eConfigAudioMode mode)
{
    PIMPL::Audio& audio = m_priv->audio;
    // A disabled driver fails without touching SDL or the mixer.
    if (audio.driver == CAD_DISABLED)
        return false;
    // Reopening first tears down the current device together with its tracks.
    if (audio.status != 0)
        audioClose();
    // The enum values are taken as raw numbers (Hz, SDL audio format, channel count); 0 means
    // 44100 Hz, signed 16-bit and stereo.
    const int frequency = freq != 0 ? int(freq) : 44100;
    const int format = sample != 0 ? int(sample) : int(SDL_AUDIO_S16);
    const int channels = mode != 0 ? int(mode) : 2;

    bool started = false;
    // The driver hint matters only when SDL audio starts here; if the subsystem is already
    // running, the stored driver is ignored and started stays false.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        // A driver chosen earlier must not outlive a return to the default one.
        if (audio.driver > 0 && audio.driver < int(std::size(kDriverNames))) {
            SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, kDriverNames[audio.driver], SDL_HINT_OVERRIDE);
            audio.driverHintSet = true;
        } else if (audio.driverHintSet) {
            SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
            audio.driverHintSet = false;
        }
        if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
            Internal::logMsg(
                LL_ERROR, "\n[ConfigMgr] Error: couldn't initialize SDL audio subsystem (%s)\n", SDL_GetError());
            return false;
        }
        started = true;
    }
    // Undoes only what this call did, so a failure never shuts down a subsystem some other code
    // started.
    auto undo = [&] {
        if (started)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    };
    if (!MIX_Init()) {
        Internal::logMsg(
            LL_ERROR, "\n[ConfigMgr] Error: couldn't initialize SDL3_mixer library (%s)\n", SDL_GetError());
        undo();
        return false;
    }
    // SDL_AudioSpec field order is format, channels, frequency.
    const SDL_AudioSpec spec { SDL_AudioFormat(format), channels, frequency };
    MIX_Mixer* mixer = MIX_CreateMixerDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec);
    if (!mixer) {
        Internal::logMsg(LL_ERROR, "\n[ConfigMgr] Error: couldn't create mixer device (%s)\n", SDL_GetError());
        MIX_Quit();
        undo();
        return false;
    }
    audio.mixer = mixer;
    audio.startedSubsystem = started;
    audio.status = 1;
    audio.frequency = frequency;
    audio.format = format;
    audio.channels = channels;
    // A master gain set before any device existed is applied to the new mixer here.
    audio.masterGain = clampGain(audio.masterGain);
    MIX_SetMasterGain(mixer, audio.masterGain);
    m_priv->audioOutputInfo = writeAudioOutput;
    return true;
}

bool ConfigMgr::audioClose()
{
    if (m_priv->audio.status == 0)
        return true;
    // Tracks are closed before the device because AudioTrack::PIMPL::release can destroy its mixer
    // tracks only while it still finds a mixer.
    if (AudioTrackMgr* tracks = trackManager())
        tracks->close(0);
    closeDevice(*m_priv);
    return true;
}

bool ConfigMgr::audioSetDriver(eConfigAudioDriver driver)
{
    // While the device is open the change is silently dropped; it takes effect only at the next
    // audioInit.
    if (m_priv->audio.status == 0)
        m_priv->audio.driver = driver;
    return true;
}

eConfigAudioDriver ConfigMgr::audioGetDriver() const { return eConfigAudioDriver(m_priv->audio.driver); }

const char* ConfigMgr::audioGetDriverInUse() const
{
    // Null whenever no device is open.
    return m_priv->audio.status != 0 ? SDL_GetCurrentAudioDriver() : nullptr;
}

bool ConfigMgr::audioSetMasterGain(float gain)
{
    PIMPL::Audio& audio = m_priv->audio;
    audio.masterGain = clampGain(gain);
    // Without a mixer the value is only stored, and audioInit applies it later.
    return audio.mixer ? MIX_SetMasterGain(audio.mixer, audio.masterGain) : true;
}

float ConfigMgr::audioGetMasterGain() const { return m_priv->audio.masterGain; }

// The gain is stored even with no device; an unknown tag is stored in the Custom slot, while
// updateGain matches tracks on the raw tag value, and its -1 for a null mixer is ignored.
bool ConfigMgr::audioSetTagGain(eAudioTrackTag tag, float gain)
{
    PIMPL::Audio& audio = m_priv->audio;
    const float clamped = clampGain(gain);
    audio.tagGains[tagSlot(tag)] = clamped;
    if (AudioTrackMgr* tracks = trackManager())
        tracks->updateGain(tag, clamped, audio.mixer);
    return true;
}

float ConfigMgr::audioGetTagGain(eAudioTrackTag tag) const
{
    // Unknown tags read back as 1.0 rather than from the Custom slot that audioSetTagGain writes
    // them to.
    if (tag != ATT_MUSIC && tag != ATT_SFX && tag != ATT_VOICE && tag != ATT_CUSTOM)
        return 1.0f;
    return m_priv->audio.tagGains[tagSlot(tag)];
}

bool ConfigMgr::audioStatus(eConfigAudioFreq* freq, eConfigAudioSample* sample, eConfigAudioMode* mode) const
{
    const PIMPL::Audio& audio = m_priv->audio;
    SDL_AudioSpec spec {};
    // The values reported are those of the live mixer, not the ones requested; audioDeviceOpen
    // calls this with all null outputs just to test that a device is open.
    if (audio.status == 0 || !audio.mixer || !MIX_GetMixerFormat(audio.mixer, &spec))
        return false;
    if (freq)
        *freq = eConfigAudioFreq(spec.freq);
    if (sample)
        *sample = eConfigAudioSample(spec.format);
    if (mode)
        *mode = eConfigAudioMode(spec.channels);
    return true;
}

MIX_Mixer* ConfigMgr::audioGetMixer() const { return m_priv->audio.mixer; }

} // namespace Tolvanex
