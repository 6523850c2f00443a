// Micro-benchmarks: named benchmarks timed with the performance counter, their statistics, the text
// report in the default log and the HTML comparison page.
#include "core/TimerBenchPrivate.h"

#include "Log.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Tolvanex {

namespace {

// Messages for the HTML report and the text lines; "%#x" prints an id in hex with a 0x prefix.
const char* const kTextNoIds = "[Timer] Error: No benchmarks provided for HTML report.\n";
const char* const kTextCreating = "[Timer] Creating microbenchmark HTML report '%s'...\n";
const char* const kTextUnknownId = "[Timer] Warning: Benchmark ID %#x not found, skipping.\n";
const char* const kTextNoneFound = "[Timer] Error: No valid benchmarks found for HTML report.\n";
const char* const kTextMismatch = "[Timer] Warning: Benchmark '%s' has different unit/metric (%s, %s) than "
                                  "baseline (%s, %s). Using baseline settings.\n";
const char* const kTextSaved = "[Timer] Microbenchmark report saved to: %s\n";
const char* const kTextCreateFailed = "[Timer] Error: Failed to create HTML file '%s'.\n";
const char* const kTextBenchHeader = "- Bench id %#3x '%s' with %d runs:\n";
const char* const kTextBenchLine1 = "Average %s %s - Fastest %s %s - Slowest %s %s\n";
const char* const kTextBenchLine2 = "Median %s %s - Range %s %s - StdDev %s %s - Variance %s %s\n";

constexpr double kMinDurationSeconds = 0.000001; // a run never counts as shorter than a microsecond
// Floor for the baseline average when computing percentage deltas, so a zero baseline does not
// divide by zero.
constexpr double kMinBase = 0.000001;
// Longest chart-script address accepted; the buffer below holds one more byte for the terminator.
constexpr size_t kMaxChartScriptLen = 2047;

// The charting script's address set by the game, kept for the process so that it survives engine
// restarts; empty for the default.
char g_chartScript[kMaxChartScriptLen + 1] = {};

using Bench = Timer::PIMPL::Bench;

const char* metricWord(Timer::eBenchMetric metric)
{
    // Any metric other than throughput is reported as latency.
    return metric == Timer::BM_THROUGHPUT ? "throughput" : "latency";
}

string fixed(double value, int decimals)
{
    char text[64];
    // std::to_chars ignores the C locale, so the decimal point is always a dot. If the text does
    // not fit in 64 characters, "0" is returned.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    return string(text, result.ptr);
}

// The default notation of a C++ stream: six significant digits ("0.25", "1.5e+06"). The page uses it
// as JavaScript, so a value that is not finite becomes null.
string general(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return string(text, result.ptr);
}

// Kahan-compensated running sum.
struct KahanSum {
    double sum = 0, compensation = 0;
    void add(double value)
    {
        // compensation carries the low-order bits lost when the previous value was added, and they
        // are subtracted back in here.
        const double y = value - compensation;
        const double t = sum + y;
        compensation = (t - sum) - y;
        sum = t;
    }
};

// Index of the best and the worst value of a list: for latency the smallest is best, for throughput
// the largest. Comparisons are strict, so the first index wins a tie.
void bestAndWorst(const vector<double>& values, Timer::eBenchMetric metric, size_t& best, size_t& worst)
{
    // An empty or one-element list leaves both indexes at 0. For latency values [3, 1, 1], the
    // smallest is index 1 (not 2, since comparisons are strict) and the largest is 0, so best is 1
    // and worst is 0.
    size_t smallest = 0, largest = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[i] < values[smallest])
            smallest = i;
        if (values[i] > values[largest])
            largest = i;
    }
    best = metric == Timer::BM_THROUGHPUT ? largest : smallest;
    worst = metric == Timer::BM_THROUGHPUT ? smallest : largest;
}

