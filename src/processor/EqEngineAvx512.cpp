// The AVX-512 path of the stereo block routine: eight lanes hold the four bands' two channels,
// so the eight bells of one wavefront step take one register, and so do the eight audition
// band-passes of one frame. Called only where the CPU reports AVX-512F.
#include "processor/EqVectorPaths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace tarnwell::eqpaths
{
namespace
{
    // Lanes: band 1 left, band 1 right, band 2 left, ..., band 4 right.
    struct Coefficients
    {
        __m512d a1, a2, a3, gainOrK;
    };

    TARNWELL_AVX512 inline __m512d perBand (double b1, double b2, double b3, double b4)
    {
        return _mm512_set_pd (b4, b4, b3, b3, b2, b2, b1, b1);
    }

    TARNWELL_AVX512 inline __m512d listenOf (const EqEngine::FrameControls& fc)
    {
        return perBand (fc.listen[0], fc.listen[1], fc.listen[2], fc.listen[3]);
    }

    TARNWELL_AVX512 inline __m512d tick (const Coefficients& k, __m512d& ic1, __m512d& ic2, __m512d input)
    {
        const auto t = _mm512_sub_pd (input, ic2);
        const auto bp = _mm512_add_pd (_mm512_mul_pd (k.a1, ic1), _mm512_mul_pd (k.a2, t));
        const auto lp = _mm512_add_pd (_mm512_add_pd (ic2, _mm512_mul_pd (k.a2, ic1)), _mm512_mul_pd (k.a3, t));
        // 2 * bp - ic1 in one step: doubling is exact, so the fused operation rounds just once,
        // as the two would (only a doubling past the largest double could differ, and states fed
        // samples limited to 1e6 stay far below it).
        ic1 = _mm512_fmsub_pd (_mm512_set1_pd (2.0), bp, ic1);
        ic2 = _mm512_fmsub_pd (_mm512_set1_pd (2.0), lp, ic2);
        return bp;
    }

    TARNWELL_AVX512 inline Coefficients coefficientsOf (const std::array<SvfFilter, numBands>& f, bool bell)
    {
        return { perBand (f[0].a1, f[1].a1, f[2].a1, f[3].a1), perBand (f[0].a2, f[1].a2, f[2].a2, f[3].a2),
                 perBand (f[0].a3, f[1].a3, f[2].a3, f[3].a3),
                 bell ? perBand (f[0].bellGain, f[1].bellGain, f[2].bellGain, f[3].bellGain) : perBand (f[0].k, f[1].k, f[2].k, f[3].k) };
    }

    TARNWELL_AVX512 inline __m512d loadStates (const std::array<SvfFilter, numBands>& f, bool first)
    {
        alignas (64) double lanes[8];
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto* state = first ? f[b].ic1eq : f[b].ic2eq;
            lanes[2 * b] = state[0];
            lanes[2 * b + 1] = state[1];
        }
        return _mm512_load_pd (lanes);
    }

    TARNWELL_AVX512 inline void storeStates (__m512d v, std::array<SvfFilter, numBands>& f, bool first)
    {
        alignas (64) double lanes[8];
        _mm512_store_pd (lanes, v);
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            auto* state = first ? f[b].ic1eq : f[b].ic2eq;
            state[0] = lanes[2 * b];
            state[1] = lanes[2 * b + 1];
        }
    }

    TARNWELL_AVX512 inline bool allFinite (__m512d v)
    {
        return _mm512_cmp_pd_mask (_mm512_abs_pd (v), _mm512_set1_pd (std::numeric_limits<double>::infinity()), _CMP_LT_OQ) == 0xff;
    }

    /** The two lanes of one band, from lane 2 * band on. */
    TARNWELL_AVX512 inline __m128d bandLanes (__m512d v, int band)
    {
        const auto half = band < 2 ? _mm512_castpd512_pd256 (v) : _mm512_extractf64x4_pd (v, 1);
        return band % 2 == 0 ? _mm256_castpd256_pd128 (half) : _mm256_extractf128_pd (half, 1);
    }
    /** What the detectors hear of one frame: each band's larger |k * bp| of the two channels,
        band 1 in the lowest lane. */
    TARNWELL_AVX512 inline __m256d heardOf (const Coefficients& bandK, __m512d bandPasses)
    {
        // The lefts to the low half, the rights to the high.
        const auto byChannel = _mm512_set_epi64 (7, 5, 3, 1, 6, 4, 2, 0);
        const auto heard = _mm512_permutexvar_pd (byChannel, _mm512_abs_pd (_mm512_mul_pd (bandK.gainOrK, bandPasses)));
        return largestFromZero (_mm512_castpd512_pd256 (heard), _mm512_extractf64x4_pd (heard, 1));
    }

    /** One run, frame by frame. Step i feeds frame i to the audition band-passes and runs the
        bells as a wavefront in which band b works on frame i - 2b: a band's input is the output
        its predecessor produced two steps before, so the chain of operations from one band to
        the next never holds up the next step, and the four bells, the four band-passes and both
        channels all run side by side. Frame i - 6 leaves the last bell in step i; the frames are
        mixed and written after the last step. Lanes with no frame (at the start and end of the
        run) keep their filters as they are. With every band fully on for the whole run, the bell
        stage adds the change itself: times exactly 1 it would be the same. When following, the
        detectors hear each frame as it enters. */
    template <bool constantControls, bool perFrameAmounts, bool everyBandFullyOn, bool following>
    TARNWELL_AVX512 void runFrames (const StereoRun& run, const Coefficients& peakK, const Coefficients& bandK, __m512d* states)
    {
        // Locals, so that no store on the way can be taken to change them: the states then stay
        // in registers instead of making a round trip through memory on every step.
        auto peak1 = states[0], peak2 = states[1], band1 = states[2], band2 = states[3];
        const auto numFrames = run.numFrames;
        constexpr int lag = 2;
        constexpr int lastBandLag = lag * (numBands - 1);
        __m128d input[EqEngine::maxRunFrames], signal[EqEngine::maxRunFrames];
        __m512d bandPasses[EqEngine::maxRunFrames];
        alignas (32) double broadband[following ? EqEngine::maxRunFrames : 1];
        sanitiseStereoInput<following> (run, input, broadband);
        const auto& first = run.controls[0];
        auto amount = perBand (first.enabled[0], first.enabled[1], first.enabled[2], first.enabled[3]);
        const auto shiftUp = _mm512_set_epi64 (13, 12, 11, 10, 9, 8, 1, 0); // new frame, then bands 1 to 3
        auto outBefore = _mm512_setzero_pd(), outLast = _mm512_setzero_pd();

        auto nextUpdate = run.crossing != nullptr ? run.firstUpdate : std::numeric_limits<int>::max();
        DetectorLanesIf<following, bandLaneOrder> detectors { run };
        DepthLanesIf<perFrameAmounts> depths { run };
        for (int i = 0; i < numFrames + lastBandLag; ++i)
        {
            if constexpr (perFrameAmounts)
            {
                if (i == nextUpdate && i < numFrames)
                    enterUpdateFrame (run, depths, detectors, nextUpdate);
                if (i < numFrames)
                    depths.writeAmounts (run.amounts[i], run.controls[constantControls ? 0 : i].enabled);
            }
            auto x = _mm_setzero_pd();
            if (i < numFrames)
            {
                x = input[i];
                const auto all = _mm512_castps_pd (_mm512_broadcast_f32x4 (_mm_castpd_ps (x)));
                bandPasses[i] = tick (bandK, band1, band2, all);
                if constexpr (following)
                    detectors.follow (heardOf (bandK, bandPasses[i]), _mm_load_sd (broadband + i));
            }

            const auto in = _mm512_permutex2var_pd (_mm512_zextpd128_pd512 (x), shiftUp, outBefore);
            if constexpr (perFrameAmounts)
            {
                // Each band's lane doubled for its two channels.
                amount = _mm512_permutexvar_pd (_mm512_set_epi64 (3, 3, 2, 2, 1, 1, 0, 0), _mm512_castpd256_pd512 (amountsOfStep (run.amounts, i, lag)));
            }

            auto ic1 = peak1, ic2 = peak2;
            const auto bpPeak = tick (peakK, ic1, ic2, in);
            if (i >= lastBandLag && i < numFrames)
            {
                peak1 = ic1;
                peak2 = ic2;
            }
            else
            {
                __mmask8 hasFrame = 0;
                for (int b = 0; b < numBands; ++b)
                    if (i - lag * b >= 0 && i - lag * b < numFrames)
                        hasFrame = (__mmask8) (hasFrame | (3 << (2 * b)));
                peak1 = _mm512_mask_mov_pd (peak1, hasFrame, ic1);
                peak2 = _mm512_mask_mov_pd (peak2, hasFrame, ic2);
            }

            // y + amount * change where amount > 0, else y, as processFrame's bell stage.
            const auto change = _mm512_sub_pd (_mm512_add_pd (in, _mm512_mul_pd (peakK.gainOrK, bpPeak)), in);
            __m512d out;
            if constexpr (everyBandFullyOn)
                out = _mm512_add_pd (in, change);
            else
                out = _mm512_mask_add_pd (in, _mm512_cmp_pd_mask (amount, _mm512_setzero_pd(), _CMP_GT_OQ), in, _mm512_mul_pd (amount, change));
            outBefore = outLast;
            outLast = out;

            if (const auto f = i - lastBandLag; f >= 0)
                signal[f] = bandLanes (out, 3);
        }

        states[0] = peak1;
        states[1] = peak2;
        states[2] = band1;
        states[3] = band2;

        if constexpr (perFrameAmounts)
            depths.store();
        if constexpr (following)
            detectors.store();

        // The auditioned band-passes and the mix after the filters, so that their long chains of
        // operations do not hold up the filters'.
        if (nothingAuditioned (run, allFinite (band1) && allFinite (band2)))
        {
            mixStereoRun (run, input, nullptr, signal);
            return;
        }
        __m128d listened[EqEngine::maxRunFrames];
        for (int f = 0; f < numFrames; ++f)
        {
            const auto terms = _mm512_mul_pd (_mm512_mul_pd (bandK.gainOrK, bandPasses[f]), listenOf (run.controls[constantControls ? 0 : f]));
            listened[f] = _mm_setzero_pd();
            for (int band = 0; band < numBands; ++band)
                listened[f] = _mm_add_pd (listened[f], bandLanes (terms, band));
        }
        mixStereoRun (run, input, listened, signal);
    }
} // namespace

