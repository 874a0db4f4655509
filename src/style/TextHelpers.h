#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tarnwell
{
/** The interface typeface, "Segoe UI", at a height in pixels; style 0 plain, 1 bold.
    Where the system has no "Segoe UI", the open face built into the plug-in stands in, so the
    text looks the same everywhere and never depends on the fonts a machine happens to have. */
juce::Font uiFont (float height, int styleFlags);

/** The name of the face that uiFont draws with on this machine. */
juce::String uiTypefaceName();

/** "band1" for index 0 ... "band4" for index 3: the start of every band parameter identifier. */
juce::String bandParamPrefix (int index);

/** "1.00 kHz" from 1000 Hz up, "999.5 Hz" below. */
juce::String formatFrequency (double hz);

/** Reads what a user types into a frequency box: "1,5k" is 1500, "440 Hz" is 440. */
double parseFrequencyText (const juce::String& text);
} // namespace tarnwell