// Fills the template's placeholders in one pass: text that was put in is never scanned again, so a
// name or title that contains a placeholder cannot expand.
struct Placeholder {
    std::string_view key;
    const string* value;
    // A key with every false is matched once; later occurrences of it stay in the page as written.
    bool every; // every occurrence, or only the first
    // Set after a substitution, so a first-only key is not matched again.
    bool used = false;
};

// The page is scanned left to right and each replacement is appended to the output, never back
// into the input. For example, "a{{UNIT}}b{{UNIT}}" with UNIT " ms" filled at every occurrence
// gives "a msb ms".
string fillPlaceholders(std::string_view page, Placeholder* fills, size_t count)
{
    string out;
    out.reserve(page.size() * 2);
    size_t at = 0;
    for (;;) {
        const size_t open = page.find("{{", at);
        if (open == std::string_view::npos)
            break;
        const size_t close = page.find("}}", open + 2);
        // An unterminated "{{" ends the scan, and the rest of the page is copied as it is.
        if (close == std::string_view::npos)
            break;
        const std::string_view key = page.substr(open + 2, close - open - 2);
        Placeholder* fill = nullptr;
        for (size_t n = 0; n < count; ++n) {
            // The first fill with the key that can still be used wins.
            if (fills[n].key == key && (fills[n].every || !fills[n].used)) {
                fill = &fills[n];
                break;
            }
        }
        if (!fill) {
            // Unknown or already-used keys keep their "{{", and scanning resumes just after it, so
            // the rest of the key is copied as ordinary text.
            out.append(page.substr(at, open + 2 - at));
            at = open + 2;
            continue;
        }
        out.append(page.substr(at, open - at));
        out.append(*fill->value);
        fill->used = true;
        at = close + 2;
    }
    out.append(page.substr(at));
    return out;
}

// "[a, b, c]" of the items, each written by `format`: the script data of the page.
template <typename Item, typename Format>
string scriptList(const vector<Item>& items, Format format)
{
    // An empty list gives "[]".
    string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += format(items[i]);
    }
    out += "]";
    return out;
}

string jsonList(const vector<double>& values)
{
    return scriptList(values, general);
}

void appendCell(string& rows, size_t index, size_t best, size_t worst, const string& text)
{
    // Best is tested first, so a row that is both best and worst (a single row, or all values
    // equal) is shown as best.
    rows += index == best ? "<td class='best'>" : index == worst ? "<td class='worst'>" : "<td>";
    rows += text;
    rows += "</td>";
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Statistics, formatting and the page

bool computeBenchStats(Bench& bench)
{
    if (bench.samples.empty())
        return false;
    // Samples are sorted in place, so they lose their run order. Setting runs to a non-zero value
    // marks the statistics as computed.
    vector<double>& s = bench.samples;
    bench.runs = s.size();
    std::sort(s.begin(), s.end());
    bench.fastest = s.front();
    bench.slowest = s.back();
    // A single sample gets variance 0, because the sample variance divides by runs - 1.
    if (s.size() == 1) {
        bench.average = bench.median = s[0];
        bench.variance = 0;
    } else {
        KahanSum sum;
        for (const double v : s)
            sum.add(v);
        bench.average = sum.sum / double(s.size());
        const size_t mid = s.size() / 2;
        // For example, with sorted samples [1, 2, 3, 4] the average is 2.5, mid is 2 and the
        // median is (2 + 3) / 2 = 2.5. The squared deviations sum to 5, so the variance is 5 / 3 ≈
        // 1.667, the standard deviation ≈ 1.291 and the range 3.
        bench.median = (s.size() % 2) ? s[mid] : (s[mid - 1] + s[mid]) / 2.0;
        KahanSum squares;
        for (const double v : s)
            squares.add((v - bench.average) * (v - bench.average));
        bench.variance = squares.sum / double(s.size() - 1);
    }
    bench.range = bench.slowest - bench.fastest;
    bench.stdDev = std::sqrt(bench.variance);
    return true;
}

string formatBenchValue(double value, Timer::eBenchMetric metric)
{
    // Latency is printed with six decimals, for example 0.0123456789 as "0.012346". Throughput is
    // scaled: 2,500,000 becomes "2.50 M" and 1,500 becomes "1.50 K".
    if (metric != Timer::BM_THROUGHPUT)
        return fixed(value, 6);
    if (value >= 1000000.0)
        return fixed(value / 1000000.0, 2) + " M";
    if (value >= 1000.0)
        return fixed(value / 1000.0, 2) + " K";
    return fixed(value, 2);
}

string benchReportFileName(const string& title, const std::tm& when)
{
    string clean;
    for (const char c : title) {
        // Only ASCII letters and digits are kept and blanks become underscores; all other bytes,
        // UTF-8 included, are dropped. "My Bench #2!" gives "My_Bench_2".
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            clean += c;
        else if (c == ' ')
            clean += '_';
    }
    if (clean.empty())
        clean = "Report";
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &when);
    return "Microbench_" + clean + "_" + stamp + ".html";
}

