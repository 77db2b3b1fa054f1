/*
 * Runs one generated product through a whole cycle against the signed-in catalogue: load, details,
 * download, installation by its installer, verification and deletion. SetUp sets the Tarn family's
 * library folder, and settled() joins the product's idle state, the pending requests and every job
 * pool, so that each wait ends only when nothing is in flight. Content files are compared by
 * CRC32C with the values the catalogue lists, the plug-in and the family settings with the
 * catalogue's version, and after deletion no content, plug-in file or Samples folder may remain
 * while the library folder itself stays.
 */
#include "SignedInCatalogueFixture.h"

#include "core/Crc32c.h"
#include "products/Metadata.h"
#include "products/PluginInfo.h"

namespace
{
using Talmo::Test::runMessageLoopUntil;

// Hashes the file's bytes as loaded into memory, to compare with a CRC32C the catalogue lists.
juce::uint32 crcOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return Talmo::crc32c (data);
}

class InstallEndToEndTest : public Talmo::Test::SignedInCatalogueTest
{
protected:
    void SetUp() override
    {
        SignedInCatalogueTest::SetUp();
        // A fatal failure in the base SetUp leaves no usable fixture, so the library folder is not
        // set.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE (setLibraryFolder ("Tarn", library));
    }

    /** Nothing is queued, running or waiting for an answer: what the product shows now is settled. */
    bool settled (const product::Instance& record) const
    {
        return record.isIdle() && manager->pendingRequests.load() == 0 && manager->taskPool.getNumJobs() == 0 &&
               manager->downloadPool.getNumJobs() == 0 && manager->installerPool.getNumJobs() == 0;
    }

    // Named after the family, inside the sandbox, so every content file of the test has one place.
    juce::File library = sandbox.getRoot().getChildFile ("Tarn library");
};

TEST_F (InstallEndToEndTest, AGeneratedProductDownloadsInstallsItsPluginAndUninstallsWithoutALeftover)
{
    // A fixed seed gives the same generated files on each run; the installer appears in the
    // product's files without the $tarn$/ prefix, which is how it is skipped below.
    const auto generated = generateCatalogue (R"({"seed": 7, "families": [{"key": "trn", "name": "Tarn",
        "products": [{"id": 301, "name": "Tarn", "version": "2.1.0",
                      "files": [{"name": "Samples/a.plm", "size": 2000}, {"name": "Presets/b.fxp", "size": 100}]}]}]})");
    ASSERT_TRUE (generated.isObject());
    // Set before loading, so the installer writes the plug-in into the sandbox and PluginInfo
    // later looks there.
    manager->vst2Folder = sandbox.folder ("VST2 plug-ins").getFullPathName();

    ASSERT_NO_FATAL_FAILURE (loadCatalogue());
    ASSERT_TRUE (manager->hasProduct (301));
    auto& record = manager->getProduct (301);
    ASSERT_EQ (record.version, "2.1.0");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (record); }, waitMs));

    // The product's page asks for its details, which tell what a complete installation holds.
    Metadata metadata (*manager, *login);
    // The details fill record.files; with none of them in the library yet, the product then counts
    // as not installed.
    metadata.requestJson (record, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (record) && !record.files.empty(); }, waitMs));
    ASSERT_EQ (record.status.load(), (int) product::notInstalled);

    manager->download (301, false);
    ASSERT_TRUE (runMessageLoopUntil (
        [this]
        { return actions.messages.contains ("flash:finished:301") || actions.messages.contains ("flash:cancel:301"); },
        waitMs));
    ASSERT_TRUE (actions.messages.contains ("flash:finished:301")) << actions.messages.joinIntoString (" ");
    ASSERT_TRUE (
        runMessageLoopUntil ([&] { return settled (record) && record.status.load() == product::installed; }, waitMs))
        << record.status.load() << " " << listener.events.joinIntoString (" ");

    // The installer ran, wrote the plug-in at the catalogue's version and the verification that followed saw it.
    EXPECT_TRUE (actions.messages.contains ("install:start:Tarn 2.1.0"));
    EXPECT_TRUE (actions.messages.contains ("install:finished"));
    EXPECT_EQ (record.completion.load(), 1.0);
    const Talmo::PluginInfo plugin (juce::String::fromUTF8 (record.family.c_str()), record.displayName,
                                    manager->vst2Folder);
    EXPECT_TRUE (plugin.isInstalled());
    EXPECT_EQ (plugin.getInstalledVersion(), "2.1.0");
    Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Tarn"));
    EXPECT_EQ (familySettings.get<juce::String> ("/version", {}), "2.1.0");

    juce::Array<juce::File> content;
    for (const auto& entry : *generated["products"]["301"]["files"].getArray())
    {
        const auto name = entry["NAME"].toString();
        if (!name.startsWith ("$tarn$/"))
            continue; // the installer
        const auto file = library.getChildFile (name.fromFirstOccurrenceOf ("$tarn$/", false, false));
        // The catalogue's CRC32C is read as a 64-bit number and cut to 32 bits before it is
        // compared with the hash.
        EXPECT_EQ (crcOf (file), (juce::uint32) (juce::int64) entry["CRC32C"]) << file.getFullPathName();
        content.add (file);
    }
    ASSERT_EQ (content.size(), 2);

    // The last verification's end may still be on its way to the message thread; until then the product is held.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->deleteProduct (301); }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("flash:delete:301"); }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (record); }, waitMs));

    EXPECT_EQ (record.status.load(), (int) product::notInstalled);
    EXPECT_EQ (record.completion.load(), 0.0);
    EXPECT_EQ (listener.count ("error Unable to delete all files in \"Tarn\""), 0);
    for (const auto& file : content)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    EXPECT_FALSE (plugin.isInstalled());
    for (const auto& location : plugin.getInstallFiles())
        EXPECT_FALSE (location.exists()) << location.getFullPathName();
    // The emptied Samples folder goes with the content, while the family's library folder is kept.
    EXPECT_FALSE (library.getChildFile ("Samples").exists());
    EXPECT_TRUE (library.isDirectory());
}

} // namespace
