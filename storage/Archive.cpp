// Open archives and the archive manager: creating, opening, sharing, closing and defragmenting CDC
// files, and the block operations an archive forwards to its loader.
#include "storage/ArchivePrivate.h"

#include "Log.h"
#include "Main.h"
#include "core/Internal.h"
#include "storage/StorageTools.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolvanex {
namespace {

constexpr const char* kTextReadOnly = "\n[ArchiveMgr] Warning: '%s' is opened on read-only mode\n";
constexpr const char* kTextNotOpened = "\n[ArchiveMgr] Error: '%s' could not be opened\n";
constexpr const char* kTextNoLoader = "\n[ArchiveMgr] Error: requested CDC version '%.8s' has not a valid loader\n";
constexpr const char* kTextNotLoaded = "\n[ArchiveMgr] Error: '%s' could not be loaded\n";
constexpr const char* kTextWrongKey = "\n[ArchiveMgr] Error: '%s' is open and secure; another key was given\n";
constexpr const char* kTextDefragOpen
    = "\n[ArchiveMgr] Warning: '%s' CDC is opened. Close it and try this operation again.\n";
constexpr const char* kTextTempFile
    = "\n[ArchiveMgr] Error: temporal file for defragmenting '%s' file could not be created(%d).\n";
constexpr const char* kTextReplace = "\n[ArchiveMgr] Error: defragmented copy of '%s' could not replace it (%d).\n";
constexpr const char* kTextLeftOpen = "[ArchiveMgr]";
constexpr const char* kTextCdcExtension = "cdc";
constexpr const char* kTextTempSuffix = ".tmpXXXXXX";

constexpr unsigned kCreateLimitMin = ArchiveCDCv1::kLimitMin;
constexpr unsigned kCreateLimitMax = ArchiveCDCv1::kLimitMax;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

} // namespace

namespace Storage {

string slashes(const string& path)
{
    string copy = path;
    for (char& c : copy) {
        if (c == '\\')
            c = '/';
    }
    return copy;
}

bool hasExtension(const string& path, const char* ext)
{
    const size_t dot = path.rfind('.');
    return dot != string::npos && *ext != 0 && path.compare(dot + 1, string::npos, ext) == 0;
}

bool fileExists(const string& path)
{
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool makeParentDirectories(const string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == string::npos || slash == 0)
        return true;
    const string directory = path.substr(0, slash);
    if (::mkdir(directory.c_str(), kDirectoryMode) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT || !makeParentDirectories(directory))
        return false;
    return ::mkdir(directory.c_str(), kDirectoryMode) == 0 || errno == EEXIST;
}

} // namespace Storage

// ---------------------------------------------------------------------------------------------
// Archive

Archive::Archive(uint32_t id, const string& path, ArchiveCDC* loader)
    : m_priv(new (std::nothrow) PIMPL(id, path, loader))
{
    if (!m_priv)
        Internal::fatalError("Out of memory for Archive allocation.");
}

Archive::~Archive() { delete m_priv; }

const string& Archive::getName() const { return m_priv->name; }

uint32_t Archive::getID() const { return m_priv->id; }

bool Archive::info(int)
{
    ArchiveCDC& cdc = *m_priv->loader;
    Log* log = Internal::defaultLog();
    if (log) {
        log->msg(LL_INFO, "\n");
        log->msg(LL_INFO, "- CDC id %#6x '%s':\n", m_priv->id, m_priv->name.c_str());
        log->pushIndent(2);
        log->msg(LL_INFO, "Used/Max blocks: %d/%d - Defragmentation: %4.2f%% \n", int(cdc.getBlockCount()),
            int(cdc.getBlockLimit()), double(cdc.getFragmentation()));
        log->msg(LL_INFO, "RefCount: %d\n", m_priv->shares + 1);
    }
    const bool result = cdc.info(0);
    if (log)
        log->popIndent();
    return result;
}

unsigned Archive::getBlockCount() const { return m_priv->loader->getBlockCount(); }

unsigned Archive::getBlockLimit() const { return m_priv->loader->getBlockLimit(); }

float Archive::getFragmentation() const { return m_priv->loader->getFragmentation(); }

int Archive::blockAdd(Block& block) { return m_priv->loader->blockAdd(block); }

int Archive::blockDelete(Block& block) { return m_priv->loader->blockDelete(block); }

int Archive::blockUndelete(unsigned index, Block& block) { return m_priv->loader->blockUndelete(index, block); }

int Archive::blockSearch(Block& block) { return m_priv->loader->blockSearch(block); }

int Archive::blockAt(unsigned index, Block& block) { return m_priv->loader->blockAt(index, block); }

int Archive::blockLoad(Block& block)
{
    if (block.data)
        return AM_EMPTY_PATH; // the caller still holds a loaded buffer: never overwrite it
    return m_priv->loader->blockLoad(block);
}

