#pragma once

#include "processor/EqEngine.h"

#include <type_traits>

// The vector paths of EqEngine's stereo block routine. Each runs one stretch of frames over
// which the coefficients are constant, and each does exactly the arithmetic of
// EqEngine::processFrame lane by lane, in the same order, so every path is bit-identical to it.
// Their sources are compiled with contraction off, so that every product is rounded on its own;
// the only fused multiply-adds are written out where the product is exact.
namespace tarnwell::eqpaths
{
struct StereoRun
{
    std::array<SvfFilter, numBands>& peakFilters;
    std::array<SvfFilter, numBands>& listenFilters;
    const EqEngine::FrameControls* controls; // one per frame, or one for all when constantControls
    bool constantControls;
    // The bells' amounts frame by frame (amounts[f], readable from EqEngine::amountPadding
    // frames before the run to as many after it), or nothing when controls[0].enabled holds
    // throughout. The SSE2 path finds them written; the wide paths write each frame's as it
    // enters, stepping the depths in ramps.
    double (*amounts)[numBands];
    EqEngine::DepthRamps* ramps;
    double* left;
    double* right; // unused by a mono run
    int numFrames; // at most EqEngine::maxRunFrames
    // Where the SSE2 path hands the detectors their inputs, frame by frame; the wide paths
    // follow the detectors themselves, in detectors, with dynamicBands saying whose envelopes
    // they keep. Nothing where no band is dynamic.
    EqEngine::DetectorFeed* feed;
    EqEngine::DetectorState* detectors;
    const bool* dynamicBands;
    int numChannels; // 1 when a mono run rides in the left lane of a stereo routine
    // In a run with per-frame amounts that crosses coefficient updates: the engine to call at
    // each update frame (firstUpdate, then every EqEngine::coefficientInterval frames), once the
    // detectors have been fed every frame before it; otherwise nothing.
    EqEngine* crossing;
    int firstUpdate;
};

/** Controls constant over the run with every band fully on: the bell stage may then add the
    change itself, since times exactly 1 it would be the same. */
inline bool everyBandFullyOnThroughout (const StereoRun& run) noexcept
{
    const auto& enabled = run.controls[0].enabled;
    return run.amounts == nullptr && run.constantControls && std::all_of (std::begin (enabled), std::end (enabled), [] (double e) { return juce::exactlyEqual (e, 1.0); });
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
    samples are neither read nor written, and only the filters' channel-0 states are used. The
    AVX-512 path runs it too: one channel's eight filters fill one 512-bit register, but with the
    filters' chains of dependent operations setting the pace, 256-bit registers go at least as
    fast, and faster on cores that add them in fewer cycles than 512-bit ones. */
void filterMonoRunAvx2 (const StereoRun& run) noexcept;
} // namespace tarnwell::eqpaths

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>

    // Only functions that carry these targets use the wider instructions, so the rest of the
    // program still runs on a baseline x86-64 CPU; they are called only where the CPU has them.
    #define TARNWELL_AVX2 __attribute__ ((target ("avx2,fma")))
    #define TARNWELL_AVX512 __attribute__ ((target ("avx512f,fma")))
    // Where a wavefront may call the engine at an update frame, its steps are always inlined
    // into the routine that owns it: out of line they take it by address, and the compiler then
    // keeps every one of its filters' states in memory across the call, a round trip per step.
    #define TARNWELL_AVX2_INLINED __attribute__ ((target ("avx2,fma"), always_inline))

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

/** sanitiseSample on four samples. */
TARNWELL_AVX2 inline __m256d sanitiseFour (__m256d x)
{
    const auto magnitude = _mm256_and_pd (x, _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff)));
    const auto finite = _mm256_cmp_pd (magnitude, _mm256_set1_pd (std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
    const auto limited = _mm256_min_pd (_mm256_max_pd (x, _mm256_set1_pd (-1000000.0)), _mm256_set1_pd (1000000.0));
    return _mm256_and_pd (limited, finite);
}

TARNWELL_AVX2 inline __m256d magnitudeOf (__m256d v)
{
    return _mm256_and_pd (v, _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff)));
}

/** processFrame's detector input from two channels' magnitudes: the larger, taken with std::max
    from 0 through the left and then the right. max(a, b) is a > b ? a : b and std::max(b, a) is
    b < a ? a : b, so each step takes the new value first. */
TARNWELL_AVX2 inline __m256d largestFromZero (__m256d lefts, __m256d rights)
{
    return _mm256_max_pd (rights, _mm256_max_pd (lefts, _mm256_setzero_pd()));
}