string withWorstStyle(string page)
{
    // Any ".worst" text in the page counts as an existing rule, and the page is then returned
    // unchanged.
    if (page.find(".worst") != string::npos)
        return page;
    const size_t best = page.find(".best {");
    const size_t brace = best == string::npos ? string::npos : page.find('}', best);
    // The rule is inserted after the first "}" that follows ".best {".
    if (brace != string::npos)
        page.insert(brace + 1, "\n\n.worst {\n    color: #dc2626;\n    font-weight: 600;\n}");
    return page;
}

string escapeHtml(std::string_view text)
{
    string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        // All bytes other than these five are copied unchanged.
        default: out += c;
        }
    }
    return out;
}

string scriptStringLiteral(std::string_view text)
{
    string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char esc[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&' || c == '\'') {
            // Markup characters as escapes, so that no "</script>" or "<!--" can close the element.
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line inside older script engines' string literals.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes already written as the escape. Other bytes of 0x80
            // and above pass through, so UTF-8 text stays intact.
            i += 2;
        } else {
            out += char(c);
        }
    }
    out += '"';
    return out;
}

namespace {

// The five value columns of the report, in table order.
enum eReportColumn : int { COL_FASTEST, COL_SLOWEST, COL_AVERAGE, COL_MEDIAN, COL_STDDEV, COL_COUNT };

string reportTemplate()
{
    // The embedded template bytes are copied into a new string on each call, then the worst-cell
    // style is added.
    return withWorstStyle(
        string(reinterpret_cast<const char*>(timer_microbench_template), timer_microbench_template_size));
}

// The row after the baseline that beats it by the most, or 0 when none beats it.
size_t bestDeltaRow(const vector<double>& delta, Timer::eBenchMetric metric)
{
    // Row 0 is the baseline and is never chosen. For latency deltas [0, -10, 5, -20], row 3 is
    // returned; if no delta beats the baseline, 0 means none.
    const bool higherWins = metric == Timer::BM_THROUGHPUT;
    size_t best = 0;
    for (size_t i = 1; i < delta.size(); ++i) {
        const bool beats = higherWins ? delta[i] > 0 : delta[i] < 0;
        if (beats && (best == 0 || (higherWins ? delta[i] > delta[best] : delta[i] < delta[best])))
            best = i;
    }
    return best;
}

string tableRows(const vector<string>& names, const vector<double> (&columns)[COL_COUNT],
    Timer::eBenchMetric metric)
{
    size_t best[COL_COUNT], worst[COL_COUNT];
    for (int c = 0; c < COL_COUNT; ++c)
        bestAndWorst(columns[c], metric, best[c], worst[c]);
    const vector<double>& average = columns[COL_AVERAGE];
    // Each row's average is compared with the baseline's as a percentage. A baseline of 2.0 and an
    // average of 1.5 give -25.00%.
    const double base = std::max(kMinBase, average[0]);
    vector<double> delta;
    for (const double value : average)
        delta.push_back((value - base) / base * 100.0);
    const size_t bestDelta = bestDeltaRow(delta, metric);

    string rows;
    for (size_t i = 0; i < names.size(); ++i) {
        rows += "<tr><td>";
        rows += escapeHtml(names[i]);
        rows += "</td>";
        for (int c = 0; c < COL_COUNT; ++c)
            appendCell(rows, i, best[c], worst[c], formatBenchValue(columns[c][i], metric));
        if (i == 0) {
            rows += "<td>0.00%</td>";
        } else {
            const bool worse = metric == Timer::BM_THROUGHPUT ? delta[i] < 0 : delta[i] > 0;
            // Only the row that beats the baseline by the most is marked best. Every row on the
            // losing side of the baseline is marked worst; rows that beat it by less stay plain.
            rows += i == bestDelta ? "<td class='best'>" : worse ? "<td class='worst'>" : "<td>";
            rows += fixed(delta[i], 2);
            rows += "%</td>";
        }
        rows += "</tr>\n";
    }
    return rows;
}

string scriptNameList(const vector<string>& names)
{
    return scriptList(names, [](const string& name) { return scriptStringLiteral(name); });
}

} // namespace

