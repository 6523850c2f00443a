// The streams' resampler: a Kaiser-windowed sinc, tabled at evenly spaced phases between two input
// frames and interpolated linearly between neighbouring phases. Going down in rate, the filter is
// widened by the ratio, so that its stop band starts at the output's Nyquist frequency: what would
// alias is removed, a tone exactly at that frequency included. A drop too steep for one filter of
// bounded width runs in stages, each of which keeps that stop band for its own output rate.
#include "sdl3/AudioResample.h"

#include <PlatformTestHooks.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sdl3audio {

struct ResampleFilter {
    int halfWidth = 0; // input frames either side of an output frame's time; even, so taps come in fours
    // One row per phase the rates can reach, in the order output frames reach them (frame k's phase is
    // k * inRate mod outRate, over outRate), so that a stream reads the table from start to end and over
    // again; else rows at evenly spaced phases, interpolated.
    bool exact = false;
    std::vector<float> table; // rows of 2 * halfWidth taps
};

namespace {

// Beta 10.4 gives about 103 dB of stop band. With 28 frames of the lower rate either side, the
// transition band spans 0.75 to 1.0 of the lower Nyquist frequency around a cutoff of 0.878: a tone at
// 0.8 loses 0.11 dB, and the stop band starts at the Nyquist frequency. The 28 frames are also the
// look-ahead: 0.63 ms at 44.1 kHz. A longer filter would cost more than the streams can spend.
constexpr double kKaiserBeta = 10.4;
constexpr double kCutoff = 0.878; // of the lower Nyquist frequency
constexpr int kLowerRateHalfWidth = 28;
constexpr int kPhases = 1024; // rows between two input frames when interpolated
// When the reduced output rate is at most this, every phase an output frame can stand at gets its own
// row, and nothing is interpolated.
constexpr Sint64 kMaxExactPhases = 2048;
// One stage drops the rate by at most this much (256 / 28, about 9 times), so that its filter keeps
// 28 frames of its output rate either side and its table stays within a few megabytes; a steeper drop
// runs in stages.
constexpr int kMaxHalfWidth = 256;
constexpr double kMaxStageDrop = double(kMaxHalfWidth) / kLowerRateHalfWidth;
// The denominator of a time under a variable ratio: a step is kept to 2^-32 of an input frame, which
// drifts by less than a frame in a day of output.
constexpr Sint64 kRatioDenominator = Sint64(1) << 32;
constexpr int kBesselTerms = 24; // of I0's series: the last is below 1e-16 of the sum for beta 10.4

// In cycles per input frame.
double cutoffFor(Sint64 inRate, Sint64 outRate)
{
    return 0.5 * kCutoff * std::min(1.0, double(outRate) / double(inRate));
}

int halfWidthFor(Sint64 inRate, Sint64 outRate)
{
    const double ratio = std::max(1.0, double(inRate) / double(outRate));
    const int wanted = int(std::min<double>(kMaxHalfWidth, std::ceil(kLowerRateHalfWidth * ratio)));
    return std::min(kMaxHalfWidth, (wanted + 1) & ~1);
}

// The rates a change from `inRate` to `outRate` passes through, both ends included. A steep drop goes
// first to outRate * m^(n-1), then down by m at each stage: the later stages' ratios are whole, so
// their tables have one row, and the output's length stays the input's time rounded up once.
std::vector<Sint64> stageRates(Sint64 inRate, Sint64 outRate)
{
    const double ratio = double(inRate) / double(outRate);
    if (ratio <= kMaxStageDrop)
        return { inRate, outRate };
    for (int stages = 2;; ++stages) {
        for (Sint64 m = Sint64(std::ceil(std::pow(ratio, 1.0 / stages))); m <= Sint64(kMaxStageDrop); ++m) {
            const double first = ratio / std::pow(double(m), stages - 1);
            if (first <= 1.0)
                break;
            if (first > kMaxStageDrop)
                continue;
            std::vector<Sint64> rates { inRate };
            Sint64 rate = outRate;
            for (int i = 1; i < stages; ++i)
                rate *= m;
            for (; rate > outRate; rate /= m)
                rates.push_back(rate);
            rates.push_back(outRate);
            return rates;
        }
    }
}

// The window's I0 for several arguments at once (the taps of a row), so the series runs down every
// tap together rather than one long chain of dependent steps per tap.
void besselI0Row(const double* x, size_t count, double* out)
{
    static const auto inverseSquares = [] {
        std::vector<double> values(kBesselTerms + 1);
        for (int k = 1; k <= kBesselTerms; ++k)
            values[size_t(k)] = 1.0 / (double(k) * double(k));
        return values;
    }();
    std::vector<double> quarter(count);
    std::vector<double> term(count, 1.0);
    for (size_t j = 0; j < count; ++j) {
        quarter[j] = x[j] * x[j] / 4.0;
        out[j] = 1.0;
    }
    for (int k = 1; k <= kBesselTerms; ++k) {
        const double inverse = inverseSquares[size_t(k)];
        for (size_t j = 0; j < count; ++j) {
            term[j] *= quarter[j] * inverse;
            out[j] += term[j];
        }
    }
}

std::atomic<void (*)(bool)> g_tableHook { nullptr };

void tellTableHook(bool waiting)
{
    if (auto hook = g_tableHook.load(std::memory_order_relaxed))
        hook(waiting);
}

std::shared_ptr<const ResampleFilter> makeFilter(Sint64 inRate, Sint64 outRate, bool interpolated)
{
    tellTableHook(false);
    auto filter = std::make_shared<ResampleFilter>();
    const double cutoff = cutoffFor(inRate, outRate);
    const int halfWidth = halfWidthFor(inRate, outRate);
    const int taps = 2 * halfWidth;
    filter->halfWidth = halfWidth;
    filter->exact = !interpolated && outRate <= kMaxExactPhases;
    const Sint64 phases = filter->exact ? outRate : kPhases;
    const Sint64 rows = filter->exact ? outRate : kPhases + 1;
    filter->table.resize(size_t(rows) * size_t(taps));
    double windowScale = 0.0;
    const double beta = kKaiserBeta;
    besselI0Row(&beta, 1, &windowScale);
    windowScale = 1.0 / windowScale;
    std::vector<double> arguments(static_cast<size_t>(taps));
    std::vector<double> window(static_cast<size_t>(taps));
    std::vector<double> values(static_cast<size_t>(taps));
    const double omega = 2.0 * M_PI * cutoff;
    for (Sint64 row = 0; row < rows; ++row) {
        float* coefficients = filter->table.data() + size_t(row) * size_t(taps);
        if (!filter->exact && row > kPhases / 2) {
            // the sinc and the window are even: phase 1 - p is the row of phase p backwards
            const float* mirror = filter->table.data() + size_t(kPhases - row) * size_t(taps);
            std::reverse_copy(mirror, mirror + taps, coefficients);
            continue;
        }
        const double phase = filter->exact ? double(row * (inRate % outRate) % outRate) / double(outRate)
                                           : double(row) / double(phases);
        for (int j = 0; j < taps; ++j) {
            const double x = (phase + double(halfWidth - 1 - j)) / halfWidth; // from the input frame to the output time
            arguments[size_t(j)] = std::fabs(x) < 1.0 ? kKaiserBeta * std::sqrt(1.0 - x * x) : 0.0;
        }
        besselI0Row(arguments.data(), size_t(taps), window.data());
        // sin(omega * t) as t falls by one frame a tap: a rotation, rather than a sine each
        const double stepSin = std::sin(omega);
        const double stepCos = std::cos(omega);
        const double start = omega * (phase + double(halfWidth - 1));
        double sine = std::sin(start);
        double cosine = std::cos(start);
        double sum = 0.0;
        for (int j = 0; j < taps; ++j) {
            const double t = phase + double(halfWidth - 1 - j);
            const double x = t / halfWidth;
            double value = 0.0;
            if (std::fabs(x) < 1.0) {
                const double arg = omega * t;
                const double sinc = std::fabs(arg) < 1e-9 ? 1.0 : sine / arg;
                value = sinc * window[size_t(j)] * windowScale;
            }
            values[size_t(j)] = value;
            sum += value;
            const double nextSine = sine * stepCos - cosine * stepSin;
            cosine = cosine * stepCos + sine * stepSin;
            sine = nextSine;
        }
        // Each phase passes a constant through unchanged.
        for (int j = 0; j < taps; ++j)
            coefficients[j] = float(values[size_t(j)] / sum);
    }
    return filter;
}

// Filters depend on the reduced rate ratio only. The cache hands one table to every resampler of that
// ratio; beyond the tables in use it keeps the most recently asked for, up to kKeptTableBytes, so that
// streams made and destroyed again and again on the same rates don't build their table each time, and
// of the larger ones the last asked for, which goes when another large one is. An interpolated table
// going up in rate is the same for every pair: one serves them all. An interpolated table's key has a
// negative output rate, which no exact one has.
using FilterKey = std::pair<Sint64, Sint64>;

std::mutex& filterLock()
{
    static std::mutex lock;
    return lock;
}

struct FilterCache {
    std::vector<std::pair<FilterKey, std::weak_ptr<const ResampleFilter>>> known;
    std::vector<std::shared_ptr<const ResampleFilter>> kept; // most recent first
    std::shared_ptr<const ResampleFilter> keptLarge;
    // Tables being built, outside the lock: a large one takes tens of milliseconds, which would hold
    // up every other stream's first read. One asked for again meanwhile is waited for, not built twice.
    std::vector<FilterKey> building;
    std::condition_variable built;
};

FilterCache& filterCache()
{
    static FilterCache cache;
    return cache;
}

size_t tableBytes(const ResampleFilter& filter) { return filter.table.size() * sizeof(float); }

void keep(FilterCache& cache, const std::shared_ptr<const ResampleFilter>& filter)
{
    if (tableBytes(*filter) > Resampler::kKeptTableBytes) {
        cache.keptLarge = filter; // alone, rather than taking the smaller ones with it
        return;
    }
    auto& kept = cache.kept;
    kept.erase(std::remove(kept.begin(), kept.end(), filter), kept.end());
    kept.insert(kept.begin(), filter);
    size_t bytes = 0;
    for (auto at = kept.begin(); at != kept.end();) {
        if (bytes + tableBytes(**at) > Resampler::kKeptTableBytes) {
            at = kept.erase(at);
        } else {
            bytes += tableBytes(**at);
            ++at;
        }
    }
}

// The table of `key` when the cache holds it; keeps it as the most recently asked for. Caller holds
// the lock.
std::shared_ptr<const ResampleFilter> cachedFilter(FilterCache& cache, const FilterKey& key)
{
    auto& known = cache.known;
    known.erase(std::remove_if(known.begin(), known.end(), [](const auto& entry) { return entry.second.expired(); }),
        known.end());
    for (const auto& entry : known) {
        if (entry.first == key) {
            if (auto filter = entry.second.lock()) {
                keep(cache, filter);
                return filter;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<const ResampleFilter> filterFor(Sint64 inRate, Sint64 outRate, bool interpolated = false)
{
    if (interpolated && inRate <= outRate)
        inRate = outRate = 1;
    const Sint64 common = std::gcd(inRate, outRate);
    const FilterKey key { inRate / common, (interpolated ? -1 : 1) * (outRate / common) };
    FilterCache& cache = filterCache();
    std::unique_lock<std::mutex> hold(filterLock());
    bool toldWaiting = false;
    for (;;) {
        if (auto filter = cachedFilter(cache, key))
            return filter;
        if (std::find(cache.building.begin(), cache.building.end(), key) == cache.building.end())
            break;
        if (!toldWaiting) {
            toldWaiting = true;
            hold.unlock();
            tellTableHook(true);
            hold.lock();
            continue;
        }
        cache.built.wait(hold);
    }
    cache.building.push_back(key);
    // The mark goes whatever happens, so that no one waits for a table never coming.
    struct Unmark {
        FilterCache& cache;
        const FilterKey& key;
        std::unique_lock<std::mutex>& hold;
        ~Unmark()
        {
            if (!hold.owns_lock())
                hold.lock();
            auto& building = cache.building;
            building.erase(std::find(building.begin(), building.end(), key));
            cache.built.notify_all();
        }
    } unmark { cache, key, hold };
    hold.unlock();
    std::shared_ptr<const ResampleFilter> filter = makeFilter(key.first, outRate / common, interpolated);
    hold.lock();
    cache.known.emplace_back(key, filter);
    keep(cache, filter);
    return filter;
}

// Output frames whose time's whole part is at most `last`: ceil((last + 1 - pos) / step).
Sint64 framesUpTo(Sint64 last, Sint64 posWhole, Sint64 posNum, Sint64 stepWhole, Sint64 stepNum, Sint64 outRate)
{
    const Sint64 room = (last + 1 - posWhole) * outRate - posNum; // in 1 / outRate input frames
    if (room <= 0)
        return 0;
    const Sint64 step = stepWhole * outRate + stepNum;
    return (room + step - 1) / step;
}

} // namespace

// One rate change of the chain.
struct Resampler::Stage {
    Stage(Sint64 inRate, Sint64 outRate, int channels, bool variableRatio);
    void dropRead();
    void reserveInput(Sint64 frames);
    void put(const float* frames, size_t count);
    void flush();
    Sint64 availableAfter(Sint64 moreInput, bool flushed) const;
    size_t get(float* out, size_t frames);
    void setRatio(double ratio);
    void reset();
    size_t getAtRatio(float* out, size_t frames); // `frames` ready ones, mono or stereo, at a variable ratio
    void advance(); // to the next output frame's time

    std::shared_ptr<const ResampleFilter> m_filter;
    int m_channels;
    // The step in input frames per output frame: whole + num / m_outRate, the rates reduced by their
    // greatest common divisor, so that a time's numerator is also its phase in an exact filter.
    Sint64 m_stepWhole;
    Sint64 m_stepNum;
    Sint64 m_outRate;
    Sint64 m_posWhole = 0; // the next output frame's time in input frames: whole + num / outRate
    Sint64 m_posNum = 0;
    Sint64 m_row = 0; // of an exact filter: output frames made, modulo m_outRate
    Sint64 m_inputEnd = 0; // input frames put
    bool m_flushed = false;
    // Input from time m_bufferStart on, silence padded: frames as they come, or for stereo the left
    // channel here and the right one in m_right.
    std::vector<float> m_buffer;
    std::vector<float> m_right;
    Sint64 m_bufferStart = 0;
    std::vector<float> m_coefficients; // one output frame's taps
    FilterFrameKernel m_filterFrame; // the kernels this processor runs
    FilterStereoKernel m_filterStereo;
    MonoRunKernel m_filterMonoRun;
    std::shared_ptr<const ResampleFilter> m_rateFilter; // interpolated, for a variable ratio
    Sint64 m_inRate; // as given, not reduced
    double m_baseStep; // input frames per output frame at ratio 1
};

Resampler::Stage::Stage(Sint64 inRate, Sint64 outRate, int channels, bool variableRatio)
    : m_filter(filterFor(inRate, outRate))
    , m_channels(channels)
    , m_stepWhole(inRate / outRate)
    , m_stepNum((inRate % outRate) / std::gcd(inRate, outRate))
    , m_outRate(outRate / std::gcd(inRate, outRate))
{
    // The filter's left half reads silence before the first frame.
    m_bufferStart = -Sint64(m_filter->halfWidth);
    if (channels == 2) {
        m_buffer.assign(size_t(m_filter->halfWidth), 0.0f);
        m_right.assign(size_t(m_filter->halfWidth), 0.0f);
    } else {
        m_buffer.assign(size_t(m_filter->halfWidth) * size_t(channels), 0.0f);
    }
    m_coefficients.resize(size_t(2 * m_filter->halfWidth));
    m_filterFrame = filterFrameKernel();
    m_filterStereo = filterStereoKernel();
    m_filterMonoRun = filterMonoRunKernel();
    m_inRate = inRate;
    m_baseStep = double(inRate) / double(outRate);
    if (variableRatio) // a table interpolated already serves any ratio as it is
        m_rateFilter = m_filter->exact ? filterFor(inRate, outRate, true) : m_filter;
}

void Resampler::Stage::setRatio(double ratio)
{
    if (!m_rateFilter || !(ratio > 0.0))
        return;
    if (m_outRate != kRatioDenominator) {
        // A ratio counts time in 2^-32 input frames, whichever table the stage started on. Both tables
        // have the same width, so the input held serves the new one; the time carries over.
        m_posNum = Sint64(std::llround(double(m_posNum) * double(kRatioDenominator) / double(m_outRate)));
        if (m_posNum >= kRatioDenominator) {
            m_posNum -= kRatioDenominator;
            ++m_posWhole;
        }
        m_outRate = kRatioDenominator;
        m_filter = m_rateFilter;
    }
    const double step = m_baseStep * ratio;
    m_stepWhole = Sint64(std::floor(step));
    m_stepNum = Sint64(std::llround((step - double(m_stepWhole)) * double(kRatioDenominator)));
    if (m_stepNum >= kRatioDenominator) {
        m_stepNum -= kRatioDenominator;
        ++m_stepWhole;
    }
    if (m_stepWhole == 0 && m_stepNum == 0)
        m_stepNum = 1; // time always moves on
}

void Resampler::Stage::reset()
{
    m_posWhole = m_posNum = m_row = m_inputEnd = 0;
    m_flushed = false;
    m_bufferStart = -Sint64(m_filter->halfWidth);
    const size_t samples = size_t(m_filter->halfWidth) * size_t(m_channels == 2 ? 1 : m_channels);
    m_buffer.assign(samples, 0.0f);
    if (m_channels == 2)
        m_right.assign(samples, 0.0f);
}

void Resampler::Stage::advance()
{
    m_posWhole += m_stepWhole;
    m_posNum += m_stepNum;
    if (m_posNum >= m_outRate) {
        m_posNum -= m_outRate;
        ++m_posWhole;
    }
}

// Drops the input no output frame reads any more, once that is at least half the buffer. The first
// input frame an output frame still reads: a step longer than the filter leaves it past the buffer's
// end, and the input before it need not be kept at all.
void Resampler::Stage::dropRead()
{
    const bool stereo = m_channels == 2;
    const size_t channels = stereo ? 1 : size_t(m_channels); // samples a frame in m_buffer
    const Sint64 firstRead = m_posWhole - m_filter->halfWidth + 1;
    const Sint64 held = Sint64(m_buffer.size() / channels);
    const Sint64 behind = std::clamp<Sint64>(firstRead - m_bufferStart, 0, held);
    if (behind > 0 && behind * 2 >= held) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(size_t(behind) * channels));
        if (stereo)
            m_right.erase(m_right.begin(), m_right.begin() + std::ptrdiff_t(behind));
        m_bufferStart += behind;
    }
}

// Room for `frames` more input frames, a flush's silence included, so that putting them allocates
// nothing: what may fail to allocate fails here, before anything changed (the input dropped first
// is read no more). Grows as a vector grows.
void Resampler::Stage::reserveInput(Sint64 frames)
{
    dropRead();
    const size_t more = size_t(frames) * size_t(m_channels == 2 ? 1 : m_channels);
    auto grow = [more](std::vector<float>& buffer) {
        if (buffer.size() + more > buffer.capacity())
            buffer.reserve(std::max(buffer.size() + more, 2 * buffer.capacity()));
    };
    grow(m_buffer);
    if (m_channels == 2)
        grow(m_right);
}

void Resampler::Stage::put(const float* frames, size_t count)
{
    if (m_flushed || count == 0)
        return;
    const bool stereo = m_channels == 2;
    const size_t channels = stereo ? 1 : size_t(m_channels); // samples a frame in m_buffer
    dropRead();
    const Sint64 firstRead = m_posWhole - m_filter->halfWidth + 1;
    // The buffer ends where the input ends, so what is left to skip lies in the new frames.
    const Sint64 skip = m_buffer.empty() ? std::clamp<Sint64>(firstRead - m_bufferStart, 0, Sint64(count)) : 0;
    m_bufferStart += skip;
    if (stereo) {
        const size_t at = m_buffer.size();
        const size_t added = count - size_t(skip);
        m_buffer.resize(at + added);
        m_right.resize(at + added);
        const float* from = frames + size_t(skip) * 2;
        for (size_t i = 0; i < added; ++i) {
            m_buffer[at + i] = from[i * 2];
            m_right[at + i] = from[i * 2 + 1];
        }
    } else {
        m_buffer.insert(m_buffer.end(), frames + size_t(skip) * channels, frames + count * channels);
    }
    m_inputEnd += Sint64(count);
}

void Resampler::Stage::flush()
{
    if (m_flushed)
        return;
    m_flushed = true;
    if (m_channels == 2) {
        m_buffer.resize(m_buffer.size() + size_t(m_filter->halfWidth), 0.0f);
        m_right.resize(m_right.size() + size_t(m_filter->halfWidth), 0.0f);
    } else {
        m_buffer.resize(m_buffer.size() + size_t(m_filter->halfWidth) * size_t(m_channels), 0.0f);
    }
}

Sint64 Resampler::Stage::availableAfter(Sint64 moreInput, bool flushed) const
{
    const Sint64 end = m_flushed ? m_inputEnd : m_inputEnd + moreInput;
    const Sint64 last = m_flushed || flushed ? end - 1 : end - 1 - m_filter->halfWidth;
    return framesUpTo(last, m_posWhole, m_posNum, m_stepWhole, m_stepNum, m_outRate);
}

size_t Resampler::Stage::get(float* out, size_t frames)
{
    frames = size_t(std::min(Sint64(frames), availableAfter(0, false)));
    if (m_filter == m_rateFilter && m_channels <= 2)
        return getAtRatio(out, frames);
    const int halfWidth = m_filter->halfWidth;
    const size_t taps = size_t(2 * halfWidth);
    if (m_channels == 1 && m_filter->exact && frames > 0) {
        MonoRun run { m_filter->table.data(), taps, m_outRate, m_row, m_buffer.data(),
            m_posWhole - halfWidth + 1 - m_bufferStart, m_posNum, m_stepWhole, m_stepNum };
        m_filterMonoRun(run, out, frames);
        m_row = run.row;
        m_posWhole = run.first + halfWidth - 1 + m_bufferStart;
        m_posNum = run.num;
        return frames;
    }
    const size_t channels = size_t(m_channels);
    const double phasesPerNum = double(kPhases) / double(m_outRate);
    for (size_t f = 0; f < frames; ++f) {
        // An exact table has a row for every numerator, in the order they come; an interpolated one has
        // kPhases + 1 rows only.
        const float* coefficients = m_coefficients.data();
        if (m_filter->exact) {
            coefficients = m_filter->table.data() + size_t(m_row) * taps;
            if (++m_row == m_outRate)
                m_row = 0;
        } else {
            const double phase = double(m_posNum) * phasesPerNum;
            const int row = std::min(int(phase), kPhases - 1);
            const float* a = m_filter->table.data() + size_t(row) * taps;
            blendRowsVector(a, a + taps, float(phase - row), taps, m_coefficients.data());
        }
        const size_t first = size_t(m_posWhole - halfWidth + 1 - m_bufferStart);
        if (channels == 2)
            m_filterStereo(coefficients, taps, m_buffer.data() + first, m_right.data() + first, out + f * 2);
        else
            m_filterFrame(coefficients, taps, m_buffer.data() + first * channels, channels, out + f * channels);
        advance();
    }
    return frames;
}

// A variable ratio reads its phases between two rows. The two rows' sums of a channel come from one
// pass of the stereo kernel, the input standing in for its coefficients and the rows for its channels,
// and are blended after: the blend of the rows into coefficients, read back at once, would stall on
// its own stores.
size_t Resampler::Stage::getAtRatio(float* out, size_t frames)
{
    const size_t taps = size_t(2 * m_filter->halfWidth);
    const double phasesPerNum = double(kPhases) / double(m_outRate);
    for (size_t f = 0; f < frames; ++f) {
        const double phase = double(m_posNum) * phasesPerNum;
        const int row = std::min(int(phase), kPhases - 1);
        const float weight = float(phase - row);
        const float* a = m_filter->table.data() + size_t(row) * taps;
        const size_t first = size_t(m_posWhole - m_filter->halfWidth + 1 - m_bufferStart);
        float sums[2];
        m_filterStereo(m_buffer.data() + first, taps, a, a + taps, sums);
        out[f * size_t(m_channels)] = sums[0] + (sums[1] - sums[0]) * weight;
        if (m_channels == 2) {
            m_filterStereo(m_right.data() + first, taps, a, a + taps, sums);
            out[f * 2 + 1] = sums[0] + (sums[1] - sums[0]) * weight;
        }
        advance();
    }
    return frames;
}

Resampler::Resampler(int inRate, int outRate, int channels, bool variableRatio)
{
    // A ratio steps the last stage faster or slower through its input, the stages before it making
    // what it reads at their fixed rates. Only the last stage's time is the output's, so a ratio set
    // there takes effect at the next output frame; on an earlier stage it would wait behind what the
    // later ones hold already.
    const std::vector<Sint64> rates = stageRates(inRate, outRate);
    for (size_t i = 0; i + 1 < rates.size(); ++i)
        m_stages.push_back(
            std::make_unique<Stage>(rates[i], rates[i + 1], channels, variableRatio && i + 2 == rates.size()));
    if (m_stages.size() > 1)
        m_between.resize(kPumpPiece * size_t(channels));
}

void Resampler::setRatio(double ratio) { m_stages.back()->setRatio(ratio); }

Sint64 Resampler::historyFrames() const { return m_stages.front()->m_filter->halfWidth; }

void Resampler::setHistory(const float* frames, size_t count)
{
    Stage& first = *m_stages.front();
    if (first.m_inputEnd != 0 || first.m_flushed)
        return;
    count = std::min(count, size_t(first.m_filter->halfWidth));
    const size_t skip = size_t(first.m_filter->halfWidth) - count; // silence before what was given
    const size_t channels = size_t(first.m_channels);
    if (channels == 2) {
        for (size_t i = 0; i < count; ++i) {
            first.m_buffer[skip + i] = frames[i * 2];
            first.m_right[skip + i] = frames[i * 2 + 1];
        }
    } else {
        std::copy(frames, frames + count * channels, first.m_buffer.begin() + std::ptrdiff_t(skip * channels));
    }
}

void Resampler::reset()
{
    for (auto& stage : m_stages)
        stage->reset();
}

Sint64 Resampler::pendingInput() const
{
    const Stage& first = *m_stages.front();
    const Stage& last = *m_stages.back();
    Sint64 reached = first.m_posWhole;
    if (m_stages.size() > 1) {
        // The next output frame's time is the last stage's, between two of its input frames. The stages
        // before it step at fixed whole fractions from their start, so that time is the first stage's
        // input times the ratio of the two input rates, exactly: its whole part is the frame reached.
        __extension__ typedef __int128 Wide;
        const Sint64 common = std::gcd(first.m_inRate, last.m_inRate);
        const Wide time = Wide(last.m_posWhole) * last.m_outRate + last.m_posNum; // over m_outRate
        reached = Sint64(time * (first.m_inRate / common) / (Wide(last.m_outRate) * (last.m_inRate / common)));
    }
    return std::max<Sint64>(0, first.m_inputEnd - reached);
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;

Sint64 Resampler::lookaheadFrames(int inRate, int outRate)
{
    if (inRate == outRate)
        return 0;
    // each stage's reach, in frames of the input
    const std::vector<Sint64> rates = stageRates(inRate, outRate);
    double frames = 0.0;
    for (size_t i = 0; i + 1 < rates.size(); ++i)
        frames += double(halfWidthFor(rates[i], rates[i + 1])) * double(inRate) / double(rates[i]);
    return Sint64(std::ceil(frames));
}

Sint64 Resampler::outputFrames(int inRate, int outRate, Sint64 inputFrames, bool flushed)
{
    const std::vector<Sint64> rates = stageRates(inRate, outRate);
    Sint64 frames = inputFrames;
    for (size_t i = 0; i + 1 < rates.size(); ++i) {
        const Sint64 common = std::gcd(rates[i], rates[i + 1]);
        const Sint64 last = flushed ? frames - 1 : frames - 1 - halfWidthFor(rates[i], rates[i + 1]);
        frames = framesUpTo(last, 0, 0, rates[i] / rates[i + 1], (rates[i] % rates[i + 1]) / common, rates[i + 1] / common);
    }
    return frames;
}

size_t Resampler::filterTableBytes()
{
    std::lock_guard<std::mutex> hold(filterLock());
    size_t bytes = 0;
    for (const auto& entry : filterCache().known) {
        if (auto filter = entry.second.lock())
            bytes += tableBytes(*filter);
    }
    return bytes;
}

void Resampler::pump()
{
    for (size_t i = 0; i + 1 < m_stages.size(); ++i) {
        Stage& from = *m_stages[i];
        Stage& to = *m_stages[i + 1];
        while (size_t made = from.get(m_between.data(), kPumpPiece))
            to.put(m_between.data(), made);
        if (from.m_flushed)
            to.flush();
    }
}

void Resampler::reserve(Sint64 moreInput, bool flushing)
{
    Sint64 frames = moreInput;
    for (const auto& stage : m_stages) {
        stage->reserveInput(frames + (flushing ? stage->m_filter->halfWidth : 0));
        frames = stage->availableAfter(frames, flushing);
    }
}

void Resampler::put(const float* frames, size_t count)
{
    reserve(Sint64(count), false);
    m_stages.front()->put(frames, count);
    pump();
}

void Resampler::flush()
{
    reserve(0, true);
    m_stages.front()->flush();
    pump();
}

// Every stage but the last hands on all it can make at once, so only the last holds output.
Sint64 Resampler::available() const { return m_stages.back()->availableAfter(0, false); }

Sint64 Resampler::availableAfter(Sint64 moreInput, bool flushed) const
{
    Sint64 frames = moreInput;
    for (const auto& stage : m_stages)
        frames = stage->availableAfter(frames, flushed);
    return frames;
}

size_t Resampler::get(float* out, size_t frames) { return m_stages.back()->get(out, frames); }

Sint64 Resampler::heldInputFrames() const
{
    Sint64 frames = 0;
    for (const auto& stage : m_stages)
        frames += Sint64(stage->m_buffer.size()) / (stage->m_channels == 2 ? 1 : stage->m_channels);
    return frames;
}

// Four sums per channel in turn, so the additions need not wait on each other.
void filterFramePortable(const float* coefficients, size_t taps, const float* in, size_t channels, float* out)
{
    for (size_t c = 0; c < channels; ++c) {
        float sums[4] = {};
        for (size_t j = 0; j < taps; j += 4) {
            for (size_t k = 0; k < 4; ++k)
                sums[k] += coefficients[j + k] * in[(j + k) * channels + c];
        }
        out[c] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
}

void filterStereoPortable(const float* coefficients, size_t taps, const float* left, const float* right, float* out)
{
    float l[4] = {};
    float r[4] = {};
    for (size_t j = 0; j < taps; j += 4) {
        for (size_t k = 0; k < 4; ++k) {
            l[k] += coefficients[j + k] * left[j + k];
            r[k] += coefficients[j + k] * right[j + k];
        }
    }
    out[0] = (l[0] + l[1]) + (l[2] + l[3]);
    out[1] = (r[0] + r[1]) + (r[2] + r[3]);
}

namespace {

// Runs `frames` frames of `run`, each summed by `sum(coefficients, input)`.
template <typename Sum>
[[gnu::always_inline]] inline void runMono(MonoRun& run, float* out, size_t frames, Sum sum)
{
    const float* table = run.table;
    const size_t taps = run.taps;
    const Sint64 rows = run.rows;
    const Sint64 stepWhole = run.stepWhole;
    const Sint64 stepNum = run.stepNum;
    Sint64 row = run.row;
    Sint64 first = run.first;
    Sint64 num = run.num;
    for (size_t f = 0; f < frames; ++f) {
        out[f] = sum(table + size_t(row) * taps, run.in + first);
        if (++row == rows)
            row = 0;
        first += stepWhole;
        num += stepNum;
        if (num >= rows) {
            num -= rows;
            ++first;
        }
    }
    run.row = row;
    run.first = first;
    run.num = num;
}

} // namespace

void filterMonoRunPortable(MonoRun& run, float* out, size_t frames)
{
    const size_t taps = run.taps;
    runMono(run, out, frames, [taps](const float* c, const float* x) {
        float sum = 0.0f;
        filterFramePortable(c, taps, x, 1, &sum);
        return sum;
    });
}

void blendRowsPortable(const float* a, const float* b, float weight, size_t taps, float* out)
{
    for (size_t j = 0; j < taps; ++j)
        out[j] = a[j] + (b[j] - a[j]) * weight;
}

#if defined(__SSE2__)

namespace {

float sumLanes(__m128 v)
{
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

// [L R] in the low half of `out`'s first two floats, from four partial sums of each channel.
void storeSumsOfPair(__m128 left, __m128 right, float* out)
{
    const __m128 halves = _mm_add_ps(_mm_unpacklo_ps(left, right), _mm_unpackhi_ps(left, right)); // [L R L R]
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_add_ps(halves, _mm_movehl_ps(halves, halves)));
}

} // namespace

void filterStereoSse2(const float* coefficients, size_t taps, const float* left, const float* right, float* out)
{
    // Four taps a vector, one load of coefficients for both channels, eight sums in flight.
    __m128 l0 = _mm_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
    auto step = [&](__m128& l, __m128& r, size_t j) {
        const __m128 c = _mm_loadu_ps(coefficients + j);
        l = _mm_add_ps(l, _mm_mul_ps(c, _mm_loadu_ps(left + j)));
        r = _mm_add_ps(r, _mm_mul_ps(c, _mm_loadu_ps(right + j)));
    };
    size_t j = 0;
    for (; j + 16 <= taps; j += 16) {
        step(l0, r0, j);
        step(l1, r1, j + 4);
        step(l2, r2, j + 8);
        step(l3, r3, j + 12);
    }
    for (; j + 8 <= taps; j += 8) {
        step(l0, r0, j);
        step(l1, r1, j + 4);
    }
    if (j < taps)
        step(l2, r2, j);
    storeSumsOfPair(_mm_add_ps(_mm_add_ps(l0, l1), _mm_add_ps(l2, l3)), _mm_add_ps(_mm_add_ps(r0, r1), _mm_add_ps(r2, r3)),
        out);
}

void filterFrameSse2(const float* coefficients, size_t taps, const float* in, size_t channels, float* out)
{
    // Eight sums in flight, so that the additions overlap; `taps` is a multiple of 4, not always of 8.
    // Every index into the sums is a constant, so that they stay in registers.
    __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    if (channels == 1) {
        // four taps a vector
        auto step = [&](__m128& sum, size_t j) {
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(coefficients + j), _mm_loadu_ps(in + j)));
        };
        size_t j = 0;
        for (; j + 32 <= taps; j += 32) {
            step(s0, j);
            step(s1, j + 4);
            step(s2, j + 8);
            step(s3, j + 12);
            step(s4, j + 16);
            step(s5, j + 20);
            step(s6, j + 24);
            step(s7, j + 28);
        }
        for (; j + 8 <= taps; j += 8) {
            step(s0, j);
            step(s1, j + 4);
        }
        if (j < taps)
            step(s2, j);
        out[0] = sumLanes(_mm_add_ps(_mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)),
            _mm_add_ps(_mm_add_ps(s4, s5), _mm_add_ps(s6, s7))));
        return;
    }
    if (channels < 4) {
        filterFramePortable(coefficients, taps, in, channels, out);
        return;
    }
    // Four channels a vector, each tap's coefficient in every lane; a count that is not a multiple of
    // four ends with a block that overlaps the one before it, which computes the same sums again.
    for (size_t c = 0; c < channels; c += 4) {
        const size_t at = std::min(c, channels - 4);
        __m128 even = _mm_setzero_ps();
        __m128 odd = _mm_setzero_ps();
        for (size_t j = 0; j < taps; j += 2) {
            even = _mm_add_ps(even, _mm_mul_ps(_mm_set1_ps(coefficients[j]), _mm_loadu_ps(in + j * channels + at)));
            odd = _mm_add_ps(
                odd, _mm_mul_ps(_mm_set1_ps(coefficients[j + 1]), _mm_loadu_ps(in + (j + 1) * channels + at)));
        }
        _mm_storeu_ps(out + at, _mm_add_ps(even, odd));
    }
}