/** The detectors followed frame by frame within a wide path's wavefront, where their chain of
    dependent operations runs beside the filters' instead of after them: the four bands'
    envelopes side by side, in the lane order the layout hears them in (laneOrder, a control of
    _mm256_permute4x64_pd that is its own inverse, takes them to band order and back), and the
    reference in a lane of its own. Every lane follows; those of bands not dynamic are put back
    when the state is left to the engine, which keeps the blend out of the chain. */
template <int laneOrder>
struct DetectorLanes
{
    EqEngine::DetectorState& state;
    __m256d follows, envelopes, attack, release;
    __m128d reference, referenceAttack, referenceRelease;

    TARNWELL_AVX2 explicit DetectorLanes (const StereoRun& run)
        : state (*run.detectors)
    {
        const auto lane = [&run] (int band) { return run.dynamicBands[band] ? (long long) -1 : 0LL; };
        follows = inLaneOrder (_mm256_castsi256_pd (_mm256_set_epi64x (lane (3), lane (2), lane (1), lane (0))));
        attack = _mm256_set1_pd (state.attackStep);
        referenceAttack = _mm_set_sd (state.attackStep);
        referenceRelease = _mm_set_sd (state.referenceReleaseStep);
        load();
    }

    TARNWELL_AVX2 static __m256d inLaneOrder (__m256d v) { return _mm256_permute4x64_pd (v, laneOrder); }

    /** Takes the state up again, as the engine may have changed it at an update. */
    TARNWELL_AVX2 void load()
    {
        envelopes = inLaneOrder (_mm256_loadu_pd (state.envelopes.data()));
        release = inLaneOrder (_mm256_loadu_pd (state.releaseSteps.data()));
        reference = _mm_set_sd (state.reference);
    }

    /** Leaves the state to the engine, the envelopes of bands not dynamic as they were. */
    TARNWELL_AVX2 void store()
    {
        const auto kept = inLaneOrder (_mm256_loadu_pd (state.envelopes.data()));
        _mm256_storeu_pd (state.envelopes.data(), inLaneOrder (_mm256_blendv_pd (kept, envelopes, follows)));
        _mm_store_sd (&state.reference, reference);
    }

    /** One frame: what each band heard (its largest |k * bp| over the channels) and the largest
        |input|, in the low lane of broadband. As dynamicDetector::follow:
        envelope += (input > envelope ? attack : release) * (input - envelope). */
    TARNWELL_AVX2 void follow (__m256d heard, __m128d broadband)
    {
        const auto step = _mm256_blendv_pd (release, attack, _mm256_cmp_pd (heard, envelopes, _CMP_GT_OQ));
        envelopes = _mm256_add_pd (envelopes, _mm256_mul_pd (step, _mm256_sub_pd (heard, envelopes)));
        const auto referenceStep = _mm_blendv_pd (referenceRelease, referenceAttack, _mm_cmp_sd (broadband, reference, _CMP_GT_OQ));
        reference = _mm_add_sd (reference, _mm_mul_sd (referenceStep, _mm_sub_sd (broadband, reference)));
    }
};

/** A wavefront's detectors where no band is dynamic: nothing to follow. */
struct NoDetectorLanes
{
    explicit NoDetectorLanes (const StereoRun&) {}
};

/** The lane order with band 1 in the lowest lane. */
inline constexpr int bandLaneOrder = 0xe4;

template <bool following, int laneOrder>
using DetectorLanesIf = std::conditional_t<following, DetectorLanes<laneOrder>, NoDetectorLanes>;

/** The bands' depths stepped frame by frame within a wide path's wavefront, side by side, band 1
    in the lowest lane, as EqEngine::DepthRamps describes; each frame's bell amounts are written
    as the frame enters, so that no ramp's chain of additions runs ahead of the filters.
    Signed for the blend, each amount is written as 0 - amount instead: negative exactly where
    the amount is positive (+0 where it is 0), so that its sign alone chooses the bells that act,
    and y - (0 - amount) * change is exactly y + amount * change. */
template <bool signedForBlend = false>
struct DepthLanes
{
    EqEngine::DepthRamps& ramps; // the steps and targets are read from here: fewer registers held
    __m256d depths;
    int framesLeft;
    bool moving;
    // Every band switched fully on throughout: an amount is then its depth, as 1 times it.
    const bool everySwitchOn;

    TARNWELL_AVX2 explicit DepthLanes (const StereoRun& run)
        : ramps (*run.ramps),
          everySwitchOn (run.constantControls && std::all_of (std::begin (run.controls[0].enabled), std::end (run.controls[0].enabled), [] (double e) { return juce::exactlyEqual (e, 1.0); }))
    {
        load();
    }

