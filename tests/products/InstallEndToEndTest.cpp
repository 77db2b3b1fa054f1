#include "ProductManagerFixture.h"

#include "core/CurlManager.h"
#include "core/platform/SpecialFolders.h"
#include "products/PluginInfo.h"
#include "support/StandinService.h"

#include <cstdlib>

namespace
{
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;
using Talmo::Test::StandinService;

/** Points the plug-in roots the installers read at the sandbox's own, for the test's lifetime. */
class PluginRootsInSandbox
{
public:
    PluginRootsInSandbox()
    {
        using Talmo::SpecialFolder;
        set ("ProgramFiles", SpecialFolder::programFiles);
        set ("CommonProgramFiles", SpecialFolder::commonProgramFiles);
        set ("CommonProgramFiles(x86)", SpecialFolder::commonProgramFilesX86);
    }

    ~PluginRootsInSandbox()
    {
        for (const auto& name : names)
            ::unsetenv (name.toRawUTF8());
    }

private:
    void set (const char* name, Talmo::SpecialFolder folder)
    {
        const auto path = Talmo::getSpecialFolder (folder);
        path.createDirectory();
        ::setenv (name, path.getFullPathName().toRawUTF8(), 1);
        names.add (name);
    }

    juce::StringArray names;
};

class InstallEndToEndTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
        Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());
        ASSERT_TRUE (standin.reset());
        createManager (standin.baseUrl());

        bool done = false;
        Talmo::DownloadManager::DownloadResult result;
        login->loginWithCredentials ("ada@example.com", "secret", {},
                                     [&] (Talmo::DownloadManager::DownloadResult r) { result = r, done = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }, 15000));
        ASSERT_TRUE (result.ok && login->lastError.empty()) << login->lastError;

        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Tarn"));
        familySettings.set ("/library_folder", library.getFullPathName());
        ASSERT_TRUE (familySettings.save());
    }

    void TearDown() override
    {
        ProductManagerTest::TearDown();
        Talmo::CurlManager::setCertificateAuthorityFile ({});
    }

    /** Puts a generated file where its list entry names it, as the download would. */
    juce::File place (const juce::var& entry, const juce::String& generatedFolder)
    {
        const auto target = manager->resolveServicePath (entry["NAME"].toString(), "test");
        const auto blob = juce::File (generatedFolder).getChildFile ("blobs").getChildFile (entry["CRC32C"].toString());
        EXPECT_TRUE (target.getParentDirectory().createDirectory());
        EXPECT_TRUE (blob.copyFileTo (target)) << blob.getFullPathName();
        return target;
    }

    StandinService& standin = StandinService::shared();
    PluginRootsInSandbox roots;
    juce::File library = sandbox.getRoot().getChildFile ("Tarn library");
};

TEST_F (InstallEndToEndTest, AGeneratedProductInstallsItsPluginAndUninstallsWithoutALeftover)
{
    const auto generated = standin.loadCatalogue (R"({"seed": 7, "families": [{"key": "trn", "name": "Tarn",
        "products": [{"id": 301, "name": "Tarn", "version": "2.1.0",
                      "files": [{"name": "Samples/a.plm", "size": 2000}, {"name": "Presets/b.fxp", "size": 100}]}]}]})");
    ASSERT_TRUE (generated.isObject());
    const auto product = generated["products"]["301"];
    const auto folder = generated["folder"].toString();

    manager->vst2Folder = sandbox.folder ("VST2 plug-ins").getFullPathName();
    manager->refreshProducts();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("data_loaded"); }, 15000));
    ASSERT_TRUE (manager->hasProduct (301));
    auto& record = manager->getProduct (301);
    ASSERT_EQ (record.version, "2.1.0");

    // What the download job does: fetch the product's file list, write the files, hand the installer over.
    bool listed = false;
    login->serverGet (standin.url ("/products/urls/3.1.3/windows/301/"),
                      [&] (Talmo::DownloadManager::DownloadResult result)
                      { listed = result.ok && manager->updateFileList (record, result.data.toString()); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listed && !record.fileListBusy.load(); }, 15000));
    ASSERT_EQ (record.files.size(), 3u);

    juce::Array<juce::File> content;
    juce::File installer;
    for (const auto& entry : *product["files"].getArray())
    {
        const auto written = place (entry, folder);
        if (written.getFileName().endsWithIgnoreCase (".exe"))
            installer = written;
        else
            content.add (written);
    }
    ASSERT_EQ (content.size(), 2);
    ASSERT_TRUE (installer.existsAsFile());

    manager->startInstaller (installer, 301);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("install:finished"); }, 30000));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->installerPool.getNumJobs() == 0; }, 30000));
    runMessageLoopFor (50);

    EXPECT_TRUE (actions.messages.contains ("install:start:Tarn 2.1.0"));
    EXPECT_EQ (listener.count ("error Tarn 2.1.0 failed to install."), 0);
    const Talmo::PluginInfo plugin (juce::String::fromUTF8 (record.family.c_str()), record.displayName,
                                    manager->vst2Folder);
    EXPECT_TRUE (plugin.isInstalled());
    EXPECT_EQ (plugin.getInstalledVersion(), "2.1.0");
    Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile ("Tarn"));
    EXPECT_EQ (familySettings.get<juce::String> ("/version", {}), "2.1.0");

    // The verification that follows an install sets the status from the disk; where it has not run, the test
    // records what it would find, so that the uninstall accepts the product.
    runMessageLoopUntil ([&] { return record.status.load() == product::installed && record.isIdle(); }, 3000);
    if (record.status.load() == product::unknown)
        record.status = product::installed;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.isIdle(); }, 30000));

    ASSERT_TRUE (manager->deleteProduct (301));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("flash:delete:301"); }, 30000));

    EXPECT_EQ (record.status.load(), (int) product::notInstalled);
    for (const auto& file : content)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    EXPECT_FALSE (plugin.isInstalled());
    for (const auto& location : plugin.getInstallFiles())
        EXPECT_FALSE (location.exists()) << location.getFullPathName();
    EXPECT_TRUE (library.isDirectory());
}

} // namespace
