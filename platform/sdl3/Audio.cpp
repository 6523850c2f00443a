// Audio drivers and playback devices over SDL2's audio. A physical device is one SDL2 device, opened when
// its first logical device opens and closed with its last; its callback mixes, in 32-bit float, the
// streams bound to its logical devices that are not paused, and writes the sum in the device's format.
// SDL2 numbers devices by index; the ids here are made once per device name and kept.
#include "sdl3/AudioPrivate.h"
#include "sdl3/NoThrow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

// An id's low bits tell its kind, as SDL3's do: the default ids have both set.
constexpr SDL_AudioDeviceID kPlaybackBit = 1u << 0;
// Set on ids that knownByName makes, and clear on the ids of logical devices.
constexpr SDL_AudioDeviceID kPhysicalBit = 1u << 1;
// The instance counter sits above the two kind bits.
constexpr int kIdShift = 2;

// Used when a device lists no spec that checkSpec accepts, and whenever the id names no known
// device.
constexpr SDL_AudioSpec kPreferredSpec = { SDL_AUDIO_F32, 2, 48000 };

constexpr const char* kTextNotInitialized = "Audio subsystem is not initialized";
constexpr const char* kTextInvalidDevice = "Invalid audio device instance ID";
constexpr const char* kTextNoRecording = "Audio recording is not supported";

// One entry per device name ever seen. Its id stays the same across listings, even when SDL2's
// index for that name changes.
struct KnownDevice {
    std::string name;
    SDL_AudioDeviceID id;
};

struct LogicalDevice;

struct PhysicalDevice {
    SDL_AudioDeviceID id = 0; // a listed device's id, or SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK
    sdl2::SDL_AudioDeviceID sdl2Id = 0;
    SDL_AudioSpec spec {};
    // Frames per callback: first the value from sampleFramesFor, then the size SDL2 actually
    // granted.
    int sampleFrames = 0;
    bool closing = false; // taken out of the tables; the callback only writes silence now
    // Not owned here; AudioState::logical owns the logical devices.
    std::vector<LogicalDevice*> logical;
    std::vector<float> mix; // the callback's buffers, sized at open so it never allocates
    std::vector<float> streamOut;
};

// A handle the game opens. Several can share one physical device, and each can be paused
// separately.
struct LogicalDevice {
    SDL_AudioDeviceID id = 0;
    PhysicalDevice* physical = nullptr;
    bool paused = false;
    // Not owned; the device field of each bound stream holds this id.
    std::vector<SDL_AudioStream*> streams;
};

struct AudioState {
    // Recursive because a stream's get callback runs inside mixInto with the lock held, and may
    // bind or unbind streams, which take the lock again.
    std::recursive_mutex lock;
    std::deque<KnownDevice> known; // a deque: the names' storage never moves
    // Holds a physical device only while at least one logical device uses it.
    std::vector<std::unique_ptr<PhysicalDevice>> physical;
    std::vector<std::unique_ptr<LogicalDevice>> logical;
    // Incremented for every id made, physical or logical, and never reused.
    Uint32 lastInstance = 0;
};

// Never destroyed: SDL2's audio thread may still run while the process exits.
AudioState& state()
{
    static AudioState* audio = new AudioState;
    return *audio;
}

using Hold = std::lock_guard<std::recursive_mutex>;

// Every call that needs it fails while SDL2's audio subsystem is not initialised.
bool isRunning() { return sdl2::SDL_WasInit(sdl2c::kInitAudio) != 0; }

SDL_AudioDeviceID newId(bool physical)
{
    AudioState& audio = state();
    // Example: the first id made, for a physical device, is (1 << 2) | 1 | 2 = 7; a logical device
    // made next gets (2 << 2) | 1 = 9.
    return (++audio.lastInstance << kIdShift) | kPlaybackBit | (physical ? kPhysicalBit : 0);
}

const KnownDevice& knownByName(const char* name)
{
    AudioState& audio = state();
    // A linear search by name. A name not seen before gets a fresh physical id, so looking up a
    // name is also how ids are made.
    for (const KnownDevice& device : audio.known) {
        if (device.name == name)
            return device;
    }
    audio.known.push_back({ name, newId(true) });
    return audio.known.back();
}

