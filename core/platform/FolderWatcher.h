#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Talmo
{

/** Tells every part of the process when named files appear in a folder, through one inotify instance and one
    thread per folder: the user's inotify instances are few (128 by default) and shared with every other program.
    Where inotify cannot be had, or while the folder is missing, the folder is looked at every 50 ms instead.

    An appearance is a file of the name coming into existence: creating, or moving in, also over a file of that
    name that was there (the new file is another one). Opening or writing a file that is there is none.
*/
class FolderWatcher
{
public:
    /** Tells one file from another that later takes its name: device, inode and change time. */
    struct FileIdentity
    {
        bool present = false;
        juce::uint64 device = 0, inode = 0;
        juce::int64 changeSeconds = 0, changeNanoseconds = 0;

        bool operator== (const FileIdentity& other) const;
        bool operator!= (const FileIdentity& other) const { return !operator== (other); }

        static FileIdentity of (const juce::File& file);
    };

    /** Interest in one file name; ends with its destruction. */
    class Subscription
    {
    public:
        ~Subscription();

        /** Becomes readable when the file has appeared; for poll() next to other descriptors. */
        int getDescriptor() const { return descriptor; }

        /** True when the file has appeared since the last call; a file already there when the subscription began
            counts as having appeared then. */
        bool takeAppearances();

    private:
        friend class FolderWatcher;
        Subscription (std::shared_ptr<FolderWatcher> watcher, const juce::String& fileName, int descriptor);

        void notify();

        std::shared_ptr<FolderWatcher> watcher;
        const juce::String fileName;
        const int descriptor;
        FileIdentity identity; // of the file last seen under the name; guarded by the watcher's lock

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Subscription)
    };

    /** Watching is in place when this returns, so a file made afterwards is always reported. Null when the
        descriptor cannot be made. */
    static std::unique_ptr<Subscription> subscribe (const juce::File& file);

    ~FolderWatcher();

private:
    explicit FolderWatcher (const juce::File& folder);

    bool addWatch();
    void run();
    void handleEvents();
    void lookAtFolder(); // for the time without a working watch, and after a lost event queue
    void setPresent (Subscription& subscription, const FileIdentity& identity);

    static std::shared_ptr<FolderWatcher> forFolder (const juce::File& folder);

    const juce::File folder;
    int inotifyDescriptor = -1;
    int watchDescriptor = -1; // guarded by lock
    int stopDescriptor = -1;
    std::mutex lock;
    std::multimap<juce::String, Subscription*> subscriptions; // guarded by lock
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderWatcher)
};

} // namespace Talmo
