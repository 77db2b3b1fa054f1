#pragma once

#include "core/platform/RenameWithoutReplacing.h"
#include "products/ProductManager.h"

#include <atomic>
#include <vector>

/** Moves a family's library folder to its new place on the task pool, and only after every file arrived removes
    the old folder and records the new one. On one file system each file is renamed into place; where a rename
    cannot get there (another file system) the file is copied, checked and its original removed only at the end.
    A move that fails or is stopped puts every file back, so the old folder and the setting stay as they were.
    Nothing already at the destination is ever replaced. */
class ProductManager::MoveContentFolderJob : public juce::ThreadPoolJob
{
public:
    /** Stops every job of the manager first: nothing may read or write the folder while it moves, and what is
        asked for the family meanwhile waits for the move's end. */
    MoveContentFolderJob (ProductManager& owner, const juce::String& family, const juce::File& destination);
    ~MoveContentFolderJob() override;

    JobStatus runJob() override;

    /** How a file is renamed; tests put another file system in its way. Null restores the real one. */
    using RenameFunction = Talmo::RenameResult (*) (const juce::File& source, const juce::File& target);
    static void setRenameFunction (RenameFunction function);

    /** Called on the job's thread just before a successful move removes the old folder; tests look at what the
        thread holds then. Null for none. */
    using RemovalObserver = void (*)();
    static void setRemovalObserver (RemovalObserver observer);

    /** Reports how far the move has come by counting the files that have arrived, every 100 ms. */
    class ProgressThread : public juce::Thread
    {
    public:
        explicit ProgressThread (MoveContentFolderJob& job);
        ~ProgressThread() override;

        void run() override;

        /** Counts the destination once and reports when the fraction moved on by more than 0.005. */
        void report();

    private:
        MoveContentFolderJob& job;
        float lastReported = 0.0f;

        JUCE_DECLARE_NON_COPYABLE (ProgressThread)
    };

    ProductManager& owner;
    const juce::String family;
    const juce::File destination;
    std::atomic<juce::int64> totalFiles{0};

private:
    /** One thing the move did, so that it can be undone when the move fails, or finished when it succeeds. */
    struct Step
    {
        enum class Kind
        {
            renamed,       // the file now lives at the target
            copied,        // the target is a checked copy of the source
            alreadyThere,  // an identical file was at the target before the move
            createdFolder, // the target folder did not exist before the move
        };

        Kind kind;
        juce::File source, target;
        bool deleteSourceAtEnd = false; // the source belongs to the old folder and goes once the move succeeded
    };

    bool moveFolder (const juce::File& source, const juce::File& target, bool copyOnly, int depth);
    bool moveFile (const juce::File& source, const juce::File& target, bool copyOnly);
    bool acceptExistingTarget (const juce::File& source, const juce::File& target, bool copyOnly);
    void undo();
    void finish (const juce::File& oldFolder);

    /** Lets what waited for the family run, once. */
    void endMove();

    std::vector<Step> steps;
    juce::Array<juce::File> linksInOldFolder;
    std::atomic<bool> moveEnded{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoveContentFolderJob)
};
