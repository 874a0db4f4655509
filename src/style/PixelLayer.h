#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace tarnwell
{
/** A part of a component's picture that only a resize changes, drawn once into an image at the
    physical pixels of the window that shows it and copied back unscaled on every later paint.

    The picture is drawn under exactly the transform, fractions included, that the window's
    context has where the layer is painted, so the copy is pixel for pixel what painting the
    layer directly would give there. Its canvas starts at the device origin whenever the area
    lies right of and below it (a component far from its window's corner costs the memory of
    the space between), because shifting a scaled drawing by whole pixels rounds differently. A copy under a scaling transform would resample and
    blend, so the copy is made at identity and a whole-pixel offset, and a context whose scale
    differs from the one the picture was drawn for gets a fresh picture. The layer must cover
    its area opaquely: the copy replaces what lies beneath it.

    Only the framework's software renderer shows its transform; under any other context the
    layer is painted directly, as if there were no picture. */
class PixelLayer
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    /** Paints the layer over area (in the context's user space), from the picture when it can. */
    void draw (juce::Graphics&, juce::Rectangle<int> area, const Painter& paintLayer);

    /** Forgets the picture, so that the next draw paints it afresh. */
    void invalidate() noexcept { picture = {}; }

    bool holdsPicture() const noexcept { return picture.isValid(); }

private:
    juce::Image picture;
    juce::Rectangle<int> pictureArea;
    juce::Rectangle<int> devicePosition;
    juce::AffineTransform drawnFor;
};
} // namespace tarnwell
