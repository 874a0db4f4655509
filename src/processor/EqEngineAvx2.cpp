// The AVX2 path of the stereo block routine: four lanes hold two filters' two channels, so the
// eight bells of one wavefront step (four bands, two channels) take two registers, and so do the
// eight audition band-passes of one frame. Called only where the CPU reports AVX2 and FMA.
#include "processor/EqVectorPaths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace tarnwell::eqpaths
{
namespace
{
    // Lanes: band A left, band A right, band B left, band B right.
    struct Coefficients
    {
        __m256d a1, a2, a3, gainOrK;
    };

    TARNWELL_AVX2 inline __m256d pairOf (double bandA, double bandB)
    {
        return _mm256_set_pd (bandB, bandB, bandA, bandA);
    }

    /** pairOf two values in memory, broadcast and blended: no shuffle. */
    TARNWELL_AVX2 inline __m256d pairAt (const double* bandA, const double* bandB)
    {
        return _mm256_blend_pd (_mm256_broadcast_sd (bandA), _mm256_broadcast_sd (bandB), 0xc);
    }

    TARNWELL_AVX2 inline __m256d join (__m128d low, __m128d high)
    {
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
    }

    TARNWELL_AVX2 inline __m128d highHalf (__m256d v) { return _mm256_extractf128_pd (v, 1); }
    TARNWELL_AVX2 inline __m128d lowHalf (__m256d v) { return _mm256_castpd256_pd128 (v); }

    TARNWELL_AVX2 inline __m256d tick (const Coefficients& k, __m256d& ic1, __m256d& ic2, __m256d input)
    {
        const auto t = _mm256_sub_pd (input, ic2);
        const auto bp = _mm256_add_pd (_mm256_mul_pd (k.a1, ic1), _mm256_mul_pd (k.a2, t));
        const auto lp = _mm256_add_pd (_mm256_add_pd (ic2, _mm256_mul_pd (k.a2, ic1)), _mm256_mul_pd (k.a3, t));
        // 2 * bp - ic1 in one step: doubling is exact, so the fused operation rounds just once,
        // as the two would (only a doubling past the largest double could differ, and states fed
        // samples limited to 1e6 stay far below it).
        ic1 = _mm256_fmsub_pd (_mm256_set1_pd (2.0), bp, ic1);
        ic2 = _mm256_fmsub_pd (_mm256_set1_pd (2.0), lp, ic2);
        return bp;
    }

    TARNWELL_AVX2 inline Coefficients coefficientsOf (const SvfFilter& a, const SvfFilter& b, bool bell)
    {
        return { pairOf (a.a1, b.a1), pairOf (a.a2, b.a2), pairOf (a.a3, b.a3), bell ? pairOf (a.bellGain, b.bellGain) : pairOf (a.k, b.k) };
    }

    /** What the detectors hear of one stereo frame: each band's larger |k * bp| of the two
        channels, bands 1, 3, 2 and 4 from the lowest lane (hearingGains holds their k in that
        order). The larger magnitude is found first and multiplied once: with k positive,
        |k * bp| is exactly k * |bp|, and rounding never reverses an order, so the larger of
        two products is the product of the larger. */
    TARNWELL_AVX2 inline __m256d heardInStereo (const __m256d& hearingGains, const __m256d* bandPasses)
    {
        const auto magnitudes01 = magnitudeOf (bandPasses[0]), magnitudes23 = magnitudeOf (bandPasses[1]);
        // The lefts of bands 1, 3, 2 and 4 against their rights.
        const auto larger = largestFromZero (_mm256_unpacklo_pd (magnitudes01, magnitudes23), _mm256_unpackhi_pd (magnitudes01, magnitudes23));
        return _mm256_mul_pd (hearingGains, larger);
    }

    /** The lane order heardInStereo gives: bands 1, 3, 2, 4. */
    constexpr int stereoHearingOrder = 0xd8;

    /** The filters' states, bands 1 and 2 in the first register of each pair. */
    struct StereoStates
    {
        __m256d peak1[2], peak2[2], band1[2], band2[2];
    };

    /** One run as a wavefront. Step i feeds frame i to the audition band-passes and runs the
        bells so that band b works on frame i - 2b: a band's input is the output its predecessor
        produced two steps before, so the chain of operations from one band to the next never
        holds up the next step, and the bells, the band-passes and both channels all run side by
        side. The first register of each pair holds bands 1 and 2, the second bands 3 and 4.
        Frame i - 6 leaves the last bell in step i. With every band fully on for the whole run,
        the bell stage adds the change itself: times exactly 1 it would be the same. When
        following, the detectors hear each frame as it enters. */
    template <bool constantControls, bool perFrameAmounts, bool everyBandFullyOn, bool following>
    struct StereoWavefront
    {
        static constexpr int lag = 2;
        static constexpr int lastBandLag = lag * (numBands - 1);

        const StereoRun& run;
        const Coefficients* peakK;
        const Coefficients* bandK;
        const __m128d* input;  // sanitised
        const double* broadband; // per frame, the detectors' broadband input where following
        const __m256d* hearingGains; // where following, the band-passes' k in the detectors' lane order
        __m256d (*bandPasses)[2]; // per frame, for the mix
        __m128d* signal;       // per frame, the last bell's output
        // Locals of the run, so that no store on the way can be taken to change them: the
        // states then stay in registers instead of making a round trip through memory.
        StereoStates states;
        __m256d amounts[2], before01, before23, last01, last23;
        int nextUpdate = run.crossing != nullptr ? run.firstUpdate : std::numeric_limits<int>::max();
        DetectorLanesIf<following, stereoHearingOrder> detectors { run };
        DepthLanesIf<perFrameAmounts, true> depths { run }; // the amounts signed for the blend

        /** Step i. In a steady step every bell has a frame (lastBandLag <= i < numFrames), so
            nothing needs masking; at the start and end of the run, lanes with no frame keep
            their filters as they are. */
        template <bool steady>
        TARNWELL_AVX2_INLINED void step (int i) noexcept
        {
            if constexpr (perFrameAmounts)
            {
                if ((steady || i < run.numFrames) && i == nextUpdate)
                    enterUpdateFrame (run, depths, detectors, nextUpdate);
                if (steady || i < run.numFrames)
                    depths.writeAmounts (run.amounts[i], switchesOf (i));
            }
            filterStep<steady> (i);
        }

        TARNWELL_AVX2_INLINED const double* switchesOf (int frame) const noexcept
        {
            return run.controls[constantControls ? 0 : frame].enabled;
        }

        /** All the steps of a run with per-frame amounts. The steady ones go stretch by stretch
            between update frames, each stretch's ramp in three parts (the frames that add a
            step, the one that lands on the target, those that hold), so that no step tests
            for an update or for where the ramp stands. */
        TARNWELL_AVX2_INLINED void runAllSteps() noexcept
        {
            const auto numFrames = run.numFrames;
            int i = 0;
            for (; i < lastBandLag; ++i)
                step<false> (i);
            while (i < numFrames)
            {
                if (i == nextUpdate)
                    enterUpdateFrame (run, depths, detectors, nextUpdate);
                const auto end = std::min (numFrames, nextUpdate);
                for (const auto adding = std::min (end, i + std::max (depths.framesLeft - 1, 0)); i < adding; ++i)
                {
                    depths.addStep();
                    steadyStepWithDepthsStepped (i);
                }
                if (i < end && depths.framesLeft == 1)
                {
                    depths.land();
                    steadyStepWithDepthsStepped (i++);
                }
                for (; i < end; ++i)
                    steadyStepWithDepthsStepped (i);
            }
            for (; i < numFrames + lastBandLag; ++i)
                step<false> (i);
        }

        TARNWELL_AVX2_INLINED void steadyStepWithDepthsStepped (int i) noexcept
        {
            depths.writeHeldAmounts (run.amounts[i], switchesOf (i));
            filterStep<true> (i);
        }

        /** Step i once its frame's amounts are written. */
        template <bool steady>
        TARNWELL_AVX2_INLINED void filterStep (int i) noexcept
        {
            const auto numFrames = run.numFrames;
            const bool hasInput = steady || i < numFrames;
            const auto both = hasInput ? _mm256_broadcast_pd (input + i) : _mm256_setzero_pd();
            if (hasInput)
            {
                bandPasses[i][0] = tick (bandK[0], states.band1[0], states.band2[0], both);
                bandPasses[i][1] = tick (bandK[1], states.band1[1], states.band2[1], both);
                if constexpr (following)
                    detectors.follow (heardInStereo (*hearingGains, bandPasses[i]), _mm_load_sd (broadband + i));
            }

            const __m256d in[2] = { _mm256_permute2f128_pd (both, before01, 0x20), _mm256_permute2f128_pd (before01, before23, 0x21) };
            if constexpr (perFrameAmounts)
            {
                const auto* a = run.amounts;
                amounts[0] = pairAt (&a[i][0], &a[i - lag][1]);
                amounts[1] = pairAt (&a[i - 2 * lag][2], &a[i - 3 * lag][3]);
            }

            __m256d mask[2] {};
            if constexpr (! steady)
            {
                const auto has = [i, numFrames] (int band) { return i - lag * band >= 0 && i - lag * band < numFrames ? 1.0 : 0.0; };
                mask[0] = _mm256_cmp_pd (pairOf (has (0), has (1)), _mm256_setzero_pd(), _CMP_NEQ_OQ);
                mask[1] = _mm256_cmp_pd (pairOf (has (2), has (3)), _mm256_setzero_pd(), _CMP_NEQ_OQ);
            }

            __m256d out[2];
            for (size_t r = 0; r < 2; ++r)
            {
                auto ic1 = states.peak1[r], ic2 = states.peak2[r];
                const auto bpPeak = tick (peakK[r], ic1, ic2, in[r]);
                states.peak1[r] = steady ? ic1 : _mm256_blendv_pd (states.peak1[r], ic1, mask[r]);
                states.peak2[r] = steady ? ic2 : _mm256_blendv_pd (states.peak2[r], ic2, mask[r]);

                // y + amount * change where amount > 0, else y, as processFrame's bell stage.
                const auto change = _mm256_sub_pd (_mm256_add_pd (in[r], _mm256_mul_pd (peakK[r].gainOrK, bpPeak)), in[r]);
                if constexpr (everyBandFullyOn)
                    out[r] = _mm256_add_pd (in[r], change);
                else if constexpr (perFrameAmounts) // amounts signed, their sign alone choosing
                    out[r] = _mm256_blendv_pd (in[r], _mm256_sub_pd (in[r], _mm256_mul_pd (amounts[r], change)), amounts[r]);
                else
                    out[r] = _mm256_blendv_pd (in[r], _mm256_add_pd (in[r], _mm256_mul_pd (amounts[r], change)),
                                               _mm256_cmp_pd (amounts[r], _mm256_setzero_pd(), _CMP_GT_OQ));
            }
            before01 = last01;
            before23 = last23;
            last01 = out[0];
            last23 = out[1];

            if (const auto f = i - lastBandLag; f >= 0)
                signal[f] = highHalf (out[1]);
        }
    };

    /** One run: the input sanitised first, then the wavefront, then the auditioned band-passes
        and the mix, so that their long chains of operations do not hold up the filters'. */
    template <bool constantControls, bool perFrameAmounts, bool everyBandFullyOn, bool following>
    TARNWELL_AVX2 void runFrames (const StereoRun& run, const Coefficients* peakK, const Coefficients* bandK, StereoStates& states)
    {
        const auto numFrames = run.numFrames;
        __m128d input[EqEngine::maxRunFrames], signal[EqEngine::maxRunFrames];
        __m256d bandPasses[EqEngine::maxRunFrames][2];
        alignas (32) double broadband[following ? EqEngine::maxRunFrames : 1];
        sanitiseStereoInput<following> (run, input, broadband);

        using Wavefront = StereoWavefront<constantControls, perFrameAmounts, everyBandFullyOn, following>;
        const auto& first = run.controls[0];
        const auto zero = _mm256_setzero_pd();
        const auto hearingGains = _mm256_unpacklo_pd (bandK[0].gainOrK, bandK[1].gainOrK);
        Wavefront wave { run, peakK, bandK, input, broadband, &hearingGains, bandPasses, signal, states,
                         { pairOf (first.enabled[0], first.enabled[1]), pairOf (first.enabled[2], first.enabled[3]) }, zero, zero, zero, zero };
        if constexpr (perFrameAmounts)
            wave.runAllSteps();
        else
            stepThrough (wave, numFrames);
        states = wave.states;
        if constexpr (perFrameAmounts)
            wave.depths.store();
        if constexpr (following)
            wave.detectors.store();

        const auto& band1 = states.band1;
        const auto& band2 = states.band2;
        if (nothingAuditioned (run, allFinite (band1[0]) && allFinite (band1[1]) && allFinite (band2[0]) && allFinite (band2[1])))
        {
            mixStereoRun (run, input, nullptr, signal);
            return;
        }
        __m128d listened[EqEngine::maxRunFrames];
        for (int f = 0; f < numFrames; ++f)
        {
            const auto& fc = run.controls[constantControls ? 0 : f];
            const auto term01 = _mm256_mul_pd (_mm256_mul_pd (bandK[0].gainOrK, bandPasses[f][0]), pairOf (fc.listen[0], fc.listen[1]));
            const auto term23 = _mm256_mul_pd (_mm256_mul_pd (bandK[1].gainOrK, bandPasses[f][1]), pairOf (fc.listen[2], fc.listen[3]));
            listened[f] = _mm_add_pd (_mm_add_pd (_mm_add_pd (_mm_add_pd (_mm_setzero_pd(), lowHalf (term01)), highHalf (term01)), lowHalf (term23)), highHalf (term23));
        }
        mixStereoRun (run, input, listened, signal);
    }
} // namespace

TARNWELL_AVX2 void filterRunAvx2 (const StereoRun& run) noexcept
{
    const auto& peaks = run.peakFilters;
    const auto& bands = run.listenFilters;

    const Coefficients peakK[2] = { coefficientsOf (peaks[0], peaks[1], true), coefficientsOf (peaks[2], peaks[3], true) };
    const Coefficients bandK[2] = { coefficientsOf (bands[0], bands[1], false), coefficientsOf (bands[2], bands[3], false) };
    StereoStates states;
    for (size_t r = 0; r < 2; ++r)
    {
        states.peak1[r] = join (_mm_loadu_pd (peaks[2 * r].ic1eq), _mm_loadu_pd (peaks[2 * r + 1].ic1eq));
        states.peak2[r] = join (_mm_loadu_pd (peaks[2 * r].ic2eq), _mm_loadu_pd (peaks[2 * r + 1].ic2eq));
        states.band1[r] = join (_mm_loadu_pd (bands[2 * r].ic1eq), _mm_loadu_pd (bands[2 * r + 1].ic1eq));
        states.band2[r] = join (_mm_loadu_pd (bands[2 * r].ic2eq), _mm_loadu_pd (bands[2 * r + 1].ic2eq));
    }

    if (everyBandFullyOnThroughout (run))
        runFrames<true, false, true, false> (run, peakK, bandK, states);
    else if (run.amounts == nullptr)
        runFrames<true, false, false, false> (run, peakK, bandK, states);
    else if (run.detectors != nullptr)
        run.constantControls ? runFrames<true, true, false, true> (run, peakK, bandK, states) : runFrames<false, true, false, true> (run, peakK, bandK, states);
    else
        run.constantControls ? runFrames<true, true, false, false> (run, peakK, bandK, states) : runFrames<false, true, false, false> (run, peakK, bandK, states);

    for (size_t r = 0; r < 2; ++r)
    {
        _mm_storeu_pd (run.peakFilters[2 * r].ic1eq, lowHalf (states.peak1[r]));
        _mm_storeu_pd (run.peakFilters[2 * r + 1].ic1eq, highHalf (states.peak1[r]));
        _mm_storeu_pd (run.peakFilters[2 * r].ic2eq, lowHalf (states.peak2[r]));
        _mm_storeu_pd (run.peakFilters[2 * r + 1].ic2eq, highHalf (states.peak2[r]));
        _mm_storeu_pd (run.listenFilters[2 * r].ic1eq, lowHalf (states.band1[r]));
        _mm_storeu_pd (run.listenFilters[2 * r + 1].ic1eq, highHalf (states.band1[r]));
        _mm_storeu_pd (run.listenFilters[2 * r].ic2eq, lowHalf (states.band2[r]));
        _mm_storeu_pd (run.listenFilters[2 * r + 1].ic2eq, highHalf (states.band2[r]));
    }
}

namespace
{
    // The mono layout: one register of the four bells of channel 0, one of its four audition
    // band-passes, band 1 in the lowest lane.
    TARNWELL_AVX2 inline __m256d bandsOf (const std::array<SvfFilter, numBands>& f, double SvfFilter::*field)
    {
        return _mm256_set_pd (f[3].*field, f[2].*field, f[1].*field, f[0].*field);
    }

    TARNWELL_AVX2 inline __m256d monoStates (const std::array<SvfFilter, numBands>& f, bool first)
    {
        const auto of = [first] (const SvfFilter& s)
        { return first ? s.ic1eq[0] : s.ic2eq[0]; };
        return _mm256_set_pd (of (f[3]), of (f[2]), of (f[1]), of (f[0]));
    }

    TARNWELL_AVX2 inline void storeMonoStates (__m256d v, std::array<SvfFilter, numBands>& f, bool first)
    {
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, v);
        for (size_t b = 0; b < (size_t) numBands; ++b)
            (first ? f[b].ic1eq : f[b].ic2eq)[0] = lanes[b];
    }

    /** What the detectors hear of one mono frame: std::max from 0 and each band's |k * bp|. */
    TARNWELL_AVX2 inline __m256d heardInMono (const Coefficients& bandK, __m256d bandPasses)
    {
        return _mm256_max_pd (magnitudeOf (_mm256_mul_pd (bandK.gainOrK, bandPasses)), _mm256_setzero_pd());
    }

    /** The detectors' input of one mono sample: std::max from 0 and its magnitude, in the low lane. */
    TARNWELL_AVX2 inline __m128d largestOfSample (double x)
    {
        return _mm_max_sd (_mm_and_pd (_mm_set_sd (x), _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff))), _mm_setzero_pd());
    }

    /** One mono run as a wavefront: step i runs frame i through the four band-passes and the
        four bells as the stereo layout does (band b on frame i - 2b). */
    template <bool perFrameAmounts, bool everyBandFullyOn, bool following>
    struct MonoWavefront
    {
        static constexpr int lag = 2;
        static constexpr int lastBandLag = lag * (numBands - 1);

        const StereoRun& run;
        const Coefficients& peakK;
        const Coefficients& bandK;
        const double* input;     // sanitised
        __m256d* bandPasses;     // per frame, for the mix
        double* signal;          // per frame, the last bell's output
        __m256d peak1, peak2, band1, band2, amount, outBefore, outLast;
        int nextUpdate = run.crossing != nullptr ? run.firstUpdate : std::numeric_limits<int>::max();
        DetectorLanesIf<following, bandLaneOrder> detectors { run };
        DepthLanesIf<perFrameAmounts> depths { run };

        /** Step i. In a steady step every bell has a frame (lastBandLag <= i < numFrames), so
            nothing needs masking; at the start and end of the run, lanes with no frame keep
            their filters as they are. */
        template <bool steady>
        TARNWELL_AVX2 void step (int i) noexcept
        {
            const auto numFrames = run.numFrames;
            if constexpr (perFrameAmounts)
            {
                if ((steady || i < numFrames) && i == nextUpdate)
                    enterUpdateFrame (run, depths, detectors, nextUpdate);
                if (steady || i < numFrames)
                    depths.writeAmounts (run.amounts[i], run.controls[run.constantControls ? 0 : i].enabled);
            }
            const auto x = steady || i < numFrames ? _mm256_set1_pd (input[i]) : _mm256_setzero_pd();
            if (steady || i < numFrames)
            {
                bandPasses[i] = tick (bandK, band1, band2, x);
                if constexpr (following)
                    detectors.follow (heardInMono (bandK, bandPasses[i]), largestOfSample (input[i]));
            }

            // The new frame into bell 1, bells 1 to 3's outputs of two steps before into bells 2 to 4.
            const auto in = _mm256_blend_pd (_mm256_permute4x64_pd (outBefore, 0x90), x, 0x1);
            if constexpr (perFrameAmounts)
            {
                amount = amountsOfStep (run.amounts, i, lag);
            }

            if constexpr (steady)
            {
                bellStage (in, tick (peakK, peak1, peak2, in), i);
            }
            else
            {
                auto ic1 = peak1, ic2 = peak2;
                const auto bpPeak = tick (peakK, ic1, ic2, in);
                const auto has = [i, numFrames] (int band) { return i - lag * band >= 0 && i - lag * band < numFrames ? 1.0 : 0.0; };
                const auto mask = _mm256_cmp_pd (_mm256_set_pd (has (3), has (2), has (1), has (0)), _mm256_setzero_pd(), _CMP_NEQ_OQ);
                peak1 = _mm256_blendv_pd (peak1, ic1, mask);
                peak2 = _mm256_blendv_pd (peak2, ic2, mask);
                bellStage (in, bpPeak, i);
            }
        }

        /** y + amount * change where amount > 0, else y, as processFrame's bell stage. */
        TARNWELL_AVX2 void bellStage (__m256d in, __m256d bpPeak, int i) noexcept
        {
            const auto change = _mm256_sub_pd (_mm256_add_pd (in, _mm256_mul_pd (peakK.gainOrK, bpPeak)), in);
            __m256d out;
            if constexpr (everyBandFullyOn)
                out = _mm256_add_pd (in, change);
            else
                out = _mm256_blendv_pd (in, _mm256_add_pd (in, _mm256_mul_pd (amount, change)), _mm256_cmp_pd (amount, _mm256_setzero_pd(), _CMP_GT_OQ));
            outBefore = outLast;
            outLast = out;

            if (const auto f = i - lastBandLag; f >= 0)
                _mm_storeh_pd (signal + f, highHalf (out));
        }
    };

    /** One mono run: the input sanitised first, then the wavefront, then the band-passes weighted
        and everything mixed, four frames at a time. */
    template <bool constantControls, bool perFrameAmounts, bool everyBandFullyOn, bool following>
    TARNWELL_AVX2 void runMonoFrames (const StereoRun& run, const Coefficients& peakK, const Coefficients& bandK, __m256d* states)
    {
        const auto numFrames = run.numFrames;
        alignas (32) double input[EqEngine::maxRunFrames], signal[EqEngine::maxRunFrames];
        __m256d bandPasses[EqEngine::maxRunFrames];
        sanitiseMonoInput (run.left, input, numFrames);

        using Wavefront = MonoWavefront<perFrameAmounts, everyBandFullyOn, following>;
        Wavefront wave { run, peakK, bandK, input, bandPasses, signal, states[0], states[1], states[2], states[3],
                         _mm256_loadu_pd (run.controls[0].enabled), _mm256_setzero_pd(), _mm256_setzero_pd() };
        stepThrough (wave, numFrames);

        states[0] = wave.peak1;
        states[1] = wave.peak2;
        states[2] = wave.band1;
        states[3] = wave.band2;
        if constexpr (perFrameAmounts)
            wave.depths.store();
        if constexpr (following)
            wave.detectors.store();
        mixMonoRun (run, input, bandPasses, bandK.gainOrK, allFinite (wave.band1) && allFinite (wave.band2), signal);
    }
} // namespace

