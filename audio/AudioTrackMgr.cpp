// Audio tracks and the audio track manager.
#include "audio/AudioTrackPrivate.h"

#include "Log.h"

#include <SDL3/SDL_init.h>

namespace Tolvanex {

namespace {
constexpr const char* kTag = "[AudioTrackMgr]";
constexpr const char* kTextNotOpen = "\n[AudioTrackMgr] Warning: Audio system is not initialized.\n";
constexpr const char* kTextNameInUse = "\n[AudioTrackMgr] Warning: couldn't create new track '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion = "\n[AudioTrackMgr] Warning: requested audio version '%d' is not supported.\n";
constexpr const char* kTextRenameInUse = "\n[AudioTrackMgr] Warning: couldn't modify name to '%s' as it is already in use.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for AudioTrack allocation.";
constexpr int kAudioNotOpen = -224;
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kBadVersion = -240;
constexpr int kStoreFailed = -254;
constexpr int kRenameInUse = -254;
constexpr int kInfoIndent = 2;
constexpr PIMPL_M::VersionedKind kKind { kAudioTrackVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory,
    kBadName, kNameInUse, kBadVersion, kStoreFailed };
} // namespace

bool audioDeviceOpen()
{
    return SDL_WasInit(SDL_INIT_AUDIO) != 0;
}

// --- AudioTrack ---------------------------------------------------------------------------------

AudioTrack::AudioTrack(uint32_t id, const string& name) : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

AudioTrack::~AudioTrack()
{
    delete m_priv;
}

bool AudioTrack::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- AudioTrack id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "Version '%.1f' - Source '%s'\n", p.version / 10.0, p.source.c_str());
    log->popIndent();
    return true;
}

const string& AudioTrack::getName() const
{
    return m_priv->name;
}

uint32_t AudioTrack::getID() const
{
    return m_priv->id;
}

// --- AudioTrackMgr ------------------------------------------------------------------------------

AudioTrackMgr::AudioTrackMgr() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for AudioTrackMgr allocation.");
}

AudioTrackMgr::~AudioTrackMgr()
{
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int AudioTrackMgr::create(const string& name, unsigned version)
{
    if (!audioDeviceOpen()) {
        Internal::logMsg(LL_WARNING, "%s", kTextNotOpen);
        return kAudioNotOpen;
    }
    return m_priv->createVersioned<AudioTrack>(name, version, kKind);
}

bool AudioTrackMgr::close(int id)
{
    return m_priv->closeObjects(id);
}

int AudioTrackMgr::getCount() const
{
    return int(m_priv->objects.size());
}

int AudioTrackMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    if (const int code = mgr.checkRename(clean, uint32_t(id), kTextRenameInUse, kBadName, kRenameInUse))
        return code;
    AudioTrack* track = get(id);
    if (!track)
        return RC_NO_SUCH_OBJECT;
    track->impl().name = clean;
    return 0;
}

AudioTrack* AudioTrackMgr::get(int id) const
{
    return id == 0 ? nullptr : static_cast<AudioTrack*>(m_priv->find(uint32_t(id)));
}

bool AudioTrackMgr::setKeepSourceData(bool keep)
{
    m_priv->keepSourceData = keep;
    return true;
}

bool AudioTrackMgr::getKeepSourceData() const
{
    return m_priv->keepSourceData;
}

bool AudioTrackMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[AudioTrack Manager] Info:\n", "- There is not any AudioTrack created.\n",
        false, false, true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
