#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** Runs a shell script with administrator rights and checks, on the elevated side, that a script handed over is one
    this program wrote. Also knows the script language, so that nothing above this layer spells a shell command. */
class Elevator
{
public:
    /** Results of `runScript`, the same codes the elevated file operations report. */
    enum Result
    {
        succeeded = 0,    // the script ran and ended with exit code 0
        scriptFailed = 1, // the script ran and ended with another exit code
        refused = 2,      // the user dismissed the authentication dialog
        startFailed = 3   // no authorisation, no elevation tool, or the process could not be started
    };

    /** Runs the script elevated and waits without a time-out. With `viaSelf` the program's own executable runs it
        ("--elevatedfilecopy" and the quoted path), else /bin/sh does. */
    static int runScript (const juce::File& script, bool viaSelf);

    /** The command put in front of the elevated program. Empty (the default) means: the environment setting
        TALMO_ELEVATE when it is set, else none when the process already runs as root, else "pkexec". */
    static void setElevationCommand (const juce::StringArray& command);
    static juce::StringArray getElevationCommand();

    /** The executable that serves as elevated runner with `viaSelf`; the running executable unless set. */
    static void setRunnerExecutable (const juce::File& executable);
    static juce::File getRunnerExecutable();

    /** Runs the script with /bin/sh in this process's rights; returns its exit code, or -1 when it could not start. */
    static int runShellScript (const juce::File& script);

    /** True for a script the elevated runner may run: a regular file (not a link) that only its owner may write,
        owned by root, by this process's user or by the user who asked for elevation (PKEXEC_UID), lying in the
        program's private script folder of that same owner, which nobody else may enter. */
    static bool isTrustedScript (const juce::File& script);

    /** True when the folder is where createScript of a process of that user puts its scripts (the private temporary
        folder); only its name and place are checked here. */
    static bool isScriptFolder (const juce::File& folder, unsigned int owner);

    /** Creates a new script with a name nobody can predict in the private temporary folder, readable and writable by
        the owner only, and writes the text; returns the empty juce::File on failure. */
    static juce::File createScript (const juce::String& text);

    //==============================================================================
    /** The pieces of a script. A failing deletion or folder creation lets the script go on but makes it end with 1;
        a failing copy or move ends it at once with 1. */
    static juce::String scriptStart();
    static juce::String deleteFolderLine (const juce::File& folder);
    static juce::String deleteFileLine (const juce::File& file);
    static juce::String createFolderLine (const juce::File& folder);
    static juce::String copyLine (const juce::File& source, const juce::File& target);
    static juce::String moveLine (const juce::File& source, const juce::File& target);
    static juce::String scriptEnd();

    /** The path as one shell word that the shell takes literally, whatever characters it holds. */
    static juce::String quote (const juce::File& path);

    /** Starts the program (looked up in PATH when it has no slash) with these arguments, no shell between, and
        waits; returns its exit code (128 + the signal when a signal ended it), or -1 when it could not be started. */
    static int spawnAndWait (const juce::StringArray& arguments);

private:
    Elevator() = delete;
};

} // namespace Talmo
