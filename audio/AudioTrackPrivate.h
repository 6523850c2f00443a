// What audio tracks and their manager keep from games.
#pragma once
#include "AudioTrack.h"
#include "core/ManagerPrivate.h"

#include <atomic>

struct MIX_Audio;
struct MIX_Track;

namespace Tolvanex {

class ConfigMgr;

// Decoded audio with the encoded bytes it came from (when kept), shared by the tracks loaded from one
// origin; the last track to let go destroys it.
struct SharedAudio : public CMemAllocator {
    MIX_Audio* audio = nullptr;
    int32_t count = 1; // tracks using it
    vector<uint8_t> kept; // the encoded file image; empty when not kept
};

class AudioTrack::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t id, const string& name);
    ~PIMPL() override;

    // Stops every instance, destroys them and lets go of the audio.
    void release();
    // Destroys the instances that neither play nor are paused. Game thread only.
    void pruneInstances();
    // The configuration manager's mixer, or null.
    static MIX_Mixer* mixer();

    int version = 0;
    string source; // the file, archive block or buffer name the track was made from
    // What decoded audio may be shared by: the same file on disk, or the same block of the same
    // archive; empty when it may not be shared.
    string origin;
    SharedAudio* shared = nullptr;
    std::atomic<MIX_Track*> newestInstance { nullptr }; // cleared by the stopped callback
    vector<MIX_Track*> instances; // every mixer track this track started and has not destroyed
    int tag = ATT_SFX;
    int loadMode = 0; // 0 nothing, 1 predecoded, 2 streamed from source
    char mixerTag[16] = {};
    float pitch = 1.0f;
    uint8_t panLeft = 255;
    uint8_t panRight = 255;
    uint8_t distance = 0;
    int16_t angle = 0;
    double loopStart = -1.0;
    double loopEnd = -1.0;
    AudioInfo audioInfo;
};

class AudioTrackMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kAudioTrackClassCode)
    {
    }

    AudioTrack* track(uint32_t id) const { return static_cast<AudioTrack*>(find(id)); }
    // An open predecoded track with audio of this origin, or null.
    AudioTrack::PIMPL* sharer(const string& origin) const;
    // Decodes an encoded file image into the track; takes the bytes. 0, -236 or -235.
    int finalizeLoad(AudioTrack::PIMPL& track, vector<uint8_t>&& bytes, MIX_Mixer* mixer);

    bool keepSourceData = false;
};

// What a "TVZ_AUDIOTRACK" block's 1024-byte header says.
struct AudioBlockHeader {
    int32_t tag = 0;
    string source;
    AudioInfo info; // size: the bytes of the file image after the header
};
constexpr uint32_t kAudioBlockHeaderBytes = 1024;
// False when the block is shorter than its header or than the file image it announces (or announces
// a negative size). Nothing past `length` is read.
bool readAudioBlock(const uint8_t* data, uint64_t length, AudioBlockHeader& out);

// Audio type of a file extension (case-insensitive): 1 wave family, 2 tracker module, 3 Ogg Vorbis,
// 4 MP3, 5 FLAC, 6 anything else.
int audioTypeFromExtension(const string& extension);
// The extension of a source's last path component when it is 1 to 7 letters or digits; else empty.
string sourceExtension(const string& source);

// Whether the configuration manager has the audio device open; tracks need it.
bool audioDeviceOpen();

} // namespace Tolvanex
