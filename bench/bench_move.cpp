// Moves a generated library (2,000 files, 1 GiB by default) to another folder through the product manager's content
// folder move, and copies the same tree with "cp -a" in the same run, so that both meet the same disk and cache.
//
//   bench_move [--files N] [--file-kib K]
//
// Ends with the line "move ratio R": the move's time over the copy's (the target is 1.3 or less).

#include "BenchSupport.h"
#include "core/ApplicationDataFolder.h"
#include "core/JsonFile.h"
#include "core/ServerLogin.h"
#include "products/ProductManager.h"
#include "support/TestSandbox.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using Talmo::Bench::secondsSince;

struct Options
{
    int files = 2000;
    int fileKiB = 512;
};

Options parse (int argc, char** argv)
{
    Options options;
    Talmo::Bench::parseOptions (argc, argv, {{"--files", &options.files}, {"--file-kib", &options.fileKiB}});
    return options;
}

bool writeLibrary (const juce::File& folder, const Options& options)
{
    std::vector<juce::uint64> words ((size_t) options.fileKiB * 1024 / sizeof (juce::uint64));
    for (int i = 0; i < options.files; ++i)
    {
        juce::uint64 state = 0x9e3779b97f4a7c15ull * (juce::uint64) (i + 1);
        for (auto& word : words)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const auto file = folder.getChildFile ("Folder " + juce::String (i % 20) + "/f" + juce::String (i) + ".bin");
        file.getParentDirectory().createDirectory();
        if (!file.replaceWithData (words.data(), words.size() * sizeof (juce::uint64)))
            return false;
    }
    return true;
}

struct MoveWatch : public ProductManager::Listener
{
    void taskStateChanged (Task, State state, float) override { finished = finished || state == State::finished; }
    void errorOccurred (const juce::String& text) override { error = text; }
    bool finished = false;
    juce::String error;
};
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    const Talmo::Test::TestSandbox sandbox;
    const auto& root = sandbox.getRoot();

    const auto source = root.getChildFile ("library/Alpha");
    std::printf ("writing %d files of %d KiB\n", options.files, options.fileKiB);
    if (!writeLibrary (source, options))
    {
        std::printf ("could not write the library in %s\n", root.getFullPathName().toRawUTF8());
        return 1;
    }

    // cp -a of the same tree, from the same warm cache. Each timed step starts with nothing left to write back, so
    // that neither pays for the other's (or the generator's) pending writes.
    ::sync();
    const auto copyTarget = root.getChildFile ("copied");
    const auto copyStart = std::chrono::steady_clock::now();
    const auto command = "cp -a " + source.getFullPathName().quoted ('\'') + " " +
                         copyTarget.getFullPathName().quoted ('\'');
    if (std::system (command.toRawUTF8()) != 0)
    {
        std::printf ("cp -a failed\n");
        return 1;
    }
    const auto copySeconds = secondsSince (copyStart);
    copyTarget.deleteRecursively();

    double moveSeconds = 0.0;
    juce::String error;
    {
        Talmo::ServerLogin login (Talmo::getApplicationDataFolder(), "nimbra", "https://127.0.0.1:1");
        Talmo::JsonFile settings (Talmo::getApplicationDataFolder().getChildFile ("settings.json"));
        {
            Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Alpha"));
            familySettings.set ("/library_folder", source.getFullPathName());
            familySettings.save();
        }
        ProductManager manager (login, settings);
        manager.addFamily ("Alpha");
        MoveWatch watch;
        manager.addListener (&watch);

        const auto destination = root.getChildFile ("moved/Alpha");
        destination.createDirectory();
        ::sync();
        const auto moveStart = std::chrono::steady_clock::now();
        manager.moveContentFolder ("Alpha", destination);
        while (!watch.finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        moveSeconds = secondsSince (moveStart);
        error = watch.error;
        manager.removeListener (&watch);
    }

    if (error.isNotEmpty())
    {
        std::printf ("move failed: %s\n", error.toRawUTF8());
        return 1;
    }

    std::printf ("cp -a s %.3f\nmove s %.3f\n", copySeconds, moveSeconds);
    std::printf ("move ratio %.2f\n", moveSeconds / std::max (copySeconds, 1e-6));
    return 0;
}
