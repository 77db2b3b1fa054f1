#pragma once

#include "products/ProductManager.h"

/** Runs one downloaded installer on the installer pool: not while the plug-in is loaded in a music program; records
    the installed version and the VST2 folder in the family settings on success; has the product verified again. */
class ProductManager::StartInstallerJob : public juce::ThreadPoolJob
{
public:
    /** `claimSerial`: the holding of the download's claim that this job hands back when it ends (0 for none). */
    StartInstallerJob (ProductManager& owner, int productId, const juce::File& installer,
                       juce::uint64 claimSerial = 0);
    ~StartInstallerJob() override;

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
    const juce::uint64 claimSerial;
    const std::shared_ptr<RecordKeeper> keeper;
    /** The table's generation when the job was made: a later reset means the product is no longer known. */
    const int generation;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartInstallerJob)
};
