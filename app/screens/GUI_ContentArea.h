#pragma once

#include "app/Controller.h"
#include "app/ProgressFormatter.h"
#include "app/screens/GUI_IconLoader.h"
#include "products/Metadata.h"
#include "products/ProductManager.h"
#include "toolkit/GridView.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One catalogue page. A family page shows the family's main product in the plug-in header and its expansions as
// cards under the expansions header, which sticks to the top of the visible area while the cards scroll beneath it.
// In queue mode it is the queue page: the queue header over one card per queued, downloading or verifying product.
// The page places the grid's cells itself and follows the product manager. Message thread only.
class GUI_ContentArea : public juce::Component, public Talmo::GridViewModel, public ProductManager::Listener
{
public:
    GUI_ContentArea (ProductManager& productManager, ProgressFormatter& progressFormatter, Controller& controller,
                     Metadata& metadata, const juce::String& family);
    ~GUI_ContentArea() override;

    /** The queue page: its cards fade out under its shorter header. */
    void setQueueMode (bool on);

    /** Filters and sorts the products again and refreshes the grid. */
    void rebuildList();

    /** Where the vertical scroll bar starts, from the page's top: the main window lays the account picture over the
        page's top right corner, and the bar keeps clear of it. */
    void setScrollBarTop (int top);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Talmo::GridViewModel
    int getNumItems() override;
    juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) override;
    void gridWasScrolled() override;
    bool layoutItems() override;
    std::optional<ContentSize> getContentSize() override;

    // ProductManager::Listener
    void stateUpdated (int productId) override;
    void queueSizeChanged (int size) override;

    /** Whether product a sorts before product b in the page's sort mode. */
    bool compareProducts (int a, int b) const;

    //==============================================================================
    ProductManager& productManager;
    ProgressFormatter& progressFormatter;
    Controller& controller;
    Metadata& metadata;
    juce::String family;

    /** 0 all, 1 installed or outdated, 2 neither, 3 outdated, 4 busy (the queue page), 5 free, 6 new. */
    int filter = 0;
    /** 2 purchase date, 3 release date (the later first), 4 queue position, anything else by name. */
    int sortMode = 1;
    bool queueMode = false;

    juce::Array<int> mainIds;
    juce::Array<int> expansionIds;
    bool hasExpansions = false;

    GUI_IconLoader iconLoader;
    Talmo::GridView grid;
    int headerY = 0;
    bool updating = false;
    juce::Component::SafePointer<juce::Component> pluginHeader;
    juce::Component::SafePointer<juce::Component> stickyHeader;

private:
    // The viewport lays its scroll bar out from the top again whenever its visible area changes; this moves it down.
    struct ScrollBarTop : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component& bar, bool wasMoved, bool wasResized) override;
        int top = 0;
    };
    ScrollBarTop scrollBarTop;

    juce::Component* refreshItem (int index, bool isSelected, juce::Component* existing);
    juce::Component* refreshQueueItem (int index, bool isSelected, juce::Component* existing);
    juce::Component* refreshCard (int productId, bool isSelected, bool iconView, juce::Component* existing);

    /** Holds the sticky header's cell at the top of the visible area once the page has scrolled past it. */
    void placeStickyHeader();
    int getHeaderWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUI_ContentArea)
};
