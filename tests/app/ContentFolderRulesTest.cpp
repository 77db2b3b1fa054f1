/*
 * Tests the rules that decide whether a content library folder may be moved or only re-pointed,
 * and where it may go. The pure checks come first: a judge over a set of facts, the choice of
 * route from modifier keys and drive count, and the naming of chosen folders. Then, on fake
 * volumes mounted under the sandbox, the tests cover how folders are grouped by drive, which
 * drives are offered, and how the facts are read from the file system. The last part mounts a real
 * FAT32 or exFAT image through FUSE. It does so in a child test that the parameterised parent runs
 * in its own mount namespace, so that the space check meets a drive's own figures.
 */
#include "app/ContentFolderRules.h"

#include "core/platform/SpecialFolders.h"
#include "products/ProductManagerFixture.h"
#include "support/FakeVolumes.h"
#include "support/FuseDrive.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using Action = ContentFolderRules::Action;
using Facts = ContentFolderRules::Facts;
using Route = ContentFolderRules::MoveRoute;
using Talmo::Test::DriveFormat;

/** A move of an existing "Alpha library" to a fresh, writable folder on the same drive: every check passes. */
Facts movable()
{
    // Every case below starts from this baseline and changes only the facts it is about. A verdict
    // other than a move can then be traced to that change alone.
    Facts facts;
    facts.currentExists = true;
    facts.currentHoldsFamily = true;
    facts.sameVolume = true;
    facts.writable = true;
    return facts;
}

// Walks judge through one change per case. It shows the order of the checks: a move-only problem,
// such as the same folder or too little space, turns into a plain set when only setting was asked
// for. A place problem, such as a protected folder, refuses either way.
TEST (ContentFolderRules, JudgesEachFactInTurn)
{
    const juce::String path = "/data/Talmo/Alpha library";
    const auto unsuitable = "Unable to set library to: '" + path + "'. Not a suitable location for content.";
    const auto unwritable = "Unable to set library to: '" + path + "'. Unable to write to folder.";
    const juce::String noSpace = "The destination drive does not have enough free space for the content folder.";

    // move tells judge whether the user asked to carry the content along or only to point at the
    // new place. text is the expected message, empty when the verdict is not a refusal.
    struct Case
    {
        const char* name;
        bool move;
        std::function<void (Facts&)> change;
        Action action;
        juce::String text;
    };

    // The space rule traced: free 99 against size 100 refuses, free 100 against 100 moves, so only
    // free < size refuses. On the same volume the space figures are never consulted. A current
    // folder that is missing, or that is not named after the family, turns a move into a set.
    const Case cases[] = {
        {"plain move", true, [] (Facts&) {}, Action::move, {}},
        {"set only", false, [] (Facts&) {}, Action::set, {}},
        {"same folder", true, [] (Facts& f) { f.equalsCurrent = true; }, Action::refuse,
         "Content folder is already in this location."},
        {"inside", true, [] (Facts& f) { f.insideCurrent = true; }, Action::refuse,
         "Destination folder can not be inside source folder."},
        {"same folder, set only", false, [] (Facts& f) { f.equalsCurrent = true; }, Action::set, {}},
        {"other drive, too small", true,
         [] (Facts& f) { f.sameVolume = false, f.destinationFreeBytes = 99, f.currentSize = 100; }, Action::refuse,
         noSpace},
        {"other drive, just enough", true,
         [] (Facts& f) { f.sameVolume = false, f.destinationFreeBytes = 100, f.currentSize = 100; }, Action::move, {}},
        {"same drive never short of space", true,
         [] (Facts& f) { f.destinationFreeBytes = 0, f.currentSize = 100; }, Action::move, {}},
        {"short of space, set only", false,
         [] (Facts& f) { f.sameVolume = false, f.currentSize = 100; }, Action::set, {}},
        {"current folder missing: set", true,
         [] (Facts& f) { f.currentExists = false, f.sameVolume = false, f.currentSize = 100; }, Action::set, {}},
        {"current not named after the family: set", true,
         [] (Facts& f) { f.currentHoldsFamily = false, f.equalsCurrent = true; }, Action::set, {}},
        {"empty", true, [] (Facts& f) { f.destinationEmpty = true; }, Action::refuse, unsuitable},
        {"system or standard folder", true, [] (Facts& f) { f.protectedFolder = true; }, Action::refuse, unsuitable},
        {"system or standard folder, set only", false, [] (Facts& f) { f.protectedFolder = true; }, Action::refuse,
         unsuitable},
        {"drive root", true, [] (Facts& f) { f.driveRoot = true; }, Action::refuse, unsuitable},
        {"no access", true, [] (Facts& f) { f.writable = false; }, Action::refuse, unwritable},
        {"move problem before place problem", true,
         [] (Facts& f) { f.insideCurrent = true, f.protectedFolder = true; }, Action::refuse,
         "Destination folder can not be inside source folder."},
    };

    for (const auto& c : cases)
    {
        // A fresh copy each time, so a change made by one case never leaks into the next.
        auto facts = movable();
        c.change (facts);
        const auto verdict = ContentFolderRules::judge (c.move, facts, path);
        // The case name is streamed into the failure so a table row can be found without a line
        // number.
        EXPECT_EQ (verdict.action, c.action) << c.name;
        EXPECT_EQ (verdict.text, c.text) << c.name;
    }
}

