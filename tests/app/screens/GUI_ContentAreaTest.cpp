/*
 * Builds GUI_ContentArea pages over the fixture's product manager, with records added one by one,
 * and checks several things: which items the grid holds, their order under each filter, search and
 * sort, the queue page, the layout at a width of 1000, the sticky expansions header, and the
 * empty-queue text. One last test only paints a family page with the sidebar into a PNG, to be
 * looked at. kinds() turns a page's grid into a short text, such as "plugin,expansions,11,12". It
 * names each component by its type, or by the product id of a card. The fixture owns every page it
 * makes and destroys them before the base fixture releases the services the pages hold references
 * to.
 */
#include "app/screens/GUI_ContentArea.h"
#include "app/screens/GUI_ExpHeader.h"
#include "app/screens/GUI_PluginHeader.h"
#include "app/screens/GUI_ProductCard.h"
#include "app/screens/GUI_Sidebar.h"
#include "CataloguePageFixture.h"

namespace Talmo::Test
{
namespace
{

// Today's date in the same YYYY-MM-DD form as the dates stored below.
juce::String today()
{
    return juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
}

class ContentAreaTest : public CataloguePageTest
{
protected:
    void TearDown() override
    {
        // Pages hold references to the manager, formatter, controller and metadata, so they must
        // go before the base TearDown resets those.
        pages.clear();
        CataloguePageTest::TearDown();
    }

    // Each call makes a new page owned by pages, so a returned reference stays valid until
    // TearDown. Passing an empty family makes the page that the queue tests switch into queue
    // mode.
    GUI_ContentArea& page (const juce::String& family, int width = 1000, int height = 800)
    {
        auto* p = pages.add (new GUI_ContentArea (*manager, *formatter, *controller, *metadata, family));
        p->setSize (width, height);
        return *p;
    }

    /** The Alpha family: a main product and five expansions of every kind; one expansion of another family. */
    void alphaFamily()
    {
        // The expansions take one status each, plus free, a payment date of today and a download,
        // so each filter in the cases keeps a different subset. Product 16 belongs to another
        // family and must never appear.
        product (10, "Alpha", "Alpha", "main", product::installed);
        product (11, juce::String::fromUTF8 ("Deep\xc2\xa0" "Bass"), "Alpha", "exp", product::unknown);
        product (12, "Keys 2", "Alpha", "exp", product::installed);
        product (13, "Keys 10", "Alpha", "exp", product::outdated).free = true;
        product (14, "Pads", "Alpha", "exp", product::incompatible).paymentDate = today().toStdString();
        product (15, "Strings", "Alpha", "exp", product::notInstalled).activity = product::downloading;
        product (16, "Other", "Beta", "exp");
    }

    // Checks the header types before the card type. Any other component becomes "other", which is
    // how the queue page's leading item shows up.
    static juce::String kinds (GUI_ContentArea& p)
    {
        juce::StringArray names;
        for (int i = 0; i < p.grid.getNumItems(); ++i)
        {
            auto* c = p.grid.getComponentForItemNumber (i);
            names.add (dynamic_cast<GUI_PluginHeader*> (c) != nullptr ? "plugin"
                       : dynamic_cast<GUI_ExpHeader*> (c) != nullptr  ? "expansions"
                       : dynamic_cast<GUI_ProductCard*> (c) != nullptr
                           ? juce::String (static_cast<GUI_ProductCard*> (c)->getProductId())
                           : "other");
        }
        return names.joinIntoString (",");
    }

