/*
 * Sets SIGPIPE to be ignored for the whole process, with an empty signal mask.
 */
#include "core/platform/BrokenPipes.h"

#include <csignal>

namespace Talmo
{

void ignoreBrokenPipes()
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_IGN;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGPIPE, &action, nullptr);
}

} // namespace Talmo
