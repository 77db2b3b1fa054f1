/*
 * Deletes the files the catalogue lists in one pass on the pool. A path is skipped when its
 * leading "$…$" variable is not one of the allowed ones or when it does not resolve to an existing
 * file.
 */
#include "products/DeleteFilesJob.h"

#include "core/Logging.h"

using Talmo::Logging;

ProductManager::DeleteFilesJob::DeleteFilesJob (ProductManager& manager, const juce::StringArray& pathsToDelete,
                                                const juce::StringArray& variables)
    : juce::ThreadPoolJob ("DeleteFilesJob"), owner (manager), paths (pathsToDelete), allowedVariables (variables)
{
}

juce::ThreadPoolJob::JobStatus ProductManager::DeleteFilesJob::runJob()
{
    for (const auto& path : paths)
    {
        // The variable is the text up to and including the second "$", e.g. "$LIB$/a/b.wav" gives
        // "$LIB$".
        const auto variable = path.upToFirstOccurrenceOf ("$", true, false) +
                              path.fromFirstOccurrenceOf ("$", false, false).upToFirstOccurrenceOf ("$", true, false);
        if (!allowedVariables.contains (variable))
        {
            Logging::logMessage ("Refused path from delete-list (not in a library folder): " + path.quoted(),
                                 Logging::error);
            continue;
        }

        // An empty File from resolveServicePath is skipped by the check below, so nothing is
        // deleted for it.
        const auto file = owner.resolveServicePath (path, "delete-list");

        // A folder (or a link to one) is never deleted on the catalogue's word, and a missing file is no failure.
        if (file != juce::File() && file.existsAsFile())
            file.deleteFile();
    }
    return jobHasFinished;
}
