#include "analysis/DetectorReadings.h"

#include "processor/DynamicDetector.h"
#include "processor/EqVectorPaths.h"

#include <cstdint>
#include <cstring>

namespace tarnwell
{
namespace
{
    // The four cuts' detectors side by side, one cut to a lane, in the audio path's precision.
    // Every lane makes the audio path's operations in its order, so it rounds as EqEngine does.
    // Written once with the compiler's vector types: AVX where the CPU has it, pairs of SSE2
    // registers (or another architecture's) elsewhere, and both channels in one AVX-512 vector.
    using Lanes = double __attribute__ ((vector_size (32)));
    using LaneBits = std::int64_t __attribute__ ((vector_size (32)));
    using Pair = double __attribute__ ((vector_size (16)));
    using Floats = float __attribute__ ((vector_size (32)));
    using FloatBits = std::int32_t __attribute__ ((vector_size (32)));
    static_assert (DetectorReadings::lanes == 4);

    constexpr int readingInterval = EqEngine::coefficientInterval;
    // The inputs are sanitised a block ahead of the filters, out of the way of their chains.
    constexpr int blockLength = 8 * readingInterval;

    /** The band-pass coefficients scaled by two (and k by a half): SvfFilter's tick doubles bp
        and lp before it subtracts the states, and scaling by two is exact, so the products and
        sums scaled ahead round to exactly the doubled values (only a product below the smallest
        normal double, some 296 orders of magnitude under the level floor, could round otherwise). What the doubling saves is an addition in each state's chain. */
    struct Coefficients
    {
        Lanes twiceA1 {}, twiceA2 {}, twiceA3 {}, halfK {}, release {};
        double attack = 0.0, referenceRelease = 0.0;
    };

    struct Pass
    {
        const float* inputs[2] {};
        int numChannels = 0, numSamples = 0;
        Coefficients k;
        double* readings = nullptr;
    };

    /** One block of the inputs as the audio path takes them (sanitiseSample of each, and the
        largest magnitude over the channels), eight samples at a time. In floats until the end:
        converting a float to double is exact, and so are the limits of +-1e6. */
    template <size_t numChannels>
    [[gnu::always_inline]] inline void sanitiseBlock (const Pass& pass, int start, int n, double (&x0)[numChannels][blockLength], double (&broadband)[blockLength]) noexcept
    {
        const auto limit = Floats {} + 1.0e6f;
        const auto largest = Floats {} + std::numeric_limits<float>::max();
        const auto magnitudeBits = FloatBits {} + 0x7fffffff;
        const auto toDoubles = [] (const Floats& v, double* destination)
        {
            const auto low = __builtin_convertvector(__builtin_shufflevector (v, v, 0, 1, 2, 3), Lanes);
            const auto high = __builtin_convertvector(__builtin_shufflevector (v, v, 4, 5, 6, 7), Lanes);
            std::memcpy (destination, &low, sizeof (low));
            std::memcpy (destination + 4, &high, sizeof (high));
        };
        const auto whole = n & ~7;
        for (int i = 0; i < whole; i += 8)
        {
            Floats loudest {};
            for (size_t c = 0; c < numChannels; ++c)
            {
                Floats x;
                std::memcpy (&x, pass.inputs[c] + start + i, sizeof (x));
                const auto limited = x < -limit ? -limit : (x > limit ? limit : x);
                const auto clean = (Floats) ((FloatBits) x & magnitudeBits) <= largest ? limited : Floats {};
                toDoubles (clean, &x0[c][i]);
                const auto size = (Floats) ((FloatBits) clean & magnitudeBits);
                loudest = loudest < size ? size : loudest;
            }
            toDoubles (loudest, &broadband[i]);
        }
        for (int i = whole; i < n; ++i)
        {
            broadband[i] = 0.0;
            for (size_t c = 0; c < numChannels; ++c)
            {
                x0[c][i] = sanitiseSample ((double) pass.inputs[c][start + i]);
                broadband[i] = std::max (broadband[i], std::abs (x0[c][i]));
            }
        }
    }

    /** Each channel's four band-passes in one vector. */
    template <size_t numChannels>
    struct ChannelVectors
    {
        Lanes ic1[numChannels] {}, ic2[numChannels] {};

