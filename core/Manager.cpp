// The object model shared by every manager: the base handles, the object table with its counters,
// ids and the name rules.
#include "core/ManagerPrivate.h"

#include "Archive.h"
#include "Log.h"
#include "Main.h"
#include "Tool.h"

#include <sys/random.h>
#include <xxhash.h>

#include <chrono>
#include <cstdio>

namespace Tolvanex {

ObjectBase::~ObjectBase() = default;
ManagerBase::~ManagerBase() = default;
PIMPL_B::~PIMPL_B() = default;
PIMPL_O::~PIMPL_O() = default;

namespace {

constexpr size_t kMinSlots = 16; // a name index's smallest table

// Names come from files and archives too: a seed of this run's own keeps a prepared set of names
// from landing on one run of the index and making every lookup walk it.
uint64_t nameHashSeed()
{
    static const uint64_t seed = [] {
        uint64_t value = 0;
        if (getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value))
            value = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(uintptr_t(&value));
        return value;
    }();
    return seed;
}

} // namespace

uint32_t NameIndex::hashOf(const string& name)
{
    const uint64_t full = XXH3_64bits_withSeed(name.data(), name.size(), nameHashSeed());
    return uint32_t(full ^ (full >> 32));
}

void NameIndex::insert(uint32_t hash, uint32_t id)
{
    if (id == 0)
        return;
    if (2 * (m_count + 1) > m_slots.size())
        rehash(m_slots.empty() ? kMinSlots : m_slots.size() * 2);
    const size_t mask = m_slots.size() - 1;
    size_t at = hash & mask;
    while (m_slots[at].id != 0)
        at = (at + 1) & mask;
    m_slots[at] = Slot { hash, id };
    ++m_count;
}

bool NameIndex::erase(uint32_t hash, uint32_t id)
{
    if (m_slots.empty() || id == 0)
        return false;
    const size_t mask = m_slots.size() - 1;
    size_t hole = hash & mask;
    while (m_slots[hole].id != 0 && (m_slots[hole].hash != hash || m_slots[hole].id != id))
        hole = (hole + 1) & mask;
    if (m_slots[hole].id == 0)
        return false;
    // Entries further along the run move back into the hole unless that would put them before the
    // slot their hash points at, so that every entry stays reachable from its own slot.
    for (size_t at = (hole + 1) & mask; m_slots[at].id != 0; at = (at + 1) & mask) {
        const size_t home = m_slots[at].hash & mask;
        const size_t fromHome = (at - home) & mask;
        const size_t fromHole = (at - hole) & mask;
        if (fromHome >= fromHole) {
            m_slots[hole] = m_slots[at];
            hole = at;
        }
    }
    m_slots[hole] = Slot {};
    --m_count;
    // Grown at half full, shrunk below an eighth: a manager that held many objects once gives the
    // space back, and no count between the two moves the table back and forth.
    if (m_slots.size() > kMinSlots && 8 * m_count < m_slots.size())
        rehash(m_slots.size() / 2);
    return true;
}

void NameIndex::rehash(size_t slots)
{
    vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(slots, Slot {});
    m_count = 0;
    for (const Slot& slot : old) {
        if (slot.id != 0)
            insert(slot.hash, slot.id);
    }
}

uint32_t PIMPL_M::Stat::inc()
{
    ++total;
    ++current;
    if (current > maximum)
        maximum = current;
    return current;
}

void PIMPL_M::Stat::dec()
{
    --current;
}

PIMPL_M::PIMPL_M(uint32_t code) : classCode(code)
{
    objects.max_load_factor(1.0f);
}

PIMPL_M::~PIMPL_M()
{
    classCode = 0;
    stat = Stat {};
    sharedOpens = 0;
    sharedCloses = 0;
    // An object's destructor may close other objects of this manager (a parent releasing a child's
    // share), so each one leaves the table and the name index before it is deleted.
    while (!objects.empty()) {
        auto it = objects.begin();
        ObjectBase* object = it->second;
        if (object)
            unindexName(object->getName(), it->first);
        objects.erase(it);
        delete object;
    }
}

int PIMPL_M::checkString(string& name, unsigned maxLen, bool allowReserved)
{
    if (name.empty())
        return -1;
    if (!allowReserved && isReserved(name[0]))
        return -2;
    if (maxLen > 0 && name.size() > maxLen - 1)
        name.resize(maxLen - 1);
    return 0;
}