    /** Takes the ramps up again, as the engine sets new ones out at an update. */
    TARNWELL_AVX2 void load()
    {
        depths = _mm256_loadu_pd (ramps.depth.data());
        framesLeft = ramps.framesLeft;
        moving = ramps.moving;
    }

    TARNWELL_AVX2 void store()
    {
        _mm256_storeu_pd (ramps.depth.data(), depths);
        ramps.framesLeft = framesLeft;
    }

    /** One frame's amounts: its switches' values times the depths, or the values alone while no
        depth moves (a static band's depth is exactly 1). */
    TARNWELL_AVX2 void writeAmounts (double* amounts, const double* switches)
    {
        if (framesLeft > 1)
            addStep();
        else if (framesLeft == 1)
            land();
        writeHeldAmounts (amounts, switches);
    }

    /** writeAmounts's step of the depths where more than one frame of the ramp is left. */
    TARNWELL_AVX2 void addStep()
    {
        --framesLeft;
        depths = _mm256_add_pd (depths, _mm256_loadu_pd (ramps.step.data()));
    }

    /** writeAmounts's step of the depths on the ramp's last frame. */
    TARNWELL_AVX2 void land()
    {
        framesLeft = 0;
        depths = _mm256_loadu_pd (ramps.target.data());
    }

    /** writeAmounts once the depths have been stepped (or with no ramp to step). */
    TARNWELL_AVX2 void writeHeldAmounts (double* amounts, const double* switches)
    {
        const auto amount = moving ? (everySwitchOn ? depths : _mm256_mul_pd (_mm256_loadu_pd (switches), depths)) : _mm256_loadu_pd (switches);
        if constexpr (signedForBlend)
            _mm256_storeu_pd (amounts, _mm256_sub_pd (_mm256_setzero_pd(), amount));
        else
            _mm256_storeu_pd (amounts, amount);
    }
};

struct NoDepthLanes
{
    explicit NoDepthLanes (const StereoRun&) {}
};

template <bool perFrameAmounts, bool signedForBlend = false>
using DepthLanesIf = std::conditional_t<perFrameAmounts, DepthLanes<signedForBlend>, NoDepthLanes>;

/** An update frame enters a wavefront that crosses updates: the engine, given the detectors and
    the depths as they are after every frame before it, sets the depths out anew. */
template <typename Depths, typename Detectors>
TARNWELL_AVX2 void enterUpdateFrame (const StereoRun& run, Depths& depths, Detectors& detectors, int& nextUpdate)
{
    constexpr bool following = ! std::is_same_v<Detectors, NoDetectorLanes>;
    depths.store();
    if constexpr (following)
        detectors.store();
    run.crossing->crossUpdate (nextUpdate);
    depths.load();
    if constexpr (following)
        detectors.load();
    nextUpdate += EqEngine::coefficientInterval;
}

/** The bells' amounts of wavefront step i, band 1 in the lowest lane: band b's from frame i - lag * b. */
TARNWELL_AVX2 inline __m256d amountsOfStep (const double (*amounts)[numBands], int i, int lag)
{
    return _mm256_blend_pd (_mm256_blend_pd (_mm256_loadu_pd (amounts[i]), _mm256_loadu_pd (amounts[i - lag]), 0x2),
                            _mm256_blend_pd (_mm256_loadu_pd (amounts[i - 2 * lag]), _mm256_loadu_pd (amounts[i - 3 * lag]), 0x8), 0xc);
}

/** The larger magnitude of a stereo frame's two samples, taken with std::max from 0 through the
    left and then the right (see largestFromZero), in the low lane. */
TARNWELL_AVX2 inline __m128d largestOfFrame (__m128d frame)
{
    const auto magnitudes = _mm_and_pd (frame, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff)));
    return _mm_max_sd (_mm_unpackhi_pd (magnitudes, magnitudes), _mm_max_sd (magnitudes, _mm_setzero_pd()));
}

/** Runs a wavefront's steps over a run: masked steps while the first frame enters the bands,
    steady ones while every band has a frame, masked ones while the last frame leaves them. */
template <typename Wavefront>
TARNWELL_AVX2 void stepThrough (Wavefront& wave, int numFrames) noexcept
{
    int i = 0;
    for (; i < Wavefront::lastBandLag; ++i)
        wave.template step<false> (i);
    for (; i < numFrames; ++i)
        wave.template step<true> (i);
    for (; i < numFrames + Wavefront::lastBandLag; ++i)
        wave.template step<false> (i);
}

