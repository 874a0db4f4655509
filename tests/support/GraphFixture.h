#pragma once

#include "graph/ResonanceGraph.h"
#include "style/TextHelpers.h"
#include "support/ProcessorFixture.h"

namespace tarnwell::test
{
inline constexpr int graphDesignWidth = 928;
inline constexpr int graphDesignHeight = 270;

/** Synthesised mouse events for a component, as the framework would deliver them. A release
    gives how long the button was held down in heldFor. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods = {}, int clicks = 1, juce::RelativeTime heldFor = juce::RelativeTime())
{
    const auto now = juce::Time::getCurrentTime();
    const auto pressed = now - heldFor;
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             pressed,
             clicks,
             false };
}

inline const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys alt { juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

/** Writes frames into the display FIFO as the audio thread would. */
inline void pushDisplayFrames (TarnwellProcessor& processor, int count, const std::function<DisplayFrame (int)>& frameAt)
{
    auto& display = processor.getDisplayFifo();
    for (int done = 0; done < count && display.fifo.getFreeSpace() > 0;)
    {
        const auto scope = display.fifo.write (std::min (count - done, display.fifo.getFreeSpace()));
        scope.forEach ([&] (int slot)
                       { display.frames[(size_t) slot] = frameAt (done++); });
    }
}

/** Two proposals, as an analysis leaves them: a -9 dB cut at 3 kHz and a -15 dB one at 250 Hz. */
inline void publishTwoProposals (TarnwellProcessor& processor)
{
    AnalysisResult result;
    result.numCuts = 2;
    result.cuts[0].frequencyHz = 3000.0f;
    result.cuts[0].gainDb = -9.0f;
    result.cuts[1].frequencyHz = 250.0f;
    result.cuts[1].gainDb = -15.0f;
    TarnwellProcessorTestAccess::publish (processor, result);
}

/** The graph's pixels, painted at its current size. */
inline juce::Image renderGraph (ResonanceGraph& graph)
{
    return graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);
}

/** Where a test picture goes, for a person to look at. */
inline juce::File testPictureFile (const juce::String& name)
{
    const auto folder = juce::File (TARNWELL_TEST_PICTURES);
    folder.createDirectory();
    return folder.getChildFile (name);
}

inline void writePng (const juce::Image& image, const juce::String& name)
{
    auto file = testPictureFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace tarnwell::test
