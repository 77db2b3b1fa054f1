/*
 * Builds a catalogue page as the model of a grid view. rebuildList filters the product manager's
 * products into main and expansion id lists, sorts the expansions and refreshes the grid, which
 * then asks for the item count and a component per index. The order is the plug-in header, the
 * expansions header, then product cards; the queue page has its header, then cards. Components of
 * the right type are reused. layoutItems places the cells in rows and records where the sticky
 * header lands, and placeStickyHeader holds that header at the top while scrolling, except while
 * the updating flag is set.
 */
#include "app/screens/GUI_ContentArea.h"

#include "app/GUI_LookAndFeel.h"
#include "app/Palette.h"
#include "app/screens/GUI_ExpHeader.h"
#include "app/screens/GUI_PluginHeader.h"
#include "app/screens/GUI_ProductCard.h"

#include "app/screens/GUI_QueueHeader.h"
#include "products/FamilyMatch.h"

namespace
{
// Layout sizes in pixels: rows start 56 in from the left, and cells sit 35 apart across and down.
constexpr int firstColumn = 56;
constexpr int gap = 35;
constexpr int cardRowGap = 15;
// Both insets are subtracted from the viewport width after the scroll bar: headers are 84
// narrower, and rows wrap 28 short.
constexpr int headerInset = 84;
constexpr int usableInset = 28;
constexpr int minimumScroll = 267;

// Returns existing when it is already a Type; otherwise deletes it (deleting null does nothing)
// and returns make's new component. created tells the caller which happened, so one-time wiring
// runs only once.
template <typename Type, typename Make>
Type* reuse (juce::Component* existing, bool& created, Make&& make)
{
    if (auto* same = dynamic_cast<Type*> (existing))
    {
        created = false;
        return same;
    }
    delete existing;
    created = true;
    return make();
}

/** The largest scale from logical to device pixels of the screens present. */
double largestDisplayScale()
{
    auto& desktop = juce::Desktop::getInstance();
    // Starts at 1, so the result is at least the global scale factor. For example, screens at 1.0
    // and 2.0 with a global factor of 1.25 give 2.5.
    double scale = 1.0;
    for (const auto& display : desktop.getDisplays().displays)
        scale = juce::jmax (scale, display.scale);
    return scale * (double) desktop.getGlobalScaleFactor();
}
} // namespace

GUI_ContentArea::GUI_ContentArea (ProductManager& pm, ProgressFormatter& pf, Controller& c, Metadata& m,
                                  const juce::String& familyName)
    : productManager (pm), progressFormatter (pf), controller (c), metadata (m), family (familyName),
      iconLoader (pm, m)
{
    setTitle ("content");
    setDescription ("content");
    setFocusContainerType (FocusContainerType::focusContainer);
    grid.setWantsKeyboardFocus (false);
    grid.getVerticalScrollBar().setAutoHide (false);
    grid.getViewport()->setScrollBarThickness (12);
    grid.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    grid.horizontalGap = gap;
    grid.verticalGap = gap;
    grid.setModel (this);
    addAndMakeVisible (grid);
    // Listening to the scroll bar lets ScrollBarTop move it down again each time the viewport lays
    // it out.
    grid.getVerticalScrollBar().addComponentListener (&scrollBarTop);
    productManager.addListener (this);

    // Icons are loaded at the card's largest drawn sides times the densest screen's scale, rounded
    // up. A side of 120 on a 2x screen would load at 240.
    const auto scale = largestDisplayScale();
    iconLoader.setDrawnSides ((int) std::ceil (GUI_ProductCard::getLargestPictureSide() * scale),
                              (int) std::ceil (GUI_ProductCard::getRestingShadowSide() * scale));
}

GUI_ContentArea::~GUI_ContentArea()
{
    // Undoes the constructor's registrations, so neither the loader, the product manager nor the
    // scroll bar calls back into a destroyed page.
    iconLoader.cancelPendingLoads();
    productManager.removeListener (this);
    grid.getVerticalScrollBar().removeComponentListener (&scrollBarTop);
    pluginHeader = nullptr;
    stickyHeader = nullptr;
    grid.setModel (nullptr);
}

void GUI_ContentArea::setQueueMode (bool on)
{
    queueMode = on;
    if (on)
        grid.getViewport()->getProperties().set ("fadeStart", 40);
}

