#include "style/PixelLayer.h"

namespace tarnwell
{
namespace
{
    /** The software renderer keeps the transform of its current state to itself. A member
        pointer formed through a class derived from it reaches that state; nothing else of the
        renderer is touched, and the class is never instantiated. */
    struct SoftwareRendererAccess final : juce::LowLevelGraphicsSoftwareRenderer
    {
        static juce::RenderingHelpers::TranslationOrTransform& transformOf (juce::LowLevelGraphicsSoftwareRenderer& context)
        {
            return (context.*(&SoftwareRendererAccess::stack))->transform;
        }
    };

    bool sameLinearPart (const juce::AffineTransform& a, const juce::AffineTransform& b)
    {
        return juce::exactlyEqual (a.mat00, b.mat00) && juce::exactlyEqual (a.mat01, b.mat01) && juce::exactlyEqual (a.mat10, b.mat10)
               && juce::exactlyEqual (a.mat11, b.mat11);
    }

    /** A shift that moves every device pixel by whole pixels (within what single-precision
        arithmetic of the window's own offsets leaves over). */
    bool isWholePixelShift (float shift)
    {
        return std::abs (shift - std::round (shift)) < 1.0f / 1024.0f;
    }
} // namespace

void PixelLayer::draw (juce::Graphics& g, juce::Rectangle<int> area, const Painter& paintLayer)
{
    auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (software == nullptr)
    {
        paintLayer (g);
        return;
    }
    if (area.isEmpty() || g.isClipEmpty())
        return;

    const auto& live = SoftwareRendererAccess::transformOf (*software);
    if (live.isRotated)
    {
        paintLayer (g);
        return;
    }

    const auto transform = live.getTransform();
    const auto shiftX = transform.getTranslationX() - drawnFor.getTranslationX();
    const auto shiftY = transform.getTranslationY() - drawnFor.getTranslationY();
    if (! picture.isValid() || area != pictureArea || ! sameLinearPart (transform, drawnFor) || ! isWholePixelShift (shiftX)
        || ! isWholePixelShift (shiftY))
    {
        // Drawn under the very transform state of the window's context, so that each pixel
        // comes out as it would there. The picture starts at the device origin, as the context
        // does: moving the origin by whole pixels would change where single-precision sums round
        // under a scale. Only a pure translation (exact in whole pixels), or an area reaching
        // left of or above the origin, moves it to the area's corner.
        const auto device = area.toFloat().transformedBy (transform).getSmallestIntegerContainer();
        if (device.isEmpty())
            return;
        const auto canvasOrigin = live.isOnlyTranslated || device.getX() < 0 || device.getY() < 0 ? device.getPosition() : juce::Point<int>();
        picture = juce::Image (juce::Image::ARGB, device.getRight() - canvasOrigin.x, device.getBottom() - canvasOrigin.y, true);
        const auto part = device - canvasOrigin;
        juce::LowLevelGraphicsSoftwareRenderer context (picture, {}, juce::RectangleList<int> (part));
        auto& drawing = SoftwareRendererAccess::transformOf (context);
        drawing = live;
        drawing.moveOriginInDeviceSpace (-canvasOrigin);
        {
            juce::Graphics pictureGraphics (context);
            paintLayer (pictureGraphics);
        }
        // Only the area's part is kept; the rest of the canvas was never drawn.
        picture = picture.getClippedImage (part);
        pictureArea = area;
        devicePosition = device;
        drawnFor = transform;
    }

    const auto at = devicePosition.getPosition() + juce::Point<int> (juce::roundToInt (transform.getTranslationX() - drawnFor.getTranslationX()), juce::roundToInt (transform.getTranslationY() - drawnFor.getTranslationY()));
    software->saveState();
    SoftwareRendererAccess::transformOf (*software) = juce::RenderingHelpers::TranslationOrTransform();
    software->setFill (juce::Colours::black);
    software->drawImage (picture, juce::AffineTransform::translation ((float) at.x, (float) at.y));
    software->restoreState();
}
} // namespace tarnwell
