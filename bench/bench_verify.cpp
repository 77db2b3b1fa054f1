// Deep verification of a generated library of about 2 GiB (files from 4 KiB to 256 MiB) against `cat` of the same
// files to /dev/null, both with a warm page cache, in the same run; and the quick verification of a library of
// 100,000 small files.
//
//   bench_verify [--size-mib N] [--small-files N] [--rounds R]
//
// The libraries come from the stand-in's sample-catalogue generator (tools/standin/generate-catalogue): its blobs
// are linked into place under the names of the product's file list. Ends with the line "verify ratio R": the
// fastest deep verification over the fastest `cat`.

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
#include <unistd.h>

namespace
{
using Talmo::Bench::secondsSince;

// Defaults: 2048 MiB of large files, 100,000 small files and 3 timed rounds; each can be set on
// the command line.
struct Options
{
    int sizeMiB = 2048;
    int smallFiles = 100000;
    int rounds = 3;
};

Options parse (int argc, char** argv)
{
    Options options;
    Talmo::Bench::parseOptions (
        argc, argv,
        {{"--size-mib", &options.sizeMiB}, {"--small-files", &options.smallFiles}, {"--rounds", &options.rounds}});
    return options;
}

// Set in main to the sandbox root, so that fail can remove what the run generated before it exits.
juce::File workFolder;

// std::exit skips the destructors of main's locals, the sandbox among them, so the work folder is
// removed here before exiting with status 1.
void fail (const juce::String& text)
{
    std::printf ("%s\n", text.toRawUTF8());
    workFolder.deleteRecursively();
    std::exit (1);
}

/** Files of every size from 4 KiB up to 256 MiB, doubling, over and over until the total is reached. */
juce::var largeFiles (juce::int64 totalBytes)
{
    juce::Array<juce::var> files;
    juce::int64 total = 0;
    for (int index = 0; total < totalBytes; ++index)
    {
        // The shift cycles through 17 sizes, 4 KiB up to 256 MiB, and one cycle totals 512 MiB
        // less 4 KiB; the last file is cut to what remains. For 2048 MiB: 68 files make four
        // cycles, leaving 16 KiB, which index 68 (4 KiB), index 69 (8 KiB) and index 70 (trimmed
        // from 16 KiB to 4 KiB) fill, so there are 71 files.
        const auto size = std::min ((juce::int64) 4096 << (index % 17), totalBytes - total);
        auto* file = new juce::DynamicObject();
        file->setProperty ("name", "Samples/f" + juce::String (index).paddedLeft ('0', 4) + ".bin");
        file->setProperty ("size", size);
        file->setProperty ("mtime", juce::var());
        files.add (juce::var (file));
        total += size;
    }
    return files;
}

juce::var productOf (int id, const juce::String& name, const juce::var& files)
{
    auto* product = new juce::DynamicObject();
    product->setProperty ("id", id);
    product->setProperty ("name", name);
    product->setProperty ("installer", false);
    product->setProperty ("pictures", false);
    product->setProperty ("files", files);
    return product;
}

/** Generates the two products into `output`: id 1 with the large files, id 2 with the small ones. */
void generate (const juce::File& work, const juce::File& output, const Options& options)
{
    juce::Array<juce::var> small;
    for (int i = 0; i < options.smallFiles; ++i)
    {
        auto* file = new juce::DynamicObject();
        // Small files of 512 bytes go 1000 to a folder, e.g. with the defaults: Small/0/s0.bin up
        // to Small/99/s99999.bin.
        file->setProperty ("name", "Small/" + juce::String (i / 1000) + "/s" + juce::String (i) + ".bin");
        file->setProperty ("size", 512);
        file->setProperty ("mtime", juce::var());
        small.add (juce::var (file));
    }

    auto* family = new juce::DynamicObject();
    family->setProperty ("name", "Bench");
    family->setProperty (
        "products", juce::Array<juce::var> ({productOf (1, "Large", largeFiles ((juce::int64) options.sizeMiB << 20)),
                                             productOf (2, "Small", small)}));
    auto* description = new juce::DynamicObject();
    description->setProperty ("seed", 7);
    description->setProperty ("families", juce::Array<juce::var> ({juce::var (family)}));

    const auto descriptionFile = work.getChildFile ("description.json");
    descriptionFile.replaceWithText (juce::JSON::toString (juce::var (description), true));

    // A non-empty error text from the generator ends the run through fail.
    if (const auto error = Talmo::Bench::runCatalogueGenerator (descriptionFile, output, 1800000); error.isNotEmpty())
        fail (error);
}

/** Links every file of the list into the library from the generator's blobs; answers the paths. */
juce::StringArray layOut (ProductManager& manager, const juce::var& list, const juce::File& blobs)
{
    juce::StringArray paths;
    // Each entry names its file under "NAME", and its blob is the file in blobs named by the
    // entry's "CRC32C" value in decimal.
    for (const auto& entry : *list["files"].getArray())
    {
        const auto target = manager.resolveServicePath (entry["NAME"].toString(), "bench");
        const auto blob = blobs.getChildFile (juce::String ((juce::int64) entry["CRC32C"]));
        target.getParentDirectory().createDirectory();
        // A hard link puts even the largest files in place without copying their bytes; only when
        // the link fails is the blob copied, and only when both fail does the run end.
        if (::link (blob.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0 &&
            !blob.copyFileTo (target))
            fail ("cannot lay out " + target.getFullPathName());
        paths.add (target.getFullPathName());
    }
    return paths;
}

double catSeconds (const juce::File& listFile)
{
    const auto start = std::chrono::steady_clock::now();
    // xargs splits the list at newlines only, so paths with spaces stay whole; cat's output goes
    // to /dev/null, so only the reading is timed.
    const auto command = "xargs -d '\\n' -a '" + listFile.getFullPathName() + "' cat > /dev/null";
    if (std::system (command.toRawUTF8()) != 0)
        fail ("cat failed");
    return secondsSince (start);
}

} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    // Kept alive for the rest of main, around every use of JUCE's message and event classes below.
    juce::ScopedJuceInitialiser_GUI juce;

