// A state saved by the build before the bands could be dynamic, and what that build played with
// it, both kept as they came out of it: such a state must load with every band static and play
// exactly the same samples. TARNWELL_WRITE_LEGACY_FIXTURE=1 writes the two files afresh, for a
// build that is to be the reference.
#include "support/ProcessorFixture.h"
#include "support/SignalTools.h"

namespace tarnwell
{
namespace
{
    constexpr int blockSize = 512;
    constexpr int numBlocks = 40;

    juce::File fixture (const char* name) { return juce::File (TARNWELL_TEST_FIXTURES).getChildFile (name); }

    /** Noise with two tones, the same on every run, through the processor in host-sized blocks;
        both channels, block after block. */
    std::vector<float> render (TarnwellProcessor& processor)
    {
        processor.prepareToPlay (48000.0, blockSize);
        juce::Random random (2026);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> played;
        for (int block = 0; block < numBlocks; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto n = block * blockSize + i;
                    buffer.setSample (c, i, (float) (0.2 * (random.nextDouble() - 0.5) + 0.3 * std::sin (0.041 * n + c) + 0.1 * std::sin (0.37 * n)));
                }
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                played.insert (played.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
        }
        processor.releaseResources();
        return played;
    }
} // namespace

TEST (LegacyState, LoadsWithEveryBandStaticAndPlaysBitForBitAsBefore)
{
    if (juce::SystemStats::getEnvironmentVariable ("TARNWELL_WRITE_LEGACY_FIXTURE", {}) == "1")
    {
        TarnwellProcessor writer;
        setPlain (writer, "band1On", 1.0f);
        setPlain (writer, "band1Freq", 310.0f);
        setPlain (writer, "band1Gain", -6.5f);
        setPlain (writer, "band1Q", 12.0f);
        setPlain (writer, "band3On", 1.0f);
        setPlain (writer, "band3Freq", 4100.0f);
        setPlain (writer, "band3Gain", 3.0f);
        setPlain (writer, "output", -1.5f);
        juce::MemoryBlock state;
        writer.getStateInformation (state);
        ASSERT_TRUE (fixture ("state-before-dynamic-bands.bin").replaceWithData (state.getData(), state.getSize()));
        // What the reference build plays with the state as it loads it.
        TarnwellProcessor reader;
        reader.setStateInformation (state.getData(), (int) state.getSize());
        const auto played = render (reader);
        ASSERT_TRUE (fixture ("render-before-dynamic-bands.f32").replaceWithData (played.data(), played.size() * sizeof (float)));
        GTEST_SKIP() << "wrote the fixture";
    }

    juce::MemoryBlock state, expected;
    ASSERT_TRUE (fixture ("state-before-dynamic-bands.bin").loadFileAsData (state));
    ASSERT_TRUE (fixture ("render-before-dynamic-bands.f32").loadFileAsData (expected));

    // Loaded into an instance whose bands are dynamic, the old state makes them static.
    TarnwellProcessor processor;
    for (int band = 0; band < numBands; ++band)
        if (processor.parameters.getParameter (bandParameterId (band, "Dyn")) != nullptr)
            setPlain (processor, bandParameterId (band, "Dyn"), 1.0f);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    for (const auto& band : processor.getEqSettings().bands)
        EXPECT_FALSE (band.dynamic);

    const auto played = render (processor);
    ASSERT_EQ (played.size() * sizeof (float), expected.getSize());
    const auto* reference = static_cast<const float*> (expected.getData());
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_TRUE (test::sameBits (played[i], reference[i])) << "block " << i / (2 * blockSize) << ", channel " << (i / blockSize) % 2
                                                               << ", sample " << i % blockSize;
}
} // namespace tarnwell
