#pragma once

namespace Talmo
{

/** Makes a write to a pipe or socket whose reader has gone fail with EPIPE, which the writer handles as any failed
    write, instead of ending the whole process: every log line also goes to standard error, and the terminal or
    journal behind it may close long before the program does. For the whole process, from any thread; programs
    started through ProcessRunner get the default handling back. */
void ignoreBrokenPipes();

} // namespace Talmo