        /** SvfFilter::tick on every lane, then std::max over the channels of std::abs (k * bp). */
        [[gnu::always_inline]] inline void tick (const Coefficients& k, const double (&x0)[numChannels][blockLength], int i, Lanes& detected) noexcept
        {
            const auto magnitudeBits = ~(LaneBits {} + std::numeric_limits<std::int64_t>::min());
            for (size_t c = 0; c < numChannels; ++c)
            {
                const auto t = x0[c][i] - ic2[c];
                const auto twiceBp = k.twiceA1 * ic1[c] + k.twiceA2 * t;
                const auto twiceLp = 2.0 * ic2[c] + k.twiceA2 * ic1[c] + k.twiceA3 * t;
                ic1[c] = twiceBp - ic1[c];
                ic2[c] = twiceLp - ic2[c];
                const auto heard = (Lanes) ((LaneBits) (k.halfK * twiceBp) & magnitudeBits);
                if (c == 0)
                    detected = heard;
                else
                    detected = detected < heard ? heard : detected;
            }
        }
    };

    /** The steps between the readings: the filters' chains (one per channel vector) and the
        envelopes' are the floor of this pass, and nothing else comes between them. */
    template <size_t numChannels, typename Filters>
    [[gnu::always_inline]] inline void runPass (const Pass& pass, Filters& filters) noexcept
    {
        Lanes envelope {};
        Pair reference {};
        const auto attack = Lanes {} + pass.k.attack;
        const auto referenceAttack = Pair {} + pass.k.attack, referenceRelease = Pair {} + pass.k.referenceRelease;
        const auto floor = Lanes {} + dynamicDetector::levelFloor;
        alignas (64) double x0[numChannels][blockLength];
        alignas (64) double broadband[blockLength];

        // dynamicDetector::follow, lane by lane, without a branch that noise would mispredict.
        const auto step = [&] (int i)
        {
            Lanes detected;
            filters.tick (pass.k, x0, i, detected);
            envelope += (detected > envelope ? attack : pass.k.release) * (detected - envelope);
            const Pair w = { broadband[i], broadband[i] };
            reference += (w > reference ? referenceAttack : referenceRelease) * (w - reference);
        };

        auto* out = pass.readings;
        for (int blockStart = 0; blockStart < pass.numSamples; blockStart += blockLength)
        {
            const auto n = std::min (blockLength, pass.numSamples - blockStart);
            sanitiseBlock<numChannels> (pass, blockStart, n, x0, broadband);
            // blockStart is a multiple of the interval: a reading follows each interval's first sample.
            for (int first = 0; first < n; first += readingInterval)
            {
                step (first);
                const auto ratio = (envelope < floor ? floor : envelope) / std::max (reference[0], dynamicDetector::levelFloor);
                std::memcpy (out, &ratio, sizeof (ratio));
                out += DetectorReadings::lanes;
                const auto end = std::min (first + readingInterval, n);
                for (int i = first + 1; i < end; ++i)
                    step (i);
            }
        }
    }

    template <size_t numChannels>
    [[gnu::always_inline]] inline void runChannelVectors (const Pass& pass) noexcept
    {
        ChannelVectors<numChannels> filters;
        runPass<numChannels> (pass, filters);
    }

    void runPassBaseline (const Pass& pass) noexcept
    {
        if (pass.numChannels == 2)
            runChannelVectors<2> (pass);
        else
            runChannelVectors<1> (pass);
    }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    TARNWELL_AVX2 void runPassAvx2 (const Pass& pass) noexcept
    {
        if (pass.numChannels == 2)
            runChannelVectors<2> (pass);
        else
            runChannelVectors<1> (pass);
    }

    using Wide = double __attribute__ ((vector_size (64)));
    using WideBits = std::int64_t __attribute__ ((vector_size (64)));

    /** Both channels' band-passes in one vector of eight lanes, the left channel's four cuts
        first: half the instructions of two vectors, where the additions that limit the pass
        are as fast on 512 bits as on 256. */
    struct StereoVector
    {
        Wide twiceA1 {}, twiceA2 {}, twiceA3 {}, halfK {}, ic1 {}, ic2 {};

