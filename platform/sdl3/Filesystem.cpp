// Paths and directories over POSIX: the program's folder, the user's preference folder, directory
// creation and listing, removal, path facts and recursive globbing.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>
#include "sdl3/NoThrow.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t kDirectoryMode = 0770;
// Preference folders hold one user's settings and saves: nobody else may list, plant or read them.
constexpr mode_t kPrefDirectoryMode = 0700;

// `path` without trailing separators, keeping a lone "/".
std::string withoutTrailingSlashes(const char* path)
{
    std::string clean = path;
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    return clean;
}

// Makes each missing level of `path` (no trailing separator) from the top with `mode`; levels that
// exist as directories keep their own modes. False, with SDL's error set, when a level cannot be made
// or a file stands where the folder should.
bool makeDirectories(const std::string& path, mode_t mode)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), mode) != 0 && errno != EEXIST)
            return SDL_SetError("Can't create directory %s: %s", level.c_str(), strerror(errno));
        if (slash == std::string::npos)
            break;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return SDL_SetError("Can't create directory %s: a file is in the way", path.c_str());
    return true;
}

SDL_Time toNs(const timespec& time) { return SDL_Time(time.tv_sec) * 1000000000LL + time.tv_nsec; }

char foldCase(char c, bool caseInsensitive)
{
    return caseInsensitive && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Wild-card match over a whole relative path: '*' is any run and '?' any one character, neither of
// them crossing a '/'. Backtracks only to the last '*' of the current path segment.
bool matches(const char* pattern, const char* text, bool caseInsensitive)
{
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    while (*text) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starText = text;
        } else if (*pattern == '?' && *text != '/') {
            ++pattern;
            ++text;
        } else if (*pattern && *pattern != '?'
            && foldCase(*pattern, caseInsensitive) == foldCase(*text, caseInsensitive)) {
            if (*text == '/')
                starPattern = nullptr; // a '*' before this '/' can no longer stretch
            ++pattern;
            ++text;
        } else if (starPattern && *starText != '/') {
            pattern = starPattern;
            text = ++starText;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Appends every entry below `directory` (recursively) whose path relative to the walk's root
// matches. Entries come in name order per directory so results are stable.
bool globWalk(const std::string& directory, const std::string& relative, const char* pattern, bool caseInsensitive,
    std::vector<std::string>& found)
{
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return SDL_SetError("Can't open directory %s: %s", directory.c_str(), strerror(errno));
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string entryRelative = relative.empty() ? name : relative + "/" + name;
        if (!pattern || matches(pattern, entryRelative.c_str(), caseInsensitive))
            found.push_back(entryRelative);
        const std::string full = directory == "/" ? "/" + name : directory + "/" + name;
        struct stat info;
        // Links to directories are not followed, so a link loop can't make the walk endless.
        if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            globWalk(full, entryRelative, pattern, caseInsensitive, found);
    }
    return true;
}

} // namespace

static const char* getBasePath(void)
{
    // Read once: the executable does not move while it runs.
    static const std::string s_basePath = [] {
        char buffer[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length <= 0)
            return std::string();
        std::string path(buffer, size_t(length));
        return path.substr(0, path.rfind('/') + 1);
    }();
    if (s_basePath.empty()) {
        SDL_SetError("Can't find the program's path");
        return nullptr;
    }
    return s_basePath.c_str();
}

const char* SDL_GetBasePath(void)
{
    return sdl3::noThrow(nullptr, getBasePath);
}

static char* getPrefPath(const char* org, const char* app)
{
    if (!app) {
        SDL_InvalidParamError("app");
        return nullptr;
    }
    if (!org)
        org = "";
    // An empty variable counts as unset, as the XDG base directory rules say.
    const char* dataHome = getenv("XDG_DATA_HOME");
    std::string path;
    if (dataHome && *dataHome) {
        path = withoutTrailingSlashes(dataHome);
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) {
            SDL_SetError("neither XDG_DATA_HOME nor HOME environment is set");
            return nullptr;
        }
        path = withoutTrailingSlashes(home);
        if (path != "/")
            path += '/';
        path += ".local/share";
    }
    if (path.back() != '/')
        path += '/';
    if (*org)
        path = path + org + '/';
    path = path + app + '/';

    if (!makeDirectories(withoutTrailingSlashes(path.c_str()), kPrefDirectoryMode))
        return nullptr;
    char* copy = SDL_strdup(path.c_str());
    if (!copy)
        SDL_OutOfMemory();
    return copy;
}

char* SDL_GetPrefPath(const char* org, const char* app)
{
    return sdl3::noThrow(nullptr, getPrefPath, org, app);
}

