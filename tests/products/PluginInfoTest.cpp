/*
 * Tests PluginInfo, which takes a family, a plug-in name and the user's VST2 folder, and derives
 * from them a display name, an ordered list of install files, the formats on offer with their
 * installed versions, and an uninstall. Each test builds a PluginRoots sandbox, writes plug-in
 * files or registry values into it, and checks what PluginInfo reports. Install lists are compared
 * in exact order, so any change in where a location is listed shows up as a failure. formatNames
 * turns format entries into one comparable string per format, so a whole format list can be
 * checked as a single joined string.
 */
#include <gtest/gtest.h>

#include "UpkeepFixtures.h"
#include "core/SystemUtilities.h"
#include "core/platform/SpecialFolders.h"
#include "products/PluginInfo.h"
#include "support/PeFixture.h"
#include "support/TestSandbox.h"

using namespace Talmo;

namespace
{
/** A sandbox whose plug-in roots and machine registry start empty. */
struct PluginRoots
{
    // vst2 below is made from this sandbox, and members are initialised in declaration order, so
    // the sandbox has to stay first.
    Talmo::Test::TestSandbox sandbox;
    juce::File programFiles = getSpecialFolder (SpecialFolder::programFiles);
    juce::File common = getSpecialFolder (SpecialFolder::commonProgramFiles);
    juce::File commonX86 = getSpecialFolder (SpecialFolder::commonProgramFilesX86);
    // The user's own VST2 folder, passed as the third constructor argument; it differs from
    // programFiles/VstPlugins, so the install list holds both.
    juce::File vst2 = sandbox.folder ("My VST2");

    // For d = "Pellar" this gives
    // common/Avid/Audio/Plug-Ins/Pellar.aaxplugin/Contents/x64/Pellar.aaxplugin, the file inside
    // the bundle that the tests write a version resource into.
    juce::File aaxInner (const juce::String& d) const
    {
        return common.getChildFile ("Avid/Audio/Plug-Ins/" + d + ".aaxplugin/Contents/x64/" + d + ".aaxplugin");
    }
};

// An installed entry gives "VST 5.3.0" and a missing one gives "VST -"; an installed entry with an
// empty version gives "AAX " with a trailing space, which the version test checks.
juce::StringArray formatNames (const juce::Array<PluginInfo::FormatEntry>& formats)
{
    juce::StringArray names;
    for (const auto& entry : formats)
        names.add (entry.format + (entry.installed ? " " + entry.version : juce::String (" -")));
    return names;
}
} // namespace

// makeDisplayName upper-cases the first character and lower-cases the rest, so "sTELMOR" becomes
// "Stelmor" and "" stays ""; the constructor's displayName must agree for every case.
TEST (PluginInfo, DisplayNameIsTheFamilyWithOnlyItsFirstLetterUpperCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"PELLAR", "Pellar"}, {"pellar", "Pellar"}, {"sTELMOR", "Stelmor"}, {"x", "X"}, {"", ""},
    };
    for (const auto& [family, expected] : cases)
    {
        EXPECT_EQ (PluginInfo::makeDisplayName (family), expected) << family;
        EXPECT_EQ (PluginInfo (family, "", "/v").displayName, expected) << family;
    }
}