TARNWELL_AVX512 void filterRunAvx512 (const StereoRun& run) noexcept
{
    const auto peakK = coefficientsOf (run.peakFilters, true);
    const auto bandK = coefficientsOf (run.listenFilters, false);
    __m512d states[4] = { loadStates (run.peakFilters, true), loadStates (run.peakFilters, false), loadStates (run.listenFilters, true),
                          loadStates (run.listenFilters, false) };

    if (everyBandFullyOnThroughout (run))
        runFrames<true, false, true, false> (run, peakK, bandK, states);
    else if (run.amounts == nullptr)
        runFrames<true, false, false, false> (run, peakK, bandK, states);
    else if (run.detectors != nullptr)
        run.constantControls ? runFrames<true, true, false, true> (run, peakK, bandK, states) : runFrames<false, true, false, true> (run, peakK, bandK, states);
    else
        run.constantControls ? runFrames<true, true, false, false> (run, peakK, bandK, states) : runFrames<false, true, false, false> (run, peakK, bandK, states);

    storeStates (states[0], run.peakFilters, true);
    storeStates (states[1], run.peakFilters, false);
    storeStates (states[2], run.listenFilters, true);
    storeStates (states[3], run.listenFilters, false);
}

} // namespace tarnwell::eqpaths
#endif
