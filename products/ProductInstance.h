#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace product
{

/** Installation state of a product; persisted between runs. A download starts only from notInstalled or outdated. */
enum Status : int
{
    unknown = 0,
    notAvailable = 1,
    notInstalled = 2,
    installed = 3,
    outdated = 4,
    incompatible = 5
};

/** What the product manager is doing with a product right now; never persisted. */
enum Activity : int
{
    idle = 0,
    queued = 1,
    downloading = 2,
    verifying = 3,
    uninstalling = 4
};

namespace Filesystem
{
/** True for the file of a list that is the plug-in's installer: it stands for the plug-in it installs. */
bool isInstaller (const juce::String& fileName);

/** One file of a product's file list. The counters that download and verification threads write while the screens
    read them are atomics; copying takes a snapshot of them. */
struct File
{
    File() = default;
    File (const File& other) { *this = other; }
    File& operator= (const File& other);

    bool isInstaller() const { return Filesystem::isInstaller (juce::String::fromUTF8 (name.c_str())); }

    std::string name;
    juce::int64 size = 0;
    std::atomic<juce::int64> sizeOnDisk{0};
    juce::int64 crc32c = 0;
    juce::Time modificationTime;
    bool verified = false;
    std::atomic<juce::int64> bytesDownloaded{0};
    int batch = 0;
};
} // namespace Filesystem

/** One product of the signed-in user's catalogue. Records are moved, never copied: the catalogue loader fills one
    and moves it into the product table, where it stays put until the next reset.

    Worker threads write the display values (status, activity, the three fractions) while the screens read them,
    so those are atomics. */
struct Instance
{
    Instance();
    Instance (Instance&& other) noexcept;
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** Moves texts, lists, the address map and the images (the source is left empty), copies numbers and flags. */
    Instance& operator= (Instance&& other) noexcept;

    bool isIdle() const { return activity.load() == idle; }

    /** True when progress that the listeners last saw at `shown` and is now at `fraction` is worth telling them:
        the end at once, else a step of a thousandth at least, 50 ms after the last; the time is noted then. */
    bool takeProgressStep (double fraction, double shown);

    std::atomic<int> status{unknown};
    std::atomic<int> activity{idle};
    std::atomic<double> fileFraction{0.0};
    std::atomic<double> completion{0.0};
    std::atomic<double> verifyProgress{0.0};
    /** The screens' name for verifyProgress: the progress of the running verification or uninstall. */
    std::atomic<double>& taskProgress = verifyProgress;
    bool visible = true;
    juce::Time lastProgressNotify;
    int id = 0;
    std::string family;
    std::string category;
    juce::String displayName;
    std::string version;
    std::string minWin;
    bool inDevelopment = false;
    bool free = false;
    std::string logo;
    juce::Colour primaryColour;
    std::string lastModification;
    std::string paymentDate;
    std::string releaseDate;
    std::string nimbraLogo;
    std::string nimbraScreenshot;
    std::string nimbraDescription;
    std::vector<int> requirements;
    std::vector<int> parents;
    std::vector<Filesystem::File> files;
    juce::int64 totalLength = 0;
    std::atomic<bool> fileListBusy{false};
    std::unordered_map<int, std::string> urls;
    bool detailsRequested = false;
    bool imagesLoaded = false;
    /** Set by the screens once the product's picture requests are out; cleared when a picture arrives. */
    bool iconRequested = false;
    /** The screens' name for imagesLoaded. */
    bool& iconsReady = imagesLoaded;
    std::array<juce::Image, 6> images;
};

} // namespace product
