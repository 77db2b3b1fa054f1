/*
 * Queues deletions, folder creations, copies and moves; execute performs them in that order with
 * the program's own rights and gathers every one that fails. Only when something failed does it
 * write a script of just those operations, run it through Elevator with raised rights, delete the
 * script and return the script's result. handleCommandLine is the receiving side: given
 * --elevatedfilecopy and a quoted path, it runs that script only when Elevator accepts it as one
 * of its own.
 */
#include "core/ElevatedFileOperations.h"

#include "core/Logging.h"
#include "core/platform/Elevator.h"

#include <juce_events/juce_events.h>

namespace Talmo
{

namespace
{
const juce::String optionName ("--elevatedfilecopy");

// exists() follows links, so a link that leads nowhere would look like nothing at all.
bool existsOrIsLink (const juce::File& entry)
{
    return entry.exists() || entry.isSymbolicLink();
}

bool prepareParent (const juce::File& target)
{
    const auto parent = target.getParentDirectory();
    if (!parent.isDirectory())
        parent.createDirectory();
    // Success is judged by checking the folder again, not by the result of createDirectory.
    return parent.isDirectory();
}
} // namespace

void ElevatedFileOperations::createDirectory (const juce::File& folder)
{
    foldersToCreate.add (folder);
}

void ElevatedFileOperations::moveFile (const juce::File& source, const juce::File& target)
{
    moves.add ({source, target});
}

void ElevatedFileOperations::copyFile (const juce::File& source, const juce::File& target)
{
    copies.add ({source, target});
}

void ElevatedFileOperations::deleteFile (const juce::File& fileOrFolder)
{
    deletions.add (fileOrFolder);
}

//==============================================================================
int ElevatedFileOperations::execute (bool viaSelf)
{
    juce::Array<juce::File> failedDeletions, failedCreations;
    juce::Array<FilePair> failedCopies, failedMoves;

    for (const auto& entry : deletions)
    {
        // Entries that are already gone are neither deleted nor retried.
        if (!existsOrIsLink (entry))
            continue;

        // Not following links: a link to a folder goes, the folder it points at stays.
        const auto deleted =
            !skipDirectOperations && (entry.isDirectory() ? entry.deleteRecursively (false) : entry.deleteFile());
        if (!deleted)
            failedDeletions.add (entry);
    }

    for (const auto& folder : foldersToCreate)
    {
        // With skipDirectOperations set, every folder goes to the script, even one that already
        // exists.
        if (!skipDirectOperations && !folder.isDirectory())
            folder.createDirectory();

        if (skipDirectOperations || !folder.isDirectory())
            failedCreations.add (folder);
    }

    for (const auto& [source, target] : copies)
        if (skipDirectOperations || !prepareParent (target) || !source.copyFileTo (target))
            failedCopies.add ({source, target});

    for (const auto& [source, target] : moves)
        if (skipDirectOperations || !prepareParent (target) || !source.moveFileTo (target))
            failedMoves.add ({source, target});

    // Nothing failed, so no script is written and nothing asks for elevation.
    if (failedDeletions.isEmpty() && failedCreations.isEmpty() && failedCopies.isEmpty() && failedMoves.isEmpty())
        return 0;

    const auto script = writeBatchFile (failedDeletions, failedCreations, failedCopies, failedMoves);
    const auto result = runElevated (script, viaSelf);
    // Removed whatever the result, once the blocking run has ended.
    script.deleteFile();
    return result;
}

juce::File ElevatedFileOperations::writeBatchFile (const juce::Array<juce::File>& failedDeletions,
                                                   const juce::Array<juce::File>& failedCreations,
                                                   const juce::Array<FilePair>& failedCopies,
                                                   const juce::Array<FilePair>& failedMoves) const
{
    auto text = Elevator::scriptStart();

    for (const auto& entry : failedDeletions)
    {
        // Checked again while writing, so a failed entry that has vanished meanwhile gets no line.
        if (entry.isDirectory())
            text << Elevator::deleteFolderLine (entry);
        else if (existsOrIsLink (entry))
            text << Elevator::deleteFileLine (entry);
    }

    // Parent folders that copies and moves need but lack are added once each, after the requested
    // folders, so the script creates them before its copy and move lines.
    auto folders = failedCreations;
    for (const auto* list : {&failedCopies, &failedMoves})
        for (const auto& pair : *list)
        {
            const auto parent = pair.second.getParentDirectory();
            if (!parent.isDirectory() && !folders.contains (parent))
                folders.add (parent);
        }

    for (const auto& folder : folders)
        text << Elevator::createFolderLine (folder);

    text << "\n";

    for (const auto& [source, target] : failedCopies)
        text << Elevator::copyLine (source, target);

    for (const auto& [source, target] : failedMoves)
        text << Elevator::moveLine (source, target);

    text << Elevator::scriptEnd();

    return Elevator::createScript (text);
}

int ElevatedFileOperations::runElevated (const juce::File& batchFile, bool viaSelf)
{
    return Elevator::runScript (batchFile, viaSelf);
}

//==============================================================================
bool ElevatedFileOperations::handleCommandLine (const juce::String& commandLine, int& exitCode)
{
    if (!commandLine.contains (optionName))
        return false;

    // Only the quoted form yields a path: `--elevatedfilecopy "/tmp/x.sh"` gives /tmp/x.sh, up to
    // the next quote; an unquoted path leaves it empty and is refused below.
    const auto quotedForm = optionName + " \"";
    const auto path =
        commandLine.contains (quotedForm)
            ? commandLine.fromFirstOccurrenceOf (quotedForm, false, false).upToFirstOccurrenceOf ("\"", false, false)
            : juce::String();

    // The waiting instance must not read success when nothing ran.
    exitCode = 1;

    if (path.isEmpty() || !juce::File::isAbsolutePath (path) || !juce::File (path).existsAsFile())
    {
        Logging::logMessage ("No script to run elevated: " + path, Logging::error);
        return true;
    }

    const juce::File script (path);
    if (!Elevator::isTrustedScript (script))
    {
        Logging::logMessage ("Refusing to run a script that this program did not write: " + path, Logging::error);
        return true;
    }

    const auto scriptExit = Elevator::runShellScript (script);
    // A negative result becomes 1, so the waiting instance never reads it as success.
    exitCode = scriptExit < 0 ? 1 : scriptExit;
    return true;
}

bool ElevatedFileOperations::handleCommandLine (const juce::String& commandLine)
{
    int exitCode = 0;
    if (!handleCommandLine (commandLine, exitCode))
        return false;

    // Without an application object the return value cannot be set, and only the quit is asked
    // for.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (exitCode);

    juce::JUCEApplicationBase::quit();
    return true;
}

} // namespace Talmo
