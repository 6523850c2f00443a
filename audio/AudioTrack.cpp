// Audio tracks: each play is a new mixer track carrying the track's own mixer tag, so stop, pause,
// resume and fade out reach every instance at once.
#include "audio/AudioTrackPrivate.h"

#include "Archive.h"
#include "ConfigMgr.h"
#include "Log.h"
#include "Tool.h"
#include "graphics/GraphicsInternal.h"
#include "graphics/ImageBlock.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_properties.h>
#include <SDL3_mixer/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Tolvanex {

namespace {

constexpr const char* kTextNotLoaded
    = "[AudioTrack] Warning: Track '%s' is not correctly loaded or mode is unknown (Mode: %d).\n";
constexpr const char* kTextNotStreamed = "\n[AudioTrack] Warning: Track '%s' could not be streamed from '%s': %s.\n";
constexpr const char* kTextCannotSave = "\n[AudioTrack] Warning: Cannot save '%s'. 'Keep Source Data' was disabled "
                                        "when this track was loaded, or it is using streaming mode.\n";
// The archive block tag; it must match the manager's kBlockTag, or load will not find what save
// wrote.
constexpr const char* kBlockTag = "TVZ_AUDIOTRACK";
// The block header is zero-filled: version at 0, extension at 32 (8 bytes), source at 40 (255),
// name at 295 (64), six int32 info fields from 360, load mode at 384 and tag at 388, with the
// sound bytes following at this offset. readAudioBlock reads the same offsets.
constexpr uint32_t kHeaderBytes = 1024;
constexpr int kNoKeptBytes = -255;
// Negative results of saveToFile and save; 0 means success.
constexpr int kEmptyArchivePath = -502;
constexpr int kEmptyPath = -512;
constexpr int kNotOpened = -768;
constexpr int kShortWrite = -1024;
constexpr int kNoMemory = -1536;
constexpr int kNoArchive = -1792;
constexpr int kInfoIndent = 2;
constexpr float kDegreesToRadians = 0.017453292f;

// The compare-and-swap clears newestInstance only if it still names the stopped track, so a newer
// play started since is not forgotten.
void SDLCALL onTrackFinished(void* userdata, MIX_Track* track)
{
    auto* priv = static_cast<AudioTrack::PIMPL*>(userdata);
    MIX_Track* expected = track;
    priv->newestInstance.compare_exchange_strong(expected, nullptr);
}

// Angle 0 places the sound on +z at the given distance and 90 on +x: angle 90 with distance 10
// gives roughly (10, 0, 0).
void place3D(MIX_Track* track, int16_t angle, uint8_t distance)
{
    const float a = float(angle) * kDegreesToRadians;
    const float d = float(distance);
    const MIX_Point3D point { std::sin(a) * d, 0.0f, std::cos(a) * d };
    MIX_SetTrack3DPosition(track, &point);
}

void applyStereo(MIX_Track* track, uint8_t left, uint8_t right)
{
    // 255 maps to gain 1.0 and 0 to silence; 128 gives about 0.502.
    const MIX_StereoGains gains { float(left) / 255.0f, float(right) / 255.0f };
    MIX_SetTrackStereo(track, &gains);
}

const char* groupWord(int tag)
{
    // The bits are tested in order, so a tag with several bits set reports the first match; a tag
    // with none of the three reads "Custom".
    if (tag & 1)
        return "Music";
    if (tag & 2)
        return "SFX";
    if (tag & 4)
        return "Voice";
    return "Custom";
}

const char* defaultExtension(int type)
{
    // The numbers follow audioTypeFromExtension; type 1 also covers aiff and voc but is saved as
    // wav, and type 6 or anything unknown as bin.
    switch (type) {
    case 1:
        return "wav";
    case 2:
        return "mod";
    case 3:
        return "ogg";
    case 4:
        return "mp3";
    case 5:
        return "flac";
    default:
        return "bin";
    }
}

// A loop point in seconds (0 or more) as whole milliseconds, kept within what the mixer can count.
Sint64 loopPointMs(double seconds)
{
    constexpr double kMostMs = 1e15; // some thirty thousand years
    // The cap keeps the double-to-Sint64 conversion from overflowing: 1.5 s gives 1500 ms.
    return Sint64(std::min(seconds * 1000.0, kMostMs));
}

float tagGain(int tag)
{
    ConfigMgr* config = Internal::configManager();
    // 1.0 when no configuration manager exists.
    return config ? config->audioGetTagGain(eAudioTrackTag(tag)) : 1.0f;
}

} // namespace