const KnownDevice* knownById(SDL_AudioDeviceID id)
{
    for (const KnownDevice& device : state().known) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

LogicalDevice* findLogical(SDL_AudioDeviceID id)
{
    for (auto& device : state().logical) {
        if (device->id == id)
            return device.get();
    }
    return nullptr;
}

PhysicalDevice* findOpenPhysical(SDL_AudioDeviceID id)
{
    for (auto& device : state().physical) {
        if (device->id == id)
            return device.get();
    }
    return nullptr;
}

// SDL2's index of a named playback device; -1 when it is gone.
int sdl2Index(const std::string& name)
{
    // Looked up by name on every call, because SDL2's indices shift when devices are added or
    // removed.
    const int count = sdl2::SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* listed = sdl2::SDL_GetAudioDeviceName(i, 0);
        if (listed && name == listed)
            return i;
    }
    return -1;
}

// The device the default id plays on now: SDL2's default when it names one, else the first listed.
const KnownDevice* defaultDevice()
{
    char* name = nullptr;
    sdl2::SDL_AudioSpec spec {};
    // SDL2 allocates the name. knownByName copies it into the table before it is freed, so the
    // returned entry stays valid.
    if (sdl2::SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
        const KnownDevice& device = knownByName(name);
        sdl2::SDL_free(name);
        return &device;
    }
    // Falls back to SDL2's first listed device, and returns null when none is listed.
    const char* first = sdl2::SDL_GetNumAudioDevices(0) > 0 ? sdl2::SDL_GetAudioDeviceName(0, 0) : nullptr;
    return first ? &knownByName(first) : nullptr;
}

// Frames per callback, by rate: about 10 ms.
int sampleFramesFor(int freq)
{
    // Example: 44100 Hz falls in the second range and gets 512 frames; 96000 gets 1024, and 192000
    // gets 2048.
    if (freq <= 22050)
        return 256;
    if (freq <= 48000)
        return 512;
    if (freq <= 96000)
        return 1024;
    return 2048;
}

SDL_AudioSpec preferredSpec(SDL_AudioDeviceID id)
{
    if (const KnownDevice* device = knownById(id)) {
        const int index = sdl2Index(device->name);
        sdl2::SDL_AudioSpec spec {};
        // A listing that fails, reports zero rate or channels, or is rejected by checkSpec falls
        // back to kPreferredSpec.
        if (index >= 0 && sdl2::SDL_GetAudioDeviceSpec(index, 0, &spec) == 0 && spec.freq > 0 && spec.channels > 0) {
            const SDL_AudioSpec listed = { SDL_AudioFormat(spec.format), spec.channels, spec.freq };
            if (sdl3audio::checkSpec(listed, "device"))
                return listed;
        }
    }
    return kPreferredSpec;
}

bool mixInto(PhysicalDevice& device, Uint8* out, int len)
{
    // Holding the lock keeps the tables, pause flags and bindings fixed for the whole period,
    // apart from changes that stream callbacks make under the same recursive lock.
    Hold hold(state().lock);
    const SDL_AudioSpec spec = device.spec;
    // A device already taken out of the tables but not yet closed by SDL2 outputs only silence and
    // never reads its logical list.
    if (device.closing) {
        SDL_memset(out, SDL_GetSilenceValueForFormat(spec.format), size_t(len));
        return true;
    }
    // Converts len from bytes into whole frames, then into float samples, the unit of mix and
    // streamOut.
    const size_t samples = size_t(len / sdl3audio::frameBytes(spec)) * size_t(spec.channels);
    // assign zeroes the sum every period, so samples that no stream supplies stay silent.
    device.mix.assign(samples, 0.0f);
    device.streamOut.resize(samples);
    // Index loops: a stream's get callback may bind or unbind streams.
    for (size_t l = 0; l < device.logical.size(); ++l) {
        LogicalDevice& logical = *device.logical[l];
        if (logical.paused)
            continue;
        for (size_t s = 0; s < logical.streams.size(); ++s) {
            const int got
                = sdl3audio::readStream(logical.streams[s], device.streamOut.data(), int(samples * sizeof(float)));
            // got is in bytes. Only as many samples as the stream produced are added, so a short
            // stream adds nothing past its end.
            for (size_t i = 0; got > 0 && i < size_t(got) / sizeof(float); ++i)
                device.mix[i] += device.streamOut[i];
        }
    }
    // Converts the float sum into the device's own format, in the buffer SDL2 plays.
    sdl3audio::writeFloatSamples(device.mix.data(), samples, spec.format, out);
    return true;
}

// SDL2 calls this on its audio thread: a period that fails (memory ran out) plays silence.
void SDLCALL mixCallback(void* userdata, Uint8* out, int len)
{
    PhysicalDevice& device = *static_cast<PhysicalDevice*>(userdata);
    if (!sdl3::noThrow(false, [&] { return mixInto(device, out, len); }))
        SDL_memset(out, SDL_GetSilenceValueForFormat(device.spec.format), size_t(len));
}

