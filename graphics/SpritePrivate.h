// What sprites and the sprite manager keep from games.
#pragma once
#include "Sprite.h"
#include "graphics/ResourcePrivate.h"

namespace Tolvanex {

constexpr int kSpriteMaxFrames = 123;

// One animation: a row of the sheet. Stored unchanged in the "TVZ_SPRITE" block (256 bytes).
#pragma pack(push, 1)
struct SPRITEv1_Animation {
    uint16_t stateCode = 0x8000; // high byte the state group, low byte the index within it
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
            time = 500;
    }
};
#pragma pack(pop)
static_assert(sizeof(SPRITEv1_Animation) == 256, "the animation record is a block format");

class Sprite::PIMPL final : public ResourcePIMPL
{
public:
    PIMPL(uint32_t id, const string& name) : ResourcePIMPL(id, name, kSpriteClassCode) {}
    ~PIMPL() override; // frees the animation table unless a child; the base releases the sheet

    // Moves the current frame on when its time has passed (once per logic tick).
    void step(uint64_t nowMs);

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
    SPRITEv1_Animation* animations = nullptr; // owned unless a child
    SPRITEv1_Animation* currentAnimation = nullptr;
    int currentFrame = -1;
};

class SpriteMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL() : PIMPL_M(kSpriteClassCode) {}
};

} // namespace Tolvanex