int Archive::blockLoadReleaseData(Block& block)
{
    Storage::freeBuffer(block.data);
    block.data = nullptr;
    return 0;
}

int Archive::blockAddFile(const string& path, eArchiveBlockStore mode)
{
    const string opened = Storage::slashes(path);
    const int fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return AM_OPEN_FAILED;
    const int64_t size = Storage::fileSize(fd);
    if (size < 1) {
        ::close(fd);
        return AM_EMPTY_FILE;
    }
    if (uint64_t(size) > UINT32_MAX) {
        ::close(fd);
        return AM_FILE_TOO_LARGE;
    }
    void* buffer = Storage::allocBuffer(uint64_t(size));
    if (!buffer) {
        ::close(fd);
        return AM_FILE_NO_MEMORY;
    }
    const bool whole = Storage::readFully(fd, buffer, size_t(size)) == size_t(size);
    ::close(fd);
    if (!whole) {
        Storage::freeBuffer(buffer);
        return AM_SHORT_READ;
    }
    Block block;
    block.mode = mode;
    block.data = buffer;
    block.length = uint32_t(size);
    Storage::copyField(block.name, path.c_str(), sizeof(block.name)); // named as the caller wrote it
    Storage::copyField(block.tag, kTagFile, sizeof(block.tag));
    const int result = m_priv->loader->blockAdd(block);
    Storage::freeBuffer(buffer);
    return result;
}

int Archive::secure(const unsigned char* key, unsigned keyLength) { return m_priv->loader->secure(key, keyLength); }

int Archive::unSecure() { return m_priv->loader->unSecure(); }

// ---------------------------------------------------------------------------------------------
// ArchiveMgr

Archive* ArchiveMgr::PIMPL::findByPath(const string& path) const
{
    for (const auto& entry : objects) {
        if (entry.second && entry.second->getName() == path)
            return static_cast<Archive*>(entry.second);
    }
    return nullptr;
}

ArchiveMgr::ArchiveMgr()
    : m_priv(new (std::nothrow) PIMPL())
{
    if (!m_priv)
        Internal::fatalError("Out of memory for ArchiveMgr allocation.");
}

ArchiveMgr::~ArchiveMgr()
{
    m_priv->warnLeftOpen(kTextLeftOpen, int(m_priv->objects.size()), *this);
    delete m_priv;
}

void ArchiveMgr::setBlockKey(const unsigned char key[32])
{
    if (key)
        std::memcpy(ArchiveCDCv1::cKeyAES.data(), key, ArchiveCDCv1::cKeyAES.size());
}

void ArchiveMgr::resetBlockKey() { ArchiveCDCv1::cKeyAES = ArchiveCDCv1::kDefaultKeyAES; }

int ArchiveMgr::create(const string& givenPath, unsigned limit)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    string path = Storage::slashes(givenPath);
    limit = std::min(std::max(limit, kCreateLimitMin), kCreateLimitMax);
    uint32_t id = 0;
    if (!m_priv->nextId(id))
        return AM_STORE_FAILED;
    if (!Storage::makeParentDirectories(path))
        return AM_DIRECTORY_FAILED;
    if (!Storage::hasExtension(path, kTextCdcExtension))
        path += ".cdc";
    if (Storage::fileExists(path))
        return AM_FILE_EXISTS;

    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return errno == EACCES ? AM_OPEN_FAILED : errno == EEXIST ? AM_CREATE_RACE : AM_CREATE_FAILED;
    auto* loader = new (std::nothrow) ArchiveCDCv1(limit);
    auto* archive = loader ? new (std::nothrow) Archive(id, path, loader) : nullptr;
    if (!archive) {
        delete loader;
        ::close(fd);
        ::unlink(path.c_str());
        return AM_CREATE_NO_MEMORY;
    }
    if (loader->save(fd) < 0) {
        ::close(fd); // a failed save leaves the descriptor with the caller
        delete archive;
        ::unlink(path.c_str());
        return AM_SAVE_FAILED;
    }
    if (!m_priv->store(id, archive)) {
        delete archive; // closes the descriptor
        ::unlink(path.c_str());
        return AM_STORE_FAILED;
    }
    return int(id);
}

