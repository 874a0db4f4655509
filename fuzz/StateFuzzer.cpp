// Feeds each input to setStateInformation, as a host loading a project would, and checks what
// must hold whatever the bytes: parameters finite and in range, the settings the audio path reads
// finite, a block of audio finite, and the state saving and loading back to the same parameters.
#include "FuzzSupport.h"
#include "processor/TarnwellProcessor.h"

#include <cstdint>

using namespace tarnwell;
using tarnwell::fuzz::require;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::StringArray parameterIdsOf (TarnwellProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        ids.add (static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());
    return ids;
}

int runningThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

struct Harness
{
    Harness()
    {
        // The parameter trees started the framework's timer thread, which would wake every
        // 300 ms (no message loop runs here) and run code of its own in the middle of whichever
        // input was running: the same seed would then take another path on every machine. What
        // the framework does at shutdown stops it; no timer is needed here.
        const auto threadsBefore = runningThreads();
        juce::DeletedAtShutdown::deleteAll();
        for (int i = 0; i < 500 && runningThreads() >= threadsBefore; ++i)
            juce::Thread::sleep (10);
        loaded.prepareToPlay (sampleRate, blockSize);
        // Let the analysis worker get past its start into its poll, which has no coverage hooks.
        juce::Thread::sleep (300);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                testSignal.setSample (c, i, (float) (0.5 * std::sin (0.0731 * i + c) + 0.25 * std::sin (0.9 * i)));
    }

    TarnwellProcessor loaded, reloaded;
    const juce::StringArray ids = parameterIdsOf (loaded);
    juce::AudioBuffer<float> testSignal { 2, blockSize }, block { 2, blockSize };
    juce::MidiBuffer midi;
};

float plainValue (TarnwellProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}


Harness* harness = nullptr;
} // namespace

// Set up before the first input, where no coverage is counted: how long the wait for the timer
// thread takes differs from run to run.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tarnwell::fuzz::initialiseJuceOnce();
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tarnwell::fuzz::startInput();
    auto& h = *harness;

    // Every input starts from the defaults, so that a crash reproduces from its input alone.
    for (auto* parameter : h.loaded.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    h.loaded.reset();

    h.loaded.setStateInformation (data, (int) std::min<std::size_t> (size, (std::size_t) std::numeric_limits<int>::max()));

    for (const auto& id : h.ids)
    {
        const auto value = plainValue (h.loaded, id);
        const auto& range = h.loaded.parameters.getParameter (id)->getNormalisableRange();
        require (std::isfinite (value) && value >= range.start && value <= range.end, [&]
                 { return id + " is " + juce::String (value) + " after loading"; });
    }

    const auto settings = h.loaded.getEqSettings();
    for (const auto& band : settings.bands)
        require (std::isfinite (band.frequencyHz) && std::isfinite (band.gainDb) && std::isfinite (band.q) && band.q > 0.0,
                 "band settings not finite");
    require (std::isfinite (settings.outputGainDb), "output gain not finite");

    h.block.makeCopyOf (h.testSignal, true);
    h.loaded.processBlock (h.block, h.midi);
    for (int c = 0; c < h.block.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            require (std::isfinite (h.block.getSample (c, i)), "output sample not finite");

    juce::MemoryBlock saved;
    h.loaded.getStateInformation (saved);
    h.reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto& id : h.ids)
        require (juce::exactlyEqual (plainValue (h.reloaded, id), plainValue (h.loaded, id)), [&]
                 { return id + " is " + juce::String (plainValue (h.loaded, id)) + " but loads back as " + juce::String (plainValue (h.reloaded, id))
                          + " from the state it saved: " + juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8); });
    return 0;
}
