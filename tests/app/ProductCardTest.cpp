/*
 * Tests the product card tile in two ways: plain rule checks for the new-product window and click
 * routing, then fixture tests that bind cards to seeded products, paint them to snapshots and
 * probe pixels at fixed card coordinates. ProductCardTest builds on ProductManagerTest, adding the
 * metadata, icon loader and controller a card needs, and removes them in reverse order with the
 * cards first. Later blocks reopen the namespace to render a sheet of cards under the real
 * look-and-feel, to host cards in a grid through a small model, and to drive hover through mouse
 * events and the message loop.
 */
#include "app/screens/GUI_ProductCard.h"
#include "products/ProductManagerFixture.h"

#include <cmath>

namespace Talmo::Test
{
namespace
{

// Fills an opaque RGB square with one colour, 50 px by default, so a pixel probed inside a picture
// has a known colour.
juce::Image solid (juce::Colour colour, int size = 50)
{
    juce::Image image (juce::Image::RGB, size, size, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

// Compares the red, green and blue channels only and ignores alpha; with tolerance 3, (10,10,10)
// matches (13,7,10) but not (14,10,10).
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Subtracts the days from the current time and formats the result as year-month-day, the form the
// cases below store in paymentDate.
juce::String dateDaysAgo (double days)
{
    return (juce::Time::getCurrentTime() - juce::RelativeTime::days (days)).formatted ("%Y-%m-%d");
}

// The new window runs from the payment date: 29 days ago is new and 32 days ago is not, a future
// date is new, and an empty date is not.
TEST (ProductCardRules, NewProducts)
{
    struct Case
    {
        juce::String paymentDate;
        bool isNew;
    };
    const Case cases[] = {
        {dateDaysAgo (0), true}, {dateDaysAgo (29), true}, {dateDaysAgo (32), false},
        {"2999-01-01", true},    {"2020-01-01", false},    {"", false},
    };
    for (const auto& c : cases)
    {
        product::Instance record;
        record.paymentDate = c.paymentDate.toStdString();
        EXPECT_EQ (isNewProduct (record), c.isNew) << c.paymentDate;
    }
}

// Left clicks are routed by status and activity, while a right click opens the menu in every case.
TEST (ProductCardRules, ClickRouting)
{
    using Action = GUI_ProductCard::ClickAction;
    struct Case
    {
        int status, activity;
        Action left;
    };
    // Among idle states only notInstalled and outdated download; queued, downloading and verifying
    // cancel, but uninstalling does nothing.
    const Case cases[] = {
        {product::notInstalled, product::idle, Action::download},
        {product::outdated, product::idle, Action::download},
        {product::installed, product::idle, Action::nothing},
        {product::unknown, product::idle, Action::nothing},
        {product::notAvailable, product::idle, Action::nothing},
        {product::incompatible, product::idle, Action::nothing},
        {product::notInstalled, product::queued, Action::cancel},
        {product::notInstalled, product::downloading, Action::cancel},
        {product::installed, product::verifying, Action::cancel},
        {product::outdated, product::uninstalling, Action::nothing}, // an uninstall is never cut short
    };
    for (const auto& c : cases)
    {
        product::Instance record;
        record.status = c.status;
        record.activity = c.activity;
        // Default-constructed modifier keys carry no button flags, so this is the plain left-click
        // route.
        EXPECT_EQ (GUI_ProductCard::getClickAction (record, {}), c.left) << c.status << "/" << c.activity;
        EXPECT_EQ (
            GUI_ProductCard::getClickAction (record, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)),
            Action::menu);
    }
}

// Adds to the product manager fixture the metadata, icon loader and controller a card is built
// from, and owns every card made in a test.
class ProductCardTest : public ProductManagerTest
{
protected:
    // Order matters: metadata takes the manager and login, the loader takes the manager and the
    // metadata, and the controller takes the manager, so each is built after what it refers to.
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        metadata = std::make_unique<Metadata> (*manager, *login);
        loader = std::make_unique<GUI_IconLoader> (*manager, *metadata);
        // The controller outline only keeps the reference; no test here calls into it.
        controller = std::make_unique<Controller> (*reinterpret_cast<MainComponent*> (&controllerOwner), *manager);
    }

    // Cards go first because they hold references to the manager, controller and loader; the base
    // teardown runs last, once nothing refers to its manager.
    void TearDown() override
    {
        cards.clear();
        controller.reset();
        loader.reset();
        metadata.reset();
        ProductManagerTest::TearDown();
    }

    /** A product whose pictures are in place: solid grey and colour pictures. */
    product::Instance& product (int id, int status, int activity = product::idle,
                                juce::Colour colour = juce::Colours::white, juce::Colour grey = juce::Colours::black)
    {
        // The display name "Card <id>" is what the button-text expectations start with.
        auto& record = add (id, "Card " + juce::String (id), status);
        record.activity = activity;
        // Marks the pictures as requested and ready, as for a product whose pictures are already
        // in place.
        record.iconRequested = true;
        // Indices 0 and 1 take the colour picture and 2 and 3 the grey one; the hover test
        // replaces index 3 to tell the hover image apart.
        record.images[0] = record.images[1] = solid (colour);
        record.images[2] = record.images[3] = solid (grey);
        record.iconsReady = true;
        return record;
    }

    GUI_ProductCard& card (int productId)
    {
        // The OwnedArray keeps each card alive until TearDown, so the references handed back stay
        // valid for the whole test.
        cards.add (new GUI_ProductCard (*manager, *controller, *loader));
        cards.getLast()->setProduct (productId, false, true);
        return *cards.getLast();
    }

    static juce::Image paint (GUI_ProductCard& card)
    {
        // Grabs the whole card at scale 1, so pixel coordinates in the image are the card's own
        // coordinates.
        return card.createComponentSnapshot (card.getLocalBounds(), false, 1.0f);
    }

    // Flattens a menu to text: each item is its label plus "+" when enabled or "~" when disabled,
    // and a separator is "-", all joined by "|", e.g. "Verify+|-|Uninstall~".
    static juce::String describe (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
        {
            const auto& item = it.getItem();
            items.add (item.isSeparator ? juce::String ("-") : item.text + (item.isEnabled ? "+" : "~"));
        }
        return items.joinIntoString ("|");
    }

    // Only the address of this int is used, as the owner reference the controller is given.
    int controllerOwner = 0;
    std::unique_ptr<Metadata> metadata;
    std::unique_ptr<GUI_IconLoader> loader;
    std::unique_ptr<Controller> controller;
    juce::OwnedArray<GUI_ProductCard> cards;
};

// Each case checks the accessible button text, which is the name followed by an action word, and
// the pill colour at one probe point.
TEST_F (ProductCardTest, ActionPillAndButtonText)
{
    const juce::Colour green (0xff01e789), orange (0xffff662a), grey (0xff666666);
    struct Case
    {
        int status, activity;
        const char* action;
        std::optional<juce::Colour> pill;
    };
    const Case cases[] = {
        {product::notInstalled, product::idle, "download", green},
        {product::outdated, product::idle, "update", green},
        {product::unknown, product::idle, "unknown", grey},
        {product::incompatible, product::idle, "not available", grey},
        {product::installed, product::idle, "installed", std::nullopt},
        {product::notInstalled, product::queued, "unqueue", orange},
        {product::notInstalled, product::downloading, "cancel", orange},
        {product::installed, product::verifying, "", std::nullopt},
        {product::outdated, product::uninstalling, "", std::nullopt},
    };
    int id = 1;
    for (const auto& c : cases)
    {
        // Clears iconsReady after seeding the pictures, for every case alike.
        product (id, c.status, c.activity).iconsReady = false;
        auto& tile = card (id);
        tile.busyFade.value = 0.0f; // the pill alone, without the busy overlay
        const auto image = paint (tile);
        EXPECT_EQ (tile.getButtonText(), "Card " + juce::String (id) + " " + c.action) << c.status << "/" << c.activity;
        const auto probe = image.getPixelAt (14, 112); // inside the pill, clear of its text
        // A pill shows as its hue at 30 % alpha over the card colour 0xff252f3a; the installed and
        // busy-with-no-action states leave the probe mostly transparent.
        if (c.pill.has_value())
            EXPECT_TRUE (near (probe, juce::Colour (0xff252f3a).overlaidWith (c.pill->withAlpha (0.3f))))
                << c.action << " " << probe.toDisplayString (true);
        else
            EXPECT_LT (probe.getAlpha(), 128) << c.status << "/" << c.activity;
        ++id;
    }
}

// The badge is blue for a free product whether or not it is new, orange for a new paid product,
// and absent for an old paid one.
TEST_F (ProductCardTest, FreeBeatsNew)
{
    struct Case
    {
        bool free;
        juce::String paymentDate;
        std::optional<juce::Colour> badge;
    };
    const Case cases[] = {
        {true, dateDaysAgo (1), juce::Colour (0xff38bdf8)},
        {false, dateDaysAgo (1), juce::Colour (0xfffaa020)},
        {true, "2020-01-01", juce::Colour (0xff38bdf8)},
        {false, "2020-01-01", std::nullopt},
    };
    int id = 1;
    for (const auto& c : cases)
    {
        auto& record = product (id, product::installed);
        record.iconsReady = false;
        record.free = c.free;
        record.paymentDate = c.paymentDate.toStdString();
        const auto probe = paint (card (id)).getPixelAt (86, 10); // the badge's corner, clear of its text
        if (c.badge.has_value())
        {
            // Over the tile's faint background: the badge's hue dominates.
            EXPECT_GT (probe.getAlpha(), 80);
            // Checks which hue dominates rather than the exact colour: a blue badge needs blue to
            // exceed red by more than 50, an orange one the reverse.
            const auto blueBadge = c.badge->getBlue() > c.badge->getRed();
            EXPECT_EQ (probe.getBlue() > probe.getRed() + 50, blueBadge) << probe.toDisplayString (true);
            EXPECT_EQ (probe.getRed() > probe.getBlue() + 50, !blueBadge) << probe.toDisplayString (true);
        }
        else
        {
            // With no badge the corner shows only the faint tile background.
            EXPECT_LT (probe.getAlpha(), 60);
        }
        ++id;
    }
}

// Half progress reaches 3 o'clock but not 9, 0.999 reaches both, and a value just short of 1 draws
// no arc at all; verifying uses orange instead of green.
TEST_F (ProductCardTest, ProgressRingThresholds)
{
    const auto ringGreen = juce::Colour (0xff01e789), ringOrange = juce::Colour (0xfffaa020);
    struct Case
    {
        int status, activity;
        double progress;
        bool right, left; // the arc reaches 3 o'clock, 9 o'clock
        juce::Colour colour;
    };
    const Case cases[] = {
        {product::notInstalled, product::downloading, 0.5, true, false, ringGreen},
        {product::notInstalled, product::downloading, 0.999, true, true, ringGreen},
        {product::installed, product::verifying, 0.5, true, false, ringOrange},
        {product::notInstalled, product::downloading, 1.0 - std::ldexp (1.0, -25), false, false, ringGreen},
    };
    int id = 1;
    for (const auto& c : cases)
    {
        auto& record = product (id, c.status, c.activity);
        record.iconsReady = false;
        // Both fractions get the same value, so the expectation holds whichever one the current
        // activity reads.
        record.fileFraction = c.progress;
        record.taskProgress = c.progress;
        auto& tile = card (id);
        tile.busyFade.value = 0.0f; // before the ring has faded in
        // Painting the same card at fade 0 and at fade 1 lets the overlay probe below compare the
        // two.
        const auto idle = paint (tile);
        tile.busyFade.value = 1.0f;
        const auto busy = paint (tile);

        // The ring box is 58 x 58, centred over the square above the pill (which the verification has not).
        const auto ringTop = c.activity == product::verifying ? 39 : 28;
        // Both probes sit on the ring's horizontal centre line, 29 px either side of x = 68; for a
        // download that is row 28 + 29 = 57.
        const auto right = busy.getPixelAt (97, ringTop + 29), left = busy.getPixelAt (39, ringTop + 29);
        // The 30 tolerance absorbs anti-aliasing along the arc's stroke.
        EXPECT_EQ (near (right, c.colour, 30), c.right) << c.progress << " " << right.toDisplayString (true);
        EXPECT_EQ (near (left, c.colour, 30), c.left) << c.progress << " " << left.toDisplayString (true);

        // The dark overlay shows with the ring and not without it.
        const bool drawn = c.right || c.left;
        // Any change at (68, 5) between the two paints comes from the busy overlay.
        EXPECT_EQ (busy.getPixelAt (68, 5) != idle.getPixelAt (68, 5), drawn) << c.progress;
        ++id;
    }
}

// Only an update for the card's own product retargets busyFade, and the fade timer runs until the
// value reaches its target and then stops.
TEST_F (ProductCardTest, RingFollowsTheActivity)
{
    auto& record = product (1, product::notInstalled);
    auto& tile = card (1);
    record.activity = product::downloading;
    tile.stateUpdated (1);
    EXPECT_EQ (tile.busyFade.target, 1.0f);
    // Waits up to 3000 ms for the animation to reach 1 and its timer to stop.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tile.busyFade.value == 1.0f && !tile.isTimerRunning(); }, 3000));

    record.activity = product::queued; // queued shows no ring
    tile.stateUpdated (1);
    EXPECT_EQ (tile.busyFade.target, 0.0f);
    tile.stateUpdated (2); // another product's update changes nothing
    EXPECT_EQ (tile.busyFade.target, 0.0f);
}

TEST_F (ProductCardTest, ARecycledCardTakesItsRingAndOverlayFromItsNewProductAtOnce)
{
    // The page rebinds its cards when it rebuilds (a filter, the queue moving on): a card keeps no look of the
    // product it showed before.
    struct Case
    {
        int fromActivity, toActivity;
        float fade;
    };
    const Case cases[] = {
        {product::downloading, product::idle, 0.0f},
        {product::verifying, product::queued, 0.0f},
        {product::idle, product::downloading, 1.0f},
        {product::idle, product::uninstalling, 1.0f},
    };
    int id = 1;
    for (const auto& c : cases)
    {
        auto& from = product (id, product::notInstalled, c.fromActivity);
        auto& to = product (id + 1, product::notInstalled, c.toActivity);
        // Completion and file progress of 0.8 ensure a ring and overlay would be visible whenever
        // the new product is busy.
        from.completion = to.completion = 0.8;
        from.fileFraction = to.fileFraction = 0.8;
        from.iconsReady = to.iconsReady = false;

        auto& tile = card (id);
        // Lets the card settle fully into the old product's look before it is rebound, so any
        // leftover would show.
        tile.stateUpdated (id);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return !tile.isTimerRunning(); }, 3000));

