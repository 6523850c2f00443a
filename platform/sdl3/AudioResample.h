// Band-limited rate change of interleaved float frames, for the audio streams.
#pragma once
#include <SDL3/SDL_stdinc.h>

#include <memory>
#include <vector>

namespace sdl3audio {

struct ResampleFilter;

// One output frame of `channels` samples: `taps` interleaved input frames weighted by `coefficients`;
// `taps` is a multiple of 4. `filterFrameKernel` is the one the resampler runs: on x86-64 the AVX2
// kernel where the processor has AVX2 and FMA, else the SSE2 one; elsewhere the portable form. All
// give the same sums to float precision. Stereo streams run the kernels below instead.
void filterFramePortable(const float* coefficients, size_t taps, const float* in, size_t channels, float* out);
using FilterFrameKernel
    = void (*)(const float* coefficients, size_t taps, const float* in, size_t channels, float* out);
FilterFrameKernel filterFrameKernel();
#if defined(__SSE2__)
void filterFrameSse2(const float* coefficients, size_t taps, const float* in, size_t channels, float* out);
bool canFilterWithAvx2();
void filterFrameAvx2(const float* coefficients, size_t taps, const float* in, size_t channels, float* out);
#endif
// One stereo output frame from the two channels kept apart: `taps` frames of `left` and of `right`, the
// same coefficients for both, `taps` a multiple of 4. `filterStereoKernel` picks as `filterFrameKernel`
// does. Kept apart, a load of coefficients serves both channels and none needs doubling.
void filterStereoPortable(const float* coefficients, size_t taps, const float* left, const float* right, float* out);
using FilterStereoKernel
    = void (*)(const float* coefficients, size_t taps, const float* left, const float* right, float* out);
FilterStereoKernel filterStereoKernel();
#if defined(__SSE2__)
void filterStereoSse2(const float* coefficients, size_t taps, const float* left, const float* right, float* out);
void filterStereoAvx2(const float* coefficients, size_t taps, const float* left, const float* right, float* out);
#endif
// Mono output frames from an exact table at a fixed step: frame k reads row `row` + k (rows wrap at
// `rows`) and `taps` input frames from `in + first`, `first` moving by `stepWhole` + `stepNum` / `rows`
// a frame. The whole run stays in registers, where a kernel call a frame would spill the position
// to memory and back every frame. `filterMonoRunKernel` picks as `filterFrameKernel` does; on return
// `row`, `first` and `num` stand at the frame after the last one made.
struct MonoRun {
    const float* table;
    size_t taps;
    Sint64 rows;
    Sint64 row;
    const float* in;
    Sint64 first;
    Sint64 num; // of the position, over `rows`
    Sint64 stepWhole;
    Sint64 stepNum;
};
void filterMonoRunPortable(MonoRun& run, float* out, size_t frames);
using MonoRunKernel = void (*)(MonoRun& run, float* out, size_t frames);
MonoRunKernel filterMonoRunKernel();
#if defined(__SSE2__)
void filterMonoRunSse2(MonoRun& run, float* out, size_t frames);
void filterMonoRunAvx2(MonoRun& run, float* out, size_t frames);
#endif
// Taps between two tabled phases: a + (b - a) * weight, `taps` a multiple of 4.
void blendRowsPortable(const float* a, const float* b, float weight, size_t taps, float* out);
void blendRowsVector(const float* a, const float* b, float weight, size_t taps, float* out);

// A windowed-sinc filter read from a table of phases. Output frame k stands at input time
// k * inRate / outRate, kept as an exact fraction, so no frames drift over any length. The input before
// the first frame is silence; an output frame is ready once the input reaches the filter's far end,
// or, after `flush`, while its time lies before the end of the input (the rest counts as silence).
// A drop in rate of more than about 9 times runs in stages through rates that are whole multiples of
// the output rate, each stage removing what its own output would alias, so that every ratio keeps the
// full stop band and no table grows past a few megabytes.
class Resampler
{
public:
    // With `variableRatio`, `setRatio` may change the step while the resampler runs; the table it then
    // reads is made here, so that a change of ratio builds none.
    Resampler(int inRate, int outRate, int channels, bool variableRatio = false);
    ~Resampler();
    Resampler(Resampler&&) noexcept;
    Resampler& operator=(Resampler&&) noexcept;

    // Steps through the input `ratio` times as fast as the rates say, from the next output frame on: the
    // position goes on where it is, so the output stays continuous. From the first call on, phases are
    // read from the interpolated table. Only for a resampler made with `variableRatio`.
    void setRatio(double ratio);
    // Back to the start with no input, keeping the ratio and the tables.
    void reset();
    // The input before the first frame, silence until set: the last `count` frames put before it, at
    // most historyFrames() of them (older ones are not read). So a resampler taking over a signal
    // played until now carries it on as if it had been running. Only before any input is put.
    void setHistory(const float* frames, size_t count);
    Sint64 historyFrames() const;
    // Input frames put from the one the next output frame's time lies in on: the input put less that
    // time's whole part, in frames of the input, through every stage.
    Sint64 pendingInput() const;

    // Each takes all it is given or, when memory runs out (std::bad_alloc), nothing, the resampler as
    // it was; `reserve` makes room beforehand for `moreInput` frames, and a flush when asked, so that
    // a put and a flush after it either both happen or fail before either does.
    void reserve(Sint64 moreInput, bool flushing);
    void put(const float* frames, size_t count);
    void flush();
    Sint64 available() const; // output frames ready
    // Output frames that would be ready after `moreInput` more input frames, and a flush when asked.
    Sint64 availableAfter(Sint64 moreInput, bool flushed) const;
    size_t get(float* out, size_t frames); // at most `frames` ready frames; the count made
    // Input frames held for output not yet made (the filter's reach included).
    Sint64 heldInputFrames() const;
    // Input frames the filter reads past an output frame's time; 0 when the rates are the same.
    static Sint64 lookaheadFrames(int inRate, int outRate);
    // Output frames a new resampler makes from `inputFrames`, with or without a flush after them.
    static Sint64 outputFrames(int inRate, int outRate, Sint64 inputFrames, bool flushed);
    // Bytes of the filter tables held now: those resamplers use, the most recently asked for of the
    // rest up to kKeptTableBytes, and the last asked for of those larger than that.
    static size_t filterTableBytes();
    static constexpr size_t kKeptTableBytes = size_t(1) << 20;

    struct Stage;

private:
    void pump(); // moves what each stage made into the next one; allocates nothing
    static constexpr size_t kPumpPiece = 1024; // frames moved at a time
    std::vector<std::unique_ptr<Stage>> m_stages;
    std::vector<float> m_between; // one stage's output on its way into the next
};

} // namespace sdl3audio
