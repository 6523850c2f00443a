// The setup dialog's construction: its built-in pictures, then its screen, four panels and widgets
// from the layout document, with a game's own cursor, icon, font and sprites where the layout names
// them; and the cleanup of all of it.
#include "graphics/ConfigMgrPrivate.h"

#include "Archive.h"
#include "Cursor.h"
#include "Font.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Panel.h"
#include "Sprite.h"
#include "XML.h"
#include "core/Internal.h"
#include "resources/BuiltinResources.h"

#include <SDL3/SDL_cpuinfo.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>

namespace Tolvanex {

using SetupMgr = ConfigMgr::PIMPL::SetupMgr;

namespace {

const char kTextCustomCursor[]
    = "\n[ConfigMgr] Warning: could not load custom setup cursor '%s' from '%s', using default one.\n";
const char kTextCustomIcon[]
    = "\n[ConfigMgr] Warning: could not load custom setup icon image '%s' from '%s', using default one.\n";
const char kTextCustomFont[]
    = "\n[ConfigMgr] Warning: could not load custom setup font '%s' from '%s', using default one.\n";
const char kTextCustomLogo[]
    = "\n[ConfigMgr] Warning: could not load custom setup logo sprite '%s' from '%s', using default one.\n";
const char kTextCustomBackground[]
    = "\n[ConfigMgr] Warning: could not load custom setup %s background sprite '%s' from '%s', using default one.\n";
const char kTextCustomWidget[]
    = "\n[ConfigMgr] Warning: could not load custom setup widget sprite '%s' from '%s', using default one.\n";

// Root element every layout path starts from; init, loadPanel and toNode all address nodes as
// root, then section, then node.
constexpr char kLayoutRoot[] = "tvz_setup";
// A name attribute equal to this, or absent, keeps the built-in resource; any other name is loaded
// from the game's archive.
constexpr char kDefault[] = "default";
constexpr char kSetupScreen[] = "TVZ Setup";
constexpr int kLogoId = 0x1006;
// Layout state values: only 1 leaves a widget usable, 5 also hides it, and every other value
// deactivates it.
constexpr int kStateEnabled = 1;
constexpr int kStateHidden = 5;
// Range, left and right margin and thumb size given to every volume slider in loadWidget.
constexpr int kSliderRange = 128;
constexpr int kSliderMargin = 30;
constexpr int kSliderThumb = 11;
// Upper bound on a gain read from a slider's value attribute; a value of 3.5 is stored as 2.0.
constexpr float kMaxGain = 2.0f;

// Sprite slots: the logo, the four backgrounds, the five kind sprites, then one child per widget.
enum Slot : int {
    kSlotLogo = 0,
    kSlotMainBg,
    kSlotGeneralBg,
    kSlotVideoBg,
    kSlotAudioBg,
    kSlotTab,
    kSlotButton,
    kSlotCheckbox,
    kSlotRadio,
    kSlotSlider,
    kSlotTabs, // 3 children: General, Video, Audio
    kSlotButtons = kSlotTabs + 3, // 5: Save, OK, Exit, Readme, Web
    kSlotChecks = kSlotButtons + 5, // 3: MTfriendly, VSync, Audio
    kSlotRadios = kSlotChecks + 3, // 23, in the order of kRadios below
    kSlotSliders = kSlotRadios + 23, // 5
    // Worked through: tabs start at 10, buttons at 13, checks at 18, radios at 21 and sliders at
    // 44, so kSlotEnd is 49.
    kSlotEnd = kSlotSliders + 5,
};
// The sprites array in SetupMgr must hold every slot, since all the slot indexing here goes into
// it unchecked.
static_assert(kSlotEnd <= SetupMgr::kSpriteSlots);

// A built-in picture and the slot its sprite id goes to; size is read through the pointer at load
// time, and frameW and frameH go straight to loadFromBuffer.
struct EmbeddedSprite {
    int slot;
    const unsigned char* data;
    const size_t* size;
    const char* name;
    int frameW, frameH;
};
// Loaded in this order by loadDefaultResources; backgrounds and the logo pass 0 as frame size, the
// five widget kinds their frame width and height.
const EmbeddedSprite kEmbeddedSprites[] = {
    { kSlotLogo, tvz_setup_default_logo, &tvz_setup_default_logo_size, "@tvz/sprite/SetupLogo", 0, 0 },
    { kSlotMainBg, tvz_setup_default_main_background, &tvz_setup_default_main_background_size,
        "@tvz/sprite/SetupMainBg", 0, 0 },
    { kSlotGeneralBg, tvz_setup_default_general_background, &tvz_setup_default_general_background_size,
        "@tvz/sprite/SetupGeneralBg", 0, 0 },
    { kSlotVideoBg, tvz_setup_default_video_background, &tvz_setup_default_video_background_size,
        "@tvz/sprite/SetupVideoBg", 0, 0 },
    { kSlotAudioBg, tvz_setup_default_audio_background, &tvz_setup_default_audio_background_size,
        "@tvz/sprite/SetupAudioBg", 0, 0 },
    { kSlotTab, tvz_setup_default_tab_widget, &tvz_setup_default_tab_widget_size, "@tvz/sprite/SetupTab", 65, 18 },
    { kSlotButton, tvz_setup_default_button_widget, &tvz_setup_default_button_widget_size, "@tvz/sprite/SetupButton",
        73, 21 },
    { kSlotCheckbox, tvz_setup_default_checkbox_widget, &tvz_setup_default_checkbox_widget_size,
        "@tvz/sprite/SetupCheckbox", 13, 13 },
    { kSlotRadio, tvz_setup_default_radio_widget, &tvz_setup_default_radio_widget_size, "@tvz/sprite/SetupRadio", 12,
        12 },
    { kSlotSlider, tvz_setup_default_hslider_widget, &tvz_setup_default_hslider_widget_size, "@tvz/sprite/SetupHSlider",
        249, 21 },
};
// The children made of each kind sprite: (kind slot, first child slot, count).
constexpr int kChildren[][3] = {
    { kSlotTab, kSlotTabs, 3 },
    { kSlotButton, kSlotButtons, 5 },
    { kSlotCheckbox, kSlotChecks, 3 },
    { kSlotRadio, kSlotRadios, 23 },
    { kSlotSlider, kSlotSliders, 5 },
};

// A radio button: its node, id, group and the setting value it stands for.
struct Radio {
    const char* node;
    int id;
    // Checkboxes sharing a group number are grouped through setGroup; 0 leaves a checkbox
    // ungrouped.
    int group;
    // Written into the matching setting when the radio is enabled and its value attribute is above
    // 0.
    int value;
};
// Renderers in the order the layout is read (the last checked one wins).
constexpr Radio kRendererRadios[] = {
    { "wgRendererSoftware", 0x3001, 2, CRD_SOFTWARE },
    { "wgRendererOpenGL", 0x3002, 2, CRD_OPENGL },
    { "wgRendererVulkan", 0x3008, 2, CRD_VULKAN },
    { "wgRendererGPU", 0x3009, 2, CRD_GPU },
    { "wgRendererMetal", 0x3007, 2, CRD_METAL },
};
// These radios carry no setting value; init reads their width and height attributes instead and
// stores them keyed by id.
constexpr Radio kResolutionRadios[] = {
    { "wgResolution1", 0x3010, 3, 0 },
    { "wgResolution2", 0x3011, 3, 0 },
    { "wgResolution3", 0x3012, 3, 0 },
    { "wgResolution4", 0x3013, 3, 0 },
    { "wgResolution5", 0x3014, 3, 0 },
    { "wgResolution6", 0x3015, 3, 0 },
};
constexpr Radio kModeRadios[] = {
    { "wgModeWindow", 0x3016, 4, CSM_WINDOW },
    { "wgModeFullscreen", 0x3018, 4, CSM_FULLSCREEN_DESKTOP },
    { "wgModeFullscreenExclusive", 0x3017, 4, CSM_FULLSCREEN_EXCLUSIVE },
};
constexpr Radio kSampleRadios[] = {
    { "wgSample8bits", 0x4002, 5, CAS_U8 },
    { "wgSample16bits", 0x4003, 5, CAS_S16 },
    { "wgSample32bits", 0x4004, 5, CAS_F32 },
};
constexpr Radio kFreqRadios[] = {
    { "wgFrequency22Hz", 0x4005, 6, CAF_22050 },
    { "wgFrequency44Hz", 0x4006, 6, CAF_44100 },
    { "wgFrequency48Hz", 0x4007, 6, CAF_48000 },
};
// The values are written into audioMode as they stand.
constexpr Radio kChannelRadios[] = {
    { "wgModeStereo", 0x4008, 7, 2 },
    { "wgModeSurround", 0x4009, 7, 3 },
    { "wgModeSurroundPlus", 0x4010, 7, 5 },
};

// A volume slider, its caption label, and the gain member it sets through a pointer to member.
struct Slider {
    const char* node;
    int id;
    const char* caption;
    int captionId;
    float SetupMgr::*gain;
};
constexpr Slider kSliders[] = {
    { "wgVolumeMaster", 0x4011, "wgInfoMaster", 0x4012, &SetupMgr::gainMaster },
    { "wgVolumeMusic", 0x4013, "wgInfoMusic", 0x4014, &SetupMgr::gainMusic },
    { "wgVolumeSFX", 0x4015, "wgInfoSFX", 0x4016, &SetupMgr::gainSFX },
    { "wgVolumeVoice", 0x4017, "wgInfoVoice", 0x4018, &SetupMgr::gainVoice },
    { "wgVolumeCustom", 0x4019, "wgInfoCustom", 0x401A, &SetupMgr::gainCustom },
};

// Null until Main is initialised, so close can run during shut-down without reaching for an engine
// that is not there.
Main* engine() { return Main::isInit() ? Main::Instance() : nullptr; }

// Archive name used in warnings; "unknown" when there is no engine, no archive manager or no
// archive with that id.
string archiveName(int archiveId)
{
    Main* main = engine();
    const Archive* archive = main && main->IArchiveMgr() ? main->IArchiveMgr()->get(archiveId) : nullptr;
    return archive ? archive->getName() : string("unknown");
}

// A whole-picture sprite as the background of every state of a widget.
void showSpriteInEveryState(Widget& widget, int spriteId)
{
    // The normal state is set on its own, then the loop walks the state values numerically from
    // WS_HOVERED through WS_DEACTIVATED, all with frame 0.
    widget.setBgSprite(spriteId, WS_NORMAL, 0);
    for (int state = WS_HOVERED; state <= WS_DEACTIVATED; ++state)
        widget.setBgSprite(spriteId, eWidgetState(state), 0);
}

// Moves the layout's cursor to `node` under `section` under the root.
bool toNode(XML& layout, const string& section, const string& node)
{
    // False when any of the three levels is missing; callers then skip their attribute reads.
    return layout.nodePointTo(3, kLayoutRoot, section.c_str(), node.c_str());
}

} // namespace

// Software renderer, every gain 1.0, nothing made yet.
SetupMgr::SetupMgr() = default;

// close runs first so every id goes back to its manager; the resolution table holds no manager
// resources and is cleared after.
SetupMgr::~SetupMgr()
{
    close();
    resolutions.clear();
}

// Can run repeatedly: ids at 0 are skipped and every id is zeroed at the end, whether or not its
// manager still existed.
int SetupMgr::close()
{
    // Each piece goes through its own manager. At shut-down the managers made after the
    // configuration manager are already gone (the accessors then answer null), and with them
    // everything they held.
    Main* main = engine();
    if (main) {
        if (SpriteMgr* spriteMgr = main->ISpriteMgr()) {
            // Children before the sprite they were made of: a parent with children stays open.
            for (int slot = kSpriteSlots - 1; slot >= 0; --slot) {
                // Reverse order works because every child slot, 10 and up, lies after the kind
                // slots 5 to 9 the children were made from.
                if (sprites[slot] > 0)
                    spriteMgr->close(sprites[slot]);
            }
        }
        if (GUIMgr* gui = main->IGUIMgr()) {
            // The three sub-panels are closed before the main panel.
            for (int* panel : { &panelAudio, &panelVideo, &panelGeneral, &panelMain }) {
                if (*panel > 0)
                    gui->close(*panel);
            }
        }
        // Each close needs both the manager and a set id; 0 means nothing was loaded into that
        // member.
        if (FontMgr* fonts = main->IFontMgr(); fonts && fontId > 0)
            fonts->close(fontId);
        if (ImageMgr* images = main->IImageMgr(); images && iconId > 0)
            images->close(iconId);
        if (CursorMgr* cursors = main->ICursorMgr(); cursors && cursorId > 0)
            cursors->close(cursorId);
        if (ConfigMgr* config = main->IConfigMgr(); config && screenId > 0)
            config->close(screenId);
    }
    for (int& sprite : sprites)
        sprite = 0;
    panelMain = panelGeneral = panelVideo = panelAudio = 0;
    fontId = iconId = cursorId = screenId = 0;
    // screen pointed at the configuration manager's setup screen, which was closed above.
    screen = nullptr;
    return 0;
}

// Stores the new sprite id in id, or stores 0 and returns -1 when loadFromBuffer gives an id below
// 1.
int SetupMgr::loadEmbeddedSprite(
    int& id, const unsigned char* data, unsigned long size, const string& name, int frameW, int frameH)
{
    id = Main::Instance()->ISpriteMgr()->loadFromBuffer(data, int(size), name, unsigned(frameW), unsigned(frameH));
    if (id < 1) {
        id = 0;
        return -1;
    }
    return 0;
}

// Loads the built-in cursor, icon, font and sprites, then makes the per-widget child sprites; the
// first failure returns -1 and leaves what was already loaded for close.
int SetupMgr::loadDefaultResources()
{
    Main& main = *Main::Instance();
    cursorId = main.ICursorMgr()->loadFromBuffer(
        tvz_setup_default_cursor, int(tvz_setup_default_cursor_size), "@tvz/cursor/SetupCursor");
    // The cursor is required: without it the default resources count as failed.
    if (cursorId < 1) {
        cursorId = 0;
        return -1;
    }
    // The window icon is a nicety: the dialog opens without it.
    iconId = main.IImageMgr()->loadFromBuffer(
        tvz_setup_default_icon, int(tvz_setup_default_icon_size), "@tvz/image/SetupIcon");
    if (iconId < 1)
        iconId = 0;
    fontId = main.IFontMgr()->loadFromBuffer(
        tvz_setup_default_font, int(tvz_setup_default_font_size), "@tvz/font/SetupFont");
    // The font is required too; every text widget and slider caption uses fontId.
    if (fontId < 1) {
        fontId = 0;
        return -1;
    }
    // A failing sprite stops the load; earlier slots keep their ids and later slots stay 0.
    for (const EmbeddedSprite& each : kEmbeddedSprites) {
        if (loadEmbeddedSprite(sprites[each.slot], each.data, *each.size, each.name, each.frameW, each.frameH) < 0)
            return -1;
    }
    SpriteMgr& spriteMgr = *main.ISpriteMgr();
    // Each kind sprite yields count children; for example the radio sprite in slot 8 gives 23
    // children in slots 21 to 43.
    for (const auto& [kind, first, count] : kChildren) {
        for (int i = 0; i < count; ++i) {
            const int child = spriteMgr.child(sprites[kind]);
            // A child that cannot be made stops the whole load with -1.
            if (child < 1)
                return -1;
            sprites[first + i] = child;
        }
    }
    return 0;
}

// Swaps in a custom background sprite if the section names one, then sizes the panel's base widget
// to that sprite and places it; returns -1 only when the section node is missing.
int SetupMgr::loadPanel(const string& section, Panel* panel, XML* layout, int archiveId, int slot)
{
    if (!layout->nodePointTo(2, kLayoutRoot, section.c_str()))
        return -1;
    SpriteMgr& spriteMgr = *Main::Instance()->ISpriteMgr();
    const string name = layout->getAttributeString("name", kDefault);
    if (name != kDefault) {
        const int custom = spriteMgr.load(archiveId, name);
        if (custom > 0) {
            // The old sprite, built-in or custom, is closed before its slot takes the new id.
            if (sprites[slot] > 0)
                spriteMgr.close(sprites[slot]);
            sprites[slot] = custom;
        } else {
            // On failure the built-in background stays in its slot.
            Internal::logMsg(
                LL_WARNING, kTextCustomBackground, section.c_str(), name.c_str(), archiveName(archiveId).c_str());
        }
    }
    const int x = layout->getAttributeInt("x", 0);
    const int y = layout->getAttributeInt("y", 0);
    // Without a background sprite the panel is neither attached to the screen nor sized, yet 0 is
    // still returned.
    Sprite* background = spriteMgr.get(sprites[slot]);
    if (background) {
        panel->attachTo(screenId);
        Widget& base = *panel->baseWidget();
        // getOffset fills these two values, which become the base widget's size; init later sizes
        // the screen from the main panel's.
        int frameW = 0;
        int frameH = 0;
        background->getOffset(&frameW, &frameH);
        base.setSize(frameW, frameH);
        showSpriteInEveryState(base, sprites[slot]);
        base.setPosition({ float(x), 0 }, { float(y), 0 });
    }
    return 0;
}

// Returns -1 when the node is missing, the widget cannot be made or its state is not 1; otherwise
// the value attribute for sliders and checkboxes, and 1 for any other kind.
float SetupMgr::loadWidget(const string& section, const string& node, Panel* panel, XML* layout, int archiveId,
    int slot, eWidgetType kind, int id, int group)
{
    Main& main = *Main::Instance();
    if (!toNode(*layout, section, node))
        return -1.0f;
    // The General tab is forced enabled whatever the layout's state, so the first tab is always
    // usable.
    const int state = node == "wgTabsGeneral" ? kStateEnabled : layout->getAttributeInt("state", 0);
    SpriteMgr& spriteMgr = *main.ISpriteMgr();
    // Labels take no sprite, so the slot argument they get is not used for one.
    if (kind != WT_LABEL) {
        const string name = layout->getAttributeString("name", kDefault);
        if (name != kDefault) {
            const int custom = spriteMgr.load(archiveId, name);
            if (custom > 0) {
                if (sprites[slot] > 0)
                    spriteMgr.close(sprites[slot]);
                sprites[slot] = custom;
            } else {
                Internal::logMsg(LL_WARNING, kTextCustomWidget, name.c_str(), archiveName(archiveId).c_str());
            }
        }
    }
    // The custom sprite above is already swapped in even if creating the widget fails here.
    if (panel->createWidget(node, kind, id) < 0)
        return -1.0f;
    Widget& widget = *panel->getWidget(id);
    if (kind != WT_LABEL && sprites[slot] > 0)
        widget.setBgSprite(sprites[slot], eWidgetState(-1), 0);

    // The same text also becomes a slider's caption further down.
    string text = layout->getAttributeString("text", "");
    Font* font = main.IFontMgr()->get(fontId);
    if (!text.empty()) {
        widget.setFont(fontId, eWidgetState(-1));
        // Two ids get live values appended: a layout text "Memory: " with 16384 from
        // SDL_GetSystemRAM reads "Memory: 16384 MB".
        if (id == 0x2001) {
            text += Internal::getCPUNameString();
        } else if (id == 0x2002) {
            char megabytes[32];
            std::snprintf(megabytes, sizeof megabytes, "%d MB", SDL_GetSystemRAM());
            text += megabytes;
        }
        widget.setText(text, { 0, PH_CENTER }, { 0, PH_CENTER });
    }
    const int x = layout->getAttributeInt("x", 0);
    const int y = layout->getAttributeInt("y", 0);
    widget.setPosition({ float(x), 0 }, { float(y), 0 });
    // Only these two buttons keep their action attribute, in readmeAction and webAction.
    if (node == "wgReadme")
        readmeAction = layout->getAttributeString("action", "");
    else if (node == "wgWeb")
        webAction = layout->getAttributeString("action", "");

    // Labels and buttons that stay enabled return this 1.
    float result = 1.0f;
    if (kind == WT_HSLIDER) {
        for (const Slider& slider : kSliders) {
            // Only the table row matching this node makes a caption, and only when the font exists
            // and the label can be made.
            if (node != slider.node || !font || panel->createWidget(slider.caption, WT_LABEL, slider.captionId) < 0)
                continue;
            Widget& caption = *panel->getWidget(slider.captionId);
            caption.setFont(fontId, eWidgetState(-1));
            caption.setText(text, { 0, 0 }, { 0, 0 });
            caption.setFeatures(WF_BGDISABLE, true);
            int frameH = 0;
            if (Sprite* sprite = spriteMgr.get(sprites[slot]))
                sprite->getOffset(nullptr, &frameH);
            // The caption ends at the slider's left edge and is centred on its frame: with a
            // 21-pixel frame and a 13-pixel font it sits 4 below y.
            caption.setPosition(
                { float(x - font->getWidth(text, -1)), 0 }, { float(y + (frameH - font->getHeight()) / 2), 0 });
            // The caption follows the slider's state: deactivated unless 1, hidden as well at 5.
            if (state != kStateEnabled)
                caption.setState(WS_DEACTIVATED);
            if (state == kStateHidden)
                caption.hide();
        }
        // A slider has no text of its own; its caption carries it.
        widget.setRange(kSliderRange);
        widget.setMargin(0, kSliderMargin, 0, kSliderMargin);
        widget.setThumbSize(kSliderThumb);
        // Returned uncapped; init caps it at kMaxGain.
        result = layout->getAttributeFloat("value", 0.0f);
    } else if (kind == WT_CHECKBOX) {
        if (group > 0)
            widget.setGroup(group);
        result = layout->getAttributeFloat("value", 0.0f);
    } else if (kind == WT_LABEL) {
        widget.setFeatures(WF_BGDISABLE, true);
    }
    // A deactivated or hidden widget still exists but returns -1, which init reads as not chosen.
    if (state != kStateEnabled) {
        widget.setState(WS_DEACTIVATED);
        if (state == kStateHidden)
            widget.hide();
        return -1.0f;
    }
    return result;
}

namespace {

// Makes a panel of the dialog; 0 when it cannot be made.
int makePanel(const char* name)
{
    // Ids below 1 become 0 so init can test panel ids as true or false and close can skip them.
    const int id = Main::Instance()->IGUIMgr()->create(name, kGUIKindPanel);
    return id > 0 ? id : 0;
}

} // namespace

// Builds the dialog in order: screen, custom root resources, main panel and widgets, then the
// General, Video and Audio panels, and shows it last; an early error code leaves whatever was made
// for close.
int SetupMgr::init(int layoutXmlId, int archiveId)
{
    Main& main = *Main::Instance();
    ConfigMgr& config = *main.IConfigMgr();
    GUIMgr& gui = *main.IGUIMgr();
    const int made = config.create(kSetupScreen, 0);
    if (made < 1)
        return CFG_SETUP_NO_SCREEN;
    screenId = made;
    screen = config.get(screenId);
    // The dialog itself always draws with the software driver; the renderer radios only set the
    // renderer member.
    screen->setDriver(CRD_SOFTWARE);

    XML* layout = main.IXMLMgr()->get(layoutXmlId);
    if (!layout || !layout->nodePointTo(1, kLayoutRoot))
        return CFG_SETUP_NO_LAYOUT;
    screen->setTitle(layout->getAttributeString("title", ""));

    const string archive = archiveName(archiveId);
    // The lambdas capture main and archiveId by reference and are used only within this call.
    struct Custom {
        const char* attribute;
        int* id;
        const char* warning;
        std::function<int(const string&)> load;
        std::function<void(int)> close;
    };
    const Custom customs[] = {
        { "cursor", &cursorId, kTextCustomCursor,
            [&](const string& n) { return main.ICursorMgr()->load(archiveId, n); },
            [&](int id) { main.ICursorMgr()->close(id); } },
        { "icon_img", &iconId, kTextCustomIcon, [&](const string& n) { return main.IImageMgr()->load(archiveId, n); },
            [&](int id) { main.IImageMgr()->close(id); } },
        { "font", &fontId, kTextCustomFont, [&](const string& n) { return main.IFontMgr()->load(archiveId, n); },
            [&](int id) { main.IFontMgr()->close(id); } },
    };
    for (const Custom& custom : customs) {
        // Pointed back at the root each time so every attribute is read from the root node.
        layout->nodePointTo(1, kLayoutRoot);
        const string name = layout->getAttributeString(custom.attribute, kDefault);
        if (name == kDefault)
            continue;
        const int loaded = custom.load(name);
        if (loaded > 0) {
            // The id loaded by loadDefaultResources is closed before being replaced; a failed load
            // keeps it and only warns.
            if (*custom.id > 0)
                custom.close(*custom.id);
            *custom.id = loaded;
        } else {
            Internal::logMsg(LL_WARNING, custom.warning, name.c_str(), archive.c_str());
        }
    }

    panelMain = makePanel("TVZ_Setup_Main_Panel");
    if (!panelMain)
        return CFG_SETUP_NO_PANEL;
    Panel* mainPanel = gui.getPanel(panelMain);
    loadPanel("main", mainPanel, layout, archiveId, kSlotMainBg);
    // The main panel's size, taken from its background, later becomes the screen size.
    const int mainW = mainPanel->baseWidget()->getWidth();
    const int mainH = mainPanel->baseWidget()->getHeight();

    SpriteMgr& spriteMgr = *main.ISpriteMgr();
    // The logo is made only when its node exists and its state is not 0; unlike other widgets any
    // nonzero state shows it.
    if (toNode(*layout, "main", "logo") && layout->getAttributeInt("state", 0) != 0) {
        const string name = layout->getAttributeString("name", kDefault);
        const int x = layout->getAttributeInt("x", 0);
        const int y = layout->getAttributeInt("y", 0);
        if (name != kDefault) {
            const int custom = spriteMgr.load(archiveId, name);
            if (custom > 0) {
                spriteMgr.close(sprites[kSlotLogo]);
                sprites[kSlotLogo] = custom;
            } else {
                Internal::logMsg(LL_WARNING, kTextCustomLogo, name.c_str(), archive.c_str());
            }
        }
        if (mainPanel->createWidget("Logo", WT_IMAGE, kLogoId) >= 0) {
            Widget& logo = *mainPanel->getWidget(kLogoId);
            showSpriteInEveryState(logo, sprites[kSlotLogo]);
            logo.setPosition({ float(x), 0 }, { float(y), 0 });
        }
    }

    // Result ignored: this tab is always enabled by loadWidget.
    loadWidget("main", "wgTabsGeneral", mainPanel, layout, archiveId, kSlotTabs, WT_CHECKBOX, 0x1000, 1);
    // A Video or Audio tab that is missing or not enabled leaves its panel unmade.
    const bool withVideo
        = loadWidget("main", "wgTabsVideo", mainPanel, layout, archiveId, kSlotTabs + 1, WT_CHECKBOX, 0x1001, 1) >= 0;
    const bool withAudio
        = loadWidget("main", "wgTabsAudio", mainPanel, layout, archiveId, kSlotTabs + 2, WT_CHECKBOX, 0x1002, 1) >= 0;
    const struct {
        const char* node;
        int id;
        unsigned key;
    } buttons[] = { { "wgSave", 0x1003, 's' }, { "wgOK", 0x1004, 'o' }, { "wgExit", 0x1005, 'e' } };
    // Each button gets its keyboard key only if the widget was made.
    for (int i = 0; i < 3; ++i) {
        loadWidget(
            "main", buttons[i].node, mainPanel, layout, archiveId, kSlotButtons + i, WT_BUTTON, buttons[i].id, 0);
        if (Widget* button = mainPanel->getWidget(buttons[i].id))
            button->setKey(buttons[i].key);
    }
    loadWidget("main", "wgInfoCopyright", mainPanel, layout, archiveId, 0, WT_LABEL, 0x2000, 0);

    panelGeneral = makePanel("TVZ_Setup_General_Panel");
    if (Panel* general = gui.getPanel(panelGeneral)) {
        loadPanel("general", general, layout, archiveId, kSlotGeneralBg);
        loadWidget("general", "wgInfoCPU", general, layout, archiveId, 0, WT_LABEL, 0x2001, 0);
        loadWidget("general", "wgInfoMemory", general, layout, archiveId, 0, WT_LABEL, 0x2002, 0);
        // A missing or disabled checkbox gives -1, raised to 0; an enabled one with value 1 gives
        // 1.
        mtFriendly = std::max(0,
            int(loadWidget(
                "general", "wgMTfriendly", general, layout, archiveId, kSlotChecks, WT_CHECKBOX, 0x2003, 0)));
        loadWidget("general", "wgReadme", general, layout, archiveId, kSlotButtons + 3, WT_BUTTON, 0x2004, 0);
        loadWidget("general", "wgWeb", general, layout, archiveId, kSlotButtons + 4, WT_BUTTON, 0x2005, 0);
    }
    // screenTitle keeps its previous value unless the layout gives text.
    if (toNode(*layout, "video", "wgScreenTitle") && layout->hasAttribute("text"))
        screenTitle = layout->getAttributeString("text", "");

    // Slots follow table order: renderers 21 to 25, resolutions 26 to 31, modes 32 to 34, then the
    // audio radios 35 to 43.
    int radioSlot = kSlotRadios;
    // The last enabled radio with a value above 0 sets the setting; disabled radios and those with
    // value 0 leave it.
    const auto radios = [&](Panel* panel, const char* section, const auto& table, int& setting) {
        for (const Radio& radio : table) {
            if (loadWidget(
                    section, radio.node, panel, layout, archiveId, radioSlot++, WT_CHECKBOX, radio.id, radio.group)
                > 0)
                setting = radio.value;
        }
    };
    if (withVideo && (panelVideo = makePanel("TVZ_Setup_Video_Panel")) != 0) {
        Panel* video = gui.getPanel(panelVideo);
        loadPanel("video", video, layout, archiveId, kSlotVideoBg);
        radios(video, "video", kRendererRadios, renderer);
        for (const Radio& radio : kResolutionRadios) {
            const float chosen
                = loadWidget("video", radio.node, video, layout, archiveId, radioSlot++, WT_CHECKBOX, radio.id, 3);
            // Missing or disabled resolutions are not stored.
            if (chosen < 0.0f)
                continue;
            // Points back at the radio's node before reading its size.
            toNode(*layout, "video", radio.node);
            resolutions[radio.id] = { layout->getAttributeInt("width", 0), layout->getAttributeInt("height", 0) };
            // Only an exact value of 1 selects it; any other enabled resolution is stored but not
            // chosen.
            if (chosen == 1.0f)
                resolution = radio.id;
        }
        radios(video, "video", kModeRadios, screenMode);
        // Clamped, so -1 from a missing or disabled checkbox becomes 0 and any value above 1
        // becomes 1.
        vsync = std::clamp(int(loadWidget("video", "wgSpecialVSync", video, layout, archiveId, kSlotChecks + 1,
                               WT_CHECKBOX, 0x3019, 0)),
            0, 1);
    } else {
        // Skips the 14 video radio slots (5 renderers, 6 resolutions, 3 modes) so the audio radios
        // still land in slots 35 to 43.
        radioSlot += 5 + 6 + 3;
    }
    if (withAudio && (panelAudio = makePanel("TVZ_Setup_Audio_Panel")) != 0) {
        Panel* audio = gui.getPanel(panelAudio);
        loadPanel("audio", audio, layout, archiveId, kSlotAudioBg);
        radios(audio, "audio", kSampleRadios, audioSample);
        radios(audio, "audio", kFreqRadios, audioFreq);
        radios(audio, "audio", kChannelRadios, audioMode);
        // A disabled, missing or negative slider leaves its gain as it was.
        for (size_t i = 0; i < std::size(kSliders); ++i) {
            const float gain = loadWidget("audio", kSliders[i].node, audio, layout, archiveId, kSlotSliders + int(i),
                WT_HSLIDER, kSliders[i].id, 0);
            if (gain >= 0.0f)
                this->*kSliders[i].gain = gain > kMaxGain ? kMaxGain : gain;
        }
        audioStatus = std::clamp(
            int(loadWidget("audio", "wgAudio", audio, layout, archiveId, kSlotChecks + 2, WT_CHECKBOX, 0x4001, 0)), 0,
            1);
    }

    // Sized only now, after every panel, from the main panel's base widget.
    screen->setSize(mainW, mainH);
    // Everything made so far stays for close when showing fails.
    if (!screen->show())
        return CFG_SETUP_NOT_SHOWN;
    main.ICursorMgr()->select(cursorId);
    if (Image* icon = main.IImageMgr()->get(iconId))
        screen->setIcon(icon->getSurface());
    // Every panel that getPanel finds has its base widget shown; panels never made keep id 0.
    for (int panel : { panelMain, panelGeneral, panelVideo, panelAudio }) {
        if (Panel* shown = gui.getPanel(panel))
            shown->baseWidget()->show();
    }
    return 0;
}

} // namespace Tolvanex
