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
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
// Takes the archive path, one reason word (kTextDamaged or kTextForeign) and the journal's own
// path, so the user sees which file to remove.
constexpr const char* kTextJournalRefused
    = "\n[ArchiveMgr] Error: '%s' has a journal that is %s; it was not applied. Remove '%s' to open the file as "
      "it stands.\n";
constexpr const char* kTextJournalReadOnly
    = "\n[ArchiveMgr] Warning: '%s' holds a change a crash left unfinished; read-only, it is read as it was "
      "before that change\n";
constexpr const char* kTextJournalNotApplied
    = "\n[ArchiveMgr] Error: '%s' holds a change a crash left unfinished, and did not load as it was before it; "
      "its journal was not applied\n";
constexpr const char* kTextRolledBack
    = "\n[ArchiveMgr] Warning: '%s': a change a crash left unfinished was rolled back\n";
constexpr const char* kTextRollBackFailed
    = "\n[ArchiveMgr] Error: '%s': a change a crash left unfinished could not be rolled back (%d)\n";
// Filled in by addBlock with the archive's name, the loader's current block limit and
// ArchiveCDCv1::kLimitMax, in that order.
constexpr const char* kTextFull
    = "\n[ArchiveMgr] Error: '%s' is full at %u blocks (deleted ones count until defragmented): close it and "
      "defragment it with a larger limit (ArchiveMgr::defrag, up to %u blocks), or create it with a larger limit\n";
constexpr const char* kTextDamaged = "damaged";
constexpr const char* kTextForeign = "not its own";
constexpr const char* kTextLeftOpen = "[ArchiveMgr]";
constexpr const char* kTextCdcExtension = "cdc";
constexpr const char* kTextTempSuffix = ".tmpXXXXXX";
constexpr size_t kTempRandomChars = 6; // the X's mkostemp replaces

// create clamps any requested limit into this range, so the 0 that loadOrCreate passes becomes
// kCreateLimitMin.
constexpr unsigned kCreateLimitMin = ArchiveCDCv1::kLimitMin;
constexpr unsigned kCreateLimitMax = ArchiveCDCv1::kLimitMax;
// Both the mode of created files and the exact permission bits a leftover copy must carry before
// removeStaleTemporaries deletes it.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

} // namespace

