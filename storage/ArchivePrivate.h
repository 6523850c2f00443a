// What Archive and ArchiveMgr keep from games.
#pragma once
#include "Archive.h"
#include "core/ManagerPrivate.h"
#include "storage/ArchiveCDC.h"

namespace Tolvanex {

// Result codes of the archive manager and its archives (the loader's pass through unchanged).
enum eArchiveCode : int {
    AM_FILE_EXISTS = -56, // create: the file exists; load: the new id is already in the table
    AM_DIRECTORY_FAILED = -156, // create: directories not made; defrag: the file is open
    AM_UNKNOWN_VERSION = -192,
    AM_STORE_FAILED = -212,
    AM_EMPTY_PATH = -412, // also Archive::blockLoad: the block still holds data
    AM_CREATE_RACE = -568, // the file appeared between the existence test and the create
    AM_FILE_TOO_LARGE = -666, // blockAddFile: more than a block can hold (4 GiB - 1)
    AM_EMPTY_FILE = -667,
    AM_OPEN_FAILED = -668,
    AM_REPLACE_FAILED = -669, // defrag: the compacted copy could not take the file's place
    AM_JOURNAL_REFUSED = -670, // load: the journal beside the file is damaged or not its own
    AM_ROLLBACK_FAILED = -671, // load: an unfinished change could not be rolled back
    AM_CREATE_FAILED = -724,
    AM_SAVE_FAILED = -924,
    AM_SHORT_READ = -1180,
    AM_LOAD_NO_MEMORY = -1434,
    AM_CREATE_NO_MEMORY = -1435,
    AM_FILE_NO_MEMORY = -1436,
};

constexpr char kTagFile[] = "TVZ_FILE";

class Archive::PIMPL final : public PIMPL_O
{
public:
    PIMPL(uint32_t objectId, const string& path, ArchiveCDC* cdc)
        : PIMPL_O(objectId, path)
        , loader(cdc)
    {
    }
    ~PIMPL() override { delete loader; }

    // The loader's blockAdd; a refusal because every index entry is taken is said in the log.
    int addBlock(Archive::Block& block);

    ArchiveCDC* loader; // owns the file's descriptor, header and index
    int32_t shares = 0; // opens beyond the first; each needs its own close
};

class ArchiveMgr::PIMPL final : public PIMPL_M
{
public:
    PIMPL()
        : PIMPL_M(kArchiveClassCode)
    {
    }
    // The open archive whose name (path) equals `path`, or null.
    Archive* findByPath(const string& path) const;
    // Looks for a journal beside a just opened file and rolls back what it holds (or, read-only,
    // reads the file as it was before it). 0 or the code to refuse the open with.
    int recover(
        const string& path, ArchiveCDC& loader, int fd, bool readOnly, const unsigned char* key, unsigned keyLength);

    bool durable = false; // fsync at every commit point (see ArchiveMgr::setDurable)
};

namespace Storage {
// The path with every backslash turned into a slash.
string slashes(const string& path);
// True when the text after the last "." equals `ext` byte for byte.
bool hasExtension(const string& path, const char* ext);
// The file an XML document saved to `path` lands in: ".xml" is added unless the extension is
// "xml", "tsx" or "tmx".
string xmlFilePath(const string& path);
// True for an existing entry that is not a directory.
bool fileExists(const string& path);
// Creates the directories before the last "/" (mode 0700); true when they exist afterwards.
bool makeParentDirectories(const string& path);
// The file a path names for loading: as given, or with ".cdc" appended when only that exists
// (saving by a name without the extension writes that file).
string loadPath(const string& givenPath);
// Removes temporary copies the manager made beside `path` and left behind when a process died:
// only files named as it names them ("<path>.tmpXXXXXX"), owned by this user with mode 0600,
// holding the start of a CDC file or nothing, and not held by a running defragmentation.
void removeStaleTemporaries(const string& path);
} // namespace Storage

} // namespace Tolvanex