string buildBenchReportPage(const vector<BenchReportEntry>& entries, const string& title, const string& unit,
    Timer::eBenchMetric metric, const string& cpuName, const string& pageTime, const string& chartScript)
{
    // The columns run parallel to names, so index i in every vector is entry i. Entries must not
    // be empty, because names[0] is the baseline.
    vector<string> names;
    vector<double> columns[COL_COUNT];
    for (const BenchReportEntry& e : entries) {
        names.push_back(e.name);
        columns[COL_FASTEST].push_back(e.fastest);
        columns[COL_SLOWEST].push_back(e.slowest);
        columns[COL_AVERAGE].push_back(e.average);
        columns[COL_MEDIAN].push_back(e.median);
        columns[COL_STDDEV].push_back(e.stdDev);
    }
    // The suffix is added before escaping, so it appears both in the table and in the chart's name
    // list.
    names[0] += " (baseline)";

    // Every text that comes from the game is escaped for where it lands: HTML text and attributes, or
    // string literals inside the script.
    const string htmlTitle = escapeHtml(title);
    const string htmlCpu = escapeHtml(cpuName);
    const string htmlTime = escapeHtml(pageTime);
    const string htmlUnit = escapeHtml(unit);
    // The chart-script address lands in an HTML attribute, so it is escaped as HTML rather than as
    // a script literal.
    const string htmlScript = escapeHtml(chartScript);
    const string direction = metric == Timer::BM_THROUGHPUT ? "(Higher is better)" : "(Lower is better)";
    const string rows = tableRows(names, columns, metric);
    const string benchNames = scriptNameList(names);
    const string baselineIndex = "0";
    // Each data list holds finite numbers in general notation, with null for any value that is not
    // finite.
    const string average = jsonList(columns[COL_AVERAGE]), median = jsonList(columns[COL_MEDIAN]),
                 fastest = jsonList(columns[COL_FASTEST]), slowest = jsonList(columns[COL_SLOWEST]),
                 stdDev = jsonList(columns[COL_STDDEV]);
    // TITLE, CHART_SCRIPT and UNIT are filled at every occurrence; every other key is filled only
    // at its first occurrence.
    Placeholder fills[] = {
        { "TITLE", &htmlTitle, true },
        { "CHART_SCRIPT", &htmlScript, true },
        { "CPU_NAME", &htmlCpu, false },
        { "TIMESTAMP", &htmlTime, false },
        { "UNIT", &htmlUnit, true },
        { "METRIC_DIRECTION", &direction, false },
        { "TABLE_ROWS", &rows, false },
        { "BENCH_NAMES", &benchNames, false },
        { "BASELINE_INDEX", &baselineIndex, false },
        { "DATA_AVERAGE", &average, false },
        { "DATA_MEDIAN", &median, false },
        { "DATA_FASTEST", &fastest, false },
        { "DATA_SLOWEST", &slowest, false },
        { "DATA_STDDEV", &stdDev, false },
    };
    return fillPlaceholders(reportTemplate(), fills, std::size(fills));
}

