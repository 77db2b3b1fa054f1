/*
 * Each public call runs the hook stored in its slot when one is set, else its default; each set
 * function swaps a new hook into that slot and returns the old one. Empty std::function values
 * mean "use the default", which is how resetAll restores them.
 */
#include "products/ApplicationHooks.h"

#include "core/SystemUtilities.h"
#include "core/Toasts.h"

#include <juce_events/juce_events.h>
#include <mutex>

namespace Talmo
{

namespace
{
// One mutex guards all five slots; it is held only while a slot is read or swapped, never while a
// hook runs.
std::mutex hookLock;
ApplicationHooks::Action quitHook, systemQuitHook;
ApplicationHooks::TextQuery osVersionHook;
ApplicationHooks::FlagQuery arm64Hook;
ApplicationHooks::ToastAction toastHook;

// After the swap the slot holds the new hook and the parameter holds the old one, which is
// returned so a caller can put it back later.
template <typename Hook> Hook replace (Hook& slot, Hook hook)
{
    const std::lock_guard<std::mutex> lock (hookLock);
    std::swap (slot, hook);
    return hook;
}

// Returns a copy, so the lock is released before the caller runs the hook: a hook that itself
// calls a set function does not block on this non-recursive mutex, and a concurrent replace cannot
// destroy the function while it runs.
template <typename Hook> Hook current (const Hook& slot)
{
    const std::lock_guard<std::mutex> lock (hookLock);
    return slot;
}
} // namespace

void ApplicationHooks::quit()
{
    if (auto hook = current (quitHook))
        return hook();

    // Posts the quit to the message loop, so any thread may ask.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::JUCEApplicationBase::quit();
}

ApplicationHooks::Action ApplicationHooks::setQuit (Action hook)
{
    return replace (quitHook, std::move (hook));
}

void ApplicationHooks::systemRequestedQuit()
{
    if (auto hook = current (systemQuitHook))
        return hook();

    // The application is looked up inside the lambda, when the message thread runs it, since it
    // may be gone by then.
    juce::MessageManager::callAsync (
        []
        {
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });
}

ApplicationHooks::Action ApplicationHooks::setSystemRequestedQuit (Action hook)
{
    return replace (systemQuitHook, std::move (hook));
}

void ApplicationHooks::showToast (const juce::String& appName, const juce::String& title, const juce::String& message)
{
    if (auto hook = current (toastHook))
        return hook (appName, title, message);

    Talmo::showToast (appName, title, message);
}

ApplicationHooks::ToastAction ApplicationHooks::setShowToast (ToastAction hook)
{
    return replace (toastHook, std::move (hook));
}

juce::String ApplicationHooks::getRunningOsVersion()
{
    if (auto hook = current (osVersionHook))
        return hook();

    return "12";
}

ApplicationHooks::TextQuery ApplicationHooks::setRunningOsVersion (TextQuery hook)
{
    return replace (osVersionHook, std::move (hook));
}

bool ApplicationHooks::isRunningOnArm64()
{
    if (auto hook = current (arm64Hook))
        return hook();

    return isRunningUnderArm64();
}

ApplicationHooks::FlagQuery ApplicationHooks::setArm64Check (FlagQuery hook)
{
    return replace (arm64Hook, std::move (hook));
}

// Passing empty functions clears every slot; the previous hooks returned here are discarded.
void ApplicationHooks::resetAll()
{
    setQuit ({});
    setSystemRequestedQuit ({});
    setShowToast ({});
    setRunningOsVersion ({});
    setArm64Check ({});
}

} // namespace Talmo
