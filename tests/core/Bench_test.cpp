// The micro-benchmarks: runs timed on the settable clock, statistics, formatting and the HTML report.
#include "Timer.h"
#include "core/TimerBenchPrivate.h"
#include "support/HeadlessEngine.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <PlatformTestHooks.h>
#include <SDL3/SDL_timer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Tolvanex;
namespace fs = std::filesystem;

namespace {

// Tests the benchmark part of Timer: id handling, start and stop pairs, the statistics of the
// samples, value formatting, report file names, the HTML report and what gets logged. ManualClock
// switches the platform clock to a settable one, and run() advances it by an exact number of
// milliseconds between a start and a stop, so every sample is a known value. InFolder changes the
// working directory for the life of a scope, because the report is written to the current folder;
// reports, rowsOf, fits, contains and count then read the page back. A ManualClock must exist
// before any run(); it may be made after benchCreate. Some tests call the private helpers from
// TimerBenchPrivate.h directly.
struct ManualClock {
    ManualClock()
    {
        TvzPlatform::setManualClock(true);
        TvzPlatform::setClockNs(1000 * SDL_NS_PER_SECOND);
    }
    // Turns the settable clock off again, so tests that follow run on the real clock.
    ~ManualClock() { TvzPlatform::setManualClock(false); }
};

class InFolder
{
public:
    // m_back is filled before the body changes the folder, so the destructor can always return to
    // the folder that was current when the scope began.
    explicit InFolder(const fs::path& dir) : m_back(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(m_back); }

private:
    fs::path m_back;
};

// One run of `ms` milliseconds on the manual clock.
void run(Timer& timer, int id, double ms, unsigned long long operations = 0)
{
    // A failed ASSERT here leaves only this helper, not the calling test, so the next steps of the
    // test still run.
    ASSERT_TRUE(timer.benchStart(id));
    // Milliseconds become nanoseconds: 1.5 ms advances the clock by 1,500,000 ns. That is exactly
    // the span between the start and the stop.
    TvzPlatform::advanceClockNs(Uint64(ms * 1e6));
    ASSERT_TRUE(timer.benchStop(id, operations));
}

std::vector<fs::path> reports(const fs::path& dir)
{
    std::vector<fs::path> found;
    // Only the folder's own entries are listed, not subfolders. rfind with position 0 can only
    // match at the start, so this is a prefix test for the report name.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("Microbench_", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// The table rows of a report page, one string per row.
std::vector<std::string> rowsOf(const std::string& page)
{
    std::vector<std::string> rows;
    // Header rows use <th>, so only data rows start with "<tr><td>". Each row is cut up to and
    // including its "</tr>" (5 characters). The search goes on from at + 1, so each row is found
    // once.
    for (size_t at = page.find("<tr><td>"); at != std::string::npos; at = page.find("<tr><td>", at + 1))
        rows.push_back(page.substr(at, page.find("</tr>", at) + 5 - at));
    return rows;
}

// Whether `text` at `at` reads as `shape`, where "#" stands for any decimal digit.
bool fits(const std::string& text, size_t at, const std::string& shape)
{
    // Checked first so that text[at + n] below stays in range. A shape that runs past the end
    // never fits.
    if (at + shape.size() > text.size())
        return false;
    for (size_t n = 0; n < shape.size(); ++n) {
        const char c = text[at + n];
        if (shape[n] == '#' ? (c < '0' || c > '9') : c != shape[n])
            return false;
    }
    return true;
}

bool contains(const std::string& text, const std::string& shape)
{
    // Tries the shape at every offset, so "####-##-##" matches a date anywhere in the page.
    for (size_t at = 0; at < text.size(); ++at)
        if (fits(text, at, shape))
            return true;
    return false;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The next search starts after the whole match, so matches that overlap count once: "aaa"
    // holds "aa" once.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Ids count up from 1 and are never handed out again, even after a close.
TEST(Bench, IdsAreNeverReusedAndNamesAreUnique)
{
    Timer timer;
    const int first = timer.benchCreate("sort", 0, "ms", Timer::BM_LATENCY);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(timer.benchCreate("hash", 0, "ms", Timer::BM_LATENCY), 2);
    // The open benchmark's id comes back and its first unit and metric stay.
    EXPECT_EQ(timer.benchCreate("sort", 10, "ops", Timer::BM_THROUGHPUT), first);
    // The clock is needed only from the first run on, so it can follow the creates.
    ManualClock clock;
    run(timer, first, 2.0, 1000);
    Timer::Stats stats;
    ASSERT_TRUE(timer.benchStats(first, stats));
    // As throughput, 1000 operations in 2 ms would read 500,000 per second. The average of 2.0
    // shows the first latency setting was kept.
    EXPECT_NEAR(stats.average, 2.0, 1e-12); // still milliseconds, not operations per second

    EXPECT_TRUE(timer.benchClose(2));
    EXPECT_FALSE(timer.benchClose(2));
    // An id of -1 closes every benchmark still open: afterwards `first` can no longer start.
    EXPECT_TRUE(timer.benchClose(-1));
    EXPECT_FALSE(timer.benchStart(first));
    // Ids 1 and 2 are both closed, yet the same name gets the next new id, 3.
    EXPECT_EQ(timer.benchCreate("sort", 0, "ms", Timer::BM_LATENCY), 3);
}

TEST(Bench, RunsNeedAnOpenRunAndAKnownId)
{
    ManualClock clock;
    Timer timer;
    const int id = timer.benchCreate("once", 4, "ms", Timer::BM_LATENCY);
    EXPECT_FALSE(timer.benchStop(id, 0)); // never started
    EXPECT_FALSE(timer.benchStart(99));
    EXPECT_FALSE(timer.benchStop(99, 0));
    Timer::Stats untouched;
    untouched.average = 123;
    // Without samples benchStats fails and leaves the caller's struct as it was: 123 survives.
    EXPECT_FALSE(timer.benchStats(id, untouched)); // no samples
    EXPECT_EQ(untouched.average, 123);
    EXPECT_FALSE(timer.benchStats(99, untouched));

    run(timer, id, 1.5);
    EXPECT_FALSE(timer.benchStop(id, 0)); // the second stop stores nothing
    Timer::Stats stats;
    ASSERT_TRUE(timer.benchStats(id, stats));
    EXPECT_EQ(stats.runs, 1u);
    EXPECT_NEAR(stats.average, 1.5, 1e-12);
    EXPECT_NEAR(stats.median, 1.5, 1e-12);
    // A single sample gives a variance of zero rather than a division by zero in the n - 1 form.
    EXPECT_EQ(stats.variance, 0.0);
    EXPECT_EQ(stats.stdDev, 0.0);
    EXPECT_EQ(stats.range, 0.0);
}

TEST(Bench, StatisticsOfFixedSamples)
{
    ManualClock clock;
    Timer timer;
    struct Case {
        const char* label;
        std::vector<double> ms;
        double average, median, variance, fastest, slowest;
    };
    // The variance divides by n - 1. For {4,1,3,2}: mean 2.5, squared deviations
    // 2.25+2.25+0.25+0.25 = 5, so 5/3. For {5,1,4,2,3}: 4+4+1+1+0 = 10, so 10/4 = 2.5. For
    // {10,30}: 100+100 = 200, over 1. Samples go in unsorted, yet the even-count median is the
    // mean of the two middle values, (2+3)/2 = 2.5.
    const Case cases[] = {
        { "even count", { 4, 1, 3, 2 }, 2.5, 2.5, 5.0 / 3.0, 1, 4 },
        { "odd count", { 5, 1, 4, 2, 3 }, 3, 3, 2.5, 1, 5 },
        { "two", { 10, 30 }, 20, 20, 200, 10, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int id = timer.benchCreate(c.label, int(c.ms.size()), "ms", Timer::BM_LATENCY);
        for (double ms : c.ms)
            run(timer, id, ms);
        Timer::Stats s;
        ASSERT_TRUE(timer.benchStats(id, s));
        EXPECT_EQ(s.runs, c.ms.size());
        EXPECT_NEAR(s.average, c.average, 1e-9);
        EXPECT_NEAR(s.median, c.median, 1e-9);
        EXPECT_NEAR(s.variance, c.variance, 1e-9);
        EXPECT_NEAR(s.stdDev, std::sqrt(c.variance), 1e-9);
        EXPECT_NEAR(s.fastest, c.fastest, 1e-9);
        EXPECT_NEAR(s.slowest, c.slowest, 1e-9);
        EXPECT_NEAR(s.range, c.slowest - c.fastest, 1e-9);
    }
}

TEST(Bench, AverageOfManySamplesStaysExact)
{
    // Builds the private benchmark record directly and fills it with a million samples, without a
    // Timer or a clock. 0.1 has no exact binary form, so every addition rounds.
    Timer::PIMPL::Bench bench;
    bench.samples.assign(1000000, 0.1);
    ASSERT_TRUE(computeBenchStats(bench));
    // A plain running sum drifts to 100000.0000013 here; the compensated one stays within a step.
    EXPECT_NEAR(bench.average, 0.1, 1e-15);
    // Every sample equals the mean, so any variance above rounding would come from the mean itself
    // being off.
    EXPECT_NEAR(bench.variance, 0.0, 1e-20);
}

TEST(Bench, ThroughputSamplesAndValueFormatting)
{
    ManualClock clock;
    Timer timer;
    const int id = timer.benchCreate("ops", 2, "op/s", Timer::BM_THROUGHPUT);
    // Throughput samples are operations per second: 5000 operations in 2 ms give 5000 / 0.002 =
    // 2,500,000.
    run(timer, id, 2.0, 5000);
    // The zero span is taken as 1 µs: 5000 / 1e-6 = 5,000,000,000.
    run(timer, id, 0.0, 5000); // floored at one microsecond
    Timer::Stats s;
    ASSERT_TRUE(timer.benchStats(id, s));
    // fastest holds the smallest sample and slowest the largest, whatever the metric. Here the 2
    // ms run gives the smaller value.
    EXPECT_NEAR(s.fastest, 2500000.0, 1e-3);
    EXPECT_NEAR(s.slowest, 5000000000.0, 1.0);

    struct Case {
        double value;
        Timer::eBenchMetric metric;
        const char* text;
    };
    // Throughput from 1,000,000 up is divided by a million with two decimals and " M", and from
    // 1000 up by a thousand with " K". Below that it gets two plain decimals. Latency always
    // prints six decimals. 1234.5678912 rounds to 1234.567891, and 1000000 shows the M step
    // includes its bound.
    const Case cases[] = {
        { 2500000.0, Timer::BM_THROUGHPUT, "2.50 M" }, { 1000000.0, Timer::BM_THROUGHPUT, "1.00 M" },
        { 1500.0, Timer::BM_THROUGHPUT, "1.50 K" },    { 999.0, Timer::BM_THROUGHPUT, "999.00" },
        { 0.5, Timer::BM_LATENCY, "0.500000" },        { 1234.5678912, Timer::BM_LATENCY, "1234.567891" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatBenchValue(c.value, c.metric), c.text) << c.value;
}

TEST(Bench, ReportFileNamesKeepLettersDigitsAndBlanks)
{
    std::tm when {};
    when.tm_year = 2026 - 1900;
    // tm_mon counts from zero, so 2 is March and prints as 03. tm_year counts from 1900.
    when.tm_mon = 2;
    when.tm_mday = 2;
    when.tm_hour = 14;
    when.tm_min = 3;
    when.tm_sec = 7;
    // Blanks become underscores and other characters are dropped: "Sort test (fast)" gives
    // "Sort_test_fast". A name with nothing left falls back to "Report". Dots and slashes go too,
    // so a path-like name cannot point outside the folder. The stamp is year, month, day, then
    // hour, minute, second.
    EXPECT_EQ(benchReportFileName("Sort test (fast)", when), "Microbench_Sort_test_fast_20260302_140307.html");
    EXPECT_EQ(benchReportFileName("!?-.", when), "Microbench_Report_20260302_140307.html");
    EXPECT_EQ(benchReportFileName("../../etc/x", when), "Microbench_etcx_20260302_140307.html");
}

TEST(Bench, ReportTemplateGetsAWorstStyleOnlyWhenItHasNone)
{
    struct Case {
        const char* label;
        std::string page;
        std::string expected;
    };
    const std::string worst = "\n\n.worst {\n    color: #dc2626;\n    font-weight: 600;\n}";
    // The worst rule goes right after the closing brace of the first .best rule, with a blank line
    // before it. Nothing changes if a .worst rule is already there, if there is no .best rule, or
    // if that rule is never closed.
    const Case cases[] = {
        { "added after the best rule", "a {}\n.best {\n color: green;\n}\n.c {}",
            "a {}\n.best {\n color: green;\n}" + worst + "\n.c {}" },
        { "kept when present", ".best { x }\n.worst { y }", ".best { x }\n.worst { y }" },
        { "nothing to follow", "body { }", "body { }" },
        { "best rule never closed", ".best { x", ".best { x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(withWorstStyle(string(c.page.c_str())).c_str()), c.expected) << c.label;
}

// Three latency benchmarks: the baseline, a faster one and a slower one.
struct LatencyTrio {
    Timer timer;
    int base, fast, slow;
    // The runs use the settable clock, so a ManualClock must already be alive. Samples: base
    // {2,4}, fast {1,2}, slow {5,7}, giving averages 3, 1.5 and 6 and standard deviations √2, √0.5
    // and √2.
    LatencyTrio(const char* slowName = "slow")
    {
        base = timer.benchCreate("base", 2, "ms", Timer::BM_LATENCY);
        fast = timer.benchCreate("fast", 2, "ms", Timer::BM_LATENCY);
        slow = timer.benchCreate(slowName, 2, "ms", Timer::BM_LATENCY);
        for (double ms : { 2.0, 4.0 })
            run(timer, base, ms);
        for (double ms : { 1.0, 2.0 })
            run(timer, fast, ms);
        for (double ms : { 5.0, 7.0 })
            run(timer, slow, ms);
    }
};

TEST(Bench, HtmlReportFillsEveryPlaceholderAndMarksCells)
{
    ManualClock clock;
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    LatencyTrio trio;
    // 777 was never created. It is skipped, and the report is still written for the other three.
    const vector<int> ids = { trio.base, 777, trio.fast, trio.slow };
    ASSERT_TRUE(trio.timer.benchInfoEx(ids, "Sort test (fast)"));

    const auto files = reports(temp.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string fileName = files[0].filename().string();
    // 46 is the length of the shape: the prefix and name take 26 characters, the date 8, the
    // underscore 1, the time 6 and ".html" 5.
    EXPECT_TRUE(fileName.size() == 46 && fits(fileName, 0, "Microbench_Sort_test_fast_########_######.html"))
        << fileName;
    const std::string page = TvzTest::readFile(files[0].string());
    EXPECT_EQ(page.find("{{"), std::string::npos);
    EXPECT_EQ(page.find("}}"), std::string::npos);
    EXPECT_NE(page.find("<title>Sort test (fast) Microbench Report</title>"), std::string::npos);
    EXPECT_NE(page.find("(Lower is better)"), std::string::npos);
    EXPECT_NE(page.find("<th>Average (ms)</th>"), std::string::npos);
    EXPECT_NE(page.find("src=\"https://code.highcharts.com/highcharts.js\""), std::string::npos);
    // The first id is the baseline and is labelled as such in the chart data.
    EXPECT_NE(page.find("names: [\"base (baseline)\", \"fast\", \"slow\"]"), std::string::npos);
    EXPECT_NE(page.find("average: [3, 1.5, 6]"), std::string::npos);
    // Chart numbers are written with six significant digits, so 1.41421356 becomes 1.41421 and 3.0
    // becomes 3.
    EXPECT_NE(page.find("stddev: [1.41421, 0.707107, 1.41421]"), std::string::npos);
    EXPECT_TRUE(contains(page, "<span class=\"bar\">|</span>####-##-## ##:##:##<"));
    EXPECT_NE(page.find("\r\n"), std::string::npos); // the template's bytes, line ends included

    const auto rows = rowsOf(page);
    ASSERT_EQ(rows.size(), 3u); // the unknown id is skipped
    // The columns are name, fastest, slowest, average, median, standard deviation, and the change
    // of the average against the baseline. Lower is better here, so fast takes best in each value
    // column. Its change is (1.5 - 3) / 3 = -50%, and slow's is (6 - 3) / 3 = +100%. base and slow
    // tie on the deviation.
    EXPECT_EQ(rows[0],
        "<tr><td>base (baseline)</td><td>2.000000</td><td>4.000000</td><td>3.000000</td><td>3.000000</td>"
        "<td class='worst'>1.414214</td><td>0.00%</td></tr>"); // a tie for the worst goes to the first
    EXPECT_EQ(rows[1],
        "<tr><td>fast</td><td class='best'>1.000000</td><td class='best'>2.000000</td><td class='best'>1.500000</td>"
        "<td class='best'>1.500000</td><td class='best'>0.707107</td><td class='best'>-50.00%</td></tr>");
    EXPECT_EQ(rows[2],
        "<tr><td>slow</td><td class='worst'>5.000000</td><td class='worst'>7.000000</td>"
        "<td class='worst'>6.000000</td><td class='worst'>6.000000</td><td>1.414214</td>"
        "<td class='worst'>100.00%</td></tr>");
}

TEST(Bench, HtmlReportEscapesNamesTitleAndUnit)
{
    ManualClock clock;
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    // Holds a script end tag, a tag, both quote kinds, an ampersand and a backslash.
    const char* nasty = "x</script><b>\"q'&\\";
    LatencyTrio trio(nasty);
    const size_t templateScripts = count(
        std::string(reinterpret_cast<const char*>(timer_microbench_template), timer_microbench_template_size),
        "</script>");
    ASSERT_TRUE(trio.timer.benchInfoEx({ trio.base, trio.slow }, "<i>T</i> {{TABLE_ROWS}}"));

    const auto files = reports(temp.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string page = TvzTest::readFile(files[0].string());
    // The page has no more "</script>" than the template, so the name did not close a script
    // block.
    EXPECT_EQ(count(page, "</script>"), templateScripts);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    // In the table as HTML text, in the chart data as a script string.
    EXPECT_NE(page.find("<td>x&lt;/script&gt;&lt;b&gt;&quot;q&#39;&amp;\\</td>"), std::string::npos);
    EXPECT_NE(page.find(R"("x\u003c/script\u003e\u003cb\u003e\"q\u0027\u0026\\")"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;i&gt;T&lt;/i&gt; {{TABLE_ROWS}}</h1>"), std::string::npos);
    EXPECT_EQ(rowsOf(page).size(), 2u); // placeholder text in the title is not expanded
}

TEST(Bench, HtmlReportMarksNothingBestWhenNoneBeatsTheBaseline)
{
    ManualClock clock;
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    Timer timer;
    const int base = timer.benchCreate("base", 0, "ms", Timer::BM_LATENCY);
    const int slower = timer.benchCreate("slower", 0, "ms", Timer::BM_LATENCY);
    const int slowest = timer.benchCreate("slowest", 0, "ms", Timer::BM_LATENCY);
    run(timer, base, 1.0);
    run(timer, slower, 2.0);
    run(timer, slowest, 3.0);
    ASSERT_TRUE(timer.benchInfoEx({ base, slower, slowest }, "all slower"));
    const auto rows = rowsOf(TvzTest::readFile(reports(temp.path()).at(0).string()));
    ASSERT_EQ(rows.size(), 3u);
    // Change against the baseline average of 1: (2 - 1) / 1 = 100% and (3 - 1) / 1 = 200%.
    EXPECT_NE(rows[1].find("<td class='worst'>100.00%</td>"), std::string::npos);
    EXPECT_NE(rows[2].find("<td class='worst'>200.00%</td>"), std::string::npos);
    for (const auto& row : rows) // no delta cell is marked best
        EXPECT_NE(row.substr(row.rfind("<td")).rfind("<td class='best'>", 0), 0u) << row;

    // One benchmark alone: every value cell is the best, the delta reads 0.00%.
    fs::remove(reports(temp.path()).at(0));
    ASSERT_TRUE(timer.benchInfoEx(base, "alone"));
    const auto single = rowsOf(TvzTest::readFile(reports(temp.path()).at(0).string()));
    ASSERT_EQ(single.size(), 1u);
    // All five value cells are the best. The baseline's own change of 0.00% stays unmarked.
    EXPECT_EQ(count(single[0], "<td class='best'>"), 5u);
    EXPECT_NE(single[0].find("<td>0.00%</td>"), std::string::npos);
}

TEST(Bench, HtmlReportThroughputUsesTheBaselinesSettings)
{
    ManualClock clock;
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    Timer timer;
    const int base = timer.benchCreate("base", 0, "op/s", Timer::BM_THROUGHPUT);
    const int better = timer.benchCreate("better", 0, "op/s", Timer::BM_THROUGHPUT);
    const int other = timer.benchCreate("latency one", 0, "ms", Timer::BM_LATENCY);
    // 1000 operations in 1 ms is 1,000,000 per second, and 3000 is 3,000,000.
    run(timer, base, 1.0, 1000);   // 1 M/s
    run(timer, better, 1.0, 3000); // 3 M/s
    run(timer, other, 4.0);
    ASSERT_TRUE(timer.benchSetChartScript("charts/local.js?v=1&x=2"));
    // An empty script source is refused.
    EXPECT_FALSE(timer.benchSetChartScript(""));
    ASSERT_TRUE(timer.benchInfoEx({ base, better, other }, "tp"));
    const std::string page = TvzTest::readFile(reports(temp.path()).at(0).string());
    EXPECT_NE(page.find("(Higher is better)"), std::string::npos);
    EXPECT_NE(page.find("<th>Average (op/s)</th>"), std::string::npos);
    // The & in the script URL is written as &amp; inside the attribute.
    EXPECT_NE(page.find("src=\"charts/local.js?v=1&amp;x=2\""), std::string::npos);
    const auto rows = rowsOf(page);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[1].find("<td class='best'>3.00 M</td>"), std::string::npos);
    // With higher as better, the change is (3 - 1) / 1 = 200%, marked best.
    EXPECT_NE(rows[1].find("<td class='best'>200.00%</td>"), std::string::npos);
    // The latency benchmark is judged by the baseline's settings. Its 4 ms average prints as a
    // plain throughput number, and as the lowest value under higher-is-better it is marked worst.
    EXPECT_NE(rows[2].find("<td class='worst'>4.00</td>"), std::string::npos); // ms printed as the baseline's kind
    // Puts back the chart URL the first report test finds.
    EXPECT_TRUE(timer.benchSetChartScript("https://code.highcharts.com/highcharts.js"));
}

TEST(Bench, HtmlReportRefusesWithoutKnownBenchmarks)
{
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    Timer timer;
    // An empty list and a list of only unknown ids both fail, and neither leaves a file behind.
    EXPECT_FALSE(timer.benchInfoEx(vector<int> {}, "none"));
    EXPECT_FALSE(timer.benchInfoEx({ 5, 6 }, "unknown"));
    EXPECT_TRUE(reports(temp.path()).empty());

    // A benchmark without samples still makes a page, with zeros.
    const int empty = timer.benchCreate("empty", 0, "ms", Timer::BM_LATENCY);
    ASSERT_TRUE(timer.benchInfoEx(empty, "zeros"));
    const std::string page = TvzTest::readFile(reports(temp.path()).at(0).string());
    // A benchmark that was never run still gives a page, with 0 as its average.
    EXPECT_NE(page.find("average: [0]"), std::string::npos);

    // A folder that cannot take the file.
    fs::create_directory("ro");
    // Read and enter only, so a new file cannot be made there by anyone but a user who ignores
    // permissions.
    fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
    // When the check still allows writing, the refusal cannot be tested and is skipped.
    if (::access("ro", W_OK) != 0) { // root writes anyway
        InFolder readOnly(temp.path() / "ro");
        EXPECT_FALSE(timer.benchInfoEx(empty, "zeros"));
    }
    // Gives back write access so the temporary folder can remove its contents.
    fs::permissions("ro", fs::perms::owner_all);
}

// ---- What the benchmarks write to the default log --------------------------------------------------

TEST(BenchLog, InfoWritesTheStatisticsOfTheFirstComputation)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::LogCapture capture(engine.defaultLog(), LL_INFO);
    Timer& timer = engine.timer();
    const int id = timer.benchCreate("sort", 4, "ms", Timer::BM_LATENCY);
    for (double ms : { 4.0, 1.0, 3.0, 2.0 })
        run(timer, id, ms);
    EXPECT_TRUE(timer.benchInfo(id));
    // The statistics of the first benchInfo are kept. This 100 ms sample leaves the second report
    // identical, with 4 runs, so the same text is counted twice.
    run(timer, id, 100.0); // not looked at until the statistics are computed again
    EXPECT_TRUE(timer.benchInfo(id));
    EXPECT_FALSE(timer.benchInfo(99));

    const std::string text = capture.afterBanner();
    // Ids are printed in hex. The variance carries the unit "ms" just like the other values.
    const std::string report = "- Bench id 0x1 'sort' with 4 runs:\n"
                               "  Average 2.500000 ms - Fastest 1.000000 ms - Slowest 4.000000 ms\n"
                               "  Median 2.500000 ms - Range 3.000000 ms - StdDev 1.290994 ms - Variance 1.666667 ms\n";
    EXPECT_EQ(TvzTest::countOf(text, report), 2) << text;
}

TEST(BenchLog, HtmlReportTellsWhatItSkipsAndWhereItWrote)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::LogCapture capture(engine.defaultLog(), LL_INFO);
    TvzTest::TempDir temp;
    InFolder inside(temp.path());
    Timer& timer = engine.timer();
    const int base = timer.benchCreate("base", 0, "ms", Timer::BM_LATENCY);
    const int other = timer.benchCreate("ops", 0, "op/s", Timer::BM_THROUGHPUT);
    run(timer, base, 1.0);
    run(timer, other, 1.0, 10);

    EXPECT_FALSE(timer.benchInfoEx(vector<int> {}, "t"));
    // Hex ids make the skip warnings below read 0x55 and 0x56.
    EXPECT_FALSE(timer.benchInfoEx({ 0x55, 0x56 }, "t"));
    ASSERT_TRUE(timer.benchInfoEx({ base, 0x57, other }, "Mixed"));
    const std::string text = capture.afterBanner();
    EXPECT_EQ(TvzTest::countOf(text, "[Timer] Error: No benchmarks provided for HTML report.\n"), 1);
    EXPECT_EQ(TvzTest::countOf(text, "[Timer] Warning: Benchmark ID 0x55 not found, skipping.\n"), 1);
    EXPECT_EQ(TvzTest::countOf(text, "[Timer] Warning: Benchmark ID 0x56 not found, skipping.\n"), 1);
    EXPECT_EQ(TvzTest::countOf(text, "[Timer] Error: No valid benchmarks found for HTML report.\n"), 1);
    EXPECT_EQ(TvzTest::countOf(text, "[Timer] Creating microbenchmark HTML report 'Mixed'...\n"), 1);
    // The report goes on with the baseline's unit and metric, after one warning for the benchmark
    // that differs.
    EXPECT_EQ(TvzTest::countOf(text,
                  "[Timer] Warning: Benchmark 'ops' has different unit/metric (op/s, throughput) than baseline "
                  "(ms, latency). Using baseline settings.\n"),
        1);
    const auto files = reports(temp.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(TvzTest::countOf(text, "[Timer] Microbenchmark report saved to: " + files[0].filename().string() + "\n"),
        1);
}

TEST(BenchLog, ATimerDestroyedWithOpenBenchmarksWarnsAndReportsThemAtDebugLevel)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::LogCapture capture(engine.defaultLog(), LL_DEBUG);
    {
        Timer timer;
        ASSERT_TRUE(timer.init(TS_INIT)); // an uninitialised timer's report stops before its benchmarks
        // The run gives 'left' one sample, and 'also left' stays at zero runs. Both are still open
        // when the Timer is destroyed.
        run(timer, timer.benchCreate("left", 0, "ms", Timer::BM_LATENCY), 2.0);
        timer.benchCreate("also left", 0, "ms", Timer::BM_LATENCY);
    }
    const std::string text = capture.afterBanner();
    EXPECT_EQ(TvzTest::countOf(text, "\n[Timer] Warning: your application has left 2 microbenchmarks opened.\n"), 1)
        << text;
    EXPECT_EQ(TvzTest::countOf(text, "'left' with 1 runs:\n"), 1) << text;
    EXPECT_EQ(TvzTest::countOf(text, "'also left' with 0 runs:\n"), 1) << text;
}

TEST(BenchLog, ATimerDestroyedWithOpenBenchmarksOnlyWarnsBelowDebugLevel)
{
    TvzTest::HeadlessEngine engine;
    TvzTest::LogCapture capture(engine.defaultLog(), LL_INFO);
    {
        Timer timer;
        timer.benchCreate("left", 0, "ms", Timer::BM_LATENCY);
    }
    {
        Timer closed; // nothing left open: nothing to say
        closed.benchClose(closed.benchCreate("closed", 0, "ms", Timer::BM_LATENCY));
    }
    const std::string text = capture.afterBanner();
    // Counted across both timers: only the one left open warns. The one whose benchmark was closed
    // writes nothing.
    EXPECT_EQ(TvzTest::countOf(text, "microbenchmarks opened"), 1) << text;
    EXPECT_EQ(TvzTest::countOf(text, "[Timer] Warning: your application has left 1 microbenchmarks opened.\n"), 1);
    // Below debug level the warning comes without the per-benchmark statistics.
    EXPECT_EQ(text.find("- Bench id"), std::string::npos) << text;
}

} // namespace
