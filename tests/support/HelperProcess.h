#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Talmo::Test
{

/** A helper executable (tests/helpers) as a child process of the test. It inherits the environment, TALMO_ROOT
    included, so both work in the same sandbox unless told otherwise; its output is collected while the test pumps
    the message loop, and closing its input (as the destructor does) asks it to end. */
class HelperProcess
{
public:
    /** Environment settings changed for the helper alone: a value replaces the setting of that name, an empty
        value removes it. */
    using Environment = std::vector<std::pair<std::string, std::string>>;

    /** Starts the executable with these arguments, no shell between. */
    HelperProcess (const juce::String& executable, std::vector<std::string> arguments,
                   const Environment& environment = {});

    /** Closes the helper's input and waits for it to end; one that does not end in time is killed. */
    ~HelperProcess();

    /** The complete lines of the helper's output so far. */
    juce::StringArray lines();

    /** How many lines of the helper's output so far equal this one. */
    int countLines (const juce::String& line);

    /** Closes the helper's input, which asks it to end. */
    void closeInput();

    /** Waits (pumping the message loop) until the helper has ended. */
    bool waitForExit (int timeoutMs);

    /** True once the helper has ended by itself with exit code 0. */
    bool endedWithZero() const;

    void kill();

private:
    pid_t pid = -1;
    bool exited = false;
    int status = -1;
    int toChild = -1, fromChild = -1;
    juce::String output;

    JUCE_DECLARE_NON_COPYABLE (HelperProcess)
};

} // namespace Talmo::Test
