// What a widget keeps from games: its state, geometry, text and five skins.
#pragma once
#include "Widget.h"
#include "core/ManagerPrivate.h"

#include <SDL3/SDL_events.h>

namespace Tolvanex {

class Font;

constexpr int kWidgetVersion = 10;
constexpr int kWidgetStateCount = 5;
constexpr int kFadeMs = 500;

// Key states of the shortcut step.
enum eWidgetKeyState : int {
    WKS_IDLE = -1,
    WKS_BLOCKED = 0, // pressed while the screen takes text input: ignored
    WKS_HELD = 2,
    WKS_RELEASED = 3, // action pending for the next update
};

class Widget::PIMPL final : public PIMPL_O
{
public:
    struct skinProperties {
        unsigned char bgColor[3] = { 0xAA, 0xAA, 0xAA };
        unsigned char borderColor[4] = { 255, 255, 255, 255 }; // alpha 0: no border
        int borderWidth = 1;
        int borderRadius = 0;
        int bgImage = -1;
        int bgSprite = -1;
        int spriteAnim = -1;
        int owned = -1; // 1: this skin closes its image or sprite
        int font = -1; // -1: the GUI's default font
        WidgetCallback callback = nullptr;
        void* user1 = nullptr;
        void* user2 = nullptr;
    };

    PIMPL(unsigned widgetId, const string& widgetName, Panel* owner);
    ~PIMPL() override;

    // Placement of an object of size w x h in a container cw x ch, following WF_ENCLOSE.
    void setPosition(
        const Position& px, const Position& py, int objectW, int objectH, int cw, int ch, int* outX, int* outY) const;
    // The container's size: the parent panel's window, else the panel's or the default screen.
    // False when the screen cannot be found.
    bool containerSize(int* cw, int* ch) const;
    void updateRenderCoords();
    // The skin of a state; -1 (or any value outside 0..4) the current state.
    skinProperties& getSkin(int skinState);
    const skinProperties& getSkin(int skinState) const;
    // Pushes the engine event with that code; with an event, also a motion event at its position.
    void pushEvent(int code, const SDL_Event* event);
    void checkKey(const SDL_Event* event);
    // Closes the background the skin owns and forgets it; skins that borrowed it forget it too.
    void dropBackground(int skinState);
    // Closes an owned background image, or, while other widgets' children still show its pixels,
    // has the GUI close it once they are gone.
    static void closeBackgroundImage(int id);
    int fontOf(int skinState) const; // the skin's font, the default font for -1
    Font* skinFont(int skinState) const; // that font itself; null when it does not exist
    uint8_t effectiveAlpha(int alphaLimit) const;
    // Whether the screen the widget is routed on takes text input now.
    bool textInputActive() const;

    int version = kWidgetVersion;
    int status = WST_HIDDEN;
    int type = 0;
    uint32_t features = 0;
    int state = WS_NORMAL;
    int x = 0, y = 0;
    int w = 15, h = 15;
    int textX = 0, textY = 0, textW = 0, textH = 0;
    Position posX { 0.0f, PH_CENTER };
    Position posY { 0.0f, PH_CENTER };
    Position textPosX { 0.0f, PH_CENTER };
    Position textPosY { 0.0f, PH_CENTER };
    int margins[4] = { 3, 3, 3, 3 }; // top, right, bottom, left
    string text;
    uint8_t alpha = 255;
    uint32_t key = 0;
    int value = 0;
    int range = 0;
    skinProperties skins[kWidgetStateCount];
    int keyState = WKS_IDLE;
    int previousState = -1;
    Panel* parent = nullptr;
    uint64_t fadeStart = 0;
    uint64_t fadeNow = 0;
    int dragging = 0;
    float dragX = 0.0f, dragY = 0.0f;
    int absX = 0, absY = 0, absTextX = 0, absTextY = 0;
    uint8_t currentAlpha = 255;
};

// What the kinds set up at construction: the blue border of buttons, check boxes, text and list
// boxes; background colours for the five states; a default text, the prefix followed by the id in
// lower-case hexadecimal ("Button_0x1f").
constexpr unsigned char kKindBorderBlue[4] = { 29, 82, 129, 255 };
using StateColors = unsigned char[kWidgetStateCount][3];
void setStateColors(Widget& widget, const StateColors& colors);
string kindText(const char* prefix, unsigned id);

// Draws one skin's background (sprite, image or filled rectangle) over a rectangle.
void drawSkinBackground(const Widget::PIMPL::skinProperties& skin, float x, float y, float w, float h, uint8_t alpha,
    int screenId, bool rounded);

} // namespace Tolvanex
