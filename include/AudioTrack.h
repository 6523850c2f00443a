// Audio tracks over the engine's one mixer, and the audio track manager. Tracks exist only while the
// audio device is open (ConfigMgr::audioInit).
#pragma once
#include "Base.h"

struct MIX_Mixer;

namespace Tolvanex {

constexpr unsigned kAudioTrackVersion = 10;

// The group of a track; each has its gain in the configuration manager.
enum eAudioTrackTag : int {
    ATT_MUSIC = 1,
    ATT_SFX = 2,
    ATT_VOICE = 4,
    ATT_CUSTOM = 8,
};

// How a file is loaded: AUTO streams Ogg Vorbis, MP3 and FLAC and predecodes the rest.
enum eAudioLoadMode : int {
    ALM_AUTO = 0,
    ALM_LOAD = 1,
    ALM_STREAM = 2,
};

// What is known of a track's audio. type: 1 wave family, 2 tracker module, 3 Ogg Vorbis, 4 MP3,
// 5 FLAC, 6 unknown.
struct AudioInfo {
    int32_t size = 0; // bytes of the encoded source
    int32_t type = 6;
    int32_t frequency = 0; // Hz
    int32_t channels = 0;
    int32_t duration = 0; // milliseconds
    int32_t bitrate = 0; // Kbps
};

class TVZ_API AudioTrack final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the audio track manager.
    AudioTrack(uint32_t id, const string& name);
    ~AudioTrack() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // Every play starts a new instance; earlier ones go on. loops: 0 once, N N+1 times, negative
    // forever. False without a mixer or audio.
    bool play(int loops = 0);
    bool fadeIn(int ms, int loops = 0);
    // Every instance of this track.
    bool fadeOut(int ms);
    bool stop();
    bool pause();
    bool resume();
    // Milliseconds into the newest instance; -1 when none plays.
    int getPosition() const;
    // False for a negative position or when the mixer refuses; true when nothing plays.
    bool setPosition(int ms);
    // A frequency ratio: 1 unchanged.
    bool setPitch(float pitch);
    float getPitch() const;
    // Levels 0..255 of each side (255 and 255: no panning); leaves 3D placement.
    bool setPanning(unsigned char left, unsigned char right);
    // Seconds; negative: none. From the next play on. False when both are set and end is not after
    // start.
    bool setLoopPoints(double start, double end);
    // 0 turns 3D placement off.
    bool setDistance(unsigned char distance);
    // Degrees around the listener and a distance.
    bool setPosition3D(short angle, unsigned char distance);
    bool setTag(eAudioTrackTag tag);
    eAudioTrackTag getTag() const;
    // Either may be null.
    bool getInfo(string* extension, AudioInfo* info) const;
    // Writes the kept source bytes as an audio file, with the extension of the source. 0; -255 no kept
    // bytes, -512 empty path, -768 not opened, -1024 short write.
    int saveToFile(const string& path);
    // A "TVZ_AUDIOTRACK" block in an open archive, or in an archive file opened (or made) for the
    // call. Named `name`, or the track's name when empty.
    int save(int archiveId, const string& name = "");
    int save(const string& path, const string& name = "");

    PIMPL& impl() const { return *m_priv; }

private:
    PIMPL* m_priv;
};

class TVZ_API AudioTrackMgr final : public ManagerBase
{
public:
    class PIMPL;

    AudioTrackMgr();
    ~AudioTrackMgr() override;

    bool info(int mode) override;
    // A new empty track. Its id; -224 audio not open, -511 bad name, -255 name in use, -240 a version
    // other than 10, -254 not stored.
    int create(const string& name, unsigned version) override;
    // 0 closes every track; false when nothing was closed.
    bool close(int id) override;
    int getCount() const override;
    // 0; -511 bad name, -254 name used by another track, -1791 no such track.
    int setName(int id, const string& name) override;
    // Null for 0 and unknown ids.
    AudioTrack* get(int id) const;
    // Whether later loads keep the encoded source bytes.
    bool setKeepSourceData(bool keep);
    bool getKeepSourceData() const;

    // A track from an audio file; its id or a negative code. An empty name takes the file's. When the
    // name is open: copyIfExists < 1 answers that track, else a copy named name_c<count>.
    int loadFromFile(const string& path, const string& name = "", eAudioTrackTag tag = ATT_SFX,
        eAudioLoadMode mode = ALM_AUTO, int copyIfExists = 0);
    // A predecoded track from an encoded file image; the caller keeps its buffer.
    int loadFromBuffer(
        const void* data, int size, const string& name, const string& extension, eAudioTrackTag tag = ATT_SFX);
    // A predecoded track from a "TVZ_AUDIOTRACK" block.
    int load(int archiveId, const string& name, int copyIfExists = 0);
    int load(const string& path, const string& name, int copyIfExists = 0);
    int remove(int archiveId, const string& name);
    bool exist(int archiveId, const string& name);
    bool exist(const string& path, const string& name);

    // Every mixer track, whoever made it.
    bool stopAll();
    bool fadeOutAll(int ms);
    bool pauseAll();
    bool resumeAll();
    // The tracks whose tag equals `tag`.
    bool stopTag(eAudioTrackTag tag);
    bool fadeOutTag(eAudioTrackTag tag, int ms);
    bool pauseTag(eAudioTrackTag tag);
    bool resumeTag(eAudioTrackTag tag);
    // Sets the gain of the tracks whose tag equals `tag`; -1 with a null mixer, else 0.
    int updateGain(eAudioTrackTag tag, float gain, MIX_Mixer* mixer);

    PIMPL& impl() const { return *m_priv; }

private:
    AudioTrackMgr(const AudioTrackMgr&) = delete;
    AudioTrackMgr& operator=(const AudioTrackMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
