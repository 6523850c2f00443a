// Audio tracks over the engine's one mixer, and the audio track manager. Tracks exist only while the
// audio device is open.
#pragma once
#include "Base.h"

namespace Tolvanex {

constexpr unsigned kAudioTrackVersion = 10;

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

    PIMPL& impl() const { return *m_priv; }

private:
    AudioTrackMgr(const AudioTrackMgr&) = delete;
    AudioTrackMgr& operator=(const AudioTrackMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
