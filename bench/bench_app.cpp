// The catalogue pages with a real product manager signed in at the stand-in, on a generated catalogue of 20 families
// and 1,000 products (one family of 300) with product-art pictures: the time from the catalogue's arrival to the
// first family page painted with its pictures, switching between the two largest family pages (median of 20),
// scrolling the largest page by one screen and painting it (95th percentile over 100 frames), and the peak memory;
// then rebuilding and painting the largest page for a search full of wildcards. With every picture served at
// 4096 x 4096: the peak memory of loading the catalogue until the first page shows its pictures (the renders run two
// at a time whatever the catalogue, so the peak is reached by then), and the time to destroy all pages while the
// renders of the others run. Run it on a display (xvfb-run). Usage: bench_app
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "app/Controller.h"
#include "app/GUI_LookAndFeel.h"
#include "app/ProgressFormatter.h"
#include "app/screens/GUI_ContentArea.h"
#include "app/screens/GUI_ExpHeader.h"
#include "app/screens/GUI_ProductCard.h"
#include "app/screens/GUI_Sidebar.h"
#include "core/ApplicationDataFolder.h"
#include "core/CurlManager.h"
#include "core/ServerLogin.h"
#include "products/ApplicationHooks.h"
#include "products/Metadata.h"
#include "products/ProductManager.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

namespace
{
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

juce::String describeCatalogue (int pictureSide)
{
    juce::StringArray families;
    for (int f = 0; f < 20; ++f)
    {
        const int count = f == 0 ? 300 : (f < 19 ? 37 : 34);
        juce::StringArray products;
        for (int i = 0; i < count; ++i)
            products.add (R"({"name": "Family )" + juce::String (f) + " Item " + juce::String (i) + R"(", "category": ")" +
                          (i == 0 ? "main" : "exp") + R"(", "installer": false, "pictures": true, "pictureSide": )" +
                          juce::String (pictureSide) + R"(, "fileCount": 1, "fileSize": 64})");
        families.add (R"({"name": "Family )" + juce::String::formatted ("%02d", f) + R"(", "products": [)" +
                      products.joinIntoString (",") + "]}");
    }
    return R"({"seed": 3, "account": {"username": "bench@example.com", "password": "secret"}, "families": [)" +
           families.joinIntoString (",") + "]}";
}