    juce::OwnedArray<GUI_ContentArea> pages;
};

TEST_F (ContentAreaTest, FiltersAndSearch)
{
    alphaFamily();
    auto& alpha = page ("Alpha");
    struct Case
    {
        int filter;
        juce::String search;
        juce::Array<int> expansions;
    };
    // Each case gives a filter index, the search text, and the expected expansion ids in order.
    const Case cases[] = {
        {0, "", {11, 12, 13, 14, 15}},
        {1, "", {12, 13}},     // installed includes outdated
        {2, "", {11, 14, 15}}, // not installed includes unknown and incompatible
        {3, "", {13}},
        {4, "", {15}},
        {5, "", {13}},
        {6, "", {14}},
        {0, "deep bass", {11}}, // a blank matches the no-break space
        {0, "**keys", {12, 13}}, // leading asterisks are dropped
        {0, "KEYS 1", {13}},
        {1, "pads", {}},
    };
    auto* header = dynamic_cast<GUI_ExpHeader*> (alpha.stickyHeader.getComponent());
    ASSERT_NE (header, nullptr);
    for (const auto& c : cases)
    {
        alpha.filter = c.filter;
        // Filter changes do not go through the editor, so the explicit rebuild below applies them
        // even when the text is unchanged.
        header->searchBox.editor.setText (c.search, true); // rebuilds
        alpha.rebuildList();
        EXPECT_EQ (alpha.expansionIds, c.expansions) << c.filter << " '" << c.search << "'";
        EXPECT_EQ (alpha.mainIds, juce::Array<int> ({10})) << "the plug-in stays whatever the filter";
        EXPECT_EQ (header->expansionIds, c.expansions) << "the header's bulk actions get the same list";
    }
    // A family whose expansions all fail the filter keeps its expansions header.
    EXPECT_EQ (kinds (alpha), "plugin,expansions");
}

TEST_F (ContentAreaTest, ItemsPerFamilyShape)
{
    // Families in every shape: main only, expansions only, neither, and names stored in capitals.
    product (1, "Solo", "Solo", "main");
    product (2, "Loose 1", "Loose", "exp");
    product (3, "Loose 2", "Loose", "exp");
    product (4, "Other", "Other", "other");
    product (5, "Caps", "CAPS", "main"); // the service writes a product's family in capitals
    product (6, "Odd", "\xc3\x96" "DD F\xc3\x84MILY", "main"); // capitals outside ASCII too
    product (7, "Odd Pack", "\xc3\x96" "DD F\xc3\x84MILY", "exp");
    alphaFamily();
    // Busy activities that decide what the queue page lists further down.
    manager->getProduct (15).activity = product::queued;
    manager->getProduct (10).activity = product::downloading;

    struct Case
    {
        juce::String family;
        juce::String items;
    };
    // An empty text means the page has no grid items at all.
    const Case cases[] = {
        {"Other", ""}, // no main product, no expansions
        {"Solo", "plugin"},
        {"Caps", "plugin"},
        {juce::String::fromUTF8 ("\xc3\x96" "dd F\xc3\xa4mily"), "plugin,expansions,7"},
        {"Loose", "expansions,2,3"},
        {"Alpha", "plugin,expansions,11,12,13,14,15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (kinds (page (c.family)), c.items) << c.family;

    // The plug-in alone needs no room to scroll; a page with expansions can always bring its header to the top.
    EXPECT_EQ (page ("Solo", 1000, 800).getContentSize()->height, 232);
    EXPECT_EQ (page ("Loose", 1000, 800).getContentSize()->height, 800 + 267);

    // The queue page: busy main products first, then busy expansions, whatever the family.
    auto& queue = page ({});
    queue.setQueueMode (true);
    queue.filter = 4;
    queue.sortMode = 4;
    queue.rebuildList();
    // Main product 10 comes before expansion 15 even though 15 was made busy first. Product 14 has
    // no busy activity, so it is absent.
    EXPECT_EQ (kinds (queue), "other,10,15");
    EXPECT_EQ ((int) queue.grid.getViewport()->getProperties()["fadeStart"], 40);
}

TEST_F (ContentAreaTest, SortsByDateThenNaturalName)
{
    product (1, "Alpha", "Alpha", "main");
    struct Item
    {
        int id;
        const char* name;
        const char* paid;
        const char* released;
    };
    // Payment and release dates are set so that each sort mode gives a different order, and so
    // that ties are broken by name.
    const Item items[] = {
        {20, "Set 10", "2024-05-01", "2024-07-01"},
        {21, "Set 2", "2024-05-01", "2023-06-01"},
        {22, "Early", "2023-01-01", "2024-06-01"},
        {23, "Late", "2025-01-01", "2023-06-01"},
    };
    for (const auto& item : items)
    {
        auto& p = product (item.id, item.name, "Alpha", "exp");
        p.paymentDate = item.paid;
        p.releaseDate = item.released;
    }

    auto& alpha = page ("Alpha");
    struct Case
    {
        int sortMode;
        juce::Array<int> order;
    };
    // Mode 2 has Late (2025) first, then the two 2024-05-01 purchases in name order, then Early.
    // Mode 3 sorts by release: Set 10 (2024-07), Early (2024-06), then Late before Set 2, since
    // both were released 2023-06-01.
    const Case cases[] = {
        {1, {22, 23, 21, 20}}, // "Set 2" before "Set 10"
        {2, {23, 21, 20, 22}}, // the later purchase first, equal dates by name
        {3, {20, 22, 23, 21}},
        {7, {22, 23, 21, 20}},
    };
    for (const auto& c : cases)
    {
        alpha.sortMode = c.sortMode;
        alpha.rebuildList();
        EXPECT_EQ (alpha.expansionIds, c.order) << c.sortMode;
    }
}

TEST_F (ContentAreaTest, QueuePageFollowsTheQueueOrder)
{
    // Queued in an order that is neither the ids' nor the names' nor the families'.
    product (31, "Alpha Keys", "Alpha", "exp");
    product (32, "Beta Pads", "Beta", "exp");
    product (33, "Gamma Drums", "Gamma", "exp");
    // Replaces the manager's queue under its lock. Each record's activity is set to match its
    // entry's kind, and each entry points at the record inside the manager.
    const auto enqueue = [this] (std::initializer_list<std::pair<int, int>> entries)
    {
        const juce::ScopedLock sl (manager->queueLock);
        manager->queue.clear();
        for (const auto& [id, kind] : entries)
        {
            auto& record = manager->getProduct (id);
            record.activity = kind == ProductManager::QueueEntry::verify ? product::verifying : product::queued;
            manager->queue.add ({&record, kind});
        }
    };
    constexpr auto download = ProductManager::QueueEntry::download;
    constexpr auto verify = ProductManager::QueueEntry::verify;

    auto& queue = page ({});
    queue.setQueueMode (true);
    queue.filter = 4;
    queue.sortMode = 4;

    struct Case
    {
        std::initializer_list<std::pair<int, int>> entries;
        juce::Array<int> order;
        juce::String items;
    };
    // The expected order follows the queue entries, not the ids, names or families.
    const Case cases[] = {
        {{{33, download}, {31, download}, {32, verify}}, {33, 31, 32}, "other,33,31,32"},
        {{{32, verify}, {33, download}, {31, download}}, {32, 33, 31}, "other,32,33,31"}, // the queue moved on
    };
    for (const auto& c : cases)
    {
        enqueue (c.entries);
        queue.rebuildList();
        EXPECT_EQ (queue.expansionIds, c.order);
        EXPECT_EQ (kinds (queue), c.items);
    }

    // Leaves the queue empty before the fixture ends.
    enqueue ({});
}

TEST_F (ContentAreaTest, TheMainProductsCardOnTheQueuePageGetsItsPicture)
{
    auto& main = product (1, "Alpha", "Alpha", "main");
    // Cleared so that the test can tell who sets it again.
    main.iconRequested = false;
    auto& alpha = page ("Alpha");
    ASSERT_NE (alpha.pluginHeader.getComponent(), nullptr);
    EXPECT_TRUE (main.detailsRequested) << "the header asked for its pictures and the details";

    main.activity = product::queued;
    auto& queue = page ({});
    queue.setQueueMode (true);
    queue.filter = 4;
    queue.sortMode = 4;
    queue.rebuildList();
    ASSERT_EQ (kinds (queue), "other,1");
    // Only the cards' loader makes the pictures a card draws (none on disk here: it still marks them made).
    EXPECT_TRUE (main.iconRequested);
    // The loader works asynchronously, so the message loop runs for up to 10000 ms until it marks
    // the pictures ready.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return main.iconsReady; }, 10000));
    main.activity = product::idle;
}

TEST_F (ContentAreaTest, ThousandWideLayoutAndStickyHeader)
{
    product (1, "Alpha", "Alpha", "main");
    for (int i = 0; i < 40; ++i)
        product (100 + i, "Item " + juce::String (i), "Alpha", "exp");
    auto& alpha = page ("Alpha", 1000, 800);

    // The bounds of the item's parent component, which is where the grid places it.
    auto cell = [&] (int index) { return alpha.grid.getComponentForItemNumber (index)->getParentComponent()->getBounds(); };
    // On a page 1000 wide, items start at x 56 and are 904 wide, which leaves 40 on the right.
    EXPECT_EQ (cell (0), juce::Rectangle<int> (56, 0, 904, 232));
    EXPECT_EQ (cell (1), juce::Rectangle<int> (56, 232 + 35, 904, 101));
    // The first card row starts at 403: the plug-in header's 232, a 35 gap, the expansions
    // header's 101, and another 35.
    const int firstRow = 232 + 35 + 101 + 35;
    // Columns 172 apart, five to a row. For example, i = 7 lands in column 2 (x 400) of row 1, at
    // y 403 + 212 = 615.
    const int xs[] = {56, 228, 400, 572, 744};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (cell (2 + i).getPosition(), juce::Point<int> (xs[i % 5], firstRow + (i / 5) * (197 + 15))) << i;

    auto* header = dynamic_cast<GUI_ExpHeader*> (alpha.stickyHeader.getComponent());
    ASSERT_NE (header, nullptr);
    // The view button's right edge is at x 825.
    EXPECT_EQ (header->viewButton.getBounds(), juce::Rectangle<int> (825 - 75, 75, 75, 26));

    // Scrolled past its place the header holds at the top, above the cards; back up it returns to its place.
    auto* viewport = alpha.grid.getViewport();
    struct Case
    {
        int viewY;
        int headerY;
    };
    // At a view position of 100 the header has not yet reached the top, so it stays at its place,
    // 267. At 600 and 1200 it follows the view. Back at 0 it returns to 267.
    const Case cases[] = {{100, 267}, {600, 600}, {1200, 1200}, {0, 267}};
    for (const auto& c : cases)
    {
        viewport->setViewPosition (0, c.viewY);
        EXPECT_EQ (cell (1).getY(), c.headerY) << c.viewY;
        // Kept on top so that the cards scrolling under the held header do not paint over it.
        EXPECT_TRUE (alpha.grid.getComponentForItemNumber (1)->getParentComponent()->isAlwaysOnTop());
    }

    // A rebuild while scrolled keeps it held.
    viewport->setViewPosition (0, 900);
    alpha.rebuildList();
    EXPECT_EQ (cell (1).getY(), 900);
    // The cell follows the view to 900, while headerY keeps the header's own place of 267.
    EXPECT_EQ (alpha.headerY, 267);
}

TEST_F (ContentAreaTest, EmptyQueueText)
{
    auto& record = product (1, "Alpha", "Alpha", "main", product::notInstalled);
    auto& queue = page ({});
    queue.setQueueMode (true);
    queue.filter = 4;
    queue.sortMode = 4;
    queue.rebuildList();

    // Counts pixels with an alpha above 100 in a 400 × 40 band at (300, 380) of the 1000 × 800
    // page, where the empty-queue text is expected.
    auto textPixels = [&]
    {
        const auto image = queue.createComponentSnapshot ({300, 380, 400, 40}, false, 1.0f);
        int lit = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                lit += image.getPixelAt (x, y).getAlpha() > 100 ? 1 : 0;
        return lit;
    };
    // Even an empty queue page has one item, the leading one.
    EXPECT_EQ (queue.getNumItems(), 1);
    EXPECT_GT (textPixels(), 50);

    record.activity = product::queued;
    // Once one product is queued, the page holds the leading item and one card, and the text is
    // gone.
    queue.queueSizeChanged (1);
    EXPECT_EQ (queue.getNumItems(), 2);
    EXPECT_EQ (textPixels(), 0);
}

} // namespace
} // namespace Talmo::Test

namespace Talmo::Test
{
namespace
{
TEST_F (ContentAreaTest, FamilyPageAndSidebarPaintedForAPerson)
{
    alphaFamily();
    manager->getProduct (10).nimbraDescription = "A plug-in of the Alpha family.";
    manager->getProduct (10).version = "1.3.0";
    for (int id = 11; id <= 15; ++id)
    {
        auto& p = manager->getProduct (id);
        juce::Image picture (juce::Image::ARGB, 64, 64, true);
        // A different solid hue for each expansion, so that the cards can be told apart in the
        // picture.
        picture.clear (picture.getBounds(), juce::Colour::fromHSV (id * 0.13f, 0.7f, 0.9f, 1.0f));
        for (auto& image : p.images)
            image = picture;
        // Only installed expansions get a completion of 1; the others get 0.
        p.completion = p.status == product::installed ? 1.0 : 0.0;
        p.iconsReady = true;
    }
    juce::Component window;
    window.setSize (1168, 800);
    auto& alpha = page ("Alpha", 1000, 800);
    // The page sits right of the 168-wide sidebar, filling the 1168-wide window.
    alpha.setTopLeftPosition (168, 0);
    window.addAndMakeVisible (alpha);
    manager->addFamily ("Alpha");
    manager->addFamily ("Beta");
    GUI_Sidebar sidebar (*settings, *manager, *formatter, [] (int) {});
    sidebar.setBounds (0, 0, 168, 800);
    // Called directly, so the sidebar takes in the families without a running message loop.
    sidebar.handleAsyncUpdate();
    window.addAndMakeVisible (sidebar);

    juce::Image shot (juce::Image::ARGB, 1168, 800, true);
    {
        juce::Graphics g (shot);
        // The page is painted over this fill, so transparent areas show a solid background.
        g.fillAll (juce::Colour (0xff191f26));
        window.paintEntireComponent (g, false);
    }
    // Kept with the whole-program screenshots, to be looked at.
    const auto folder = juce::File (TALMO_BINARY_DIR).getChildFile ("e2e-shots").getChildFile ("ContentArea");
    folder.createDirectory();
    const auto file = folder.getChildFile ("family-page.png");
    juce::FileOutputStream out (file);
    // A FileOutputStream opened on an existing file writes at its end, so it is rewound and
    // truncated to replace the previous picture.
    out.setPosition (0);
    out.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out)) << file.getFullPathName();
    // The page belongs to pages, not to window, so it is detached before window and sidebar go out
    // of scope.
    window.removeAllChildren();
}
} // namespace
} // namespace Talmo::Test
