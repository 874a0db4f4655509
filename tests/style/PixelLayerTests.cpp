// A layer drawn once into a picture and copied back: the copy is pixel for pixel what painting
// the layer directly gives, under whole and fractional scales and origins, and the picture is
// drawn again only when the scale changes.
#include "style/PixelLayer.h"

#include <gtest/gtest.h>

namespace tarnwell
{
namespace
{
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    const juce::Rectangle<int> area { 0, 0, 90, 60 };

    /** Opaque over its area, with edges, text and strokes at fractional positions. */
    void paintScene (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xFF11161D));
        g.fillRect (area);
        g.setColour (juce::Colour (0xFF1A222D));
        g.fillRoundedRectangle (area.toFloat().reduced (3.3f), 6.5f);
        g.setColour (juce::Colour (0xFF4DDCBA).withAlpha (0.6f));
        g.drawEllipse (11.25f, 9.6f, 23.1f, 17.4f, 1.3f);
        g.drawLine (4.4f, 50.2f, 83.7f, 31.9f, 0.7f);
        g.setColour (juce::Colour (0xFFE9EDF2));
        g.setFont (juce::FontOptions (11.5f, juce::Font::bold));
        g.drawText ("Layer 7", juce::Rectangle<float> (30.3f, 33.1f, 55.0f, 18.0f), juce::Justification::centredLeft, true);
    }

    /** Paints into a new window picture under a display transform and a component origin. */
    juce::Image paintWindow (juce::AffineTransform display, juce::Point<int> origin, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image window (juce::Image::ARGB, 260, 200, true);
        juce::LowLevelGraphicsSoftwareRenderer context (window);
        context.addTransform (display);
        juce::Graphics g (context);
        g.setOrigin (origin);
        paint (g);
        return window;
    }
} // namespace

TEST (PixelLayer, CopiesWhatDirectPaintingGivesAndDrawsOncePerScale)
{
    struct Case
    {
        float scale;
        juce::Point<int> origin;
    };
    const Case cases[] = { { 1.0f, { 0, 0 } }, { 1.0f, { 13, 7 } }, { 1.5f, { 0, 0 } }, { 1.5f, { 13, 7 } }, { 1.23f, { 0, 0 } }, { 1.23f, { 13, 7 } }, { 2.0f, { 5, 9 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scale) + " at " + c.origin.toString());
        const auto display = juce::AffineTransform::scale (c.scale);
        const auto direct = paintWindow (display, c.origin, paintScene);

        PixelLayer layer;
        int drawn = 0;
        const auto viaLayer = [&] (juce::Graphics& g)
        { layer.draw (g, area, [&] (juce::Graphics& pictureGraphics)
                      { ++drawn; paintScene (pictureGraphics); }); };

        EXPECT_TRUE (samePixels (paintWindow (display, c.origin, viaLayer), direct));
        EXPECT_TRUE (samePixels (paintWindow (display, c.origin, viaLayer), direct));
        EXPECT_EQ (drawn, 1) << "the second paint copies the picture";

        // Another display scale draws a new picture, as exact as the first.
        const auto otherDisplay = juce::AffineTransform::scale (c.scale * 1.25f);
        EXPECT_TRUE (samePixels (paintWindow (otherDisplay, c.origin, viaLayer), paintWindow (otherDisplay, c.origin, paintScene)));
        EXPECT_EQ (drawn, 2);
    }
}

// A window that repaints a part of itself draws into a picture of that part, offset by whole
// pixels; the layer copies its picture there without drawing it again.
TEST (PixelLayer, FollowsAWindowsWholePixelOffset)
{
    PixelLayer layer;
    int drawn = 0;
    const auto viaLayer = [&] (juce::Graphics& g)
    { layer.draw (g, area, [&] (juce::Graphics& pictureGraphics)
                  { ++drawn; paintScene (pictureGraphics); }); };
    const auto full = paintWindow ({}, {}, viaLayer);

    juce::Image part (juce::Image::ARGB, 40, 30, true);
    {
        juce::LowLevelGraphicsSoftwareRenderer context (part, { -25, -17 }, juce::RectangleList<int> (part.getBounds()));
        juce::Graphics g (context);
        viaLayer (g);
    }
    EXPECT_EQ (drawn, 1);
    EXPECT_TRUE (samePixels (part, full.getClippedImage ({ 25, 17, 40, 30 })));
}

// Where the picture could not be copied unscaled, the layer is painted directly.
TEST (PixelLayer, PaintsDirectlyUnderARotation)
{
    PixelLayer layer;
    int drawn = 0;
    const auto rotation = juce::AffineTransform::rotation (0.3f, 50.0f, 40.0f);
    const auto viaLayer = [&] (juce::Graphics& g)
    { layer.draw (g, area, [&] (juce::Graphics& pictureGraphics)
                  { ++drawn; paintScene (pictureGraphics); }); };
    EXPECT_TRUE (samePixels (paintWindow (rotation, {}, viaLayer), paintWindow (rotation, {}, paintScene)));
    paintWindow (rotation, {}, viaLayer);
    EXPECT_EQ (drawn, 2);
    EXPECT_FALSE (layer.holdsPicture());
}
} // namespace tarnwell
