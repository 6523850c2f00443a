// The audio track manager: creating, loading (files, memory, archive blocks), sharing decoded audio
// between tracks of one origin, and the operations on all tracks or on one tag group.
#include "audio/AudioTrackPrivate.h"

#include "Archive.h"
#include "ConfigMgr.h"
#include "Log.h"
#include "Tool.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace Tolvanex {

namespace {
constexpr const char* kTag = "[AudioTrackMgr]";
constexpr const char* kTextNotOpen = "\n[AudioTrackMgr] Warning: Audio system is not initialized.\n";
constexpr const char* kTextNameInUse
    = "\n[AudioTrackMgr] Warning: couldn't create new track '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion = "\n[AudioTrackMgr] Warning: requested audio version '%d' is not supported.\n";
constexpr const char* kTextRenameInUse
    = "\n[AudioTrackMgr] Warning: couldn't modify name to '%s' as it is already in use.\n";
constexpr const char* kTextNotOpened = "\n[AudioTrackMgr] Error: '%s' audio file could not be opened.\n";
constexpr const char* kTextShortRead = "\n[AudioTrackMgr] Error: '%s' could not be fully read.\n";
constexpr const char* kTextNotLoaded = "\n[AudioTrackMgr] Error: '%s' could not be loaded: %s.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for AudioTrack allocation.";
constexpr const char* kBlockTag = "TVZ_AUDIOTRACK";
// readAudioBlock needs at least this many bytes, and the sound bytes begin at this offset.
constexpr uint32_t kHeaderBytes = kAudioBlockHeaderBytes;
// Some codes share values (-254 and -255 each appear twice), so callers cannot tell those cases
// apart by number.
constexpr int kAudioNotOpen = -224;
constexpr int kNotDecoded = -235;
constexpr int kNoStream = -236;
constexpr int kBadName = -511;
constexpr int kNameInUse = -255;
constexpr int kBadVersion = -240;
constexpr int kStoreFailed = -254;
constexpr int kRenameInUse = -254;
constexpr int kNoMixer = -253;
constexpr int kArchiveNoMixer = -255;
constexpr int kNoExtension = -509;
constexpr int kNoName = -510;
constexpr int kFileNotOpened = -768;
constexpr int kShortRead = -1280;
constexpr int kNoMemory = -1536;
constexpr int kNoArchive = -1792;
constexpr int kRemoveNoArchive = -1791;
// Bundles the version, messages and codes that createVersioned uses to report failures.
constexpr PIMPL_M::VersionedKind kKind { kAudioTrackVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory,
    kBadName, kNameInUse, kBadVersion, kStoreFailed };

const std::unordered_set<string, StringHash>& modExtensions()
{
    // The entries are lowercase, so lookups must be lowercased first, as audioTypeFromExtension
    // does.
    static const std::unordered_set<string, StringHash> set { "669", "abk", "amf", "arch", "asylum", "chip", "coco",
        "dbm", "digi", "dt", "emod", "far", "flt", "fnk", "gal4", "gal5", "gdm", "hmn", "ice", "imf", "ims", "it",
        "liq", "masi", "masi16", "mdl", "med2", "med3", "med4", "mfp", "mgt", "mmd1", "mmd3", "mod", "mtm", "muse",
        "no", "okt", "pt3", "ptm", "rtm", "s3m", "sfx", "st", "stim", "stm", "stx", "sym", "ult", "umx", "xm", "xmf" };
    return set;
}

string lower(string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(tolower(c)); });
    return text;
}

MIX_Mixer* currentMixer() { return AudioTrack::PIMPL::mixer(); }

// Read as signed so a negative size stored in a block is caught.
int32_t readI32(const uint8_t* at) { return int32_t(getU32(at)); }

// A NUL-terminated text of at most `size` bytes; never reads past the field.
string readField(const uint8_t* at, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(at);
    // strnlen stops at the first NUL or after size bytes, so an unterminated field still yields at
    // most size characters.
    return string(text, strnlen(text, size));
}

} // namespace

