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
// Taps between two tabled phases: a + (b - a) * weight, `taps` a multiple of 4.
void blendRowsPortable(const float* a, const float* b, float weight, size_t taps, float* out);
void blendRowsVector(const float* a, const float* b, float weight, size_t taps, float* out);

// A windowed-sinc filter read from a table of phases. Output frame k stands at input time
// k * inRate / outRate, kept as an exact fraction, so no frames drift over any length. The input before
// the first frame is silence; an output frame is ready once the input reaches the filter's far end,
// or, after `flush`, while its time lies before the end of the input (the rest counts as silence).
class Resampler
{
public:
    // With `variableRatio`, `setRatio` may change the step while the resampler runs; the table it then
    // reads is made here, so that a change of ratio builds none.
    Resampler(int inRate, int outRate, int channels, bool variableRatio = false);
    ~Resampler();

    // Steps through the input `ratio` times as fast as the rates say, from the next output frame on: the
    // position goes on where it is, so the output stays continuous. From the first call on, phases are
    // read from the interpolated table. Only for a resampler made with `variableRatio`.
    void setRatio(double ratio);
    // Back to the start with no input, keeping the ratio and the tables.
    void reset();
    // Input frames put that no output frame has reached yet.
    Sint64 pendingInput() const;

    void put(const float* frames, size_t count);
    void flush();
    Sint64 available() const; // output frames ready
    size_t get(float* out, size_t frames); // at most `frames` ready frames; the count made
    // Input frames the filter reads past an output frame's time; 0 when the rates are the same.
    static Sint64 lookaheadFrames(int inRate, int outRate);

private:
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
    std::shared_ptr<const ResampleFilter> m_rateFilter; // interpolated, for a variable ratio
    double m_baseStep = 1.0; // input frames per output frame at ratio 1
};

} // namespace sdl3audio
