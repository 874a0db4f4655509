// The stereo block path of EqEngine: left and right ticked together, a whole stretch of constant
// coefficients at a time, with the bells run as a wavefront across frames so that the CPU is
// not left waiting on one band after another. The stretch runs on the fastest vector path the
// CPU has (see EqVectorPaths.h); this file chooses it and holds the baseline SSE2 path.
#include "processor/EqVectorPaths.h"

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <cpuid.h>
#endif

namespace tarnwell
{
namespace
{
    const char* const pathNames[] = { "scalar", "sse2", "avx2", "avx512" };
}

bool isSupported (EqVectorPath path) noexcept
{
    switch (path)
    {
        case EqVectorPath::scalar:
            return true;
#if defined(__SSE2__)
        case EqVectorPath::sse2:
            return true;
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        case EqVectorPath::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case EqVectorPath::avx512:
            return __builtin_cpu_supports ("avx512f");
#endif
        default:
            return false;
    }
}

namespace
{
    /** Intel's cores since Sapphire Rapids, the ones with AVX512-FP16, add 256-bit vectors in two
        cycles but 512-bit ones in four. The filters' chains of dependent additions set the pace
        of the 512-bit stereo layout, so there the 256-bit one goes faster. */
    bool addsNarrowVectorsFaster() noexcept
    {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx))
            return (edx & (1u << 23)) != 0;
#endif
        return false;
    }
} // namespace

EqVectorPath preferredEqVectorPath() noexcept
{
    static const auto preferred = []
    {
        if (isSupported (EqVectorPath::avx512) && ! (addsNarrowVectorsFaster() && isSupported (EqVectorPath::avx2)))
            return EqVectorPath::avx512;
        for (auto path : { EqVectorPath::avx2, EqVectorPath::sse2 })
            if (isSupported (path))
                return path;
        return EqVectorPath::scalar;
    }();
    return preferred;
}

const char* nameOf (EqVectorPath path) noexcept
{
    return pathNames[(size_t) path];
}

std::optional<EqVectorPath> eqVectorPathNamed (const juce::String& name) noexcept
{
    for (size_t i = 0; i < std::size (pathNames); ++i)
        if (name == pathNames[i])
            return (EqVectorPath) i;
    return std::nullopt;
}

EqVectorPath EqEngine::setVectorPath (EqVectorPath path) noexcept
{
    if (isSupported (path))
        vectorPath = path;
    return vectorPath;
}

bool EqEngine::coefficientsMatchTargets() const noexcept
{
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& inputs = designedWith[b];
        if (! juce::exactlyEqual (inputs.f, frequencySmoothers[b].getTargetValue()) || ! juce::exactlyEqual (inputs.q, qSmoothers[b].getTargetValue())
            || ! juce::exactlyEqual (inputs.gainDb, gainSmoothers[b].getTargetValue()) || ! juce::exactlyEqual (inputs.sampleRate, sampleRate)
            || ! juce::exactlyEqual (inputs.listenF, retunedListenF[b]) || ! juce::exactlyEqual (inputs.listenQ, retunedListenQ[b]))
            return false;
    }
    return true;
}

