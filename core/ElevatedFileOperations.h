#pragma once

#include <juce_core/juce_core.h>
#include <utility>

namespace Talmo
{

/** A batch of file operations (delete, create folder, copy, move) that are tried with the program's own rights;
    those that fail are retried together in one script run with administrator rights. Fill it, call `execute`
    once, drop it. */
class ElevatedFileOperations
{
public:
    using FilePair = std::pair<juce::File, juce::File>;

    ElevatedFileOperations() = default;
    ~ElevatedFileOperations() = default;

    void createDirectory (const juce::File& folder);
    void moveFile (const juce::File& source, const juce::File& target);
    void copyFile (const juce::File& source, const juce::File& target);
    void deleteFile (const juce::File& fileOrFolder);

    /** Performs the queue and blocks until everything, the elevated run included, has ended. Returns 0 when all
        succeeded directly or the script ended with 0, 1 when the script failed, 2 when elevation was refused and 3
        when it could not be started. `viaSelf` has this program run the script, else the shell runs it. */
    int execute (bool viaSelf);

    /** Writes the script for the failed operations into a new private file and returns it (the empty juce::File
        when it could not be written). */
    juce::File writeBatchFile (const juce::Array<juce::File>& failedDeletions,
                               const juce::Array<juce::File>& failedCreations,
                               const juce::Array<FilePair>& failedCopies,
                               const juce::Array<FilePair>& failedMoves) const;

    /** Runs the script with administrator rights and waits; returns a result code as `execute` does. */
    int runElevated (const juce::File& batchFile, bool viaSelf);

    /** The start-up handler of "--elevatedfilecopy": false when the command line does not hold it; otherwise runs
        the script named after it (when it is one this program wrote), sets the application's return value to the
        script's exit code (1 when nothing ran), asks the application to quit and returns true. */
    static bool handleCommandLine (const juce::String& commandLine);

    /** The same for a process without a JUCE application: the exit code is handed back instead. */
    static bool handleCommandLine (const juce::String& commandLine, int& exitCode);

    /** Makes every operation count as failed directly, so that all of them go to the script. Lets a process that
        already has every right exercise the elevated path; nothing else should turn it on. */
    void setSkipDirectOperations (bool shouldSkip) { skipDirectOperations = shouldSkip; }

private:
    juce::Array<FilePair> copies;
    juce::Array<FilePair> moves;
    juce::Array<juce::File> foldersToCreate;
    juce::Array<juce::File> deletions;
    bool skipDirectOperations = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ElevatedFileOperations)
};

} // namespace Talmo