        // Rebinding must set both value and target to the new product's state at once, with no
        // animation in between.
        tile.setProduct (id + 1, false, true);
        EXPECT_EQ (tile.busyFade.value, c.fade) << id;
        EXPECT_EQ (tile.busyFade.target, c.fade) << id;
        // The dark overlay over the picture's square is there exactly while the new product is busy.
        const auto shown = paint (tile);
        // The overlay is near 0xff13161b within 40 only while the fade is above zero.
        EXPECT_EQ (near (shown.getPixelAt (68, 5), juce::Colour (0xff13161b), 40), c.fade > 0.0f)
            << id << " " << shown.getPixelAt (68, 5).toDisplayString (true);
        id += 2;
    }
}

// The colour picture blends over the grey one by completion squared: at 0.5 that is 0.25 × 255 ≈
// 64, read from the red channel of white over black.
TEST_F (ProductCardTest, PictureBlendsColourOverGreyByCompletionSquared)
{
    struct Case
    {
        double completion;
        int level; // of the picture's centre, the colour picture white over a black grey one
    };
    const Case cases[] = {{0.0, 0}, {0.5, 64}, {1.0, 255}};
    int id = 1;
    for (const auto& c : cases)
    {
        product (id, product::installed).completion = c.completion;
        const auto centre = paint (card (id)).getPixelAt (68, 68);
        EXPECT_NEAR (centre.getRed(), c.level, 3) << c.completion;
        // The centre stays fully opaque at every completion: the pictures blend and never fade
        // out.
        EXPECT_EQ (centre.getAlpha(), 255);
        ++id;
    }
}

