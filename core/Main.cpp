// The engine object: start-up, shut-down, the accessors and the frame loop.
#include "core/MainPrivate.h"

#include "Archive.h"
#include "AudioTrack.h"
#include "ConfigMgr.h"
#include "Cursor.h"
#include "Font.h"
#include "GFX.h"
#include "GUIMgr.h"
#include "Image.h"
#include "Log.h"
#include "NetTCP.h"
#include "Physics.h"
#include "Scene.h"
#include "Sprite.h"
#include "Tile.h"
#include "Timer.h"
#include "Tool.h"
#include "XML.h"
#include "core/LogPrivate.h"
#include "core/Version.h"
#include "gui/GUIMgrPrivate.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

namespace Tolvanex {

// Set only once the engine is fully built, so isInit stays false while the interfaces are being
// constructed.
Main* Main::mInstance = nullptr;

namespace {

constexpr Uint64 kNsPerSecond = 1000000000ull;
// A stall credits at most this much time to logic, so the loop never spirals into catch-up.
constexpr Uint64 kMaxLogicCreditNs = 250000000ull;
// The same cap as kMaxLogicCreditNs, in seconds, used for the delta time.
constexpr float kMaxLogicCreditSeconds = 0.25f;
// At most this many render steps stay banked after a stall.
constexpr Uint64 kMaxBankedRenderSteps = 2;
constexpr int kInfoIndent = 2;

// True only while Instance is building the engine. A nested Instance call made then ends the
// process instead of building a second engine.
bool g_starting = false;

// Never returns null: an interface that cannot be allocated ends the process with the given text.
template <class Interface>
Interface* createInterface(const char* outOfMemoryText)
{
    Interface* created = new (std::nothrow) Interface;
    if (!created)
        Internal::fatalError(outOfMemoryText);
    return created;
}

template <class Interface>
void destroyInterface(Interface*& pointer)
{
    delete pointer;
    pointer = nullptr; // a late accessor call during the rest of shut-down finds nothing
}

// Writes the engine event into a caller's event: type, window id 0 and code; other fields stay.
void setEngineEvent(SDL_Event* event, int code)
{
    event->user.type = kEngineEventType;
    event->user.windowID = 0;
    event->user.code = code;
}

} // namespace

// --- Start-up and shut-down ---------------------------------------------------------------------

Main::PIMPL::PIMPL(bool started)
    : eventsStarted(started ? 1 : 0), version(kVersionText), copyright(kCopyrightText), versionMajor(kVersionMajor),
      versionMinor(kVersionMinor)
{
    // The interfaces are built while mInstance is still null. Any log message from their
    // constructors therefore finds no default log and is dropped.
    tool = createInterface<Tool>("Out of memory for Tool interface.");
    logs = createInterface<LogMgr>("Out of memory for LogMgr interface.");
    config = createInterface<ConfigMgr>("Out of memory for ConfigMgr interface.");
    timer = createInterface<Timer>("Out of memory for Timer interface.");
    archives = createInterface<ArchiveMgr>("Out of memory for ArchiveMgr interface.");
    xml = createInterface<XMLMgr>("Out of memory for XMLMgr interface.");
    audioTracks = createInterface<AudioTrackMgr>("Out of memory for AudioTrackMgr interface.");
    images = createInterface<ImageMgr>("Out of memory for ImageMgr interface.");
    cursors = createInterface<CursorMgr>("Out of memory for CursorMgr interface.");
    tiles = createInterface<TileMgr>("Out of memory for TileMgr interface.");
    sprites = createInterface<SpriteMgr>("Out of memory for SpriteMgr interface.");
    fonts = createInterface<FontMgr>("Out of memory for FontMgr interface.");
    gfx = createInterface<GFX>("Out of memory for GFX interface.");
    physics = createInterface<Physics>("Out of memory for Physics interface.");
    gui = createInterface<GUIMgr>("Out of memory for GUIMgr interface.");
    scenes = createInterface<SceneMgr>("Out of memory for SceneMgr interface.");
    net = createInterface<NetTCP>("Out of memory for NetTCP interface.");
}

Main::PIMPL::~PIMPL()
{
    // Nothing more goes to the console that is about to be destroyed.
    if (Log* log = logs ? logs->get(0) : nullptr) {
        // When the console was the only output, setLogMode keeps the mode and returns -4; the sink
        // cleared below then drops the console text anyway.
        const int mode = log->getLogMode();
        if (mode & LM_CONSOLE)
            log->setLogMode(eLogMode(mode & ~LM_CONSOLE), "");
    }
    // The network, scene and GUI interfaces go first, and the console sink is cleared before any
    // of the others.
    destroyInterface(net);
    destroyInterface(scenes);
    destroyInterface(gui);
    // Other logs may still have console output: the console is gone with the GUI.
    Internal::setConsoleSink(nullptr, nullptr);
    destroyInterface(gfx);
    destroyInterface(physics);
    destroyInterface(fonts);
    destroyInterface(sprites);
    destroyInterface(tiles);
    destroyInterface(cursors);
    destroyInterface(images);
    destroyInterface(audioTracks);
    destroyInterface(xml);
    destroyInterface(archives);
    destroyInterface(timer);
    destroyInterface(config);
    // The closing line is written only when the event subsystem started, and it is written before
    // the logs go.
    if (eventsStarted == 1) {
        if (Log* log = logs ? logs->get(0) : nullptr)
            log->msg(LL_INFO, "\n[Tolvanex] Info: DAD closed.\n");
    }
    // The logs and the tool go last, so the destructors before them still find both through the
    // engine object.
    destroyInterface(logs);
    destroyInterface(tool);
    version.clear();
    copyright.clear();
    versionMajor = 0;
    versionMinor = 0;
}

Main::Main() = default;

Main::~Main()
{
    // Read before the private data is deleted. SDL is shut down only after every interface is
    // gone, and only if the event subsystem started during construction.
    const bool quitSdl = m_priv && m_priv->eventsStarted == 1;
    delete m_priv;
    m_priv = nullptr;
    if (quitSdl)
        SDL_Quit();
}

Main* Main::Instance()
{
    // The engine is built lazily on the first call; later calls return the same object.
    if (mInstance)
        return mInstance;
    // Without this check, a call made from a constructor during the build would start a second
    // engine.
    if (Internal::StartUpScope::active())
        Internal::fatalError("The engine object was requested while it was being created.");
    Internal::StartUpScope starting;
    Main* engine = new (std::nothrow) Main;
    if (!engine)
        Internal::fatalError("Out of memory for Main allocation.");
    // A failed event start is not fatal: the engine still comes up, but it then writes no closing
    // line and does not call SDL_Quit.
    const bool eventsStarted = SDL_InitSubSystem(SDL_INIT_EVENTS);
    engine->m_priv = new (std::nothrow) PIMPL(eventsStarted);
    if (!engine->m_priv)
        Internal::fatalError("Out of memory for Main allocation.");
    // The thread that first calls Instance becomes the game thread, the only thread that prints
    // queued console text.
    Internal::setGameThread();
    // Published last, after the game thread is marked.
    mInstance = engine;
    return engine;
}

void Main::Terminate()
{
    if (!mInstance)
        return;
    // mInstance stays set while the interfaces go, so their destructors can still warn.
    delete mInstance;
    mInstance = nullptr;
}

Internal::StartUpScope::StartUpScope()
{
    g_starting = true;
}

Internal::StartUpScope::~StartUpScope()
{
    g_starting = false;
}

bool Internal::StartUpScope::active()
{
    return g_starting;
}

bool Main::isInit()
{
    return mInstance != nullptr;
}

// --- Accessors ----------------------------------------------------------------------------------

ConfigMgr* Main::IConfigMgr() const { return m_priv->config; }
// The accessors read the private data without checks, so they need a built engine. During
// shut-down, each interface already destroyed reads as null.
LogMgr* Main::ILogMgr() const { return m_priv->logs; }
ArchiveMgr* Main::IArchiveMgr() const { return m_priv->archives; }
XMLMgr* Main::IXMLMgr() const { return m_priv->xml; }
Timer* Main::ITimer() const { return m_priv->timer; }
Tool* Main::ITool() const { return m_priv->tool; }
AudioTrackMgr* Main::IAudioTrackMgr() const { return m_priv->audioTracks; }
ImageMgr* Main::IImageMgr() const { return m_priv->images; }
CursorMgr* Main::ICursorMgr() const { return m_priv->cursors; }
TileMgr* Main::ITileMgr() const { return m_priv->tiles; }
SpriteMgr* Main::ISpriteMgr() const { return m_priv->sprites; }
FontMgr* Main::IFontMgr() const { return m_priv->fonts; }
GFX* Main::IGFX() const { return m_priv->gfx; }
Physics* Main::IPhysics() const { return m_priv->physics; }
GUIMgr* Main::IGUIMgr() const { return m_priv->gui; }
SceneMgr* Main::ISceneMgr() const { return m_priv->scenes; }
NetTCP* Main::INetTCP() const { return m_priv->net; }

// --- The frame loop -----------------------------------------------------------------------------

void Main::PIMPL::logicTick()
{
    // Runs one logic step: counts the logic frame, sends the GUI an EEC_LOGIC event, updates
    // cursors and sprites, and refreshes the keyboard snapshot that getKeyState reads.
    timer->incLF();
    SDL_Event tick;
    SDL_zero(tick);
    setEngineEvent(&tick, EEC_LOGIC);
    gui->update(&tick);
    cursors->update();
    sprites->update();
    keyboard = SDL_GetKeyboardState(&keyboardSize);
}

// Returns true when an SDL event was handed back, false after any pass that ran a logic tick, and
// otherwise whether a logic rate is set.
bool Main::update(SDL_Event* event)
{
    PIMPL& p = *m_priv;
    SDL_Event own;
    if (!event) {
        SDL_zero(own);
        // A caller may pass null; the event is then kept in a local.
        event = &own;
    }
    // Log text that other threads wrote for the console is printed here, on the game thread.
    Internal::drainConsoleQueue();

    // Each pass handles at most one SDL event and stops there, so logic and rendering wait until
    // the event queue is empty.
    if (SDL_PollEvent(event)) {
        if (event->type == SDL_EVENT_KEY_UP && event->key.key == kConsoleToggleKey)
            GUIMgrPrivate::toggleDefaultConsole(*p.gui);
        // A result of 1 means the GUI took the event, so text input is turned on.
        if (p.gui->update(event) == 1) {
            p.config->screenTextInput(true);
            // Keys typed into the GUI must not also move the game.
            if (event->type == SDL_EVENT_KEY_DOWN || event->type == SDL_EVENT_KEY_UP) {
                // Key events used by the GUI become an engine event with EEC_NONE; the other
                // fields stay as they were.
                event->user.type = kEngineEventType;
                event->user.code = EEC_NONE;
            }
        } else {
            p.config->screenTextInput(false);
        }
        return true;
    }

    // From here the caller receives an engine event: EEC_NONE, or later EEC_RENDERED if this pass
    // draws.
    setEngineEvent(event, EEC_NONE);
    const int logicRate = p.timer->getLFR();
    // Without a logic rate, each pass runs one tick with the real elapsed time as its delta and
    // then renders.
    if (logicRate <= 0) {
        p.now = p.timer->getHiResTime();
        p.deltaTime = float(p.now - p.previousPass) * 1e-9f;
        p.logicTick();
    } else if (p.logicPhase != 0) {
        // This pass continues a series of ticks due from one measurement.
        if (p.pendingTicks > 0) {
            // Each pass of a series runs one due tick and returns. When none is left, the pass
            // falls through to rendering with the phase still 1.
            --p.pendingTicks;
            p.logicTick();
            return false;
        }
    } else {
        p.now = p.timer->getHiResTime();
        const Uint64 elapsed = p.now - p.previousPass;
        const float seconds = float(elapsed) * 1e-9f;
        // After a stall longer than 0.25 s, only 0.25 s is credited. Example: with nothing banked,
        // a 1 s stall at 60 Hz adds 250,000,000 ns, which pays for 15 ticks.
        if (seconds > kMaxLogicCreditSeconds) {
            p.deltaTime = kMaxLogicCreditSeconds;
            p.logicAccumulator += kMaxLogicCreditNs;
        } else {
            p.deltaTime = seconds;
            p.logicAccumulator += elapsed;
        }
        // Example at 60 Hz: the step is 16,666,666 ns, so 50,000,000 ns banked give 3 ticks and
        // leave 2 ns.
        const Uint64 step = kNsPerSecond / Uint64(logicRate);
        const Uint64 count = p.logicAccumulator / step;
        p.logicAccumulator -= count * step;
        if (count != 0) {
            // The first due tick runs now, and pendingTicks holds the rest. With 3 due, this pass
            // and the next two each tick, and a fourth pass renders.
            p.logicPhase = 1;
            p.pendingTicks = int(count - 1);
            p.logicTick();
            return false;
        }
        // No tick was due, so this pass goes straight to rendering with the phase at 0.
        p.pendingTicks = 0;
    }

    bool renderDue = true;
    const int renderRate = p.timer->getRFR();
    // With a render rate, a pass draws only when a full step of real time is banked; without one,
    // every pass draws.
    if (renderRate > 0) {
        const Uint64 renderNow = p.timer->getHiResTime();
        p.renderAccumulator += renderNow - p.renderPrevious;
        p.renderPrevious = renderNow;
        const Uint64 step = kNsPerSecond / Uint64(renderRate);
        if (p.renderAccumulator < step) {
            renderDue = false;
        } else {
            p.renderAccumulator -= step;
            // At most two steps stay banked after a draw. Example at 30 Hz (step 33,333,333 ns):
            // 200,000,000 ns leave 166,666,667 after the draw, which is cut to 66,666,666.
            if (p.renderAccumulator > kMaxBankedRenderSteps * step)
                p.renderAccumulator = kMaxBankedRenderSteps * step;
        }
    }
    if (renderDue) {
        // The phase tells the render callbacks whether logic ticks ran in this series.
        p.config->renderCallback(p.logicPhase);
        p.gui->render();
        p.config->render();
        p.timer->incRF();
        // Tells the caller the screen was drawn, so it can add its own drawing to this frame.
        event->user.code = EEC_RENDERED;
    }

    p.timer->update();
    // The next measurement counts from this series' measured time, not from when this pass ends.
    p.previousPass = p.now;
    // Ends the series, so the next pass with a logic rate measures time again.
    p.logicPhase = 0;
    if (const unsigned delayMs = p.config->getFrameDelay())
        SDL_Delay(delayMs);
    return p.timer->getLFR() > 0;
}

float Main::getLogicTime() const
{
    const int rate = m_priv->timer->getLFR();
    if (rate <= 0)
        return 0.0f;
    // Returns the banked fraction of one step, from 0 up to just under 1. Example at 60 Hz:
    // 8,333,333 ns banked give about 0.5.
    return float(m_priv->logicAccumulator) / float(kNsPerSecond / Uint64(rate));
}

float Main::getDeltaTime() const
{
    return m_priv->deltaTime;
}

bool Main::getKeyState(unsigned key) const
{
    const PIMPL& p = *m_priv;
    // The snapshot exists only after the first logic tick; before it, every key reads as up.
    if (!p.keyboard)
        return false;
    const SDL_Scancode code = SDL_GetScancodeFromKey(SDL_Keycode(key), nullptr);
    // Scancode 0, which is the unknown code, and codes beyond the snapshot read as up.
    return int(code) > 0 && int(code) < p.keyboardSize && p.keyboard[code];
}

const char* Main::getKeyName(unsigned key) const
{
    return SDL_GetKeyName(SDL_Keycode(key));
}

int Main::getKeyboardFocus() const
{
    SDL_Window* window = SDL_GetKeyboardFocus();
    // Returns -1 when no window has keyboard focus, and RC_NO_SUCH_OBJECT when the focused window
    // is none of the configured screens.
    if (!window)
        return -1;
    const Screen* screen = m_priv->config->get(window);
    return screen ? int(screen->getID()) : RC_NO_SUCH_OBJECT;
}

// --- Version and info ---------------------------------------------------------------------------

const string& Main::getVersion() const
{
    return m_priv->version;
}

const string& Main::getCopyright() const
{
    return m_priv->copyright;
}

void Main::printVersion() const
{
    Internal::logMsg(LL_INFO, "\n[Tolvanex] Info: %s - %s - Compiled on %s %s\n", m_priv->version.c_str(),
        m_priv->copyright.c_str(), __DATE__, __TIME__);
}

bool Main::requireVersion(unsigned char major, unsigned char minor) const
{
    // Compares major * 100 + minor on both sides. For example, major 2 and minor 3 give 203, which
    // passes only when the engine's own sum is 203 or more.
    if (unsigned(major) * 100 + minor <= kVersionMajor * 100 + kVersionMinor)
        return true;
    Internal::logMsg(LL_ERROR, "\n[Tolvanex] Error: found v%s and minimum v%d.%d is required.\n\n", kVersionNumberText,
        int(major), int(minor));
    return false;
}

bool Main::info(int)
{
    const string line = "- " + m_priv->version + "\n";
    return Internal::writeInterfaceInfo("\n[Main Interface] Info:\n", line.c_str());
}

// --- Intro -------------------------------------------------------------------------------------

extern const unsigned char tvz_intro_image[];
extern const size_t tvz_intro_image_size;
extern const unsigned char tvz_intro_sound[];
extern const size_t tvz_intro_sound_size;

bool Main::intro(int screenId)
{
    PIMPL& p = *m_priv;
    Screen* screen = p.config->get(screenId);
    // The intro plays only on a shown screen; otherwise it returns false with nothing changed.
    if (!screen || screen->status() != SS_SHOWN)
        return false;
    CursorMgr* cursors = ICursorMgr();
    const bool cursorShown = cursors && cursors->status() == kCursorShown;
    if (cursorShown)
        cursors->hide();
    // Called on every exit once the cursor may have been hidden, so a cursor that was shown comes
    // back.
    auto restoreCursor = [&] {
        if (cursorShown)
            cursors->show();
    };
    ImageMgr* images = IImageMgr();
    const int logo = images->loadFromBuffer(tvz_intro_image, int(tvz_intro_image_size), "@tvz/image/IntroLogo");
    if (logo <= 0) {
        restoreCursor();
        return false;
    }
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(screen->getWindow(), &w, &h);
    SDL_FRect dst { 0.0f, 0.0f, float(w), float(h) };

    int music = 0;
    AudioTrackMgr* tracks = p.audioTracks;
    // Music loads and plays only when audio is available; without it, the logo still shows.
    if (p.config->audioStatus(nullptr, nullptr, nullptr)) {
        music = tracks->loadFromBuffer(
            tvz_intro_sound, int(tvz_intro_sound_size), "@tvz/audio/IntroMusic", "OGG", ATT_SFX);
        if (music > 0)
            tracks->get(music)->play(0);
    }
    screen->fadeToImage(logo, 2000, &dst, nullptr);

    Image* image = images->get(logo);
    bool quit = false;
    const Uint64 start = SDL_GetTicks();
    // keepGoing is set at the top of each outer pass, so the intro ends once 5001 ms have passed
    // even if no key is pressed.
    bool keepGoing = true;
    while (keepGoing) {
        keepGoing = SDL_GetTicks() - start < 5001;
        SDL_Event event;
        // A loop that keeps rendering without a logic step still ends on time.
        while (SDL_GetTicks() - start < 5001 && update(&event)) {
            // A quit request is remembered and pushed back onto the queue at the end.
            if (event.type == SDL_EVENT_QUIT) {
                quit = true;
                keepGoing = false;
            } else if (event.type == SDL_EVENT_KEY_DOWN
                && (event.key.key == SDLK_ESCAPE || event.key.key == SDLK_RETURN)) {
                keepGoing = false;
            } else if (event.type == kEngineEventType && event.user.code == EEC_RENDERED && image) {
                image->render(screenId, nullptr, &dst);
            }
        }
        SDL_Delay(1);
    }
    // The music and the screen fade out before the logo and the track are closed.
    tracks->fadeOutAll(1000);
    screen->fadeToColor(0, 0, 0, 1000, nullptr);
    if (music > 0)
        tracks->close(music);
    images->close(logo);
    restoreCursor();
    if (quit) {
        // The game still has to see that it was asked to quit.
        SDL_Event again {};
        again.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&again);
    }
    return true;
}

// --- The way to the default log -----------------------------------------------------------------

Log* Internal::defaultLog()
{
    // Checked first because calling Instance here would otherwise build an engine. During the
    // build this also yields null, since mInstance is not yet set.
    if (!Main::isInit())
        return nullptr;
    LogMgr* logs = Main::Instance()->ILogMgr();
    return logs ? logs->get(0) : nullptr;
}

bool Internal::writeInterfaceInfo(const char* header, const char* line)
{
    Log* log = defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "%s", header);
    // clearPrefix below empties the prefix instead of restoring an earlier one.
    log->setPrefix("|");
    log->pushIndent(kInfoIndent);
    log->msg(LL_INFO, "%s", line);
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return true;
}

void Internal::logMsgV(int level, const char* format, va_list args)
{
    // The caller's list is passed on unchanged; vmsg takes its own copy for each output.
    if (Log* log = defaultLog())
        log->vmsg(eLogLevel(level), format, args);
}

void Internal::logMsg(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logMsgV(level, format, args);
    va_end(args);
}

} // namespace Tolvanex
