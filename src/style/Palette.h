#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tarnwell::Palette
{
// The plug-in's only colours. Transparency is applied where a colour is used (withAlpha).
inline const juce::Colour background { 0xFF11161D };
inline const juce::Colour graphBackground { 0xFF0C1117 };
inline const juce::Colour surface { 0xFF1A222D };
inline const juce::Colour outline { 0xFF303D4B };
inline const juce::Colour textDim { 0xFF8E9CAA };
inline const juce::Colour text { 0xFFE9EDF2 };

// One colour per band; band 1's is also the accent of the whole interface.
inline const std::array<juce::Colour, 4> band { juce::Colour { 0xFF4DDCBA },
                                                juce::Colour { 0xFFEFB361 },
                                                juce::Colour { 0xFF6CB8FF },
                                                juce::Colour { 0xFFD49BFA } };

inline const juce::Colour knobTop { 0xFF354252 };
inline const juce::Colour knobBottom { 0xFF202A36 };
inline const juce::Colour topStrip { 0xFF772D42 };
inline const juce::Colour clipLit { 0xFFFF6F72 };
// A monitoring switch that changes what the user hears away from the mix (DELTA) is filled with
// this while on: deeper and more saturated than band 2's orange, so it reads as a warning.
inline const juce::Colour monitorWarning { 0xFFFFA31A };
} // namespace tarnwell::Palette