bool readAudioBlock(const uint8_t* data, uint64_t length, AudioBlockHeader& out)
{
    // Checking the length first keeps the subtraction below from wrapping.
    if (!data || length < kHeaderBytes)
        return false;
    AudioInfo& info = out.info;
    info.size = readI32(data + 360);
    // The stated size must fit after the header: a 1524-byte block may claim at most 500 sound
    // bytes, so 600 is refused.
    if (info.size < 0 || uint64_t(info.size) > length - kHeaderBytes)
        return false;
    info.type = readI32(data + 364);
    info.frequency = readI32(data + 368);
    info.channels = readI32(data + 372);
    info.duration = readI32(data + 376);
    info.bitrate = readI32(data + 380);
    out.tag = readI32(data + 388);
    // The version at offset 0, the name at 295 and the load mode at 384 are not read here.
    out.source = readField(data + 40, 255);
    return true;
}

bool audioDeviceOpen()
{
    ConfigMgr* config = Internal::configManager();
    // True only with a configuration manager, an open device and a mixer whose format can be read.
    return config && config->audioStatus(nullptr, nullptr, nullptr);
}

int audioTypeFromExtension(const string& extension)
{
    // Case-insensitive: "OGG" gives 3. Types are 1 for wav/aiff/voc, 2 for module formats, 3 ogg,
    // 4 mp3, 5 flac, and 6 for anything else.
    const string ext = lower(extension);
    if (ext == "wav" || ext == "aiff" || ext == "voc")
        return 1;
    if (modExtensions().count(ext))
        return 2;
    if (ext == "ogg")
        return 3;
    if (ext == "mp3")
        return 4;
    if (ext == "flac")
        return 5;
    return 6;
}

// --- AudioTrackMgr::PIMPL -----------------------------------------------------------------------

AudioTrack::PIMPL* AudioTrackMgr::PIMPL::sharer(const string& origin) const
{
    // An empty origin never shares; streamed and buffer loads never set one.
    if (origin.empty())
        return nullptr;
    for (const auto& entry : objects) {
        AudioTrack::PIMPL& p = static_cast<AudioTrack*>(entry.second)->impl();
        // Only tracks already holding decoded audio match, so the track being loaded, whose origin
        // is set but whose shared data is still null, never matches itself.
        if (p.loadMode == 1 && p.shared && p.shared->audio && p.origin == origin)
            return &p;
    }
    return nullptr;
}

int AudioTrackMgr::PIMPL::finalizeLoad(AudioTrack::PIMPL& track, vector<uint8_t>&& bytes, MIX_Mixer* mixer)
{
    // The stream reads the vector's buffer directly, so the bytes must stay alive until decoding
    // ends.
    SDL_IOStream* io = SDL_IOFromConstMem(bytes.data(), bytes.size());
    if (!io)
        return kNoStream;
    // Decoding fully up front lets the bytes be dropped after return when they are not kept; the
    // stream is handed over to be closed.
    MIX_Audio* audio = MIX_LoadAudio_IO(mixer, io, true, true);
    // On failure track.shared stays null and the caller closes the track.
    if (!audio)
        return kNotDecoded;
    auto* shared = new (std::nothrow) SharedAudio;
    if (!shared)
        Internal::fatalError(kTextOutOfMemory);
    shared->audio = audio;
    AudioInfo& info = track.audioInfo;
    // The size counts source bytes, not decoded samples.
    info.size = int32_t(bytes.size());
    // The setting is read at load time, so changing it later does not affect tracks already
    // loaded.
    if (keepSourceData)
        shared->kept = std::move(bytes);
    track.shared = shared;
    const Sint64 frames = MIX_GetAudioDuration(audio);
    const Sint64 ms = frames < 0 ? 0 : MIX_AudioFramesToMS(audio, frames);
    info.duration = int32_t(std::clamp<Sint64>(ms, 0, INT32_MAX));
    SDL_AudioSpec spec {};
    if (MIX_GetAudioFormat(audio, &spec)) {
        info.frequency = spec.freq;
        info.channels = spec.channels;
    }
    const double seconds = info.duration / 1000.0;
    // Bitrate in kbps from the source size: 4,000,000 bytes over 200,000 ms gives 4e6 × 8 / 200 /
    // 1000 = 160; tiny durations are skipped to avoid huge values.
    if (info.duration > 0 && info.size > 0 && seconds > 0.001)
        info.bitrate = int32_t(double(info.size) * 8.0 / seconds / 1000.0);
    return 0;
}

