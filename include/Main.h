// The engine object: one per process. It owns every manager and interface, hands them out, and runs
// the frame loop that the game drives by calling Main::update again and again.
#pragma once
#include "Base.h"

union SDL_Event;

namespace Tolvanex {

class ConfigMgr;
class LogMgr;
class ArchiveMgr;
class XMLMgr;
class Timer;
class Tool;
class AudioTrackMgr;
class ImageMgr;
class CursorMgr;
class TileMgr;
class SpriteMgr;
class FontMgr;
class GFX;
class Physics;
class GUIMgr;
class SceneMgr;
class NetTCP;

// The engine's own SDL user event. Its code says what a pass of the frame loop did.
constexpr uint32_t kEngineEventType = 0xE7D2;
enum eEngineEventCode : int {
    EEC_NONE = 0,     // no input: a logic step may be due, or the pass ended without rendering
    EEC_LOGIC = 1,    // an engine logic tick; only the GUI sees it
    EEC_RENDERED = 2, // a frame was rendered and presented
};

// The grave accent: its key release toggles the default console once the console is enabled.
constexpr unsigned kConsoleToggleKey = 0x60;

class TVZ_API Main final : public Base
{
public:
    class PIMPL;

    // The engine object, created with all its interfaces on the first call. Constructors of the
    // interfaces must not call it: a call during start-up is a fatal error.
    static Main* Instance();
    // Destroys the engine object (interfaces in reverse order, the log last but the tool box) and
    // quits SDL. Harmless without an engine object; a later Instance() starts from scratch.
    static void Terminate();
    static bool isInit();

    ConfigMgr* IConfigMgr() const;
    LogMgr* ILogMgr() const;
    ArchiveMgr* IArchiveMgr() const;
    XMLMgr* IXMLMgr() const;
    Timer* ITimer() const;
    Tool* ITool() const;
    AudioTrackMgr* IAudioTrackMgr() const;
    ImageMgr* IImageMgr() const;
    CursorMgr* ICursorMgr() const;
    TileMgr* ITileMgr() const;
    SpriteMgr* ISpriteMgr() const;
    FontMgr* IFontMgr() const;
    GFX* IGFX() const;
    Physics* IPhysics() const;
    GUIMgr* IGUIMgr() const;
    SceneMgr* ISceneMgr() const;
    NetTCP* INetTCP() const;

    // One pass of the frame loop. An input event comes back with true. Otherwise `event` holds the
    // engine event: with a logic rate, false means "run one step of your logic now" (code 0), and
    // true ends a pass that rendered (code 2) or had nothing due (code 0); without a logic rate every
    // pass returns false after one engine logic tick. `event` may be null.
    bool update(SDL_Event* event);
    // The fraction of a logic step built up since the last one, for interpolating what is drawn;
    // 0 without a logic rate.
    float getLogicTime() const;
    // Seconds between the last two measurements of the frame loop.
    float getDeltaTime() const;
    // The key's state in the keyboard snapshot taken at the last logic tick; false before the first.
    // `key` is a key code (SDLK_LEFT, SDLK_A), as in SDL_KeyboardEvent::key, not a scan code: a scan
    // code (SDL_SCANCODE_LEFT) is read as a key code and names another key, or none.
    bool getKeyState(unsigned key) const;
    const char* getKeyName(unsigned key) const;
    // The id of the screen whose window has the keyboard focus; -1 without one, -1791 when the
    // window belongs to no screen.
    int getKeyboardFocus() const;

    const string& getVersion() const;
    const string& getCopyright() const;
    void printVersion() const;
    // True when this library is at least version major.minor; logs an error otherwise.
    bool requireVersion(unsigned char major, unsigned char minor) const;
    bool info(int mode) override;
    // The built-in intro on a shown screen: the logo fades in (with music when the audio device is
    // open), stays up to five seconds or until Escape, Return or a quit (which stays queued for the
    // game), then fades to black. False for a missing or hidden screen or when the logo cannot load.
    bool intro(int screenId);

    PIMPL& impl() const { return *m_priv; }

private:
    Main();
    ~Main();
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    PIMPL* m_priv = nullptr;
    static Main* mInstance;
    friend class PIMPL;
};

} // namespace Tolvanex
