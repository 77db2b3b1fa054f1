#pragma once

#include <gtest/gtest.h>

#include "core/ApplicationDataFolder.h"
#include "core/JsonFile.h"
#include "core/Logging.h"
#include "core/ServerLogin.h"
#include "core/platform/Elevator.h"
#include "products/ApplicationHooks.h"
#include "products/ProductManager.h"
#include "support/TestSandbox.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Talmo::Test
{

/** Waits for a condition while the message loop runs, long enough for a sanitizer build on a busy machine. */
inline bool waitFor (const std::function<bool()>& condition)
{
    return runMessageLoopUntil (condition, 60000);
}

/** Runs the message loop until everything posted to it so far has been delivered. */
inline bool deliverPosted()
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    return waitFor ([delivered] { return delivered->load(); });
}

/** Everything a listener heard, in order, as short texts ("products", "state 12", "queue 0", ...). */
struct RecordingListener : public ProductManager::Listener
{
    void familyAdded (const juce::String& family) override { events.add ("family " + family); }
    void foldersChanged() override { events.add ("folders"); }
    void productsChanged() override { events.add ("products"); }
    void stateUpdated (int id) override { events.add ("state " + juce::String (id)); }
    void fileListUpdated (int id) override { events.add ("filelist " + juce::String (id)); }
    void progressUpdated (int id) override { events.add ("progress " + juce::String (id)); }
    void queueSizeChanged (int size) override { events.add ("queue " + juce::String (size)); }
    void errorOccurred (const juce::String& text) override { events.add ("error " + text); }
    void taskStateChanged (Task, State state, float) override { events.add ("task " + juce::String ((int) state)); }
    void catalogueFailed (const juce::String& message, int httpStatus) override
    {
        events.add ("catalogue failed (" + juce::String (httpStatus) + "): " + message);
    }

    int count (const juce::String& event) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e == event ? 1 : 0;
        return n;
    }

    juce::StringArray events;
};

/** Action messages of the manager, in order of arrival. */
struct ActionRecorder : public juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

/** Log lines made while it lives, read from the process-wide logger. */
class LogWatch
{
public:
    LogWatch() : start (Talmo::Logging::getInstance()->getEntries().size()) {}

    juce::StringArray lines (int level = -1) const
    {
        juce::StringArray result;
        const auto entries = Talmo::Logging::getInstance()->getEntries();
        for (int i = start; i < entries.size(); ++i)
            if (level < 0 || (int) entries[i].level == level)
                result.add (entries[i].text);
        return result;
    }

    bool contains (const juce::String& text, int level = -1) const
    {
        for (const auto& line : lines (level))
            if (line.contains (text))
                return true;
        return false;
    }

private:
    int start;
};

/** A product manager in a sandbox of its own, with the application settings file and a sign-in session that has
    not signed in (tests that need the service sign in through it). */
class ProductManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { createManager(); }

    void TearDown() override
    {
        destroyManager();
        runMessageLoopFor (20);
        Talmo::Elevator::setElevationCommand ({});
    }

    void createManager (const juce::String& baseUrl = "https://127.0.0.1:1")
    {
        login = std::make_unique<Talmo::ServerLogin> (getApplicationDataFolder(), "nimbra", baseUrl);
        settings = std::make_unique<Talmo::JsonFile> (getApplicationDataFolder().getChildFile ("settings.json"));
        manager = std::make_unique<ProductManager> (*login, *settings);
        Talmo::ApplicationHooks::setShowToast (
            [this] (const juce::String& app, const juce::String& title, const juce::String& message)
            { toasts.add (app + "|" + title + "|" + message); });
        manager->addListener (&listener);
        manager->addActionListener (&actions);
    }

    void destroyManager()
    {
        if (manager != nullptr)
        {
            manager->removeListener (&listener);
            manager->removeActionListener (&actions);
        }
        manager.reset();
        settings.reset();
        login.reset();
        Talmo::ApplicationHooks::setShowToast ({});
    }

    /** A record as the catalogue loader would make it. */
    static product::Instance makeProduct (int id, const juce::String& name, const std::string& family = "Alpha")
    {
        product::Instance record;
        record.id = id;
        record.displayName = name;
        record.family = family;
        record.category = "main";
        return record;
    }

    product::Instance& add (int id, const juce::String& name, int status = product::notInstalled)
    {
        manager->addProduct (makeProduct (id, name));
        auto& record = manager->getProduct (id);
        record.status = status;
        return record;
    }

    /** Gives the Alpha family the content folder lib/Alpha in the sandbox and waits until what setting it queued
        has ended. */
    void useAlphaLibrary (juce::File& folder)
    {
        folder = sandbox.folder ("lib/Alpha");
        manager->setLibraryFolder ("Alpha", folder, false);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->pendingRequests.load() == 0; }));
        runMessageLoopFor (20);
    }

    /** Elevated batches from now on (until TearDown) go through a shell script with this body in place of the
        elevation tool; the command to run elevated is in its arguments. */
    void useElevator (const juce::String& body)
    {
        const auto tool = path ("elevator");
        ASSERT_TRUE (tool.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
        ASSERT_TRUE (tool.setExecutePermission (true));
        Talmo::Elevator::setElevationCommand ({tool.getFullPathName()});
    }

    /** Every elevated batch is refused, as a user would refuse the prompt. */
    void refuseElevation() { useElevator ("exit 126"); }

    /** A path in the sandbox, not created. */
    juce::File path (const juce::String& relative) const { return sandbox.getRoot().getChildFile (relative); }

    static juce::File commonDocuments()
    {
        return ProductManager::getFamilySettingsFile ("x").getParentDirectory().getParentDirectory();
    }

    TestSandbox sandbox;
    RecordingListener listener;
    ActionRecorder actions;
    juce::StringArray toasts;
    std::unique_ptr<Talmo::ServerLogin> login;
    std::unique_ptr<Talmo::JsonFile> settings;
    std::unique_ptr<ProductManager> manager;
};

} // namespace Talmo::Test