// --- AudioTrackMgr ------------------------------------------------------------------------------

AudioTrackMgr::AudioTrackMgr()
    : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for AudioTrackMgr allocation.");
}

AudioTrackMgr::~AudioTrackMgr()
{
    // All mixer tracks stop at once before tracks still open are reported and the tables freed.
    if (MIX_Mixer* mixer = currentMixer())
        MIX_StopAllTracks(mixer, 0);
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int AudioTrackMgr::create(const string& name, unsigned version)
{
    // No track can be created without an open device.
    if (!audioDeviceOpen()) {
        Internal::logMsg(LL_WARNING, "%s", kTextNotOpen);
        return kAudioNotOpen;
    }
    return m_priv->createVersioned<AudioTrack>(name, version, kKind);
}

bool AudioTrackMgr::close(int id) { return m_priv->closeObjects(id); }

int AudioTrackMgr::getCount() const { return int(m_priv->objects.size()); }

int AudioTrackMgr::setName(int id, const string& name)
{
    PIMPL& mgr = *m_priv;
    string clean = name;
    // checkRename can adjust clean, and the adjusted name is the one applied.
    if (const int code = mgr.checkRename(clean, uint32_t(id), kTextRenameInUse, kBadName, kRenameInUse))
        return code;
    AudioTrack* track = get(id);
    if (!track)
        return RC_NO_SUCH_OBJECT;
    mgr.renameObject(track->impl(), clean);
    return 0;
}

// Id 0 never names a track.
AudioTrack* AudioTrackMgr::get(int id) const { return id == 0 ? nullptr : m_priv->track(uint32_t(id)); }

bool AudioTrackMgr::setKeepSourceData(bool keep)
{
    m_priv->keepSourceData = keep;
    return true;
}

bool AudioTrackMgr::getKeepSourceData() const { return m_priv->keepSourceData; }

int AudioTrackMgr::loadFromFile(
    const string& path, const string& name, eAudioTrackTag tag, eAudioLoadMode mode, int copyIfExists)
{
    PIMPL& mgr = *m_priv;
    if (path.empty())
        return kBadName;
    string file = path;
    // Backslashes become slashes, so both spellings of a path give the same source and origin.
    std::replace(file.begin(), file.end(), '\\', '/');
    string wanted = name;
    if (wanted.empty()) {
        if (Tool* tool = Internal::toolBox())
            tool->fileGetName(file, wanted);
    }
    if (PIMPL_M::checkString(wanted, kNameMaxLen, false) < 0)
        return kBadName;
    // With copyIfExists below 1, checkName's nonzero result for the name already in use is
    // returned in place of a new id.
    if (const uint32_t open = mgr.checkName(wanted)) {
        if (copyIfExists < 1)
            return int(open);
        // The copy name adds the manager's running total: "boom" with total 7 becomes "boom_c7";
        // it is not checked again here, so create reports any clash.
        wanted += "_c" + std::to_string(mgr.stat.total);
    }
    const int id = create(wanted, kAudioTrackVersion);
    if (id < 0)
        return id;
    AudioTrack::PIMPL& track = get(id)->impl();
    track.tag = tag;
    track.source = file;
    track.audioInfo.type = audioTypeFromExtension(sourceExtension(file));
    int loadMode = mode;
    if (mode == ALM_AUTO)
        loadMode = track.audioInfo.type >= 3 && track.audioInfo.type <= 5 ? 2 : 1;
    track.loadMode = loadMode;
    auto fail = [&](int code) {
        close(id);
        return code;
    };

    if (loadMode == 2) {
        Tool* tool = Internal::toolBox();
        // Streaming only checks that the file exists; it is actually opened on each play, and
        // without a Tool the load fails.
        return tool && tool->fileExists(file) ? id : fail(kFileNotOpened);
    }
    MIX_Mixer* mixer = currentMixer();
    if (!mixer)
        return fail(kNoMixer);
    // Origins compare as strings, so two spellings of one file do not share.
    track.origin = "file:" + file;
    if (AudioTrack::PIMPL* other = mgr.sharer(track.origin)) {
        track.shared = other->shared;
        // A sharing track copies the pointer and raises the count; release lowers it again.
        ++track.shared->count;
        track.audioInfo = other->audioInfo;
        return id;
    }
    FILE* in = fopen(file.c_str(), "rb");
    if (!in) {
        Internal::logMsg(LL_ERROR, kTextNotOpened, file.c_str());
        return fail(kFileNotOpened);
    }
    // The size must be known, not empty, and fit the 32-bit counts the track keeps.
    long size = -1;
    if (fseek(in, 0, SEEK_END) == 0)
        size = ftell(in);
    // A failed ftell gives -1, caught by size <= 0.
    if (size <= 0 || size >= long(INT_MAX) || fseek(in, 0, SEEK_SET) != 0) {
        fclose(in);
        Internal::logMsg(LL_ERROR, kTextShortRead, file.c_str());
        return fail(kShortRead);
    }
    vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        fclose(in);
        return fail(kNoMemory);
    }
    const size_t got = fread(bytes.data(), 1, bytes.size(), in);
    fclose(in);
    if (got != bytes.size()) {
        Internal::logMsg(LL_ERROR, kTextShortRead, file.c_str());
        return fail(kShortRead);
    }
    if (const int code = mgr.finalizeLoad(track, std::move(bytes), mixer)) {
        Internal::logMsg(LL_ERROR, kTextNotLoaded, file.c_str(), SDL_GetError());
        return fail(code);
    }
    return id;
}