void filterMonoRunSse2(MonoRun& run, float* out, size_t frames)
{
    const size_t taps = run.taps;
    runMono(run, out, frames, [taps](const float* c, const float* x) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0;
        size_t j = 0;
        for (; j + 8 <= taps; j += 8) {
            s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(c + j), _mm_loadu_ps(x + j)));
            s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_loadu_ps(c + j + 4), _mm_loadu_ps(x + j + 4)));
        }
        if (j < taps)
            s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_loadu_ps(c + j), _mm_loadu_ps(x + j)));
        return sumLanes(_mm_add_ps(s0, s1));
    });
}

void blendRowsVector(const float* a, const float* b, float weight, size_t taps, float* out)
{
    const __m128 w = _mm_set1_ps(weight);
    for (size_t j = 0; j < taps; j += 4) {
        const __m128 low = _mm_loadu_ps(a + j);
        _mm_storeu_ps(out + j, _mm_add_ps(low, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b + j), low), w)));
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#define TVZ_AVX2 __attribute__((target("avx2,fma")))

namespace {

TVZ_AVX2 inline void monoStep(__m256& sum, const float* coefficients, const float* in)
{
    sum = _mm256_fmadd_ps(_mm256_loadu_ps(coefficients), _mm256_loadu_ps(in), sum);
}

TVZ_AVX2 inline __m256 addAll(__m256 s0, __m256 s1, __m256 s2, __m256 s3, __m256 s4, __m256 s5, __m256 s6, __m256 s7)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)),
        _mm256_add_ps(_mm256_add_ps(s4, s5), _mm256_add_ps(s6, s7)));
}

