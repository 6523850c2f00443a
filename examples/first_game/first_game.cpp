// Your first game on Tolvanex: a meadow made with the Tiled map editor, scrolled with the arrow keys,
// a hero who walks on the spot where the map puts him, a chime on the space bar, a Quit button
// (Escape presses it too) and the kit's console on the grave key (`).
//
//   first-game [--seconds S] [--data DIR]
//
// The level is played from a CDC archive, "level.cdc" in the folder the game is started from, the
// way a shipped game reads its levels: every start packs the map, its tile set and the pictures into
// it (blocks that did not change are not written again), then loads the scene from there. --data
// names the folder of meadow.tmx and meadow.tsx; --seconds ends the game after S seconds, for
// running it without a display: SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy first-game --seconds 3
#include "art.h"

#include <Tolvanex/Tolvanex.h> // every header of the kit

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_keycode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// The kit's names live in the namespace Tolvanex (the memory modules, eMemoryModule and MM_..., are
// global). Its `string` is not std::string: it is a std::basic_string over the kit's allocator. Hand
// the kit C strings (path.c_str()) or Tolvanex::string, and never add `using namespace std;` beside
// this line: `string` would then be ambiguous.
using namespace Tolvanex;

#ifndef FIRST_GAME_DATA_DIR
#define FIRST_GAME_DATA_DIR "data"
#endif

namespace {

constexpr const char* kArchive = "level.cdc";
constexpr const char* kMap = "meadow.tmx";
constexpr int kScreenW = 640, kScreenH = 360;
constexpr float kScrollStep = 4.0f; // pixels per logic step while an arrow key is held
constexpr int kQuitButton = 1; // the button's id in its panel: widget events carry it

// What the frame loop and the render callback share.
struct Game {
    Scene* scene = nullptr;
    int ground = 0; // the tile layer that the arrow keys scroll
    int hero = 0; // the hero's sprite
    float heroX = 0, heroY = 0; // the map's "hero" point, where his feet are (world pixels)
};

// The id of the scene's layer named `name`, or 0. Layers sit in numbered slots: the ids of the map.
int findLayer(const Scene& scene, const char* name)
{
    for (int id = 1; id <= scene.getLayerCount(SLT_NONE); ++id) {
        string found; // Tolvanex::string
        if (scene.getLayerName(id, found) && found == name)
            return id;
    }
    return 0;
}

// A picture of the level: yours from the data folder, else the placeholder drawn into the working
// folder (once). Empty when neither is there.
std::string picture(const std::string& dataDir, const char* name, bool (*draw)(const std::string&))
{
    const std::string yours = dataDir + "/" + name;
    if (std::filesystem::exists(yours))
        return yours;
    return std::filesystem::exists(name) || draw(name) ? name : "";
}

// Packs the level into the archive under the names its files use for each other: meadow.tmx names
// its tile set "meadow.tsx", which names its picture "meadow.png". The map reader wants the .tmx and
// .tsx as XML blocks ("TVZ_XML", through XMLMgr) and pictures as image blocks ("TVZ_IMAGE", through
// ImageMgr); Archive::blockAddFile stores plain "TVZ_FILE" blocks, which it does not read.
bool packLevel(Main& engine, int archiveId, const std::string& dataDir)
{
    XMLMgr& documents = *engine.IXMLMgr();
    for (const char* name : { "meadow.tmx", "meadow.tsx" }) {
        const int document = documents.loadFromFile((dataDir + "/" + name).c_str(), "");
        const int stored = document < 0 ? document : documents.get(document)->save(archiveId, name);
        documents.close(document); // a negative id closes nothing
        if (stored < 0)
            return false; // the log says which file and why
    }
    ImageMgr& images = *engine.IImageMgr();
    const std::string pictures[] = { picture(dataDir, "meadow.png", FirstGame::drawTileSheet),
        picture(dataDir, "hero.png", FirstGame::drawHeroSheet) };
    for (const std::string& file : pictures) {
        const int image = file.empty() ? -1 : images.loadFromFile(file.c_str(), "");
        const std::string block = std::filesystem::path(file).filename().string();
        const int stored = image < 0 ? image : images.get(image)->save(archiveId, block.c_str());
        if (image > 0)
            images.close(image);
        if (stored < 0)
            return false;
    }
    return true;
}

// The hero: a sprite cut from the sheet in the archive into frames of 24x32, one animation a row.
int makeHero(Main& engine, int archiveId)
{
    SpriteMgr& sprites = *engine.ISpriteMgr();
    const int sheet = engine.IImageMgr()->load(archiveId, "hero.png");
    const int id = sprites.create("hero", kSpriteVersion);
    Sprite* hero = sprites.get(id);
    if (sheet < 0 || !hero || hero->assignImage(sheet, 1) != 0 || !hero->setOffset(24, 32))
        return 0; // assignImage(.., 1) took the sheet over: the sprite closes it
    hero->setFrameTime(0, -1, 150); // every frame of animation 0 shows for 150 ms
    hero->setAnimHotSpot(0, int(PH_CENTER), int(PH_SIZE)); // he stands on his position
    return id;
}

// The chime. Without a sound device (a server, a container) audioInit fails: SDL's dummy driver then
// takes the sound, so the rest of the game needs no special case. A track needs the open device.
int loadChime(ConfigMgr& config, AudioTrackMgr& tracks)
{
    if (!config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT)) {
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (!config.audioInit(CAF_DEFAULT, CAS_DEFAULT, CAM_DEFAULT))
            return 0;
    }
    const std::vector<unsigned char> wav = FirstGame::makeChime();
    return tracks.loadFromBuffer(wav.data(), int(wav.size()), "chime", "wav", ATT_SFX);
}

