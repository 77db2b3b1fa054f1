#pragma once

#include "ProductManagerFixture.h"

#include "core/CurlManager.h"
#include "support/StandinService.h"

namespace Talmo::Test
{

/** A product manager whose sign-in session has signed in at the stand-in service, so that catalogues, file lists
    and details can be fetched as in the application. Catalogues are scripted or generated at the stand-in and
    loaded as the screens load them after a sign-in. */
class SignedInCatalogueTest : public ProductManagerTest
{
protected:
    /** A sanitizer build on a busy machine serves and loads a large catalogue slowly; waits end as soon as they can. */
    static constexpr int waitMs = 180000;

    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.getStartError();
        Talmo::CurlManager::setCertificateAuthorityFile (standin.caFile());
        ASSERT_TRUE (standin.reset());

        createManager (standin.baseUrl());
        ASSERT_NO_FATAL_FAILURE (signIn());
    }

    void TearDown() override
    {
        ProductManagerTest::TearDown();
        Talmo::CurlManager::setCertificateAuthorityFile ({});
    }

    /** Signs in with the account every stand-in catalogue belongs to. */
    void signIn()
    {
        bool done = false;
        Talmo::DownloadManager::DownloadResult result;
        login->loginWithCredentials ("ada@example.com", "secret", {},
                                     [&] (Talmo::DownloadManager::DownloadResult r) { result = r, done = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }, waitMs));
        ASSERT_TRUE (result.ok && login->lastError.empty()) << login->lastError;
    }

    /** Gives the family a content folder in its settings, as an earlier run would have left it. */
    static void setLibraryFolder (const juce::String& family, const juce::File& folder)
    {
        Talmo::JsonFile familySettings (ProductManager::getFamilySettingsFile (family));
        familySettings.set ("/library_folder", folder.getFullPathName());
        ASSERT_TRUE (familySettings.save());
    }

    /** Has the stand-in generate and serve a catalogue; the answer is the generator's account of what it wrote. */
    juce::var generateCatalogue (const juce::String& descriptionJson)
    {
        const auto generated = standin.loadCatalogue (descriptionJson);
        EXPECT_TRUE (generated.isObject()) << descriptionJson;
        return generated;
    }

    /** Serves this catalogue, as it stands, in place of any other. */
    void serveCatalogue (const juce::var& catalogue)
    {
        ASSERT_TRUE (standin.script (
            R"({"name": "catalogue", "match": "/products/owned/", "replies": [{"status": 200, "json": )" +
            juce::JSON::toString (catalogue, true) + "}]}"));
    }

    /** Loads the catalogue as the screens do after a sign-in, and waits for the load to end. What the listeners
        and action listeners heard before is forgotten. */
    void loadCatalogue()
    {
        manager->reset();
        manager->stopAllJobs();
        actions.messages.clear();
        listener.events.clear();
        manager->refreshProducts();
        ASSERT_TRUE (runMessageLoopUntil ([this] { return actions.messages.contains ("data_loaded"); }, waitMs));
        runMessageLoopFor (50);
    }

    StandinService& standin = StandinService::shared();
};

} // namespace Talmo::Test
