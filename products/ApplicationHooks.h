#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace Talmo
{

/** What the product management needs of the running application and of the machine it cannot ask for itself in a
    test: the two ways of ending the application, the desktop notification of finished downloads, the running
    operating-system version text that products are checked against, and whether the machine is 64-bit ARM.

    Each hook has a default that does the real thing (the quits reach the JUCE application when there is one); a
    test, or the application at start-up, replaces it with `set…`, which returns the previous hook so that it can be
    put back. The calls are safe from any thread; a hook runs on the thread that calls it.
*/
class ApplicationHooks
{
public:
    using Action = std::function<void()>;
    using TextQuery = std::function<juce::String()>;
    using FlagQuery = std::function<bool()>;
    using ToastAction =
        std::function<void (const juce::String& appName, const juce::String& title, const juce::String& message)>;

    /** Ends the application through its ordinary shutdown at once (the setup program of a self-update has been
        started and replaces it). Default: juce::JUCEApplicationBase::quit when an application exists. */
    static void quit();
    static Action setQuit (Action hook);

    /** Asks the application to quit as if the system asked: it may first ask the user whether to stop the running
        downloads. Default: the application's systemRequestedQuit on the message thread, when an application exists. */
    static void systemRequestedQuit();
    static Action setSystemRequestedQuit (Action hook);

    /** Shows a desktop notification. Default: Talmo::showToast. Called on the message thread. */
    static void showToast (const juce::String& appName, const juce::String& title, const juce::String& message);
    static ToastAction setShowToast (ToastAction hook);

    /** The version text the catalogue's minimum operating-system versions are compared with. The products are
        Windows plug-ins run through Wine, which passes for a newer Windows than any the catalogue names, so the
        default is "12". */
    static juce::String getRunningOsVersion();
    static TextQuery setRunningOsVersion (TextQuery hook);

    /** Whether the machine's processor is 64-bit ARM. Default: the system's answer. */
    static bool isRunningOnArm64();
    static FlagQuery setArm64Check (FlagQuery hook);

    /** Puts every default back. */
    static void resetAll();

private:
    ApplicationHooks() = delete;
};

} // namespace Talmo
