// What sprites and the sprite manager keep from games.
#pragma once
#include "Sprite.h"
#include "graphics/ResourcePrivate.h"

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_surface.h>

#include <bit>

namespace Tolvanex {

constexpr int kSpriteMaxFrames = 123;
constexpr uint16_t kSpriteFrameTimeMs = 500;
constexpr uint32_t kSpriteBlockHeaderBytes = 128;
constexpr uint32_t kSpriteRecordBytes = 256;
constexpr int kSpriteMaxStateIndex = 255; // 0..255 address a row by index, above a state code

// One animation: a row of the sheet. Stored unchanged in the "TVZ_SPRITE" block (256 bytes,
// little-endian), so a table is saved and loaded as one piece of memory.
#pragma pack(push, 1)
struct SPRITEv1_Animation {
    uint16_t stateCode = SS_NORMAL; // high byte the state group, low byte the index within it
    int16_t hotSpotX = 0;
    int16_t hotSpotY = 0;
    uint8_t type = ST_LOOP;
    uint8_t frameCount = 0;
    uint8_t firstFrame = 0;
    uint8_t lastFrame = 0;
    uint16_t frameTimeMs[kSpriteMaxFrames];
    SPRITEv1_Animation()
    {
        for (uint16_t& time : frameTimeMs)
            time = kSpriteFrameTimeMs;
    }
};
#pragma pack(pop)
static_assert(sizeof(SPRITEv1_Animation) == kSpriteRecordBytes, "the animation record is a block format");
static_assert(std::endian::native == std::endian::little, "records are kept in memory as the block stores them");

class Sprite::PIMPL final : public ResourcePIMPL
{
public:
    PIMPL(uint32_t id, const string& name)
        : ResourcePIMPL(id, name, kSpriteClassCode)
    {
    }
    ~PIMPL() override; // frees the animation table unless a child; the base releases the sheet

    // The animation an argument names (index, state code, or -1 for the current one when
    // `currentAllowed`); null when none.
    SPRITEv1_Animation* find(int anim, bool currentAllowed) const;
    int currentIndex() const { return currentAnimation ? int(currentAnimation - animations) : -1; }
    // Cuts the sheet into frames of that size; false (nothing changes) when it cannot.
    bool cut(int width, int height);
    // Moves the current frame on when its time has passed (once per logic tick).
    void step(uint64_t nowMs);
    // Where the current frame lies in the sheet, and the sheet's surface, for pixel tests. False
    // for a null pointer, without sheet or animation, or when the sheet has no surface.
    bool getCurrentFrameImage(SDL_Rect* rect, SDL_Surface** surface) const;
    int draw(float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target,
        bool extended);

    int frameWidth = 0;
    int frameHeight = 0;
    bool interpolation = false;
    uint64_t lastStepMs = 0; // 0: timing starts at the next update
    float drawnX = 0, drawnY = 0;
    float logicX = 0, logicY = 0;
    float previousX = 0, previousY = 0;
    float speed = 1.0f;
    int status = 1; // 1 playing, 2 paused
    int direction = +1;
    int animationCount = 0;
    SPRITEv1_Animation* animations = nullptr; // owned unless a child, which uses its root's
    SPRITEv1_Animation* currentAnimation = nullptr;
    int currentFrame = -1;
};

class SpriteMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kSpriteClassCode)
    {
    }
};

} // namespace Tolvanex