TEST (PluginInfo, InstallFilesInOrderWithAndWithoutTheMachineVst2Folder)
{
    PluginRoots roots;
    const auto vstPlugins = roots.programFiles.getChildFile ("VstPlugins");
    const auto shared = roots.sandbox.folder ("Shared VST");

    // The fixed tail after the VST2 entries, in the order getInstallFiles gives it: two DPM files
    // and an AAX bundle under the x86 common folder, then the VST3 and AAX bundles under the
    // common folder.
    const juce::Array<juce::File> rest = {
        roots.commonX86.getChildFile ("Digidesign/DAE/Plug-Ins/Pellar.dpm"),
        roots.commonX86.getChildFile ("Digidesign/DAE/Plug-Ins/Pellar.dpm.rsr"),
        roots.commonX86.getChildFile ("Avid/Audio/Plug-Ins/Pellar.aaxplugin"),
        roots.common.getChildFile ("VST3/Pellar.vst3"),
        roots.common.getChildFile ("Avid/Audio/Plug-Ins/Pellar.aaxplugin"),
    };
    // Prepends each case's VST2 entries to that fixed tail.
    auto expect = [&rest] (juce::Array<juce::File> head)
    {
        head.addArray (rest);
        return head;
    };

    // No machine value: seven entries; six when the user's VST2 folder is the program files' own.
    EXPECT_EQ (PluginInfo ("PELLAR", "PELLAR", roots.vst2.getFullPathName()).getInstallFiles(),
               expect ({roots.vst2.getChildFile ("Pellar.dll"), vstPlugins.getChildFile ("Pellar.dll")}));
    // Here the user folder is VstPlugins itself, so it is listed once: 1 + 5 = 6 entries.
    EXPECT_EQ (PluginInfo ("PELLAR", "PELLAR", vstPlugins.getFullPathName()).getInstallFiles(),
               expect ({vstPlugins.getChildFile ("Pellar.dll")}));

    // A machine value naming a folder without the instrument's library changes nothing.
    ASSERT_TRUE (setMachineRegistryString ("Software\\VST", "VSTPluginsPath", shared.getFullPathName().toStdString()));
    // The registry names shared, but shared does not yet hold the library, so no default VST2
    // folder is reported.
    EXPECT_EQ (getDefaultVst2Folder(), juce::File());
    EXPECT_EQ (PluginInfo ("PELLAR", "PELLAR", roots.vst2.getFullPathName()).getInstallFiles().size(), 7);

    // With "pellar.dll" in it, the folder is listed second, whichever plug-in is asked about.
    ASSERT_TRUE (shared.getChildFile ("pellar.dll").replaceWithText ("x"));
    EXPECT_EQ (getDefaultVst2Folder(), shared);
    // The library looked for is pellar.dll, yet the entry added for STELMOR names Stelmor.dll;
    // index 1 comes right after the user's folder.
    EXPECT_EQ (PluginInfo ("STELMOR", "Stelmor", roots.vst2.getFullPathName()).getInstallFiles()[1],
               shared.getChildFile ("Stelmor.dll"));
    // User folder, machine folder, VstPlugins and the five fixed entries make 8.
    EXPECT_EQ (PluginInfo ("PELLAR", "PELLAR", roots.vst2.getFullPathName()).getInstallFiles().size(), 8);

    // A relative or empty VST2 folder would resolve against the working folder or "/": it is left out.
    EXPECT_EQ (PluginInfo ("PELLAR", "PELLAR", "").getInstallFiles().size(), 7);
    // "VstPlugins" has no root, so it is relative and is dropped like the empty path.
    EXPECT_EQ (PluginInfo ("PELLAR", "PELLAR", "VstPlugins").getInstallFiles().size(), 7);
}

// Which formats exist depends on the plug-in name, not on the family: Pellar2 has no VST3 and Drum
// Machine has no VST. Nothing is on disk, so each format shows "-".
TEST (PluginInfo, FormatsFollowThePluginName)
{
    PluginRoots roots;
    const std::pair<const char*, const char*> cases[] = {
        {"PELLAR", "AAX -,VST -,VST3 -"},
        {"Pellar2", "AAX -,VST -"},
        {"Stelmor Strings", "AAX -,VST -,VST3 -"},
        {"Drum Machine", "AAX -,VST3 -"},
    };
    for (const auto& [plugin, expected] : cases)
        EXPECT_EQ (
            formatNames (PluginInfo ("PELLAR", plugin, roots.vst2.getFullPathName()).getFormats()).joinIntoString (","),
            expected)
            << plugin;
}

TEST (PluginInfo, VersionsComeFromTheInstalledFilesBundleOrFlat)
{
    PluginRoots roots;
    const PluginInfo info ("PELLAR", "PELLAR", roots.vst2.getFullPathName());
    // The same const object is asked again after each change below, so its answers are not fixed
    // when it is built.
    EXPECT_FALSE (info.isInstalled());
    EXPECT_EQ (info.getInstalledVersion(), "");

    // AAX missing, VST present: the first installed format gives the version.
    ASSERT_TRUE (Talmo::Test::writePeFile (roots.vst2.getChildFile ("Pellar.dll"), "5.3.0"));
    EXPECT_TRUE (info.isInstalled());
    EXPECT_EQ (info.getInstalledVersion(), "5.3.0");

    // A VST3 bundle is read through the file inside it.
    ASSERT_TRUE (Talmo::Test::writePeFile (
        roots.common.getChildFile ("VST3/Pellar.vst3/Contents/x86_64-win/Pellar.vst3"), "5.2.1"));
    // AAX is still absent, and VST and VST3 each report their own file's version.
    EXPECT_EQ (formatNames (info.getFormats()).joinIntoString (","), "AAX -,VST 5.3.0,VST3 5.2.1");

    // A flat VST3 file is read directly.
    ASSERT_TRUE (roots.common.getChildFile ("VST3/Pellar.vst3").deleteRecursively());
    // The bundle folder is removed first so that the same path can become a plain file.
    ASSERT_TRUE (Talmo::Test::writePeFile (roots.common.getChildFile ("VST3/Pellar.vst3"), "6.0.1"));
    EXPECT_EQ (formatNames (info.getFormats()).joinIntoString (","), "AAX -,VST 5.3.0,VST3 6.0.1");

    // AAX comes first once it is there.
    ASSERT_TRUE (Talmo::Test::writePeFile (roots.aaxInner ("Pellar"), "2.0.0"));
    // VST still reports 5.3.0, but the installed version now comes from AAX, the first format in
    // the list.
    EXPECT_EQ (info.getInstalledVersion(), "2.0.0");

    // A file without a version resource is installed, with an empty version.
    ASSERT_TRUE (roots.aaxInner ("Pellar").replaceWithText ("not a program"));
    // The trailing space marks an installed entry whose version is empty.
    EXPECT_EQ (formatNames (info.getFormats())[0], "AAX ");
}