namespace Storage {

// Returns a copy with every backslash turned into a forward slash; the functions below split paths
// only at '/', so they depend on this having run first.
string slashes(const string& path)
{
    string copy = path;
    for (char& c : copy) {
        if (c == '\\')
            c = '/';
    }
    return copy;
}

// Compares the text after the last dot exactly and case-sensitively, so "w.CDC" does not match
// "cdc"; an empty extension always gives false.
bool hasExtension(const string& path, const char* ext)
{
    const size_t dot = path.rfind('.');
    return dot != string::npos && *ext != 0 && path.compare(dot + 1, string::npos, ext) == 0;
}

// A path already ending in .xml, .tsx or .tmx is kept; any other, such as "level.dat", becomes
// "level.dat.xml".
string xmlFilePath(const string& path)
{
    string out = slashes(path);
    if (!hasExtension(out, "xml") && !hasExtension(out, "tsx") && !hasExtension(out, "tmx"))
        out += ".xml";
    return out;
}

// False for an empty path, a missing entry or a directory; stat follows links, so a link to a file
// counts as existing.
bool fileExists(const string& path)
{
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// Creates missing folders above the file: it tries the nearest folder first and recurses upward
// only on ENOENT, then retries that folder. A path with no slash, or only a leading one, needs no
// folder and succeeds.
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

// ".cdc" is added only when the name lacks it, names no existing file and the name with ".cdc"
// exists: "save/world" opens "save/world.cdc", but an existing extensionless file wins.
string loadPath(const string& givenPath)
{
    string path = slashes(givenPath);
    if (!hasExtension(path, kTextCdcExtension) && !fileExists(path) && fileExists(path + ".cdc"))
        path += ".cdc";
    return path;
}

namespace {

// Whether an open file is provably a copy this manager began and nobody works on any more.
bool isStaleTemporary(int fd)
{
    struct stat status;
    // Each test must hold before removal: a regular file owned by this user with exactly mode
    // 0600, as mkostemp creates it.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 07777) != kFileMode)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false; // a defragmentation holds it
    // A short file is compared over its own length only, so an empty copy, or one whose bytes so
    // far match the version tag, also counts as stale.
    char start[sizeof(ArchiveCDCv1::kVersion)] = {};
    const size_t length = size_t(std::min<int64_t>(status.st_size, int64_t(sizeof(start))));
    return readFullyAt(fd, start, length, 0) == length && std::memcmp(start, ArchiveCDCv1::kVersion, length) == 0;
}

} // namespace

// Looks for names made by the temp pattern of create and defrag: the file name, ".tmp", then
// exactly six characters. For "/a/w.cdc" the folder is "/a" and the prefix "w.cdc.tmp"; for
// "/w.cdc" the folder is "/"; with no slash it is ".".
void removeStaleTemporaries(const string& path)
{
    const size_t slash = path.rfind('/');
    const string folder = slash == string::npos ? string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const string prefix = (slash == string::npos ? path : path.substr(slash + 1)) + ".tmp";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const size_t length = std::strlen(entry->d_name);
        if (length != prefix.size() + kTempRandomChars
            || std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        // O_NOFOLLOW makes the open fail on a link, which is then skipped; O_NONBLOCK keeps a FIFO
        // with a matching name from blocking, and fstat then rejects it as not regular.
        const int fd = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The lock isStaleTemporary took is still held while the file is removed by name, and is
        // released when fd is closed.
        if (isStaleTemporary(fd))
            removeFile((folder + "/" + entry->d_name).c_str());
        ::close(fd);
    }
    ::closedir(listing);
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

// The int argument is ignored. Prints id, name, block usage and reference count under a two-space
// indent, then lets the loader print its own lines at that indent.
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
        // shares counts opens beyond the first, so the count shown is shares + 1.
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

// blockAdd and blockAddFile both add through here, so a CDC_E72 refusal while the index is at its
// limit logs the full-archive message; a block tagged with the deleted mark gets no such message.
int Archive::PIMPL::addBlock(Archive::Block& block)
{
    const int result = loader->blockAdd(block);
    // The index is counted only after a refusal, so that adding pays nothing for the check.
    if (result == CDC_E72 && loader->getBlockCount() >= loader->getBlockLimit()
        && std::memcmp(block.tag, ArchiveCDCv1::kDeletedMark, sizeof(ArchiveCDCv1::kDeletedMark)) != 0)
        Internal::logMsg(LL_ERROR, kTextFull, name.c_str(), loader->getBlockLimit(), ArchiveCDCv1::kLimitMax);
    return result;
}

int Archive::blockAdd(Block& block) { return m_priv->addBlock(block); }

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

// Frees the buffer a load filled in and nulls data, which blockLoad requires before the same Block
// can be loaded again.
int Archive::blockLoadReleaseData(Block& block)
{
    Storage::freeBuffer(block.data);
    block.data = nullptr;
    return 0;
}

// Reads the whole file into one buffer and stores it as a single block tagged kTagFile; the buffer
// is freed once addBlock returns, whatever the result.
int Archive::blockAddFile(const string& path, eArchiveBlockStore mode)
{
    const string opened = Storage::slashes(path);
    const int fd = ::open(opened.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return AM_OPEN_FAILED;
    const int64_t size = Storage::fileSize(fd);
    // Empty files and files over UINT32_MAX bytes are refused, since a block length is 32 bits.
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
    const int result = m_priv->addBlock(block);
    Storage::freeBuffer(buffer);
    return result;
}

int Archive::secure(const unsigned char* key, unsigned keyLength) { return m_priv->loader->secure(key, keyLength); }

int Archive::unSecure() { return m_priv->loader->unSecure(); }

// ---------------------------------------------------------------------------------------------
// ArchiveMgr

Archive* ArchiveMgr::PIMPL::findByPath(const string& path) const
{
    // An id of 0 from checkName means no open archive has this path.
    const uint32_t id = checkName(path);
    return id == 0 ? nullptr : static_cast<Archive*>(find(id));
}

// Attaches a journal to the loader before loading. A damaged or foreign journal stops the open
// without touching the file; a pending change is rolled back only after the file loads as it was
// before it, and only with write access.
int ArchiveMgr::PIMPL::recover(
    const string& path, ArchiveCDC& loader, int fd, bool readOnly, const unsigned char* key, unsigned keyLength)
{
    auto* journal = new ArchiveJournal(path);
    journal->setDurable(durable);
    loader.attachJournal(journal);
    const ArchiveJournal::Found found = journal->inspect(fd, !readOnly);
    if (found == ArchiveJournal::Found::Damaged || found == ArchiveJournal::Found::Foreign) {
        Internal::logMsg(LL_ERROR, kTextJournalRefused, path.c_str(),
            found == ArchiveJournal::Found::Damaged ? kTextDamaged : kTextForeign, journal->path().c_str());
        return AM_JOURNAL_REFUSED;
    }
    const bool pending = found == ArchiveJournal::Found::Pending;
    if (pending && readOnly)
        Internal::logMsg(LL_WARNING, kTextJournalReadOnly, path.c_str());
    // The file is first read as it was before the change: the journal is applied only once that
    // state has passed the archive's own checks (its checksum, and the key of a secure one).
    const int loaded = loader.load(fd, key, keyLength);
    // The retry after setAside decides whose journal it is: if the file loads without it, the
    // journal is refused as foreign.
    if (loaded < 0 && pending) {
        // Sound as it stands but not as the journal would leave it: the journal is another file's.
        journal->setAside();
        if (loader.load(fd, key, keyLength) == 0) {
            Internal::logMsg(LL_ERROR, kTextJournalRefused, path.c_str(), kTextForeign, journal->path().c_str());
            return AM_JOURNAL_REFUSED;
        }
        Internal::logMsg(LL_ERROR, kTextJournalNotApplied, path.c_str());
    }
    // Reached with loaded < 0 only when no journal was pending or the retry also failed; the first
    // load's error code is returned.
    if (loaded < 0)
        return loaded;
    // A read-only open neither rolls back nor discards, so a pending journal stays for the next
    // writable open.
    if (readOnly)
        return 0;
    if (pending) {
        if (!journal->rollBack(fd)) {
            Internal::logMsg(LL_ERROR, kTextRollBackFailed, path.c_str(), errno);
            return AM_ROLLBACK_FAILED;
        }
        Internal::logMsg(LL_WARNING, kTextRolledBack, path.c_str());
    } else {
        journal->discard();
    }
    return 0;
}

ArchiveMgr::ArchiveMgr()
    : m_priv(new (std::nothrow) PIMPL())
{
    if (!m_priv)
        Internal::fatalError("Out of memory for ArchiveMgr allocation.");
}

// Reports how many archives are still open before the manager's storage is freed.
ArchiveMgr::~ArchiveMgr()
{
    m_priv->warnLeftOpen(kTextLeftOpen, int(m_priv->objects.size()), *this);
    delete m_priv;
}

// Copies 32 bytes into the key held by ArchiveCDCv1::cKeyAES; a null key leaves it unchanged.
// resetBlockKey copies kDefaultKeyAES back.
void ArchiveMgr::setBlockKey(const unsigned char key[32])
{
    if (key)
        std::memcpy(ArchiveCDCv1::cKeyAES.data(), key, ArchiveCDCv1::cKeyAES.size());
}

void ArchiveMgr::resetBlockKey() { ArchiveCDCv1::cKeyAES = ArchiveCDCv1::kDefaultKeyAES; }

// Returns the new archive's id or a negative AM_ code. The name gets ".cdc" if it lacks it, and an
// existing file is refused before anything is written.
int ArchiveMgr::create(const string& givenPath, unsigned limit)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    string path = Storage::slashes(givenPath);
    // A limit of 0 becomes kCreateLimitMin, and any value above kCreateLimitMax becomes
    // kCreateLimitMax.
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

    // Leftover copies from earlier crashed creates or defrags of this name are removed before a
    // new one is made.
    Storage::removeStaleTemporaries(path);
    // The new file is written under a temporary name and takes its own only when whole, so a crash
    // never leaves a half-made archive behind; a link, unlike a rename, fails on an existing file,
    // which keeps the create exclusive.
    string temp = path + kTextTempSuffix;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return errno == EACCES ? AM_OPEN_FAILED : AM_CREATE_FAILED;
    ::flock(fd, LOCK_EX | LOCK_NB); // in use: not a stale copy to remove
    auto* loader = new (std::nothrow) ArchiveCDCv1(limit);
    auto* archive = loader ? new (std::nothrow) Archive(id, path, loader) : nullptr;
    if (!archive) {
        delete loader;
        ::close(fd);
        Storage::removeFile(temp.c_str());
        return AM_CREATE_NO_MEMORY;
    }
    // In durable mode the contents are synced before the name is linked, so the final name points
    // only at synced data.
    if (loader->save(fd) < 0 || (m_priv->durable && !Storage::syncFile(fd))) {
        if (loader->getDescriptor() != fd)
            ::close(fd); // a failed save leaves the descriptor with the caller
        delete archive;
        Storage::removeFile(temp.c_str());
        return AM_SAVE_FAILED;
    }
    int linkError = Storage::linkFile(temp.c_str(), path.c_str()) ? 0 : errno;
    if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS) {
        // a file system without links: the name is claimed exclusively, then replaced in one step
        const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        linkError = claim < 0 ? errno : 0;
        if (claim >= 0) {
            ::close(claim);
            linkError = Storage::renameFile(temp.c_str(), path.c_str()) ? 0 : errno;
        }
    }
    // Whether linked or renamed, the temporary name is removed; after a link, the data stays
    // reachable under path.
    Storage::removeFile(temp.c_str());
    ::flock(fd, LOCK_UN);
    if (linkError != 0) {
        delete archive; // closes the descriptor
        return linkError == EEXIST ? AM_CREATE_RACE : linkError == EACCES ? AM_OPEN_FAILED : AM_CREATE_FAILED;
    }
    // The journal is built from the final path, so it is attached only once that name exists;
    // removeLeftover clears one left by an earlier file of this name.
    auto* journal = new ArchiveJournal(path);
    journal->setDurable(m_priv->durable);
    journal->removeLeftover();
    loader->attachJournal(journal);
    // Syncing the folder makes the new directory entry itself survive a crash.
    if (m_priv->durable)
        Storage::syncFolderOf(path.c_str());
    // On a failed store the just-created file is unlinked, so a failed create leaves no archive
    // behind.
    if (!m_priv->store(id, archive)) {
        delete archive; // closes the descriptor
        ::unlink(path.c_str());
        return AM_STORE_FAILED;
    }
    return int(id);
}

// An archive already open under the same path is shared: its share count rises and its id is
// returned without reopening the file.
int ArchiveMgr::load(const string& givenPath, const unsigned char* key, unsigned keyLength)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    const string path = Storage::loadPath(givenPath);
    if (Archive* open = m_priv->findByPath(path)) {
        // An open secure archive is shared only with its own key: sharing must not skip the key.
        ArchiveCDC& cdc = *open->impl().loader;
        if (!cdc.keyMatches(key, keyLength)) {
            Internal::logMsg(LL_ERROR, kTextWrongKey, path.c_str());
            // A key of valid length that does not match gives CDC_E72; a missing key or one of
            // invalid length gives CDC_E24.
            return key && keyLength >= ArchiveCDCv1::kKeyMin && keyLength <= ArchiveCDCv1::kKeyMax ? CDC_E72 : CDC_E24;
        }
        ++open->impl().shares;
        ++m_priv->sharedOpens;
        return int(open->getID());
    }

    bool readOnly = false;
    // Write access is tried first; only EACCES falls back to read-only, and any other failure ends
    // the open.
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
    // The first bytes must equal ArchiveCDCv1::kVersion exactly; it is the only loader, so any
    // other tag is an unknown version.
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
    // Only a writable open clears stale temporaries beside the file.
    if (!readOnly)
        Storage::removeStaleTemporaries(path);
    const int loaded = m_priv->recover(path, *loader, fd, readOnly, key, keyLength);
    if (loaded < 0) {
        Internal::logMsg(LL_ERROR, kTextNotLoaded, path.c_str());
        if (loader->getDescriptor() != fd)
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

// Checks the name with ".cdc" added, then opens it without a key if it exists, or creates it with
// the smallest limit.
int ArchiveMgr::loadOrCreate(const string& givenPath)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    string path = Storage::slashes(givenPath);
    if (!Storage::hasExtension(path, kTextCdcExtension))
        path += ".cdc";
    return Storage::fileExists(path) ? load(path, nullptr, 0) : create(path, 0);
}

// Id 0 closes every archive and counts all shared opens as closed. Otherwise a shared archive
// loses one share, and only the last close erases it.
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
    // An id of 0 looks up the manager's classCode rather than 0.
    const uint32_t key = id == 0 ? m_priv->classCode : uint32_t(id);
    return static_cast<Archive*>(m_priv->find(key));
}

int ArchiveMgr::getCount() const { return int(m_priv->objects.size()); }

int ArchiveMgr::setName(int, const string&) { return 0; }

// An archive open in this manager is refused with AM_DIRECTORY_FAILED; otherwise it is opened here
// without a key, copied compactly into a temporary file that replaces it, and closed again.
int ArchiveMgr::defrag(const string& givenPath, unsigned limit)
{
    if (givenPath.empty())
        return AM_EMPTY_PATH;
    const string path = Storage::loadPath(givenPath);
    if (m_priv->findByPath(path)) {
        Internal::logMsg(LL_WARNING, kTextDefragOpen, path.c_str());
        return AM_DIRECTORY_FAILED;
    }
    const int id = load(path, nullptr, 0); // rolls back an unfinished change, removes stale copies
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
    // The lock marks the copy as in use until it has replaced the file or been removed: an open of
    // the same file meanwhile (another process) must not take it for a stale one.
    const int held = ::dup(fd);
    if (held >= 0)
        ::flock(held, LOCK_EX | LOCK_NB);
    int result = get(id)->impl().loader->defrag(fd, limit); // closes fd
    // The archive is closed whatever the defrag result, before the copy replaces the file.
    close(id);
    if (result == 0) {
        // held is the only descriptor still open on the copy, so the sync goes through it before
        // the rename.
        if (held >= 0)
            Storage::syncFile(held);
        if (!Storage::renameFile(temp.c_str(), path.c_str())) {
            Internal::logMsg(LL_ERROR, kTextReplace, path.c_str(), errno);
            result = AM_REPLACE_FAILED;
        } else if (m_priv->durable) {
            Storage::syncFolderOf(path.c_str());
        }
    }
    // On any failure, including a failed rename, the copy is removed and the original stays as it
    // was.
    if (result != 0)
        Storage::removeFile(temp.c_str());
    if (held >= 0)
        ::close(held);
    return result;
}

// Applies to archives opened later and to the journal of every archive open now.
void ArchiveMgr::setDurable(bool durable)
{
    m_priv->durable = durable;
    for (const auto& entry : m_priv->objects) {
        if (ArchiveJournal* journal
            = entry.second ? static_cast<Archive*>(entry.second)->impl().loader->getJournal() : nullptr)
            journal->setDurable(durable);
    }
}

bool ArchiveMgr::isDurable() const { return m_priv->durable; }

// Uses the shared info writer with this manager's heading and its message for when no archive is
// open.
bool ArchiveMgr::info(int mode)
{
    static const ManagerInfoText text { "\n[Archive Manager] Info:\n", "- There is not any CDC opened.\n", false, true,
        true };
    return m_priv->writeInfo(mode, text);
}

} // namespace Tolvanex
