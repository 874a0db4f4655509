#pragma once

#include "processor/EqEngine.h"

// The vector paths of EqEngine's stereo block routine. Each runs one stretch of frames over
// which the coefficients are constant, and each does exactly the arithmetic of
// EqEngine::processFrame lane by lane, in the same order, with no fused multiply-add (their
// sources are compiled with contraction off), so every path is bit-identical to it.
namespace tarnwell::eqpaths
{
struct StereoRun
{
    std::array<SvfFilter, numBands>& peakFilters;
    std::array<SvfFilter, numBands>& listenFilters;
    const EqEngine::FrameControls* controls; // one per frame, or one for all when constantControls
    bool constantControls;
    double* left;
    double* right; // unused by a mono run
    int numFrames; // at most EqEngine::maxRunFrames
};

/** Controls constant over the run with every band fully on: the bell stage may then add the
    change itself, since times exactly 1 it would be the same. */
inline bool everyBandFullyOnThroughout (const StereoRun& run) noexcept
{
    const auto& enabled = run.controls[0].enabled;
    return run.constantControls && std::all_of (std::begin (enabled), std::end (enabled), [] (double e) { return juce::exactlyEqual (e, 1.0); });
}

/** processFrame's mix of one mono frame: the bells' signal faded by the audition, the auditioned
    band-passes, the output gain and the bypass cross-fade. */
inline double mixMonoFrame (const EqEngine::FrameControls& fc, double input, double listened, double signal) noexcept
{
    if (juce::exactlyEqual (fc.dry, 1.0))
        return input;
    const auto wet = (listened + fc.wetScale * signal) * fc.outGain;
    return sanitiseSample (wet + (input - wet) * fc.dry);
}

void filterRunSse2 (const StereoRun& run) noexcept;
void filterRunAvx2 (const StereoRun& run) noexcept;
void filterRunAvx512 (const StereoRun& run) noexcept;

/** The one-channel layout of the wide paths: the run's left samples are the channel, its right
    samples are neither read nor written, and only the filters' channel-0 states are used. */
void filterMonoRunAvx2 (const StereoRun& run) noexcept;
void filterMonoRunAvx512 (const StereoRun& run) noexcept;
} // namespace tarnwell::eqpaths

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>

    // Only functions that carry these targets use the wider instructions, so the rest of the
    // program still runs on a baseline x86-64 CPU; they are called only where the CPU has them.
    #define TARNWELL_AVX2 __attribute__ ((target ("avx2")))
    #define TARNWELL_AVX512 __attribute__ ((target ("avx512f")))

namespace tarnwell::eqpaths
{
/** sanitiseSample on both lanes of one frame: non-finite to 0, the rest limited to +-1e6. */
TARNWELL_AVX2 inline __m128d sanitiseFrame (__m128d x)
{
    const auto magnitude = _mm_and_pd (x, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff)));
    const auto finite = _mm_cmp_pd (magnitude, _mm_set1_pd (std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
    const auto limited = _mm_min_pd (_mm_max_pd (x, _mm_set1_pd (-1000000.0)), _mm_set1_pd (1000000.0));
    return _mm_and_pd (limited, finite);
}

/** One frame's mix settings, broadcast to both lanes once. */
struct MixControls
{
    __m128d wetScale, outGain, dry;
    bool dryOnly;
};

TARNWELL_AVX2 inline MixControls mixControlsOf (const EqEngine::FrameControls& fc)
{
    return { _mm_set1_pd (fc.wetScale), _mm_set1_pd (fc.outGain), _mm_set1_pd (fc.dry), juce::exactlyEqual (fc.dry, 1.0) };
}

/** processFrame's mix of one frame: the bells' signal faded by the audition, the auditioned
    band-passes, the output gain and the bypass cross-fade. */
TARNWELL_AVX2 inline __m128d mixFrame (const MixControls& m, __m128d input, __m128d listened, __m128d signal)
{
    if (m.dryOnly)
        return input;
    const auto wet = _mm_mul_pd (_mm_add_pd (listened, _mm_mul_pd (m.wetScale, signal)), m.outGain);
    return sanitiseFrame (_mm_add_pd (wet, _mm_mul_pd (_mm_sub_pd (input, wet), m.dry)));
}
} // namespace tarnwell::eqpaths
#endif