TEST (PluginInfo, UninstallRemovesEveryLocationAndNothingElse)
{
    PluginRoots roots;
    const PluginInfo info ("PELLAR", "PELLAR", roots.vst2.getFullPathName());
    // Counted beforehand so that the check below sees exactly one new warning from this call.
    const auto before =
        Talmo::Test::logLinesContaining ("Requesting admin access to uninstall plugin", Logging::warning);

    // Nothing on disk: the warning still comes first, and nothing is touched.
    info.uninstall();
    EXPECT_EQ (Talmo::Test::logLinesContaining ("Requesting admin access to uninstall plugin", Logging::warning).size(),
               before.size() + 1);

    // Pellar is written in every format, beside Stelmor files in the same folders that must
    // survive the uninstall.
    ASSERT_TRUE (Talmo::Test::writePeFile (roots.vst2.getChildFile ("Pellar.dll"), "5.3.0"));
    ASSERT_TRUE (Talmo::Test::writePeFile (
        roots.common.getChildFile ("VST3/Pellar.vst3/Contents/x86_64-win/Pellar.vst3"), "5.3.0"));
    ASSERT_TRUE (Talmo::Test::writePeFile (roots.aaxInner ("Pellar"), "5.3.0"));
    ASSERT_TRUE (roots.commonX86.getChildFile ("Digidesign/DAE/Plug-Ins/Pellar.dpm").create());
    ASSERT_TRUE (Talmo::Test::writePeFile (roots.vst2.getChildFile ("Stelmor.dll"), "1.0.0"));
    ASSERT_TRUE (Talmo::Test::writePeFile (roots.common.getChildFile ("VST3/Stelmor.vst3"), "1.0.0"));
    ASSERT_TRUE (info.isInstalled());

    info.uninstall();

    EXPECT_FALSE (info.isInstalled());
    // Shared parent folders stay, even though Pellar's bundle inside them is gone.
    EXPECT_TRUE (roots.common.getChildFile ("VST3").isDirectory());
    EXPECT_TRUE (roots.vst2.getChildFile ("Stelmor.dll").existsAsFile());
    EXPECT_TRUE (roots.common.getChildFile ("VST3/Stelmor.vst3").existsAsFile());
    EXPECT_TRUE (roots.commonX86.getChildFile ("Digidesign/DAE/Plug-Ins").isDirectory());
}

TEST (PluginInfo, FamiliesThatCouldLeaveTheirFolderAreRefused)
{
    PluginRoots roots;
    // What such a family would name: "A/b.dll" in the VST2 folder, "...dll", and so on.
    ASSERT_TRUE (roots.vst2.getChildFile ("A").createDirectory());
    // Decoys are placed where "a/b" and ".." would point once turned into file names; neither may
    // be touched.
    ASSERT_TRUE (roots.vst2.getChildFile ("A/b.dll").replaceWithText ("someone else's"));
    ASSERT_TRUE (roots.programFiles.getChildFile ("VstPlugins").createDirectory());
    ASSERT_TRUE (roots.programFiles.getChildFile ("VstPlugins/..dll").replaceWithText ("someone else's"));

    // The names cover separators, the variable sign, "..", control characters and the empty name.
    for (const auto* family : {"a/b", "a\\b", "$pellar$", "..", "a\nb", "tab\there", ""})
    {
        const PluginInfo info (family, "PELLAR", roots.vst2.getFullPathName());
        EXPECT_FALSE (info.hasUsableName()) << family;
        EXPECT_TRUE (info.getInstallFiles().isEmpty()) << family;
        EXPECT_FALSE (info.isInstalled()) << family;
        EXPECT_EQ (info.getInstalledVersion(), "") << family;
        // Uninstall is called for each refused name, and the decoys are checked after the loop.
        info.uninstall();
    }

    EXPECT_TRUE (roots.vst2.getChildFile ("A/b.dll").existsAsFile());
    EXPECT_TRUE (roots.programFiles.getChildFile ("VstPlugins/..dll").existsAsFile());
    // A space does not make a name unusable.
    EXPECT_TRUE (PluginInfo ("Pellar 2", "", "/v").hasUsableName());
}
