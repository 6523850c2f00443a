// What a Screen keeps from games: its settings, its window and renderer, and its render callback.
#pragma once
#include "Screen.h"
#include "core/ManagerPrivate.h"

namespace Tolvanex {

// SDL's value for "no position asked for".
constexpr int kScreenPositionUndefined = 0x1FFF0000;
constexpr int kScreenDefaultWidth = 800;
constexpr int kScreenDefaultHeight = 600;
constexpr int kRendererDriverCount = 11;

class Screen::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t id, const string& name)
        : PIMPL_O(id, name)
    {
    }
    ~PIMPL() override;

    // Makes (again) the window and the renderer from the stored settings: 0, SCR_NO_WINDOW or
    // SCR_NO_RENDERER. On failure nothing of SDL is left and the status is 0, so a later show
    // tries again.
    int createWindow();
    // Destroys renderer and window, freeing every image's textures of this screen first.
    void destroyWindow();
    // The logical size reached the renderer: the default screen tells the GUI.
    void logicalSizeApplied() const;
    bool isDefault() const { return id == kScreenClassCode; }

    int status = SS_NOT_CREATED;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    string title = "Tolvanex DAD Application";
    SDL_Surface* icon = nullptr; // owned copy of the game's icon
    int driver = CRD_DEFAULT;
    int driverInUse = -1;
    // The renderer's own line calls walk a line into points (SDL's line method, which SDL reads when
    // it makes a renderer, was the default then).
    bool pointLines = true;
    int mode = CSM_WINDOW;
    SDL_RendererLogicalPresentation presentation = SDL_LOGICAL_PRESENTATION_DISABLED;
    bool vsync = false;
    bool border = true;
    int x = kScreenPositionUndefined;
    int y = kScreenPositionUndefined;
    int width = kScreenDefaultWidth; // the size asked for (the application size)
    int height = kScreenDefaultHeight;
    int windowWidth = kScreenDefaultWidth; // as last read from or set on the window
    int windowHeight = kScreenDefaultHeight;
    int logicalWidth = kScreenDefaultWidth;
    int logicalHeight = kScreenDefaultHeight;
    uint32_t renderedFrames = 0;
    ScreenRenderCallback renderCallback = nullptr;
    void* user = nullptr;

    // SDL's renderer names, indexed by eConfigRendererDriver.
    static const char* const kDriverNames[kRendererDriverCount];
};

} // namespace Tolvanex