// --- Shared helpers -----------------------------------------------------------------------------

string sourceExtension(const string& source)
{
    // Both separators are handled, and only the last path component is searched, so "a.b/c" has no
    // extension.
    const size_t slash = source.find_last_of("/\\");
    const string last = slash == string::npos ? source : source.substr(slash + 1);
    const size_t dot = last.rfind('.');
    if (dot == string::npos)
        return {};
    const string ext = last.substr(dot + 1);
    // Too long, empty or non-alphanumeric extensions yield an empty string: "song.flac" gives
    // "flac", "x.tar.gz" gives "gz", "file." gives nothing. saveToFile depends on this check.
    if (ext.empty() || ext.size() > 7)
        return {};
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    return ext;
}

// --- AudioTrack::PIMPL --------------------------------------------------------------------------

AudioTrack::PIMPL::PIMPL(uint32_t objectId, const string& objectName)
    : PIMPL_O(objectId, objectName)
{
    // Each object id gets its own mixer tag (id 0x2a gives "ATT_0000002a"), shared by every
    // instance of this track.
    snprintf(mixerTag, sizeof(mixerTag), "ATT_%08x", unsigned(objectId));
}

AudioTrack::PIMPL::~PIMPL() { release(); }

// Null before audioInit or without a configuration manager; every play and tag operation then
// fails.
MIX_Mixer* AudioTrack::PIMPL::mixer()
{
    ConfigMgr* config = Internal::configManager();
    return config ? config->audioGetMixer() : nullptr;
}

// An instance that is neither playing nor paused is destroyed and removed, clearing newestInstance
// first if it named that instance; fadeIn runs this before each play so the list does not grow.
void AudioTrack::PIMPL::pruneInstances()
{
    auto ended = [this](MIX_Track* track) {
        if (MIX_TrackPlaying(track) || MIX_TrackPaused(track))
            return false;
        MIX_Track* expected = track;
        newestInstance.compare_exchange_strong(expected, nullptr);
        MIX_DestroyTrack(track);
        return true;
    };
    instances.erase(std::remove_if(instances.begin(), instances.end(), ended), instances.end());
}

void AudioTrack::PIMPL::release()
{
    if (MIX_Mixer* m = mixer()) {
        MIX_StopTag(m, mixerTag, 0); // their callbacks run now, while this object lives
        // Without a mixer the instances are only forgotten, not destroyed.
        for (MIX_Track* track : instances)
            MIX_DestroyTrack(track);
    }
    instances.clear();
    newestInstance.store(nullptr);
    // Decoded audio is reference-counted among tracks loaded from the same origin; the last holder
    // destroys it.
    if (shared && --shared->count <= 0) {
        MIX_DestroyAudio(shared->audio);
        delete shared;
    }
    shared = nullptr;
}

// --- AudioTrack ---------------------------------------------------------------------------------

AudioTrack::AudioTrack(uint32_t id, const string& name)
    : m_priv(new (std::nothrow) PIMPL(id, name))
{
    // Allocation failure is fatal, so m_priv is never null afterwards.
    if (!m_priv)
        Internal::fatalError("Out of memory for AudioTrack allocation.");
}

AudioTrack::~AudioTrack() { delete m_priv; }

const string& AudioTrack::getName() const { return m_priv->name; }

uint32_t AudioTrack::getID() const { return m_priv->id; }

// Plays at once, with no fade.
bool AudioTrack::play(int loops) { return fadeIn(0, loops); }

