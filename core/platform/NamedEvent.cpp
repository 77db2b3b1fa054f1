#include "core/platform/NamedEvent.h"

#include "core/platform/SpecialFolders.h"

#include <cerrno>
#include <fcntl.h>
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