#if defined(__SSE2__)
int EqEngine::processRun (double* left, double* right, int numChannels, int maxFrames, bool mono) noexcept
{
    // A run ends before the next coefficient update, so within it the coefficients are constant
    // and the filter states can stay in registers. With every smoother settled, an update
    // designs from the values the coefficients already hold and changes nothing, so a run may
    // then cross updates.
    const bool startsWithUpdate = coefficientCountdown <= 0;
    // With every smoother settled, an update changes no coefficient, and the depths' updates are
    // made as the run reaches them (crossUpdate), so a run may cross updates.
    const bool smoothing = anySmoothing();
    const bool crossesUpdates = ! smoothing && (startsWithUpdate || coefficientsMatchTargets());
    const auto limit = crossesUpdates ? maxRunFrames : (startsWithUpdate ? coefficientInterval : coefficientCountdown);
    const auto runLength = std::min (maxFrames, limit);
    const auto firstUpdate = startsWithUpdate ? coefficientInterval : coefficientCountdown;
    // processFrame's countdown, advanced by runLength frames: 0, 31, 30, ..., 1, 0, 31, ...
    coefficientCountdown = (((std::max (coefficientCountdown, 0) - runLength) % coefficientInterval) + coefficientInterval) % coefficientInterval;

    // Smoother values frame by frame, as processFrame takes them. Settled smoothers return their
    // targets and change nothing, so one frame's values then stand for the whole run.
    FrameControls controls[coefficientInterval];
    const auto framesToStep = smoothing ? runLength : 1;
    for (int i = 0; i < framesToStep; ++i)
    {
        auto& fc = controls[i];
        double listenSum = 0.0;
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            const auto f = frequencySmoothers[b].getNextValue();
            const auto q = qSmoothers[b].getNextValue();
            const auto gainDb = gainSmoothers[b].getNextValue();
            if (i == 0)
            {
                if (startsWithUpdate)
                    updateCoefficients ((int) b, f, q, gainDb);
                runFrequencies[b] = f;
            }
            fc.enabled[b] = enabledSmoothers[b].getNextValue();
            fc.listen[b] = listenSmoothers[b].getNextValue();
            listenSum += fc.listen[b];
        }
        fc.wetScale = 1.0 - listenSum;
        fc.outGain = outputGainSmoother.getNextValue();
        fc.dry = bypassSmoother.getNextValue();
    }
    if (startsWithUpdate)
        beginDepthRamps (runFrequencies);

    // The bells' amounts are the switches' values, constant through a settled run, unless the
    // switches ramp or a depth may move: then they go frame by frame, each update's share
    // written as the run reaches it.
    const bool amountsMove = smoothing || ramps.moving || anyBandDynamic();
    const auto detecting = anyBandDynamic();
    runControls = controls;
    runControlsConstant = ! smoothing;
    runFrames = runLength;
    runFollowed = 0;
    // The wide paths step the depths and write the amounts as their wavefronts go.
    const bool wide = onWidePath();
    if (amountsMove)
    {
        if (! wide)
            writeRunAmounts (0, std::min (firstUpdate, runLength));
    }
    else if (ramps.framesLeft > 0)
    {
        for (int i = 0; i < runLength; ++i)
            advanceDepths();
    }

    const eqpaths::StereoRun run { peakFilters, listenFilters, controls, ! smoothing, amountsMove ? runAmounts + amountPadding : nullptr,
                                   amountsMove && wide ? &ramps : nullptr, left, right, runLength,
                                   detecting && ! wide ? &detectorFeed : nullptr, detecting && wide ? &detectors : nullptr, dynamicBands.data(),
                                   numChannels, amountsMove && firstUpdate < runLength ? this : nullptr, firstUpdate };
    switch (vectorPath)
    {
        case EqVectorPath::avx512: mono ? eqpaths::filterMonoRunAvx2 (run) : eqpaths::filterRunAvx512 (run); break;
        case EqVectorPath::avx2: mono ? eqpaths::filterMonoRunAvx2 (run) : eqpaths::filterRunAvx2 (run); break;
        case EqVectorPath::sse2:
        case EqVectorPath::scalar: eqpaths::filterRunSse2 (run); break;
    }
    // The detectors hear the rest of the run.
    if (detecting)
        followDetectorsOverRun (runLength);
    return runLength;
}