bool AudioTrack::fadeIn(int ms, int loops)
{
    PIMPL& p = *m_priv;
    MIX_Mixer* mixer = PIMPL::mixer();
    if (!mixer)
        return false;
    // Every call creates a new mixer track, so several instances of one sound can overlap.
    p.pruneInstances();
    MIX_Track* track = MIX_CreateTrack(mixer);
    if (!track)
        return false;
    bool attached = false;
    // Streamed tracks open the file again on every play, and the stream is handed to the mixer
    // track to close.
    if (p.loadMode == 2 && !p.source.empty()) {
        // A streamed source is first read here: a file that is gone or holds no sound the decoders
        // know is found out now, and said so.
        SDL_IOStream* io = SDL_IOFromFile(p.source.c_str(), "rb");
        attached = io && MIX_SetTrackIOStream(track, io, true);
        if (!attached)
            Internal::logMsg(LL_WARNING, kTextNotStreamed, p.name.c_str(), p.source.c_str(), SDL_GetError());
    } else if (p.loadMode == 1 && p.shared && p.shared->audio) {
        // Loaded tracks all play from the one shared decoded audio.
        attached = MIX_SetTrackAudio(track, p.shared->audio);
    } else {
        Internal::logMsg(LL_WARNING, kTextNotLoaded, p.name.c_str(), p.loadMode);
    }
    if (!attached) {
        MIX_DestroyTrack(track);
        return false;
    }
    // The tag is what lets fadeOut, pause, resume, release and the manager's tag gain reach every
    // instance.
    MIX_TagTrack(track, p.mixerTag);
    MIX_SetTrackGain(track, tagGain(p.tag));
    // The default pitch is not sent to the mixer.
    if (p.pitch != 1.0f)
        MIX_SetTrackFrequencyRatio(track, p.pitch);
    // A positive distance chooses 3D placement; otherwise stereo gains are set only if one side is
    // below full, and setPanning resets the distance so that stereo wins.
    if (p.distance > 0)
        place3D(track, p.angle, p.distance);
    else if (p.panLeft != 255 || p.panRight != 255)
        applyStereo(track, p.panLeft, p.panRight);

    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOPS_NUMBER, loops);
    // A fade length of 0 plays at full volume at once, which is what play relies on.
    if (ms >= 1)
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_FADE_IN_MILLISECONDS_NUMBER, ms);
    // Negative loop points mean not set, and the property is left out.
    if (p.loopStart >= 0)
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_LOOP_START_MILLISECOND_NUMBER, loopPointMs(p.loopStart));
    if (p.loopEnd >= 0)
        SDL_SetNumberProperty(props, MIX_PROP_PLAY_MAX_MILLISECONDS_NUMBER, loopPointMs(p.loopEnd));
    // The callback and newestInstance are set before playing; if playing fails, the
    // compare-and-swap below undoes the store unless a callback already did.
    MIX_SetTrackStoppedCallback(track, onTrackFinished, &p);
    p.newestInstance.store(track);
    const bool played = MIX_PlayTrack(track, props);
    SDL_DestroyProperties(props);
    if (!played) {
        MIX_Track* expected = track;
        p.newestInstance.compare_exchange_strong(expected, nullptr);
        MIX_DestroyTrack(track);
        return false;
    }
    // Only instances that actually started are kept.
    p.instances.push_back(track);
    return true;
}

bool AudioTrack::fadeOut(int ms)
{
    MIX_Mixer* mixer = PIMPL::mixer();
    // MIX_StopTag with 0 ms stops at once, and that is all stop does; false without a mixer.
    return mixer && MIX_StopTag(mixer, m_priv->mixerTag, ms);
}

bool AudioTrack::stop() { return fadeOut(0); }

bool AudioTrack::pause()
{
    MIX_Mixer* mixer = PIMPL::mixer();
    return mixer && MIX_PauseTag(mixer, m_priv->mixerTag);
}

bool AudioTrack::resume()
{
    MIX_Mixer* mixer = PIMPL::mixer();
    return mixer && MIX_ResumeTag(mixer, m_priv->mixerTag);
}

int AudioTrack::getPosition() const
{
    // Only the newest instance is measured; -1 when none exists or the mixer reports an error, and
    // long positions are capped at INT32_MAX ms.
    MIX_Track* track = m_priv->newestInstance.load();
    if (!track)
        return -1;
    const Sint64 frames = MIX_GetTrackPlaybackPosition(track);
    const Sint64 ms = frames < 0 ? -1 : MIX_TrackFramesToMS(track, frames);
    return ms < 0 ? -1 : int(std::min<Sint64>(ms, INT32_MAX));
}