TVZ_AVX2 inline __m128 addHalves(__m256 v)
{
    return _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
}

TVZ_AVX2 inline void pairStep(__m256& l, __m256& r, const float* coefficients, const float* left, const float* right)
{
    const __m256 c = _mm256_loadu_ps(coefficients);
    l = _mm256_fmadd_ps(c, _mm256_loadu_ps(left), l);
    r = _mm256_fmadd_ps(c, _mm256_loadu_ps(right), r);
}

} // namespace

// Eight floats a vector with fused multiply-adds, for mono; other counts go to SSE2. Eight
// sums in flight: two multiply-adds a cycle of four cycles' latency.
TVZ_AVX2 void filterFrameAvx2(const float* coefficients, size_t taps, const float* in, size_t channels, float* out)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    __m128 sum;
    if (channels == 1) {
        size_t j = 0;
        for (; j + 64 <= taps; j += 64) {
            monoStep(s0, coefficients + j, in + j);
            monoStep(s1, coefficients + j + 8, in + j + 8);
            monoStep(s2, coefficients + j + 16, in + j + 16);
            monoStep(s3, coefficients + j + 24, in + j + 24);
            monoStep(s4, coefficients + j + 32, in + j + 32);
            monoStep(s5, coefficients + j + 40, in + j + 40);
            monoStep(s6, coefficients + j + 48, in + j + 48);
            monoStep(s7, coefficients + j + 56, in + j + 56);
        }
        for (; j + 16 <= taps; j += 16) {
            monoStep(s0, coefficients + j, in + j);
            monoStep(s1, coefficients + j + 8, in + j + 8);
        }
        if (j + 8 <= taps) {
            monoStep(s2, coefficients + j, in + j);
            j += 8;
        }
        sum = addHalves(addAll(s0, s1, s2, s3, s4, s5, s6, s7));
        if (j < taps)
            sum = _mm_fmadd_ps(_mm_loadu_ps(coefficients + j), _mm_loadu_ps(in + j), sum);
        out[0] = sumLanes(sum);
        return;
    }
    filterFrameSse2(coefficients, taps, in, channels, out);
}

