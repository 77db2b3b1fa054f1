#pragma once

#include "products/Metadata.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

// Turns each product's picture into the six images a product card draws (colour, colour hover, grey, grey hover and
// the two shadows) on a pool of one low-priority thread, and issues once per product the picture and detail requests
// that they and the product's file list need. One loader per catalogue page; its cards listen to it.
class GUI_IconLoader
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void iconLoaded (int /*productId*/) {}
    };

    using Images = std::array<juce::Image, 6>;

    GUI_IconLoader (ProductManager& productManager, Metadata& metadata);

    /** Stops the render jobs and waits for the running one (whose message-manager lock gives up when it is told to
        stop) before the loader counts as gone, so that no job ever reads a loader being destroyed. */
    ~GUI_IconLoader();

    //==============================================================================
    // Message thread

    /** A listener already present is not added again. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Requests the product's picture and details and queues the render of the cached picture. */
    void loadIconAsync (int productId);

    /** Removes every job, interrupting a running one and waiting up to 10 ms for it. */
    void cancelPendingLoads();

    /** The sides, in device pixels, that the cards draw the images at: the pictures at most `pictureSide`, the
        shadows mostly `shadowSide`. Renders after this keep larger images scaled down to them (see fitImages); 0, the
        default, keeps them as they are. */
    void setDrawnSides (int pictureSide, int shadowSide);

    //==============================================================================
    // Any thread

    /** The cache file a picture address is kept in, named as the picture cache names it. */
    static juce::File getCacheFile (const juce::String& pictureAddress);

    /** The decoded picture of a cache file: SVG rendered at 216 x 216 (under the message-manager lock, which the job
        gives up when it is told to stop), anything else through the picture decoder. Null when missing, refused or
        undecodable. */
    static juce::Image loadSource (const juce::File& file, juce::ThreadPoolJob* job);

    /** The six images of a source picture, in the product record's order; six null images for a null source. */
    static Images makeImages (const juce::Image& source);

    /** The four pictures scaled down to a longer side of `pictureSide` pixels, the two shadows to `shadowSide`; an
        image not larger, or a side of 0, stays as it is. A card draws a picture at about a hundred pixels: kept at
        full size, a catalogue's images would take gigabytes. */
    static Images fitImages (const Images& images, int pictureSide, int shadowSide);

    /** The width and height of an SVG picture's rendering. */
    static constexpr int svgSize = 216;

private:
    class RenderJob;

    void queueRender (int productId, const juce::String& pictureAddress);

    /** Pool thread: renders the picture of the address (copied when the job was queued) and posts the images to the
        message thread, where the product id is checked. */
    void loadIcon (int productId, const juce::String& pictureAddress, const juce::WeakReference<GUI_IconLoader>& self,
                   juce::ThreadPoolJob& job);
    void handOver (int productId, const Images& images);

    ProductManager& productManager;
    Metadata& metadata;
    std::atomic<int> pictureSide{0}, shadowSide{0};
    juce::ThreadPool pool{1, 0, juce::Thread::Priority::low};
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GUI_IconLoader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_IconLoader)
};
