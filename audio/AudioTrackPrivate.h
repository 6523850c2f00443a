// What audio tracks and their manager keep from games.
#pragma once
#include "AudioTrack.h"
#include "core/ManagerPrivate.h"

namespace Tolvanex {

class AudioTrack::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t id, const string& name) : PIMPL_O(id, name) {}

    int version = 0;
    string source; // the file, archive block or buffer name the track was made from
};

class AudioTrackMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL() : PIMPL_M(kAudioTrackClassCode) {}

    bool keepSourceData = false;
};

// Whether the configuration manager has the audio device open; tracks need it.
bool audioDeviceOpen();

} // namespace Tolvanex
