#include "core/platform/NamedEvent.h"

#include "core/platform/SpecialFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Talmo
{

namespace
{
constexpr size_t maxFileNameBytes = 255;

bool isPlainByte (unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}
} // namespace

juce::String NamedEvent::toFileName (const juce::String& name)
{
    static const char* hexDigits = "0123456789ABCDEF";
    std::string result;

    const auto* bytes = name.toRawUTF8();
    for (size_t i = 0; bytes[i] != 0; ++i)
    {
        const auto c = (unsigned char) bytes[i];

        // Escaping "%" too keeps the mapping one to one; escaping a leading "." rules out "." and "..".
        if (isPlainByte (c) && !(i == 0 && c == '.'))
        {
            result += (char) c;
        }
        else
        {
            result += '%';
            result += hexDigits[c >> 4];
            result += hexDigits[c & 0x0f];
        }
    }

    if (result.empty() || result.size() > maxFileNameBytes)
        return {};

    return juce::String (result);
}

juce::File NamedEvent::getFolder()
{
    const auto runtime = getSpecialFolder (SpecialFolder::runtime);
    const auto folder = runtime.getChildFile ("notifications");
    const auto path = folder.getFullPathName();

    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return {};

    // A link or a file in its place is not ours: events would land somewhere else or nowhere.
    struct stat info
    {
    };
    if (::lstat (path.toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
        return {};

    return folder;
}

NamedEvent::NamedEvent (const juce::String& name)
{
    const auto fileName = toFileName (name);
    if (fileName.isEmpty())
        return;

    const auto folder = getFolder();
    if (folder != juce::File())
        file = folder.getChildFile (fileName);
}

NamedEvent::~NamedEvent()
{
    if (inotifyDescriptor >= 0)
        ::close (inotifyDescriptor);
}

bool NamedEvent::set()
{
    if (!isValid())
        return false;

    const auto descriptor =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (descriptor < 0)
        return false;

    ::close (descriptor);
    return true;
}

bool NamedEvent::reset()
{
    if (!isValid())
        return false;

    return ::unlink (file.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT;
}

bool NamedEvent::isSet() const
{
    struct stat info
    {
    };
    return isValid() && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

bool NamedEvent::watchFolder()
{
    if (inotifyDescriptor < 0)
        inotifyDescriptor = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyDescriptor < 0)
        return false;

    // The folder may have been removed since the event was made (a clean-up of the runtime folder).
    const auto folder = getFolder();
    if (folder != file.getParentDirectory())
        return false;

    watchDescriptor = ::inotify_add_watch (inotifyDescriptor, folder.getFullPathName().toRawUTF8(),
                                           IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    return watchDescriptor >= 0;
}

bool NamedEvent::prepareWait()
{
    return isValid() && (watchDescriptor >= 0 || watchFolder());
}

bool NamedEvent::drainFolderChanges (bool& sawThisEvent)
{
    alignas (inotify_event) char buffer[4096];
    const auto ownName = file.getFileName();

    for (;;)
    {
        const auto count = ::read (inotifyDescriptor, buffer, sizeof (buffer));
        if (count < 0)
            return errno == EAGAIN || errno == EINTR;
        if (count == 0)
            return true;

        for (ssize_t offset = 0; offset < count;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
            if ((event->mask & IN_IGNORED) != 0)
                watchDescriptor = -1; // the folder went away: watch it again when the next wait begins
            else if (event->len > 0 && juce::String::fromUTF8 (event->name) == ownName)
                sawThisEvent = true;
            offset += (ssize_t) (sizeof (inotify_event) + event->len);
        }
    }
}

NamedEvent::WaitResult NamedEvent::waitUntilSet (const StopEvent& stop)
{
    if (!isValid() || !stop.isValid())
        return WaitResult::failed;

    for (;;)
    {
        if (stop.isSignalled())
            return WaitResult::stopped;

        // The watch comes first, the look second: a file made in between is then reported, not missed.
        if (watchDescriptor < 0 && !watchFolder())
            return WaitResult::failed;

        // A pulse that came and went since the watch began still counts: its creation is in the queue.
        bool sawThisEvent = false;
        if (!drainFolderChanges (sawThisEvent))
            return WaitResult::failed;
        if (sawThisEvent)
            return WaitResult::set;

        if (isSet())
        {
            // This pulse's creation may reach the queue just now; it must not count a second time.
            drainFolderChanges (sawThisEvent);
            return WaitResult::set;
        }

        pollfd entries[] = {{inotifyDescriptor, POLLIN, 0}, {stop.getDescriptor(), POLLIN, 0}};
        if (::poll (entries, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return WaitResult::failed;
        }

        if ((entries[1].revents & POLLIN) != 0)
            return WaitResult::stopped;
        if ((entries[0].revents & (POLLERR | POLLNVAL)) != 0)
            return WaitResult::failed;
    }
}

} // namespace Talmo