bool AudioTrack::setPosition(int ms)
{
    if (ms < 0)
        return false;
    MIX_Track* track = m_priv->newestInstance.load();
    // With no instance nothing happens and the position is not kept for the next play.
    if (!track)
        return true;
    const Sint64 frames = MIX_TrackMSToFrames(track, ms);
    return frames >= 0 && MIX_SetTrackPlaybackPosition(track, frames);
}

bool AudioTrack::setPitch(float pitch)
{
    // The pitch is used by later plays and reaches only the newest running instance, not older
    // ones.
    m_priv->pitch = pitch;
    if (MIX_Track* track = m_priv->newestInstance.load())
        MIX_SetTrackFrequencyRatio(track, pitch);
    return true;
}

float AudioTrack::getPitch() const { return m_priv->pitch; }

bool AudioTrack::setPanning(unsigned char left, unsigned char right)
{
    PIMPL& p = *m_priv;
    p.panLeft = left;
    p.panRight = right;
    // Clearing the distance makes later plays use stereo gains instead of 3D.
    p.distance = 0;
    if (MIX_Track* track = p.newestInstance.load())
        applyStereo(track, left, right);
    return true;
}

bool AudioTrack::setLoopPoints(double start, double end)
{
    // A loop that ends where it starts would play nothing, pass after pass.
    if (start >= 0 && end >= 0 && end <= start)
        return false;
    m_priv->loopStart = start;
    m_priv->loopEnd = end;
    return true;
}

bool AudioTrack::setDistance(unsigned char distance)
{
    PIMPL& p = *m_priv;
    p.distance = distance;
    // A distance of 0 still places the newest instance, at the origin, while later plays go back
    // to stereo.
    if (MIX_Track* track = p.newestInstance.load())
        place3D(track, p.angle, distance);
    return true;
}

bool AudioTrack::setPosition3D(short angle, unsigned char distance)
{
    PIMPL& p = *m_priv;
    p.angle = angle;
    p.distance = distance;
    if (MIX_Track* track = p.newestInstance.load())
        place3D(track, angle, distance);
    return true;
}

bool AudioTrack::setTag(eAudioTrackTag tag)
{
    // The manager's tag operations match on this field, so they follow the new tag at once; the
    // gain is refreshed only on the newest instance.
    m_priv->tag = tag;
    if (MIX_Track* track = m_priv->newestInstance.load())
        MIX_SetTrackGain(track, tagGain(tag));
    return true;
}

eAudioTrackTag AudioTrack::getTag() const { return eAudioTrackTag(m_priv->tag); }

bool AudioTrack::getInfo(string* extension, AudioInfo* info) const
{
    if (extension) {
        *extension = sourceExtension(m_priv->source);
        if (extension->empty())
            *extension = "unknown";
    }
    if (info)
        *info = m_priv->audioInfo;
    return true;
}

// The argument is ignored; with no default log nothing is written and true is still returned.
bool AudioTrack::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    const AudioInfo& a = p.audioInfo;
    string ext = sourceExtension(p.source);
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Track id %#6x '%s' [%s] (%s):\n", unsigned(p.id), p.name.c_str(), groupWord(p.tag),
        p.loadMode == 1 ? "Loaded" : "Stream");
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "Duration: %.1fs - Channels: %d - Freq: %dHz - Bitrate: %d Kbps\n", a.duration / 1000.0,
        a.channels, a.frequency, a.bitrate);
    log->msg(LL_INFO, "Pitch: %.2f - Type: '%s' - Status: %s\n", double(p.pitch), ext.empty() ? "unknown" : ext.c_str(),
        p.newestInstance.load() ? "Playing (Instance Active)" : "Stopped");
    string raw = "None";
    if (p.shared && !p.shared->kept.empty()) {
        // Integer division: 5000 kept bytes shows as "4 KB".
        raw = std::to_string(p.shared->kept.size() / 1024) + " KB";
        if (p.shared->count > 1)
            raw += " (Refs: " + std::to_string(p.shared->count) + ")";
    }
    string upper = ext;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(toupper(c)); });
    log->msg(LL_INFO, "Source: '%s' - Format: '%s' - Raw data: %s\n",
        p.source.empty() ? "Memory/Archive" : p.source.c_str(), upper.c_str(), raw.c_str());
    log->popIndent();
    return true;
}