static char* getCurrentDirectory(void)
{
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof(buffer) - 1)) {
        SDL_SetError("Can't read the working directory: %s", strerror(errno));
        return nullptr;
    }
    std::string path = buffer;
    if (path.back() != '/')
        path += '/';
    return SDL_strdup(path.c_str());
}

char* SDL_GetCurrentDirectory(void)
{
    return sdl3::noThrow(nullptr, getCurrentDirectory);
}

static bool createDirectory(const char* path)
{
    if (!path || !*path)
        return SDL_InvalidParamError("path");
    return makeDirectories(withoutTrailingSlashes(path), kDirectoryMode);
}

bool SDL_CreateDirectory(const char* path)
{
    return sdl3::noThrow(false, createDirectory, path);
}

static bool enumerateDirectory(const char* path, SDL_EnumerateDirectoryCallback callback, void* userdata)
{
    if (!path || !*path)
        return SDL_InvalidParamError("path");
    if (!callback)
        return SDL_InvalidParamError("callback");
    DIR* dir = opendir(path);
    if (!dir)
        return SDL_SetError("Can't open directory %s: %s", path, strerror(errno));
    std::string dirname = withoutTrailingSlashes(path);
    if (dirname.back() != '/')
        dirname += '/';
    SDL_EnumerationResult result = SDL_ENUM_CONTINUE;
    while (result == SDL_ENUM_CONTINUE) {
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            result = callback(userdata, dirname.c_str(), entry->d_name);
    }
    closedir(dir);
    if (result == SDL_ENUM_FAILURE)
        return SDL_SetError("Directory walk stopped by its callback");
    return true;
}

bool SDL_EnumerateDirectory(const char* path, SDL_EnumerateDirectoryCallback callback, void* userdata)
{
    return sdl3::noThrow(false, enumerateDirectory, path, callback, userdata);
}

bool SDL_RemovePath(const char* path)
{
    if (!path || !*path)
        return SDL_InvalidParamError("path");
    if (remove(path) != 0) {
        if (errno == ENOENT)
            return true; // already gone
        return SDL_SetError("Can't remove %s: %s", path, strerror(errno));
    }
    return true;
}

bool SDL_RenamePath(const char* oldpath, const char* newpath)
{
    if (!oldpath || !*oldpath)
        return SDL_InvalidParamError("oldpath");
    if (!newpath || !*newpath)
        return SDL_InvalidParamError("newpath");
    if (rename(oldpath, newpath) != 0)
        return SDL_SetError("Can't rename %s to %s: %s", oldpath, newpath, strerror(errno));
    return true;
}

bool SDL_GetPathInfo(const char* path, SDL_PathInfo* info)
{
    SDL_PathInfo dummy;
    if (!info)
        info = &dummy;
    *info = SDL_PathInfo {};
    if (!path || !*path)
        return SDL_InvalidParamError("path");
    struct stat status;
    if (stat(path, &status) != 0)
        return SDL_SetError("Can't stat %s: %s", path, strerror(errno));
    if (S_ISREG(status.st_mode)) {
        info->type = SDL_PATHTYPE_FILE;
        info->size = Uint64(status.st_size);
    } else {
        info->type = S_ISDIR(status.st_mode) ? SDL_PATHTYPE_DIRECTORY : SDL_PATHTYPE_OTHER;
    }
    info->create_time = toNs(status.st_ctim);
    info->modify_time = toNs(status.st_mtim);
    info->access_time = toNs(status.st_atim);
    return true;
}

static char** globDirectory(const char* path, const char* pattern, SDL_GlobFlags flags, int* count)
{
    if (count)
        *count = 0;
    if (!path || !*path) {
        SDL_InvalidParamError("path");
        return nullptr;
    }
    std::vector<std::string> found;
    if (!globWalk(withoutTrailingSlashes(path), std::string(), pattern, (flags & SDL_GLOB_CASEINSENSITIVE) != 0, found))
        return nullptr;

    // One block: the pointer array (NULL-terminated), then the strings it points to.
    size_t bytes = (found.size() + 1) * sizeof(char*);
    for (const std::string& entry : found)
        bytes += entry.size() + 1;
    char** list = static_cast<char**>(SDL_malloc(bytes));
    if (!list) {
        SDL_OutOfMemory();
        return nullptr;
    }
    char* text = reinterpret_cast<char*>(list + found.size() + 1);
    for (size_t i = 0; i < found.size(); ++i) {
        list[i] = text;
        memcpy(text, found[i].c_str(), found[i].size() + 1);
        text += found[i].size() + 1;
    }
    list[found.size()] = nullptr;
    if (count)
        *count = int(found.size());
    return list;
}

char** SDL_GlobDirectory(const char* path, const char* pattern, SDL_GlobFlags flags, int* count)
{
    return sdl3::noThrow(nullptr, globDirectory, path, pattern, flags, count);
}