// A small panel in the top-left corner with the Quit button. The default console is enabled here
// as well: it starts disabled, and the grave key toggles only an enabled console.
void makeGui(GUIMgr& gui)
{
    Panel* panel = gui.getPanel(gui.create("controls", kGUIKindPanel));
    if (!panel || panel->createWidget("quit", WT_BUTTON, kQuitButton) != 0)
        return;
    Widget& window = *panel->baseWidget();
    window.setSize(76, 34); // before the button's: a widget is kept inside its window
    window.setPosition({ 8, 0 }, { 8, 0 });
    Widget& quit = *panel->getWidget(kQuitButton);
    quit.setSize(64, 22);
    quit.setPosition({ 6, 0 }, { 6, 0 });
    quit.setText("Quit", { 0, PH_CENTER }, { 0, PH_CENTER });
    quit.setKey(SDLK_ESCAPE); // Escape presses the button
    window.show();
    if (Console* console = gui.getConsole(int(kConsoleClassCode)))
        console->baseWidget()->hide(); // enabled, hidden until the grave key shows it
}

// One step of the game's own logic: the arrow keys move the ground layer's camera (the kit keeps it
// inside the map, and the map's other layers follow it through their parallax), then the scene steps.
// Main::getKeyState takes key codes (SDLK_LEFT), not scan codes (SDL_SCANCODE_LEFT).
void stepLogic(Main& engine, Game& game)
{
    float x = 0, y = 0;
    game.scene->getLayerPosition(game.ground, &x, &y);
    x += kScrollStep * float(engine.getKeyState(SDLK_RIGHT) - engine.getKeyState(SDLK_LEFT));
    y += kScrollStep * float(engine.getKeyState(SDLK_DOWN) - engine.getKeyState(SDLK_UP));
    game.scene->setCameraPosition(game.ground, x, y, false);
    game.scene->update();
}

// The screen's render callback, once a frame: the kit never clears a screen, the game does. The GUI
// is drawn over it afterwards by the frame loop.
int drawFrame(int, void* user)
{
    const Game& game = *static_cast<const Game*>(user);
    Main::Instance()->IConfigMgr()->get(0)->clear(20, 40, 20, 255);
    game.scene->render();
    Sprite* hero = Main::Instance()->ISpriteMgr()->get(game.hero);
    float x = 0, y = 0;
    if (hero && game.scene->worldToScreen(game.heroX, game.heroY, &x, &y, game.ground)) {
        hero->setPosition(x, y, 0);
        hero->render(0);
    }
    return 0;
}

// Shows the window and runs the frame loop until Quit, or for `seconds` when that is above 0.
// False when the window could not be shown.
bool play(Main& engine, Game& game, double seconds)
{
    // The window: its size, and the callback that draws it. The scene's viewport is the window.
    Screen& screen = *engine.IConfigMgr()->get(0);
    screen.setTitle("My first Tolvanex game");
    screen.setSize(kScreenW, kScreenH);
    screen.setRenderCallback(drawFrame, &game);
    SDL_Rect view { 0, 0, kScreenW, kScreenH };
    game.scene->setViewport(&view);
    // The camera starts on the hero; the kit keeps it inside the map.
    game.scene->setCameraPosition(game.ground, game.heroX - kScreenW / 2, game.heroY - kScreenH / 2, true);
    if (!screen.show())
        return false;

    // Sound and the GUI.
    AudioTrackMgr& tracks = *engine.IAudioTrackMgr();
    const int chime = loadChime(*engine.IConfigMgr(), tracks);
    makeGui(*engine.IGUIMgr());
    if (AudioTrack* track = tracks.get(chime))
        track->play();

    // The frame loop: 60 logic steps and at most 60 frames a second.
    Timer& timer = *engine.ITimer();
    timer.init(TS_INIT);
    timer.setRate(60, 60);
    for (bool quit = false; !quit;) {
        SDL_Event event;
        if (!engine.update(&event)) { // false: one step of the game's logic is due
            stepLogic(engine, game);
        } else if (event.type == SDL_EVENT_QUIT) {
            quit = true;
        } else if (event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_SPACE && !event.key.repeat) {
            // (keys typed into the console come back as the engine event instead, not as keys)
            if (AudioTrack* track = tracks.get(chime))
                track->play();
        } else if (event.type == kEngineEventType && event.user.code == WEC_ACTION
            && *static_cast<const uint32_t*>(event.user.data1) == kQuitButton) {
            quit = true; // data1 points at the id of the widget that acted
        }
        quit = quit || (seconds > 0 && double(timer.getHiResTime()) >= seconds * 1e9);
    }
    const char* audio = engine.IConfigMgr()->audioGetDriverInUse();
    std::printf("first game: played the map for %.1f s, %u frames, sound on %s\n", double(timer.getHiResTime()) / 1e9,
        timer.getRenderFrames(), audio ? audio : "nothing");
    return true;
}

