// The demo game: starts the kit, drives its frame loop at fixed logic and render rates for a number
// of frames or seconds, and reports the rates it measured.
//   tvz-demo [--frames N] [--seconds S] [--logic-rate L] [--render-rate R]
// Without a display it runs on the offscreen video driver and the dummy audio driver.
#include "AudioTrack.h"
#include "CMemoryManager.h"
#include "ConfigMgr.h"
#include "Image.h"
#include "Log.h"
#include "Main.h"
#include "Screen.h"
#include "Cursor.h"
#include "Sprite.h"
#include "Tile.h"
#include "Timer.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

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
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; i += 2) { // option, value
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(argv[i], "--frames") == 0 && value)
            options.frames = std::strtol(value, nullptr, 10);
        else if (std::strcmp(argv[i], "--seconds") == 0 && value)
            options.seconds = std::strtod(value, nullptr);
        else if (std::strcmp(argv[i], "--logic-rate") == 0 && value)
            options.logicRate = std::atoi(value);
        else if (std::strcmp(argv[i], "--render-rate") == 0 && value)
            options.renderRate = std::atoi(value);
        else
            return false;
    }
    return options.frames > 0 && options.seconds >= 0 && options.logicRate >= 0 && options.renderRate >= 0;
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
// walking across a tiled floor.
struct Game {
    long logicSteps = 0;
    float hue = 0.0f;
    int pictureId = 0;
    int walkerId = 0;
    int floorId = 0;
    float walkerX = 0.0f;
};

constexpr int kScreenW = 640;
constexpr int kScreenH = 360;
constexpr int kFloorTile = 32;
constexpr int kWalkerW = 24;
constexpr int kWalkerH = 32;
constexpr int kWalkerFrames = 4;
constexpr float kWalkerStep = 2.0f; // pixels per logic step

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
    if (picture <= 0 || !pointer || pointer->assignImage(picture, 1) != 0 ||
        !pointer->setHotSpot(Position {0, 0}, Position {0, 0})) {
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
    if (!config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT)) {
        // No sound device here: play into the dummy driver instead.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT))
            return sound;
    }
    const auto blip = makeWav(0.12, [](double t) { return 0.5 * std::sin(6.2831853 * 880.0 * t) * std::exp(-t * 30.0); });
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

void stepLogic(Game& game, int logicRate)
{
    ++game.logicSteps;
    game.hue = std::fmod(game.hue + 1.0f / float(logicRate > 0 ? logicRate : 60), 1.0f);
    if (Sprite* walker = Main::Instance()->ISpriteMgr()->get(game.walkerId)) {
        game.walkerX += kWalkerStep;
        if (game.walkerX > float(kScreenW + kWalkerW)) {
            game.walkerX = -float(kWalkerW);
            walker->setPosition(game.walkerX, float(kScreenH - kFloorTile), 0);
        } else {
            walker->setPosition(game.walkerX, float(kScreenH - kFloorTile), 1); // drawn in between steps
        }
    }
}

int renderGame(int, void* user)
{
    const Game& game = *static_cast<const Game*>(user);
    Screen* screen = Main::Instance()->IConfigMgr()->get(0);
    const auto channel
        = [&](float offset) { return Uint8(127.5f + 127.5f * std::sin(6.2831853f * (game.hue + offset))); };
    screen->clear(channel(0.0f), channel(1.0f / 3.0f), channel(2.0f / 3.0f), 255);
    if (Image* picture = Main::Instance()->IImageMgr()->get(game.pictureId)) {
        SDL_FRect at { 288.0f + 200.0f * std::cos(6.2831853f * game.hue), 148.0f, 64.0f, 64.0f };
        picture->render(0, nullptr, &at);
    }
    if (Tile* floor = Main::Instance()->ITileMgr()->get(game.floorId)) {
        for (int x = 0; x < kScreenW; x += kFloorTile) {
            floor->setPosition(float(x), float(kScreenH - kFloorTile));
            floor->render(1 + (x / kFloorTile) % 2, 0);
        }
    }
    if (Sprite* walker = Main::Instance()->ISpriteMgr()->get(game.walkerId))
        walker->render(0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--frames N] [--seconds S] [--logic-rate L] [--render-rate R]\n", argv[0]);
        return 2;
    }
    const bool headless = chooseHeadlessWhenNoDisplay();

    Main* engine = Main::Instance();
    engine->ILogMgr()->get(0)->init("Tolvanex demo", LL_WARNING, LM_STDOUT, "");
    ConfigMgr& config = *engine->IConfigMgr();
    config.setFrameDelay(1); // leave the processor to others between passes

    Game game;
    const std::string archive = (std::filesystem::temp_directory_path() / "tolvanex-demo.cdc").string();
    game.pictureId = loadArchivedPicture(*engine->IImageMgr(), archive);
    game.walkerId = makeWalker(*engine);
    game.floorId = makeFloor(*engine);
    Screen* screen = config.get(0);
    screen->setTitle("Tolvanex demo");
    screen->setSize(kScreenW, kScreenH);
    screen->setRenderCallback(renderGame, &game);
    if (headless)
        screen->setDriver(CRD_SOFTWARE); // no GPU behind an offscreen window: skip probing the GL drivers
    const bool shown = screen->show();
    const int pointerId = makePointer(*engine);
    if (pointerId > 0 && engine->ICursorMgr()->select(pointerId) == 0)
        engine->ICursorMgr()->show();
    AudioTrackMgr& tracks = *engine->IAudioTrackMgr();
    Sound sound = startSound(config, tracks);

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
        if (options.seconds > 0 ? timer.getHiResTime() >= limitNs : frames >= options.frames)
            quit = true;
    }

    const double seconds = double(timer.getHiResTime()) / 1e9;
    // The driver SDL really chose, which may be a fallback rather than the one asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    std::printf("screen: %s (video driver: %s)\n", shown ? "shown" : "not shown", driver ? driver : "none");
    std::printf("picture: %s\n", game.pictureId > 0 ? "loaded from an archive" : "not loaded");
    std::printf("walker: %s, on %s\n", game.walkerId > 0 ? "walking" : "not made",
        game.floorId > 0 ? "a tiled floor" : "no floor");
    std::printf("ran %.2f s: %ld logic steps, %ld frames\n", seconds, game.logicSteps, frames);
    std::printf(
        "logic rate: %.1f per second (set %d)\n", seconds > 0 ? game.logicSteps / seconds : 0.0, options.logicRate);
    std::printf("render rate: %.1f per second (set %d)\n", seconds > 0 ? frames / seconds : 0.0, options.renderRate);

    const char* audioDriver = config.audioGetDriverInUse();
    std::printf("sound: %s (audio driver: %s), %ld sound effects, music %s\n",
        audioDriver ? "on" : "off", audioDriver ? audioDriver : "none", sound.blips,
        tracks.get(sound.music) ? "looping" : "not loaded");
    tracks.fadeOutAll(200);
    tracks.close(0);
    config.audioClose();
    engine->IImageMgr()->close(game.pictureId);
    if (pointerId > 0) {
        engine->ICursorMgr()->select(0);
        engine->ICursorMgr()->close(pointerId);
    }
    engine->ISpriteMgr()->close(game.walkerId);
    engine->ITileMgr()->close(game.floorId);
    Main::Terminate();
    CMem::destroy();
    return 0;
}