int AudioTrack::saveToFile(const string& path)
{
    const PIMPL& p = *m_priv;
    if (path.empty())
        return kEmptyPath;
    // Kept bytes exist only when Keep Source Data was on at load time; streamed tracks have no
    // shared data.
    if (!p.shared || p.shared->kept.empty()) {
        Internal::logMsg(LL_WARNING, kTextCannotSave, p.name.c_str());
        return kNoKeptBytes;
    }
    string clean = path;
    std::replace(clean.begin(), clean.end(), '\\', '/');
    Tool* tool = Internal::toolBox();
    string dir;
    string name;
    // Without a Tool, dir and name stay empty and the target is just "." plus the extension.
    if (tool) {
        tool->fileGetDir(clean, dir);
        tool->fileGetName(clean, name);
    }
    // Only a plain extension of the source's own file name is used: a source read from an archive
    // block must not be able to add folders to the target.
    string ext = sourceExtension(p.source);
    if (ext.empty())
        ext = defaultExtension(p.audioInfo.type);
    const string target = (dir.empty() ? string() : dir + "/") + name + "." + ext;
    if (!dir.empty() && tool)
        tool->dirCreate(target); // the folders of the file
    FILE* file = fopen(target.c_str(), "wb");
    if (!file)
        return kNotOpened;
    const size_t written = fwrite(p.shared->kept.data(), 1, p.shared->kept.size(), file);
    fclose(file);
    // A short write returns kShortWrite, with the partial file left on disk.
    return written == p.shared->kept.size() ? 0 : kShortWrite;
}

int AudioTrack::save(int archiveId, const string& name)
{
    const PIMPL& p = *m_priv;
    // The archive form needs the original bytes, so without them nothing is written.
    if (!p.shared || p.shared->kept.empty())
        return kNoKeptBytes;
    ArchiveMgr* archives = Internal::archiveManager();
    Archive* archive = archives ? archives->get(archiveId) : nullptr;
    if (!archive)
        return kNoArchive;
    const vector<uint8_t>& kept = p.shared->kept;
    vector<uint8_t> buffer;
    try {
        // The header is zero-filled, so unused bytes and the padding of text fields read as zero.
        buffer.assign(kHeaderBytes + kept.size(), 0);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    uint8_t* h = buffer.data();
    putU32(h, kAudioTrackVersion);
    const string ext = sourceExtension(p.source);
    copyField(reinterpret_cast<char*>(h + 32), 8, ext.empty() ? "unknown" : ext);
    copyField(reinterpret_cast<char*>(h + 40), 255, p.source);
    const string blockName = name.empty() ? p.name : name;
    copyField(reinterpret_cast<char*>(h + 295), 64, blockName);
    const AudioInfo& a = p.audioInfo;
    // Written in order at 360 through 380; the size is the kept byte count, which readAudioBlock
    // checks against the block length.
    const int32_t fields[] = { int32_t(kept.size()), a.type, a.frequency, a.channels, a.duration, a.bitrate };
    for (size_t i = 0; i < std::size(fields); ++i)
        putU32(h + 360 + i * 4, uint32_t(fields[i]));
    putU32(h + 384, uint32_t(p.loadMode));
    putU32(h + 388, uint32_t(p.tag));
    memcpy(h + kHeaderBytes, kept.data(), kept.size());

    Archive::Block block;
    // Type 1 and 2 blocks are stored with ABS_ZLIB, all others with ABS_AES.
    block.mode = a.type == 1 || a.type == 2 ? ABS_ZLIB : ABS_AES;
    block.data = buffer.data();
    block.length = uint32_t(buffer.size());
    copyField(block.name, sizeof(block.name), blockName);
    copyField(block.tag, sizeof(block.tag), kBlockTag);
    return archive->blockAdd(block);
}

int AudioTrack::save(const string& path, const string& name)
{
    // An empty path is refused before any archive is opened.
    if (path.empty())
        return kEmptyArchivePath;
    return withArchiveFile(path, true, kEmptyArchivePath, [&](int archiveId) { return save(archiveId, name); });
}

} // namespace Tolvanex