// --seconds S (a finite number above 0) and --data DIR (not empty); false for anything else. A value
// must be wholly a number: "5x", "nan" and "inf" are refused, as a run that never ends would be.
bool parseOptions(int argc, char** argv, double& seconds, std::string& dataDir)
{
    for (int i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value || !*value)
            return false; // every option has a value
        if (std::strcmp(argv[i], "--data") == 0) {
            dataDir = value;
            continue;
        }
        if (std::strcmp(argv[i], "--seconds") != 0)
            return false;
        char* end = nullptr;
        seconds = std::strtod(value, &end);
        if (*end || !std::isfinite(seconds) || seconds <= 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 0; // 0: until Quit
    std::string dataDir = FIRST_GAME_DATA_DIR;
    if (!parseOptions(argc, argv, seconds, dataDir)) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--data DIR]\n", argv[0]);
        return 2;
    }

    // 1. The engine, and its log before anything else: the kit writes nothing, not even its own
    //    errors, until the default log is initialised. LL_INFO shows what the map reader does.
    Main* engine = Main::Instance();
    engine->ILogMgr()->get(0)->init("First game", LL_INFO, eLogMode(LM_STDOUT | LM_CONSOLE), "");

    // 2. The level into the archive, and the scene and the hero's sheet out of it.
    Game game;
    const int archive = engine->IArchiveMgr()->loadOrCreate(kArchive);
    const bool packed = archive > 0 && packLevel(*engine, archive, dataDir);
    game.scene = packed ? engine->ISceneMgr()->get(engine->ISceneMgr()->load(archive, kMap)) : nullptr;
    game.ground = game.scene ? findLayer(*game.scene, "ground") : 0;
    // The hero's place: the point "hero" in the object layer "things" (null when the map has none).
    SceneLayerObject* things = game.scene ? game.scene->accessLayerObject(findLayer(*game.scene, "things")) : nullptr;
    const SceneObject* spot = things ? things->findFirstByName("hero") : nullptr;
    game.hero = packed ? makeHero(*engine, archive) : 0;
    engine->IArchiveMgr()->close(archive);

    // 3. to 6. Play, once everything is there: the scene in the window, the sound, the GUI and the
    //    frame loop (play() above). Else say what is missing: a map that loaded may still lack what
    //    the game looks for in it, and of that the log knows nothing.
    const char* missing = !packed ? "the level could not be packed into level.cdc (the log above says why)"
        : !game.scene             ? "the map did not load from level.cdc (the log above says why)"
        : !game.ground            ? "the map has no layer named \"ground\""
        : !spot                   ? "the map has no object layer \"things\" with an object named \"hero\""
        : !game.hero              ? "the hero's sprite could not be made (the log above says why)"
                                  : nullptr;
    bool played = false;
    if (!missing) {
        game.heroX = spot->getX();
        game.heroY = spot->getY();
        played = play(*engine, game, seconds);
        if (!played)
            missing = "the window could not be shown (the log above says why)";
    }
    if (missing) {
        std::fflush(stdout); // the log's lines first
        std::fprintf(stderr, "first game: %s\n", missing);
    }

    // 7. Shut-down: close what the game opened (0 closes all of a manager's objects), then the
    //    engine, then the memory manager, always in this order.
    engine->IAudioTrackMgr()->close(0);
    engine->IConfigMgr()->audioClose();
    engine->IGUIMgr()->close(0); // the default console stays: it is the GUI manager's own
    engine->ISpriteMgr()->close(0);
    engine->ISceneMgr()->close(0);
    Main::Terminate();
    CMem::destroy();
    return played ? 0 : 1;
}
