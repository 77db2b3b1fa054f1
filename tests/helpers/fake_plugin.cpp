// A stand-in for the maker's plug-ins loaded in a music program, for the tests of the plug-in question.
//   talmo_fake_plugin PREFIX [--delay MS] [--answer NAME]... [--quiet NAME]...
// Listens to PREFIX + NAME + ".ask_is_running" for every name; prints "ready" once listening, then "asked NAME" for
// each question it hears, and for the --answer names pulses PREFIX + "nimbra.is_running_yes" (after MS
// milliseconds with --delay). Ends when its standard input closes.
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
    if (argc < 2)
        return 2;

    const auto prefix = juce::String::fromUTF8 (argv[1]);
    int delayMs = 0;
    juce::StringArray answering, quiet;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        const auto value = juce::String::fromUTF8 (argv[i + 1]);
        if (option == "--delay")
            delayMs = value.getIntValue();
        else if (option == "--answer")
            answering.add (value);
        else if (option == "--quiet")
            quiet.add (value);
        else
            return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    Talmo::GlobalNotifications notifications;
    const auto answer = prefix + "nimbra.is_running_yes";

    auto listenFor = [&] (const juce::String& name, bool answers)
    {
        notifications.listen (prefix + name + ".ask_is_running",
                              [&notifications, name, answers, answer, delayMs]
                              {
                                  std::printf ("asked %s\n", name.toRawUTF8());
                                  std::fflush (stdout);
                                  if (!answers)
                                      return;
                                  if (delayMs > 0)
                                      juce::Timer::callAfterDelay (delayMs, [&notifications, answer]
                                                                   { notifications.send (answer); });
                                  else
                                      notifications.send (answer);
                              });
    };
    for (const auto& name : answering)
        listenFor (name, true);
    for (const auto& name : quiet)
        listenFor (name, false);

    std::printf ("ready\n");
    std::fflush (stdout);

    while (!standardInputClosed())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    return 0;
}
