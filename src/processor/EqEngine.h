#pragma once

#include "processor/DynamicDetector.h"
#include "processor/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarnwell
{
/** Clears non-finite samples and limits the rest to +-1e6, so that nothing downstream can blow up. */
inline double sanitiseSample (double x) noexcept
{
    if (! std::isfinite (x))
        return 0.0;
    return x < -1000000.0 ? -1000000.0 : (x > 1000000.0 ? 1000000.0 : x);
}

/** Trapezoidal (topology-preserving) state-variable filter for two channels.
    After Andrew Simper, "Linear Trapezoidal Integrated State Variable Filter With Low Noise
    Optimisation" (Cytomic, 2011). The bell uses the band-pass output: y + bellGain * bp. */
struct SvfFilter
{
    double ic1eq[2] { 0.0, 0.0 };
    double ic2eq[2] { 0.0, 0.0 };
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double k = 1.0;
    double bellGain = 0.0;

    double tick (int channel, double input) noexcept
    {
        const auto t = input - ic2eq[channel];
        const auto bp = a1 * ic1eq[channel] + a2 * t;
        const auto lp = ic2eq[channel] + a2 * ic1eq[channel] + a3 * t;
        ic1eq[channel] = 2.0 * bp - ic1eq[channel];
        ic2eq[channel] = 2.0 * lp - ic2eq[channel];
        return bp;
    }

    void clearState() noexcept
    {
        ic1eq[0] = ic1eq[1] = ic2eq[0] = ic2eq[1] = 0.0;
    }

    bool hasFiniteState() const noexcept
    {
        return std::isfinite (ic1eq[0] + ic1eq[1] + ic2eq[0] + ic2eq[1]);
    }
};

/** What is monitored besides the settings: a band's audition, a proposal's, and the delta. */
struct Monitoring
{
    /** The band whose audition band-pass is heard, 0 to 3, or -1 for none. */
    int listenBand = -1;
    /** Above 0, that band-pass is tuned here, with listenQ, instead of to its band: how a
        proposed cut is heard on its own before it is a band. */
    double listenFrequencyHz = 0.0;
    double listenQ = 0.0;
    /** The output becomes what the EQ takes away: the input minus what it would have been. */
    bool delta = false;
};

/** Coefficients of one band's bell and audition band-pass, for frequency f in Hz, Q and gain G in dB. */
void computeBandCoefficients (SvfFilter& bell, SvfFilter& bandPass, double f, double q, double gainDb, double sampleRate) noexcept;

/** The frequency a band is actually designed at: at least 5 Hz, at most 0.475 times the rate. */
double designFrequency (double frequencyHz, double sampleRate) noexcept;

/** The instruction sets the stereo block routine can run on, narrowest first. Every path gives
    exactly the samples of EqEngine::processFrame. */
enum class EqVectorPath
{
    scalar, // frame by frame; the only path off x86-64
    sse2,
    avx2,
    avx512
};

/** Whether this CPU (and its operating system) runs the path. */
bool isSupported (EqVectorPath path) noexcept;

/** The path the EQ runs on unless told otherwise, found once: the widest this CPU runs, except
    on cores that add 256-bit vectors faster than 512-bit ones, where AVX2 is the faster. */
EqVectorPath preferredEqVectorPath() noexcept;

/** "scalar", "sse2", "avx2" or "avx512". */
const char* nameOf (EqVectorPath path) noexcept;

/** The path named by name (as nameOf gives it), or nothing. */
std::optional<EqVectorPath> eqVectorPathNamed (const juce::String& name) noexcept;

/** Four smoothed bells in series, four audition band-passes, output gain and bypass fade. */
class EqEngine
{
public:
    using Multiplicative = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative>;
    using Linear = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    static constexpr double bandRampSeconds = 0.025;
    static constexpr double bypassRampSeconds = 0.015;
    static constexpr int coefficientInterval = 32; // frames between coefficient updates
    static constexpr int maxRunFrames = 256;       // frames one vector run takes at most
    // Frames before and after a run whose bell amounts a vector path's wavefront may ask for.
    static constexpr int amountPadding = 8;

    /** Sets the rate and snaps every smoother to the settings (and the delta to deltaOn) with no
        ramp, then clears the filters. */
    void prepare (double newSampleRate, const EqSettings& settings, bool deltaOn = false);

    /** New smoother targets for the coming block; listenBand is -1 for none. */
    void setTargets (const EqSettings& settings, int listenBand) noexcept { setTargets (settings, Monitoring { listenBand }); }
    void setTargets (const EqSettings& settings, const Monitoring& monitoring) noexcept;

    void resetFilters() noexcept;

    /** Runs one frame (one sample per channel, 1 or 2 channels) through the EQ in place. */
    void processFrame (double* samples, int numChannels) noexcept;

    /** Runs a block through the EQ in place: the same result as processFrame on every frame in
        turn, but whole stretches between coefficient updates at once. With one channel, right
        (when given) serves as scratch space of numFrames samples. While the delta is heard (or
        fading), each frame then becomes the input minus that result, cross-faded as the bypass is. */
    void processBlock (double* left, double* right, int numChannels, int numFrames, bool callerTakesWholeDelta = false) noexcept;

    /** Whether the delta is heard (or fading) in the coming block. */
    bool isDeltaHeard() const noexcept { return deltaSmoother.isSmoothing() || ! juce::exactlyEqual (deltaSmoother.getCurrentValue(), 0.0); }
    /** Whether the coming block hears the delta whole, with no fade of it or of the bypass
        moving: each output sample is then the sanitised input minus the EQ's, sanitised. A
        caller that folds that subtraction into what it does with the output anyway passes
        callerTakesWholeDelta to processBlock, which then leaves it out. */
    bool isDeltaWhole() const noexcept
    {
        return ! deltaSmoother.isSmoothing() && juce::exactlyEqual (deltaSmoother.getCurrentValue(), 1.0) && ! bypassSmoother.isSmoothing()
            && juce::exactlyEqual (bypassSmoother.getCurrentValue(), 0.0);
    }

    /** Whether a block of digital silence (every input sample +0.0) would leave the output +0.0
        and every filter state as it is: all states are +0.0, no smoother is moving, and the
        detectors, where a band is dynamic, are +0.0 too. Then skipSilentFrames stands in for
        processBlock. */
    bool isSilentAndSettled() const noexcept;

    /** Advances the coefficient countdown, the coefficient updates and the depth ramps over
        numFrames frames exactly as processBlock would on silence, without running the filters.
        Only while isSilentAndSettled(); the samples, all +0.0, stay as they are. */
    void skipSilentFrames (int numFrames) noexcept;

    /** Below this magnitude (-600 dB) a state that digital silence has decayed counts as gone. */
    static constexpr double decayedStateLevel = 1.0e-30;

    /** Sets every filter state (and the detectors) to +0.0 when all of them lie below
        decayedStateLevel; the processor calls it after each block of digital silence. With
        denormals flushed, a decaying state's products underflow before the state itself does,
        so it can hover a step above zero for good: this lets silence be skipped. It runs between
        blocks, the same way on every vector path. Returns whether it set anything. */
    bool settleDecayedStates() noexcept;

    /** Whether every sample is +0.0, bit for bit (a -0.0 is not silence here: it would not come
        out bit for bit the same). */
    static bool isDigitalSilence (const double* samples, int numFrames) noexcept;
    static bool isDigitalSilence (const float* samples, int numFrames) noexcept;

    /** Chooses the instruction set of processBlock; a path this CPU does not run leaves the
        choice as it was. Returns the path in use. */
    EqVectorPath setVectorPath (EqVectorPath path) noexcept;
    EqVectorPath getVectorPath() const noexcept { return vectorPath; }

    /** A filter state that went non-finite would silence the output for good: clear it instead. */
    bool clearNonFiniteFilterStates() noexcept;

    /** One frame's smoother values, as the stereo path takes them ahead of the filters. */
    struct FrameControls
    {
        double enabled[numBands];
        double listen[numBands];
        double wetScale; // 1 - the sum of the listen amounts
        double outGain;
        double dry;
    };

    /** The detectors' envelopes and their steps. The wide vector paths follow them within their
        wavefronts, and leave them here before each update frame they cross and at the end. */
    struct DetectorState
    {
        std::array<double, numBands> envelopes {}; // peak envelopes of each band's k * bp
        double reference = 0.0;                    // the broadband reference
        std::array<double, numBands> releaseSteps {};
        double attackStep = 0.0;
        double referenceReleaseStep = 0.0;
    };

    /** How much of its cut each band applies, and where it is going: on each coefficient update
        every band's depth sets out for its target and reaches it in coefficientInterval frames,
        one step a frame, landing on the target in the last. The wide vector paths step the
        depths within their wavefronts and leave them here before each update frame they cross
        and at the end. */
    struct DepthRamps
    {
        std::array<double, numBands> depth { 1.0, 1.0, 1.0, 1.0 };
        std::array<double, numBands> target { 1.0, 1.0, 1.0, 1.0 };
        std::array<double, numBands> step {};
        int framesLeft = 0;
        bool moving = false; // a band is dynamic or its depth is not yet back at 1
    };

    /** What the detectors hear over one run, as the SSE2 path hands it out: for each frame,
        each band's largest |k * bp| over the channels (band 1 first) and the largest |input|. */
    struct DetectorFeed
    {
        double bands[maxRunFrames][numBands];
        double broadband[maxRunFrames];
    };

    /** For the vector paths, in a run that crosses coefficient updates while a band's depth may
        move: the run has brought the detectors up to this update frame (the SSE2 path has fed
        them, the wide paths have followed them) and needs the bells' amounts from it on. The
        depths set out for their new targets; for the SSE2 path the amounts of the frames up to
        the next update are written, the wide paths write their own. */
    void crossUpdate (int frame) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    /** How much of its cut a band applies now: 1 for a static band, 0 to 1 for a dynamic one. */
    double getDepth (int band) const noexcept { return ramps.depth[(size_t) band]; }
    /** What a dynamic band's detector holds now: the peak envelope of its k * bp. */
    double getDetectorEnvelope (int band) const noexcept { return detectors.envelopes[(size_t) band]; }
    const SvfFilter& getPeakFilter (int band) const noexcept { return peakFilters[(size_t) band]; }
    const SvfFilter& getListenFilter (int band) const noexcept { return listenFilters[(size_t) band]; }

private:
    void updateCoefficients (int band, double f, double q, double gainDb) noexcept;
    /** processBlock without the delta. */
    void processBlockWithoutDelta (double* left, double* right, int numChannels, int numFrames) noexcept;
    /** A band's audition band-pass tuned to a proposal rather than to its band (see Monitoring):
        from the request until its audition has faded out. */
    void retuneAuditions (const Monitoring& monitoring) noexcept;
    bool anySmoothing() const noexcept;
    bool coefficientsMatchTargets() const noexcept;
    int processRun (double* left, double* right, int numChannels, int maxFrames, bool mono) noexcept;
    /** Whether runs go to the AVX2 or AVX-512 routines, which follow the detectors and step the
        depths within their wavefronts. */
    bool onWidePath() const noexcept { return vectorPath == EqVectorPath::avx2 || vectorPath == EqVectorPath::avx512; }

    // Dynamic bands. On each coefficient update every band's depth sets out for its target (1
    // for a static band, what the detector asks for a dynamic one) and reaches it in
    // coefficientInterval frames; the detectors' envelopes follow every frame after the bells.
    bool anyBandDynamic() const noexcept;
    void beginDepthRamps (const double* frequencies) noexcept;
    void advanceDepths() noexcept;
    /** The release step of a band's detector at this frequency; the exponential is worked out
        only when the frequency's release time changes. */
    void updateReleaseStep (size_t band, double frequencyHz) noexcept;
    void followDetectors (const double* detected, double broadband) noexcept;
    /** The detectors over frames of a run the vector paths have fed, up to (not including) frame end. */
    void followDetectorsOverRun (int end) noexcept;
    /** The bells' amounts of frames [from, to) of the run, stepping the depths frame by frame. */
    void writeRunAmounts (int from, int to) noexcept;

    double sampleRate = 48000.0;
    int coefficientCountdown = 0;
    EqVectorPath vectorPath = preferredEqVectorPath();
    std::array<SvfFilter, numBands> peakFilters {};
    std::array<SvfFilter, numBands> listenFilters {};
    std::array<Multiplicative, numBands> frequencySmoothers {};
    std::array<Multiplicative, numBands> qSmoothers {};
    std::array<Linear, numBands> gainSmoothers {};
    std::array<Linear, numBands> enabledSmoothers {};
    std::array<Linear, numBands> listenSmoothers {};
    Linear outputGainSmoother;
    // The output gain's last target in dB and as a factor: the power is taken only on a change.
    double outputGainTargetDb = std::numeric_limits<double>::quiet_NaN(), outputGainTargetFactor = 1.0;
    Linear bypassSmoother;

    // Inputs of the coefficients each band holds now: recomputing from the same inputs would
    // give the same coefficients, so an update frame with unchanged inputs skips the work.
    struct DesignInputs
    {
        double f = -1.0, q = -1.0, gainDb = 0.0, sampleRate = 0.0;
        // The audition band-pass's own, when it is tuned apart from its band (0 when it is not).
        double listenF = 0.0, listenQ = 0.0;
    };
    std::array<DesignInputs, numBands> designedWith {};
    // Where each band's audition band-pass is tuned apart from its band: frequency and Q, or 0.
    std::array<double, numBands> retunedListenF {}, retunedListenQ {};

    // The delta's amount, faded as the bypass is; and while it is heard, the block's inputs as
    // they came, a run at a time.
    Linear deltaSmoother;
    double deltaInputs[2][maxRunFrames] {};

    std::array<bool, numBands> dynamicBands {};
    std::array<double, numBands> thresholdsDb {};
    // Where each band's target is certain without a logarithm, for the threshold in ratiosForThresholdDb.
    std::array<dynamicDetector::DecisiveRatios, numBands> depthRatios {};
    std::array<double, numBands> ratiosForThresholdDb { std::nan (""), std::nan (""), std::nan (""), std::nan ("") };
    DepthRamps ramps;
    DetectorState detectors;
    std::array<double, numBands> releaseSecondsInUse {};
    // What an SSE2 run's audition band-passes and inputs gave the detectors.
    DetectorFeed detectorFeed {};
    // The bells' amounts of a run frame by frame, where the depths may move within it. The SSE2
    // path's have the first and last frame's repeated amountPadding times before and after; the
    // wide paths' lanes with no frame read whatever the padding holds and keep nothing of it.
    double runAmounts[maxRunFrames + 2 * amountPadding][numBands] {};
    // The run in progress, as crossUpdate needs it: its controls (per frame while smoothers
    // move), its length, the frequencies its coefficients were designed at, and how far the
    // detectors have followed it.
    const FrameControls* runControls = nullptr;
    bool runControlsConstant = true;
    int runFrames = 0;
    double runFrequencies[numBands] {};
    int runFollowed = 0;
};
} // namespace tarnwell
