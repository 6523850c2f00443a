// The demo game: starts the kit, drives its frame loop at fixed logic and render rates for a number
// of frames or seconds, and reports the rates it measured.
//   tvz-demo [--frames N] [--seconds S] [--logic-rate L] [--render-rate R] [--setup] [--snapshot FILE]
// --setup shows the setup dialog first; what the player saves there is applied at every start, and a
// window of another size than the scene's shows the whole scene scaled, letterboxed. --snapshot
// writes the last frame as a PNG file. A bad option prints the usage and exits with 2.
// The settings and the demo's archives are kept in the player's own folder (SDL_GetPrefPath:
// $XDG_DATA_HOME/Tolvanex/demo/, else ~/.local/share/Tolvanex/demo/), never in the shared
// temporary folder, where another user could read them or plant their own.
// Without a display it runs on the offscreen video driver and the dummy audio driver.
#include "AudioTrack.h"
#include "CMemoryManager.h"
#include "ConfigMgr.h"
#include "Console.h"
#include "Cursor.h"
#include "GFX.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Panel.h"
#include "Scene.h"
#include "Screen.h"
#include "Sprite.h"
#include "Tile.h"
#include "Timer.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_video.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Tolvanex;

namespace {

struct Options {
    long frames = 300; // rendered frames to run for, unless seconds is given
    double seconds = 0.0;
    int logicRate = 100;
    int renderRate = 60;
    bool setup = false;
    std::string snapshot; // where to write the last frame as a PNG file, when not empty
};

constexpr const char* kUsage
    = "usage: %s [--frames N] [--seconds S] [--logic-rate L] [--render-rate R] [--setup] [--snapshot FILE]\n";
// Longer runs would overflow the nanosecond clock the run is timed by.
constexpr double kMaxSeconds = 1e9;
constexpr long kMaxRate = 65535; // what the timer takes; it clamps the rates to its own limits

// The whole of `text` as a decimal integer in min..max; no sign of trouble is ignored (empty text,
// leading blanks, trailing characters, overflow).
bool parseWhole(const char* text, long min, long max, long& out)
{
    if (!*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}

// The whole of `text` as a finite number of seconds above 0 and at most kMaxSeconds.
bool parseSeconds(const char* text, double& out)
{
    if (!*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0.0 || value > kMaxSeconds)
        return false;
    out = value;
    return true;
}

// Reads the command line into `options`; false, after a line on stderr that names what was wrong,
// for an unknown option, a missing value or a value out of its range.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--setup") == 0) {
            options.setup = true;
            continue;
        }
        const bool known = std::strcmp(option, "--frames") == 0 || std::strcmp(option, "--seconds") == 0
            || std::strcmp(option, "--logic-rate") == 0 || std::strcmp(option, "--render-rate") == 0
            || std::strcmp(option, "--snapshot") == 0;
        if (!known) {
            std::fprintf(stderr, "%s: unknown option '%s'\n", argv[0], option);
            return false;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", argv[0], option);
            return false;
        }
        const char* value = argv[++i];
        long number = 0;
        bool good = true;
        if (std::strcmp(option, "--frames") == 0) {
            good = parseWhole(value, 1, LONG_MAX, options.frames);
        } else if (std::strcmp(option, "--seconds") == 0) {
            good = parseSeconds(value, options.seconds);
        } else if (std::strcmp(option, "--logic-rate") == 0) {
            good = parseWhole(value, 0, kMaxRate, number);
            options.logicRate = int(number);
        } else if (std::strcmp(option, "--render-rate") == 0) {
            good = parseWhole(value, 0, kMaxRate, number);
            options.renderRate = int(number);
        } else { // --snapshot
            good = *value != '\0';
            options.snapshot = value;
        }
        if (!good) {
            std::fprintf(stderr, "%s: bad value '%s' for %s\n", argv[0], value, option);
            return false;
        }
    }
    return true;
}

