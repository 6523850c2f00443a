// The object model every manager, managed object and interface of the kit shares: the three base
// handles, object ids and their class codes, result codes and the Position type.
#pragma once
#include "CMemoryManager.h"

#include <cstdint>

#if defined(TVZ_BUILDING_LIBRARY)
#define TVZ_API __attribute__((visibility("default")))
#else
#define TVZ_API
#endif

namespace Tolvanex {

// An object id is its manager's class code (top byte) ORed with the number of objects that manager
// had created before it: the first object's id is the class code itself, and ids are never reused.
// Ids print as "%#6x".
constexpr uint32_t kIdClassMask = 0xFF000000u;
constexpr uint32_t kIdCountMask = 0x00FFFFFFu;

constexpr uint32_t kArchiveClassCode = 0x02000000u;
constexpr uint32_t kLogClassCode = 0x03000000u;
constexpr uint32_t kScreenClassCode = 0x04000000u;
constexpr uint32_t kXMLClassCode = 0x08000000u;
constexpr uint32_t kImageClassCode = 0x10000000u;
constexpr uint32_t kCursorClassCode = 0x12000000u;
constexpr uint32_t kTileClassCode = 0x13000000u;
constexpr uint32_t kSpriteClassCode = 0x14000000u;
constexpr uint32_t kFontClassCode = 0x18000000u;
constexpr uint32_t kAudioTrackClassCode = 0x20000000u;
constexpr uint32_t kPanelClassCode = 0x42000000u;
constexpr uint32_t kConsoleClassCode = 0x44000000u;
constexpr uint32_t kDebugWindowClassCode = 0x48000000u;
constexpr uint32_t kSceneClassCode = 0x60000000u;

// Object names hold at most 63 characters (longer ones are cut) and are unique within their
// manager. A leading "@" or "#" is reserved for built-in resources and objects loaded from archives.
constexpr unsigned kNameMaxLen = 64; // with the terminator
constexpr char kReservedPrefixAt = '@';
constexpr char kReservedPrefixHash = '#';

// Result codes: 0 or positive (often an id) is success, negative a failure. The second byte of the
// code names its family; each operation numbers its own failures inside a family.
enum eResultFamily : int {
    RF_STATE = 0xFF,        // state or validation: -1 to -256
    RF_ARGUMENT = 0xFE,     // bad argument: -257 to -512
    RF_OPEN = 0xFD,         // open or seek failed: -513 to -768
    RF_WRITE = 0xFC,        // write failed: -769 to -1024
    RF_READ = 0xFB,         // read failed: -1025 to -1280
    RF_OUT_OF_MEMORY = 0xFA, // -1281 to -1536
    RF_NOT_FOUND = 0xF9,    // -1537 to -1792
};

// Codes shared by many managers.
enum eResultCode : int {
    RC_OK = 0,
    RC_NAME_IN_USE = -255,
    RC_STORE_FAILED = -254, // the new object could not be stored (its id is taken or the ids are spent)
    RC_BAD_VERSION = -240,
    RC_BAD_NAME = -511,
    RC_OPEN_FAILED = -767,
    RC_WRITE_FAILED = -1023,
    RC_READ_FAILED = -1279,
    RC_OUT_OF_MEMORY = -1535,
    RC_NO_SUCH_OBJECT = -1791,
};

// The family of a result code (its second byte); 0 for success.
constexpr int resultFamily(int code)
{
    return code >= 0 ? 0 : int((static_cast<uint32_t>(code) >> 8) & 0xFFu);
}

// Helpers a Position can hold in place of a plain coordinate, resolved against a size.
enum ePositionHelpers : uint32_t {
    PH_SIZE = 0x60000000u,   // resolves to the value here; users that take a size from it say so
    PH_CENTER = 0x61000000u, // (available - object) / 2
    PH_TOP = 0x62000000u,    // 0
    PH_BOTTOM = 0x63000000u, // available - object
    PH_LEFT = 0x65000000u,   // 0
    PH_RIGHT = 0x66000000u,  // available - object
    PH_KEEP = 0x6F000000u,   // keep the current coordinate
};

// A coordinate: a plain value (helper 0) or an offset added to what the helper resolves to.
struct Position {
    float value = 0.0f;
    uint32_t helper = 0;
};

// Root of every engine handle. It has no virtual destructor: interfaces derived straight from it
// (Main, Tool, Timer, GFX, Physics, NetTCP) are only ever destroyed through their own type.
class TVZ_API Base : public CMemAllocator
{
public:
    // Writes a description to the default log.
    virtual bool info(int mode) = 0;

protected:
    Base() = default;
    ~Base() = default;
};

// Base of a managed object: it lives in exactly one manager's table under its id.
class TVZ_API ObjectBase : public Base
{
public:
    bool info(int mode) override = 0;
    virtual ~ObjectBase();
    virtual const string& getName() const = 0;
    virtual uint32_t getID() const = 0;
};

// Base of a manager: it owns every object in its table and deletes those left at its destruction.
class TVZ_API ManagerBase : public Base
{
public:
    bool info(int mode) override = 0;
    virtual ~ManagerBase();
    // The new object's id, or a negative result code. `version` is the object kind's version where
    // the kind has one.
    virtual int create(const string& name, unsigned version) = 0;
    // True when at least one object was closed; 0 closes all of them.
    virtual bool close(int id) = 0;
    virtual int getCount() const = 0;
    virtual int setName(int id, const string& name) = 0;
};

} // namespace Tolvanex