// ---------------------------------------------------------------------------------------------------
// Timer's benchmark operations

namespace {

Bench* getBench(Timer::PIMPL& p, int id)
{
    // The id is cast to uint32_t, so a negative id such as -1 is looked up as a large unsigned
    // key; a missing id gives nullptr.
    const auto it = p.benchById.find(static_cast<uint32_t>(id));
    return it == p.benchById.end() ? nullptr : it->second;
}

} // namespace

int Timer::benchCreate(const string& name, int expectedRuns, const string& unit, eBenchMetric metric)
{
    PIMPL& p = *m_priv;
    const auto known = p.benchIdByName.find(name);
    // A name already in the table returns its existing id, and the unit, metric and expected runs
    // given here are then ignored.
    if (known != p.benchIdByName.end())
        return static_cast<int>(known->second);
    auto* bench = new (std::nothrow) Bench();
    if (!bench)
        return RC_OUT_OF_MEMORY;
    bench->name = name;
    bench->unit = unit;
    bench->metric = metric;
    if (expectedRuns > 0)
        bench->samples.reserve(size_t(expectedRuns)); // runs then store their samples without allocating
    // Each new benchmark takes the next counter value, and the benchmark is entered in both tables
    // under that id.
    const uint32_t id = static_cast<uint32_t>(p.nextBenchId++);
    p.benchById.emplace(id, bench);
    p.benchIdByName.emplace(name, id);
    return static_cast<int>(id);
}

bool Timer::benchStart(int id)
{
    Bench* bench = getBench(*m_priv, id);
    if (!bench)
        return false;
    bench->startCounter = SDL_GetPerformanceCounter(); // last, so the lookup is not timed
    return true;
}

bool Timer::benchStop(int id, unsigned long long operations)
{
    const Uint64 now = SDL_GetPerformanceCounter(); // first, so the lookup is not timed
    Bench* bench = getBench(*m_priv, id);
    // A start counter of 0 means no run is open, so stopping twice, or stopping without a start,
    // fails.
    if (!bench || bench->startCounter == 0)
        return false;
    const double ms = double(now - bench->startCounter) / double(SDL_GetPerformanceFrequency()) * 1000.0;
    bench->startCounter = 0;
    // Throughput is operations per second, with the duration floored at one microsecond: 5,000
    // operations in 2 ms give 2,500,000. Latency stores the milliseconds.
    const double sample = bench->metric == BM_THROUGHPUT
        ? double(operations) / std::max(kMinDurationSeconds, ms / 1000.0)
        : ms;
    bench->samples.push_back(sample);
    return true;
}

bool Timer::benchClose(int id)
{
    PIMPL& p = *m_priv;
    if (id == -1) {
        for (auto& entry : p.benchById)
            delete entry.second;
        p.benchById.clear();
        p.benchIdByName.clear();
        return true;
    }
    Bench* bench = getBench(p, id);
    if (!bench)
        return false;
    // The name entry is erased while bench->name is still valid, before the record is deleted.
    p.benchIdByName.erase(bench->name);
    p.benchById.erase(static_cast<uint32_t>(id));
    delete bench;
    return true;
}

bool Timer::benchStats(int id, Stats& out)
{
    Bench* bench = getBench(*m_priv, id);
    // The statistics are recomputed on every call, which sorts the samples again. The call fails
    // if the benchmark has no samples.
    if (!bench || !computeBenchStats(*bench))
        return false;
    out.fastest = bench->fastest;
    out.slowest = bench->slowest;
    out.range = bench->range;
    out.average = bench->average;
    out.median = bench->median;
    out.variance = bench->variance;
    out.stdDev = bench->stdDev;
    out.runs = bench->runs;
    return true;
}

