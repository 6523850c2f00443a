// The timer: values before init, rates, the statistics windows and the clocks, on the manual clock.
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"

#include <PlatformTestHooks.h>
#include <gtest/gtest.h>

using namespace Tolvanex;
using TvzTest::countOf;
using TvzTest::HeadlessEngine;
using TvzTest::LogCapture;

namespace {

// Ten seconds on the manual clock before init, so the expected window positions show that the
// timer counts from init rather than from the clock's zero.
constexpr Uint64 kStartNs = 10ull * 1000000000ull; // SDL has been running for 10 s

// Without init every getter returns a sentinel (-1 for rates and time, 0 for counters), and both
// setRate and a TS_RESET init fail.
TEST(Timer, BeforeInit)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog());
    Timer& timer = engine.timer();
    EXPECT_EQ(timer.getLFR(), -1);
    EXPECT_EQ(timer.getRFR(), -1);
    EXPECT_EQ(timer.getAverageRFR(), -1.0f);
    EXPECT_EQ(timer.getTime(), -1.0f);
    EXPECT_EQ(timer.getCurrentLFR(), 0u);
    EXPECT_EQ(timer.getTicksNow(), 0u);
    EXPECT_EQ(timer.getHiResTime(), 0u);
    EXPECT_EQ(timer.incLF(), -1);
    EXPECT_EQ(timer.getLogicFrames(), 0u);
    EXPECT_FALSE(timer.setRate(60, 60));
    EXPECT_FALSE(timer.init(TS_RESET));
    EXPECT_EQ(timer.getLFR(), -1) << "TS_RESET must not start a timer";
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_EQ(timer.update(), -1);
    EXPECT_EQ(capture.afterBanner(), "[Timer] Warning: Timer is not initialized.\n") << "warned exactly once";
}

TEST(Timer, RatesAreClampedAndSeedTheStatistics)
{
    HeadlessEngine engine;
    Timer& timer = engine.timer();
    ASSERT_TRUE(timer.init(TS_INIT));
    // Right after init getTicks reads 1, and getTime reports that same tick in seconds as 0.001.
    EXPECT_EQ(timer.getTicks(), 1u);
    EXPECT_FLOAT_EQ(timer.getTime(), 0.001f);
    // Requests above the ceilings are clamped: 1000 render frames become 500 and 30000 logic
    // frames become 20000.
    ASSERT_TRUE(timer.setRate(1000, 30000));
    EXPECT_EQ(timer.getRFR(), 500);
    EXPECT_EQ(timer.getLFR(), 20000);
    // Setting a rate also fills the current and average statistics with it, so they read 60 and
    // 120 before any frame has been counted.
    ASSERT_TRUE(timer.setRate(60, 120));
    EXPECT_EQ(timer.getCurrentRFR(), 60u);
    EXPECT_FLOAT_EQ(timer.getAverageLFR(), 120.0f);
    // A reset keeps the rates but restarts the statistics; a new init clears the rates.
    ASSERT_TRUE(timer.init(TS_RESET));
    EXPECT_EQ(timer.getRFR(), 60);
    EXPECT_EQ(timer.getCurrentRFR(), 0u);
    EXPECT_EQ(timer.getAverageLFR(), 0.0f);
    ASSERT_TRUE(timer.init(TS_INIT));
    EXPECT_EQ(timer.getRFR(), 0);
    EXPECT_EQ(timer.getLFR(), 0);
}

TEST(Timer, StatisticWindows)
{
    HeadlessEngine engine;
    TvzPlatform::setClockNs(kStartNs);
    Timer& timer = engine.timer();
    ASSERT_TRUE(timer.init(TS_INIT));
    ASSERT_EQ(timer.update(), 0); // the windows start at 0, so both close at once
    int averageChanges[3] = {};
    int rateChange = 0;
    int changes = 0;
    float average = timer.getAverageLFR();
    // Update n advances the clock 100 ms and counts n logic frames, so 1 + 2 + ... + 11 = 66
    // frames and 1100 ms pass in all; only the eleventh update is past one second, where the rate
    // window first closes.
    for (int update = 1; update <= 11; ++update) {
        HeadlessEngine::advanceMs(100);
        for (int step = 0; step < update; ++step) // a growing count, so every new average differs
            timer.incLF();
        timer.incRF();
        timer.update();
        if (timer.getAverageLFR() != average && changes < 3)
            averageChanges[changes++] = update;
        average = timer.getAverageLFR();
        if (timer.getCurrentLFR() != 0 && rateChange == 0)
            rateChange = update;
    }
    // Averages after more than 250 ms, rate windows after more than 1000 ms.
    EXPECT_EQ(averageChanges[0], 3);
    EXPECT_EQ(averageChanges[1], 6);
    EXPECT_EQ(rateChange, 11);
    EXPECT_EQ(timer.getCurrentLFR(), 66u);
    EXPECT_EQ(timer.getLogicFrames(), 66u);
    // One render frame per 100 ms step gives 10 a second, written here as 9 / 0.9.
    EXPECT_NEAR(timer.getAverageRFR(), 9 / 0.9f, 1e-4);
}

TEST(Timer, HighResolutionClockStaysExactOverLongRuns)
{
    HeadlessEngine engine;
    Timer& timer = engine.timer();
    ASSERT_TRUE(timer.init(TS_INIT));
    Uint64 expected = 0;
    // Steps range from 1 ns to an hour, so the exact comparison would show any precision lost when
    // tiny and large amounts are added together.
    for (Uint64 step : { 1ull, 999999999ull, 20ull * 1000000000ull, 3600ull * 1000000000ull, 7ull }) {
        HeadlessEngine::advanceNs(step);
        expected += step;
        EXPECT_EQ(timer.getHiResTime(), expected);
    }
    // getTicksNow is the nanosecond total divided by a million and truncated to whole
    // milliseconds.
    EXPECT_EQ(timer.getTicksNow(), expected / 1000000);
}

TEST(Timer, InfoNamesUnlimitedRates)
{
    HeadlessEngine engine;
    LogCapture capture(engine.defaultLog());
    Timer& timer = engine.timer();
    // The first call runs before init and must print the not-initialized block; after setRate(0,
    // 0), a rate of 0 is printed as Unlimited.
    timer.info(-1);
    ASSERT_TRUE(timer.init(TS_INIT));
    timer.setRate(0, 0);
    timer.info(-1);
    const std::string text = capture.afterBanner();
    EXPECT_NE(text.find("\n[Timer Interface] Info:\n|  - Timer is not initialized.\n\n"), std::string::npos);
    EXPECT_NE(text.find("|  - Logic Frame Rate: Unlimited - Last second 0 - Average 0.00\n"), std::string::npos);
    EXPECT_NE(text.find("|  - Render Frame Rate: Unlimited - Last second 0 - Average 0.00\n"), std::string::npos);
    EXPECT_NE(text.find("|  - Microbenchmarks: 0\n"), std::string::npos);
}

} // namespace
