#include "core/platform/NamedEvent.h"

#include "core/platform/SpecialFolders.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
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
    // A link or a file in its place is not ours: events would land somewhere else or nowhere.
    const auto folder = getSpecialFolder (SpecialFolder::runtime).getChildFile ("notifications");
    return makePrivateFolder (folder) ? folder : juce::File();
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

NamedEvent::~NamedEvent() = default;

bool NamedEvent::set()
{
    if (!isValid())
        return false;

    const auto line = juce::String ((int) ::getpid()) + " " + juce::String (juce::Time::currentTimeMillis()) + "\n";

    // A name beginning with "." is never an event's; mkstemp never opens a name that exists.
    auto temporary = file.getParentDirectory().getChildFile (".set-XXXXXX").getFullPathName().toStdString();
    const auto descriptor = ::mkostemp (temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;

    const auto* bytes = line.toRawUTF8();
    const auto size = std::strlen (bytes);
    const auto written = ::write (descriptor, bytes, size) == (ssize_t) size;
    const auto closed = ::close (descriptor) == 0;

    // Renamed over the name: an old file there is replaced, and waiters see a new file.
    if (!written || !closed || ::rename (temporary.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        const auto error = errno;
        ::unlink (temporary.c_str());
        errno = error;
        return false;
    }

    ownLine = line;
    return true;
}

bool NamedEvent::reset()
{
    if (!isValid())
        return false;

    juce::String content;
    juce::int64 modifiedMs = 0;
    if (!readFile (content, modifiedMs))
        return errno == ENOENT;

    // Someone else's setting replaced ours: it is theirs to end.
    if (ownLine.isEmpty() || content != ownLine)
        return true;

    return ::unlink (file.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT;
}

bool NamedEvent::readFile (juce::String& content, juce::int64& modifiedMs) const
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;

    struct stat info
    {
    };
    char buffer[128];
    ssize_t count = -1;
    if (::fstat (descriptor, &info) == 0)
    {
        modifiedMs = (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
        // Only a regular file has a line to read; anything else under the name is judged by its time.
        count = S_ISREG (info.st_mode) ? ::read (descriptor, buffer, sizeof (buffer) - 1) : 0;
    }
    const auto error = errno;
    ::close (descriptor);
    errno = error;
    if (count < 0)
        return false;

    content = juce::String::fromUTF8 (buffer, (int) count);
    return true;
}

bool NamedEvent::parseLine (const juce::String& content, juce::int64& pid, juce::int64& setAt)
{
    const auto words = juce::StringArray::fromTokens (content.trimEnd(), " ", {});
    const auto wellFormed = content.endsWithChar ('\n') && words.size() == 2 && words[0].containsOnly ("0123456789") &&
                            words[1].containsOnly ("0123456789") && words[0].isNotEmpty() && words[1].isNotEmpty();
    if (!wellFormed)
        return false;

    pid = words[0].getLargeIntValue();
    setAt = words[1].getLargeIntValue();
    return true;
}

bool NamedEvent::isOver (const juce::String& content, juce::int64 modifiedMs) const
{
    auto setAt = modifiedMs;
    juce::int64 pid = 0, lineTime = 0;
    if (parseLine (content, pid, lineTime))
    {
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || (::kill ((pid_t) pid, 0) != 0 && errno == ESRCH))
            return true;
        setAt = lineTime;
    }

    // A clock set back counts as much as one set forward.
    return std::abs (juce::Time::currentTimeMillis() - setAt) > pulseLimitMs;
}

juce::int64 NamedEvent::getSetTime() const
{
    if (!isValid())
        return -1;

    juce::String content;
    juce::int64 modifiedMs = 0;
    if (!readFile (content, modifiedMs))
        return -1;

    juce::int64 pid = 0, setAt = 0;
    return parseLine (content, pid, setAt) ? setAt : modifiedMs;
}

bool NamedEvent::isSet() const
{
    if (!isValid())
        return false;

    juce::String content;
    juce::int64 modifiedMs = 0;
    return readFile (content, modifiedMs) && !isOver (content, modifiedMs);
}

bool NamedEvent::discardIfOver()
{
    if (!isValid())
        return false;

    juce::String content;
    juce::int64 modifiedMs = 0;
    if (!readFile (content, modifiedMs) || !isOver (content, modifiedMs))
        return false;

    // Another setting may have replaced the file since it was read: that one is not over, so it stays.
    juce::String again;
    if (readFile (again, modifiedMs) && again == content)
        ::unlink (file.getFullPathName().toRawUTF8());
    return true;
}

bool NamedEvent::prepareWait()
{
    if (isValid() && subscription == nullptr)
        subscription = FolderWatcher::subscribe (file);
    return subscription != nullptr;
}

NamedEvent::WaitResult NamedEvent::waitUntilSet (const StopEvent& stop)
{
    if (!stop.isValid() || !prepareWait())
        return WaitResult::failed;

    for (;;)
    {
        if (stop.isSignalled())
            return WaitResult::stopped;

        // Every setting since watching began counts once, even one that has ended before this wait.
        if (subscription->takeAppearances())
            return WaitResult::set;

        pollfd entries[] = {{subscription->getDescriptor(), POLLIN, 0}, {stop.getDescriptor(), POLLIN, 0}};
        if (::poll (entries, 2, -1) < 0 && errno != EINTR)
            return WaitResult::failed;
    }
}

} // namespace Talmo
