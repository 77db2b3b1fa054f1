/*
 * Installs minidump handling for this process and, on a later run, uploads the dumps of this
 * version. uploadCrashes arms the timer, and timerCallback starts the thread. run then walks the
 * dumps from findCrashDumps, zips each into the user's temporary folder, and posts it to the
 * upload URL, stopping at the first failure. The result is posted to the message thread.
 * requestLock guards currentRequest so that the destructor, on another thread, can cancel a
 * request in flight.
 */
#include "core/CrashReporter.h"

#include "core/CurlInputStream.h"
#include "core/Logging.h"
#include "core/NumberedSibling.h"
#include "core/platform/ExclusiveFile.h"
#include "core/platform/FileTimes.h"
#include "core/platform/MinidumpReader.h"
#include "core/platform/MinidumpWriter.h"
#include "core/platform/SpecialFolders.h"

namespace Talmo
{
namespace
{
juce::File numberedFile (const juce::File& folder, const juce::String& base, const juce::String& extension, int number)
{
    // Number 1 gives "base.zip"; number 3 gives "base (3).zip".
    return folder.getChildFile (base + (number > 1 ? " (" + juce::String (number) + ")" : juce::String()) + extension);
}

// The zip goes to this user's private temporary folder under a name nobody else holds: a name already taken (by
// anything, a planted link included) is never opened, the next number is tried instead.
juce::File createZipFileFor (const juce::File& dump)
{
    const auto folder = getSpecialFolder (SpecialFolder::temp);
    for (int number = 1; number < 10000; ++number)
    {
        const auto candidate = numberedFile (folder, dump.getFileNameWithoutExtension(), ".zip", number);
        if (createFileExclusively (candidate))
            return candidate;
        // If creating the file failed although nothing holds the name, the cause is not a clash,
        // so further numbers would not help. The search stops and returns an empty File.
        if (!candidate.exists() && !candidate.isSymbolicLink())
            break;
    }
    return {};
}

bool isSuccessReply (const juce::String& reply)
{
    // An empty reply from a failed request does not parse as an object, so it counts as failure.
    const auto json = juce::JSON::parse (reply);
    return json.isObject() && json.getProperty ("status", {}).toString() == "success";
}
} // namespace

CrashReporter::CrashReporter() : juce::Thread ("CrashReporter")
{
    // The weak reference lets callbacks queued by run tell whether the reporter has been destroyed
    // meanwhile.
    self = this;
}

CrashReporter::~CrashReporter()
{
    // The timer is stopped first, so a pending delay cannot start the thread while it is being
    // torn down.
    stopTimer();
    signalThreadShouldExit();
    {
        // A request waiting on the network would hold up the stop; ended here, the run sees the exit flag at once.
        const juce::ScopedLock lock (requestLock);
        if (currentRequest != nullptr)
            currentRequest->cancel();
    }
    // Waits up to five seconds for run to return.
    stopThread (5000);
}

juce::File CrashReporter::chooseDumpFile (const juce::File& folder, const juce::String& productName,
                                          const juce::String& version, juce::Time day)
{
    const auto base = productName + " " + version + " " + day.formatted ("%Y-%m-%d");
    return getNumberedSibling (folder.getChildFile (base + ".dmp"));
}

bool CrashReporter::install (const juce::String& newProductId, const juce::String& newProductName,
                             const juce::String& newVersion, const juce::File& dumpFolder, int newUserId,
                             const juce::String& newUploadUrl)
{
    productId = newProductId;
    productName = newProductName;
    version = newVersion;
    userId = newUserId;
    uploadUrl = newUploadUrl;
    // The folder joins the search list before the empty-path check, so it is searched even when
    // install returns false.
    dumpFolders.add (dumpFolder);

    if (dumpFolder.getFullPathName().isEmpty())
        return false;

    dumpFolder.createDirectory();
    const auto dumpFile = chooseDumpFile (dumpFolder, productName, version, juce::Time::getCurrentTime());
    if (!MinidumpWriter::install (dumpFile, version))
    {
        Logging::logMessage ("Crash dump path too long: " + dumpFile.getFullPathName(), Logging::LogLevel::error);
        return false;
    }
    return true;
}

void CrashReporter::prepareThread()
{
    MinidumpWriter::prepareThread();
}

void CrashReporter::uploadCrashes (int delayMs, juce::int64 newLastUpload,
                                   std::function<void (bool, juce::int64)> newOnFinished)
{
    lastUpload = newLastUpload;
    onFinished = std::move (newOnFinished);
    // A second call before the delay ends restarts the timer and replaces the callback and
    // lastUpload.
    startTimer (delayMs);
}

void CrashReporter::timerCallback()
{
    // Stopping the timer makes each uploadCrashes start at most one run.
    stopTimer();
    startThread (juce::Thread::Priority::low);
}

juce::StringArray CrashReporter::findCrashDumps() const
{
    juce::StringArray dumps;
    for (const auto& folder : dumpFolders)
    {
        // Only .dmp files directly in each folder are considered. Each is read whole into memory
        // and kept only when its module list names this version.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.dmp", juce::File::findFiles))
        {
            juce::MemoryBlock data;
            if (MinidumpReader::readDumpFile (entry.getFile(), data) &&
                MinidumpReader::hasModuleVersion (data.getData(), data.getSize(), version))
                dumps.add (entry.getFile().getFullPathName());
        }
    }
    return dumps;
}

bool CrashReporter::uploadCrashDump (const juce::String& path)
{
    // Without a user id nothing is sent. The false return counts as a failure and ends the run.
    if (userId == 0)
        return false;

    Logging::logMessage ("Uploading crash log: " + path, Logging::LogLevel::info);
    const juce::File dump (path);
    const auto zip = createZipFileFor (dump);
    if (zip == juce::File())
    {
        // No candidate was kept, so the name logged is the first one tried.
        Logging::logMessage ("Could not create temp file: " + numberedFile (getSpecialFolder (SpecialFolder::temp),
                                                                            dump.getFileNameWithoutExtension(), ".zip",
                                                                            1)
                                                                  .getFullPathName(),
                             Logging::LogLevel::error);
        return false;
    }

    {
        juce::FileOutputStream out (zip, 16384);
        if (!out.openedOk())
        {
            Logging::logMessage ("Could not create temp file: " + zip.getFullPathName(), Logging::LogLevel::error);
            zip.deleteFile();
            return false;
        }
        juce::ZipFile::Builder builder;
        // Compression level 9, stored under the dump's own file name.
        builder.addFile (dump, 9, dump.getFileName());
        const bool written = builder.writeToStream (out, nullptr);
        out.flush();
        // Both the builder's result and the stream's status after the flush are checked, since a
        // failed write may show only in the status.
        if (!written || out.getStatus().failed())
        {
            Logging::logMessage ("Could not write to temp file: " + zip.getFullPathName(), Logging::LogLevel::error);
            zip.deleteFile();
            return false;
        }
    }

    const auto url = juce::URL (uploadUrl)
                         .withParameter ("product", productId)
                         .withParameter ("platform", "linux")
                         .withParameter ("version", version)
                         .withParameter ("userID", juce::String (userId));
    juce::String reply;
    {
        CurlInputStream request (url, true);
        request.withConnectionTimeout (5000).withFileToUpload ("files", zip, "application/zip");
        {
            const juce::ScopedLock lock (requestLock);
            // The request is registered before the exit check below. If the destructor signals
            // first, connect is skipped; if it signals later, it can cancel this request.
            currentRequest = &request;
        }
        if (!threadShouldExit() && request.connect (nullptr))
            reply = request.readEntireStreamAsString();
        // The request is cleared under the lock before it goes out of scope, so the destructor
        // never cancels a destroyed stream.
        const juce::ScopedLock lock (requestLock);
        currentRequest = nullptr;
    }

    // The zip is removed whether or not the upload worked.
    zip.deleteFile();
    return isSuccessReply (reply);
}

void CrashReporter::run()
{
    prepareThread();
    const auto dumps = findCrashDumps();
    // With nothing sent, the reported value stays at the lastUpload that was given.
    auto newest = lastUpload;
    bool ok = true;
    for (const auto& path : dumps)
    {
        if (threadShouldExit())
            break;
        const auto created = getCreationTime (juce::File (path)).toMilliseconds();
        // Dumps created at or before the last upload time are skipped.
        if (created <= lastUpload)
            continue;
        if (!uploadCrashDump (path))
        {
            ok = false;
            break;
        }
        newest = juce::jmax (newest, created);
    }

    // After an exit request no callback is posted, so a stopped run reports nothing.
    if (threadShouldExit())
        return;

    // The owner of the callback may be gone by the time the message thread gets to it (its settings with it).
    juce::MessageManager::callAsync (
        [weak = self, callback = onFinished, ok, newest]
        {
            if (weak != nullptr && callback != nullptr)
                callback (ok, newest);
        });
}

} // namespace Talmo
