// What the configuration manager keeps from games: the screen table and the setup dialog.
#pragma once
#include "ConfigMgr.h"
#include "core/ManagerPrivate.h"

#include "Widget.h"

#include <unordered_map>

namespace Tolvanex {
class Log;
class Panel;
class XML;
} // namespace Tolvanex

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
    // Applies the open configuration document `xmlId` to the manager (config/ConfigFile.cpp): 0,
    // CFG_BAD_DOCUMENT (nothing applied) or CFG_NO_DOCUMENT.
    static int loadInternal(ConfigMgr* manager, int xmlId);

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
        int width = 0;
        int height = 0;
    };
    using ResolutionMap = std::unordered_map<int, Resolutions, std::hash<int>, std::equal_to<int>,
        stl_allocator<std::pair<const int, Resolutions>>>;
    static constexpr int kSpriteSlots = 57;

    SetupMgr();
    ~SetupMgr();

    // The dialog's run on an open archive (config/SetupDialog.cpp): CFG_SETUP_RUN or CFG_SETUP_EXIT.
    int setup(const string& name, int archiveId, const string& layout);
    // The stored configuration block `name` into the settings: 0, -1 no such block,
    // CFG_BAD_DOCUMENT not a configuration (nothing read), CFG_NO_DOCUMENT.
    int loadConfig(const string& name, int archiveId);
    // The settings into the block `name` (updated in place when it exists): 0, CFG_NO_DOCUMENT,
    // or the write's failure code.
    int saveConfig(const string& name, int archiveId);
    int settingsToWidgets();
    int audioWidgets(int enabled);
    static int getSliderFromGain(float gain);
    static float getGainFromSlider(int slider);

    // Construction (config/SetupMgr.cpp). Everything made is closed by close(), also after a
    // failure half-way.
    int close();
    int loadDefaultResources();
    int loadEmbeddedSprite(
        int& id, const unsigned char* data, unsigned long size, const string& name, int frameW, int frameH);
    // 0, or CFG_SETUP_NO_SCREEN, CFG_SETUP_NO_LAYOUT, CFG_SETUP_NO_PANEL, CFG_SETUP_NOT_SHOWN.
    int init(int layoutXmlId, int archiveId);
    int loadPanel(const string& section, Panel* panel, XML* layout, int archiveId, int backgroundSlot);
    float loadWidget(const string& section, const string& node, Panel* panel, XML* layout, int archiveId,
        int spriteSlot, eWidgetType kind, int id, int group);

    // The custom layout merged over the built-in one (config/SetupLayout.cpp): the changes made.
    static int mergeXML(int defaultXmlId, int customXmlId);
    static int mergeXMLNode(XML* target, XML* source);

    static constexpr int CFG_SETUP_NO_SCREEN = -255;
    static constexpr int CFG_SETUP_NO_LAYOUT = -254;
    static constexpr int CFG_SETUP_NO_PANEL = -246;
    static constexpr int CFG_SETUP_NOT_SHOWN = -1;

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