// The folder of the player's own files (the settings and the demo's archives), made when missing
// and private to the player, ending in '/'; empty, after a line on stderr, when there is none.
std::string playerFolder(const char* program)
{
    char* path = SDL_GetPrefPath("Tolvanex", "demo");
    if (!path) {
        std::fprintf(stderr, "%s: no folder for the player's files (%s)\n", program, SDL_GetError());
        return {};
    }
    std::string folder = path;
    SDL_free(path);
    return folder;
}

// True when the demo runs without a display, on the offscreen video driver.
bool chooseHeadlessWhenNoDisplay()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && std::strcmp(driver, "offscreen") == 0;
}

// The game's state: a colour that cycles once per second of logic time, a picture, and a figure
// walking across the floor of a scene whose camera follows it, under a starry sky that scrolls at
// half its speed.
struct Game {
    long logicSteps = 0;
    float hue = 0.0f;
    int pictureId = 0;
    long actions = 0; // widget actions seen
    int walkerId = 0;
    int floorId = 0;
    Scene* scene = nullptr;
    int floorLayer = 0;
    SceneObject* player = nullptr;
    float fallSpeed = 0.0f; // pixels per logic step, downwards
    long gateEntries = 0;
};

constexpr int kScreenW = 640;
constexpr int kScreenH = 360;
constexpr int kFloorTile = 32;
constexpr int kWalkerW = 24;
constexpr int kWalkerH = 32;
constexpr int kWalkerFrames = 4;
constexpr float kWalkerStep = 2.0f; // pixels per logic step
constexpr int kMapCols = 80;
constexpr int kMapRows = 12;
constexpr int kStarSide = 64;
constexpr float kGravity = 0.5f; // pixels per logic step, per logic step
constexpr float kHop = -7.0f; // the walker's speed as it hops onto a block
constexpr int kBlockCols[] = { 14, 31, 50, 66 }; // single blocks standing on the floor
constexpr int kGateCol = 40;

// A window of another size than the scene's (the player's saved settings, say 800 x 600) shows the
// whole scene scaled to fit: in the presentation the settings name, else letterboxed, with bars
// where the shapes differ. The game keeps drawing in the scene's own coordinates.
void fitSceneToWindow(Screen& screen)
{
    if (screen.getWidth() == kScreenW && screen.getHeight() == kScreenH)
        return;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    screen.getLogicalPresentation(nullptr, nullptr, &mode);
    if (mode == SDL_LOGICAL_PRESENTATION_DISABLED)
        mode = SDL_LOGICAL_PRESENTATION_LETTERBOX;
    screen.setLogicalPresentation(kScreenW, kScreenH, mode);
}