// The viewport is 600 px tall over 3000 px of content scrolled to 1000, so a card placed at 1000 +
// top sits top px below the viewport's top edge.
TEST_F (ProductCardTest, FadeMaskOfTheViewport)
{
    juce::Viewport viewport;
    juce::Component content;
    viewport.setBounds (0, 0, 400, 600);
    content.setBounds (0, 0, 400, 3000);
    viewport.setViewedComponent (&content, false);
    viewport.setViewPosition (0, 1000);

    product (1, product::installed).completion = 1.0;
    const auto unmasked = paint (card (1));
    auto& tile = *cards.getLast();
    content.addAndMakeVisible (tile);

    struct Case
    {
        int top;         // of the card in the viewport; the defaults fade from row 115 to row 135
        int row;         // of the card
        double fraction; // of the opacity without a viewport
    };
    const Case cases[] = {
        {100, 10, 0.0}, {100, 20, 0.25}, {100, 25, 0.5},
        {100, 40, 1.0}, {125, 0, 0.5}, // a card whose top lies in the band fades like its neighbours
        {135, 0, 1.0},                 // a card whose top is at the band's end has no mask
    };
    for (const auto& c : cases)
    {
        // Moves the card so its top lands c.top px below the viewport's top.
        tile.setTopLeftPosition (0, 1000 + c.top);
        const auto alpha = paint (tile).getPixelAt (68, c.row).getAlpha();
        const auto full = unmasked.getPixelAt (68, c.row).getAlpha();
        // Pixels are sampled at their centres, half a row (2.5 %) further into the band.
        const auto inBand = c.fraction > 0.0 && c.fraction < 1.0;
        // For top 100 and row 20 the row is at 120, 5 of the band's 20 rows in, so 0.25, plus
        // 0.025, gives 0.275 of the unmasked alpha within 3; outside the band it must match
        // exactly.
        EXPECT_NEAR (alpha, (c.fraction + (inBand ? 0.025 : 0.0)) * full, inBand ? 3 : 0) << c.top << " " << c.row;
    }

    // A card whose bottom is at the fade line paints nothing at all.
    tile.setTopLeftPosition (0, 1000 + 115 - 197);
    // At 115 - 197 = -82 the card's 197 px end exactly on the fade line, so no row is visible.
    const auto above = paint (tile);
    // Samples every seventh pixel in both directions.
    for (int y = 0; y < above.getHeight(); y += 7)
        for (int x = 0; x < above.getWidth(); x += 7)
            ASSERT_EQ (above.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    // The page's own fade line moves it.
    viewport.getProperties().set ("fadeStart", 40);
    // Row 10 of a card at 100 lies at 110, well below a band that now starts at 40, so it keeps
    // full opacity.
    tile.setTopLeftPosition (0, 1000 + 100);
    EXPECT_EQ (paint (tile).getPixelAt (68, 10).getAlpha(), unmasked.getPixelAt (68, 10).getAlpha());
    // Takes the card out of the local content component, which is destroyed at the end of this
    // scope while the card lives on in the fixture.
    content.removeChildComponent (&tile);
}

// Version History appears only for the main category; an expansion required by another installed
// product cannot be uninstalled; any busy activity disables Verify and Uninstall and removes
// Download.
TEST_F (ProductCardTest, ContextMenuEnabling)
{
    auto& main = product (1, product::outdated);
    main.category = "main";
    auto& expansion = product (2, product::installed);
    expansion.category = "exp";
    expansion.parents = {1};
    auto& plain = product (3, product::notInstalled);
    plain.category = "exp";

    struct Case
    {
        int id, activity;
        const char* menu;
    };
    const Case cases[] = {
        {1, product::idle, "Version History+|Verify+|-|Download+|Uninstall+"},
        {2, product::idle, "Verify+|-|Uninstall [Disabled: required expansion]~"},
        {3, product::idle, "Verify~|-|Download+|Uninstall~"},
        {3, product::queued, "Verify~|-|Uninstall~"},
        {2, product::verifying, "Verify~|-|Uninstall~"},
        {1, product::downloading, "Version History+|Verify~|-|Uninstall~"},
    };
    for (const auto& c : cases)
    {
        // Sets the case's activity on the managed product and returns it to idle afterwards, so
        // each case starts from idle.
        manager->getProduct (c.id).activity = c.activity;
        EXPECT_EQ (describe (GUI_ProductCard::createContextMenu (*manager, c.id)), c.menu) << c.id << "/" << c.activity;
        manager->getProduct (c.id).activity = product::idle;
    }
}

TEST_F (ProductCardTest, BindingAsksForPicturesOncePerProduct)
{
    auto& record = add (5, "Shared");
    auto& first = card (5);
    auto& second = card (5);
    EXPECT_TRUE (record.iconRequested);
    // Two cards bound to the same product lead to a single detail request.
    EXPECT_EQ (metadata->jsonRequests.size(), 1); // one detail request for the two cards

    // Binding the same product again only sizes the card; the menu button goes with the tile shape.
    EXPECT_EQ (first.menuButton.getBounds(), juce::Rectangle<int> (81, 141, 52, 52));
    EXPECT_EQ (first.menuButton.getButtonText(), "Shared actions");
    // Binding again with the other flags makes the card 40 px tall and collapses the menu button
    // to zero width, and asks for nothing more.
    first.setProduct (5, true, false);
    EXPECT_EQ (first.getBounds().getHeight(), 40);
    EXPECT_EQ (first.menuButton.getWidth(), 0);
    EXPECT_EQ (metadata->jsonRequests.size(), 1);
    EXPECT_EQ (second.getProductId(), 5);
}

} // namespace
} // namespace Talmo::Test