        explicit StereoVector (const Coefficients& k) noexcept
        {
            for (int p = 0; p < 4; ++p)
            {
                twiceA1[p] = twiceA1[p + 4] = k.twiceA1[p];
                twiceA2[p] = twiceA2[p + 4] = k.twiceA2[p];
                twiceA3[p] = twiceA3[p + 4] = k.twiceA3[p];
                halfK[p] = halfK[p + 4] = k.halfK[p];
            }
        }

        [[gnu::always_inline]] inline void tick (const Coefficients&, const double (&x0)[2][blockLength], int i, Lanes& detected) noexcept
        {
            const auto magnitudeBits = ~(WideBits {} + std::numeric_limits<std::int64_t>::min());
            const auto l = x0[0][i], r = x0[1][i];
            const Wide left = { l, l, l, l, l, l, l, l }, right = { r, r, r, r, r, r, r, r };
            const auto t = __builtin_shufflevector (left, right, 0, 1, 2, 3, 12, 13, 14, 15) - ic2;
            const auto twiceBp = twiceA1 * ic1 + twiceA2 * t;
            const auto twiceLp = 2.0 * ic2 + twiceA2 * ic1 + twiceA3 * t;
            ic1 = twiceBp - ic1;
            ic2 = twiceLp - ic2;
            const auto heard = (Wide) ((WideBits) (halfK * twiceBp) & magnitudeBits);
            const Lanes leftHeard = __builtin_shufflevector (heard, heard, 0, 1, 2, 3);
            const Lanes rightHeard = __builtin_shufflevector (heard, heard, 4, 5, 6, 7);
            detected = leftHeard < rightHeard ? rightHeard : leftHeard;
        }
    };

    TARNWELL_AVX512 void runPassAvx512 (const Pass& pass) noexcept
    {
        if (pass.numChannels == 2)
        {
            StereoVector filters (pass.k);
            runPass<2> (pass, filters);
        }
        else
        {
            runChannelVectors<1> (pass);
        }
    }
#endif
} // namespace

DetectorReadings readDetectors (const juce::AudioBuffer<float>& capture,
                                double sampleRate,
                                const std::array<ProposedCut, 4>& cuts,
                                int numSamples,
                                EqVectorPath path)
{
    using namespace dynamicDetector;
    DetectorReadings readings;
    Pass pass;
    pass.numChannels = std::min (capture.getNumChannels(), 2);
    pass.numSamples = std::clamp (numSamples, 0, capture.getNumSamples());
    if (pass.numChannels < 1 || pass.numSamples == 0)
        return readings;

    for (int c = 0; c < pass.numChannels; ++c)
        pass.inputs[c] = capture.getReadPointer (c);
    for (int p = 0; p < DetectorReadings::lanes; ++p)
    {
        const auto& cut = cuts[(size_t) p];
        SvfFilter bell, bandPass;
        computeBandCoefficients (bell, bandPass, cut.frequencyHz, cut.q, cut.gainDb, sampleRate);
        pass.k.twiceA1[p] = 2.0 * bandPass.a1;
        pass.k.twiceA2[p] = 2.0 * bandPass.a2;
        pass.k.twiceA3[p] = 2.0 * bandPass.a3;
        pass.k.halfK[p] = 0.5 * bandPass.k;
        pass.k.release[p] = followerStep (releaseSeconds (cut.frequencyHz), sampleRate);
    }
    pass.k.attack = followerStep (attackSeconds, sampleRate);
    pass.k.referenceRelease = followerStep (referenceReleaseSeconds, sampleRate);

    readings.count = (pass.numSamples + readingInterval - 1) / readingInterval;
    readings.ratios.resize ((size_t) readings.count * DetectorReadings::lanes);
    pass.readings = readings.ratios.data();
    if (! isSupported (path))
        path = EqVectorPath::scalar;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (path == EqVectorPath::avx512)
    {
        runPassAvx512 (pass);
        return readings;
    }
    if (path == EqVectorPath::avx2)
    {
        runPassAvx2 (pass);
        return readings;
    }
#endif
    runPassBaseline (pass);
    return readings;
}
} // namespace tarnwell