std::unique_ptr<PhysicalDevice> openPhysical(SDL_AudioDeviceID id, const SDL_AudioSpec& spec)
{
    const char* driver = sdl2::SDL_GetCurrentAudioDriver();
    const bool isFileDriver = driver && (strcmp(driver, "disk") == 0 || strcmp(driver, "dummy") == 0);
    // These drivers have one device; SDL2's disk driver would take a device name for the file to write.
    const char* name = nullptr;
    // A null name asks SDL2 for its default device, and the disk and dummy drivers always get
    // null. Any other id must already be known, as openAudioDevice checks.
    if (id != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK && !isFileDriver)
        name = knownById(id)->name.c_str();
    if (driver && strcmp(driver, "disk") == 0) {
        // SDL2 reads the file name from its own environment variable only.
        if (const char* file = SDL_GetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE))
            setenv("SDL_DISKAUDIOFILE", file, 1);
    }
    auto device = std::make_unique<PhysicalDevice>();
    device->id = id;
    device->spec = spec;
    device->sampleFrames = sampleFramesFor(spec.freq);
    // Reserves space for the requested period, so the callback's assign and resize need no
    // allocation at that size.
    device->mix.reserve(size_t(device->sampleFrames) * size_t(spec.channels));
    device->streamOut.reserve(device->mix.capacity());

    sdl2::SDL_AudioSpec wanted {};
    wanted.freq = spec.freq;
    wanted.format = Uint16(spec.format); // SDL2 numbers these formats the same way
    wanted.channels = Uint8(spec.channels);
    wanted.samples = Uint16(device->sampleFrames);
    wanted.callback = mixCallback;
    // The callback gets the device's own address. Moving the unique_ptr does not move the object,
    // so the pointer stays valid until closePhysical frees it.
    wanted.userdata = device.get();
    sdl2::SDL_AudioSpec obtained {};
    // No changes allowed: SDL2 converts to the hardware itself, so the device runs at exactly `spec`.
    device->sdl2Id = sdl2::SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
    if (device->sdl2Id == 0) {
        SDL_SetError("Couldn't open audio device: %s", sdl2::SDL_GetError());
        return nullptr;
    }
    // SDL2 may grant a different period size, and callers are shown the granted one.
    device->sampleFrames = obtained.samples;
    return device;
}

// Takes a logical device out of the tables; returns its physical device when that lost its last
// logical device, for the caller to close once it holds no lock.
std::unique_ptr<PhysicalDevice> removeLogical(LogicalDevice* logical)
{
    AudioState& audio = state();
    // The streams lose their binding, so later binds and unbinds treat them as free.
    for (SDL_AudioStream* stream : logical->streams)
        stream->device = 0;
    PhysicalDevice* physical = logical->physical;
    std::erase(physical->logical, logical);
    // This destroys the logical device, so `logical` must not be used afterwards.
    std::erase_if(audio.logical, [logical](const auto& owned) { return owned.get() == logical; });
    if (!physical->logical.empty())
        return nullptr;
    // Set before the device leaves the tables. A callback already waiting for the lock then
    // outputs silence instead of reading logical devices that no longer exist.
    physical->closing = true;
    std::unique_ptr<PhysicalDevice> closed;
    for (auto& owned : audio.physical) {
        if (owned.get() == physical)
            closed = std::move(owned);
    }
    // The moved-from slot is left null and is erased here.
    std::erase(audio.physical, nullptr);
    return closed;
}

// Must be called without the lock held: SDL_CloseAudioDevice waits for a running callback, which
// would be blocked on the lock in mixInto. The unique_ptr frees the device only after SDL2 stops
// calling back.
void closePhysical(std::unique_ptr<PhysicalDevice> device)
{
    if (device)
        sdl2::SDL_CloseAudioDevice(device->sdl2Id); // waits for a callback in flight
}

// The caller holds the lock. A stream with device 0 is left alone, and a binding to an id that is
// no longer open is simply cleared.
void unbindLocked(SDL_AudioStream* stream)
{
    if (stream->device == 0)
        return;
    if (LogicalDevice* logical = findLogical(stream->device))
        std::erase(logical->streams, stream);
    stream->device = 0;
}