/** A mono run's first pass: the sanitised input of every frame. */
TARNWELL_AVX2 inline void sanitiseMonoInput (const double* samples, double* input, int numFrames)
{
    int f = 0;
    for (; f + 4 <= numFrames; f += 4)
        _mm256_storeu_pd (input + f, sanitiseFour (_mm256_loadu_pd (samples + f)));
    for (; f < numFrames; ++f)
        input[f] = sanitiseSample (samples[f]);
}

/** Whether every lane holds a finite number. */
TARNWELL_AVX2 inline bool allFinite (__m256d v)
{
    const auto magnitude = _mm256_and_pd (v, _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff)));
    return _mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (std::numeric_limits<double>::infinity()), _CMP_LT_OQ)) == 0xf;
}

/** Whether a run's auditioned band-passes add exactly +0 to every frame, so that the mix may
    take +0 without forming them: no band is listened to at all throughout the run, and every
    band-pass output was finite (times 0 a non-finite one would give NaN). Non-finite values
    never turn finite again in a filter, so band-pass states still finite at the end of the run
    show that every output on the way was. */
inline bool nothingAuditioned (const StereoRun& run, bool bandPassStatesFinite) noexcept
{
    const auto& listen = run.controls[0].listen;
    return run.constantControls && bandPassStatesFinite && std::all_of (std::begin (listen), std::end (listen), [] (double l) { return juce::exactlyEqual (l, 0.0); });
}

/** One mono frame's band-pass outputs times their gains and audition amounts. */
TARNWELL_AVX2 inline __m256d auditionTerms (const StereoRun& run, const __m256d* bandPasses, __m256d gains, int f)
{
    return _mm256_mul_pd (_mm256_mul_pd (gains, bandPasses[f]), _mm256_loadu_pd (run.controls[run.constantControls ? 0 : f].listen));
}

/** A stereo run's first pass: the sanitised input of every frame, left and right side by side,
    and where the detectors follow, each frame's largest magnitude (as largestOfFrame) in
    broadband[f], worked out four frames at a time here instead of one by one in the wavefront. */
template <bool withBroadband>
TARNWELL_AVX2 inline void sanitiseStereoInput (const StereoRun& run, __m128d* input, double* broadband)
{
    const auto numFrames = run.numFrames;
    int f = 0;
    for (; f + 4 <= numFrames; f += 4)
    {
        const auto lefts = sanitiseFour (_mm256_loadu_pd (run.left + f)), rights = sanitiseFour (_mm256_loadu_pd (run.right + f));
        const auto low = _mm256_unpacklo_pd (lefts, rights), high = _mm256_unpackhi_pd (lefts, rights); // frames 0 and 2, 1 and 3
        _mm256_storeu_pd (reinterpret_cast<double*> (input + f), _mm256_permute2f128_pd (low, high, 0x20));
        _mm256_storeu_pd (reinterpret_cast<double*> (input + f + 2), _mm256_permute2f128_pd (low, high, 0x31));
        if constexpr (withBroadband)
            _mm256_storeu_pd (broadband + f, largestFromZero (magnitudeOf (lefts), magnitudeOf (rights)));
    }
    for (; f < numFrames; ++f)
    {
        input[f] = sanitiseFrame (_mm_set_pd (run.right[f], run.left[f]));
        if constexpr (withBroadband)
            _mm_store_sd (broadband + f, largestOfFrame (input[f]));
    }
}

/** A mono run's last pass: each frame's four band-pass outputs (bandPasses[f], band 1 lowest)
    times their gains k and their audition amounts, summed band by band from zero, then
    processFrame's mix with the input and the bells' signal. Four frames at a time where the
    controls hold for the whole run. */
