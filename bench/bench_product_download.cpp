// Downloads one generated product (by default 16 files of 64 MiB) through the product manager's real road:
// ProductManager::download, the download job, every file checked by size and CRC-32C and renamed into place. The
// file list comes from the stand-in service, the file contents from nghttpd over TLS HTTP/2. In the same run the
// curl command line fetches the same addresses into files with 8 parallel transfers.
//
//   bench_product_download [--files N] [--size-mib S] [--rounds R]
//
// Ends with the line "throughput ratio R peak memory M MiB": R is our throughput over curl's (best round each),
// M the peak resident memory of our download over the resident memory just before it.

#include "BenchSupport.h"
#include "core/ApplicationDataFolder.h"
#include "core/CurlManager.h"
#include "core/JsonFile.h"
#include "core/ServerLogin.h"
#include "products/ApplicationHooks.h"
#include "products/ProductManager.h"
#include "support/NghttpdServer.h"
#include "support/StandinService.h"
#include "support/TestSandbox.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{
using Talmo::Bench::memoryFigure;
using Talmo::Bench::resetPeakMemory;
using Talmo::Bench::secondsSince;
using Talmo::Test::runMessageLoopUntil;

// This id names the product in the generated catalogue, picks out its file list and is part of the
// flash:finished: and flash:cancel: messages that each round waits for.
constexpr int productId = 7001;

// The defaults fetch 16 files of 64 MiB, 1 GiB per round, over 2 rounds; parseOptions overrides
// them from the command-line flags.
struct Options
{
    int files = 16;
    int sizeMiB = 64;
    int rounds = 2;
};

Options parse (int argc, char** argv)
{
    Options options;
    Talmo::Bench::parseOptions (
        argc, argv, {{"--files", &options.files}, {"--size-mib", &options.sizeMiB}, {"--rounds", &options.rounds}});
    return options;
}

// Keeps every broadcast message. main polls this list for data_loaded and for the finish or cancel
// message, and clears it before each round.
struct ActionRecorder : public juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