void EqEngine::followDetectorsOverRun (int end) noexcept
{
    const auto from = runFollowed;
    runFollowed = end;
    // The wide paths follow the detectors within their wavefronts.
    if (onWidePath())
        return;

    // dynamicDetector::follow, two bands to a register and the reference beside them. Every lane
    // follows and only the dynamic bands' envelopes are kept; with no blend in SSE2, masks
    // choose each step.
    const auto choose = [] (__m128d rising, __m128d attack, __m128d release)
    { return _mm_or_pd (_mm_and_pd (rising, attack), _mm_andnot_pd (rising, release)); };
    __m128d envelopes[2] = { _mm_loadu_pd (detectors.envelopes.data()), _mm_loadu_pd (detectors.envelopes.data() + 2) };
    const __m128d releases[2] = { _mm_loadu_pd (detectors.releaseSteps.data()), _mm_loadu_pd (detectors.releaseSteps.data() + 2) };
    const auto attack = _mm_set1_pd (detectors.attackStep), referenceRelease = _mm_set1_pd (detectors.referenceReleaseStep);
    auto reference = _mm_set_sd (detectors.reference);
    for (int i = from; i < end; ++i)
    {
        for (size_t r = 0; r < 2; ++r)
        {
            const auto heard = _mm_loadu_pd (detectorFeed.bands[i] + 2 * r);
            const auto step = choose (_mm_cmpgt_pd (heard, envelopes[r]), attack, releases[r]);
            envelopes[r] = _mm_add_pd (envelopes[r], _mm_mul_pd (step, _mm_sub_pd (heard, envelopes[r])));
        }
        const auto x = _mm_set_sd (detectorFeed.broadband[i]);
        const auto step = choose (_mm_cmpgt_sd (x, reference), attack, referenceRelease);
        reference = _mm_add_sd (reference, _mm_mul_sd (step, _mm_sub_sd (x, reference)));
    }
    alignas (16) double followed[numBands];
    _mm_store_pd (followed, envelopes[0]);
    _mm_store_pd (followed + 2, envelopes[1]);
    for (size_t b = 0; b < (size_t) numBands; ++b)
        if (dynamicBands[b])
            detectors.envelopes[b] = followed[b];
    detectors.reference = _mm_cvtsd_f64 (reference);
}

void EqEngine::writeRunAmounts (int from, int to) noexcept
{
    // advanceDepths frame by frame, two bands to a register: each frame of a ramp but its last
    // adds the step, the last lands on the target, and after it the depths hold.
    auto* const frames = runAmounts + amountPadding;
    __m128d depths[2] = { _mm_loadu_pd (ramps.depth.data()), _mm_loadu_pd (ramps.depth.data() + 2) };
    const __m128d steps[2] = { _mm_loadu_pd (ramps.step.data()), _mm_loadu_pd (ramps.step.data() + 2) };
    const auto write = [this, frames, &depths] (int i)
    {
        const auto* enabled = runControls[runControlsConstant ? 0 : i].enabled;
        for (size_t r = 0; r < 2; ++r)
        {
            const auto switches = _mm_loadu_pd (enabled + 2 * r);
            _mm_storeu_pd (frames[i] + 2 * r, ramps.moving ? _mm_mul_pd (switches, depths[r]) : switches);
        }
    };
    int i = from;
    for (; i < to && ramps.framesLeft > 1; ++i, --ramps.framesLeft)
    {
        depths[0] = _mm_add_pd (depths[0], steps[0]);
        depths[1] = _mm_add_pd (depths[1], steps[1]);
        write (i);
    }
    if (i < to && ramps.framesLeft == 1)
    {
        depths[0] = _mm_loadu_pd (ramps.target.data());
        depths[1] = _mm_loadu_pd (ramps.target.data() + 2);
        ramps.framesLeft = 0;
        write (i++);
    }
    for (; i < to; ++i)
        write (i);
    _mm_storeu_pd (ramps.depth.data(), depths[0]);
    _mm_storeu_pd (ramps.depth.data() + 2, depths[1]);

    // The wavefronts' lanes before the first frame and after the last take those frames' amounts.
    for (int p = 1; p <= amountPadding; ++p)
    {
        if (from == 0)
            std::copy (frames[0], frames[0] + numBands, frames[-p]);
        if (to == runFrames)
            std::copy (frames[to - 1], frames[to - 1] + numBands, frames[to - 1 + p]);
    }
}

void EqEngine::crossUpdate (int frame) noexcept
{
    // processFrame's update frame: the coefficients stay as they are (every smoother is settled
    // at the values they were designed from), the detectors have heard every frame before it,
    // and the depths set out from here (the wide paths step them on themselves).
    if (anyBandDynamic())
        followDetectorsOverRun (frame);
    beginDepthRamps (runFrequencies);
    if (! onWidePath())
        writeRunAmounts (frame, std::min (frame + coefficientInterval, runFrames));
}