    const Talmo::Test::TestSandbox sandbox;
    const auto& root = sandbox.getRoot();
    workFolder = root;

    const auto generated = root.getChildFile ("generated");
    std::printf ("generating %d MiB and %d small files...\n", options.sizeMiB, options.smallFiles);
    std::fflush (stdout);
    generate (root, generated, options);

    Talmo::ServerLogin login (Talmo::getApplicationDataFolder(), "nimbra", "https://127.0.0.1:1");
    Talmo::JsonFile settings (Talmo::getApplicationDataFolder().getChildFile ("settings.json"));
    // Each best time starts far above any real one, so the first round's time always replaces it.
    double bestOurs = 1.0e300, bestCat = 1.0e300, bestQuick = 1.0e300;
    juce::int64 largeBytes = 0;

    {
        // The inner scope ends the manager before the results are printed.
        ProductManager manager (login, settings);
        // Toasts the manager raises during the run go nowhere.
        Talmo::ApplicationHooks::setShowToast ([] (const juce::String&, const juce::String&, const juce::String&) {});
        manager.setLibraryFolder ("Bench", root.getChildFile ("library"), false);

        // Both products are registered first, since getProduct below looks them up by id.
        for (int id : {1, 2})
        {
            product::Instance record;
            record.id = id;
            record.family = "Bench";
            record.displayName = id == 1 ? "Large" : "Small";
            manager.addProduct (std::move (record));
        }

        juce::StringArray largePaths;
        for (int id : {1, 2})
        {
            const auto list = juce::JSON::parse (generated.getChildFile ("lists/" + juce::String (id) + ".json"));
            // A missing or unreadable list leaves no "files" array, and the run stops here.
            if (list["files"].getArray() == nullptr)
                fail ("no file list for product " + juce::String (id));
            manager.parseFileList (manager.getProduct (id), list);
            const auto paths = layOut (manager, list, generated.getChildFile ("blobs"));
            if (id == 1)
                largePaths = paths;
        }

        auto& large = manager.getProduct (1);
        auto& small = manager.getProduct (2);
        // The total comes from the sizes parsed from the list, and the MiB figures printed at the
        // end are worked out from it.
        for (const auto& file : large.files)
            largeBytes += file.size;

        const auto listFile = root.getChildFile ("large-files.txt");
        // Plain text, no byte-order mark and "\n" line endings, so that xargs splitting at
        // newlines gets exactly the paths.
        listFile.replaceWithText (largePaths.joinIntoString ("\n"), false, false, "\n");

        catSeconds (listFile); // warms the page cache
        for (int round = 0; round < options.rounds; ++round)
        {
            // cat and the deep verification take turns within each round, so both run against the
            // same warm cache.
            bestCat = std::min (bestCat, catSeconds (listFile));

            const auto start = std::chrono::steady_clock::now();
            // The second argument picks the deep verification here; the quick runs below pass
            // false.
            const auto result = manager.verifyFiles (large, true, true, {});
            bestOurs = std::min (bestOurs, secondsSince (start));
            // A round with any file not good, or any broken, stops the run, so every time kept
            // covers a full, clean verification.
            if (result.filesGood != (int) large.files.size() || result.filesBroken != 0)
                fail ("the deep verification found broken files");
        }

        manager.verifyFiles (small, false, true, {}); // warms the file attributes
        for (int round = 0; round < options.rounds; ++round)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto result = manager.verifyFiles (small, false, true, {});
            bestQuick = std::min (bestQuick, secondsSince (start));
            // Only the count of good files is checked in the quick rounds.
            if (result.filesGood != (int) small.files.size())
                fail ("the quick verification found broken files");
        }
    }

    const double mib = (double) largeBytes / (1024.0 * 1024.0);
    std::printf ("deep verify %.0f MiB: ours %.3f s (%.0f MiB/s), cat %.3f s (%.0f MiB/s)\n", mib, bestOurs,
                 mib / bestOurs, bestCat, mib / bestCat);
    std::printf ("quick verify of %d small files ms %.1f\n", options.smallFiles, bestQuick * 1000.0);
    // A ratio below 1 means the deep verification beat cat: ours 1.2 s against cat 1.0 s prints
    // 1.200.
    std::printf ("verify ratio %.3f\n", bestOurs / bestCat);
    return 0;
}
