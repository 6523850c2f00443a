// The private parts every handle builds on: PIMPL_B (any private state), PIMPL_O (a managed object's
// id and name) and PIMPL_M (a manager's table of objects with its counters and name rules).
#pragma once
#include "Base.h"
#include "core/Internal.h"

#include <functional>
#include <string_view>
#include <unordered_map>

namespace Tolvanex {

class Log;

// Hash of engine strings, for the engine's maps keyed by name.
struct StringHash {
    size_t operator()(const string& s) const noexcept { return std::hash<std::string_view> {}(s); }
};

// The ids of a manager's objects by the hash of their names, so that a name is found at the same
// cost at any count: one flat table probed in a line (a node per entry would cost a cache miss per
// step once the table outgrows the caches). Several ids may share a hash (two names may hash
// alike); callers compare the names.
class NameIndex
{
public:
    static uint32_t hashOf(const string& name);
    // Id 0 stands for an empty slot and is never entered.
    void insert(uint32_t hash, uint32_t id);
    // Removes the one entry (hash, id); false when it is not there. The table shrinks again once it
    // is less than an eighth full.
    bool erase(uint32_t hash, uint32_t id);
    // Calls `visit(id)` for every id entered under `hash`.
    template <class Visit>
    void forEach(uint32_t hash, Visit&& visit) const
    {
        if (m_slots.empty())
            return;
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask; m_slots[at].id != 0; at = (at + 1) & mask) {
            if (m_slots[at].hash == hash)
                visit(m_slots[at].id);
        }
    }
    // Calls `visit(hash, id)` for every entry.
    template <class Visit>
    void forEachEntry(Visit&& visit) const
    {
        for (const Slot& slot : m_slots) {
            if (slot.id != 0)
                visit(slot.hash, slot.id);
        }
    }
    size_t size() const { return m_count; }
    size_t slotCount() const { return m_slots.size(); }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t id = 0; // 0: empty
    };
    void rehash(size_t slots);

    vector<Slot> m_slots; // a power of two in size, at most half full
    size_t m_count = 0;
};

class PIMPL_B : public CMemAllocator
{
public:
    virtual ~PIMPL_B();
};

class PIMPL_O : public PIMPL_B
{
public:
    PIMPL_O() = default;
    PIMPL_O(uint32_t objectId, const string& objectName) : id(objectId), name(objectName) {}
    ~PIMPL_O() override;
    uint32_t getID() const { return id; }

    uint32_t id = 0; // set by the derived constructor
    // Once the object is in its manager's table, the name changes only through the manager's
    // renameObject, restoreObjectPrefix and shareName: they keep the manager's name index right.
    string name;
};

// Texts of a manager's info report; each manager words its own.
struct ManagerInfoText {
    const char* header;             // "\n[Log Manager] Info:\n"
    const char* emptyLine;          // "- There is not any log created.\n"
    bool spacedColon = false;       // "Maximum elements opened : %d" as some managers print it
    bool withShares = false;        // adds "Shared elements: opened %d and closed %d\n"
    bool unique = false;            // "Total unique elements opened" as some managers print it
    const char* currentLine = nullptr; // a manager's own wording of the current count line
};

class PIMPL_M : public PIMPL_B
{
public:
    struct Stat {
        uint32_t total = 0;   // objects ever created: the count part of the next id
        uint32_t maximum = 0; // most objects open at once
        uint32_t current = 0; // objects open now
        uint32_t inc();
        void dec();
    };
    using Table = std::unordered_map<uint32_t, ObjectBase*, std::hash<uint32_t>, std::equal_to<uint32_t>,
        stl_allocator<std::pair<const uint32_t, ObjectBase*>>>;

    explicit PIMPL_M(uint32_t code);
    ~PIMPL_M() override; // deletes the objects left in the table

    // -1 empty; -2 a reserved first character when `allowReserved` is false; else 0 after cutting
    // the name to maxLen - 1 characters.
    static int checkString(string& name, unsigned maxLen, bool allowReserved);
    // The id of the object whose name equals `name` byte for byte; 0 when there is none. A child's
    // name is found as its pixel owner's; of several other objects bearing the name (a reserved
    // prefix put back after a load can repeat one), the oldest.
    uint32_t checkName(const string& name) const;
    // Gives an object a new name. Every name change of an object in the table goes through here,
    // restoreObjectPrefix or shareName, so that the name index follows it.
    void renameObject(PIMPL_O& object, const string& name);
    // restoreReservedPrefix on an object's name, keeping the name index right.
    void restoreObjectPrefix(PIMPL_O& object, char c);
    // Gives a child (an image or resource sharing its pixel owner's pixels) its owner's name. The
    // child takes no entry of its own in the name index: while a child lives its owner can be
    // neither closed nor renamed, so the owner's entry answers for the name. Entered one by one,
    // a sheet's thousands of children would make one run of equal hashes that every lookup of the
    // name, and of every name whose slot falls in the run, would have to walk.
    void shareName(PIMPL_O& child, const PIMPL_O& owner);
    // Entries in the name index: one per object in the table that bears a name of its own.
    size_t indexedNames() const { return m_names.size(); }
    // Whether the name index agrees with the table: every entry is an object in the table under
    // the hash of the name it bears now, no object has two, and every object's name is found.
    bool nameIndexAgrees() const;
    static bool isReserved(char c) { return c == kReservedPrefixAt || c == kReservedPrefixHash; }
    // Replaces a reserved first character by "_" and returns it; 0 (and no change) otherwise.
    static char cleanReservedPrefix(string& name);
    // Puts `c` back as the first character; does nothing for c == 0 or an empty name.
    static void restoreReservedPrefix(string& name, char c);
    // Whether an archive (open by id, or a file opened and closed again) holds a block with this
    // name and tag. False for every failure.
    static bool exist(int archiveId, const string& name, const string& tag);
    static bool exist(const string& path, const string& name, const string& tag);

