// Loads a generated catalogue of 50 families and 5,000 products into the product manager, as the answer to the
// catalogue request, and reports how long the load takes and how much memory it needs.
//
//   bench_catalogue [--families F] [--products-per-family P] [--rounds R]
//
// The catalogue comes from the stand-in's sample-catalogue generator (tools/standin/generate-catalogue). Ends with the
// line "catalogue load ms T peak memory M MiB": T is the fastest round, M the peak resident memory during the loads
// over the resident memory just before them.

#include "BenchSupport.h"
#include "core/ApplicationDataFolder.h"
#include "core/JsonFile.h"
#include "core/ServerLogin.h"
#include "products/ApplicationHooks.h"
#include "products/ProductManager.h"
#include "support/TestSandbox.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
using Talmo::Bench::memoryFigure;
using Talmo::Bench::resetPeakMemory;

struct Options
{
    int families = 50;
    int productsPerFamily = 100;
    int rounds = 5;
};

Options parse (int argc, char** argv)
{
    Options options;
    Talmo::Bench::parseOptions (argc, argv,
                                {{"--families", &options.families},
                                 {"--products-per-family", &options.productsPerFamily},
                                 {"--rounds", &options.rounds}});
    return options;
}

juce::MemoryBlock generateCatalogue (const juce::File& work, const Options& options)
{
    const auto description = work.getChildFile ("description.json");
    description.replaceWithText (juce::String (R"({"seed": 1, "generate": {"families": )") +
                                 juce::String (options.families) + R"(, "productsPerFamily": )" +
                                 juce::String (options.productsPerFamily) +
                                 R"(, "filesPerProduct": 1, "fileSize": 16, "installers": false, "pictures": false}})");

    const auto output = work.getChildFile ("generated");
    if (const auto error = Talmo::Bench::runCatalogueGenerator (description, output, 600000); error.isNotEmpty())
    {
        std::printf ("%s\n", error.toRawUTF8());
        std::exit (1);
    }

    juce::MemoryBlock catalogue;
    output.getChildFile ("catalogue.json").loadFileAsData (catalogue);
    return catalogue;
}

} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // Every folder the manager touches lies in a throw-away root.
    const Talmo::Test::TestSandbox sandbox;
    const auto catalogue = generateCatalogue (sandbox.getRoot(), options);

    Talmo::ServerLogin login (Talmo::getApplicationDataFolder(), "nimbra", "https://127.0.0.1:1");
    Talmo::JsonFile settings (Talmo::getApplicationDataFolder().getChildFile ("settings.json"));
    double fastestMs = 1.0e300;
    juce::int64 peakOverBaseline = 0;
    size_t products = 0, families = 0;

    {
        ProductManager manager (login, settings);
        Talmo::ApplicationHooks::setShowToast ([] (const juce::String&, const juce::String&, const juce::String&) {});

        for (int round = 0; round < options.rounds; ++round)
        {
            manager.reset();
            manager.stopAllJobs();

            Talmo::DownloadManager::DownloadResult result;
            result.ok = true;
            result.httpStatus = 200;
            result.data = catalogue;

            const auto baseline = memoryFigure ("VmRSS:");
            resetPeakMemory();
            const auto start = std::chrono::steady_clock::now();
            manager.loadCatalogue (std::move (result));
            const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start);

            fastestMs = std::min (fastestMs, elapsed.count());
            peakOverBaseline = std::max (peakOverBaseline, memoryFigure ("VmHWM:") - baseline);
            products = manager.getProductIds().size();
            families = manager.getFamilies().size();
            std::printf ("round %d: %.1f ms, %zu families, %zu products\n", round + 1, elapsed.count(), families,
                         products);
        }
        manager.reset();
        manager.stopAllJobs();
    }

    std::printf ("catalogue load ms %.1f peak memory %.1f MiB\n", fastestMs,
                 (double) peakOverBaseline / (1024.0 * 1024.0));
    return products == (size_t) (options.families * options.productsPerFamily) ? 0 : 1;
}
