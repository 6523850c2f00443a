// Threads.
#pragma once
#include <SDL3/SDL_stdinc.h>

// An opaque thread handle; ended by SDL_WaitThread or SDL_DetachThread.
typedef struct SDL_Thread SDL_Thread;
typedef Uint64 SDL_ThreadID;

typedef enum SDL_ThreadPriority {
    SDL_THREAD_PRIORITY_LOW,
    SDL_THREAD_PRIORITY_NORMAL,
    SDL_THREAD_PRIORITY_HIGH,
    SDL_THREAD_PRIORITY_TIME_CRITICAL
} SDL_ThreadPriority;

typedef enum SDL_ThreadState {
    SDL_THREAD_UNKNOWN,
    SDL_THREAD_ALIVE,
    SDL_THREAD_DETACHED,
    SDL_THREAD_COMPLETE
} SDL_ThreadState;

typedef int(SDLCALL* SDL_ThreadFunction)(void* data);

// The C runtime's thread begin and end functions: none are needed on this platform.
#define SDL_BeginThreadFunction NULL
#define SDL_EndThreadFunction NULL

// Starts fn(data) on a new thread called name (which may be NULL). The begin and end functions
// serve runtimes that need them and are ignored here.
extern SDL_DECLSPEC SDL_Thread* SDLCALL SDL_CreateThreadRuntime(SDL_ThreadFunction fn, const char* name, void* data,
    SDL_FunctionPointer pfnBeginThread, SDL_FunctionPointer pfnEndThread);
#define SDL_CreateThread(fn, name, data)                                                                               \
    SDL_CreateThreadRuntime((fn), (name), (data), (SDL_FunctionPointer)SDL_BeginThreadFunction,                        \
        (SDL_FunctionPointer)SDL_EndThreadFunction)

extern SDL_DECLSPEC const char* SDLCALL SDL_GetThreadName(SDL_Thread* thread);
extern SDL_DECLSPEC SDL_ThreadID SDLCALL SDL_GetCurrentThreadID(void);
// The id of thread, or of the calling thread when thread is NULL.
extern SDL_DECLSPEC SDL_ThreadID SDLCALL SDL_GetThreadID(SDL_Thread* thread);
extern SDL_DECLSPEC bool SDLCALL SDL_SetCurrentThreadPriority(SDL_ThreadPriority priority);
// Waits for thread to end, stores its return value in status (when not NULL) and frees the handle.
extern SDL_DECLSPEC void SDLCALL SDL_WaitThread(SDL_Thread* thread, int* status);
extern SDL_DECLSPEC SDL_ThreadState SDLCALL SDL_GetThreadState(SDL_Thread* thread);
// Lets thread run on without a handle; it frees itself when it ends.
extern SDL_DECLSPEC void SDLCALL SDL_DetachThread(SDL_Thread* thread);