    // The id the next object gets (class code | total). False when the count would reach the class
    // byte: such an id would read as another class's, so the creation must be refused.
    bool nextId(uint32_t& id) const;
    // Stores a new object under its id and counts it; false (nothing stored) when the id is taken.
    bool store(uint32_t id, ObjectBase* object);
    ObjectBase* find(uint32_t id) const;
    // Deletes the object with that id, removes it and counts the close; false when absent.
    bool erase(uint32_t id);
    // Takes the object with that id out of the table and counts the close without deleting it: the
    // caller deletes it later. Null when absent.
    ObjectBase* release(uint32_t id);
    // The ids in the table, for walks whose steps may close objects.
    vector<uint32_t> snapshotIds() const;
    // The report every manager writes: header, counters, then for mode -1 nothing more, for 0 every
    // object's info(0), for an id that object's; an empty table gets the empty line.
    // `extraLines`, when given, writes the manager's own lines after the counters.
    bool writeInfo(int mode, const ManagerInfoText& text, void (*extraLines)(Log& log, const void* manager) = nullptr,
        const void* manager = nullptr) const;
    // Writes "\n<tag> Warning: your application has left %d elements opened.\n" for `left` > 0, and
    // the manager's info(0) when the default log's level is above 4.
    void warnLeftOpen(const char* tag, int left, ManagerBase& manager) const;
    // The same with the manager's own wording: `format` takes the count.
    void warnLeftOpenText(const char* format, int left, ManagerBase& manager) const;

    // The first steps of every create: `clean` (a copy of the name) is checked and cut; a bad name
    // gives `badNameCode`; a name in use writes `inUseText` (with the name) at level 3 and gives
    // `inUseCode`. 0 when the name can be used.
    int checkNewName(string& clean, const char* inUseText, int badNameCode, int inUseCode) const;
    // The last steps of every create: a new Object(id, name) under the next id, stored and counted.
    // Its id, or `storeFailedCode` when the ids are spent or the table refuses it.
    template <class Object>
    int storeNew(const string& clean, int storeFailedCode, const char* outOfMemoryText)
    {
        uint32_t id = 0;
        if (!nextId(id))
            return storeFailedCode;
        Object* object = new (std::nothrow) Object(id, clean);
        if (!object)
            Internal::fatalError(outOfMemoryText);
        if (!store(id, object)) {
            delete object;
            return storeFailedCode;
        }
        return int(id);
    }
    // The checks of every setName: `clean` (a copy of the new name) is checked and cut; a bad name
    // gives `badNameCode`; a name that another object than `id` holds writes `inUseText` (with the
    // name) at level 3 and gives `inUseCode`. 0 when the object may take the name.
    int checkRename(string& clean, uint32_t id, const char* inUseText, int badNameCode, int inUseCode) const;
    // Texts and codes of the create steps of a kind that takes one version only.
    struct VersionedKind {
        unsigned version;            // the one version accepted
        const char* nameInUseText;   // takes the name
        const char* badVersionText;  // takes the version asked for
        const char* outOfMemoryText; // the fatal message of a failed allocation
        int badNameCode;
        int nameInUseCode;
        int badVersionCode;
        int storeFailedCode;
    };
    // The name rules, then the version (a warning and the kind's code for another one). 0 when the
    // object can be made under `clean`.
    int checkNewVersioned(string& clean, unsigned version, const VersionedKind& kind) const;
    // The whole create of such a kind: checks, then a new Object stored under the next id and given
    // the kind's version. Its id or the first refusal's code.
    template <class Object>
    int createVersioned(const string& name, unsigned version, const VersionedKind& kind)
    {
        string clean = name;
        if (const int code = checkNewVersioned(clean, version, kind))
            return code;
        const int id = storeNew<Object>(clean, kind.storeFailedCode, kind.outOfMemoryText);
        if (id > 0)
            static_cast<Object*>(find(uint32_t(id)))->impl().version = int(kind.version);
        return id;
    }
    // Deletes every object (0) or the one with that id; true when at least one was closed.
    bool closeObjects(int id);

    uint32_t classCode;
    Table objects; // changed only through store, erase and release, which keep the name index
    Stat stat;
    uint32_t sharedOpens = 0;
    uint32_t sharedCloses = 0;

private:
    void indexName(const string& name, uint32_t id);
    void unindexName(const string& name, uint32_t id);

    NameIndex m_names; // every object in the table under the name it bears
};

} // namespace Tolvanex
