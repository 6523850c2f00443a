// Sprites and the sprite manager.
#include "graphics/SpritePrivate.h"

#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Timer.h"
#include "Tool.h"

#include <cstdio>

namespace Tolvanex {

namespace {
constexpr const char* kTag = "[SpriteMgr]";
constexpr const char* kTextNameInUse = "\n[SpriteMgr] Warning: couldn't create new sprite '%s' as its name is already in use.\n";
constexpr const char* kTextBadVersion = "\n[SpriteMgr] Warning: requested sprite version '%d' has not a valid loader.\n";
constexpr const char* kTextRenameInUse = "\n[SpriteMgr] Warning: couldn't modify the sprite name to '%s' as it is already in use.\n";
constexpr const char* kTextOutOfMemory = "Out of memory for Sprite allocation.";
constexpr int kSpriteBadName = -511;
constexpr int kSpriteNameInUse = -255;
constexpr int kSpriteBadVersion = -240;
constexpr int kSpriteStoreFailed = -254;
constexpr int kSpriteRenameInUse = -254;
constexpr int kInfoIndent = 2;
constexpr PIMPL_M::VersionedKind kKind { kSpriteVersion, kTextNameInUse, kTextBadVersion, kTextOutOfMemory,
    kSpriteBadName, kSpriteNameInUse, kSpriteBadVersion, kSpriteStoreFailed };
} // namespace

// --- Sprite -------------------------------------------------------------------------------------

Sprite::PIMPL::~PIMPL()
{
    if (shareCount > 0)
        delete[] animations;
    animations = nullptr;
}

void Sprite::PIMPL::step(uint64_t nowMs)
{
    if (lastStepMs == 0)
        lastStepMs = nowMs;
    if (status != 1)
        return;
    const SPRITEv1_Animation& anim = *currentAnimation;
    const int frameIndex = currentFrame < kSpriteMaxFrames ? currentFrame : kSpriteMaxFrames - 1;
    const uint64_t frameMs = uint64_t(float(anim.frameTimeMs[frameIndex]) / speed);
    if (lastStepMs + frameMs >= nowMs)
        return;
    lastStepMs = nowMs;
    const int first = anim.firstFrame;
    const int last = anim.lastFrame;
    switch (anim.type) {
    case ST_LOOP:
        currentFrame = currentFrame < last ? currentFrame + 1 : first;
        break;
    case ST_PINGPONG:
        currentFrame += direction;
        if (currentFrame < first) {
            currentFrame = first + 1;
            direction = +1;
        } else if (currentFrame > last) {
            currentFrame = last - 1;
            direction = -1;
        }
        break;
    case ST_ONESHOT:
        if (currentFrame < last)
            ++currentFrame;
        break;
    case ST_ONESHOTREVERSE:
        if (currentFrame > first)
            --currentFrame;
        break;
    case ST_RANDOM:
        if (last > first && Main::isInit())
            currentFrame = first + int(Main::Instance()->ITool()->randMWC() % unsigned(last - first + 1));
        else
            currentFrame = first;
        break;
    default:
        break;
    }
}

Sprite::Sprite(uint32_t id, const string& name) : m_priv(new (std::nothrow) PIMPL(id, name))
{
    if (!m_priv)
        Internal::fatalError(kTextOutOfMemory);
}

Sprite::~Sprite()
{
    delete m_priv;
}

bool Sprite::info(int)
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    const PIMPL& p = *m_priv;
    log->msg(LL_INFO, "\n");
    log->msg(LL_INFO, "- Sprite id %#6x '%s':\n", unsigned(p.id), p.name.c_str());
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "Version '%.1f' - %s\n", p.version / 10.0, resourceSharingText(p).c_str());
    log->msg(LL_INFO, "Logic (%.1f,%.1f) and graphic (%.1f,%.1f) positions - Interpolation '%s'\n", double(p.logicX),
        double(p.logicY), double(p.drawnX), double(p.drawnY), p.interpolation ? "Yes" : "No");
    char image[32];
    if (p.imageId != -1)
        std::snprintf(image, sizeof image, "Image id  %#6x", unsigned(p.imageId));
    else
        std::snprintf(image, sizeof image, "Image not assigned");
    log->msg(LL_INFO, "%s - Frame size %dx%d - Animation is '%s' - Speed '%.1f'\n", image, p.frameWidth, p.frameHeight,
        p.status == 1 ? "enabled" : "paused", double(p.speed));
    const int current = p.currentAnimation ? int(p.currentAnimation - p.animations) : -1;
    log->msg(LL_INFO, "Number of animations %d - Current animation %d - Current frame %d\n", p.animationCount, current,
        p.currentFrame);
    log->popIndent();
    return true;
}

const string& Sprite::getName() const
{
    return m_priv->name;
}

uint32_t Sprite::getID() const
{
    return m_priv->id;
}

// --- SpriteMgr ----------------------------------------------------------------------------------

SpriteMgr::SpriteMgr() : m_priv(new (std::nothrow) PIMPL)
{
    if (!m_priv)
        Internal::fatalError("Out of memory for SpriteMgr allocation.");
}

SpriteMgr::~SpriteMgr()
{
    m_priv->warnLeftOpen(kTag, getCount(), *this);
    delete m_priv;
}

int SpriteMgr::create(const string& name, unsigned version)
{
    return m_priv->createVersioned<Sprite>(name, version, kKind);
}

bool SpriteMgr::close(int id)
{
    if (m_priv->objects.empty())
        return id == 0;
    return m_priv->closeObjects(id);
}

int SpriteMgr::getCount() const
{
    return int(m_priv->objects.size());
}

int SpriteMgr::setName(int id, const string& name)
{
    Sprite* sprite = get(id);
    return renameResource(*m_priv, sprite ? &sprite->impl() : nullptr, name, kTextRenameInUse, kSpriteRenameInUse);
}

Sprite* SpriteMgr::get(int id) const
{
    return static_cast<Sprite*>(m_priv->find(uint32_t(id)));
}

int SpriteMgr::update()
{
    PIMPL& mgr = *m_priv;
    if (mgr.objects.empty())
        return 0;
    const uint64_t now = Main::isInit() ? Main::Instance()->ITimer()->getTicks() : 0;
    for (const auto& entry : mgr.objects) {
        Sprite::PIMPL& sprite = static_cast<Sprite*>(entry.second)->impl();
        if (sprite.currentAnimation && sprite.currentFrame >= 0)
            sprite.step(now);
    }
    return 0;
}

bool SpriteMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Sprite Manager] Info:\n", "- There is not any sprite opened.\n", true,
        true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
