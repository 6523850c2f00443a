/*
 * Tests the SDL thread wrapper: creating a thread with or without a name, getting the function's
 * return value through SDL_WaitThread, polling its state, detaching it, and refusing a null
 * function. Each test shares a Work record with runWork on the new thread. runWork records its
 * thread id and system name, spins until release is set, then sets done and returns result. A test
 * that never sets release would hang, because the thread never finishes.
 */
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string.h>

namespace {

struct Work {
    std::atomic<bool> release { false };
    std::atomic<bool> done { false };
    SDL_ThreadID ranOn = 0;
    // Sixteen bytes is the Linux limit for a thread name, including the terminator, so
    // "NetTCPServer" fits whole.
    char systemName[16] = {};
    int result = 0;
};

int SDLCALL runWork(void* data)
{
    Work& work = *static_cast<Work*>(data);
    work.ranOn = SDL_GetCurrentThreadID();
    pthread_getname_np(pthread_self(), work.systemName, sizeof(work.systemName));
    while (!work.release.load())
        sched_yield();
    work.done.store(true);
    return work.result;
}

TEST(PlatformThread, RunsNamedAndReturnsItsStatus)
{
    Work work;
    work.result = -31;
    // Setting release before the thread starts lets runWork return as soon as it has recorded its
    // id and name.
    work.release = true;
    SDL_Thread* thread = SDL_CreateThread(runWork, "NetTCPServer", &work);
    ASSERT_NE(thread, nullptr) << SDL_GetError();
    EXPECT_STREQ(SDL_GetThreadName(thread), "NetTCPServer");
    const SDL_ThreadID id = SDL_GetThreadID(thread);
    int status = 0;
    SDL_WaitThread(thread, &status);
    EXPECT_EQ(status, -31);
    EXPECT_TRUE(work.done);
    EXPECT_EQ(work.ranOn, id);
    // The work must have run on a thread other than the one running the test.
    EXPECT_NE(work.ranOn, SDL_GetCurrentThreadID());
    EXPECT_STREQ(work.systemName, "NetTCPServer");
}

TEST(PlatformThread, StateAndDetach)
{
    Work work;
    SDL_Thread* thread = SDL_CreateThreadRuntime(runWork, nullptr, &work, nullptr, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(SDL_GetThreadName(thread), nullptr);
    EXPECT_EQ(SDL_GetThreadState(thread), SDL_THREAD_ALIVE);
    work.release = true;
    while (SDL_GetThreadState(thread) != SDL_THREAD_COMPLETE)
        sched_yield();
    SDL_WaitThread(thread, nullptr); // a null status is allowed

    // detached while running: the thread frees itself (ASan reports a leak otherwise)
    Work detached;
    thread = SDL_CreateThread(runWork, "detached", &detached);
    ASSERT_NE(thread, nullptr);
    SDL_DetachThread(thread);
    detached.release = true;
    // The test waits for done before returning because detached lives on this stack and the
    // detached thread writes to it until just before it returns.
    while (!detached.done)
        sched_yield();
}

TEST(PlatformThread, RefusesANullFunction)
{
    SDL_ClearError();
    EXPECT_EQ(SDL_CreateThread(nullptr, "none", nullptr), nullptr);
    EXPECT_STRNE(SDL_GetError(), "");
    SDL_WaitThread(nullptr, nullptr); // harmless
    SDL_DetachThread(nullptr);
}

} // namespace
