// A second process for the tests of notifications between processes.
//   notify_helper listen NAME [REPLY]  prints "ready", then "notified" per callback (and sends REPLY each time);
//                                      ends when its standard input closes.
//   notify_helper send NAME            sends one pulse and ends after it.
#include "HelperStartup.h"

#include "core/GlobalNotifications.h"
#include "core/platform/BrokenPipes.h"

using namespace Talmo::TestHelper;

int main (int argc, char** argv)
{
    Talmo::ignoreBrokenPipes();
    const auto args = arguments (argc, argv);
    if (args.size() < 2)
        return 2;

    const auto& mode = args[0];
    const auto& name = args[1];
    const auto reply = args[2]; // empty when not given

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
                              say ("notified");
                              if (reply.isNotEmpty())
                                  notifications.send (reply);
                          });
    runUntilInputCloses();
    return 0;
}