TARNWELL_AVX2 void filterMonoRunAvx2 (const StereoRun& run) noexcept
{
    const auto& p = run.peakFilters;
    const auto& l = run.listenFilters;
    const Coefficients peakK { bandsOf (p, &SvfFilter::a1), bandsOf (p, &SvfFilter::a2), bandsOf (p, &SvfFilter::a3), bandsOf (p, &SvfFilter::bellGain) };
    const Coefficients bandK { bandsOf (l, &SvfFilter::a1), bandsOf (l, &SvfFilter::a2), bandsOf (l, &SvfFilter::a3), bandsOf (l, &SvfFilter::k) };
    __m256d states[4] = { monoStates (p, true), monoStates (p, false), monoStates (l, true), monoStates (l, false) };

    if (everyBandFullyOnThroughout (run))
        runMonoFrames<true, false, true, false> (run, peakK, bandK, states);
    else if (run.amounts == nullptr)
        runMonoFrames<true, false, false, false> (run, peakK, bandK, states);
    else if (run.detectors != nullptr)
        run.constantControls ? runMonoFrames<true, true, false, true> (run, peakK, bandK, states) : runMonoFrames<false, true, false, true> (run, peakK, bandK, states);
    else
        run.constantControls ? runMonoFrames<true, true, false, false> (run, peakK, bandK, states) : runMonoFrames<false, true, false, false> (run, peakK, bandK, states);

    storeMonoStates (states[0], run.peakFilters, true);
    storeMonoStates (states[1], run.peakFilters, false);
    storeMonoStates (states[2], run.listenFilters, true);
    storeMonoStates (states[3], run.listenFilters, false);
}
} // namespace tarnwell::eqpaths
#endif
