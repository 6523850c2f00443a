// The setup dialog's run: the stored configuration into the settings and onto the widgets, the
// player's clicks and keys while the dialog pumps the frame loop itself, the settings saved as the
// configuration's "default" screen, and the answer: run the game or exit.
#include "config/ConfigFilePrivate.h"
#include "graphics/ConfigMgrPrivate.h"

#include "Archive.h"
#include "GFX.h"
#include "GUIMgr.h"
#include "Log.h"
#include "Main.h"
#include "Panel.h"
#include "Tool.h"
#include "XML.h"
#include "core/Internal.h"
#include "resources/BuiltinResources.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_misc.h>
#include <SDL3/SDL_timer.h>

#include <cmath>

namespace Tolvanex {

using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

namespace {

const char kTextCustomMissing[] = "\n[ConfigMgr] Warning: custom setup '%s' from '%s' was not found or wrong format.\n";
const char kTextCustomUnchanged[]
    = "\n[ConfigMgr] Warning: custom setup does not have any modifications (wrong format?).\n";
const char kTextCustomApplied[] = "\n[ConfigMgr] Info: custom setup applied %d modifications over default values.\n";
const char kTextNoConfig[] = "[ConfigMgr] Warning: '%s|%s' does not exist, using default values.\n";
const char kTextUnsupported[] = "[ConfigMgr] Warning: resolution set on %s (%dx%d) is not supported.\n";
const char kTextSaved[] = "[ConfigMgr] Info: configuration saved to '%s|%s'.\n";
const char kTextRefusedAction[]
    = "\n[ConfigMgr] Warning: setup action '%s' is neither a web address nor a file beside the game; not opened.\n";
const char kTextNotSaved[] = "Configuration settings have not been saved.\nThe application can not be executed.\nDo "
                             "you want to exit now?";

// The built-in layout is registered under this name when it is loaded from the resource buffer.
constexpr char kLayoutName[] = "@tvz/xml/DefaultSetup";
// The size written when no offered resolution is chosen or the video panel is absent.
constexpr int kMissingVideoWidth = 320;
constexpr int kMissingVideoHeight = 200;
// Sliders run 0..127 in steps of 1/64 of gain, so the top of the slider is a gain of 127/64, just
// under 2.
constexpr int kMaxSlider = 127;

constexpr int kTabGeneral = 0x1000;
constexpr int kTabVideo = 0x1001;
constexpr int kTabAudio = 0x1002;
constexpr int kSave = 0x1003;
constexpr int kOK = 0x1004;
constexpr int kExit = 0x1005;
constexpr int kReadme = 0x2004;
constexpr int kWeb = 0x2005;
constexpr int kMTfriendly = 0x2003;
constexpr int kVSync = 0x3019;
constexpr int kAudioBox = 0x4001;
// Any action id in this range, six ids in all, is taken as a resolution radio and stored as the
// chosen resolution.
constexpr int kFirstResolution = 0x3010;
constexpr int kLastResolution = 0x3015;

// A stored setting value and the widget id of the radio that shows it.
struct Pair {
    int value;
    int id;
};
// Each table is searched both ways: value to radio when filling widgets, radio to value when the
// player clicks.
constexpr Pair kRendererMap[] = { { 1, 0x3001 }, { 2, 0x3002 }, { 4, 0x3008 }, { 10, 0x3009 }, { 9, 0x3007 } };
constexpr Pair kScreenModeMap[] = { { 0, 0x3016 }, { 1, 0x3018 }, { 2, 0x3017 } };
constexpr Pair kAudioFreqMap[] = { { 22050, 0x4005 }, { 44100, 0x4006 }, { 48000, 0x4007 } };
constexpr Pair kAudioSampleMap[] = { { 8, 0x4002 }, { 32784, 0x4003 }, { 33056, 0x4004 } };
constexpr Pair kAudioModeMap[] = { { 2, 0x4008 }, { 3, 0x4009 }, { 5, 0x4010 } };
// The widgets the audio box switches on and off: the nine sample, frequency and mode radios and
// the five sliders; the box itself is not listed, so it stays usable.
constexpr int kAudioWidgets[] = { 0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x4008, 0x4009, 0x4010, 0x4011,
    0x4013, 0x4015, 0x4017, 0x4019 };
constexpr int kSliderIds[] = { 0x4011, 0x4013, 0x4015, 0x4017, 0x4019 };
// kSliderIds, kGains and kVolumeAttributes are parallel by index (master, music, sfx, voice,
// custom), so entry i of each belongs to the same volume.
constexpr float SetupMgr::*kGains[]
    = { &SetupMgr::gainMaster, &SetupMgr::gainMusic, &SetupMgr::gainSFX, &SetupMgr::gainVoice, &SetupMgr::gainCustom };
constexpr const char* kVolumeAttributes[]
    = { "master_volume", "music_volume", "sfx_volume", "voice_volume", "custom_volume" };

// Linear search returning the first matching entry, or null when none matches.
template <size_t N> const Pair* byValue(const Pair (&table)[N], int value)
{
    for (const Pair& pair : table)
        if (pair.value == value)
            return &pair;
    return nullptr;
}

template <size_t N> const Pair* byId(const Pair (&table)[N], int id)
{
    for (const Pair& pair : table)
        if (pair.id == id)
            return &pair;
    return nullptr;
}

// Used only for log text; an id that does not resolve reads as "unknown".
string archiveName(int archiveId)
{
    const Archive* archive = Main::Instance()->IArchiveMgr()->get(archiveId);
    return archive ? archive->getName() : string("unknown");
}

bool hasConfigBlock(int archiveId, const string& name) { return Main::Instance()->IXMLMgr()->exist(archiveId, name); }

// What a layout may hand to the system's opener: a web address, or a file name beside the game
// (no scheme, no absolute path, no way up). A custom layout comes from game data; it must not be
// able to launch whatever a URL scheme or a path reaches.
bool isSafeAction(const string& action)
{
    if (action.rfind("https://", 0) == 0 || action.rfind("http://", 0) == 0)
        return action.find_first_of(" \t\r\n\"'") == string::npos;
    if (action.empty() || action[0] == '/' || action[0] == '\\' || action[0] == '-' || action.find(':') != string::npos)
        return false;
    return action.find("..") == string::npos;
}

void openAction(const string& action)
{
    if (!isSafeAction(action)) {
        Internal::logMsg(LL_WARNING, kTextRefusedAction, action.c_str());
        return;
    }
    SDL_OpenURL(action.c_str());
}

} // namespace

// For example gain 1.0 gives slider 64 and gain 2.0 gives 128, clamped to 127; negatives give 0
// and NaN gives 0 before any arithmetic.
int SetupMgr::getSliderFromGain(float gain)
{
    if (std::isnan(gain))
        return 0;
    const float slider = std::trunc(gain * 64.0f);
    return slider < 0.0f ? 0 : (slider > float(kMaxSlider) ? kMaxSlider : int(slider));
}

float SetupMgr::getGainFromSlider(int slider)
{
    // The gain is rounded to one decimal: slider 64 gives 64 / 64 * 10 + 0.5 = 10.5, truncated to
    // 10, so 1.0; slider 127 gives 20.34, so 2.0.
    return float(int(std::trunc(float(slider) * 0.015625f * 10.0f + 0.5f))) / 10.0f;
}

int SetupMgr::audioWidgets(int enabled)
{
    // The setting is stored as 0 or 1 even when the audio panel is missing; the return is always
    // 0.
    audioStatus = enabled != 0 ? 1 : 0;
    Panel* audio = Main::Instance()->IGUIMgr()->getPanel(panelAudio);
    if (!audio)
        return 0;
    for (int id : kAudioWidgets) {
        if (Widget* widget = audio->getWidget(id))
            widget->setState(audioStatus ? WS_NORMAL : WS_DEACTIVATED);
    }
    return 0;
}

int SetupMgr::settingsToWidgets()
{
    GUIMgr& gui = *Main::Instance()->IGUIMgr();
    if (Panel* mainPanel = gui.getPanel(panelMain)) {
        // The tab id held in tabSelected is switched on; loadConfig does not change it.
        if (Widget* tab = mainPanel->getWidget(tabSelected))
            tab->setValue(1);
    }
    if (Panel* general = gui.getPanel(panelGeneral)) {
        if (Widget* box = general->getWidget(kMTfriendly))
            box->setValue(mtFriendly > 0 ? 1 : 0);
    }
    // A setting with no matching radio leaves every radio of that group as it was.
    const auto check = [](Panel& panel, const Pair* pair) {
        if (pair && panel.getWidget(pair->id))
            panel.getWidget(pair->id)->setValue(1);
    };
    if (Panel* video = gui.getPanel(panelVideo)) {
        check(*video, byValue(kRendererMap, renderer));
        // 0 means no resolution was matched, and then no radio is set.
        if (resolution != 0 && video->getWidget(resolution))
            video->getWidget(resolution)->setValue(1);
        check(*video, byValue(kScreenModeMap, screenMode));
        if (Widget* box = video->getWidget(kVSync))
            box->setValue(vsync != 0 ? 1 : 0);
    }
    if (Panel* audio = gui.getPanel(panelAudio)) {
        check(*audio, byValue(kAudioFreqMap, audioFreq));
        check(*audio, byValue(kAudioSampleMap, audioSample));
        check(*audio, byValue(kAudioModeMap, audioMode));
        for (size_t i = 0; i < std::size(kSliderIds); ++i) {
            if (Widget* slider = audio->getWidget(kSliderIds[i]))
                slider->setValue(getSliderFromGain(this->*kGains[i]));
        }
        if (Widget* box = audio->getWidget(kAudioBox))
            box->setValue(audioStatus != 0 ? 1 : 0);
        // Called last so the enabled state of the audio widgets follows the loaded switch.
        audioWidgets(audioStatus);
    }
    return 0;
}

int SetupMgr::loadConfig(const string& name, int archiveId)
{
    using namespace ConfigFile;
    if (!hasConfigBlock(archiveId, name)) {
        Internal::logMsg(LL_WARNING, kTextNoConfig, archiveName(archiveId).c_str(), name.c_str());
        // A missing block gives -1, not a CFG code; setup reads any non-zero result the same way,
        // as no saved configuration.
        return -1;
    }
    XMLMgr& xmls = *Main::Instance()->IXMLMgr();
    const int xmlId = xmls.load(archiveId, name);
    XML* xml = xmlId > 0 ? xmls.get(xmlId) : nullptr;
    if (!xml)
        return CFG_NO_DOCUMENT;
    // Every failure after the load closes the document before returning.
    const auto fail = [&] {
        xmls.close(xmlId);
        return CFG_BAD_DOCUMENT;
    };
    // All sections are looked for first: a foreign or damaged block leaves the settings alone.
    if (!isConfiguration(*xml))
        return fail();
    toSection(*xml, kGeneral);
    mtFriendly = delayFromStored(xml->getAttributeInt("mtfriendly", kDefaultDelayMs));

    toSection(*xml, kVideo);
    // Only the screen named "default" is read; without it every video setting keeps its value.
    if (toScreen(*xml, kDefaultScreenName)) {
        // Status is read whenever the screen exists and defaults to 1, unlike the other
        // attributes, which are read only when present.
        screenStatus = xml->getAttributeInt("status", 1);
        if (xml->hasAttribute("title"))
            screenTitle = xml->getAttributeString("title", "");
        if (xml->hasAttribute("driver"))
            renderer = dialogDriverFromStored(xml->getAttributeInt("driver", 0));
        if (xml->hasAttribute("mode"))
            screenMode = screenModeFromStored(xml->getAttributeInt("mode", 0));
        // Vertical sync and the audio switch are on or off: any other stored number is "on".
        if (xml->hasAttribute("vsync"))
            vsync = xml->getAttributeInt("vsync", 0) != 0 ? 1 : 0;
        if (xml->hasAttribute("width") && xml->hasAttribute("height")) {
            const int width = xml->getAttributeInt("width", 0);
            const int height = xml->getAttributeInt("height", 0);
            // Where two radios offer the same size, the one with the lower id is chosen.
            int found = 0;
            // resolutions maps radio ids to the sizes they offer; if ids 0x3012 and 0x3011 both
            // offer 640x480, found becomes 0x3011.
            for (const auto& [id, offered] : resolutions) {
                if (offered.width == width && offered.height == height && (found == 0 || id < found))
                    found = id;
            }
            // An unmatched size keeps the resolution chosen before and is logged.
            if (found != 0)
                resolution = found;
            else
                Internal::logMsg(LL_WARNING, kTextUnsupported, name.c_str(), width, height);
        }
        if (xml->hasAttribute("border"))
            border = xml->getAttributeInt("border", 1);
        if (xml->hasAttribute("position_x"))
            positionX = xml->getAttributeInt("position_x", 0);
        if (xml->hasAttribute("position_y"))
            positionY = xml->getAttributeInt("position_y", 0);
        if (xml->hasAttribute("logical_presentation_mode"))
            presentation = presentationFromStored(xml->getAttributeInt("logical_presentation_mode", 0));
    }

    toSection(*xml, kAudio);
    if (xml->hasAttribute("status"))
        audioStatus = xml->getAttributeInt("status", 0) != 0 ? 1 : 0;
    if (xml->hasAttribute("frequency"))
        audioFreq = audioFreqFromStored(xml->getAttributeInt("frequency", 0));
    if (xml->hasAttribute("sampling"))
        audioSample = audioSampleFromStored(xml->getAttributeInt("sampling", 0));
    if (xml->hasAttribute("mode"))
        audioMode = audioModeFromStored(xml->getAttributeInt("mode", 0));
    for (size_t i = 0; i < std::size(kVolumeAttributes); ++i) {
        if (xml->hasAttribute(kVolumeAttributes[i])) {
            const float gain = xml->getAttributeFloat(kVolumeAttributes[i], 0.0f);
            // Unlike gainFromStored, a non-number becomes 0 and no clamp applies; a gain above 2
            // reaches the slider as 127 and is saved again unchanged unless the slider moves.
            this->*kGains[i] = std::isnan(gain) ? 0.0f : gain;
        }
    }
    // The stored audio driver is never read; its presence only resets the driver to CAD_DEFAULT.
    if (xml->hasAttribute("driver"))
        audioDriver = CAD_DEFAULT;
    xmls.close(xmlId);
    return 0;
}

int SetupMgr::saveConfig(const string& name, int archiveId)
{
    using namespace ConfigFile;
    XMLMgr& xmls = *Main::Instance()->IXMLMgr();
    const bool existing = hasConfigBlock(archiveId, name);
    // A stored block is loaded and changed in place, so attributes and screens this dialog does
    // not know survive the save.
    const int xmlId = existing ? xmls.load(archiveId, name) : xmls.create(kRoot, 0);
    XML* xml = xmlId > 0 ? xmls.get(xmlId) : nullptr;
    if (!xml)
        return CFG_NO_DOCUMENT;
    // A stored block that is no configuration is not written over: it may be the game's own data.
    if (existing && !xml->nodePointTo(1, kRoot)) {
        xmls.close(xmlId);
        return CFG_BAD_DOCUMENT;
    }
    xml->nodePointTo(1, kRoot);
    // An existing block is not given another comment; its version and time stamp are overwritten
    // either way.
    writeHeader(*xml, !existing);

    // Sections a stored block lacks are made, never written onto the root.
    const auto section = [&](const char* element) {
        if (!toSection(*xml, element)) {
            // The cursor goes back to the root so the missing section is made as its child.
            xml->nodePointTo(1, kRoot);
            xml->nodeCreate(element);
        }
    };
    section(kGeneral);
    GUIMgr& gui = *Main::Instance()->IGUIMgr();
    const Panel* general = gui.getPanel(panelGeneral);
    // The frame-delay box is read from its widget at save time, since clicks on it change no
    // setting in the dialog loop.
    const Widget* mtBox = general ? general->getWidget(kMTfriendly) : nullptr;
    // A checked box always gives a delay, also when a stored configuration said 0.
    const int delay = mtFriendly > 0 ? mtFriendly : kDefaultDelayMs;
    xml->setAttributeInt("mtfriendly", mtBox && mtBox->getValue() != 0 ? delay : 0);

    bool onScreen = false;
    if (existing) {
        // An existing block without a video section, or without a "default" screen in it, gets no
        // video attributes at all.
        onScreen = toSection(*xml, kVideo) && toScreen(*xml, kDefaultScreenName);
    } else {
        xml->nodePointTo(1, kRoot);
        xml->nodeCreate(kVideo);
        xml->nodeCreate(kScreen);
        xml->setAttributeString("name", kDefaultScreenName);
        onScreen = true;
    }
    if (onScreen) {
        xml->setAttributeString("title", screenTitle);
        xml->setAttributeInt("status", screenStatus);
        xml->setAttributeInt("driver", renderer);
        xml->setAttributeInt("mode", screenMode);
        xml->setAttributeInt("vsync", vsync);
        xml->setAttributeInt("border", border);
        xml->setAttributeInt("position_x", positionX);
        xml->setAttributeInt("position_y", positionY);
        // Without a video panel, or without a usable chosen size, 320x200 is written even when a
        // resolution id is set.
        int width = kMissingVideoWidth;
        int height = kMissingVideoHeight;
        const auto chosen = resolutions.find(resolution);
        // A size no radio offers (none chosen, or a radio without a size) is never stored.
        if (panelVideo != 0 && chosen != resolutions.end() && chosen->second.width > 0 && chosen->second.height > 0) {
            width = chosen->second.width;
            height = chosen->second.height;
        }
        xml->setAttributeInt("width", width);
        xml->setAttributeInt("height", height);
        xml->setAttributeInt("logical_presentation_mode", presentation);
        if (!existing) {
            // Only a new document gets the screen count, set on video after climbing from the
            // screen.
            xml->nodeParent();
            xml->setAttributeInt("number_of_screens", 1);
        }
    }

    section(kAudio);
    xml->setAttributeInt("status", audioStatus);
    xml->setAttributeInt("driver", audioDriver);
    xml->setAttributeInt("frequency", audioFreq);
    xml->setAttributeInt("sampling", audioSample);
    xml->setAttributeInt("mode", audioMode);
    for (size_t i = 0; i < std::size(kVolumeAttributes); ++i)
        xml->setAttributeFloat(kVolumeAttributes[i], this->*kGains[i]);

    // Stored under the name asked for, whatever the document is called.
    const int written = xml->save(archiveId, name);
    xmls.close(xmlId);
    if (written < 0)
        return written;
    Internal::logMsg(LL_INFO, kTextSaved, archiveName(archiveId).c_str(), name.c_str());
    return 0;
}

int SetupMgr::setup(const string& name, int archiveId, const string& layoutName)
{
    Main& main = *Main::Instance();
    // The archive must already be open: an id under 1 or one ArchiveMgr does not know ends the
    // dialog before anything is built.
    if (archiveId < 1 || !main.IArchiveMgr()->get(archiveId))
        return CFG_SETUP_EXIT;
    XMLMgr& xmls = *main.IXMLMgr();
    const int layout = xmls.loadFromBuffer(tvz_defaultSetup_xml, int(tvz_defaultSetup_xml_size), kLayoutName);
    // Every failure path from here calls close() before answering CFG_SETUP_EXIT.
    if (layout < 1) {
        close();
        return CFG_SETUP_EXIT;
    }
    if (!layoutName.empty()) {
        const int custom = xmls.load(archiveId, layoutName);
        if (custom < 1) {
            Internal::logMsg(LL_WARNING, kTextCustomMissing, layoutName.c_str(), archiveName(archiveId).c_str());
        } else {
            // mergeXML gives the number of changes made to the built-in layout; fewer than 1 is
            // only logged, and the merged layout is still used.
            const int changes = mergeXML(layout, custom);
            if (changes < 1)
                Internal::logMsg(LL_WARNING, kTextCustomUnchanged);
            else
                Internal::logMsg(LL_INFO, kTextCustomApplied, changes);
            xmls.close(custom);
        }
    }
    // The resolution table and choice are reset before the layout is built, so nothing from an
    // earlier run carries over.
    resolutions.clear();
    resolution = 0;
    const bool built = loadDefaultResources() == 0 && init(layout, archiveId) == 0;
    // The layout document is closed whether or not the build succeeded.
    xmls.close(layout);
    if (!built) {
        close();
        return CFG_SETUP_EXIT;
    }

    // Without a stored block this stays false and OK then asks before it can exit; a successful
    // save sets it.
    bool configPresent = loadConfig(name, archiveId) == 0;
    settingsToWidgets();
    GUIMgr& gui = *main.IGUIMgr();
    // A tab whose panel the layout lacks falls back to the general panel.
    const auto panelOfTab = [&](int tab) {
        if (tab == kTabAudio && panelAudio)
            return panelAudio;
        if (tab == kTabVideo && panelVideo)
            return panelVideo;
        return panelGeneral;
    };
    int focus = panelOfTab(tabSelected);
    gui.setPanelFocus(focus);

    const Panel* mainPanel = gui.getPanel(panelMain);
    // The keys of the Save and OK buttons reach them as their shortcuts; the keys themselves act
    // only where no enabled button would, so that one key press acts once.
    const auto buttonTakesKey = [&](int id) {
        const Widget* button = mainPanel ? mainPanel->getWidget(id) : nullptr;
        return button && button->status() == WST_SHOWN && button->getState() != WS_DEACTIVATED;
    };
    // 0 when the dialog has no window.
    const uint32_t windowId = screen && screen->getWindow() ? SDL_GetWindowID(screen->getWindow()) : 0;
    // The pass counter wraps from 255 to 0 and is handed to rectFilled after each render.
    uint8_t pass = 0;
    // 1 keeps the loop running; the only other values set are the answers CFG_SETUP_RUN and
    // CFG_SETUP_EXIT.
    int decision = 1; // continue
    const auto save = [&] {
        if (saveConfig(name, archiveId) == 0)
            configPresent = true;
    };
    const auto ok = [&] {
        if (configPresent) {
            decision = CFG_SETUP_RUN;
            return;
        }
        // Answering No, or closing the box, leaves decision at 1 and the dialog open.
        const int answer = main.ITool()->messageBox(
            screenTitle, kTextNotSaved, eMsgBoxButton(MBB_YES | MBB_NO), TMBT_WARNING, 0, -1, screenId);
        if (answer == MBB_YES)
            decision = CFG_SETUP_EXIT;
    };
    while (decision == 1) {
        // Sleeping 1 ms each pass keeps the loop from spinning a core.
        SDL_Delay(1);
        ++pass;
        SDL_Event event;
        // One pass takes every pending input; it ends when the frame loop has nothing more to hand
        // back, so that a frozen clock or a logic rate cannot keep the dialog in this loop.
        while (main.update(&event)) {
            if (event.type == kEngineEventType) {
                // Action events carry pointers to the widget id and its value; either one null
                // skips the event.
                if (event.user.code == WEC_ACTION && event.user.data1 && event.user.data2) {
                    const int id = int(*static_cast<const uint32_t*>(event.user.data1));
                    const int value = *static_cast<const int*>(event.user.data2);
                    // Tab clicks only record the panel; focus is applied once after the pass.
                    if (id == kTabGeneral || id == kTabVideo || id == kTabAudio) {
                        focus = panelOfTab(id);
                    } else if (id == kSave) {
                        save();
                    } else if (id == kOK) {
                        ok();
                    } else if (id == kExit) {
                        decision = CFG_SETUP_EXIT;
                    } else if (id == kReadme) {
                        openAction(readmeAction);
                    } else if (id == kWeb) {
                        openAction(webAction);
                    } else if (const Pair* r = byId(kRendererMap, id)) {
                        renderer = r->value;
                    } else if (id >= kFirstResolution && id <= kLastResolution) {
                        resolution = id;
                    } else if (const Pair* m = byId(kScreenModeMap, id)) {
                        screenMode = m->value;
                    } else if (id == kVSync) {
                        vsync = value != 0 ? 1 : 0;
                    } else if (id == kAudioBox) {
                        audioWidgets(value);
                    } else if (const Pair* s = byId(kAudioSampleMap, id)) {
                        audioSample = s->value;
                    } else if (const Pair* f = byId(kAudioFreqMap, id)) {
                        audioFreq = f->value;
                    } else if (const Pair* c = byId(kAudioModeMap, id)) {
                        audioMode = c->value;
                    } else {
                        // A click matching nothing above is tried as a volume slider; other ids
                        // change nothing.
                        for (size_t i = 0; i < std::size(kSliderIds); ++i) {
                            if (id == kSliderIds[i])
                                this->*kGains[i] = getGainFromSlider(value);
                        }
                    }
                } else if (event.user.code == EEC_RENDERED) {
                    // After a rendered frame a filled rectangle is drawn and the pass ends here;
                    // events still pending wait for the next pass.
                    main.IGFX()->rectFilled(0, 0, 640, 480, pass, 0, 255, 255, screenId);
                    break;
                } else if (event.user.code == EEC_NONE) {
                    break;
                }
            } else if (event.type == SDL_EVENT_KEY_DOWN) {
                // q exits whatever the buttons' state.
                if (event.key.key == 'q')
                    decision = CFG_SETUP_EXIT;
                else if (event.key.key == 'o' && !buttonTakesKey(kOK))
                    ok();
                else if (event.key.key == 's' && !buttonTakesKey(kSave))
                    save();
            } else if (event.type == SDL_EVENT_QUIT) {
                decision = CFG_SETUP_EXIT;
            } else if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && event.window.windowID == windowId) {
                decision = CFG_SETUP_EXIT;
            }
        }
        // A dialog whose window went away can no longer be answered.
        if (decision == 1 && (!screen || screen->status() != SS_SHOWN))
            decision = CFG_SETUP_EXIT;
        // Focus is reapplied every pass, so a tab click takes effect at the end of the pass it
        // arrived in.
        if (decision == 1)
            gui.setPanelFocus(focus);
    }
    // close() runs for both answers before the decision is returned.
    close();
    return decision;
}

// --- ConfigMgr entry points ---------------------------------------------------------------------

int ConfigMgr::setup(const string& name, int archiveId, const string& layout)
{
    // Uses an archive the caller has open and leaves it open.
    return m_priv->setup->setup(name, archiveId, layout);
}

int ConfigMgr::setup(const string& name, const string& archive, const string& layout)
{
    ArchiveMgr& archives = *Main::Instance()->IArchiveMgr();
    // An empty name uses setup.cdc; an archive file that does not exist yet is created rather than
    // loaded.
    const string path = archive.empty() ? string("setup.cdc") : archive;
    const int id = Main::Instance()->ITool()->fileExists(path) ? archives.load(path) : archives.create(path, 0);
    if (id < 1)
        return CFG_SETUP_EXIT;
    const int result = m_priv->setup->setup(name, id, layout);
    // The archive opened here is closed after the dialog, whatever it answered.
    archives.close(id);
    return result;
}

} // namespace Tolvanex
