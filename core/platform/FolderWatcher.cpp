/*
 * Tells subscribers when a named file appears in a folder, with one inotify watch and one thread
 * per folder. forFolder keeps weak references in a registry, so all subscriptions to files of one
 * folder share a watcher that lives as long as any of them holds it. Each subscription owns an
 * eventfd counter, which setPresent raises whenever the file is seen present with an identity
 * (device, inode, change time) other than the last recorded. The thread waits for inotify events
 * and, while no watch can be set, looks at the folder every interval instead; the subscription map
 * and identities are guarded by the watcher's lock.
 */
#include "core/platform/FolderWatcher.h"

#include "core/platform/MinidumpWriter.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
// How often the folder is looked at while it cannot be watched, for instance because it does not
// exist yet.
constexpr int lookIntervalMs = 50;

} // namespace

bool FolderWatcher::FileIdentity::operator== (const FileIdentity& other) const
{
    // The status-change time is part of the identity, so the same inode after a rename or chmod
    // also compares unequal.
    return present == other.present && device == other.device && inode == other.inode &&
           changeSeconds == other.changeSeconds && changeNanoseconds == other.changeNanoseconds;
}

FolderWatcher::FileIdentity FolderWatcher::FileIdentity::of (const juce::File& file)
{
    struct stat info
    {
    };
    FileIdentity identity;
    // lstat identifies a symbolic link itself, not its target; on failure the identity stays
    // absent with zeroed fields.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return identity;

    identity.present = true;
    identity.device = (juce::uint64) info.st_dev;
    identity.inode = (juce::uint64) info.st_ino;
    identity.changeSeconds = (juce::int64) info.st_ctim.tv_sec;
    identity.changeNanoseconds = (juce::int64) info.st_ctim.tv_nsec;
    return identity;
}

//==============================================================================
FolderWatcher::Subscription::Subscription (std::shared_ptr<FolderWatcher> watcherToUse, const juce::String& name,
                                           int descriptorToUse)
    : watcher (std::move (watcherToUse)), fileName (name), descriptor (descriptorToUse)
{
}

FolderWatcher::Subscription::~Subscription()
{
    {
        const std::lock_guard<std::mutex> guard (watcher->lock);
        for (auto it = watcher->subscriptions.lower_bound (fileName);
             it != watcher->subscriptions.end() && it->first == fileName; ++it)
        {
            // Subscriptions sharing a name are told apart by address, so only this one is erased.
            if (it->second == this)
            {
                watcher->subscriptions.erase (it);
                break;
            }
        }
    }
    ::close (descriptor);
    // The last subscription of a folder ends its watcher (and its thread) here.
}

bool FolderWatcher::Subscription::takeAppearances()
{
    eventfd_t count = 0;
    // The read returns the accumulated count and resets it to zero; with nothing pending the
    // non-blocking read fails and the result is false.
    return ::eventfd_read (descriptor, &count) == 0 && count > 0;
}

// Adds one to the counter, so several appearances before the next takeAppearances still read as a
// single true.
void FolderWatcher::Subscription::notify()
{
    ::eventfd_write (descriptor, 1);
}

//==============================================================================
std::shared_ptr<FolderWatcher> FolderWatcher::forFolder (const juce::File& folder)
{
    static std::mutex registryLock;
    // Weak references never keep a watcher alive; an expired entry is simply replaced by a new
    // watcher.
    static std::map<juce::String, std::weak_ptr<FolderWatcher>> watchers;

    const std::lock_guard<std::mutex> guard (registryLock);
    // operator[] inserts an empty weak_ptr for a new path, so lock() yields null and a watcher is
    // made.
    auto& entry = watchers[folder.getFullPathName()];
    if (auto existing = entry.lock())
        return existing;

    std::shared_ptr<FolderWatcher> watcher (new FolderWatcher (folder));
    // Without the stop descriptor the thread could never be ended; the new watcher is destroyed at
    // once and its entry stays expired.
    if (watcher->stopDescriptor < 0)
        return {};

    entry = watcher;
    // The destructor signals and joins this thread, so the raw pointer stays valid for the
    // thread's whole run.
    watcher->thread = std::thread ([raw = watcher.get()] { raw->run(); });

    // Entries of watchers that have ended are cleared out as new ones come.
    for (auto it = watchers.begin(); it != watchers.end();)
        it = it->second.expired() ? watchers.erase (it) : std::next (it);

    return watcher;
}

std::unique_ptr<FolderWatcher::Subscription> FolderWatcher::subscribe (const juce::File& file)
{
    // The subscription holds this shared watcher, keeping the folder's thread running until the
    // last subscription is destroyed.
    auto watcher = forFolder (file.getParentDirectory());
    if (watcher == nullptr)
        return {};

    const auto descriptor = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptor < 0)
        return {};

    std::unique_ptr<Subscription> subscription (new Subscription (watcher, file.getFileName(), descriptor));

    const std::lock_guard<std::mutex> guard (watcher->lock);
    // When the watch cannot be added yet, for instance because the folder is missing, the thread
    // keeps retrying and looking.
    if (watcher->watchDescriptor < 0)
        watcher->addWatch();

    // The watch is in place before the look: a file made in between is both seen here and reported, and
    // setPresent makes sure it counts once.
    watcher->setPresent (*subscription, FileIdentity::of (file));
    watcher->subscriptions.emplace (subscription->fileName, subscription.get());
    return subscription;
}

