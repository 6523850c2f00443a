// The configuration manager: the screens (the default one always present), the render pass that
// calls their render callbacks and presents them, and the machine-level settings.
#pragma once
#include "Base.h"
#include "Screen.h"

struct MIX_Mixer;

namespace Tolvanex {

enum eAudioTrackTag : int;

// The audio driver asked of SDL: an index into "default", "wasapi", "directsound"; -1 turns audio off.
enum eConfigAudioDriver : int {
    CAD_DISABLED = -1,
    CAD_DEFAULT = 0,
    CAD_WASAPI = 1,
    CAD_DIRECTSOUND = 2,
};
// A rate in Hz; 0 opens at 44100.
enum eConfigAudioFreq : int {
    CAF_DEFAULT = 0,
    CAF_22050 = 22050,
    CAF_44100 = 44100,
    CAF_48000 = 48000,
};
// An SDL audio format; 0 opens signed 16-bit.
enum eConfigAudioSample : int {
    CAS_DEFAULT = 0,
    CAS_U8 = 0x0008,
    CAS_S16 = 0x8010,
    CAS_F32 = 0x8120,
};
// The channel count; 0 opens stereo.
enum eConfigAudioMode : int {
    CAM_DEFAULT = 0,
    CAM_MONO = 1,
    CAM_STEREO = 2,
    CAM_QUAD = 4,
    CAM_SURROUND51 = 6,
    CAM_SURROUND71 = 8,
};

// Results of the screen registry.
enum eConfigResult : int {
    CFG_NAME_IN_USE = -255,
    CFG_STORE_FAILED = -254,
    CFG_BAD_NAME = -511,
    CFG_NO_SUCH_SCREEN = -1791,
    // Configuration files.
    CFG_BAD_DOCUMENT = -255, // not a configuration: another root, or a section missing
    CFG_NO_DOCUMENT = -1791, // no XML document could be made or found
    // The setup dialog.
    CFG_SETUP_RUN = 0, // the player chose to run the game
    CFG_SETUP_EXIT = -1, // the player chose to exit, or the dialog could not be shown
};

class TVZ_API ConfigMgr final : public ManagerBase
{
public:
    class PIMPL;

    // Creates the screen "default" (id 0x04000000, not shown).
    ConfigMgr();
    ~ConfigMgr() override;

    // -1: the general, graphics and audio sections only; 0: every screen too; an id: that screen.
    bool info(int mode) override;
    // A new screen (not shown); the version is not used. Its id or an eConfigResult.
    int create(const string& name, unsigned version) override;
    // Frees the screen's textures in every image and destroys it. 0 closes all screens and makes
    // a new default screen (ids count from the class code again).
    bool close(int id) override;
    int getCount() const override;
    // The id is taken as it is: 0 names no screen here.
    int setName(int id, const string& name) override;

    // 0 stands for the default screen. Null when there is none.
    Screen* get(int id) const;
    // The screen whose window this is, or null.
    Screen* get(SDL_Window* window) const;

    // Calls every screen's render callback with the phase; the result of the last one called,
    // -1 when none was.
    int renderCallback(int phase);
    // Presents every shown screen and counts its frame. 0.
    int render();
    // Text input on or off for every shown screen's window. 0.
    int screenTextInput(bool on);

    // The audio device: SDL's audio subsystem, the mixer library and one mixer on the default playback
    // device. Reopening closes every audio track first. False with the error logged, or when the
    // driver is -1; the format is stored as asked. A machine without a sound device fails here, and
    // audio tracks cannot be made while the device is closed. To play into SDL's dummy driver
    // instead: SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE), then call
    // audioInit again.
    bool audioInit(eConfigAudioFreq freq, eConfigAudioSample sample, eConfigAudioMode mode);
    // Closes every audio track, then the device. Always true.
    bool audioClose();
    // Ignored (true) while the device is open; used by the next audioInit that starts SDL's audio.
    bool audioSetDriver(eConfigAudioDriver driver);
    eConfigAudioDriver audioGetDriver() const;
    // SDL's audio driver while open, else null.
    const char* audioGetDriverInUse() const;
    // Clamped to 0..2; false only when the mixer refuses it.
    bool audioSetMasterGain(float gain);
    float audioGetMasterGain() const;
    // Clamped to 0..2 and stored in the slot of tag 1, 2 or 4 (any other value: the Custom slot), then
    // applied to the tracks whose tag equals `tag`. True.
    bool audioSetTagGain(eAudioTrackTag tag, float gain);
    // The slot of tag 1, 2, 4 or 8; 1.0 for any other value.
    float audioGetTagGain(eAudioTrackTag tag) const;
    // The mixer's real output format; false while closed. Any output may be null.
    bool audioStatus(eConfigAudioFreq* freq, eConfigAudioSample* sample, eConfigAudioMode* mode) const;
    // Null while closed.
    MIX_Mixer* audioGetMixer() const;

    // Milliseconds the frame loop sleeps at the end of every pass; 0: none.
    unsigned char getFrameDelay() const { return m_frameDelayMs; }
    void setFrameDelay(unsigned char ms) { m_frameDelayMs = ms; }

    // Configuration files (XML, root "tvz_config"): the per-pass delay, every screen but the setup
    // dialog's own, and the audio settings.
    //
    // Writes the live state to the plain file `name` when `archive` is empty (".xml" is appended
    // unless the name ends so), else as the "TVZ_XML" block `name` of that CDC file (opened or
    // created, and closed again). 0, CFG_NO_DOCUMENT, or the write's failure code.
    int save(const string& name, const string& archive);
    // Read a configuration and apply it: screens are made by name when missing, set and shown or
    // hidden, and the audio device is reopened when the document says it is on. A document that is
    // not a configuration changes nothing (CFG_BAD_DOCUMENT); a file or block that cannot be read
    // gives the XML layer's code. Values are checked and clamped before they reach a screen or the
    // audio device. A `path` that does not exist as given but with ".xml" added (where `save`
    // wrote it) is read from there.
    int loadFromFile(const string& path);
    int load(const string& archive, const string& name);
    int load(int archiveId, const string& name);
    // The built-in setup dialog on an open archive, or on a CDC file ("setup.cdc" when empty) that
    // is opened or created and closed again. The archive holds the configuration block `name` and,
    // when `layout` is not empty, a custom layout block of that name. CFG_SETUP_RUN or
    // CFG_SETUP_EXIT. The dialog never applies what the player chose: load the configuration after.
    int setup(const string& name, int archiveId, const string& layout);
    int setup(const string& name, const string& archive, const string& layout);

    PIMPL& impl() const { return *m_priv; }

private:
    ConfigMgr(const ConfigMgr&) = delete;
    ConfigMgr& operator=(const ConfigMgr&) = delete;

    unsigned char m_frameDelayMs = 0;
    PIMPL* m_priv = nullptr;
};

} // namespace Tolvanex