// A figure of four frames in one row: a body and legs that swing from frame to frame.
int makeWalker(Main& engine)
{
    SDL_Surface* sheet = SDL_CreateSurface(kWalkerW * kWalkerFrames, kWalkerH, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillSurfaceRect(sheet, nullptr, 0);
    for (int f = 0; f < kWalkerFrames; ++f) {
        const int x0 = f * kWalkerW;
        const SDL_Rect head { x0 + 8, 2, 8, 8 };
        const SDL_Rect body { x0 + 7, 10, 10, 12 };
        const int swing = (f == 1 || f == 3) ? 0 : (f == 0 ? 3 : -3);
        const SDL_Rect leftLeg { x0 + 8 + swing, 22, 3, 10 };
        const SDL_Rect rightLeg { x0 + 13 - swing, 22, 3, 10 };
        SDL_FillSurfaceRect(sheet, &head, SDL_MapSurfaceRGBA(sheet, 240, 200, 160, 255));
        SDL_FillSurfaceRect(sheet, &body, SDL_MapSurfaceRGBA(sheet, 40, 90, 200, 255));
        SDL_FillSurfaceRect(sheet, &leftLeg, SDL_MapSurfaceRGBA(sheet, 30, 30, 60, 255));
        SDL_FillSurfaceRect(sheet, &rightLeg, SDL_MapSurfaceRGBA(sheet, 30, 30, 60, 255));
    }
    const int image = engine.IImageMgr()->loadFromSurface(sheet, "walker sheet");
    SDL_DestroySurface(sheet);
    SpriteMgr& sprites = *engine.ISpriteMgr();
    const int id = sprites.create("walker", kSpriteVersion);
    Sprite* walker = sprites.get(id);
    if (!walker || walker->assignImage(image, 1) != 0 || !walker->setOffset(kWalkerW, kWalkerH))
        return 0;
    walker->setFrameTime(0, -1, 150);
    walker->setAnimHotSpot(0, int(PH_CENTER), int(PH_SIZE)); // stands on its position
    return id;
}

// Two floor tiles of 32x32 side by side: stone and a darker stone.
int makeFloor(Main& engine)
{
    SDL_Surface* image = SDL_CreateSurface(kFloorTile * 2, kFloorTile, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < kFloorTile; ++y) {
        for (int x = 0; x < kFloorTile * 2; ++x) {
            const bool joint = x % kFloorTile == 0 || y == 0;
            const Uint8 shade = Uint8((x < kFloorTile ? 150 : 110) - (joint ? 60 : 0) + (x * 7 + y * 13) % 9);
            SDL_WriteSurfacePixel(image, x, y, shade, shade, Uint8(shade - 10), 255);
        }
    }
    const int picture = engine.IImageMgr()->loadFromSurface(image, "floor image");
    SDL_DestroySurface(image);
    TileMgr& tiles = *engine.ITileMgr();
    const int id = tiles.create("floor", kTileVersion);
    Tile* floor = tiles.get(id);
    if (!floor || floor->assignImage(picture, 1) != 0 || !floor->setOffset(1, kFloorTile, kFloorTile))
        return 0;
    return id;
}

// The demo's picture lives in an archive, made with a drawn badge on the first run.
// The game's own mouse pointer: an arrow drawn in code, its hot spot at the tip. Its id, or 0.
int makePointer(Main& engine)
{
    constexpr int kW = 12, kH = 19;
    SDL_Surface* image = SDL_CreateSurface(kW, kH, SDL_PIXELFORMAT_ARGB8888);
    if (!image)
        return 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int edge = y < 12 ? y : 11 - (y - 12) / 2; // the arrow's right side, then its tail
            const bool inside = x <= edge && (y < 12 || x >= (y - 12) / 2 + 2);
            const bool outline = inside && (x == 0 || x == edge || y == kH - 1 || y == 11 + x / 2);
            const Uint8 shade = outline ? 0 : 255;
            SDL_WriteSurfacePixel(image, x, y, shade, shade, inside ? shade : 0, inside ? 255 : 0);
        }
    const int picture = engine.IImageMgr()->loadFromSurface(image, "pointer");
    SDL_DestroySurface(image);
    CursorMgr& cursors = *engine.ICursorMgr();
    const int id = cursors.create("pointer", kCursorVersion);
    Cursor* pointer = cursors.get(id);
    if (picture <= 0 || !pointer || pointer->assignImage(picture, 1) != 0
        || !pointer->setHotSpot(Position { 0, 0 }, Position { 0, 0 })) {
        cursors.close(id);
        engine.IImageMgr()->close(picture);
        return 0;
    }
    return id;
}

int loadArchivedPicture(ImageMgr& images, const std::string& archive)
{
    const char* block = "demo/badge";
    if (!images.exist(archive.c_str(), block)) {
        SDL_Surface* badge = SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ABGR8888);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f);
                const bool ring = d < 30.0f && d > 18.0f;
                SDL_WriteSurfacePixel(badge, x, y, Uint8(255 - 3 * x), Uint8(4 * y), 200, ring ? 255 : 0);
            }
        }
        const int made = images.loadFromSurface(badge, "badge");
        SDL_DestroySurface(badge);
        if (made > 0) {
            images.get(made)->save(archive.c_str(), block);
            images.close(made);
        }
    }
    return images.load(archive.c_str(), block);
}