int ArchiveMgr::load(const string& givenPath, const unsigned char* key, unsigned keyLength)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    string path = Storage::slashes(givenPath);
    // Saving by path appends ".cdc" to a name without it, so loading by the same name must find that file.
    if (!Storage::hasExtension(path, kTextCdcExtension) && !Storage::fileExists(path)
        && Storage::fileExists(path + ".cdc"))
        path += ".cdc";
    if (Archive* open = m_priv->findByPath(path)) {
        // An open secure archive is shared only with its own key: sharing must not skip the key.
        ArchiveCDC& cdc = *open->impl().loader;
        if (!cdc.keyMatches(key, keyLength)) {
            Internal::logMsg(LL_ERROR, kTextWrongKey, path.c_str());
            return key && keyLength >= ArchiveCDCv1::kKeyMin && keyLength <= ArchiveCDCv1::kKeyMax ? CDC_E72 : CDC_E24;
        }
        ++open->impl().shares;
        ++m_priv->sharedOpens;
        return int(open->getID());
    }

    bool readOnly = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            readOnly = true;
            Internal::logMsg(LL_WARNING, kTextReadOnly, path.c_str());
        }
    }
    if (fd < 0) {
        Internal::logMsg(LL_ERROR, kTextNotOpened, path.c_str());
        return AM_OPEN_FAILED;
    }
    uint32_t id = 0;
    if (!m_priv->nextId(id)) {
        ::close(fd);
        return AM_FILE_EXISTS;
    }
    char version[sizeof(ArchiveCDCv1::kVersion)] = {};
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return AM_OPEN_FAILED;
    }
    if (Storage::readFully(fd, version, sizeof(version)) != sizeof(version)) {
        ::close(fd);
        return AM_SHORT_READ;
    }
    if (std::memcmp(version, ArchiveCDCv1::kVersion, sizeof(version)) != 0) {
        Internal::logMsg(LL_ERROR, kTextNoLoader, version);
        ::close(fd);
        return AM_UNKNOWN_VERSION;
    }

    auto* loader = new (std::nothrow) ArchiveCDCv1(0);
    auto* archive = loader ? new (std::nothrow) Archive(id, path, loader) : nullptr;
    if (!archive) {
        delete loader;
        ::close(fd);
        return AM_LOAD_NO_MEMORY;
    }
    const int loaded = loader->load(fd, key, keyLength);
    if (loaded < 0) {
        Internal::logMsg(LL_ERROR, kTextNotLoaded, path.c_str());
        ::close(fd); // a failed load leaves the descriptor with the caller
        delete archive;
        return loaded;
    }
    loader->setReadOnly(readOnly);
    if (!m_priv->store(id, archive)) {
        delete archive;
        return AM_FILE_EXISTS;
    }
    return int(id);
}

int ArchiveMgr::loadOrCreate(const string& givenPath)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    string path = Storage::slashes(givenPath);
    if (!Storage::hasExtension(path, kTextCdcExtension))
        path += ".cdc";
    return Storage::fileExists(path) ? load(path, nullptr, 0) : create(path, 0);
}

bool ArchiveMgr::close(int id)
{
    if (id == 0) {
        if (!m_priv->closeObjects(0))
            return false;
        m_priv->sharedCloses = m_priv->sharedOpens;
        return true;
    }
    Archive* archive = get(id);
    if (!archive)
        return false;
    if (archive->impl().shares > 0) {
        --archive->impl().shares;
        ++m_priv->sharedCloses;
        return true;
    }
    return m_priv->erase(uint32_t(id));
}

Archive* ArchiveMgr::get(int id) const
{
    const uint32_t key = id == 0 ? m_priv->classCode : uint32_t(id);
    return static_cast<Archive*>(m_priv->find(key));
}

int ArchiveMgr::getCount() const { return int(m_priv->objects.size()); }

int ArchiveMgr::setName(int, const string&) { return 0; }

int ArchiveMgr::defrag(const string& givenPath, unsigned limit)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    const string path = Storage::slashes(givenPath);
    if (m_priv->findByPath(path)) {
        Internal::logMsg(LL_WARNING, kTextDefragOpen, path.c_str());
        return AM_DIRECTORY_FAILED;
    }
    const int id = load(path, nullptr, 0);
    if (id < 0)
        return id;

    // The copy is made beside the file under a fresh name nobody else holds, and only a complete
    // copy replaces the file, in one rename: a failure at any point leaves the original as it was.
    string temp = path + kTextTempSuffix;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created exclusively, mode 0600
    if (fd < 0) {
        Internal::logMsg(LL_ERROR, kTextTempFile, path.c_str(), errno);
        close(id);
        return AM_OPEN_FAILED;
    }
    int result = get(id)->impl().loader->defrag(fd, limit); // closes fd
    close(id);
    if (result == 0) {
        const int synced = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (synced >= 0) {
            ::fsync(synced);
            ::close(synced);
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            Internal::logMsg(LL_ERROR, kTextReplace, path.c_str(), errno);
            result = AM_REPLACE_FAILED;
        }
    }
    if (result != 0)
        ::unlink(temp.c_str());
    return result;
}

bool ArchiveMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Archive Manager] Info:\n", "- There is not any CDC opened.\n", false, true,
        true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