int AudioTrackMgr::loadFromBuffer(
    const void* data, int size, const string& name, const string& extension, eAudioTrackTag tag)
{
    PIMPL& mgr = *m_priv;
    // Null data or a size below 1 reports kBadName.
    if (!data || size < 1)
        return kBadName;
    if (name.empty())
        return kNoName;
    if (extension.empty())
        return kNoExtension;
    string wanted = name;
    if (PIMPL_M::checkString(wanted, kNameMaxLen, true) < 0)
        return kBadName;
    if (const uint32_t open = mgr.checkName(wanted))
        return int(open);
    // A reserved prefix is stripped for create and put back on the track by restoreObjectPrefix.
    const char reserved = PIMPL_M::cleanReservedPrefix(wanted);
    const int id = create(wanted, kAudioTrackVersion);
    if (id < 0)
        return id;
    AudioTrack::PIMPL& track = get(id)->impl();
    m_priv->restoreObjectPrefix(track, reserved);
    track.tag = tag;
    track.loadMode = 1;
    const string ext = lower(extension);
    // The source is only name plus extension, so sourceExtension can find the type later; no
    // origin is set, so buffer loads never share.
    track.source = track.name + "." + ext;
    track.audioInfo.type = audioTypeFromExtension(ext);
    vector<uint8_t> bytes;
    try {
        // The caller's memory is copied, so it may be freed once this returns.
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
        close(id);
        return kNoMemory;
    }
    MIX_Mixer* mixer = currentMixer();
    if (!mixer) {
        close(id);
        return kNoMixer;
    }
    if (const int code = mgr.finalizeLoad(track, std::move(bytes), mixer)) {
        Internal::logMsg(LL_ERROR, kTextNotLoaded, track.name.c_str(), SDL_GetError());
        close(id);
        return code;
    }
    return id;
}