// Fills zero fields of a wished spec with the device's preferences and checks the rest.
bool completeSpec(SDL_AudioDeviceID id, const SDL_AudioSpec* wished, SDL_AudioSpec* spec)
{
    const SDL_AudioSpec preferred = preferredSpec(id);
    *spec = preferred;
    if (wished) {
        // Example: a wished {unknown format, 0 channels, 44100} over a preferred {F32, 2, 48000}
        // gives {F32, 2, 44100}. A null wished spec gives the preferred spec unchanged.
        if (wished->format != SDL_AUDIO_UNKNOWN)
            spec->format = wished->format;
        if (wished->channels != 0)
            spec->channels = wished->channels;
        if (wished->freq != 0)
            spec->freq = wished->freq;
    }
    return sdl3audio::checkSpec(*spec, "device");
}

bool setPaused(SDL_AudioDeviceID devid, bool paused)
{
    Hold hold(state().lock);
    LogicalDevice* logical = findLogical(devid);
    if (!logical)
        return SDL_SetError("%s", kTextInvalidDevice);
    // Pausing only stops this logical device's streams from being mixed; the SDL2 device keeps
    // running, and other logical devices on it still play.
    logical->paused = paused;
    return true;
}

} // namespace

namespace sdl3audio {

std::recursive_mutex& deviceLock() { return state().lock; }

void audioSubsystemEnded()
{
    AudioState& audio = state();
    Hold hold(audio.lock);
    // Streams are left unbound and every table entry is dropped without calling SDL2, whose audio
    // has already ended. Known names and their ids stay.
    for (auto& logical : audio.logical) {
        for (SDL_AudioStream* stream : logical->streams)
            stream->device = 0;
    }
    audio.logical.clear();
    audio.physical.clear(); // SDL2 closed them when its audio ended
}

} // namespace sdl3audio

int SDL_GetNumAudioDrivers(void) { return sdl2::SDL_GetNumAudioDrivers(); }

const char* SDL_GetAudioDriver(int index)
{
    // Checked against SDL2's current driver count.
    if (index < 0 || index >= sdl2::SDL_GetNumAudioDrivers()) {
        SDL_InvalidParamError("index");
        return nullptr;
    }
    return sdl2::SDL_GetAudioDriver(index);
}

const char* SDL_GetCurrentAudioDriver(void) { return isRunning() ? sdl2::SDL_GetCurrentAudioDriver() : nullptr; }

static SDL_AudioDeviceID* getAudioPlaybackDevices(int* count)
{
    if (count)
        *count = 0;
    if (!isRunning()) {
        SDL_SetError("%s", kTextNotInitialized);
        return nullptr;
    }
    Hold hold(state().lock);
    // A negative count from SDL2 is treated as no devices.
    const int listed = SDL_max(sdl2::SDL_GetNumAudioDevices(0), 0);
    auto* ids = static_cast<SDL_AudioDeviceID*>(SDL_malloc(sizeof(SDL_AudioDeviceID) * size_t(listed + 1)));
    if (!ids) {
        SDL_OutOfMemory();
        return nullptr;
    }
    int found = 0;
    // Unnamed entries are skipped, so `found` may be smaller than `listed`; the array always ends
    // with 0.
    for (int i = 0; i < listed; ++i) {
        if (const char* name = sdl2::SDL_GetAudioDeviceName(i, 0))
            ids[found++] = knownByName(name).id;
    }
    ids[found] = 0;
    if (count)
        *count = found;
    return ids;
}

SDL_AudioDeviceID* SDL_GetAudioPlaybackDevices(int* count)
{
    return sdl3::noThrow(nullptr, getAudioPlaybackDevices, count);
}

const char* SDL_GetAudioDeviceName(SDL_AudioDeviceID devid)
{
    if (!isRunning()) {
        SDL_SetError("%s", kTextNotInitialized);
        return nullptr;
    }
    Hold hold(state().lock);
    // A logical id stands for its physical device.
    if (const LogicalDevice* logical = findLogical(devid))
        devid = logical->physical->id;
    // The default id resolves to whichever device is the default at this moment, not a fixed one.
    const KnownDevice* device = devid == SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK ? defaultDevice() : knownById(devid);
    if (!device) {
        SDL_SetError("%s", kTextInvalidDevice);
        return nullptr;
    }
    // The string lives in the known table, which entries are only ever added to, so the pointer
    // outlives this call.
    return device->name.c_str();
}