// A mono 16-bit WAV file image of `seconds` of sound made by `sample` (time in seconds to -1..1).
template <typename Sample> std::vector<unsigned char> makeWav(double seconds, Sample sample)
{
    const unsigned rate = 22050;
    const unsigned frames = unsigned(seconds * rate);
    std::vector<unsigned char> wav;
    auto put = [&](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back((unsigned char)(value >> (8 * i)));
    };
    wav.insert(wav.end(), { 'R', 'I', 'F', 'F' });
    put(36 + frames * 2, 4);
    wav.insert(wav.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav.insert(wav.end(), { 'd', 'a', 't', 'a' });
    put(frames * 2, 4);
    for (unsigned i = 0; i < frames; ++i)
        put(unsigned(short(std::lround(32000.0 * sample(double(i) / rate)))) & 0xFFFF, 2);
    return wav;
}

// The demo's sound: a short blip for each turn of the colour wheel over a looping two-chord hum.
struct Sound {
    int blip = 0;
    int music = 0;
    long blips = 0;
};

Sound startSound(ConfigMgr& config, AudioTrackMgr& tracks)
{
    Sound sound;
    // A saved configuration may have opened the device already, with the player's choices.
    if (!config.audioStatus(nullptr, nullptr, nullptr) && !config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT)) {
        // No sound device here: play into the dummy driver instead.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT))
            return sound;
    }
    const auto blip
        = makeWav(0.12, [](double t) { return 0.5 * std::sin(6.2831853 * 880.0 * t) * std::exp(-t * 30.0); });
    const auto hum = makeWav(2.0, [](double t) {
        const double root = t < 1.0 ? 110.0 : 98.0;
        return 0.15 * (std::sin(6.2831853 * root * t) + std::sin(6.2831853 * root * 1.5 * t));
    });
    sound.blip = tracks.loadFromBuffer(blip.data(), int(blip.size()), "blip", "wav", ATT_SFX);
    sound.music = tracks.loadFromBuffer(hum.data(), int(hum.size()), "hum", "wav", ATT_MUSIC);
    config.audioSetTagGain(ATT_MUSIC, 0.6f);
    if (AudioTrack* music = tracks.get(sound.music))
        music->fadeIn(500, -1);
    return sound;
}