#include "app/GUI_LookAndFeel.h"

namespace Talmo::Test
{
namespace
{

/** A picture of product art: a coloured field with a circle and a bar. */
juce::Image art (juce::Colour colour)
{
    // Starts cleared to transparent, so the rounded corners stay see-through.
    juce::Image image (juce::Image::ARGB, 120, 120, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (colour);
    g.fillRoundedRectangle (0, 0, 120, 120, 16);
    g.setColour (colour.brighter (0.8f));
    g.fillEllipse (20, 20, 60, 60);
    g.setColour (colour.darker (0.6f));
    g.fillRect (30, 90, 70, 12);
    return image;
}

// Renders eight cards in different states into one sheet and writes it as a PNG in the build tree;
// the only checks are on creating and writing that file.
TEST_F (ProductCardTest, CardsInTheirStatesPicture)
{
    GUI_LookAndFeel lookAndFeel;
    struct Case
    {
        const char* name;
        int status, activity;
        double completion, progress;
        bool free;
        const char* paymentDate;
        juce::uint32 colour;
    };
    const Case cases[] = {
        {"Vintage Keys", product::notInstalled, product::idle, 0.0, 0.0, false, "2020-01-01", 0xffe0603a},
        {"Free Drums", product::notInstalled, product::idle, 0.0, 0.0, true, "2020-01-01", 0xff3a8ee0},
        {"Fresh Pads", product::installed, product::idle, 1.0, 0.0, false, "2999-01-01", 0xff9b3ae0},
        {"Old Strings", product::outdated, product::idle, 1.0, 0.0, false, "2020-01-01", 0xff3ae08e},
        {"Queued Bass", product::notInstalled, product::queued, 0.0, 0.0, false, "2020-01-01", 0xffe0c23a},
        {"Loading Choir", product::notInstalled, product::downloading, 0.3, 0.62, false, "2020-01-01", 0xffe03a7a},
        {"Checked Brass", product::installed, product::verifying, 1.0, 0.4, false, "2020-01-01", 0xff3ad6e0},
        {"Half There", product::notInstalled, product::idle, 0.5, 0.0, false, "2020-01-01", 0xff7ae03a},
    };

    // Four columns of 172 px and two rows of 230 px plus a 20 px margin: 708 by 480.
    juce::Image sheet (juce::Image::RGB, 4 * 172 + 20, 2 * 230 + 20, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff191f26));
    int id = 1;
    for (const auto& c : cases)
    {
        auto& record = product (id, c.status, c.activity);
        record.displayName = c.name;
        record.completion = c.completion;
        record.fileFraction = c.progress;
        record.taskProgress = c.progress;
        record.free = c.free;
        record.paymentDate = c.paymentDate;
        // The loader builds the card's whole picture set from the single art image.
        record.images = GUI_IconLoader::makeImages (art (juce::Colour (c.colour)));
        auto& tile = card (id);
        tile.setLookAndFeel (&lookAndFeel);
        // Activities ordered at or after downloading are painted with the busy overlay fully
        // shown.
        tile.busyFade.value = c.activity >= product::downloading ? 1.0f : 0.0f;
        // Places cards row by row, four per row; card 5 starts the second row at (20, 250).
        const auto x = 20 + ((id - 1) % 4) * 172, y = 20 + ((id - 1) / 4) * 230;
        g.drawImageAt (tile.createComponentSnapshot (tile.getLocalBounds(), false, 1.0f), x, y);
        // Detaches the look-and-feel before it goes out of scope at the end of the test.
        tile.setLookAndFeel (nullptr);
        ++id;
    }

    const auto file = juce::File (TALMO_BINARY_DIR).getChildFile ("screenshots/product-cards.png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // JUCE's FileOutputStream writes at the end of an existing file, so the old sheet is deleted
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));
}

} // namespace
} // namespace Talmo::Test