/** Paints the component as the screen would, into an image. */
void paintNow (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

bool visibleCardsReady (GUI_ContentArea& page, ProductManager& manager)
{
    const auto viewArea = page.grid.getViewport()->getViewArea();
    for (int i = 0; i < page.grid.getNumItems(); ++i)
        if (auto* card = dynamic_cast<GUI_ProductCard*> (page.grid.getComponentForItemNumber (i)))
            if (card->getParentComponent()->getBounds().intersects (viewArea) &&
                !manager.getProduct (card->getProductId()).images[0].isValid())
                return false;
    return true;
}
/** A signed-in product manager with its screens' services, and the window's content as the main component lays
    it out: the sidebar and one catalogue page at a time beside it. */
struct Catalogue
{
    explicit Catalogue (Talmo::ServerLogin& login, Talmo::JsonFile& settings)
        : manager (login, settings), formatter (manager), metadata (manager, login),
          // The controller only keeps its owner's reference until one of its actions runs; none runs here.
          controller (*reinterpret_cast<MainComponent*> (&owner), manager),
          sidebar (settings, manager, formatter,
                   [this] (int index)
                   {
                       for (int i = 0; i < pages.size(); ++i)
                           pages[i]->setVisible (i == index);
                   })
    {
        manager.addActionListener (&actions);
        window.setSize (1280, 800);
        window.setVisible (true);
        sidebar.setBounds (0, 0, 168, 800);
        window.addAndMakeVisible (sidebar);
    }

    ~Catalogue()
    {
        pages.clear();
        manager.removeActionListener (&actions);
    }

    bool load()
    {
        manager.refreshProducts();
        return runMessageLoopUntil ([&] { return actions.messages.contains ("data_loaded"); }, 120000);
    }

    /** One page per family, as the main component makes them when the catalogue arrives. */
    void makePages()
    {
        for (const auto& family : manager.getFamilies())
        {
            auto* page = pages.add (new GUI_ContentArea (manager, formatter, controller, metadata, family));
            page->setBounds (168, 0, 1280 - 168, 800);
            window.addChildComponent (page);
        }
        sidebar.handleAsyncUpdate();
    }

    /** Every card's pictures, as a user who has looked at every page would have them (a family's main product shows
        in its page's header, not on a card). */
    bool waitForEveryCardsPicture()
    {
        return runMessageLoopUntil (
            [&]
            {
                for (auto id : manager.getProductIds())
                {
                    const auto& product = manager.getProduct (id);
                    if (product.category == "exp" && !product.images[0].isValid())
                        return false;
                }
                return true;
            },
            600000);
    }

    Talmo::Bench::ActionRecorder actions;
    ProductManager manager;
    ProgressFormatter formatter;
    Metadata metadata;
    int owner = 0;
    Controller controller;
    juce::Component window;
    juce::OwnedArray<GUI_ContentArea> pages;
    GUI_Sidebar sidebar;
};

double memoryMiB()
{
    return (double) Talmo::Bench::memoryFigure ("VmHWM:") / (1024.0 * 1024.0);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const Talmo::Test::TestSandbox sandbox;
    auto& standin = Talmo::Test::StandinService::shared();
    if (!standin.isRunning())
    {
        std::printf ("the stand-in could not be started: %s\n", standin.getStartError().toRawUTF8());
        return 1;
    }
    if (!standin.loadCatalogue (describeCatalogue (256)).isObject())
    {
        std::printf ("the catalogue could not be generated\n");
        return 1;
    }
    Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());

    Talmo::ServerLogin login (Talmo::getApplicationDataFolder(), "nimbra", standin.baseUrl());
    Talmo::JsonFile settings (Talmo::getApplicationDataFolder().getChildFile ("settings.json"));
    if (!Talmo::Bench::signIn (login))
    {
        std::printf ("sign-in failed\n");
        return 1;
    }

    GUI_LookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    Talmo::ApplicationHooks::setShowToast ([] (const juce::String&, const juce::String&, const juce::String&) {});

    double shownMs = 0, switchMs = 0, frameMs = 0, searchMs = 0, memory = 0, teardownMs = 0, largeMemory = 0;
    {
        Catalogue catalogue (login, settings);
        auto& pages = catalogue.pages;
        if (!catalogue.load())
        {
            std::printf ("the catalogue did not load\n");
            return 1;
        }

        const auto arrived = std::chrono::steady_clock::now();
        catalogue.makePages();
        if (pages.isEmpty() ||
            !runMessageLoopUntil ([&] { return visibleCardsReady (*pages[0], catalogue.manager); }, 120000))
        {
            std::printf ("the first page's pictures did not arrive\n");
            return 1;
        }
        paintNow (catalogue.window);
        shownMs = 1000.0 * Talmo::Bench::secondsSince (arrived);

        if (!catalogue.waitForEveryCardsPicture())
        {
            std::printf ("the cards' pictures did not all arrive\n");
            return 1;
        }

        // The two largest pages: the family of 300 and the next.
        std::vector<std::pair<int, int>> sizes;
        for (int i = 0; i < pages.size(); ++i)
            sizes.push_back ({pages[i]->getNumItems(), i});
        std::sort (sizes.rbegin(), sizes.rend());
        const int largest = sizes[0].second, second = sizes[1].second;

        std::vector<double> switches;
        for (int i = 0; i < 20; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            catalogue.sidebar.select (i % 2 == 0 ? second : largest);
            paintNow (catalogue.window);
            switches.push_back (1000.0 * Talmo::Bench::secondsSince (start));
        }
        std::sort (switches.begin(), switches.end());
        switchMs = switches[switches.size() / 2];

        catalogue.sidebar.select (largest);
        auto* viewport = pages[largest]->grid.getViewport();
        const int screen = viewport->getViewHeight();
        const int end = viewport->getViewedComponent()->getHeight() - screen;
        std::vector<double> frames;
        int y = 0;
        for (int i = 0; i < 100; ++i)
        {
            y = y + screen > end ? 0 : y + screen;
            const auto start = std::chrono::steady_clock::now();
            viewport->setViewPosition (0, y);
            paintNow (catalogue.window);
            frames.push_back (1000.0 * Talmo::Bench::secondsSince (start));
        }
        std::sort (frames.begin(), frames.end());
        frameMs = frames[94];

        // A search typed into the largest page's header: the page filters, rebuilds and paints.
        viewport->setViewPosition (0, 0);
        auto* header = dynamic_cast<GUI_ExpHeader*> (pages[largest]->stickyHeader.getComponent());
        if (header == nullptr)
        {
            std::printf ("the largest page has no search box\n");
            return 1;
        }
        header->searchBox.editor.setText ("?*?*?*?*?*?*?*?*#", false);
        const auto searched = std::chrono::steady_clock::now();
        pages[largest]->rebuildList();
        paintNow (catalogue.window);
        searchMs = 1000.0 * Talmo::Bench::secondsSince (searched);
        header->searchBox.editor.setText ({}, false);
        pages[largest]->rebuildList();
    }
    memory = memoryMiB();

    // The same catalogue with every card's picture at 4096 x 4096, downloaded anew.
    Metadata::getPictureCacheFolder().deleteRecursively();
    if (!standin.loadCatalogue (describeCatalogue (4096)).isObject())
    {
        std::printf ("the catalogue of large pictures could not be generated\n");
        return 1;
    }
    Talmo::Bench::resetPeakMemory();
    {
        Catalogue catalogue (login, settings);
        if (!catalogue.load())
        {
            std::printf ("the catalogue of large pictures did not load\n");
            return 1;
        }
        catalogue.makePages();
        if (!runMessageLoopUntil ([&] { return visibleCardsReady (*catalogue.pages[0], catalogue.manager); }, 600000))
        {
            std::printf ("the first page's large pictures did not arrive\n");
            return 1;
        }
        largeMemory = memoryMiB();

        // The renders of every other card still run (two at a time, in the shared pool) when the pages go, as at a
        // catalogue rebuild or a quit.
        const auto destroying = std::chrono::steady_clock::now();
        catalogue.pages.clear();
        teardownMs = 1000.0 * Talmo::Bench::secondsSince (destroying);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    Talmo::CurlManager::setCertificateAuthorityFile ({});

    std::printf ("app catalogue shown ms %.1f page switch ms %.1f scroll frame ms %.1f peak memory %.0f MiB search ms "
                 "%.1f teardown ms %.1f large pictures peak memory %.0f MiB\n",
                 shownMs, switchMs, frameMs, memory, searchMs, teardownMs, largeMemory);
    return 0;
}