bool SDL_GetAudioDeviceFormat(SDL_AudioDeviceID devid, SDL_AudioSpec* spec, int* sample_frames)
{
    if (!spec)
        return SDL_InvalidParamError("spec");
    if (!isRunning())
        return SDL_SetError("%s", kTextNotInitialized);
    Hold hold(state().lock);
    const PhysicalDevice* open = nullptr;
    // An open device reports the spec it runs at. Otherwise the device's preferred spec and period
    // are reported without opening it.
    if (const LogicalDevice* logical = findLogical(devid))
        open = logical->physical;
    else
        open = findOpenPhysical(devid);
    if (open) {
        *spec = open->spec;
        if (sample_frames)
            *sample_frames = open->sampleFrames;
        return true;
    }
    if (devid != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK && !knownById(devid))
        return SDL_SetError("%s", kTextInvalidDevice);
    *spec = preferredSpec(devid);
    if (sample_frames)
        *sample_frames = sampleFramesFor(spec->freq);
    return true;
}

// Only tests the bit, so any id with that bit set counts. Example: 7 is a physical playback id and
// 9 a logical one.
bool SDL_IsAudioDevicePhysical(SDL_AudioDeviceID devid) { return (devid & kPhysicalBit) != 0; }

bool SDL_IsAudioDevicePlayback(SDL_AudioDeviceID devid) { return (devid & kPlaybackBit) != 0; }

static SDL_AudioDeviceID openAudioDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec)
{
    if (!isRunning())
        return SDL_SetError("%s", kTextNotInitialized), 0;
    if (devid == SDL_AUDIO_DEVICE_DEFAULT_RECORDING)
        return SDL_SetError("%s", kTextNoRecording), 0;
    AudioState& audio = state();
    Hold hold(audio.lock);
    if (const LogicalDevice* logical = findLogical(devid))
        devid = logical->physical->id; // another logical device on the same physical one
    if (devid != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK && !knownById(devid))
        return SDL_SetError("%s", kTextInvalidDevice), 0;
    SDL_AudioSpec wanted;
    // If the physical device is already open, this spec only has to pass the checks; the device
    // keeps the spec it was opened with.
    if (!completeSpec(devid, spec, &wanted))
        return 0;

    PhysicalDevice* physical = findOpenPhysical(devid);
    std::unique_ptr<PhysicalDevice> opened;
    if (!physical) {
        opened = openPhysical(devid, wanted);
        if (!opened)
            return 0;
        physical = opened.get();
    }
    auto logical = std::make_unique<LogicalDevice>();
    // A logical device starts unpaused.
    logical->id = newId(false);
    logical->physical = physical;
    physical->logical.push_back(logical.get());
    const SDL_AudioDeviceID id = logical->id;
    audio.logical.push_back(std::move(logical));
    // SDL2 opens the device paused. It is unpaused only after the device has joined the tables, so
    // the first callback finds it there.
    if (opened) {
        audio.physical.push_back(std::move(opened));
        sdl2::SDL_PauseAudioDevice(physical->sdl2Id, 0); // the callback waits for the lock held here
    }
    return id;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec)
{
    return sdl3::noThrow(0, openAudioDevice, devid, spec);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID devid)
{
    std::unique_ptr<PhysicalDevice> closed;
    {
        Hold hold(state().lock);
        LogicalDevice* logical = findLogical(devid);
        if (!logical) {
            SDL_SetError("%s", kTextInvalidDevice);
            return;
        }
        // removeLogical's result is closed further down, after the lock has been released.
        closed = removeLogical(logical);
    }
    closePhysical(std::move(closed));
}

bool SDL_PauseAudioDevice(SDL_AudioDeviceID devid) { return setPaused(devid, true); }

bool SDL_ResumeAudioDevice(SDL_AudioDeviceID devid) { return setPaused(devid, false); }

bool SDL_AudioDevicePaused(SDL_AudioDeviceID devid)
{
    Hold hold(state().lock);
    const LogicalDevice* logical = findLogical(devid);
    return logical && logical->paused;
}