bool Timer::benchInfo(int id)
{
    Bench* bench = getBench(*m_priv, id);
    if (!bench)
        return false;
    // Statistics are computed here only if they never were, so the last computed values are
    // printed. A benchmark with no samples prints zeros and 0 runs.
    if (bench->runs == 0)
        computeBenchStats(*bench);
    Log* log = Internal::defaultLog();
    // With no log, the benchmark still counts as found and the call returns true.
    if (!log)
        return true;
    const Bench& b = *bench;
    const char* unit = b.unit.c_str();
    auto f = [&b](double v) { return formatBenchValue(v, b.metric); };
    log->msg(LL_INFO, kTextBenchHeader, static_cast<unsigned>(id), b.name.c_str(), int(b.runs));
    log->pushIndent(2);
    log->msg(LL_INFO, kTextBenchLine1, f(b.average).c_str(), unit, f(b.fastest).c_str(), unit, f(b.slowest).c_str(),
        unit);
    log->msg(LL_INFO, kTextBenchLine2, f(b.median).c_str(), unit, f(b.range).c_str(), unit, f(b.stdDev).c_str(), unit,
        f(b.variance).c_str(), unit);
    log->popIndent();
    return true;
}

bool Timer::benchInfoEx(int id, const string& title)
{
    const vector<int> ids { id };
    return benchInfoEx(ids, title);
}

bool Timer::benchInfoEx(const vector<int>& ids, const string& title)
{
    if (ids.empty()) {
        Internal::logMsg(LL_ERROR, "%s", kTextNoIds);
        return false;
    }
    Internal::logMsg(LL_INFO, kTextCreating, title.c_str());

    vector<BenchReportEntry> entries;
    const Bench* baseline = nullptr;
    for (const int id : ids) {
        Bench* bench = getBench(*m_priv, id);
        if (!bench) {
            Internal::logMsg(LL_WARNING, kTextUnknownId, static_cast<unsigned>(id));
            continue;
        }
        if (bench->runs == 0)
            computeBenchStats(*bench);
        // The first id found becomes the baseline. Unknown ids are skipped, and ids keep their
        // given order.
        if (!baseline) {
            baseline = bench;
        } else if (bench->unit != baseline->unit || bench->metric != baseline->metric) {
            Internal::logMsg(LL_WARNING, kTextMismatch, bench->name.c_str(), bench->unit.c_str(),
                metricWord(bench->metric), baseline->unit.c_str(), metricWord(baseline->metric));
        }
        entries.push_back({ bench->name, bench->fastest, bench->slowest, bench->average, bench->median, bench->stdDev });
    }
    if (!baseline) {
        Internal::logMsg(LL_ERROR, "%s", kTextNoneFound);
        return false;
    }

    const time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char pageTime[32];
    std::strftime(pageTime, sizeof pageTime, "%Y-%m-%d %H:%M:%S", &local);
    // The file name and the page timestamp come from the same local time, so they agree.
    const string fileName = benchReportFileName(title, local);
    const string page = buildBenchReportPage(entries, title, baseline->unit, baseline->metric,
        Internal::getCPUNameString(), pageTime, g_chartScript[0] ? g_chartScript : kDefaultChartScript);

    FILE* file = std::fopen(fileName.c_str(), "wb");
    bool written = file != nullptr;
    if (file) {
        written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
        // The file counts as written only if fwrite wrote every byte and fclose succeeded, since
        // fclose can report a failed flush.
        written = (std::fclose(file) == 0) && written;
    }
    if (!written) {
        Internal::logMsg(LL_ERROR, kTextCreateFailed, fileName.c_str());
        return false;
    }
    Internal::logMsg(LL_INFO, kTextSaved, fileName.c_str());
    return true;
}

bool Timer::benchSetChartScript(const string& url)
{
    // An empty or over-long address is rejected, and the previous one is kept.
    if (url.empty() || url.size() > kMaxChartScriptLen)
        return false;
    std::memcpy(g_chartScript, url.data(), url.size());
    g_chartScript[url.size()] = '\0';
    return true;
}

} // namespace Tolvanex
