// Threads over POSIX threads. A handle is freed by whoever comes last of SDL_WaitThread or
// SDL_DetachThread and the thread's own end.
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_thread.h>
#include "sdl3/NoThrow.h"

#include <atomic>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/resource.h>

struct SDL_Thread {
    pthread_t handle {};
    SDL_ThreadFunction fn = nullptr;
    void* data = nullptr;
    char* name = nullptr; // SDL_malloc'ed; null for an unnamed thread
    int status = 0;
    std::atomic<int> state { SDL_THREAD_ALIVE };
};

namespace {

constexpr size_t kSystemNameBytes = 16; // the kernel's limit, terminator included

void freeThread(SDL_Thread* thread)
{
    SDL_free(thread->name);
    delete thread;
}

void* runThread(void* argument)
{
    SDL_Thread* thread = static_cast<SDL_Thread*>(argument);
    if (thread->name) {
        char systemName[kSystemNameBytes];
        SDL_strlcpy(systemName, thread->name, sizeof(systemName));
        pthread_setname_np(pthread_self(), systemName);
    }
    // An exception must not leave the thread (it would end the process): the thread then answers -1.
    thread->status = sdl3::noThrow(-1, thread->fn, thread->data);
    int expected = SDL_THREAD_ALIVE;
    // Detached meanwhile: nobody will wait, so the thread cleans up after itself.
    if (!thread->state.compare_exchange_strong(expected, SDL_THREAD_COMPLETE, std::memory_order_acq_rel))
        freeThread(thread);
    return nullptr;
}

} // namespace

SDL_Thread* SDL_CreateThreadRuntime(
    SDL_ThreadFunction fn, const char* name, void* data, SDL_FunctionPointer, SDL_FunctionPointer)
{
    if (!fn) {
        SDL_InvalidParamError("fn");
        return nullptr;
    }
    SDL_Thread* thread = sdl3::noThrow(nullptr, [] { return new SDL_Thread; });
    if (!thread)
        return nullptr;
    thread->fn = fn;
    thread->data = data;
    if (name && !(thread->name = SDL_strdup(name))) {
        delete thread;
        SDL_OutOfMemory();
        return nullptr;
    }
    const int error = pthread_create(&thread->handle, nullptr, runThread, thread);
    if (error != 0) {
        freeThread(thread);
        SDL_SetError("Not enough resources to create thread: %s", strerror(error));
        return nullptr;
    }
    return thread;
}

const char* SDL_GetThreadName(SDL_Thread* thread)
{
    if (!thread) {
        SDL_InvalidParamError("thread");
        return nullptr;
    }
    return thread->name;
}

SDL_ThreadID SDL_GetCurrentThreadID(void) { return SDL_ThreadID(pthread_self()); }

SDL_ThreadID SDL_GetThreadID(SDL_Thread* thread)
{
    return thread ? SDL_ThreadID(thread->handle) : SDL_GetCurrentThreadID();
}

bool SDL_SetCurrentThreadPriority(SDL_ThreadPriority priority)
{
    // Unprivileged processes may only lower their priority, so raising is best effort.
    static constexpr int kNice[] = { 19, 0, -10, -20 };
    if (priority < SDL_THREAD_PRIORITY_LOW || priority > SDL_THREAD_PRIORITY_TIME_CRITICAL)
        return SDL_InvalidParamError("priority");
    if (setpriority(PRIO_PROCESS, 0, kNice[priority]) != 0 && priority == SDL_THREAD_PRIORITY_LOW)
        return SDL_SetError("setpriority() failed: %s", strerror(errno));
    return true;
}

void SDL_WaitThread(SDL_Thread* thread, int* status)
{
    if (!thread)
        return;
    if (thread->state.load(std::memory_order_acquire) == SDL_THREAD_DETACHED)
        return; // a detached thread has no handle left to wait on
    pthread_join(thread->handle, nullptr);
    if (status)
        *status = thread->status;
    freeThread(thread);
}

SDL_ThreadState SDL_GetThreadState(SDL_Thread* thread)
{
    if (!thread) {
        SDL_InvalidParamError("thread");
        return SDL_THREAD_UNKNOWN;
    }
    return SDL_ThreadState(thread->state.load(std::memory_order_acquire));
}

void SDL_DetachThread(SDL_Thread* thread)
{
    if (!thread)
        return;
    int expected = SDL_THREAD_ALIVE;
    if (thread->state.compare_exchange_strong(expected, SDL_THREAD_DETACHED, std::memory_order_acq_rel)) {
        pthread_detach(thread->handle);
    } else if (expected == SDL_THREAD_COMPLETE) {
        SDL_WaitThread(thread, nullptr); // already done: reap it now
    }
}