// Eight taps a vector, one load of coefficients for both channels, eight sums in flight; a last four
// taps in half a vector.
TVZ_AVX2 void filterStereoAvx2(const float* coefficients, size_t taps, const float* left, const float* right, float* out)
{
    __m256 l0 = _mm256_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
    size_t j = 0;
    for (; j + 32 <= taps; j += 32) {
        pairStep(l0, r0, coefficients + j, left + j, right + j);
        pairStep(l1, r1, coefficients + j + 8, left + j + 8, right + j + 8);
        pairStep(l2, r2, coefficients + j + 16, left + j + 16, right + j + 16);
        pairStep(l3, r3, coefficients + j + 24, left + j + 24, right + j + 24);
    }
    for (; j + 16 <= taps; j += 16) {
        pairStep(l0, r0, coefficients + j, left + j, right + j);
        pairStep(l1, r1, coefficients + j + 8, left + j + 8, right + j + 8);
    }
    if (j + 8 <= taps) {
        pairStep(l2, r2, coefficients + j, left + j, right + j);
        j += 8;
    }
    if (j < taps) { // the last four taps in the low half; the high half adds zeros
        const __m256 c = _mm256_zextps128_ps256(_mm_loadu_ps(coefficients + j));
        l3 = _mm256_fmadd_ps(c, _mm256_zextps128_ps256(_mm_loadu_ps(left + j)), l3);
        r3 = _mm256_fmadd_ps(c, _mm256_zextps128_ps256(_mm_loadu_ps(right + j)), r3);
    }
    // both channels summed together: [L L R R | L L R R], then [L R]
    const __m256 pairs = _mm256_hadd_ps(
        _mm256_add_ps(_mm256_add_ps(l0, l1), _mm256_add_ps(l2, l3)), _mm256_add_ps(_mm256_add_ps(r0, r1), _mm256_add_ps(r2, r3)));
    const __m128 sums = addHalves(pairs);
    _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_hadd_ps(sums, sums));
}

