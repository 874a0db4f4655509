#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwell::test
{
/** A component painted the way a window paints it: the window keeps its pixels, gathers the
    areas that the component and its children ask to repaint, and on its next paint redraws
    only those, at the display's scale. Without a real window, so tests and benchmarks can
    count and compare what a tick costs and what it leaves on screen. */
class PaintedWindow
{
public:
    PaintedWindow (juce::Component& shown, float displayScale) :
        component (shown), scale (displayScale)
    {
        // Repaint requests only travel up from visible components.
        component.setVisible (true);
        component.setCachedComponentImage (new Recorder (*this));
        watchGeometry (component);
        resizeToComponent();
    }

    ~PaintedWindow()
    {
        for (auto& watched : geometryWatched)
            if (watched != nullptr)
                watched->removeComponentListener (&geometry);
        component.setCachedComponentImage (nullptr);
    }

    /** Redraws what was asked for since the last paint; returns the number of pixels redrawn. */
    int paintPending()
    {
        if (pixels.getWidth() != physicalWidth() || pixels.getHeight() != physicalHeight())
            resizeToComponent();

        juce::RectangleList<int> physical;
        for (const auto& area : pending)
            physical.add ((area.toFloat() * scale).getSmallestIntegerContainer());
        physical.clipTo (pixels.getBounds());
        pending.clear();
        if (physical.isEmpty())
            return 0;

        juce::LowLevelGraphicsSoftwareRenderer context (pixels, {}, physical);
        context.addTransform (juce::AffineTransform::scale (scale));
        juce::Graphics g (context);
        component.paintEntireComponent (g, true);

        int painted = 0;
        for (const auto& area : physical)
            painted += area.getWidth() * area.getHeight();
        return painted;
    }

    const juce::Image& getPixels() const noexcept { return pixels; }
    bool hasPending() const noexcept { return ! pending.isEmpty(); }

    /** The whole component painted afresh into a new window at a scale. */
    static juce::Image paintWhole (juce::Component& shown, float displayScale)
    {
        juce::Image image (juce::Image::ARGB,
                           juce::roundToInt ((float) shown.getWidth() * displayScale),
                           juce::roundToInt ((float) shown.getHeight() * displayScale),
                           true);
        juce::LowLevelGraphicsSoftwareRenderer context (image);
        context.addTransform (juce::AffineTransform::scale (displayScale));
        juce::Graphics g (context);
        shown.paintEntireComponent (g, true);
        return image;
    }

private:
    struct Recorder final : juce::CachedComponentImage
    {
        explicit Recorder (PaintedWindow& w) :
            window (w) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            window.pending.add (window.component.getLocalBounds());
            return false;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            window.pending.add (area);
            return false;
        }
        void releaseResources() override {}
        PaintedWindow& window;
    };

    /** Components that are not on screen ask for no repaint when they move, change size, show
        or hide, as on screen they would (the framework then repaints where they were and where
        they are). Here any such change has the whole window repainted instead. */
    struct GeometryWatcher final : juce::ComponentListener
    {
        explicit GeometryWatcher (PaintedWindow& w) :
            window (w) {}
        void componentMovedOrResized (juce::Component&, bool, bool) override { window.pending.add (window.component.getLocalBounds()); }
        void componentVisibilityChanged (juce::Component&) override { window.pending.add (window.component.getLocalBounds()); }
        void componentChildrenChanged (juce::Component& parent) override
        {
            window.pending.add (window.component.getLocalBounds());
            window.watchGeometry (parent);
        }
        PaintedWindow& window;
    };

    void watchGeometry (juce::Component& root)
    {
        if (! geometryWatched.contains (&root))
        {
            root.addComponentListener (&geometry);
            geometryWatched.add (&root);
        }
        for (auto* child : root.getChildren())
            watchGeometry (*child);
    }

    int physicalWidth() const { return juce::roundToInt ((float) component.getWidth() * scale); }
    int physicalHeight() const { return juce::roundToInt ((float) component.getHeight() * scale); }

    void resizeToComponent()
    {
        pixels = juce::Image (juce::Image::ARGB, physicalWidth(), physicalHeight(), true);
        pending.add (component.getLocalBounds());
    }

    juce::Component& component;
    float scale;
    juce::Image pixels;
    juce::RectangleList<int> pending;
    GeometryWatcher geometry { *this };
    juce::Array<juce::Component::SafePointer<juce::Component>> geometryWatched;
};
} // namespace tarnwell::test
