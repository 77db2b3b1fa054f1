#pragma once

#include "products/Metadata.h"
#include "products/ProductManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

// Turns each product's picture into the six images a product card draws (colour, colour hover, grey, grey hover and
// the two shadows), and issues once per product the picture and detail requests that they and the product's file
// list need. One loader per catalogue page; its cards listen to it. The renders of every page run on one small pool
// of low-priority threads, so that a catalogue of many families never renders a picture per family at once.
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

    /** Drops the loader's queued renders and tells a running one to stop at its next step, without waiting for it:
        a render holds its own copies of all it reads, and hands its images over only while the loader exists. */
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
        shadows mostly `shadowSide`. Renders queued after this make their images at these sides (see makeImages); 0,
        the default, keeps a picture's own size. */
    void setDrawnSides (int pictureSide, int shadowSide);

    /** The pool the renders of every loader share. */
    juce::ThreadPool& getPool() const;

    /** Called on a render thread after each step of this loader's renders with the image the step made (tests watch
        the work through it). Read when a render is queued. */
    std::function<void (const juce::Image& made)> stepWatcher;

    //==============================================================================
    // Any thread

    /** The cache file a picture address is kept in, named as the picture cache names it. */
    static juce::File getCacheFile (const juce::String& pictureAddress);

    /** The decoded picture of a cache file: SVG rendered at 216 x 216 (under the message-manager lock, which the job
        gives up when it is told to stop), anything else through the picture decoder. Null when missing, refused or
        undecodable. */
    static juce::Image loadSource (const juce::File& file, juce::ThreadPoolJob* job);

    /** Asked after each step of a render with the image the step made: true stops the render. */
    using StepCheck = std::function<bool (const juce::Image& made)>;

    /** The six images of a source picture, in the product record's order; six null images for a null source, or when
        `shouldStop` answers true. A picture larger than `pictureSide` is scaled down to it first, and its shadows'
        margin and blur with it, so that every effect works at the size a card draws it and looks as it would on the
        whole picture; the shadows are then fitted to `shadowSide` (see fitImages). A side of 0 keeps the size. */
    static Images makeImages (const juce::Image& source, int pictureSide = 0, int shadowSide = 0,
                              const StepCheck& shouldStop = {});

    /** The four pictures scaled down to a longer side of `pictureSide` pixels, the two shadows to `shadowSide`; an
        image not larger, or a side of 0, stays as it is. A card draws a picture at about a hundred pixels: kept at
        full size, a catalogue's images would take gigabytes. */
    static Images fitImages (const Images& images, int pictureSide, int shadowSide);

    /** The width and height of an SVG picture's rendering. */
    static constexpr int svgSize = 216;

    /** The threads of the shared pool. */
    static constexpr int renderThreads = 2;

private:
    class RenderJob;
    class RenderPool;
    class OwnJobs;

    void queueRender (int productId, const juce::String& pictureAddress);
    void handOver (int productId, const Images& images);

    ProductManager& productManager;
    Metadata& metadata;
    std::atomic<int> pictureSide{0}, shadowSide{0};
    juce::ThreadPool& pool;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GUI_IconLoader)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_IconLoader)
};