// Two sums in flight a frame: the frames themselves are independent, so the processor overlaps one
// frame's additions with the next one's loads.
TVZ_AVX2 void filterMonoRunAvx2(MonoRun& run, float* out, size_t frames)
{
    const size_t taps = run.taps;
    runMono(run, out, frames, [taps](const float* c, const float* x) TVZ_AVX2 {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0;
        size_t j = 0;
        for (; j + 16 <= taps; j += 16) {
            monoStep(s0, c + j, x + j);
            monoStep(s1, c + j + 8, x + j + 8);
        }
        if (j + 8 <= taps) {
            monoStep(s0, c + j, x + j);
            j += 8;
        }
        __m128 sum = addHalves(_mm256_add_ps(s0, s1));
        if (j < taps)
            sum = _mm_fmadd_ps(_mm_loadu_ps(c + j), _mm_loadu_ps(x + j), sum);
        return sumLanes(sum);
    });
}

#undef TVZ_AVX2

bool canFilterWithAvx2()
{
    static const bool can = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return can;
}

FilterFrameKernel filterFrameKernel() { return canFilterWithAvx2() ? filterFrameAvx2 : filterFrameSse2; }

FilterStereoKernel filterStereoKernel() { return canFilterWithAvx2() ? filterStereoAvx2 : filterStereoSse2; }

