#pragma once

#include <juce_core/juce_core.h>

namespace Talmo
{

/** The program's own data folder: the per-user application data + "Talmo/nimbra". Settings, caches, the session,
    the last known product states and the logs live there. Not created here; writers create what they need. */
juce::File getApplicationDataFolder();

} // namespace Talmo
