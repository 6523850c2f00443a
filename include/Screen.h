// A screen: one window of the game and the 2D renderer that draws into it. Its settings are kept
// until it is first shown, when the window and renderer are made with all of them at once.
#pragma once
#include "Base.h"

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

namespace Tolvanex {

// How a screen's window covers the display.
enum eConfigScreenMode : int {
    CSM_WINDOW = 0,
    CSM_FULLSCREEN_DESKTOP = 1,
    CSM_FULLSCREEN_EXCLUSIVE = 2,
};

// The renderer a screen asks SDL for, by SDL's renderer names; CRD_DEFAULT lets SDL choose.
enum eConfigRendererDriver : int {
    CRD_KEEP = -1, // setDriver: change nothing
    CRD_DEFAULT = 0,
    CRD_SOFTWARE = 1,
    CRD_OPENGL = 2,
    CRD_OPENGLES2 = 3,
    CRD_VULKAN = 4,
    CRD_DIRECT3D = 5,
    CRD_DIRECT3D11 = 6,
    CRD_DIRECT3D12 = 7,
    CRD_X11 = 8,
    CRD_METAL = 9,
    CRD_GPU = 10,
};

// Screen status: only shown screens are presented.
enum eScreenStatus : int {
    SS_NOT_CREATED = 0, // no window yet
    SS_HIDDEN = 5,
    SS_SHOWN = 9,
};

// Results of the window and renderer creation.
enum eScreenResult : int {
    SCR_OK = 0,
    SCR_NO_RENDERER = -252, // SDL could not make the asked renderer; the window went with it
    SCR_NO_WINDOW = -253,
};

// A render callback: called once per render pass with the pass's phase (1 when logic steps ran
// since the last render) and the pointer given with it. It may draw on any screen but creates,
// renames and closes no screen.
using ScreenRenderCallback = int (*)(int phase, void* user);

class TVZ_API Screen final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by ConfigMgr::create.
    Screen(unsigned int id, const string& name);
    ~Screen() override;

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    // An eScreenStatus.
    int status() const;
    // The window's position and size while it exists, else the stored ones.
    int getX() const;
    int getY() const;
    int getWidth() const;
    int getHeight() const;
    // The size drawing coordinates refer to: the logical size while a logical presentation is on,
    // else the window size. Fades, alignment and mouse scaling use it.
    void getRenderSize(int* w, int* h) const;
    int getDriver() const;
    // The renderer the window got; -1 before the first window.
    int getDriverInUse() const;
    bool getVSync() const;
    int getMode() const;
    bool getBorder() const;
    const string& getTitle() const;
    // Null before the first show.
    SDL_Window* getWindow() const;
    SDL_Renderer* getRenderer() const;
    // The stored logical size and presentation mode; null outputs are skipped. Always true.
    bool getLogicalPresentation(int* w, int* h, SDL_RendererLogicalPresentation* mode) const;
    // Frames presented by the render pass.
    uint32_t getRenderedFrames() const;

    // Makes window and renderer at the first call (false when that fails; a later call retries),
    // else shows the hidden window.
    bool show();
    // False when the screen was never shown.
    bool hide();
    // Both remake window and renderer of a created screen when the value changes, and answer
    // whether that worked; a failed remake leaves the screen as never shown.
    bool setDriver(eConfigRendererDriver driver);
    bool setMode(eConfigScreenMode mode);
    bool setVSync(bool on);
    // Window and logical size together; turns the logical presentation off. In a fullscreen mode
    // a created screen keeps its size (true).
    bool setSize(int w, int h);
    // A w or h below 1 keeps that part of the logical size.
    bool setLogicalPresentation(int w, int h, SDL_RendererLogicalPresentation mode);
    bool setPosition(int x, int y);
    // False for an empty title.
    bool setTitle(const string& title);
    bool setBorder(bool on);
    // The window icon, from a copy of the surface (the caller keeps its own). False for null.
    bool setIcon(SDL_Surface* icon);

    // Clears the whole render target; the engine never clears a screen for the game.
    bool clear(Uint8 r, Uint8 g, Uint8 b, Uint8 a);
    // Null removes the clip.
    bool setClipRect(SDL_Rect* rect);
    // Whether clipping is on; fills the rectangle when it is.
    bool getClipRect(SDL_Rect* rect);
    bool isClipRectEnabled() const;
    // Null removes the callback.
    bool setRenderCallback(ScreenRenderCallback callback, void* user);

    // The frame being drawn as a new surface the caller destroys; null unless shown.
    SDL_Surface* getSnapshot();
    // The frame being drawn, written as a PNG file.
    bool getSnapshot(const string& file);

    // Blocking cross-fade from the current frame to an image (ms clamped to 50..10000). A screen
    // that is not shown returns true at once. Null dst: the whole render area; null src: the
    // whole image.
    bool fadeToImage(int imageId, int ms, SDL_FRect* dst, SDL_FRect* src);
    // Blocking fade from the current frame to a plain colour.
    bool fadeToColor(Uint8 r, Uint8 g, Uint8 b, int ms, SDL_FRect* dst);

    PIMPL& impl() const { return *m_priv; }

private:
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    PIMPL* m_priv = nullptr;
};

} // namespace Tolvanex
