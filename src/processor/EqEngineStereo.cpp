// The stereo block path of EqEngine: left and right ticked together, a whole stretch between two
// coefficient updates at a time, with the bells run as a wavefront across frames so that the
// CPU is not left waiting on one band after another (see filterRunSse2). Every lane does
// exactly the arithmetic of EqEngine::processFrame, in the same order (SSE2 has no fused
// multiply-add), so the output is bit-identical to the frame-by-frame definition.
#include "processor/EqEngine.h"

#if defined(__SSE2__)
    #include <emmintrin.h>

namespace tarnwell
{
namespace
{
    // Baseline x86-64 (SSE2): one filter's two channels in one register.
    void filterRunSse2 (std::array<SvfFilter, numBands>& peakFilters, std::array<SvfFilter, numBands>& listenFilters,
                        const EqEngine::FrameControls* controls, double* left, double* right, int numFrames) noexcept
    {
        struct alignas (16) Coefficients
        {
            __m128d a1, a2, a3, gainOrK;
        };
        Coefficients peakK[numBands], bandK[numBands];
        __m128d peak1[numBands], peak2[numBands], band1[numBands], band2[numBands];
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto& p = peakFilters[b];
            const auto& l = listenFilters[b];
            peakK[b] = { _mm_set1_pd (p.a1), _mm_set1_pd (p.a2), _mm_set1_pd (p.a3), _mm_set1_pd (p.bellGain) };
            bandK[b] = { _mm_set1_pd (l.a1), _mm_set1_pd (l.a2), _mm_set1_pd (l.a3), _mm_set1_pd (l.k) };
            peak1[b] = _mm_loadu_pd (p.ic1eq);
            peak2[b] = _mm_loadu_pd (p.ic2eq);
            band1[b] = _mm_loadu_pd (l.ic1eq);
            band2[b] = _mm_loadu_pd (l.ic2eq);
        }
        const auto tick = [] (const Coefficients& k, __m128d& ic1, __m128d& ic2, __m128d input)
        {
            const auto t = _mm_sub_pd (input, ic2);
            const auto bp = _mm_add_pd (_mm_mul_pd (k.a1, ic1), _mm_mul_pd (k.a2, t));
            const auto lp = _mm_add_pd (_mm_add_pd (ic2, _mm_mul_pd (k.a2, ic1)), _mm_mul_pd (k.a3, t));
            ic1 = _mm_sub_pd (_mm_add_pd (bp, bp), ic1); // bp + bp is 2 * bp exactly
            ic2 = _mm_sub_pd (_mm_add_pd (lp, lp), ic2);
            return bp;
        };

        // The filters of different bands only meet through the signal, so their order within a
        // frame is free: first the inputs and the four audition band-passes (fed by the input),
        // then the bells, then the mix.
        __m128d input[EqEngine::coefficientInterval], signal[EqEngine::coefficientInterval], listened[EqEngine::coefficientInterval];
        for (int f = 0; f < numFrames; ++f)
        {
            const auto& fc = controls[f];
            input[f] = _mm_set_pd (sanitiseSample (right[f]), sanitiseSample (left[f]));
            signal[f] = input[f];
            auto acc = _mm_setzero_pd();
            for (size_t b = 0; b < (size_t) numBands; ++b)
            {
                const auto bpListen = tick (bandK[b], band1[b], band2[b], input[f]);
                acc = _mm_add_pd (acc, _mm_mul_pd (_mm_mul_pd (bandK[b].gainOrK, bpListen), _mm_set1_pd (fc.listen[b])));
            }
            listened[f] = acc;
        }

        // The bells in series, as a wavefront: step i runs band b on frame i - b, so the four
        // bands of one step are independent of one another and the CPU can run them side by side,
        // while each band still sees its frames in order.
        for (int i = 0; i < numFrames + numBands - 1; ++i)
        {
            for (int b = 0; b < numBands; ++b)
            {
                const auto f = i - b;
                if (f < 0 || f >= numFrames)
                    continue;
                auto y = signal[f];
                const auto bpPeak = tick (peakK[b], peak1[b], peak2[b], y);
                const auto amount = controls[f].enabled[b];
                if (amount > 0.0)
                {
                    // A band fully on multiplies by exactly 1: the product is its operand.
                    const auto bell = _mm_add_pd (y, _mm_mul_pd (peakK[b].gainOrK, bpPeak));
                    const auto change = _mm_sub_pd (bell, y);
                    y = _mm_add_pd (y, juce::exactlyEqual (amount, 1.0) ? change : _mm_mul_pd (_mm_set1_pd (amount), change));
                }
                signal[f] = y;
            }
        }

        for (int f = 0; f < numFrames; ++f)
        {
            const auto& fc = controls[f];
            alignas (16) double out[2];
            if (juce::exactlyEqual (fc.dry, 1.0))
            {
                _mm_store_pd (out, input[f]);
                left[f] = out[0];
                right[f] = out[1];
                continue;
            }
            const auto wet = _mm_mul_pd (_mm_add_pd (listened[f], _mm_mul_pd (_mm_set1_pd (fc.wetScale), signal[f])), _mm_set1_pd (fc.outGain));
            _mm_store_pd (out, _mm_add_pd (wet, _mm_mul_pd (_mm_sub_pd (input[f], wet), _mm_set1_pd (fc.dry))));
            left[f] = sanitiseSample (out[0]);
            right[f] = sanitiseSample (out[1]);
        }

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            _mm_storeu_pd (peakFilters[b].ic1eq, peak1[b]);
            _mm_storeu_pd (peakFilters[b].ic2eq, peak2[b]);
            _mm_storeu_pd (listenFilters[b].ic1eq, band1[b]);
            _mm_storeu_pd (listenFilters[b].ic2eq, band2[b]);
        }
    }

} // namespace

int EqEngine::processStereoRun (double* left, double* right, int maxFrames) noexcept
{
    // A run ends before the next coefficient update, so within it the coefficients are constant
    // and the filter states can stay in registers.
    const bool startsWithUpdate = coefficientCountdown <= 0;
    const auto runLength = std::min (maxFrames, startsWithUpdate ? coefficientInterval : coefficientCountdown);
    coefficientCountdown = startsWithUpdate ? coefficientInterval - runLength : coefficientCountdown - runLength;

    // Smoother values frame by frame, as processFrame takes them. Settled smoothers return their
    // targets and change nothing, so one frame's values then stand for the whole run.
    FrameControls controls[coefficientInterval];
    const auto framesToStep = anySmoothing() ? runLength : 1;
    for (int i = 0; i < framesToStep; ++i)
    {
        auto& fc = controls[i];
        double listenSum = 0.0;
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto f = frequencySmoothers[b].getNextValue();
            const auto q = qSmoothers[b].getNextValue();
            const auto gainDb = gainSmoothers[b].getNextValue();
            if (i == 0 && startsWithUpdate)
                updateCoefficients ((int) b, f, q, gainDb);
            fc.enabled[b] = enabledSmoothers[b].getNextValue();
            fc.listen[b] = listenSmoothers[b].getNextValue();
            listenSum += fc.listen[b];
        }
        fc.wetScale = 1.0 - listenSum;
        fc.outGain = outputGainSmoother.getNextValue();
        fc.dry = bypassSmoother.getNextValue();
    }
    for (int i = framesToStep; i < runLength; ++i)
        controls[i] = controls[0];

    filterRunSse2 (peakFilters, listenFilters, controls, left, right, runLength);
    return runLength;
}
} // namespace tarnwell
#endif