int AudioTrackMgr::load(int archiveId, const string& name, int copyIfExists)
{
    PIMPL& mgr = *m_priv;
    string blockName = name;
    if (PIMPL_M::checkString(blockName, kNameMaxLen, true) < 0)
        return kBadName;
    string wanted = blockName;
    if (const uint32_t open = mgr.checkName(wanted)) {
        if (copyIfExists < 1)
            return int(open);
        wanted += "_c" + std::to_string(mgr.stat.total);
    }
    ArchiveMgr* archives = Internal::archiveManager();
    Archive* archive = archives ? archives->get(archiveId) : nullptr;
    if (!archive)
        return kNoArchive;
    Archive::Block block;
    copyField(block.name, sizeof(block.name), blockName);
    copyField(block.tag, sizeof(block.tag), kBlockTag);
    // Archive errors are passed through unchanged.
    const int loaded = archive->blockLoad(block);
    if (loaded < 0)
        return loaded;
    const auto* data = static_cast<const uint8_t*>(block.data);
    AudioBlockHeader header;
    if (!readAudioBlock(data, block.length, header)) {
        archive->blockLoadReleaseData(block);
        return kShortRead;
    }
    const int32_t size = header.info.size;
    const char reserved = PIMPL_M::cleanReservedPrefix(wanted);
    const int id = create(wanted, kAudioTrackVersion);
    if (id < 0) {
        archive->blockLoadReleaseData(block);
        return id;
    }
    AudioTrack::PIMPL& track = get(id)->impl();
    m_priv->restoreObjectPrefix(track, reserved);
    track.tag = header.tag;
    track.source = header.source;
    track.audioInfo = header.info;
    track.loadMode = 1;
    // The origin joins archive name and block name with a newline, e.g. "block:sfx.pak\nboom"; the
    // unsuffixed block name is used, so copies share with the first load.
    track.origin = "block:" + archive->getName() + "\n" + blockName;
    if (AudioTrack::PIMPL* other = mgr.sharer(track.origin)) {
        archive->blockLoadReleaseData(block);
        track.shared = other->shared;
        ++track.shared->count;
        track.audioInfo = other->audioInfo; // what the decoder found, not what the header claims
        return id;
    }
    vector<uint8_t> bytes;
    try {
        // The sound bytes are copied out before the block data is released, because data points
        // into it.
        bytes.assign(data + kHeaderBytes, data + kHeaderBytes + size);
    } catch (const std::bad_alloc&) {
        archive->blockLoadReleaseData(block);
        close(id);
        return kNoMemory;
    }
    archive->blockLoadReleaseData(block);
    MIX_Mixer* mixer = currentMixer();
    if (!mixer) {
        close(id);
        return kArchiveNoMixer;
    }
    if (const int code = mgr.finalizeLoad(track, std::move(bytes), mixer)) {
        Internal::logMsg(LL_ERROR, kTextNotLoaded, blockName.c_str(), SDL_GetError());
        close(id);
        return code;
    }
    return id;
}

int AudioTrackMgr::load(const string& path, const string& name, int copyIfExists)
{
    return withArchiveFile(path, false, kNoArchive, [&](int archiveId) { return load(archiveId, name, copyIfExists); });
}

int AudioTrackMgr::remove(int archiveId, const string& name)
{
    string clean = name;
    if (PIMPL_M::checkString(clean, kNameMaxLen, true) < 0)
        return kBadName;
    // A block whose name is used by an open track is not deleted.
    if (m_priv->checkName(clean))
        return kNameInUse;
    ArchiveMgr* archives = Internal::archiveManager();
    Archive* archive = archives ? archives->get(archiveId) : nullptr;
    if (!archive)
        return kRemoveNoArchive;
    Archive::Block block;
    copyField(block.name, sizeof(block.name), clean);
    copyField(block.tag, sizeof(block.tag), kBlockTag);
    return archive->blockDelete(block);
}

bool AudioTrackMgr::exist(int archiveId, const string& name) { return PIMPL_M::exist(archiveId, name, kBlockTag); }

bool AudioTrackMgr::exist(const string& path, const string& name) { return PIMPL_M::exist(path, name, kBlockTag); }

bool AudioTrackMgr::stopAll()
{
    MIX_Mixer* mixer = currentMixer();
    // These act on every track of the mixer, not just tracks from this manager, and fail without a
    // mixer.
    return mixer && MIX_StopAllTracks(mixer, 0);
}

