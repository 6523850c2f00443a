// Audio drivers, playback devices and audio streams.
//
// A device id names either a physical device (as listed) or a logical device (opened by the app). Any
// number of logical devices may be opened on one physical device; each can be paused on its own and
// plays the streams bound to it, mixed together. Streams convert format, channel count and rate.
#pragma once
#include <SDL3/SDL_stdinc.h>

#define SDL_AUDIO_MASK_BITSIZE (0xFFu)
#define SDL_AUDIO_MASK_FLOAT (1u << 8)
#define SDL_AUDIO_MASK_BIG_ENDIAN (1u << 12)
#define SDL_AUDIO_MASK_SIGNED (1u << 15)

#define SDL_DEFINE_AUDIO_FORMAT(issigned, bigendian, isfloat, size)                                                    \
    (((Uint16)(issigned) << 15) | ((Uint16)(bigendian) << 12) | ((Uint16)(isfloat) << 8)                               \
        | ((size)&SDL_AUDIO_MASK_BITSIZE))

typedef enum SDL_AudioFormat {
    SDL_AUDIO_UNKNOWN = 0x0000u,
    SDL_AUDIO_U8 = 0x0008u,
    SDL_AUDIO_S8 = 0x8008u,
    SDL_AUDIO_S16LE = 0x8010u,
    SDL_AUDIO_S16BE = 0x9010u,
    SDL_AUDIO_S32LE = 0x8020u,
    SDL_AUDIO_S32BE = 0x9020u,
    SDL_AUDIO_F32LE = 0x8120u,
    SDL_AUDIO_F32BE = 0x9120u,
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    SDL_AUDIO_S16 = SDL_AUDIO_S16BE,
    SDL_AUDIO_S32 = SDL_AUDIO_S32BE,
    SDL_AUDIO_F32 = SDL_AUDIO_F32BE
#else
    SDL_AUDIO_S16 = SDL_AUDIO_S16LE,
    SDL_AUDIO_S32 = SDL_AUDIO_S32LE,
    SDL_AUDIO_F32 = SDL_AUDIO_F32LE
#endif
} SDL_AudioFormat;

#define SDL_AUDIO_BITSIZE(x) ((x)&SDL_AUDIO_MASK_BITSIZE)
#define SDL_AUDIO_BYTESIZE(x) (SDL_AUDIO_BITSIZE(x) / 8)
#define SDL_AUDIO_ISFLOAT(x) ((x)&SDL_AUDIO_MASK_FLOAT)
#define SDL_AUDIO_ISBIGENDIAN(x) ((x)&SDL_AUDIO_MASK_BIG_ENDIAN)
#define SDL_AUDIO_ISLITTLEENDIAN(x) (!SDL_AUDIO_ISBIGENDIAN(x))
#define SDL_AUDIO_ISSIGNED(x) ((x)&SDL_AUDIO_MASK_SIGNED)
#define SDL_AUDIO_ISINT(x) (!SDL_AUDIO_ISFLOAT(x))
#define SDL_AUDIO_ISUNSIGNED(x) (!SDL_AUDIO_ISSIGNED(x))

typedef Uint32 SDL_AudioDeviceID;

// Opening these follows whatever the system's default device is.
#define SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK ((SDL_AudioDeviceID)0xFFFFFFFFu)
#define SDL_AUDIO_DEVICE_DEFAULT_RECORDING ((SDL_AudioDeviceID)0xFFFFFFFEu)

typedef struct SDL_AudioSpec {
    SDL_AudioFormat format;
    int channels; // 1 to 8
    int freq; // sample frames per second
} SDL_AudioSpec;

#define SDL_AUDIO_FRAMESIZE(x) (SDL_AUDIO_BYTESIZE((x).format) * (x).channels)

typedef struct SDL_AudioStream SDL_AudioStream;

// Called with the stream locked. For a get callback, the amounts are bytes of the stream's input format:
// additional_amount is what the pending request still lacks (may be 0), total_amount the whole request.
typedef void(SDLCALL* SDL_AudioStreamCallback)(
    void* userdata, SDL_AudioStream* stream, int additional_amount, int total_amount);

extern SDL_DECLSPEC int SDLCALL SDL_GetNumAudioDrivers(void);
// Null for an index out of range.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetAudioDriver(int index);
// Null while the audio subsystem is not initialised.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetCurrentAudioDriver(void);

// The physical playback devices, 0-terminated, from SDL_malloc (free with SDL_free); null on failure.
// A device keeps its id for as long as it exists.
extern SDL_DECLSPEC SDL_AudioDeviceID* SDLCALL SDL_GetAudioPlaybackDevices(int* count);
// Valid while the device exists. A logical device answers with its physical device's name.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetAudioDeviceName(SDL_AudioDeviceID devid);
// The format the device runs at (for a device not open, the one it would prefer); sample_frames may be null.
extern SDL_DECLSPEC bool SDLCALL SDL_GetAudioDeviceFormat(
    SDL_AudioDeviceID devid, SDL_AudioSpec* spec, int* sample_frames);
extern SDL_DECLSPEC bool SDLCALL SDL_IsAudioDevicePhysical(SDL_AudioDeviceID devid);
extern SDL_DECLSPEC bool SDLCALL SDL_IsAudioDevicePlayback(SDL_AudioDeviceID devid);

