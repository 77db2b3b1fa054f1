/*
 * Builds the path of the program's per-user data folder under "Talmo/nimbra"; getChildFile only
 * forms the path and creates nothing.
 */
#include "core/ApplicationDataFolder.h"

#include "core/platform/SpecialFolders.h"

namespace Talmo
{

juce::File getApplicationDataFolder()
{
    return getSpecialFolder (SpecialFolder::userApplicationData).getChildFile ("Talmo").getChildFile ("nimbra");
}

} // namespace Talmo
