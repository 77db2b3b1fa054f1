// The catalogue pages with a real product manager signed in at the stand-in, on a generated catalogue of 20 families
// and 1,000 products (one family of 300) with product-art pictures: the time from the catalogue's arrival to the
// first family page painted with its pictures, switching between the two largest family pages (median of 20),
// scrolling the largest page by one screen and painting it (95th percentile over 100 frames), and the peak memory.
// Run it on a display (xvfb-run). Usage: bench_app
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchSupport.h"
#include "app/Controller.h"
#include "app/GUI_LookAndFeel.h"
#include "app/ProgressFormatter.h"
#include "app/screens/GUI_ContentArea.h"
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
using Talmo::Test::runMessageLoopUntil;

juce::String describeCatalogue()
{
    juce::StringArray families;
    for (int f = 0; f < 20; ++f)
    {
        const int count = f == 0 ? 300 : (f < 19 ? 37 : 34);
        juce::StringArray products;
        for (int i = 0; i < count; ++i)
            products.add (R"({"name": "Family )" + juce::String (f) + " Item " + juce::String (i) + R"(", "category": ")" +
                          (i == 0 ? "main" : "exp") + R"(", "installer": false, "pictures": true, "fileCount": 1, "fileSize": 64})");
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
    if (!standin.loadCatalogue (describeCatalogue()).isObject())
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

    double shownMs = 0, switchMs = 0, frameMs = 0;
    {
        Talmo::Bench::ActionRecorder actions;
        ProductManager manager (login, settings);
        manager.addActionListener (&actions);
        ProgressFormatter formatter (manager);
        Metadata metadata (manager, login);
        // The controller only keeps its owner's reference until one of its actions runs; none runs here.
        int owner = 0;
        Controller controller (*reinterpret_cast<MainComponent*> (&owner), manager);

        // The window's content as the main component lays it out: the sidebar and one page at a time beside it.
        juce::Component window;
        window.setSize (1280, 800);
        window.setVisible (true);
        juce::OwnedArray<GUI_ContentArea> pages;
        GUI_Sidebar sidebar (settings, manager, formatter,
                             [&] (int index)
                             {
                                 for (int i = 0; i < pages.size(); ++i)
                                     pages[i]->setVisible (i == index);
                             });
        sidebar.setBounds (0, 0, 168, 800);
        window.addAndMakeVisible (sidebar);

        manager.refreshProducts();
        if (!runMessageLoopUntil ([&] { return actions.messages.contains ("data_loaded"); }, 120000))
        {
            std::printf ("the catalogue did not load\n");
            return 1;
        }

        const auto arrived = std::chrono::steady_clock::now();
        for (const auto& family : manager.getFamilies())
        {
            auto* page = pages.add (new GUI_ContentArea (manager, formatter, controller, metadata, family));
            page->setBounds (168, 0, 1280 - 168, 800);
            window.addChildComponent (page);
        }
        sidebar.handleAsyncUpdate();
        if (pages.isEmpty() || !runMessageLoopUntil ([&] { return visibleCardsReady (*pages[0], manager); }, 120000))
        {
            std::printf ("the first page's pictures did not arrive\n");
            return 1;
        }
        paintNow (window);
        shownMs = 1000.0 * Talmo::Bench::secondsSince (arrived);

        // Every card's pictures, as a user who has looked at every page would have them (a family's main product
        // shows in its page's header, not on a card).
        const auto everyCardHasItsPicture = [&]
        {
            for (auto id : manager.getProductIds())
            {
                const auto& product = manager.getProduct (id);
                if (product.category == "exp" && !product.images[0].isValid())
                    return false;
            }
            return true;
        };
        if (!runMessageLoopUntil (everyCardHasItsPicture, 120000))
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
            sidebar.select (i % 2 == 0 ? second : largest);
            paintNow (window);
            switches.push_back (1000.0 * Talmo::Bench::secondsSince (start));
        }
        std::sort (switches.begin(), switches.end());
        switchMs = switches[switches.size() / 2];

        sidebar.select (largest);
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
            paintNow (window);
            frames.push_back (1000.0 * Talmo::Bench::secondsSince (start));
        }
        std::sort (frames.begin(), frames.end());
        frameMs = frames[94];

        pages.clear();
        manager.removeActionListener (&actions);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    Talmo::CurlManager::setCertificateAuthorityFile ({});

    std::printf ("app catalogue shown ms %.1f page switch ms %.1f scroll frame ms %.1f peak memory %.0f MiB\n", shownMs,
                 switchMs, frameMs, (double) Talmo::Bench::memoryFigure ("VmHWM:") / (1024.0 * 1024.0));
    return 0;
}