FolderWatcher::FolderWatcher (const juce::File& folderToWatch) : folder (folderToWatch)
{
    // Should inotify_init1 fail, the watcher still works by looking at the folder every interval.
    inotifyDescriptor = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    stopDescriptor = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FolderWatcher::~FolderWatcher()
{
    // The thread holds no reference of its own, so the last one is never released on it.
    if (thread.joinable())
    {
        ::eventfd_write (stopDescriptor, 1);
        thread.join();
    }

    if (inotifyDescriptor >= 0)
        ::close (inotifyDescriptor);
    if (stopDescriptor >= 0)
        ::close (stopDescriptor);
}

bool FolderWatcher::addWatch()
{
    if (inotifyDescriptor < 0)
        return false;

    struct stat info
    {
    };
    // A link to a folder is not watched; IN_ONLYDIR and IN_DONT_FOLLOW repeat that check at the
    // call itself, so a folder swapped for a link in between makes it fail.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
        return false;

    watchDescriptor = ::inotify_add_watch (inotifyDescriptor, folder.getFullPathName().toRawUTF8(),
                                           IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_MOVE_SELF |
                                               IN_ONLYDIR | IN_DONT_FOLLOW);
    return watchDescriptor >= 0;
}

void FolderWatcher::setPresent (Subscription& subscription, const FileIdentity& identity)
{
    // A file that replaced the one seen before (moved over it) is a new appearance as well.
    if (identity.present && identity != subscription.identity)
        subscription.notify();
    subscription.identity = identity;
}

void FolderWatcher::run()
{
    MinidumpWriter::prepareThread();
    for (;;)
    {
        // regained marks a watch set in this round, after which a look finds files made while none
        // was in place.
        bool watching, regained = false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (watchDescriptor < 0)
                regained = addWatch();
            watching = watchDescriptor >= 0;
        }

        // Without a watch the folder is looked at; once it is back, what appeared meanwhile is found the same way.
        if (!watching || regained)
            lookAtFolder();

        pollfd entries[] = {{stopDescriptor, POLLIN, 0}, {inotifyDescriptor, POLLIN, 0}};
        // With a watch the thread blocks until an event or the stop signal; without one it wakes
        // every lookIntervalMs. Only the stop descriptor is polled when inotify could not be
        // opened.
        const auto result = ::poll (entries, inotifyDescriptor >= 0 ? 2 : 1, watching ? -1 : lookIntervalMs);
        if (result < 0 && errno != EINTR)
            return;

        // The stop signal ends the thread even when events are pending.
        if ((entries[0].revents & POLLIN) != 0)
            return;

        if (inotifyDescriptor >= 0 && (entries[1].revents & POLLIN) != 0)
            handleEvents();
    }
}

void FolderWatcher::handleEvents()
{
    alignas (inotify_event) char buffer[8192];
    bool lostEvents = false;

    for (;;)
    {
        const auto count = ::read (inotifyDescriptor, buffer, sizeof (buffer));
        // The descriptor is non-blocking: once drained, read fails and the loop ends.
        if (count <= 0)
            break;

        const std::lock_guard<std::mutex> guard (lock);
        for (ssize_t offset = 0; offset < count;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
            // Each record is the fixed header followed by len bytes of name, so the next one
            // starts that far on.
            offset += (ssize_t) (sizeof (inotify_event) + event->len);

            if ((event->mask & IN_Q_OVERFLOW) != 0)
                lostEvents = true;

            if ((event->mask & (IN_IGNORED | IN_MOVE_SELF)) != 0)
            {
                // The folder went away or was moved elsewhere: watch the folder of that name once it is there.
                if (event->wd == watchDescriptor)
                {
                    // IN_MOVE_SELF leaves the watch on the moved folder, so it is removed here;
                    // with watchDescriptor at -1, run adds a watch for the path again.
                    if ((event->mask & IN_MOVE_SELF) != 0)
                        ::inotify_rm_watch (inotifyDescriptor, watchDescriptor);
                    watchDescriptor = -1;
                }
                // What happened in the folder meanwhile is unknown, so every subscribed name is
                // looked at afresh afterwards.
                lostEvents = true;
                continue;
            }

            // Events about the folder itself carry no name, and those of an older watch descriptor
            // no longer apply.
            if (event->len == 0 || event->wd != watchDescriptor)
                continue;

            const auto name = juce::String::fromUTF8 (event->name);
            auto it = subscriptions.lower_bound (name);
            if (it == subscriptions.end() || it->first != name)
                continue;

            const auto appeared = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            // A removal records an absent identity, so a file that comes back, even with the same
            // inode, counts as a new appearance.
            const auto identity = appeared ? FileIdentity::of (folder.getChildFile (name)) : FileIdentity();
            for (; it != subscriptions.end() && it->first == name; ++it)
            {
                // Gone again before it could be looked at: it still appeared, once.
                if (appeared && !identity.present)
                    it->second->notify();
                setPresent (*it->second, identity);
            }
        }
    }

    // The look comes after the read loop, where the non-recursive lock is no longer held, since
    // lookAtFolder takes it again.
    if (lostEvents)
        lookAtFolder();
}

void FolderWatcher::lookAtFolder()
{
    const std::lock_guard<std::mutex> guard (lock);
    // A file present now with a new identity is reported; a missing one only has its identity
    // cleared.
    for (auto& [name, subscription] : subscriptions)
        setPresent (*subscription, FileIdentity::of (folder.getChildFile (name)));
}

} // namespace Talmo