bool AudioTrackMgr::fadeOutAll(int ms)
{
    MIX_Mixer* mixer = currentMixer();
    return mixer && MIX_StopAllTracks(mixer, ms);
}

bool AudioTrackMgr::pauseAll()
{
    MIX_Mixer* mixer = currentMixer();
    return mixer && MIX_PauseAllTracks(mixer);
}

bool AudioTrackMgr::resumeAll()
{
    MIX_Mixer* mixer = currentMixer();
    return mixer && MIX_ResumeAllTracks(mixer);
}

namespace {

// Tags match exactly, so a combined bit mask reaches no track; the result of op is ignored and
// true is returned even without a mixer.
template <typename Op> bool forTag(const PIMPL_M& table, int tag, Op op)
{
    MIX_Mixer* mixer = currentMixer();
    if (!mixer)
        return true;
    for (const auto& entry : table.objects) {
        const AudioTrack::PIMPL& p = static_cast<AudioTrack*>(entry.second)->impl();
        if (p.tag == tag)
            op(mixer, p.mixerTag);
    }
    return true;
}

} // namespace

bool AudioTrackMgr::stopTag(eAudioTrackTag tag)
{
    return forTag(*m_priv, tag, [](MIX_Mixer* m, const char* t) { MIX_StopTag(m, t, 0); });
}

bool AudioTrackMgr::fadeOutTag(eAudioTrackTag tag, int ms)
{
    return forTag(*m_priv, tag, [ms](MIX_Mixer* m, const char* t) { MIX_StopTag(m, t, ms); });
}

bool AudioTrackMgr::pauseTag(eAudioTrackTag tag)
{
    return forTag(*m_priv, tag, [](MIX_Mixer* m, const char* t) { MIX_PauseTag(m, t); });
}

bool AudioTrackMgr::resumeTag(eAudioTrackTag tag)
{
    return forTag(*m_priv, tag, [](MIX_Mixer* m, const char* t) { MIX_ResumeTag(m, t); });
}

int AudioTrackMgr::updateGain(eAudioTrackTag tag, float gain, MIX_Mixer* mixer)
{
    // -1 only when there is no mixer; otherwise the gain is set on the mixer tag of each track
    // with this tag.
    if (!mixer)
        return -1;
    for (const auto& entry : m_priv->objects) {
        const AudioTrack::PIMPL& p = static_cast<AudioTrack*>(entry.second)->impl();
        if (p.tag == tag)
            MIX_SetTagGain(mixer, p.mixerTag, gain);
    }
    return 0;
}

namespace {

void managerLines(Log& log, const void* manager)
{
    const auto& mgr = *static_cast<const AudioTrackMgr*>(manager);
    log.msg(LL_INFO, "Keep Source Data: %s\n", mgr.getKeepSourceData() ? "Yes" : "No");
    ConfigMgr* config = Internal::configManager();
    // Gains are read for tags 1, 2, 4 and 8, falling back to 1.0 when no configuration manager
    // exists.
    auto gain = [config](int tag) { return config ? double(config->audioGetTagGain(eAudioTrackTag(tag))) : 1.0; };
    log.msg(
        LL_INFO, "Tag Gains: Music %.2f - SFX %.2f - Voice %.2f - Custom %.2f\n", gain(1), gain(2), gain(4), gain(8));
    string decoders = "Decoders: ";
    // A count of 0 or less is reported as "none".
    const int count = MIX_GetNumAudioDecoders();
    if (count <= 0)
        decoders += "none";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            decoders += " - ";
        const char* decoder = MIX_GetAudioDecoder(i);
        decoders += decoder ? decoder : "";
    }
    log.msg(LL_INFO, "%s\n", decoders.c_str());
}

} // namespace

bool AudioTrackMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[AudioTrack Manager] Info:\n", "- There is not any AudioTrack created.\n",
        false, false, true };
    // managerLines gets this manager through the void pointer passed alongside it.
    return m_priv->writeInfo(mode, text, managerLines, this);
}

} // namespace Tolvanex
