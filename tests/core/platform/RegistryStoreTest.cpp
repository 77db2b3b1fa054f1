/*
 * Tests RegistryStore, which keeps registry-style values in a JSON object. Its keys are paths such
 * as "Software/Talmo/Pellar", and its values are objects of named strings. The default user file
 * lies in the userConfig folder and the machine file in commonApplicationData. A write must keep
 * entries it did not touch, and a read treats anything malformed as missing. Two stores writing
 * the same file at once must not lose each other's values. The machine helpers accept paths with
 * backslashes or slashes and with a trailing separator.
 */
#include <gtest/gtest.h>
#include <thread>

#include "core/SystemUtilities.h"
#include "core/platform/RegistryStore.h"
#include "core/platform/SpecialFolders.h"
#include "support/TestSandbox.h"

TEST (RegistryStore, FileLayoutIsTheSharedContract)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = Talmo::RegistryStore::getDefaultFile();
    EXPECT_EQ (file, Talmo::getSpecialFolder (Talmo::SpecialFolder::userConfig).getChildFile ("Talmo/registry.json"));

    // What another program of the maker wrote stays.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Seeds the file with another product's key and a top-level Version number, which the write
    // must carry over.
    ASSERT_TRUE (file.replaceWithText (R"({"Software/Talmo/Other": {"Key": "kept"}, "Version": 3})"));

    Talmo::RegistryStore store;
    // Company and product form the key path "Software/Talmo/Pellar", as the parsed checks below
    // show.
    ASSERT_TRUE (store.setValue ("Talmo", "Pellar", "ContentPath", "/data/Pellar"));

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (parsed["Software/Talmo/Pellar"]["ContentPath"].toString(), "/data/Pellar");
    EXPECT_EQ (parsed["Software/Talmo/Other"]["Key"].toString(), "kept");
    EXPECT_EQ ((int) parsed["Version"], 3);
}

TEST (RegistryStore, BrokenOrForeignContentReadsAsMissing)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = sandbox.getRoot().getChildFile ("registry.json");
    Talmo::RegistryStore store (file);

    // A torn document, a top-level array, a number in place of a string and a string in place of
    // an object each read as missing, so the default comes back.
    for (const char* content : { "{ torn", "[1, 2]", R"({"Software/Talmo/Pellar": {"ContentPath": 5}})",
                                 R"({"Software/Talmo/Pellar": "text"})" })
    {
        ASSERT_TRUE (file.replaceWithText (content));
        EXPECT_EQ (store.getValue ("Talmo", "Pellar", "ContentPath", "default"), "default") << content;
    }

    // The write succeeds although the file last held a string where the product's object belongs.
    ASSERT_TRUE (store.setValue ("Talmo", "Pellar", "ContentPath", "new"));
    EXPECT_EQ (store.getValue ("Talmo", "Pellar", "ContentPath", "default"), "new");
    // An empty value name is refused.
    EXPECT_FALSE (store.setValue ("Talmo", "Pellar", "", "x"));
    // This store's file would lie below a regular file, so its folder cannot be made and setValue
    // returns false.
    EXPECT_FALSE (Talmo::RegistryStore (file.getChildFile ("below/a/file.json")).setValue ("a", "b", "c", "d"));
}

TEST (RegistryStore, ConcurrentWritersKeepEachOthersValues)
{
    Talmo::Test::TestSandbox sandbox;
    const auto file = sandbox.getRoot().getChildFile ("config/registry.json");
    // Each writer stores 40 distinct names under its own product, so a lost update shows as a
    // missing or wrong value.
    constexpr int valuesPerWriter = 40;

    // Each thread builds its own RegistryStore on the same file, so the two writers share no
    // object.
    auto writer = [&] (juce::String product, std::atomic<int>* failures) {
        Talmo::RegistryStore store (file);
        for (int i = 0; i < valuesPerWriter; ++i)
            if (! store.setValue ("Talmo", product, "Value" + juce::String (i), product + juce::String (i)))
                ++*failures;
    };

    std::atomic<int> failures { 0 };
    std::thread first (writer, juce::String ("First"), &failures);
    std::thread second (writer, juce::String ("Second"), &failures);
    first.join();
    second.join();
    EXPECT_EQ (failures.load(), 0);

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    // After both writers finish, the file must still parse as a JSON object.
    ASSERT_NE (parsed.getDynamicObject(), nullptr);
    Talmo::RegistryStore store (file);
    // A fresh store reads back all 80 values.
    for (const juce::String product : { "First", "Second" })
        for (int i = 0; i < valuesPerWriter; ++i)
            EXPECT_EQ (store.getValue ("Talmo", product, "Value" + juce::String (i), ""), product + juce::String (i));
}

TEST (RegistryStore, MachineStoreIsASecondFileWithKeyPaths)
{
    Talmo::Test::TestSandbox sandbox;
    const auto machineFile = Talmo::RegistryStore::getMachineFile();
    EXPECT_EQ (machineFile,
               Talmo::getSpecialFolder (Talmo::SpecialFolder::commonApplicationData).getChildFile ("registry.json"));
    // The machine and user files are distinct, so a value set for the machine does not show in the
    // user's store.
    EXPECT_NE (machineFile, Talmo::RegistryStore::getDefaultFile());

    EXPECT_EQ (Talmo::getMachineRegistryString ("Software\\VST", "VSTPluginsPath", "none"), "none");
    ASSERT_TRUE (Talmo::setMachineRegistryString ("Software\\VST", "VSTPluginsPath", "/data/Vst Plugins"));
    EXPECT_EQ (Talmo::getMachineRegistryString ("Software\\VST", "VSTPluginsPath", "none"), "/data/Vst Plugins");
    // Slashes with a trailing separator name the same key as the backslash form.
    EXPECT_EQ (Talmo::getMachineRegistryString ("Software/VST/", "VSTPluginsPath", "none"), "/data/Vst Plugins");
    EXPECT_EQ (Talmo::getRegistryString ("VST", "", "VSTPluginsPath", "none"), "none") << "not in the user's store";
    EXPECT_EQ (juce::JSON::parse (machineFile.loadFileAsString())["Software/VST"]["VSTPluginsPath"].toString(),
               "/data/Vst Plugins");

    // The per-user keys keep their company/product form in the same notation.
    Talmo::RegistryStore user;
    ASSERT_TRUE (user.setValue ("Talmo", "Pellar", "ContentPath", "/p"));
    // A backslash path with a trailing backslash finds the value that setValue stored under
    // company and product.
    EXPECT_EQ (user.getValueAt ("Software\\Talmo\\Pellar\\", "ContentPath", ""), "/p");
    // A path made only of a separator is refused.
    EXPECT_FALSE (user.setValueAt ("\\", "x", "y"));
}