// Checks the route precedence. A running state refuses whatever the keys are. Shift wins even over
// shift+ctrl and picks a folder to set. Ctrl or alt picks a folder to move to. With no modifier,
// two or more drives open the drive picker, and one or none refuses.
TEST (ContentFolderRules, RoutesMoveByModifiersAndDrives)
{
    const auto none = juce::ModifierKeys();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    const auto shiftCtrl = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);

    struct Case
    {
        bool running;
        juce::ModifierKeys modifiers;
        int drives;
        Route route;
    };

    const Case cases[] = {
        {true, shift, 2, Route::refuseRunning},     {false, shift, 1, Route::chooseAndSet},
        {false, shiftCtrl, 2, Route::chooseAndSet}, {false, ctrl, 1, Route::chooseAndMove},
        {false, alt, 2, Route::chooseAndMove},      {false, none, 2, Route::pickDrive},
        {false, none, 1, Route::refuseSingleDrive}, {false, none, 0, Route::refuseSingleDrive},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (ContentFolderRules::routeMove (cases[i].running, cases[i].modifiers, cases[i].drives), cases[i].route)
            << "case " << i;

    // The refusal text shown for the single-drive route is fixed here so a UI change to it is
    // noticed.
    EXPECT_EQ (juce::String (ContentFolderRules::singleDriveText),
               "Content can not be moved to another drive, no additional drives detected.");
}

// A chosen folder whose name already contains the family name is taken as the library itself. The
// match ignores case ("ALPHA stuff") and matches inside a word ("Alphabet"); any other folder gets
// "Alpha library" appended. Likewise "My user content" is kept as the user folder, while the
// others get "Talmo User Content" appended.
TEST (ContentFolderRules, NamesChosenFolders)
{
    struct Case
    {
        const char* chosen;
        const char* library; // for the family "Alpha"
        const char* user;
    };

    const Case cases[] = {
        {"/data", "/data/Alpha library", "/data/Talmo User Content"},
        {"/data/ALPHA stuff", "/data/ALPHA stuff", "/data/ALPHA stuff/Talmo User Content"},
        {"/data/My user content", "/data/My user content/Alpha library", "/data/My user content"},
        {"/data/Alphabet", "/data/Alphabet", "/data/Alphabet/Talmo User Content"},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (ContentFolderRules::libraryFolderFor (juce::File (c.chosen), "Alpha").getFullPathName(),
                   juce::String (c.library));
        EXPECT_EQ (ContentFolderRules::userFolderFor (juce::File (c.chosen)).getFullPathName(), juce::String (c.user));
    }

    // On a drive the library goes to a fixed Talmo subfolder of the drive root, not to the root
    // itself.
    EXPECT_EQ (ContentFolderRules::libraryFolderOnDrive (juce::File ("/mnt/d"), "Alpha").getFullPathName(),
               "/mnt/d/Talmo/Alpha library");
}

