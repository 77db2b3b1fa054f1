#include "SignedInCatalogueFixture.h"

#include "support/StandinService.h"

#include <fcntl.h>
#include <unistd.h>

// A sign-out (the reset before a new catalogue) stops every job of the old catalogue within the pools' time and
// leaves none of them running on the records it frees; the sanitizer build checks the second half.

namespace
{
using Talmo::Test::runMessageLoopFor;
using Talmo::Test::runMessageLoopUntil;

/** Below the 5000 ms a pool is given to stop, with room for a slow sanitizer build. */
constexpr double stopBudgetMs = 4000.0;

double timedReset (ProductManager& manager)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    manager.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

bool noJobsLeft (ProductManager& manager)
{
    return manager.taskPool.getNumJobs() == 0 && manager.downloadPool.getNumJobs() == 0 &&
           manager.installerPool.getNumJobs() == 0;
}

class SignOutDuringJobsTest : public Talmo::Test::ProductManagerTest
{
protected:
    void SetUp() override
    {
        ProductManagerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE (useAlphaLibrary (library));
    }

    juce::File library;
};

TEST_F (SignOutDuringJobsTest, DuringTheDeepCheckOfOneLargeFile)
{
    constexpr juce::int64 size = (juce::int64) 2 << 30;
    const auto big = library.getChildFile ("Samples/big.bin");
    ASSERT_TRUE (big.getParentDirectory().createDirectory());
    {
        // Sparse: the check reads 2 GiB of zeros without the disk holding them.
        const auto fd = ::open (big.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::ftruncate (fd, size), 0);
        ::close (fd);
    }

    auto& record = add (1, "Alpha Pack", product::installed);
    product::Filesystem::File file;
    file.name = "$alpha$/Samples/big.bin";
    file.size = size;
    file.crc32c = 1;
    record.files.push_back (file);
    record.totalLength = size;

    manager->verifyProduct (1, true, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return record.activity.load() == product::verifying; }, 20000));
    runMessageLoopFor (100);
    ASSERT_EQ (manager->taskPool.getNumJobs(), 1) << "the check must still be reading when the reset comes";

    EXPECT_LT (timedReset (*manager), stopBudgetMs);
    EXPECT_TRUE (noJobsLeft (*manager));
    runMessageLoopFor (100);
}

TEST_F (SignOutDuringJobsTest, DuringAnUninstallHeldAtTheElevationPrompt)
{
    // Even root cannot delete an immutable file, so the plug-in's removal has to go to the elevated batch, whose
    // prompt here never answers.
    const auto vst2 = sandbox.folder ("vst2");
    const auto plugin = vst2.getChildFile ("Alpha.dll");
    ASSERT_TRUE (plugin.replaceWithText ("plug-in"));
    const auto quotedPlugin = plugin.getFullPathName().quoted ('\'');
    if (std::system (("chattr +i " + quotedPlugin + " 2>/dev/null").toRawUTF8()) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    const juce::ScopeGuard mutableAgain{[&] { std::system (("chattr -i " + quotedPlugin).toRawUTF8()); }};

    const auto prompted = sandbox.getRoot().getChildFile ("prompted");
    useElevator ("touch " + prompted.getFullPathName().quoted ('\'') + "\nexec sleep 60");
    manager->setVst2Folder (vst2, false);

    auto& record = add (1, "Alpha", product::installed);
    product::Filesystem::File installer;
    installer.name = "$alpha$/Alpha Setup.exe";
    record.files.push_back (installer);

    ASSERT_TRUE (manager->deleteProduct (1));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return prompted.exists(); }, 20000));

    EXPECT_LT (timedReset (*manager), stopBudgetMs);
    EXPECT_TRUE (noJobsLeft (*manager));
    runMessageLoopFor (100);
}

//==============================================================================
class SignOutDuringDownloadTest : public Talmo::Test::SignedInCatalogueTest
{
protected:
    void TearDown() override
    {
        standin.release ("list", -1);
        SignedInCatalogueTest::TearDown();
    }
};

TEST_F (SignOutDuringDownloadTest, DuringAStalledFileListReply)
{
    const auto generated = generateCatalogue (R"({"seed": 3, "families": [{"name": "Alpha", "products": [
        {"id": 401, "name": "Alpha_Keys", "category": "exp", "installer": false,
         "files": [{"name": "Keys/k1.bin", "size": 2000}]}]}]})");
    ASSERT_TRUE (generated.isObject());
    ASSERT_NO_FATAL_FAILURE (setLibraryFolder ("Alpha", sandbox.folder ("lib/Alpha")));
    ASSERT_NO_FATAL_FAILURE (loadCatalogue());
    ASSERT_TRUE (manager->hasProduct (401));
    manager->getProduct (401).status = product::notInstalled;

    // The reply's headers never come: the request waits at the gate until the test ends.
    ASSERT_TRUE (standin.script (
        R"({"name": "list", "match": "/products/urls/3.1.3/windows/401/", "replies": [{"fault": "hold"}]})"));
    manager->download (401, false);
    ASSERT_TRUE (runMessageLoopUntil (
        [this] { return standin.requests ("^/products/urls/3.1.3/windows/401/$").size() > 0; }, waitMs));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return manager->downloadPool.getNumJobs() == 1; }, waitMs))
        << "the download must still wait for its list";

    EXPECT_LT (timedReset (*manager), stopBudgetMs);
    EXPECT_TRUE (noJobsLeft (*manager));
    runMessageLoopFor (100);
}

} // namespace