#include "toolkit/GridView.h"

namespace Talmo::Test
{
namespace
{

/** A page's grid model in small: one card per product id, reused across refreshes. */
struct CardModel : public Talmo::GridViewModel
{
    // Holds the references each new card is built from and the product ids in grid order.
    CardModel (ProductManager& m, Controller& c, GUI_IconLoader& l, std::vector<int> productIds)
        : manager (m), controller (c), loader (l), ids (std::move (productIds))
    {
    }

    int getNumItems() override { return (int) ids.size(); }

    // Reuses the given component when it is already a card and otherwise deletes it and makes a
    // new one; either way the card is rebound to the product at this index.
    juce::Component* refreshComponentForItem (int index, bool isSelected, juce::Component* existing) override
    {
        auto* card = dynamic_cast<GUI_ProductCard*> (existing);
        if (card == nullptr)
        {
            delete existing;
            card = new GUI_ProductCard (manager, controller, loader);
        }
        card->setProduct (ids[(size_t) index], isSelected, true);
        return card;
    }

    ProductManager& manager;
    Controller& controller;
    GUI_IconLoader& loader;
    std::vector<int> ids;
};

// Each grid item holds the card for id index + 1 in a 137 px wide cell; with the page's fade line
// at 20, row 19 of the first card is hidden and row 50 fully shown.
TEST_F (ProductCardTest, CardsLiveInAGridAndFadeUnderItsHeader)
{
    for (int id : {1, 2, 3})
        product (id, product::installed).completion = 1.0;
    CardModel model (*manager, *controller, *loader, {1, 2, 3});
    Talmo::GridView grid;
    grid.setBounds (0, 0, 600, 700);
    grid.setModel (&model);
    grid.getViewport()->getProperties().set ("fadeStart", 20);

    for (int index = 0; index < 3; ++index)
    {
        auto* card = dynamic_cast<GUI_ProductCard*> (grid.getComponentForItemNumber (index));
        ASSERT_NE (card, nullptr);
        EXPECT_EQ (card->getProductId(), index + 1);
        EXPECT_EQ (card->getParentComponent()->getBounds().getWidth(), 137);
    }

    auto& first = *dynamic_cast<GUI_ProductCard*> (grid.getComponentForItemNumber (0));
    EXPECT_EQ (first.getParentComponent()->getY(), 0);
    EXPECT_EQ (paint (first).getPixelAt (68, 19).getAlpha(), 0); // above the page's fade line
    EXPECT_EQ (paint (first).getPixelAt (68, 50).getAlpha(), 255);
    // Detaches the model while both the grid and the model still exist.
    grid.setModel (nullptr);
}

} // namespace
} // namespace Talmo::Test

