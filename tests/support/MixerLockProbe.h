// A thread that takes a mixer's lock over and over, as a device's thread does once a period, and keeps
// the longest it had to wait for it. Header-only: the platform layer's tests and the benchmarks use it.
#pragma once
#include <SDL3_mixer/SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace TvzTest {

class LockProbe
{
public:
    explicit LockProbe(MIX_Mixer* mixer)
        : m_thread([this, mixer] {
            while (!m_stop.load()) {
                const auto asked = std::chrono::steady_clock::now();
                MIX_LockMixer(mixer);
                const auto waited = std::chrono::steady_clock::now() - asked;
                MIX_UnlockMixer(mixer);
                m_longestMs = std::max(m_longestMs, std::chrono::duration<double, std::milli>(waited).count());
                m_started = true;
                std::this_thread::yield(); // the other threads get the lock between rounds
            }
        })
    {
        while (!m_started.load()) // what comes next is measured from the probe's first round on
            std::this_thread::yield();
    }
    ~LockProbe()
    {
        if (m_thread.joinable())
            longestMs();
    }
    LockProbe(const LockProbe&) = delete;
    LockProbe& operator=(const LockProbe&) = delete;

    // Ends the probe; the longest wait in milliseconds.
    double longestMs()
    {
        m_stop = true;
        m_thread.join();
        return m_longestMs;
    }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_started { false };
    double m_longestMs = 0; // the probe's thread writes it until it is joined
    std::thread m_thread;
};

} // namespace TvzTest