MonoRunKernel filterMonoRunKernel() { return canFilterWithAvx2() ? filterMonoRunAvx2 : filterMonoRunSse2; }

#else

bool canFilterWithAvx2() { return false; }

void filterFrameAvx2(const float* coefficients, size_t taps, const float* in, size_t channels, float* out)
{
    filterFrameSse2(coefficients, taps, in, channels, out);
}

FilterFrameKernel filterFrameKernel() { return filterFrameSse2; }

void filterStereoAvx2(const float* coefficients, size_t taps, const float* left, const float* right, float* out)
{
    filterStereoSse2(coefficients, taps, left, right, out);
}

FilterStereoKernel filterStereoKernel() { return filterStereoSse2; }

void filterMonoRunAvx2(MonoRun& run, float* out, size_t frames) { filterMonoRunSse2(run, out, frames); }

MonoRunKernel filterMonoRunKernel() { return filterMonoRunSse2; }

#endif

#else

FilterFrameKernel filterFrameKernel() { return filterFramePortable; }

FilterStereoKernel filterStereoKernel() { return filterStereoPortable; }

MonoRunKernel filterMonoRunKernel() { return filterMonoRunPortable; }

void blendRowsVector(const float* a, const float* b, float weight, size_t taps, float* out)
{
    blendRowsPortable(a, b, weight, taps, out);
}

#endif

} // namespace sdl3audio

void TvzPlatform::setFilterTableHook(void (*hook)(bool waiting))
{
    sdl3audio::g_tableHook.store(hook, std::memory_order_relaxed);
}
