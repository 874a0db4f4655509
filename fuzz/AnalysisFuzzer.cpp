// Feeds each input to the resonance detection as decoded audio, the way the command-line
// program and the plug-in hand it a capture: sanitised samples stored as float. The first byte
// chooses the shape (rate, channels, sample width, length); the rest are the samples, repeated
// to fill a capture just long enough for the detection to judge it, so that each input costs a
// few small transforms. A repeated input is periodic, a note, so the notes' stages are reached;
// with bit 6 of the first byte the capture plays it at four pitches in turn, a melody, so that
// notes can be compared with one another. Whatever the samples, the proposals must be few,
// finite and in range, and so must what the learning makes of each: a finite threshold in the
// parameter's range; the notes heard must be few and heard in no more frames than were loud.
#include "FuzzSupport.h"
#include "analysis/DynamicLearning.h"
#include "processor/EqEngine.h"

#include <cstdint>

using namespace tarnwell;
using tarnwell::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;

    // Rates whose transform is the smallest the detection uses (4096 points).
    constexpr double rates[] = { 8000.0, 11025.0, 12000.0, 8000.0 };
    const auto shape = data[0];
    const auto rate = rates[shape & 3];
    const auto numChannels = (shape & 4) != 0 ? 2 : 1;
    const auto sixteenBit = (shape & 8) != 0;
    // Four to seven frames of the 4096-point transform, half overlapped: the detection needs at
    // least a second of loud audio in four frames or more.
    const auto transformSize = 1 << transformOrderForRate (rate);
    const auto length = transformSize + (3 + ((shape >> 4) & 3)) * transformSize / 2;

    const auto* samples = data + 1;
    const auto bytesPerSample = sixteenBit ? 2 : 1;
    const auto numSamples = (size - 1) / (size_t) bytesPerSample;
    if (numSamples == 0)
        return 0;
    const auto sampleAt = [&] (size_t index)
    {
        const auto* p = samples + (index % numSamples) * (size_t) bytesPerSample;
        return sixteenBit ? (double) (std::int16_t) (p[0] | (p[1] << 8)) / 32768.0 : ((double) p[0] - 128.0) / 128.0;
    };

    juce::AudioBuffer<float> capture (numChannels, length);
    const auto melody = (shape & 0x40) != 0;
    // A melody steps through the input 2, 3, 4 and 5 halves of a sample at a time: one note, a
    // fifth, an octave and a major tenth above.
    constexpr int halvesPerSample[] = { 2, 3, 4, 5 };
    for (int i = 0; i < length; ++i)
    {
        const auto step = melody ? halvesPerSample[(size_t) (4 * i / length)] : 2;
        const auto frame = (size_t) i * (size_t) step / 2;
        for (int c = 0; c < numChannels; ++c)
            capture.setSample (c, i, (float) sanitiseSample (sampleAt (frame * (size_t) numChannels + (size_t) c)));
    }

    const auto result = findResonancesAndBehaviour (capture, rate, []
                                                    { return false; });
    require (result.numCuts >= 0 && result.numCuts <= (int) result.cuts.size(), "cut count out of range");
    require (result.enoughAudio || result.numCuts == 0, "cuts proposed from too little audio");
    require (result.numNotesHeard >= 0 && result.numNotesHeard <= (int) result.notesHeard.size(), "notes heard out of range");
    for (int i = 0; i < result.numNotesHeard; ++i)
        require (result.notesHeard[(size_t) i].frames >= 2 && result.notesHeard[(size_t) i].frames <= result.loudFrames, "a note heard in more frames than were loud");
    for (int i = 0; i < result.numCuts; ++i)
    {
        const auto& cut = result.cuts[(size_t) i];
        require (std::isfinite (cut.frequencyHz) && cut.frequencyHz > 0.0f && cut.frequencyHz < rate / 2, [&]
                 { return "cut frequency " + juce::String (cut.frequencyHz); });
        require (cut.gainDb >= -9.0f && cut.gainDb <= -2.0f, [&]
                 { return "cut gain " + juce::String (cut.gainDb); });
        require (cut.q >= 2.0f && cut.q <= 24.0f, [&]
                 { return "cut Q " + juce::String (cut.q); });
        require (std::isfinite (cut.prominenceDb), "prominence not finite");
        require (std::isfinite (cut.thresholdDb) && cut.thresholdDb >= minimumThresholdDb && cut.thresholdDb <= maximumThresholdDb, [&]
                 { return "threshold " + juce::String (cut.thresholdDb); });
        require (std::isfinite (cut.onLevelDb) && std::isfinite (cut.offLevelDb), "learned levels not finite");
    }
    return 0;
}