TARNWELL_AVX2 inline void mixMonoRun (const StereoRun& run, const double* input, const __m256d* bandPasses, __m256d gains, bool bandPassStatesFinite, const double* signal)
{
    double* const samples = run.left;
    const auto numFrames = run.numFrames;
    int f = 0;
    if (run.constantControls)
    {
        const auto& fc = run.controls[0];
        if (juce::exactlyEqual (fc.dry, 1.0))
        {
            std::copy (input, input + numFrames, samples);
            return;
        }
        const bool silentBandPasses = nothingAuditioned (run, bandPassStatesFinite);
        const auto wetScale = _mm256_set1_pd (fc.wetScale), outGain = _mm256_set1_pd (fc.outGain), dry = _mm256_set1_pd (fc.dry);
        for (; f + 4 <= numFrames; f += 4)
        {
            auto listened = _mm256_setzero_pd();
            if (! silentBandPasses)
            {
                // Frames across the lanes, one register per band.
                const auto terms0 = auditionTerms (run, bandPasses, gains, f), terms1 = auditionTerms (run, bandPasses, gains, f + 1);
                const auto terms2 = auditionTerms (run, bandPasses, gains, f + 2), terms3 = auditionTerms (run, bandPasses, gains, f + 3);
                const auto t0 = _mm256_unpacklo_pd (terms0, terms1), t1 = _mm256_unpackhi_pd (terms0, terms1);
                const auto t2 = _mm256_unpacklo_pd (terms2, terms3), t3 = _mm256_unpackhi_pd (terms2, terms3);
                listened = _mm256_add_pd (listened, _mm256_permute2f128_pd (t0, t2, 0x20));
                listened = _mm256_add_pd (listened, _mm256_permute2f128_pd (t1, t3, 0x20));
                listened = _mm256_add_pd (listened, _mm256_permute2f128_pd (t0, t2, 0x31));
                listened = _mm256_add_pd (listened, _mm256_permute2f128_pd (t1, t3, 0x31));
            }
            const auto x = _mm256_loadu_pd (input + f);
            const auto wet = _mm256_mul_pd (_mm256_add_pd (listened, _mm256_mul_pd (wetScale, _mm256_loadu_pd (signal + f))), outGain);
            _mm256_storeu_pd (samples + f, sanitiseFour (_mm256_add_pd (wet, _mm256_mul_pd (_mm256_sub_pd (x, wet), dry))));
        }
    }
    for (; f < numFrames; ++f)
    {
        alignas (32) double t[4];
        _mm256_store_pd (t, auditionTerms (run, bandPasses, gains, f));
        const auto listened = (((0.0 + t[0]) + t[1]) + t[2]) + t[3];
        samples[f] = mixMonoFrame (run.controls[run.constantControls ? 0 : f], input[f], listened, signal[f]);
    }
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

/** A stereo run's last pass: processFrame's mix of every frame (frame f's left and right side by
    side in input[f], listened[f] and signal[f]; no listened means +0 throughout), written back to
    the two channels. Four frames at a time where the controls hold for the whole run. */
TARNWELL_AVX2 inline void mixStereoRun (const StereoRun& run, const __m128d* input, const __m128d* listened, const __m128d* signal)
{
    double* const left = run.left;
    double* const right = run.right;
    const auto numFrames = run.numFrames;
    int f = 0;
    if (run.constantControls && ! juce::exactlyEqual (run.controls[0].dry, 1.0))
    {
        const auto& fc = run.controls[0];
        const auto wetScale = _mm256_set1_pd (fc.wetScale), outGain = _mm256_set1_pd (fc.outGain), dry = _mm256_set1_pd (fc.dry);
        for (; f + 4 <= numFrames; f += 4)
        {
            __m256d pairs[2]; // frames f and f + 1, then f + 2 and f + 3
            for (int h = 0; h < 2; ++h)
            {
                const auto at = f + 2 * h;
                const auto x = _mm256_loadu_pd (reinterpret_cast<const double*> (input + at));
                const auto heard = listened != nullptr ? _mm256_loadu_pd (reinterpret_cast<const double*> (listened + at)) : _mm256_setzero_pd();
                const auto wet = _mm256_mul_pd (_mm256_add_pd (heard, _mm256_mul_pd (wetScale, _mm256_loadu_pd (reinterpret_cast<const double*> (signal + at)))), outGain);
                pairs[h] = sanitiseFour (_mm256_add_pd (wet, _mm256_mul_pd (_mm256_sub_pd (x, wet), dry)));
            }
            _mm256_storeu_pd (left + f, _mm256_permute4x64_pd (_mm256_unpacklo_pd (pairs[0], pairs[1]), 0xd8));
            _mm256_storeu_pd (right + f, _mm256_permute4x64_pd (_mm256_unpackhi_pd (pairs[0], pairs[1]), 0xd8));
        }
    }
    const auto constantMix = mixControlsOf (run.controls[0]);
    for (; f < numFrames; ++f)
    {
        const auto result = mixFrame (run.constantControls ? constantMix : mixControlsOf (run.controls[f]), input[f],
                                      listened != nullptr ? listened[f] : _mm_setzero_pd(), signal[f]);
        _mm_storel_pd (left + f, result);
        _mm_storeh_pd (right + f, result);
    }
}
} // namespace tarnwell::eqpaths
#endif