uint32_t PIMPL_M::checkName(const string& name) const
{
    uint32_t oldest = 0;
    m_names.forEach(NameIndex::hashOf(name), [&](uint32_t id) {
        const ObjectBase* object = find(id);
        if (!object || object->getName() != name)
            return;
        // Ids count creations, so the smallest one was made first.
        if (oldest == 0 || (id & kIdCountMask) < (oldest & kIdCountMask))
            oldest = id;
    });
    return oldest;
}

char PIMPL_M::cleanReservedPrefix(string& name)
{
    if (name.empty() || !isReserved(name[0]))
        return 0;
    const char c = name[0];
    name[0] = '_';
    return c;
}

void PIMPL_M::restoreReservedPrefix(string& name, char c)
{
    if (c != 0 && !name.empty())
        name[0] = c;
}

void PIMPL_M::renameObject(PIMPL_O& object, const string& name)
{
    if (object.name == name)
        return;
    // An object not in the table yet is indexed under the name it has when it is stored.
    const bool indexed = objects.count(object.id) != 0;
    if (indexed)
        unindexName(object.name, object.id);
    object.name = name;
    if (indexed)
        indexName(object.name, object.id);
}

void PIMPL_M::restoreObjectPrefix(PIMPL_O& object, char c)
{
    string name = object.name;
    restoreReservedPrefix(name, c);
    renameObject(object, name);
}

void PIMPL_M::shareName(PIMPL_O& child, const PIMPL_O& owner)
{
    // A name without an entry is looked up, renamed and released like any other: removing an
    // entry that is not there changes nothing.
    if (objects.count(child.id) != 0)
        unindexName(child.name, child.id);
    child.name = owner.name;
}

bool PIMPL_M::nameIndexAgrees() const
{
    bool agrees = true;
    std::unordered_map<uint32_t, int> entries;
    m_names.forEachEntry([&](uint32_t hash, uint32_t id) {
        const ObjectBase* object = find(id);
        agrees = agrees && object && NameIndex::hashOf(object->getName()) == hash && ++entries[id] == 1;
    });
    for (const auto& entry : objects)
        agrees = agrees && entry.second && checkName(entry.second->getName()) != 0;
    return agrees;
}

void PIMPL_M::indexName(const string& name, uint32_t id)
{
    m_names.insert(NameIndex::hashOf(name), id);
}

void PIMPL_M::unindexName(const string& name, uint32_t id)
{
    m_names.erase(NameIndex::hashOf(name), id);
}

bool PIMPL_M::exist(int archiveId, const string& name, const string& tag)
{
    if (!Main::isInit())
        return false;
    Main* engine = Main::Instance();
    ArchiveMgr* manager = engine->IArchiveMgr();
    Tool* tool = engine->ITool();
    Archive* archive = manager ? manager->get(archiveId) : nullptr;
    if (!archive || !tool)
        return false;
    // szCopy refuses an empty text, so an empty name or tag finds nothing.
    Archive::Block block;
    if (!tool->szCopy(block.name, name.c_str(), sizeof block.name)
        || !tool->szCopy(block.tag, tag.c_str(), sizeof block.tag))
        return false;
    return archive->blockSearch(block) >= 0;
}

bool PIMPL_M::exist(const string& path, const string& name, const string& tag)
{
    if (path.empty() || !Main::isInit())
        return false;
    Main* engine = Main::Instance();
    ArchiveMgr* manager = engine->IArchiveMgr();
    Tool* tool = engine->ITool();
    // "pack" also names "pack.cdc", the file a save by that path writes.
    if (!manager || !tool || (!tool->fileExists(path) && !tool->fileExists(path + ".cdc")))
        return false;
    // Opened without a key: a secure archive is only reached through one opened by id with its key.
    const int id = manager->load(path, nullptr, 0);
    if (id < 0)
        return false;
    const bool found = exist(id, name, tag);
    manager->close(id);
    return found;
}

bool PIMPL_M::nextId(uint32_t& id) const
{
    if (stat.total > kIdCountMask)
        return false;
    id = classCode | stat.total;
    return true;
}

bool PIMPL_M::store(uint32_t id, ObjectBase* object)
{
    if (!object || !objects.emplace(id, object).second)
        return false;
    indexName(object->getName(), id);
    stat.inc();
    return true;
}

ObjectBase* PIMPL_M::find(uint32_t id) const
{
    const auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
}