static bool bindAudioStreams(SDL_AudioDeviceID devid, SDL_AudioStream* const* streams, int num_streams)
{
    if (num_streams < 0)
        return SDL_InvalidParamError("num_streams");
    if (num_streams > 0 && !streams)
        return SDL_InvalidParamError("streams");
    Hold hold(state().lock);
    LogicalDevice* logical = findLogical(devid);
    if (!logical)
        return SDL_SetError("Audio streams can only be bound to an open audio device");
    // Every stream is checked before anything changes, so an error leaves every stream's binding
    // as it was. A duplicate is found by comparing each entry with the earlier ones.
    for (int i = 0; i < num_streams; ++i) { // all or none
        if (!streams[i])
            return SDL_SetError("Stream #%d is NULL", i);
        if (streams[i]->device != 0)
            return SDL_SetError("Stream #%d is already bound to a device", i);
        for (int j = 0; j < i; ++j) {
            if (streams[j] == streams[i])
                return SDL_SetError("Stream #%d is listed twice", i);
        }
    }
    const SDL_AudioSpec& device = logical->physical->spec;
    const SDL_AudioSpec output = { SDL_AUDIO_F32, device.channels, device.freq }; // the mix is in float
    for (int i = 0; i < num_streams; ++i) {
        SDL_AudioStream* stream = streams[i];
        // Each stream converts its input to the device's channel count and rate in float, ready to
        // be summed.
        sdl3audio::setBoundOutput(stream, output);
        stream->device = logical->id;
        logical->streams.push_back(stream);
    }
    return true;
}

bool SDL_BindAudioStreams(SDL_AudioDeviceID devid, SDL_AudioStream* const* streams, int num_streams)
{
    return sdl3::noThrow(false, bindAudioStreams, devid, streams, num_streams);
}

bool SDL_BindAudioStream(SDL_AudioDeviceID devid, SDL_AudioStream* stream)
{
    return SDL_BindAudioStreams(devid, &stream, 1);
}

void SDL_UnbindAudioStreams(SDL_AudioStream* const* streams, int num_streams)
{
    // A null or empty list does nothing, and null entries are skipped.
    if (!streams || num_streams <= 0)
        return;
    Hold hold(state().lock);
    for (int i = 0; i < num_streams; ++i) {
        if (streams[i])
            unbindLocked(streams[i]);
    }
}

void SDL_UnbindAudioStream(SDL_AudioStream* stream) { SDL_UnbindAudioStreams(&stream, 1); }

SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream"), 0;
    Hold hold(state().lock);
    return stream->device;
}

static SDL_AudioStream* openAudioDeviceStream(
    SDL_AudioDeviceID devid, const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback, void* userdata)
{
    const SDL_AudioDeviceID logical = SDL_OpenAudioDevice(devid, spec);
    if (logical == 0)
        return nullptr;
    setPaused(logical, true); // before anything is bound: nothing plays until the game resumes it
    SDL_AudioSpec input;
    // The stream's input defaults to the device's actual format; each non-zero field of the wished
    // spec replaces its counterpart.
    SDL_GetAudioDeviceFormat(logical, &input, nullptr);
    if (spec) {
        if (spec->format != SDL_AUDIO_UNKNOWN)
            input.format = spec->format;
        if (spec->channels != 0)
            input.channels = spec->channels;
        if (spec->freq != 0)
            input.freq = spec->freq;
    }
    SDL_AudioStream* stream = SDL_CreateAudioStream(&input, nullptr);
    if (!stream || !SDL_BindAudioStream(logical, stream)) {
        // A failure at either step undoes both the stream and the logical device.
        SDL_DestroyAudioStream(stream);
        SDL_CloseAudioDevice(logical);
        return nullptr;
    }
    if (callback)
        SDL_SetAudioStreamGetCallback(stream, callback, userdata);
    Hold hold(state().lock);
    // The stream records the logical device that was opened for it.
    stream->ownedDevice = logical;
    return stream;
}

SDL_AudioStream* SDL_OpenAudioDeviceStream(
    SDL_AudioDeviceID devid, const SDL_AudioSpec* spec, SDL_AudioStreamCallback callback, void* userdata)
{
    return sdl3::noThrow(nullptr, openAudioDeviceStream, devid, spec, callback, userdata);
}

bool SDL_PauseAudioStreamDevice(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    // Pauses the whole logical device, and so every stream bound to it, not only this one.
    const SDL_AudioDeviceID devid = SDL_GetAudioStreamDevice(stream);
    if (devid == 0)
        return SDL_SetError("Stream is not bound to a device");
    return SDL_PauseAudioDevice(devid);
}

bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    const SDL_AudioDeviceID devid = SDL_GetAudioStreamDevice(stream);
    if (devid == 0)
        return SDL_SetError("Stream is not bound to a device");
    return SDL_ResumeAudioDevice(devid);
}

bool SDL_AudioStreamDevicePaused(SDL_AudioStream* stream)
{
    if (!stream)
        return SDL_InvalidParamError("stream");
    // An unbound stream reports device 0, which no logical id equals, so the answer is false.
    return SDL_AudioDevicePaused(SDL_GetAudioStreamDevice(stream));
}
