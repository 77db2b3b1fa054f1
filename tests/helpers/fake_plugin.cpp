// A stand-in for the maker's plug-ins loaded in a music program, for the tests of the plug-in question.
//   talmo_fake_plugin PREFIX [--delay MS] [--answer NAME]... [--quiet NAME]...
// Listens to PREFIX + NAME + ".ask_is_running" for every name; prints "ready" once listening, then "asked NAME" for
// each question it hears, and for the --answer names pulses PREFIX + "nimbra.is_running_yes" (after MS
// milliseconds with --delay). Ends when its standard input closes.
#include "HelperStartup.h"

#include "core/GlobalNotifications.h"
#include "core/platform/BrokenPipes.h"

using namespace Talmo::TestHelper;

int main (int argc, char** argv)
{
    Talmo::ignoreBrokenPipes();
    const auto args = arguments (argc, argv);
    if (args.isEmpty())
        return 2;

    const auto& prefix = args[0];
    int delayMs = 0;
    juce::StringArray answering, quiet;
    for (int i = 1; i + 1 < args.size(); i += 2)
    {
        const auto& option = args[i];
        const auto& value = args[i + 1];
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
                                  say ("asked " + name);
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

    runUntilInputCloses();
    return 0;
}