void GUI_ContentArea::setScrollBarTop (int top)
{
    scrollBarTop.top = top;
    auto& bar = grid.getVerticalScrollBar();
    grid.getViewport()->resized(); // from the top again, for a smaller value
    // Called directly because the listener hears only of actual moves, and the new layout may
    // leave the bar where it already was.
    scrollBarTop.componentMovedOrResized (bar, false, false);
}

void GUI_ContentArea::ScrollBarTop::componentMovedOrResized (juce::Component& bar, bool, bool)
{
    // Only a bar that starts above top is moved. Its bottom stays and its height shrinks, never
    // below 0: with top 40, a bar from 0 to 500 becomes 40 to 500.
    if (bar.getY() < top)
        bar.setBounds (bar.getX(), top, bar.getWidth(), juce::jmax (0, bar.getBottom() - top));
}

//==============================================================================
void GUI_ContentArea::rebuildList()
{
    // The search text comes from the expansions header's box. With no such header, for example on
    // the queue page, the filter gets no search text.
    juce::String searchText;
    if (auto* header = dynamic_cast<GUI_ExpHeader*> (stickyHeader.getComponent()))
        searchText = header->searchBox.editor.getText();

    productManager.filterProducts (searchText, filter);

    // clearQuick keeps the arrays' storage for the next fill.
    mainIds.clearQuick();
    expansionIds.clearQuick();
    hasExpansions = false;

    for (const auto id : productManager.getProductIds())
    {
        const auto& p = productManager.getProduct (id);
        // The page carries the family's name, a product the catalogue's family text (in capitals): the page
        // matches them by the manager's rule, which its drive bar's sizes use too.
        if (family.isNotEmpty() && !product::isOfFamily (p, family))
            continue;

        // Any expansion, even one the filter hides, makes the expansions header appear. Main
        // products are kept whatever their visibility, except on the queue page.
        if (p.category == "exp")
        {
            hasExpansions = true;
            if (p.visible)
                expansionIds.add (id);
        }
        else if (p.category == "main")
        {
            if (!queueMode || p.visible)
                mainIds.add (id);
        }
    }

    // Only expansions are sorted; main products keep the manager's order.
    std::sort (expansionIds.begin(), expansionIds.end(), [this] (int a, int b) { return compareProducts (a, b); });

    // The previous flag is restored rather than cleared, so a rebuild started during another
    // leaves the outer one updating. Only the outermost call places the sticky header, after the
    // grid has its new content.
    const bool wasUpdating = updating;
    updating = true;
    grid.updateContent();
    grid.repaint();
    updating = wasUpdating;

    if (!wasUpdating)
        placeStickyHeader();
}

bool GUI_ContentArea::compareProducts (int a, int b) const
{
    // The queue page orders by queue position alone, the lower position first.
    if (sortMode == 4)
        return productManager.getQueuePosition (a) < productManager.getQueuePosition (b);

    const auto& pa = productManager.getProduct (a);
    const auto& pb = productManager.getProduct (b);

    // Dates sort the later first. For example, in mode 3, releases on different days put the newer
    // first. Equal dates and all other modes fall back to the display name.
    if (sortMode == 2 || sortMode == 3)
    {
        const auto& da = sortMode == 3 ? pa.releaseDate : pa.paymentDate;
        const auto& db = sortMode == 3 ? pb.releaseDate : pb.paymentDate;
        if (da != db)
            return da > db;
    }

    return productManager.displayNameLess (a, b);
}

//==============================================================================
int GUI_ContentArea::getNumItems()
{
    // On the queue page, this is the header plus one card per id, so 1 means an empty queue. On a
    // family page with a main product, it is the plug-in header plus, if the family has
    // expansions, their header and cards (3 visible expansions give 5). Without a main product,
    // the plug-in header is left out.
    if (queueMode)
        return mainIds.size() + expansionIds.size() + 1;
    if (!mainIds.isEmpty())
        return hasExpansions ? expansionIds.size() + 2 : 1;
    return hasExpansions ? expansionIds.size() + 1 : 0;
}

int GUI_ContentArea::getHeaderWidth() const
{
    auto* viewport = grid.getViewport();
    // Headers span the viewport minus the scroll bar and 84 pixels: an 800-wide viewport with a
    // 12-pixel bar gives 704.
    return viewport->getWidth() - viewport->getScrollBarThickness() - headerInset;
}

