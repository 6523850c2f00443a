// Mixing decoded audio into an audio device or into memory.
//
// A mixer owns tracks; a track plays one input (a loaded MIX_Audio or a stream of its own) with its own
// gain, speed, placement, loops and fades. Every call is safe from any thread: one lock per mixer, also
// held while mixing. Stopped callbacks run with that lock held: on the caller's thread for an immediate
// stop, on the mixing thread when a track runs out of data or ends a fade out; destroying a track or a
// mixer never calls them.
#pragma once
#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_stdinc.h>

typedef struct MIX_Mixer MIX_Mixer;
typedef struct MIX_Audio MIX_Audio;
typedef struct MIX_Track MIX_Track;

typedef struct MIX_StereoGains {
    float left;
    float right;
} MIX_StereoGains;

// The listener sits at the origin facing -Z; +X is to the right, +Y up.
typedef struct MIX_Point3D {
    float x;
    float y;
    float z;
} MIX_Point3D;

typedef void(SDLCALL* MIX_TrackStoppedCallback)(void* userdata, MIX_Track* track);

// Play options (SDL_PlayTrack's properties).
#define MIX_PROP_PLAY_LOOPS_NUMBER "SDL_mixer.play.loops" // 0 once, N: N+1 passes, negative: forever
#define MIX_PROP_PLAY_MAX_FRAME_NUMBER "SDL_mixer.play.max_frame" // each pass ends here; negative: no limit
#define MIX_PROP_PLAY_MAX_MILLISECONDS_NUMBER "SDL_mixer.play.max_milliseconds"
#define MIX_PROP_PLAY_START_FRAME_NUMBER "SDL_mixer.play.start_frame"
#define MIX_PROP_PLAY_START_MILLISECOND_NUMBER "SDL_mixer.play.start_millisecond"
#define MIX_PROP_PLAY_LOOP_START_FRAME_NUMBER "SDL_mixer.play.loop_start_frame"
#define MIX_PROP_PLAY_LOOP_START_MILLISECOND_NUMBER "SDL_mixer.play.loop_start_millisecond"
#define MIX_PROP_PLAY_FADE_IN_FRAMES_NUMBER "SDL_mixer.play.fade_in_frames"
#define MIX_PROP_PLAY_FADE_IN_MILLISECONDS_NUMBER "SDL_mixer.play.fade_in_milliseconds"

// Counted: each successful MIX_Init needs one MIX_Quit. The last MIX_Quit destroys every mixer and
// every audio left.
extern SDL_DECLSPEC bool SDLCALL MIX_Init(void);
extern SDL_DECLSPEC void SDLCALL MIX_Quit(void);

// The decoders, in the order content is tried; -1 when not initialised.
extern SDL_DECLSPEC int SDLCALL MIX_GetNumAudioDecoders(void);
// A static upper-case name; null for an index out of range.
extern SDL_DECLSPEC const char* SDLCALL MIX_GetAudioDecoder(int index);

// A mixer playing on an audio device (it initialises the audio subsystem itself); spec is a wish.
extern SDL_DECLSPEC MIX_Mixer* SDLCALL MIX_CreateMixerDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec);
// A mixer that makes output only when asked, through MIX_Generate, in exactly this format.
extern SDL_DECLSPEC MIX_Mixer* SDLCALL MIX_CreateMixer(const SDL_AudioSpec* spec);
// Stops every track (their callbacks run), destroys them without callbacks, closes the device.
// Audio objects survive.
extern SDL_DECLSPEC void SDLCALL MIX_DestroyMixer(MIX_Mixer* mixer);
// The format of the output: the device's for a device mixer.
extern SDL_DECLSPEC bool SDLCALL MIX_GetMixerFormat(MIX_Mixer* mixer, SDL_AudioSpec* spec);
// Fills buffer (whole frames) for a memory mixer; the bytes of mixed audio before any trailing silence,
// or -1.
extern SDL_DECLSPEC int SDLCALL MIX_Generate(MIX_Mixer* mixer, void* buffer, int buflen);