// A sky of a few stars on a clear picture, repeated in both directions.
int makeSky(Main& engine)
{
    SDL_Surface* sky = SDL_CreateSurface(kStarSide, kStarSide, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillSurfaceRect(sky, nullptr, 0);
    for (int i = 0; i < 6; ++i) {
        const SDL_Rect star { (i * 23) % (kStarSide - 2), (i * 37) % (kStarSide - 2), 2, 2 };
        SDL_FillSurfaceRect(sky, &star, SDL_MapSurfaceRGBA(sky, 255, 255, 230, 255));
    }
    const int id = engine.IImageMgr()->loadFromSurface(sky, "sky");
    SDL_DestroySurface(sky);
    return id;
}

// The level: the sky, a floor of two tile rows along a map wider than the screen, and a few crates
// drawn as outlines. The scene takes the floor's tiles over. Null when it cannot be made.
Scene* buildLevel(Main& engine, Game& game)
{
    const int id = engine.ISceneMgr()->create("demo", 3);
    Scene* scene = engine.ISceneMgr()->get(id);
    if (!scene)
        return nullptr;
    if (game.floorId <= 0 || scene->createTileSet(game.floorId, 1) < 1) {
        engine.ISceneMgr()->close(id);
        return nullptr;
    }
    game.floorId = 0; // the scene's now

    const int sky = scene->createLayer("sky", SLT_IMAGE, -1, 0, 0);
    scene->accessLayerImage(sky)->setImage(makeSky(engine));

    const int floorLayer = scene->createLayer("floor", SLT_TILE, -1, kMapCols, kMapRows);
    SceneLayerTile* floor = scene->accessLayerTile(floorLayer);
    floor->setCellWidth(kFloorTile);
    floor->setCellHeight(kFloorTile);
    for (int col = 0; col < kMapCols; ++col) {
        floor->setCellValue(kMapRows - 2, col, 1 + unsigned(col % 2));
        floor->setCellValue(kMapRows - 1, col, 2 - unsigned(col % 2));
    }
    for (int col : kBlockCols)
        floor->setCellValue(kMapRows - 3, col, 2);

    const int things = scene->createLayer("things", SLT_OBJECT, -1, 64, 0);
    SceneLayerObject* objects = scene->accessLayerObject(things);
    const float ground = float((kMapRows - 2) * kFloorTile);
    for (int i = 0; i < 3; ++i) {
        auto* crate = new SceneObject;
        crate->setSize(20, 20);
        crate->setPosition(float((8 + 22 * i) * kFloorTile), ground - 20);
        objects->addObject(crate);
    }
    scene->update(); // the crates join their layer
    return scene;
}

// The level as a TMX map in the archive `archive`, written from the built level when the archive is
// missing, then read back. The loaded scene, or null after a log line that says why.
Scene* loadArchivedLevel(Main& engine, Scene& built, const std::string& archive)
{
    Log& log = *engine.ILogMgr()->get(0);
    if (!std::filesystem::exists(archive)) {
        const int saved = built.save("level.tmx", "demo level", archive.c_str(), false);
        if (saved != 0) {
            log.msg(LL_WARNING, "The level could not be saved into \"%s\" (%d): playing the built one.\n",
                archive.c_str(), saved);
            return nullptr;
        }
    }
    const int id = engine.ISceneMgr()->load(archive.c_str(), "level.tmx");
    Scene* scene = id > 0 ? engine.ISceneMgr()->get(id) : nullptr;
    if (!scene)
        log.msg(LL_WARNING, "The level could not be loaded from \"%s\" (%d): playing the built one.\n", archive.c_str(),
            id);
    return scene;
}

// The id of the layer named `name` of kind `kind`, or 0.
int findLayer(const Scene& scene, const char* name, eSceneLayerType kind)
{
    const int slots = scene.getLayerCount(eSceneLayerType(0));
    for (int id = 1; id <= slots; ++id) {
        string found;
        if (scene.getLayerType(id) == kind && scene.getLayerName(id, found) && found == name)
            return id;
    }
    return 0;
}

// Brings the level to life: the sky scrolls at half the floor's speed, the walker's object (drawn as
// its sprite, not as a box) drops onto the floor, whose camera follows it, and a gate whose trigger
// greets the walker as it passes.
bool populate(Game& game, Scene* scene)
{
    const int sky = scene ? findLayer(*scene, "sky", SLT_IMAGE) : 0;
    game.floorLayer = scene ? findLayer(*scene, "floor", SLT_TILE) : 0;
    const int things = scene ? findLayer(*scene, "things", SLT_OBJECT) : 0;
    if (!sky || !game.floorLayer || !things)
        return false;
    game.scene = scene;
    scene->setLayerFeatures(sky, SLF_LOOPX | SLF_LOOPY | SLF_RENDER, true);
    scene->setLayerParallaxRatio(sky, 0.5f, 0.5f);
    scene->setLayerFeatures(game.floorLayer, SLF_UPDATE | SLF_RENDER, true);
    scene->setLayerFeatures(things, SLF_RENDER, true);

    SceneLayerObject* objects = scene->accessLayerObject(things);
    game.player = new SceneObject;
    game.player->setSize(float(kWalkerW), float(kWalkerH));
    game.player->setPosition(0, float(2 * kFloorTile)); // drops onto the floor
    game.player->setVisible(false);
    const int playerId = objects->addObject(game.player);
    if (playerId < 0) {
        delete game.player;
        game.player = nullptr;
        return false;
    }
    const float ground = float((kMapRows - 2) * kFloorTile);
    auto* gate = new SceneObject;
    gate->setSize(8, float(3 * kFloorTile));
    gate->setPosition(float(kGateCol * kFloorTile), ground - float(3 * kFloorTile));
    SceneObjectTrigger greeting;
    greeting.name = "gate";
    greeting.shape.calculateAABB(-16, 0, 40, float(3 * kFloorTile));
    greeting.cooldownMs = 1000;
    gate->addTrigger(greeting);
    gate->setOnTriggerEvent(
        [](const SceneTriggerEvent& event, void* user) {
            auto& g = *static_cast<Game*>(user);
            if (event.kind != STE_ENTER || event.other != g.player)
                return;
            ++g.gateEntries;
            std::printf("The walker passes the %s.\n", event.triggerName);
        },
        &game);
    objects->addObject(gate);
    scene->update(); // the objects join their layer
    scene->setCameraMode(game.floorLayer, SCM_SNAP);
    scene->setCameraTarget(game.floorLayer, things, playerId);
    SDL_Rect view { 0, 0, kScreenW, kScreenH };
    scene->setViewport(&view);
    return true;
}

// The level played: the one read back from the archive, else the one built here.
bool makeWorld(Main& engine, Game& game, const std::string& archive, bool& fromArchive)
{
    Scene* built = buildLevel(engine, game);
    if (!built)
        return false;
    Scene* loaded = loadArchivedLevel(engine, *built, archive);
    fromArchive = loaded && populate(game, loaded);
    if (fromArchive) {
        engine.ISceneMgr()->close(int(built->getID()));
        return true;
    }
    if (loaded) {
        engine.ILogMgr()->get(0)->msg(
            LL_WARNING, "The level loaded from \"%s\" lacks its layers: playing the built one.\n", archive.c_str());
        engine.ISceneMgr()->close(int(loaded->getID()));
    }
    return populate(game, built);
}

void stepLogic(Game& game, int logicRate)
{
    ++game.logicSteps;
    game.hue = std::fmod(game.hue + 1.0f / float(logicRate > 0 ? logicRate : 60), 1.0f);
    if (game.player && game.scene) {
        // Falls under gravity and walks into the floor's tiles: stops on them, hops onto a block in
        // its way, and starts again from the left once the map's right border stops it.
        SceneLayerTile* floor = game.scene->accessLayerTile(game.floorLayer);
        const SDL_FRect box { game.player->getX(), game.player->getY(), float(kWalkerW), float(kWalkerH) };
        Physics::integrateVelocity(game.fallSpeed, kGravity, 1.0f);
        SDL_FRect moved = box;
        bool hitX = false, hitY = false, grounded = false;
        Main::Instance()->IPhysics()->sweepAABBOnLayerTile(
            box, kWalkerStep, game.fallSpeed, floor, &moved, &hitX, &hitY, &grounded, nullptr, nullptr);
        if (hitY)
            game.fallSpeed = 0.0f;
        if (hitX && grounded)
            game.fallSpeed = kHop;
        if (moved.x + moved.w >= float(kMapCols * kFloorTile))
            moved.x = 0.0f;
        game.player->setPosition(moved.x, moved.y);
    }
    if (game.scene)
        game.scene->update();
}

// A small window of controls; the grave key shows the console, whose "help" lists its commands.
int makeControls(GUIMgr& gui)
{
    const int id = gui.create("controls", kGUIKindPanel);
    Panel* panel = gui.getPanel(id);
    if (!panel)
        return -1;
    Widget& window = *panel->baseWidget();
    window.setSize(180, 90);
    window.setPosition({ 10, 0 }, { 10, 0 });
    window.setFeatures(WF_DRAGDROP, true);
    panel->createWidget("play", WT_BUTTON, 1);
    panel->getWidget(1)->setPosition({ 8, 0 }, { 8, 0 });
    panel->createWidget("volume", WT_HSLIDER, 2);
    panel->getWidget(2)->setPosition({ 8, 0 }, { 40, 0 });
    panel->createWidget("mute", WT_CHECKBOX, 3);
    panel->getWidget(3)->setPosition({ 8, 0 }, { 64, 0 });
    panel->createWidget("name", WT_TEXTBOX, 4);
    panel->getWidget(4)->setSize(80, 20);
    panel->getWidget(4)->setPosition({ 90, 0 }, { 64, 0 });
    window.show();
    Console* console = gui.getConsole(int(kGUIKindConsole));
    if (console)
        console->baseWidget()->hide(); // enabled: the grave key now toggles it
    return id;
}

int renderGame(int, void* user)
{
    const Game& game = *static_cast<const Game*>(user);
    Main& engine = *Main::Instance();
    const auto channel
        = [&](float offset) { return Uint8(127.5f + 127.5f * std::sin(6.2831853f * (game.hue + offset))); };
    // Black for the bars of a letterboxed window, then the colour wheel over the scene's area.
    engine.IConfigMgr()->get(0)->clear(0, 0, 0, 255);
    engine.IGFX()->rectFilled(0.0f, 0.0f, float(kScreenW), float(kScreenH), channel(0.0f), channel(1.0f / 3.0f),
        channel(2.0f / 3.0f), 255, 0);
    if (Image* picture = Main::Instance()->IImageMgr()->get(game.pictureId)) {
        SDL_FRect at { 288.0f + 200.0f * std::cos(6.2831853f * game.hue), 148.0f, 64.0f, 64.0f };
        picture->render(0, nullptr, &at);
    }
    if (game.scene)
        game.scene->render();
    Sprite* walker = Main::Instance()->ISpriteMgr()->get(game.walkerId);
    float x = 0, y = 0;
    if (walker && game.player
        && game.scene->worldToScreen(game.player->getX() + float(kWalkerW) / 2, game.player->getY() + float(kWalkerH),
            &x, &y, game.floorLayer)) {
        walker->setPosition(x, y, 0);
        walker->render(0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    const bool headless = chooseHeadlessWhenNoDisplay();
    const std::string folder = playerFolder(argv[0]);
    if (folder.empty())
        return 1;

    Main* engine = Main::Instance();
    engine->ILogMgr()->get(0)->init("Tolvanex demo", LL_WARNING, LM_STDOUT, "");
    ConfigMgr& config = *engine->IConfigMgr();
    config.setFrameDelay(1); // leave the processor to others between passes
    // The player's settings, kept beside the demo's picture archive.
    const std::string settings = folder + "tolvanex-demo-setup.cdc";
    if (options.setup) {
        engine->ITimer()->init(TS_INIT);
        if (config.setup("demo", settings.c_str(), "") != CFG_SETUP_RUN) {
            Main::Terminate();
            CMem::destroy();
            return 0;
        }
    }

    Game game;
    const std::string archive = folder + "tolvanex-demo.cdc";
    game.pictureId = loadArchivedPicture(*engine->IImageMgr(), archive);
    game.walkerId = makeWalker(*engine);
    game.floorId = makeFloor(*engine);
    // The level, kept as a map in an archive of its own.
    const std::string levelArchive = folder + "tolvanex-demo-level.cdc";
    bool levelFromArchive = false;
    const bool world = makeWorld(*engine, game, levelArchive, levelFromArchive);
    Screen* screen = config.get(0);
    screen->setTitle("Tolvanex demo");
    screen->setSize(kScreenW, kScreenH);
    screen->setRenderCallback(renderGame, &game);
    if (headless)
        screen->setDriver(CRD_SOFTWARE); // no GPU behind an offscreen window: skip probing the GL drivers
    if (std::filesystem::exists(settings) && config.load(settings.c_str(), "demo") == 0 && headless)
        screen->setDriver(CRD_SOFTWARE);
    fitSceneToWindow(*screen);
    const bool shown = screen->show();
    const int pointerId = makePointer(*engine);
    if (pointerId > 0 && engine->ICursorMgr()->select(pointerId) == 0)
        engine->ICursorMgr()->show();
    AudioTrackMgr& tracks = *engine->IAudioTrackMgr();
    Sound sound = startSound(config, tracks);
    const int controls = makeControls(*engine->IGUIMgr());

    // The clock starts once the window is up, so that its creation is not counted as a stall.
    Timer& timer = *engine->ITimer();
    timer.init(TS_INIT);
    timer.setRate(Uint16(options.renderRate), Uint16(options.logicRate));

    const Uint64 limitNs = Uint64(options.seconds * 1e9);
    long frames = 0;
    bool quit = false;
    while (!quit) {
        SDL_Event event;
        SDL_zero(event);
        // False: a logic tick is due, so one step of the game's own logic. Without a fixed logic
        // rate every pass is such a tick, and the same pass may also have rendered a frame.
        if (!engine->update(&event)) {
            const float hueBefore = game.hue;
            stepLogic(game, options.logicRate);
            AudioTrack* blip = tracks.get(sound.blip);
            if (game.hue < hueBefore && blip && blip->play())
                ++sound.blips;
        } else if (event.type == SDL_EVENT_QUIT) {
            quit = true;
        }
        if (event.type == kEngineEventType && event.user.code == EEC_RENDERED)
            ++frames;
        else if (event.type == kEngineEventType && event.user.code == WEC_ACTION)
            ++game.actions; // the widget's id and value are behind data1 and data2
        if (options.seconds > 0 ? timer.getHiResTime() >= limitNs : frames >= options.frames)
            quit = true;
    }

    const double seconds = double(timer.getHiResTime()) / 1e9;
    // The last frame drawn once more, GUI included, and read back before any present: a presented
    // frame's pixels are gone on most renderers.
    bool snapshotWritten = false;
    if (!options.snapshot.empty() && shown) {
        renderGame(1, &game);
        engine->IGUIMgr()->render();
        snapshotWritten = screen->getSnapshot(options.snapshot.c_str());
    }
    // The driver SDL really chose, which may be a fallback rather than the one asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    std::printf("screen: %s (video driver: %s)\n", shown ? "shown" : "not shown", driver ? driver : "none");
    std::printf("picture: %s\n", game.pictureId > 0 ? "loaded from an archive" : "not loaded");
    std::printf("controls: %s, %ld widget actions\n", controls > 0 ? "shown" : "not made", game.actions);
    std::printf(
        "walker: %s, on %s\n", game.walkerId > 0 ? "walking" : "not made", world ? "a scrolling floor" : "no floor");
    std::printf("level: %s\n", !world ? "none" : levelFromArchive ? "loaded from a map in an archive" : "built");
    std::printf("gate: passed %ld times\n", game.gateEntries);
    std::printf("ran %.2f s: %ld logic steps, %ld frames\n", seconds, game.logicSteps, frames);
    std::printf(
        "logic rate: %.1f per second (set %d)\n", seconds > 0 ? game.logicSteps / seconds : 0.0, options.logicRate);
    std::printf("render rate: %.1f per second (set %d)\n", seconds > 0 ? frames / seconds : 0.0, options.renderRate);
    if (!options.snapshot.empty())
        std::printf(
            "snapshot: %s %s\n", snapshotWritten ? "written to" : "could not be written to", options.snapshot.c_str());

    const char* audioDriver = config.audioGetDriverInUse();
    std::printf("sound: %s (audio driver: %s), %ld sound effects, music %s\n", audioDriver ? "on" : "off",
        audioDriver ? audioDriver : "none", sound.blips, tracks.get(sound.music) ? "looping" : "not loaded");
    tracks.fadeOutAll(200);
    tracks.close(0);
    config.audioClose();
    engine->IImageMgr()->close(game.pictureId);
    if (pointerId > 0) {
        engine->ICursorMgr()->select(0);
        engine->ICursorMgr()->close(pointerId);
    }
    engine->IGUIMgr()->close(controls);
    engine->ISpriteMgr()->close(game.walkerId);
    if (game.floorId > 0) // no scene took it
        engine->ITileMgr()->close(game.floorId);
    engine->ISceneMgr()->close(0);
    Main::Terminate();
    CMem::destroy();
    return options.snapshot.empty() || snapshotWritten ? 0 : 1;
}