#include "toolkit/ToolkitTestSupport.h"

namespace Talmo::Test
{
namespace
{

// Hovering grows the picture and swaps in the hover image; leaving sets the target back to zero
// and animates down.
TEST_F (ProductCardTest, HoverGrowsThePictureAndShowsItsHoverImage)
{
    auto& record = product (1, product::notInstalled);
    record.images[3] = solid (juce::Colours::red); // the grey hover image
    auto& tile = card (1);

    // Without hover the picture starts 12.5 px into the 125 px square; the grey image shows.
    auto image = paint (tile);
    EXPECT_LT (image.getPixelAt (68, 16).getAlpha(), 255);
    EXPECT_TRUE (near (image.getPixelAt (68, 68), juce::Colours::black));

    // Entering at the card's centre starts the hover animation; the loop waits up to 3000 ms for
    // it to reach 1 and its timer to stop.
    tile.mouseEnter (mouseEventAt (tile, {68.0f, 68.0f}));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tile.hover.value == 1.0f && !tile.isTimerRunning(); }, 3000));
    image = paint (tile);
    EXPECT_EQ (image.getPixelAt (68, 16).getAlpha(), 255); // now 8.25 px in
    EXPECT_TRUE (near (image.getPixelAt (68, 68), juce::Colours::red));

    // The exit point lies outside the card, and the target drops to zero at once while the value
    // follows on the timer.
    tile.mouseExit (mouseEventAt (tile, {200.0f, 68.0f}));
    EXPECT_EQ (tile.hover.target, 0.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tile.hover.value == 0.0f && !tile.isTimerRunning(); }, 3000));
}

} // namespace
} // namespace Talmo::Test
