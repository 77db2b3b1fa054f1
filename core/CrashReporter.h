#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace Talmo
{

class CurlInputStream;

/** Leaves a minidump behind when the process crashes, and on a later start uploads the dumps of the running version
    to the service, each zipped and sent as a form from a thread of its own. The outcome of an upload run reaches
    onFinished on the message thread, unless the reporter is gone by then. */
class CrashReporter : public juce::Thread, public juce::Timer
{
public:
    CrashReporter();
    /** Stops a pending or running upload run; its outcome is then never reported. */
    ~CrashReporter() override;

    /** Stores the settings, adds dumpFolder to the folders searched, and (for a non-empty folder) makes the next
        free dump name in it the target of a crash of this process. False when no crash handling was installed. */
    bool install (const juce::String& productId, const juce::String& productName, const juce::String& version,
                  const juce::File& dumpFolder, int userId, const juce::String& uploadUrl);

    /** Call once at the start of every thread the program starts (the run of each juce::Thread subclass, each thread
        pool job, each std::thread), before its real work: it gives the thread its own alternate signal stack, so that
        a stack overflow there still leaves a dump. Cheap after the first call on a thread. Code in core/platform
        calls MinidumpWriter::prepareThread, which is the same. */
    static void prepareThread();

    /** After delayMs, uploads every dump of this version created after lastUpload (milliseconds since 1970) and
        reports (all went well, creation time of the newest dump sent or lastUpload). */
    void uploadCrashes (int delayMs, juce::int64 lastUpload, std::function<void (bool, juce::int64)> onFinished);

    /** Paths of the dumps in dumpFolders whose module list holds a module of this version. */
    juce::StringArray findCrashDumps() const;

    /** Zips one dump and sends it; true when the service answered with status "success". */
    bool uploadCrashDump (const juce::String& path);

    /** The dump file name for a start on the given day: the first free one of "<product> <version> YYYY-MM-DD.dmp",
        then the same with " (2)", " (3)"... */
    static juce::File chooseDumpFile (const juce::File& folder, const juce::String& productName,
                                      const juce::String& version, juce::Time day);

    void run() override;
    void timerCallback() override;

    std::function<void (bool ok, juce::int64 newest)> onFinished;
    juce::int64 lastUpload = 0;
    juce::String productId;
    juce::String productName;
    juce::String version;
    juce::String uploadUrl;
    int userId = 0;
    juce::Array<juce::File> dumpFolders;

private:
    juce::CriticalSection requestLock;
    CurlInputStream* currentRequest = nullptr;
    juce::WeakReference<CrashReporter> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CrashReporter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrashReporter)
};

} // namespace Talmo