//======================================================================================================================
class ContentFolderRulesOnVolumes : public Talmo::Test::ProductManagerTest
{
protected:
    // The fake volumes live under the sandbox. Each mount call below takes a path, a flag, free
    // bytes, a label and an optional total.
    Talmo::Test::FakeVolumes volumes { path ("volumes") };
    const juce::File second = path ("second");
    const juce::File stick = path ("stick");

    void SetUp() override
    {
        ProductManagerTest::SetUp();
        // Two extra drives: "second" with the flag off and 5 GB free, labelled Samples, and
        // "stick" with the flag on. The drive-choice tests show that the stick is never offered.
        volumes.mount (second, false, 5'000'000'000, "Samples");
        volumes.mount (stick, true, 2'000'000'000, "Stick");
    }
};

// driveKey groups folders by volume. Any two folders under home share a key, and a folder on a
// mounted volume keys to that volume's mount point. Folders on drives that are not mounted, and an
// empty File, all fall into the group "0".
TEST_F (ContentFolderRulesOnVolumes, GroupsFoldersByVolume)
{
    const auto home = path ("home");

    EXPECT_EQ (ContentFolderRules::driveKey (home.getChildFile ("Talmo/Alpha library")),
               ContentFolderRules::driveKey (home.getChildFile ("elsewhere/Beta library")));
    EXPECT_EQ (ContentFolderRules::driveKey (second.getChildFile ("Talmo/Alpha library")), second.getFullPathName());
    EXPECT_NE (ContentFolderRules::driveKey (second.getChildFile ("x")), ContentFolderRules::driveKey (home));

    // Folders whose drive is gone share one group, and so do unset ones.
    EXPECT_EQ (ContentFolderRules::driveKey (juce::File ("/media/nobody/gone/Talmo/Alpha library")), "0");
    EXPECT_EQ (ContentFolderRules::driveKey (juce::File ("/mnt/gone/Beta library")), "0");
    EXPECT_EQ (ContentFolderRules::driveKey ({}), "0");
}

TEST_F (ContentFolderRulesOnVolumes, OffersFixedDrivesWithTheCurrentOneSelected)
{
    const auto home = path ("home");
    // Fixing the free space makes the label exact: 1,960,000,000 bytes shows as "1.9 GB", so the
    // figure is cut, not rounded up to 2.
    volumes.setFreeSpace (home, 1'960'000'000);

    const auto onHome = ContentFolderRules::listDriveChoices (home.getChildFile ("Talmo/Alpha library"));
    ASSERT_EQ (onHome.items.size(), 2) << onHome.items.joinIntoString ("\n");
    // A drive without a label of its own is shown as "Local Disk", followed by its path and free
    // space.
    EXPECT_EQ (onHome.items[0], "Local Disk (" + home.getFullPathName() + ") - 1.9 GB free");
    EXPECT_EQ (onHome.items[1], "Samples (" + second.getFullPathName() + ") - 5 GB free");
    EXPECT_EQ (onHome.locations, (juce::Array<juce::File> { home, second }));
    EXPECT_EQ (onHome.selected, 0);

    EXPECT_EQ (ContentFolderRules::listDriveChoices (second.getChildFile ("Talmo/Alpha library")).selected, 1);
    // The stick's drive is not in the list, so the selection falls back to the first entry; an
    // empty folder does the same.
    EXPECT_EQ (ContentFolderRules::listDriveChoices (stick.getChildFile ("Alpha library")).selected, 0);
    EXPECT_EQ (ContentFolderRules::listDriveChoices ({}).selected, 0);
}

// The threshold is strict: 3,000,000,000 bytes in total is refused and 3,000,000,001 is offered,
// even with only 1,000 bytes free.
TEST_F (ContentFolderRulesOnVolumes, OffersFurtherDrivesOnlyAboveThreeBillionBytesInAll)
{
    // The drive's size decides, never its free space: a nearly full large drive is offered, an empty small one not.
    struct Case
    {
        const char* name;
        juce::int64 totalBytes, freeBytes;
        bool offered;
    };
    const Case cases[] = {
        { "small", 64 * 1024 * 1024, 60 * 1024 * 1024, false },
        { "justBelow", 2'999'999'999, 2'999'999'999, false },
        { "exactly", 3'000'000'000, 3'000'000'000, false },
        { "justAbove", 3'000'000'001, 1'000, true },
        { "fullLarge", 8'000'000'000, 0, true },
    };
    // Each case is mounted under its own name, with its own total and free figures and no label.
    for (const auto& c : cases)
        volumes.mount (path (c.name), false, c.freeBytes, {}, c.totalBytes);

    // The first drive is offered whatever its size.
    const auto home = path ("home");
    // Shrinking the root volume below the threshold shows that the first entry escapes the size
    // rule.
    volumes.setTotalSpace (juce::File ("/"), 1'000'000'000);

    const auto choices = ContentFolderRules::listDriveChoices (path ("exactly/Talmo/Alpha library"));
    EXPECT_EQ (choices.locations[0], home);
    for (const auto& c : cases)
        EXPECT_EQ (choices.locations.contains (path (c.name)), c.offered) << c.name;
    EXPECT_EQ (choices.locations.size(), 4) << choices.items.joinIntoString ("\n"); // home, "Samples" and two above
    // The current library sits on "exactly", which is not offered, so nothing matches and the
    // index stays 0.
    EXPECT_EQ (choices.selected, 0) << "the current folder's drive is not offered";
}

TEST_F (ContentFolderRulesOnVolumes, ReadsFactsFromTheSystem)
{
    // A 1000-byte file gives the current library a known size to compare with the destination's
    // free space.
    const auto current = sandbox.folder ("home/Talmo/Alpha library");
    ASSERT_TRUE (current.getChildFile ("a.bin").replaceWithText (juce::String::repeatedString ("x", 1000)));

    const auto sameDrive = path ("home/other/Alpha library");
    const auto otherDrive = second.getChildFile ("Talmo/Alpha library");
    ASSERT_TRUE (otherDrive.createDirectory());
    // 999 bytes free is one short of the library's 1000, so the judge below must refuse for space.
    volumes.setFreeSpace (second, 999);

    // The family is passed in lower case yet the current folder still counts as holding it, so
    // that check ignores case.
    auto facts = ContentFolderRules::readFacts ("alpha", current, sameDrive, *manager);
    EXPECT_TRUE (facts.currentExists && facts.currentHoldsFamily && facts.sameVolume);
    EXPECT_FALSE (facts.equalsCurrent || facts.insideCurrent || facts.protectedFolder || facts.driveRoot
                  || facts.destinationEmpty);
    EXPECT_EQ (facts.currentSize, 0) << "a move on one drive needs no size";

    facts = ContentFolderRules::readFacts ("Alpha", current, otherDrive, *manager);
    EXPECT_FALSE (facts.sameVolume);
    EXPECT_EQ (facts.currentSize, 1000);
    EXPECT_EQ (facts.destinationFreeBytes, 999);
    EXPECT_TRUE (facts.writable);
    EXPECT_EQ (ContentFolderRules::judge (true, facts, otherDrive.getFullPathName()).action, Action::refuse);

    // Each degenerate destination raises exactly the flag it is meant to: the folder itself, a
    // child of it, a mount point, an empty File, the home folder and a system path.
    EXPECT_TRUE (ContentFolderRules::readFacts ("Alpha", current, current, *manager).equalsCurrent);
    EXPECT_TRUE (ContentFolderRules::readFacts ("Alpha", current, current.getChildFile ("x"), *manager).insideCurrent);
    EXPECT_TRUE (ContentFolderRules::readFacts ("Alpha", current, second, *manager).driveRoot);
    EXPECT_TRUE (ContentFolderRules::readFacts ("Alpha", current, {}, *manager).destinationEmpty);
    EXPECT_TRUE (ContentFolderRules::readFacts ("Alpha", current, path ("home"), *manager).protectedFolder);
    EXPECT_TRUE (ContentFolderRules::readFacts ("Alpha", current, juce::File ("/usr/share/x"), *manager).protectedFolder);
}

//======================================================================================================================
// A move onto a drive users keep libraries on, judged by the figures its own file system gives. The kernel of a test
// machine may have no driver for it: an image mounted through FUSE, in a child process with a mount namespace of its
// own (see runTestInPrivateMounts).

class ContentFolderRulesOnADrive : public Talmo::Test::ProductManagerTest
{
};

// Disabled, so a normal run skips it; the parent below runs it by name in a private mount
// namespace.
TEST_F (ContentFolderRulesOnADrive, DISABLED_ChildJudgesAMoveOntoTheDrive)
{
    // Run only as the child of the test below, which names the drive's format: one mounted from a device, a volume
    // of its own. The library is larger than the whole drive (a sparse file: only its size is read).
    const auto format = Talmo::Test::requestedDrive();
    const auto current = sandbox.folder ("home/Talmo/Alpha library");
    const auto large = current.getChildFile ("large.bin");
    ASSERT_TRUE (large.create().wasOk());
    // truncate extends the empty file to 1 GiB without writing data, so currentSize reads 1 << 30
    // while the image stays small.
    ASSERT_EQ (::truncate (large.getFullPathName().toRawUTF8(), (off_t) 1 << 30), 0);

    const auto mountPoint = sandbox.folder ("drive");
    // The image file sits in the sandbox and is mounted at the drive folder. When it cannot be
    // mounted, the reason is reported as a skip rather than a failure.
    Talmo::Test::FuseDrive drive (format, sandbox.getRoot().getChildFile ("drive.img"), mountPoint);
    if (drive.whyNotMounted().isNotEmpty())
        GTEST_SKIP() << drive.whyNotMounted();
    // Stops here if setting up the drive recorded a non-fatal failure, rather than judging an
    // unmounted folder.
    ASSERT_FALSE (HasFailure());
    const auto destination = mountPoint.getChildFile ("Talmo/Alpha library");
    ASSERT_TRUE (destination.createDirectory());

    const auto facts = ContentFolderRules::readFacts ("Alpha", current, destination, *manager);
    // The destination must be a volume of its own, or the space check is never reached.
    ASSERT_FALSE (facts.sameVolume);
    EXPECT_EQ (facts.currentSize, (juce::int64) 1 << 30);
    EXPECT_TRUE (facts.writable);

    // A drive that tells its size is refused for want of room; one that tells nothing (FAT32 through fusefat, a
    // total and free size of 0) lets the move go on, a write that finds it full failing the move.
    const auto verdict = ContentFolderRules::judge (true, facts, destination.getFullPathName());
    // The expected result depends on the format: FAT32 reports no sizes, and the check lets the
    // move through.
    if (format == DriveFormat::fat32)
        EXPECT_EQ (verdict.action, Action::move) << verdict.text;
    else
        EXPECT_EQ (verdict.text, "The destination drive does not have enough free space for the content folder.");
}

class ContentFolderRulesOnDrives : public ::testing::TestWithParam<DriveFormat>
{
};

// The parent test: it starts the child for one format and waits at most the given time. A skip
// reason from the child becomes a skip here, and exit code 0 means every child check passed.
TEST_P (ContentFolderRulesOnDrives, AMoveIsRefusedForSpaceOnlyByADriveThatTellsItsSize)
{
    const auto result = Talmo::Test::runTestInPrivateMounts (
        "ContentFolderRulesOnADrive.DISABLED_ChildJudgesAMoveOntoTheDrive", GetParam(), 120000);
    if (result.skipped.isNotEmpty())
        GTEST_SKIP() << result.skipped;
    EXPECT_EQ (result.exitCode, 0) << "the child's own failures are in the output above";
}

// One instance per format, named after it, so a failure names the format that failed.
INSTANTIATE_TEST_SUITE_P (Formats, ContentFolderRulesOnDrives,
                          ::testing::Values (DriveFormat::fat32, DriveFormat::exfat),
                          [] (const auto& info) { return Talmo::Test::nameOf (info.param).toStdString(); });

} // namespace
