// A second process for the tests of notifications between processes.
//   notify_helper listen NAME [REPLY]  prints "ready", then "notified" per callback (and sends REPLY each time);
//                                      ends when its standard input closes.
//   notify_helper send NAME            sends one pulse and ends after it.
#include <cstdio>
#include <juce_events/juce_events.h>
#include <poll.h>
#include <unistd.h>

#include "core/GlobalNotifications.h"

namespace
{
bool standardInputClosed()
{
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    if (::poll (&entry, 1, 0) <= 0)
        return false;
    char byte;
    return ::read (STDIN_FILENO, &byte, 1) <= 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;

    const juce::String mode (argv[1]);
    const auto name = juce::String::fromUTF8 (argv[2]);
    const auto reply = argc > 3 ? juce::String::fromUTF8 (argv[3]) : juce::String();

    juce::ScopedJuceInitialiser_GUI juce;
    Talmo::GlobalNotifications notifications;

    if (mode == "send")
    {
        notifications.send (name);
        return 0; // destroying the notifications waits for the pulse to end
    }

    if (mode != "listen")
        return 2;

    notifications.listen (name,
                          [&notifications, reply]
                          {
                              std::printf ("notified\n");
                              std::fflush (stdout);
                              if (reply.isNotEmpty())
                                  notifications.send (reply);
                          });
    std::printf ("ready\n");
    std::fflush (stdout);

    while (!standardInputClosed())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    return 0;
}
