// What the micro-benchmarks keep from games: one record per benchmark, and the statistics, value
// formatting and page building of their reports.
#pragma once
#include "core/TimerPrivate.h"

#include <ctime>
#include <string_view>

namespace Tolvanex {

// The report template, embedded at build time (UTF-8, CRLF line ends).
extern const unsigned char timer_microbench_template[];
extern const size_t timer_microbench_template_size;

// Where the report page loads its charting script from, unless the game sets another address.
inline constexpr char kDefaultChartScript[] = "https://code.highcharts.com/highcharts.js";

// One benchmark, owned by the timer's table of benchmarks by id.
struct Timer::PIMPL::Bench : public CMemAllocator {
    string name;
    Uint64 startCounter = 0;  // performance counter at benchStart; 0 while no run is open
    vector<double> samples;   // one per completed run, in run order until statistics sort them
    double fastest = 0, slowest = 0, range = 0, average = 0, median = 0, variance = 0, stdDev = 0;
    Uint64 runs = 0;          // samples at the last computation; 0 = never computed
    string unit = "ms";
    Timer::eBenchMetric metric = Timer::BM_LATENCY;
};

// Recomputes the statistics over the samples (sorting them); false, with nothing changed, when
// there are none. The variance is the sample variance (divided by runs - 1).
bool computeBenchStats(Timer::PIMPL::Bench& bench);

// A value as the reports print it: throughput as "2.50 M", "1.50 K" or "999.00"; latency with six
// decimals. Independent of the C locale.
string formatBenchValue(double value, Timer::eBenchMetric metric);

// "Microbench_<title's letters, digits and blanks as _>_<YYYYmmdd_HHMMSS>.html".
string benchReportFileName(const string& title, const std::tm& when);

// The page with a style for the worst cells, added right after the ".best" rule when the page has
// none (a page without a ".best" rule is left as it is).
string withWorstStyle(string page);

// Text made safe for an HTML element or a quoted attribute.
string escapeHtml(std::string_view text);
// Text as a double-quoted string literal that is safe inside a <script> element.
string scriptStringLiteral(std::string_view text);

// What one benchmark contributes to a report page.
struct BenchReportEntry {
    string name;
    double fastest, slowest, average, median, stdDev;
};

// The whole page: the template with every placeholder filled. Entry 0 is the baseline; `unit` and
// `metric` are the baseline's. Inserted text is never scanned again for placeholders.
string buildBenchReportPage(const vector<BenchReportEntry>& entries, const string& title, const string& unit,
    Timer::eBenchMetric metric, const string& cpuName, const string& pageTime, const string& chartScript);

} // namespace Tolvanex