bool PIMPL_M::erase(uint32_t id)
{
    ObjectBase* object = release(id);
    delete object;
    return object != nullptr;
}

ObjectBase* PIMPL_M::release(uint32_t id)
{
    const auto it = objects.find(id);
    if (it == objects.end())
        return nullptr;
    ObjectBase* object = it->second;
    unindexName(object->getName(), id);
    objects.erase(it);
    stat.dec();
    return object;
}

vector<uint32_t> PIMPL_M::snapshotIds() const
{
    vector<uint32_t> ids;
    ids.reserve(objects.size());
    for (const auto& entry : objects)
        ids.push_back(entry.first);
    return ids;
}

bool PIMPL_M::writeInfo(
    int mode, const ManagerInfoText& text, void (*extraLines)(Log& log, const void* manager), const void* manager) const
{
    Log* log = Internal::defaultLog();
    if (!log)
        return true;
    log->msg(LL_INFO, "%s", text.header);
    log->setPrefix("|");
    log->pushIndent(2);
    const char* const elements = text.unique ? "unique elements" : "elements";
    const char* const colon = text.spacedColon ? " :" : ":";
    log->msg(LL_INFO, "Total %s opened: %d\n", elements, int(stat.total));
    log->msg(LL_INFO, "Maximum %s opened%s %d\n", elements, colon, int(stat.maximum));
    if (text.currentLine)
        log->msg(LL_INFO, text.currentLine, int(stat.current));
    else
        log->msg(LL_INFO, "Current %s opened%s %d\n", elements, colon, int(stat.current));
    if (text.withShares)
        log->msg(LL_INFO, "Shared elements: opened %d and closed %d\n", int(sharedOpens), int(sharedCloses));
    if (extraLines)
        extraLines(*log, manager);
    if (mode != -1) {
        if (objects.empty()) {
            log->msg(LL_INFO, "\n");
            log->msg(LL_INFO, "%s", text.emptyLine);
        } else if (mode == 0) {
            for (uint32_t id : snapshotIds()) {
                if (ObjectBase* object = find(id))
                    object->info(0);
            }
        } else if (ObjectBase* object = find(uint32_t(mode))) {
            object->info(0);
        }
    }
    log->popIndent();
    log->clearPrefix();
    log->msg(LL_INFO, "\n");
    return true;
}

void PIMPL_M::warnLeftOpen(const char* tag, int left, ManagerBase& manager) const
{
    // The manager's tag goes into the format; the count stays its one argument.
    char format[128];
    std::snprintf(format, sizeof format, "\n%s Warning: your application has left %%d elements opened.\n", tag);
    warnLeftOpenText(format, left, manager);
}

void PIMPL_M::warnLeftOpenText(const char* format, int left, ManagerBase& manager) const
{
    if (left <= 0)
        return;
    Log* log = Internal::defaultLog();
    if (!log)
        return;
    log->msg(LL_WARNING, format, left);
    if (log->getLogLevel() > LL_INFO)
        manager.info(0);
}

int PIMPL_M::checkNewName(string& clean, const char* inUseText, int badNameCode, int inUseCode) const
{
    if (checkString(clean, kNameMaxLen, false) < 0)
        return badNameCode;
    if (checkName(clean) != 0) {
        Internal::logMsg(LL_WARNING, inUseText, clean.c_str());
        return inUseCode;
    }
    return 0;
}

int PIMPL_M::checkRename(string& clean, uint32_t id, const char* inUseText, int badNameCode, int inUseCode) const
{
    if (checkString(clean, kNameMaxLen, false) < 0)
        return badNameCode;
    const uint32_t holder = checkName(clean);
    if (holder != 0 && holder != id) {
        Internal::logMsg(LL_WARNING, inUseText, clean.c_str());
        return inUseCode;
    }
    return 0;
}

int PIMPL_M::checkNewVersioned(string& clean, unsigned version, const VersionedKind& kind) const
{
    if (const int code = checkNewName(clean, kind.nameInUseText, kind.badNameCode, kind.nameInUseCode))
        return code;
    if (version != kind.version) {
        Internal::logMsg(LL_WARNING, kind.badVersionText, int(version));
        return kind.badVersionCode;
    }
    return 0;
}

bool PIMPL_M::closeObjects(int id)
{
    if (id != 0)
        return erase(uint32_t(id));
    bool closed = false;
    for (uint32_t each : snapshotIds())
        closed = erase(each) || closed;
    return closed;
}

} // namespace Tolvanex
