#pragma once

#include "products/ProductManager.h"

/** Runs one downloaded installer on the installer pool: not while the plug-in is loaded in a music program; records
    the installed version and the VST2 folder in the family settings on success; has the product verified again. */
class ProductManager::StartInstallerJob : public juce::ThreadPoolJob
{
public:
    StartInstallerJob (ProductManager& owner, int productId, const juce::File& installer);

    JobStatus runJob() override;

    /** Runs the installer with these arguments (after "/verysilent" and "/sp-" when silent) and waits for it without
        a time limit. Each argument reaches the installer exactly as given. True when it started and ended by
        itself with exit code 0. */
    static bool runInstaller (const juce::File& installer, bool silent, const juce::StringArray& arguments);

    /** "/vst2path" and "/version" of the product's family settings, written while the message thread is held. */
    void storeInstallSettings (const product::Instance& product);

    ProductManager& owner;
    const int productId;
    const juce::File installer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartInstallerJob)
};
