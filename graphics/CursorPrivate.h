// What cursors and the cursor manager keep from games.
#pragma once
#include "Cursor.h"
#include "graphics/ResourcePrivate.h"

#include <SDL3/SDL_mouse.h>

namespace Tolvanex {

constexpr uint32_t kLastSystemCursorId = kCursorClassCode + kSystemCursorCount - 1;

class Cursor::PIMPL final : public ResourcePIMPL
{
public:
    PIMPL(uint32_t id, const string& name)
        : ResourcePIMPL(id, name, kCursorClassCode)
    {
    }
    ~PIMPL() override; // destroys the SDL cursor; the base releases the image

    int hotSpotX = 0; // pixels, or PH_CENTER / PH_SIZE until the cursor is built
    int hotSpotY = 0;
    SDL_Cursor* sdlCursor = nullptr; // owned
};

class CursorMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kCursorClassCode)
    {
    }

    uint32_t selected = kCursorClassCode;
    float mouseX = -1.0f;
    float mouseY = -1.0f;
    uint32_t buttons = 0;
    uint32_t previousButtons = 0;
};

// Reads the kind's fields of a "TVZ_CURSOR" block whose version was checked: 0, or a negative code
// for a block too short to hold them.
int readCursorBlock(Cursor::PIMPL& cursor, const uint8_t* block, uint32_t length);

} // namespace Tolvanex