// Holds the mixer's lock (recursive; null is a no-op): while held, no other thread mixes or changes the
// mixer or its tracks, so several calls to it act on one unchanging state. Each lock needs one unlock on
// the same thread. Hold it briefly; meanwhile make no SDL audio device or stream call, create no other
// device mixer and destroy no mixer: the device's thread holds the device's lock while it waits for this one.
extern SDL_DECLSPEC void SDLCALL MIX_LockMixer(MIX_Mixer* mixer);
extern SDL_DECLSPEC void SDLCALL MIX_UnlockMixer(MIX_Mixer* mixer);

// Negative fails; no upper bound. Multiplies every track.
extern SDL_DECLSPEC bool SDLCALL MIX_SetMasterGain(MIX_Mixer* mixer, float gain);
extern SDL_DECLSPEC float SDLCALL MIX_GetMasterGain(MIX_Mixer* mixer);

// Loads audio, choosing the decoder by content. predecode decodes it all now; otherwise the encoded
// bytes are kept and each track decodes while mixing. The stream must be seekable; closeio closes it
// whether loading succeeds or not.
extern SDL_DECLSPEC MIX_Audio* SDLCALL MIX_LoadAudio_IO(
    MIX_Mixer* mixer, SDL_IOStream* io, bool predecode, bool closeio);
extern SDL_DECLSPEC MIX_Audio* SDLCALL MIX_LoadAudio(MIX_Mixer* mixer, const char* path, bool predecode);
// Raw samples in spec's format, copied.
extern SDL_DECLSPEC MIX_Audio* SDLCALL MIX_LoadRawAudio(
    MIX_Mixer* mixer, const void* data, size_t datalen, const SDL_AudioSpec* spec);
// A mono sine wave at the mixer's rate (44100 without one); ms < 0 plays forever.
extern SDL_DECLSPEC MIX_Audio* SDLCALL MIX_CreateSineWaveAudio(MIX_Mixer* mixer, int hz, float amplitude, Sint64 ms);
// Drops the caller's reference; tracks using the audio keep theirs.
extern SDL_DECLSPEC void SDLCALL MIX_DestroyAudio(MIX_Audio* audio);
// Frames; -1 unknown, -2 infinite.
extern SDL_DECLSPEC Sint64 SDLCALL MIX_GetAudioDuration(MIX_Audio* audio);
extern SDL_DECLSPEC bool SDLCALL MIX_GetAudioFormat(MIX_Audio* audio, SDL_AudioSpec* spec);
// Floored; -1 for a negative argument.
extern SDL_DECLSPEC Sint64 SDLCALL MIX_AudioFramesToMS(MIX_Audio* audio, Sint64 frames);
extern SDL_DECLSPEC Sint64 SDLCALL MIX_AudioMSToFrames(MIX_Audio* audio, Sint64 ms);

// A stopped track with gain 1, ratio 1 and no placement.
extern SDL_DECLSPEC MIX_Track* SDLCALL MIX_CreateTrack(MIX_Mixer* mixer);
// Stops at once without the stopped callback.
extern SDL_DECLSPEC void SDLCALL MIX_DestroyTrack(MIX_Track* track);
// Resets the position to 0; a playing track goes on with the new input. Null detaches: a playing track
// stops at the next mix, with its callback.
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrackAudio(MIX_Track* track, MIX_Audio* audio);
// The stream is read now for its format and decoded while mixing; it stays open until the input is
// replaced or the track destroyed. Bad data fails (closing the stream when closeio is set). A playing
// track goes on with the new input from its start.
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrackIOStream(MIX_Track* track, SDL_IOStream* io, bool closeio);

extern SDL_DECLSPEC bool SDLCALL MIX_TagTrack(MIX_Track* track, const char* tag);
extern SDL_DECLSPEC void SDLCALL MIX_UntagTrack(MIX_Track* track, const char* tag);
// The tracks carrying tag, null-terminated, from SDL_malloc; count may be null.
extern SDL_DECLSPEC MIX_Track** SDLCALL MIX_GetTaggedTracks(MIX_Mixer* mixer, const char* tag, int* count);

