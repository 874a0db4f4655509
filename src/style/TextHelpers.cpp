#include "style/TextHelpers.h"

#include "processor/Parameters.h"

#include <TarnwellFontData.h>

namespace tarnwell
{
namespace
{
    const juce::String designTypefaceName { "Segoe UI" };

    // The faces built into the plug-in, registered with the font system once and kept for the
    // life of the process (the registration lasts as long as a pointer to them does).
    struct BuiltInFaces
    {
        juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (TarnwellFontData::InterRegular_otf,
                                                                               (size_t) TarnwellFontData::InterRegular_otfSize);
        juce::Typeface::Ptr bold = juce::Typeface::createSystemTypefaceFor (TarnwellFontData::InterBold_otf,
                                                                            (size_t) TarnwellFontData::InterBold_otfSize);
        bool systemHasDesignFace = juce::Font::findAllTypefaceNames().contains (designTypefaceName);
    };

    const BuiltInFaces& builtInFaces()
    {
        static const BuiltInFaces faces;
        return faces;
    }
} // namespace

juce::Font uiFont (float height, int styleFlags)
{
    // A zero-sized component asks for a zero height, which the font system does not accept.
    height = std::max (height, 0.01f);
    const auto& faces = builtInFaces();
    if (faces.systemHasDesignFace)
        return juce::FontOptions (designTypefaceName, height, styleFlags);

    const auto& face = (styleFlags & juce::Font::bold) != 0 ? faces.bold : faces.regular;
    if (face == nullptr)
        return juce::FontOptions (designTypefaceName, height, styleFlags);

    return juce::FontOptions (face).withHeight (height);
}

juce::String uiTypefaceName()
{
    const auto& faces = builtInFaces();
    if (faces.systemHasDesignFace || faces.regular == nullptr)
        return designTypefaceName;
    return faces.regular->getName();
}

juce::String bandParamPrefix (int index)
{
    return bandParameterId (index, "");
}

juce::String formatFrequency (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 2) + " kHz";
    return juce::String (hz, 1) + " Hz";
}

double parseFrequencyText (const juce::String& text)
{
    const auto number = text.replace (",", ".").retainCharacters ("0123456789.-").getDoubleValue();
    return text.containsAnyOf ("kK") ? number * 1000.0 : number;
}
} // namespace tarnwell
