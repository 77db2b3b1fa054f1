/*
 * Copying and moving of product records and their file entries, plus the throttle for progress
 * notices. The counters that worker threads write are atomics, so these copies and moves read each
 * one with load() into the target's own atomic. A moved-from record ends up with empty texts,
 * lists and images.
 */
#include "products/ProductInstance.h"

namespace product
{

// The suffix test ignores case, so "Setup.EXE" counts as an installer and "setup.exe.txt" does
// not.
bool Filesystem::isInstaller (const juce::String& fileName)
{
    return fileName.endsWithIgnoreCase (".exe");
}

// Atomics cannot be copied, so this hand-written copy reads their current values instead; the self
// check skips that work on self-assignment.
Filesystem::File& Filesystem::File::operator= (const File& other)
{
    if (this != &other)
    {
        name = other.name;
        size = other.size;
        sizeOnDisk = other.sizeOnDisk.load();
        crc32c = other.crc32c;
        modificationTime = other.modificationTime;
        verified = other.verified;
        bytesDownloaded = other.bytesDownloaded.load();
        batch = other.batch;
    }
    return *this;
}

Instance::Instance() = default;

// Delegating to the default constructor first binds taskProgress and iconsReady to this record's
// own members before the move assignment copies values in.
Instance::Instance (Instance&& other) noexcept : Instance()
{
    *this = std::move (other);
}

Instance& Instance::operator= (Instance&& other) noexcept
{
    if (this == &other)
        return *this;

    // Atomics are read from the source but not reset, so the source keeps its numbers and flags.
    status = other.status.load();
    activity = other.activity.load();
    fileFraction = other.fileFraction.load();
    completion = other.completion.load();
    verifyProgress = other.verifyProgress.load();
    visible = other.visible;
    lastProgressNotify = other.lastProgressNotify;
    id = other.id;
    family = std::move (other.family);
    category = std::move (other.category);
    displayName = std::move (other.displayName);
    version = std::move (other.version);
    minWin = std::move (other.minWin);
    inDevelopment = other.inDevelopment;
    free = other.free;
    logo = std::move (other.logo);
    primaryColour = other.primaryColour;
    lastModification = std::move (other.lastModification);
    paymentDate = std::move (other.paymentDate);
    releaseDate = std::move (other.releaseDate);
    nimbraLogo = std::move (other.nimbraLogo);
    nimbraScreenshot = std::move (other.nimbraScreenshot);
    nimbraDescription = std::move (other.nimbraDescription);
    requirements = std::move (other.requirements);
    parents = std::move (other.parents);
    files = std::move (other.files);
    totalLength = other.totalLength;
    fileListBusy = other.fileListBusy.load();
    urls = std::move (other.urls);
    detailsRequested = other.detailsRequested;
    imagesLoaded = other.imagesLoaded;
    iconRequested = other.iconRequested;

    // Moved-from std containers are only "valid but unspecified"; the record promises an empty source.
    other.family.clear();
    other.category.clear();
    other.displayName.clear();
    other.version.clear();
    other.minWin.clear();
    other.logo.clear();
    other.lastModification.clear();
    other.paymentDate.clear();
    other.releaseDate.clear();
    other.nimbraLogo.clear();
    other.nimbraScreenshot.clear();
    other.nimbraDescription.clear();
    other.requirements.clear();
    other.parents.clear();
    other.files.clear();
    other.urls.clear();

    // A std::array of images is moved one element at a time, and each source slot is reset to a
    // null juce::Image.
    for (size_t i = 0; i < images.size(); ++i)
    {
        images[i] = std::move (other.images[i]);
        other.images[i] = juce::Image();
    }
    return *this;
}

bool Instance::takeProgressStep (double fraction, double shown)
{
    const auto now = juce::Time::getCurrentTime();
    // For example, fraction 0.6 against shown 0.5 only 30 ms after the last notice gives false. A
    // step of 0.0005 always gives false, and any fraction of 0.999 or more always gives true.
    if (fraction < 0.999 && (fraction - shown < 0.001 || (now - lastProgressNotify).inMilliseconds() < 50))
        return false;
    // The time is noted only when a notice is due, so any skipped steps still count towards the 50
    // ms gap.
    lastProgressNotify = now;
    return true;
}

} // namespace product
