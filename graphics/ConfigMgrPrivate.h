// What the configuration manager keeps from games: the screen table and the setup dialog.
#pragma once
#include "ConfigMgr.h"
#include "core/ManagerPrivate.h"

#include <unordered_map>

namespace Tolvanex {
class Log;
}

namespace Tolvanex {

class ConfigMgr::PIMPL final : public PIMPL_M
{
public:
    class SetupMgr;

    PIMPL();
    ~PIMPL() override;

    Screen* find(uint32_t id) const { return static_cast<Screen*>(PIMPL_M::find(id)); }
    // Frees the screen's textures in every image, then deletes it.
    void closeScreen(uint32_t id);

    // The audio device's state (audio/AudioDevice.cpp).
    struct Audio {
        int status = 0; // 1 open
        int driver = 0;
        int format = 0x8010; // as last opened
        int frequency = 22050;
        int channels = 2;
        float masterGain = 1.0f;
        float tagGains[4] = { 1.0f, 1.0f, 1.0f, 1.0f }; // Music, SFX, Voice, Custom
        MIX_Mixer* mixer = nullptr;
        bool startedSubsystem = false; // SDL's audio was started by audioInit, so closing ends it
        bool driverHintSet = false;
    };
    // Closes the device without touching the tracks (their manager is gone by then), warning when it
    // was still open.
    void closeAudioAtExit();

    SetupMgr* setup = nullptr; // owned; destroyed before the screens
    Audio audio;
    // Writes the "- Audio output:" lines of the report while the audio device is open; set by the
    // audio device side of the manager. Null: the output is reported as not initialized.
    void (*audioOutputInfo)(Log& log, const ConfigMgr& manager) = nullptr;
};

// The built-in setup dialog's state. Made with the configuration manager (its constructor creates
// nothing of SDL or of the managers) and destroyed first when the manager goes, closing whatever
// the dialog made.
class ConfigMgr::PIMPL::SetupMgr final : public CMemAllocator
{
public:
    struct Resolutions {
        int width;
        int height;
    };
    using ResolutionMap = std::unordered_map<int, Resolutions, std::hash<int>, std::equal_to<int>,
        stl_allocator<std::pair<const int, Resolutions>>>;
    static constexpr int kSpriteSlots = 57;

    SetupMgr();
    ~SetupMgr();

    int screenId = 0;
    Screen* screen = nullptr;
    int cursorId = 0;
    int iconId = 0;
    int fontId = 0;
    int panelMain = 0;
    int panelGeneral = 0;
    int panelVideo = 0;
    int panelAudio = 0;
    string readmeAction;
    string webAction;
    int tabSelected = 0x1000;
    // The dialog's settings.
    int mtFriendly = 1;
    int screenStatus = 1;
    string screenTitle;
    int renderer = CRD_SOFTWARE;
    ResolutionMap resolutions;
    int resolution = 0;
    int screenMode = CSM_WINDOW;
    int vsync = 0;
    int border = 1;
    int positionX = 0x2FFF0000; // SDL's value for a centred window
    int positionY = 0x2FFF0000;
    int presentation = 0;
    int audioStatus = 0;
    int audioDriver = 0;
    int audioSample = 0;
    int audioFreq = 0;
    int audioMode = 0;
    float gainMaster = 1.0f;
    float gainMusic = 1.0f;
    float gainSFX = 1.0f;
    float gainVoice = 1.0f;
    float gainCustom = 1.0f;
    int sprites[kSpriteSlots] = {};
};

} // namespace Tolvanex