namespace eqpaths
{
    // Baseline x86-64 (SSE2): one filter's two channels in one register.
    template <bool feeding, bool perFrameAmounts>
    static void runSse2 (const StereoRun& run) noexcept
    {
        auto& peakFilters = run.peakFilters;
        auto& listenFilters = run.listenFilters;
        const auto numFrames = run.numFrames;
        const auto controlsOf = [&run] (int frame) -> const EqEngine::FrameControls&
        { return run.controls[run.constantControls ? 0 : frame]; };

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
            ic1 = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (2.0), bp), ic1);
            ic2 = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (2.0), lp), ic2);
            return bp;
        };

        // processFrame's detector input: std::max from 0 over the channels' magnitudes, in order
        // (maxsd(a, b) is a > b ? a : b, std::max(b, a) is b < a ? a : b).
        const auto largestOverChannels = [&run] (__m128d v)
        {
            const auto magnitudes = _mm_and_pd (v, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff)));
            const auto left = _mm_max_sd (magnitudes, _mm_setzero_pd());
            return _mm_cvtsd_f64 (run.numChannels > 1 ? _mm_max_sd (_mm_unpackhi_pd (magnitudes, magnitudes), left) : left);
        };

        // The filters of different bands only meet through the signal, so their order within a
        // frame is free: first the inputs and the four audition band-passes (fed by the input),
        // then the bells, then the mix.
        __m128d input[EqEngine::maxRunFrames], signal[EqEngine::maxRunFrames], listened[EqEngine::maxRunFrames];
        for (int f = 0; f < numFrames; ++f)
        {
            const auto& fc = controlsOf (f);
            input[f] = _mm_set_pd (sanitiseSample (run.right[f]), sanitiseSample (run.left[f]));
            signal[f] = input[f];
            auto acc = _mm_setzero_pd();
            for (size_t b = 0; b < (size_t) numBands; ++b)
            {
                const auto bpListen = tick (bandK[b], band1[b], band2[b], input[f]);
                acc = _mm_add_pd (acc, _mm_mul_pd (_mm_mul_pd (bandK[b].gainOrK, bpListen), _mm_set1_pd (fc.listen[b])));
                if constexpr (feeding)
                    run.feed->bands[f][b] = largestOverChannels (_mm_mul_pd (bandK[b].gainOrK, bpListen));
            }
            listened[f] = acc;
            if constexpr (feeding)
                run.feed->broadband[f] = largestOverChannels (input[f]);
        }

        // The band-passes do not depend on the bells, so every update the run crosses can be made
        // here, with the detectors fed the whole run.
        if constexpr (perFrameAmounts)
            if (run.crossing != nullptr)
                for (auto update = run.firstUpdate; update < numFrames; update += EqEngine::coefficientInterval)
                    run.crossing->crossUpdate (update);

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
                const auto amount = perFrameAmounts ? run.amounts[f][b] : run.controls[0].enabled[b];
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
            const auto& fc = controlsOf (f);
            alignas (16) double out[2];
            if (juce::exactlyEqual (fc.dry, 1.0))
            {
                _mm_store_pd (out, input[f]);
                run.left[f] = out[0];
                run.right[f] = out[1];
                continue;
            }
            const auto wet = _mm_mul_pd (_mm_add_pd (listened[f], _mm_mul_pd (_mm_set1_pd (fc.wetScale), signal[f])), _mm_set1_pd (fc.outGain));
            _mm_store_pd (out, _mm_add_pd (wet, _mm_mul_pd (_mm_sub_pd (input[f], wet), _mm_set1_pd (fc.dry))));
            run.left[f] = sanitiseSample (out[0]);
            run.right[f] = sanitiseSample (out[1]);
        }

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            _mm_storeu_pd (peakFilters[b].ic1eq, peak1[b]);
            _mm_storeu_pd (peakFilters[b].ic2eq, peak2[b]);
            _mm_storeu_pd (listenFilters[b].ic1eq, band1[b]);
            _mm_storeu_pd (listenFilters[b].ic2eq, band2[b]);
        }
    }

    void filterRunSse2 (const StereoRun& run) noexcept
    {
        // A run that feeds the detectors has a dynamic band, and so per-frame amounts.
        if (run.feed != nullptr)
            runSse2<true, true> (run);
        else
            run.amounts != nullptr ? runSse2<false, true> (run) : runSse2<false, false> (run);
    }
} // namespace eqpaths
#endif
} // namespace tarnwell
