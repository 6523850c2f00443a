// Paths, directories and file system queries.
#pragma once
#include <SDL3/SDL_stdinc.h>

typedef enum SDL_PathType {
    SDL_PATHTYPE_NONE,
    SDL_PATHTYPE_FILE,
    SDL_PATHTYPE_DIRECTORY,
    SDL_PATHTYPE_OTHER
} SDL_PathType;

typedef struct SDL_PathInfo {
    SDL_PathType type;
    Uint64 size;
    SDL_Time create_time; // nanoseconds since 1970-01-01 UTC
    SDL_Time modify_time;
    SDL_Time access_time;
} SDL_PathInfo;

typedef Uint32 SDL_GlobFlags;
#define SDL_GLOB_CASEINSENSITIVE (1u << 0)

typedef enum SDL_EnumerationResult { SDL_ENUM_CONTINUE, SDL_ENUM_SUCCESS, SDL_ENUM_FAILURE } SDL_EnumerationResult;

typedef SDL_EnumerationResult(SDLCALL* SDL_EnumerateDirectoryCallback)(
    void* userdata, const char* dirname, const char* fname);

// The folder of the running program, ending in '/'; owned by the layer. NULL when unknown.
extern SDL_DECLSPEC const char* SDLCALL SDL_GetBasePath(void);
// The folder where this user's files of the application belong, made (with its parents, private to
// the user) when missing: $XDG_DATA_HOME/org/app/, else $HOME/.local/share/org/app/ (an empty org
// leaves its level out). Ends in '/'; from SDL_malloc, free it with SDL_free. NULL when app is NULL,
// neither variable is set, or the folder cannot be made.
extern SDL_DECLSPEC char* SDLCALL SDL_GetPrefPath(const char* org, const char* app);
// The working directory, ending in '/', from SDL_malloc; free it with SDL_free.
extern SDL_DECLSPEC char* SDLCALL SDL_GetCurrentDirectory(void);
// Creates the directory and any missing parents; true when it already exists as a directory.
extern SDL_DECLSPEC bool SDLCALL SDL_CreateDirectory(const char* path);
// Calls callback for each entry of path (not recursive, no "." or ".."), until it stops the walk.
extern SDL_DECLSPEC bool SDLCALL SDL_EnumerateDirectory(
    const char* path, SDL_EnumerateDirectoryCallback callback, void* userdata);
// Removes a file or an empty directory. A path that does not exist counts as removed.
extern SDL_DECLSPEC bool SDLCALL SDL_RemovePath(const char* path);
extern SDL_DECLSPEC bool SDLCALL SDL_RenamePath(const char* oldpath, const char* newpath);
// Fills info; for a missing path, returns false with info->type SDL_PATHTYPE_NONE.
extern SDL_DECLSPEC bool SDLCALL SDL_GetPathInfo(const char* path, SDL_PathInfo* info);
// Every entry below path (recursively) whose path relative to path matches pattern, where '*' and
// '?' never match '/'; a NULL pattern matches everything. The result is one SDL_malloc block holding
// the NULL-terminated pointer array and the strings: free it with a single SDL_free. count may be
// NULL.
extern SDL_DECLSPEC char** SDLCALL SDL_GlobDirectory(
    const char* path, const char* pattern, SDL_GlobFlags flags, int* count);