juce::Component* GUI_ContentArea::refreshComponentForItem (int index, bool isSelected, juce::Component* existing)
{
    return queueMode ? refreshQueueItem (index, isSelected, existing) : refreshItem (index, isSelected, existing);
}

juce::Component* GUI_ContentArea::refreshCard (int productId, bool isSelected, bool iconView, juce::Component* existing)
{
    bool created = false;
    auto* card = reuse<GUI_ProductCard> (existing, created,
                                         [this] { return new GUI_ProductCard (productManager, controller, iconLoader); });
    card->setProduct (productId, isSelected, iconView);
    return card;
}

juce::Component* GUI_ContentArea::refreshItem (int index, bool isSelected, juce::Component* existing)
{
    // Without a main product, the plug-in header is not counted, so index 0 shifts to 1. Effective
    // 0 is the plug-in header, 1 the expansions header, and 2 onwards the cards.
    const int effective = index + (mainIds.isEmpty() && hasExpansions ? 1 : 0);
    bool created = false;

    if (effective == 0)
    {
        auto* header = reuse<GUI_PluginHeader> (existing, created, [this]
                                                { return new GUI_PluginHeader (controller, productManager, metadata); });
        // SafePointers become null when the grid deletes a header, rather than dangling.
        pluginHeader = header;
        header->update (mainIds, isSelected);
        header->setSize (getHeaderWidth(), header->getHeight());
        header->setAlwaysOnTop (true);
        return header;
    }

    if (effective == 1)
    {
        auto* header = reuse<GUI_ExpHeader> (existing, created, [this]
                                             { return new GUI_ExpHeader (productManager, progressFormatter); });
        // Callbacks are wired only when the header is created; a reused header keeps the ones it
        // already has, all of which call back into this page.
        if (created)
        {
            header->searchBox.onTextChanged = [this] (const juce::String&) { rebuildList(); };
            header->onSortFilterChanged = [this] (int newFilter, int newSort)
            {
                filter = newFilter;
                sortMode = newSort;
                rebuildList();
            };
            header->viewButton.iconViewButton.onClick = [this] { rebuildList(); };
            header->viewButton.listViewButton.onClick = [this] { rebuildList(); };
        }
        stickyHeader = header;
        header->setSize (getHeaderWidth(), header->getHeight());
        // Kept on top so cards scrolling under the held header pass beneath it.
        header->setAlwaysOnTop (true);
        header->expansionIds = expansionIds;
        return header;
    }

    // Cards follow the expansions header's view toggle, and use icon view when there is no such
    // header.
    bool iconView = true;
    if (auto* header = dynamic_cast<GUI_ExpHeader*> (stickyHeader.getComponent()))
        iconView = header->viewButton.iconViewButton.getToggleState();

    const int entry = effective - 2;
    // An index past the list gives product id 0 instead of reading out of range.
    const int productId = juce::isPositiveAndBelow (entry, expansionIds.size()) ? expansionIds.getUnchecked (entry) : 0;
    auto* card = refreshCard (productId, isSelected, iconView, existing);
    if (!iconView)
        card->setSize (getHeaderWidth() + headerInset - usableInset, card->getHeight());
    return card;
}

juce::Component* GUI_ContentArea::refreshQueueItem (int index, bool isSelected, juce::Component* existing)
{
    if (index == 0)
    {
        bool created = false;
        auto* header = reuse<GUI_QueueHeader> (existing, created, [this]
                                               { return new GUI_QueueHeader (productManager, progressFormatter); });
        stickyHeader = header;
        header->setSize (getHeaderWidth(), header->getHeight());
        header->setAlwaysOnTop (true);
        return header;
    }

    // Queue cards list main products first, then expansions, always in icon view.
    const int entry = index - 1;
    int productId = 0;
    if (entry < mainIds.size())
        productId = mainIds.getUnchecked (entry);
    else if (juce::isPositiveAndBelow (entry - mainIds.size(), expansionIds.size()))
        productId = expansionIds.getUnchecked (entry - mainIds.size());
    return refreshCard (productId, isSelected, true, existing);
}