// Opens a new logical device on a physical device (or on the default one); 0 on failure. spec is the
// wished format (null or zero fields: defaults); the physical device keeps the format it was first opened
// with. A new logical device is not paused.
extern SDL_DECLSPEC SDL_AudioDeviceID SDLCALL SDL_OpenAudioDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec);
// Unbinds the device's streams (they stay valid) and closes it.
extern SDL_DECLSPEC void SDLCALL SDL_CloseAudioDevice(SDL_AudioDeviceID devid);
// Only logical devices pause; pausing a paused device (or resuming a running one) does nothing.
extern SDL_DECLSPEC bool SDLCALL SDL_PauseAudioDevice(SDL_AudioDeviceID devid);
extern SDL_DECLSPEC bool SDLCALL SDL_ResumeAudioDevice(SDL_AudioDeviceID devid);
// False for physical and unknown ids.
extern SDL_DECLSPEC bool SDLCALL SDL_AudioDevicePaused(SDL_AudioDeviceID devid);

// Binding sets the stream's output format to the device's (as 32-bit float); a stream is bound to at
// most one device at a time.
extern SDL_DECLSPEC bool SDLCALL SDL_BindAudioStreams(
    SDL_AudioDeviceID devid, SDL_AudioStream* const* streams, int num_streams);
extern SDL_DECLSPEC bool SDLCALL SDL_BindAudioStream(SDL_AudioDeviceID devid, SDL_AudioStream* stream);
extern SDL_DECLSPEC void SDLCALL SDL_UnbindAudioStreams(SDL_AudioStream* const* streams, int num_streams);
extern SDL_DECLSPEC void SDLCALL SDL_UnbindAudioStream(SDL_AudioStream* stream);
// The logical device the stream is bound to; 0 when unbound.
extern SDL_DECLSPEC SDL_AudioDeviceID SDLCALL SDL_GetAudioStreamDevice(SDL_AudioStream* stream);

// Either spec may be null and be set later; data flows once both are set.
extern SDL_DECLSPEC SDL_AudioStream* SDLCALL SDL_CreateAudioStream(
    const SDL_AudioSpec* src_spec, const SDL_AudioSpec* dst_spec);
// Unbinds the stream first; a stream from SDL_OpenAudioDeviceStream also closes its device.
extern SDL_DECLSPEC void SDLCALL SDL_DestroyAudioStream(SDL_AudioStream* stream);
extern SDL_DECLSPEC bool SDLCALL SDL_GetAudioStreamFormat(
    SDL_AudioStream* stream, SDL_AudioSpec* src_spec, SDL_AudioSpec* dst_spec);
// A null spec leaves that side unchanged; the side bound to a device is not changed (and no error is
// given). Data already queued keeps the input format it was put in.
extern SDL_DECLSPEC bool SDLCALL SDL_SetAudioStreamFormat(
    SDL_AudioStream* stream, const SDL_AudioSpec* src_spec, const SDL_AudioSpec* dst_spec);
// len must be whole sample frames of the input format.
extern SDL_DECLSPEC bool SDLCALL SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buf, int len);
// Converted bytes written to buf (whole output frames, at most len); -1 on failure.
extern SDL_DECLSPEC int SDLCALL SDL_GetAudioStreamData(SDL_AudioStream* stream, void* buf, int len);
// Converted bytes ready now; the resampler may hold some input back until more arrives or a flush.
extern SDL_DECLSPEC int SDLCALL SDL_GetAudioStreamAvailable(SDL_AudioStream* stream);
// Makes everything put so far available, as if the input ended here.
extern SDL_DECLSPEC bool SDLCALL SDL_FlushAudioStream(SDL_AudioStream* stream);
// Drops everything queued, converted or not.
extern SDL_DECLSPEC bool SDLCALL SDL_ClearAudioStream(SDL_AudioStream* stream);
// Recursive; the stream's callbacks run with this lock held.
extern SDL_DECLSPEC bool SDLCALL SDL_LockAudioStream(SDL_AudioStream* stream);
extern SDL_DECLSPEC bool SDLCALL SDL_UnlockAudioStream(SDL_AudioStream* stream);
// Called whenever data is read from the stream, before the read, so it can put more.
extern SDL_DECLSPEC bool SDLCALL SDL_SetAudioStreamGetCallback(
    SDL_AudioStream* stream, SDL_AudioStreamCallback callback, void* userdata);
// Called after data was put into the stream.
extern SDL_DECLSPEC bool SDLCALL SDL_SetAudioStreamPutCallback(
    SDL_AudioStream* stream, SDL_AudioStreamCallback callback, void* userdata);

// Opens a logical device and a stream bound to it, with spec as the stream's input format (null: the
// device's). The device starts paused; destroying the stream closes it. callback, when set, is the
// stream's get callback.
extern SDL_DECLSPEC SDL_AudioStream* SDLCALL SDL_OpenAudioDeviceStream(
    SDL_AudioDeviceID devid, const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback, void* userdata);
extern SDL_DECLSPEC bool SDLCALL SDL_PauseAudioStreamDevice(SDL_AudioStream* stream);
extern SDL_DECLSPEC bool SDLCALL SDL_ResumeAudioStreamDevice(SDL_AudioStream* stream);
extern SDL_DECLSPEC bool SDLCALL SDL_AudioStreamDevicePaused(SDL_AudioStream* stream);

// Converts a whole buffer at once; *dst_data comes from SDL_malloc.
extern SDL_DECLSPEC bool SDLCALL SDL_ConvertAudioSamples(const SDL_AudioSpec* src_spec, const Uint8* src_data,
    int src_len, const SDL_AudioSpec* dst_spec, Uint8** dst_data, int* dst_len);
// "SDL_AUDIO_S16LE" and so on; "SDL_AUDIO_UNKNOWN" for anything else.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetAudioFormatName(SDL_AudioFormat format);
// The byte value of silence: 0x80 for SDL_AUDIO_U8, 0 otherwise.
extern SDL_DECLSPEC int SDLCALL SDL_GetSilenceValueForFormat(SDL_AudioFormat format);
