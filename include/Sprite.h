// Sprites: animated frames cut from one sheet image, stepped once per logic tick.
#pragma once
#include "Base.h"

#include <SDL3/SDL_render.h>

namespace Tolvanex {

constexpr unsigned kSpriteVersion = 10;

// How an animation plays its frames. Any other value stored in a record makes it stand still.
enum eSpriteType : int {
    ST_LOOP = 1,
    ST_PINGPONG = 2,
    ST_ONESHOT = 4,
    ST_ONESHOTREVERSE = 8,
    ST_RANDOM = 16,
};

// State groups: the high byte of an animation's state code (the low byte numbers it in its group).
enum eSpriteState : int {
    SS_DOWNLEFT = 0x0100,
    SS_UPRIGHT = 0x0200,
    SS_UPLEFT = 0x0400,
    SS_RIGHT = 0x0800,
    SS_LEFT = 0x1000,
    SS_DOWN = 0x2000,
    SS_UP = 0x4000,
    SS_NORMAL = 0x8000,
    SS_DOWNRIGHT = 0xC000,
};

// What status() answers besides 1 (playing) and 2 (paused).
constexpr int kSpriteNoAnimation = 0;
constexpr int kSpriteFinished = 16;

// An animation argument: 0..255 an index into the table, 256 and above a state code (the first
// animation carrying it), -1 in getters the current animation.
class TVZ_API Sprite final : public ObjectBase
{
public:
    class PIMPL;

    // Made only by the sprite manager.
    Sprite(uint32_t id, const string& name);
    ~Sprite() override;

    // Takes the image over (own != 0, it must be the image manager's) or a copy of it as the sheet,
    // cut with the frame size kept from the old sheet (a new sprite: the whole image). 0, -1 when
    // the cut fails (the sprite keeps the new sheet), or a resource code.
    int assignImage(int imageId, int own);
    int getImage() const;
    // Cuts the sheet into frames (a size below 2 counts as 1): one animation a row, at most 123
    // frames a row, empty cells trimmed. Refused for a child and for a parent with children.
    bool setOffset(int frameWidth, int frameHeight);
    bool getOffset(int* frameWidth, int* frameHeight) const;

    bool pause();
    bool resume();
    // 0 no animation, 16 a one-shot finished, else 1 playing or 2 paused.
    int status() const;
    // Divides every frame time; refused unless above 0 and finite.
    bool setSpeed(float speed);

    int getAnimCount() const;
    // Index of the current animation, -1 without.
    int getAnimCurrent() const;
    bool selectAnim(int anim);
    bool setAnimType(int anim, eSpriteType type);
    bool getAnimType(int anim, eSpriteType* type) const;
    // Only the nine groups of eSpriteState are accepted in the high byte.
    bool setAnimState(int anim, int state);
    bool getAnimState(int anim, int* state) const;
    // Numbers the animations of each group 0, 1, 2... in index order (-1: every group).
    bool orderAnimState(int state);
    // PH_CENTER and PH_SIZE resolve against the frame size; other values must fit 16 bits.
    bool setAnimHotSpot(int anim, int x, int y);
    bool getAnimHotSpot(int anim, int* x, int* y) const;
    // -1 keeps a bound; others must lie below the animation's frame count.
    bool setAnimRange(int anim, int first, int last);
    bool getAnimRange(int anim, int* first, int* last) const;
    // -1791 when the animation is not found.
    int getFrameCount(int anim) const;
    int getFrameCurrent() const;
    bool selectFrame(int anim, int frame);
    // frame -1: every frame of the range.
    bool setFrameTime(int anim, int frame, unsigned short ms);
    bool getFrameTime(int anim, int frame, unsigned short* ms) const;

    // mode < 1 places the sprite; mode >= 1 moves it, drawing between the last two positions by the
    // elapsed fraction of the logic step.
    bool setPosition(float x, float y, int mode);
    float getX() const;
    float getY() const;

    // Draws the current frame at the position minus the hot spot on a screen (0 the default one)
    // or into an image. 0, -1 without animation or frame, -254 without sheet, -1791 sheet gone.
    int render(int target);
    // As render, scaled (0 or below becomes 0.001), rotated and flipped.
    int renderEx(float scaleX, float scaleY, double angle, const SDL_FPoint* center, SDL_FlipMode flip, int target);

    // The "TVZ_SPRITE" block named name (empty: the sprite's name) and its sheet's block.
    int save(int archiveId, const string& name);
    int save(const string& archivePath, const string& name);

    bool info(int mode) override;
    const string& getName() const override;
    uint32_t getID() const override;

    PIMPL& impl() const { return *m_priv; }

private:
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    PIMPL* m_priv;
};

class TVZ_API SpriteMgr final : public ManagerBase
{
public:
    class PIMPL;

    SpriteMgr();
    ~SpriteMgr() override;

    bool info(int mode) override;
    // A new empty sprite; only version 10 is known. Its id or a negative code.
    int create(const string& name, unsigned version) override;
    // One sprite (false for an unknown id and for a parent with children), or with 0 every one.
    // True when at least one was closed.
    bool close(int id) override;
    int getCount() const override;
    int setName(int id, const string& name) override;
    // Null when unknown.
    Sprite* get(int id) const;

    // A new sprite sharing the sheet and animation table of id's root, with its own playback.
    int child(int id);
    // From the "TVZ_SPRITE" block name and the sheet block it names; a name already open gives a
    // child.
    int load(int archiveId, const string& name);
    int load(const string& archivePath, const string& name);
    // From a PNG or BMP in memory cut into frames of the given size (0: the image's width/height).
    int loadFromBuffer(const void* data, int size, const string& name, unsigned frameWidth, unsigned frameHeight);
    // Deletes the sprite's block and its sheet's block.
    int remove(int archiveId, const string& name);
    bool exist(int archiveId, const string& name);
    bool exist(const string& archivePath, const string& name);

    // Once per logic tick: steps the animation of every sprite that plays one.
    int update();

    PIMPL& impl() const { return *m_priv; }

private:
    SpriteMgr(const SpriteMgr&) = delete;
    SpriteMgr& operator=(const SpriteMgr&) = delete;

    PIMPL* m_priv;
};

} // namespace Tolvanex