//==============================================================================
bool GUI_ContentArea::layoutItems()
{
    auto* viewport = grid.getViewport();
    // Rows wrap at 800 - 12 - 28 = 760 for the example viewport.
    const int usableWidth = viewport->getWidth() - viewport->getScrollBarThickness() - usableInset;
    int x = firstColumn, y = 0, rowBottom = 0;
    bool previousIsCard = false;

    for (int i = 0; i < grid.getNumItems(); ++i)
    {
        auto* component = grid.getComponentForItemNumber (i);
        auto* cell = component != nullptr ? component->getParentComponent() : nullptr;
        // Items with no component, or not yet in a cell, are skipped and take up no space.
        if (cell == nullptr)
            continue;

        // With 200-wide cells placed at 56, 291 and 526, the next would start at 761 and end at
        // 961, past 760, so it starts a new row.
        if (x + cell->getWidth() > usableWidth)
        {
            // The new row starts 35 below the lowest bottom of the previous row, or 15 below it
            // when that row ended with a card, since gap - (gap - cardRowGap) leaves cardRowGap.
            y = rowBottom + gap - (previousIsCard ? gap - cardRowGap : 0);
            x = firstColumn;
            rowBottom = 0;
        }

        // Records the header's laid-out row, which placeStickyHeader and getContentSize use
        // instead of its held position.
        if (component == stickyHeader.getComponent())
            headerY = y;

        cell->setTopLeftPosition (x, y);
        x += cell->getWidth() + gap;
        rowBottom = juce::jmax (rowBottom, cell->getBottom());
        previousIsCard = dynamic_cast<GUI_ProductCard*> (component) != nullptr;
    }

    // Skipped while updating, because rebuildList places the header itself once updateContent
    // returns.
    if (!updating)
        placeStickyHeader();
    return true;
}

void GUI_ContentArea::gridWasScrolled()
{
    placeStickyHeader();
}

void GUI_ContentArea::placeStickyHeader()
{
    if (updating || stickyHeader == nullptr)
        return;

    if (auto* cell = stickyHeader->getParentComponent())
    {
        // Takes the larger of the view's top and the laid-out row. With headerY 120, the header
        // stays at 120 until the view scrolls past it; at view position 300, it is held at 300.
        cell->setTopLeftPosition (cell->getX(), juce::jmax (grid.getViewport()->getViewPositionY(), headerY));
        cell->setAlwaysOnTop (true);
    }
}

std::optional<Talmo::GridViewModel::ContentSize> GUI_ContentArea::getContentSize()
{
    ContentSize size;
    for (int i = 0; i < grid.getNumItems(); ++i)
    {
        auto* component = grid.getComponentForItemNumber (i);
        auto* cell = component != nullptr ? component->getParentComponent() : nullptr;
        if (cell == nullptr)
            continue;
        // The sticky header counts where the layout put it, not where it is held while scrolling.
        const int bottom = component == stickyHeader.getComponent() ? headerY + cell->getHeight() : cell->getBottom();
        size.width = juce::jmax (size.width, cell->getRight());
        size.height = juce::jmax (size.height, bottom);
    }

    if (!queueMode && hasExpansions)
        size.height = juce::jmax (size.height, grid.getHeight() + minimumScroll);
    return size;
}

//==============================================================================
void GUI_ContentArea::stateUpdated (int)
{
    // Only a filtered page is rebuilt when a product's state changes; filter 0 shows everything
    // whatever its state.
    if (filter != 0)
        rebuildList();
}

void GUI_ContentArea::queueSizeChanged (int)
{
    // Only the queue page lists the queued products, so only it follows the queue size.
    if (queueMode)
        rebuildList();
}

void GUI_ContentArea::paint (juce::Graphics& g)
{
    // On the queue page, a single item is the header alone, so the empty-queue message is drawn.
    if (!queueMode || getNumItems() != 1)
        return;

    g.setColour (Palette::text);
    g.setFont (GUI_LookAndFeel::getFontFor (*this, 500, 14.0f));
    g.drawText ("The download queue is currently empty.", getLocalBounds(), juce::Justification::centred, true);
}

void GUI_ContentArea::resized()
{
    grid.setBounds (getLocalBounds());
    // Rebuilt on each resize, so headers and list-view cards take the new width.
    rebuildList();
}