// Restarts a playing or paused track; fails with no input attached. options may be 0.
extern SDL_DECLSPEC bool SDLCALL MIX_PlayTrack(MIX_Track* track, SDL_PropertiesID options);
extern SDL_DECLSPEC bool SDLCALL MIX_PlayTag(MIX_Mixer* mixer, const char* tag, SDL_PropertiesID options);
// fade_out_frames <= 0 stops at once (the callback runs before returning); otherwise a linear fade over
// that many of the track's input frames, going on into the next loop pass where one ends before it does.
extern SDL_DECLSPEC bool SDLCALL MIX_StopTrack(MIX_Track* track, Sint64 fade_out_frames);
extern SDL_DECLSPEC bool SDLCALL MIX_StopAllTracks(MIX_Mixer* mixer, Sint64 fade_out_ms);
extern SDL_DECLSPEC bool SDLCALL MIX_StopTag(MIX_Mixer* mixer, const char* tag, Sint64 fade_out_ms);
extern SDL_DECLSPEC bool SDLCALL MIX_PauseTrack(MIX_Track* track);
extern SDL_DECLSPEC bool SDLCALL MIX_PauseAllTracks(MIX_Mixer* mixer);
extern SDL_DECLSPEC bool SDLCALL MIX_PauseTag(MIX_Mixer* mixer, const char* tag);
extern SDL_DECLSPEC bool SDLCALL MIX_ResumeTrack(MIX_Track* track);
extern SDL_DECLSPEC bool SDLCALL MIX_ResumeAllTracks(MIX_Mixer* mixer);
extern SDL_DECLSPEC bool SDLCALL MIX_ResumeTag(MIX_Mixer* mixer, const char* tag);
extern SDL_DECLSPEC bool SDLCALL MIX_TrackPlaying(MIX_Track* track);
extern SDL_DECLSPEC bool SDLCALL MIX_TrackPaused(MIX_Track* track);

// Input frames; a halted track keeps its place. -1 on error.
extern SDL_DECLSPEC Sint64 SDLCALL MIX_GetTrackPlaybackPosition(MIX_Track* track);
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrackPlaybackPosition(MIX_Track* track, Sint64 frames);
// At the input's rate, floored; -1 with no input or a negative argument.
extern SDL_DECLSPEC Sint64 SDLCALL MIX_TrackMSToFrames(MIX_Track* track, Sint64 ms);
extern SDL_DECLSPEC Sint64 SDLCALL MIX_TrackFramesToMS(MIX_Track* track, Sint64 frames);
// Loops still to play (-1 forever) and the frames of the fade under way (negative: fading out), both 0
// for a stopped track.
extern SDL_DECLSPEC int SDLCALL MIX_GetTrackLoops(MIX_Track* track);
extern SDL_DECLSPEC Sint64 SDLCALL MIX_GetTrackFadeFrames(MIX_Track* track);

// Negative becomes 0; no upper bound.
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrackGain(MIX_Track* track, float gain);
extern SDL_DECLSPEC float SDLCALL MIX_GetTrackGain(MIX_Track* track);
// Sets the gain of the tracks carrying the tag now.
extern SDL_DECLSPEC bool SDLCALL MIX_SetTagGain(MIX_Mixer* mixer, const char* tag, float gain);
// Speed and pitch together, clamped to 0.01..100.
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrackFrequencyRatio(MIX_Track* track, float ratio);
extern SDL_DECLSPEC float SDLCALL MIX_GetTrackFrequencyRatio(MIX_Track* track);
// Forces stereo with these side gains, onto the front pair; null turns placement off (3D too).
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrackStereo(MIX_Track* track, const MIX_StereoGains* gains);
// Places the mono downmix around the listener: gain 1/max(distance, 1), constant-power panning; null
// turns placement off.
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrack3DPosition(MIX_Track* track, const MIX_Point3D* position);
// Zero when the track is not placed in 3D.
extern SDL_DECLSPEC bool SDLCALL MIX_GetTrack3DPosition(MIX_Track* track, MIX_Point3D* position);
extern SDL_DECLSPEC bool SDLCALL MIX_SetTrackStoppedCallback(
    MIX_Track* track, MIX_TrackStoppedCallback cb, void* userdata);