// Times the curl command line fetching every address into f0, f1 and so on, with up to 8 parallel
// HTTP/2 transfers, trusting only caFile. The sync before the clock starts keeps earlier writes
// out of the timed span.
double fetchWithCurlCommand (const juce::StringArray& addresses, const juce::File& caFile, const juce::File& target,
                             bool& ok)
{
    juce::StringArray command{
        "curl",     "--http2",      "--parallel", "--parallel-max", "8", "--cacert", caFile.getFullPathName(),
        "--silent", "--show-error", "--fail"};
    for (int i = 0; i < addresses.size(); ++i)
        command.addArray ({"-o", target.getChildFile ("f" + juce::String (i)).getFullPathName(), addresses[i]});

    ::sync();
    const auto start = std::chrono::steady_clock::now();
    juce::ChildProcess curl;
    // ok is true only if curl started, finished and exited with 0; --fail turns HTTP errors into a
    // nonzero exit, and -1 waits without a time limit.
    ok = curl.start (command, juce::ChildProcess::wantStdErr) && curl.waitForProcessToFinish (-1) &&
         curl.getExitCode() == 0;
    return secondsSince (start);
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // Every folder the manager touches lies in a throw-away root.
    const Talmo::Test::TestSandbox sandbox;
    const auto& root = sandbox.getRoot();

    auto& standin = Talmo::Test::StandinService::shared();
    const auto documents = root.getChildFile ("docs");
    documents.createDirectory();
    Talmo::Test::NghttpdServer blobs (documents, root.getChildFile ("tls"));

    if (!standin.isRunning() || !blobs.isRunning())
    {
        std::printf ("servers could not be started: %s\n", standin.getStartError().toRawUTF8());
        return 1;
    }

    // The file list names the blobs on nghttpd, which serves the generated catalogue's blob folder.
    const auto blobBase = blobs.baseUrl().trimCharactersAtEnd ("/");
    // The catalogue JSON is built by concatenation: one family with one product of fileCount files
    // of fileSize bytes. The shift is done in 64 bits, so 64 MiB becomes 67108864 without int
    // overflow. blobBase points the file URLs at nghttpd.
    const auto description = juce::String (R"({"seed": 11, "families": [{"name": "Bench", "products": [{"id": )") +
                             juce::String (productId) +
                             R"(, "name": "Bench", "category": "exp", "installer": false, "pictures": false,
        "fileCount": )" + juce::String (options.files) +
                             R"(, "fileSize": )" + juce::String ((juce::int64) options.sizeMiB << 20) +
                             R"(}]}], "blobBase": ")" + blobBase + "\"}";
    // A result that is not an object means the catalogue could not be generated.
    const auto generated = standin.loadCatalogue (description);
    if (!generated.isObject())
    {
        std::printf ("the catalogue could not be generated\n");
        return 1;
    }
    // Makes docs/blobs a symbolic link to the generated catalogue's blob folder, so nghttpd serves
    // the generated files at the blobBase addresses.
    juce::File (generated["folder"].toString())
        .getChildFile ("blobs")
        .createSymbolicLink (documents.getChildFile ("blobs"), true);

    juce::StringArray addresses;
    juce::int64 totalBytes = 0;
    // Collects the same addresses for curl and the sum of their SIZE fields; totalBytes is what
    // both clients' MB/s figures are computed from.
    for (const auto& file : *generated["products"][juce::Identifier (juce::String (productId))]["files"].getArray())
    {
        addresses.add (file["url"].toString());
        totalBytes += (juce::int64) file["SIZE"];
    }

    // One bundle trusts both servers' authorities.
    const auto bundle = root.getChildFile ("ca-bundle.pem");
    // One concatenated bundle covers both the StandinService and nghttpd for the manager's curl,
    // while the curl command line is given only nghttpd's CA.
    bundle.replaceWithText (standin.caFile().loadFileAsString() + "\n" + blobs.caFile().loadFileAsString());
    Talmo::CurlManager::setCertificateAuthorityFile (bundle);

    Talmo::ServerLogin login (Talmo::getApplicationDataFolder(), "nimbra", standin.baseUrl());
    Talmo::JsonFile settings (Talmo::getApplicationDataFolder().getChildFile ("settings.json"));
    const auto library = root.getChildFile ("Bench library");
    {
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Bench"));
        familySettings.set ("/library_folder", library.getFullPathName());
        familySettings.save();
    }

    bool signedIn = false;
    // The callback only signals that sign-in ended and ignores its result; success is judged
    // afterwards by lastError being empty, with a 30 s limit on the wait.
    login.loginWithCredentials ("bench@example.com", "secret", {},
                                [&] (Talmo::DownloadManager::DownloadResult) { signedIn = true; });
    if (!runMessageLoopUntil ([&] { return signedIn; }, 30000) || !login.lastError.empty())
    {
        std::printf ("sign-in failed\n");
        return 1;
    }

    double oursBest = 0, theirsBest = 0;
    juce::int64 peakMemory = 0;
    int exitCode = 0;

    {
        // The manager lives in this block, so it and its listener are gone before the CA setting
        // is cleared below.
        ActionRecorder actions;
        ProductManager manager (login, settings);
        // Toasts are replaced by a callback that does nothing.
        Talmo::ApplicationHooks::setShowToast ([] (const juce::String&, const juce::String&, const juce::String&) {});
        manager.addActionListener (&actions);
        // The products load asynchronously; main waits up to 60 s for data_loaded and then
        // requires the product to exist.
        manager.refreshProducts();
        if (!runMessageLoopUntil ([&] { return actions.messages.contains ("data_loaded"); }, 60000) ||
            !manager.hasProduct (productId))
        {
            std::printf ("the catalogue did not load\n");
            return 1;
        }

        std::printf ("bench_product_download: %d files of %d MiB, best of %d rounds\n", options.files, options.sizeMiB,
                     options.rounds);

        for (int round = 1; round <= options.rounds; ++round)
        {
            // Each round starts from an empty library with the product marked not installed, so it
            // downloads into an empty folder.
            library.deleteRecursively();
            library.createDirectory();
            manager.getProduct (productId).status = product::notInstalled;
            // Clearing the messages stops the previous round's finish message from ending this
            // round's wait at once.
            actions.messages.clear();

            ::sync();
            // The peak is reset after the baseline is read, so VmHWM afterwards minus this
            // baseline is the download's own peak over its starting memory.
            const auto baseline = memoryFigure ("VmRSS:");
            resetPeakMemory();
            const auto start = std::chrono::steady_clock::now();
            manager.download (productId, false);
            // Waits up to 600 s for a finish or cancel message. ok also requires the finish
            // message, so a cancel or a timeout marks the round FAILED.
            const auto ended = runMessageLoopUntil (
                [&]
                {
                    return actions.messages.contains ("flash:finished:" + juce::String (productId)) ||
                           actions.messages.contains ("flash:cancel:" + juce::String (productId));
                },
                600000);
            const auto ours = secondsSince (start);
            const auto peak = memoryFigure ("VmHWM:") - baseline;
            const bool ok = ended && actions.messages.contains ("flash:finished:" + juce::String (productId));

            // curl runs after our download in each round, into its own folder, which is deleted
            // afterwards.
            const auto curlTarget = root.getChildFile ("curl");
            curlTarget.deleteRecursively();
            curlTarget.createDirectory();
            bool curlOk = false;
            const auto theirs = fetchWithCurlCommand (addresses, blobs.caFile(), curlTarget, curlOk);
            curlTarget.deleteRecursively();

            // Bytes over seconds over 1e6 gives decimal MB/s: 1 GiB (1073741824 bytes) in 2 s
            // gives 536.9.
            const auto rate = [totalBytes] (double seconds) { return (double) totalBytes / seconds / 1.0e6; };
            std::printf ("round %d: ours %.1f MB/s (%.2f s%s), curl %.1f MB/s (%.2f s%s), peak memory %.1f MiB\n",
                         round, rate (ours), ours, ok ? "" : ", FAILED", rate (theirs), theirs,
                         curlOk ? "" : ", FAILED", (double) peak / (1 << 20));

            if (!ok || !curlOk)
                exitCode = 1;
            // The best rate and the largest peak are kept across rounds; a failed round still
            // counts toward them and only sets the exit code to 1.
            oursBest = std::max (oursBest, rate (ours));
            theirsBest = std::max (theirsBest, rate (theirs));
            peakMemory = std::max (peakMemory, peak);
        }

        manager.removeActionListener (&actions);
    }

    // Restores the default CA setting once the manager is gone.
    Talmo::CurlManager::setCertificateAuthorityFile ({});

    std::printf ("ours %.1f MB/s, curl command line %.1f MB/s\n", oursBest, theirsBest);
    // With no rounds both bests stay 0, and the guard prints a ratio of 0 rather than dividing by
    // zero.
    std::printf ("throughput ratio %.2f peak memory %.1f MiB\n", theirsBest > 0 ? oursBest / theirsBest : 0.0,
                 (double) peakMemory / (1 << 20));
    return exitCode;
}
