#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>

namespace Talmo::Test
{

/** The drives users keep content libraries on (external drives, mostly) that the kernel of a test machine may have
    no driver for: each is made as an image and mounted through FUSE. */
enum class DriveFormat
{
    fat16,
    fat32, // served by fusefat from a device, which tells no size for it: a total and free size of 0
    exfat
};

juce::String nameOf (DriveFormat format);

/** The format's name in test results. */
inline void PrintTo (DriveFormat format, std::ostream* out)
{
    *out << nameOf (format);
}

/** Whether FAT, exFAT and NTFS drives all take the name: none of " * / : < > ? \ |, no control character, no dot or
    blank at its end. */
bool isNameEveryDriveTakes (const juce::String& name);

/** An empty drive of the format, made as an image file and mounted at the folder (which must be empty) for as long
    as this lives. Only for a child of runTestInPrivateMounts: the mount and its FUSE process are then that child's
    alone, and go with it however it ends. A tool that is missing or fails counts as a test failure; a machine that
    refuses FUSE or the mount leaves the drive unmounted, with the reason, which the parent is told (the child then
    skips). */
class FuseDrive
{
public:
    FuseDrive (DriveFormat format, const juce::File& image, const juce::File& mountPoint);
    ~FuseDrive();

    /** Empty once mounted; otherwise why this machine did not mount it. */
    const juce::String& whyNotMounted() const { return whyNot; }

    /** Takes the drive away as a desktop does when it is pulled: a lazy unmount. Files open on it stay usable until
        they are closed; the FUSE process writes the image out and ends once the last one is. */
    void takeAway();

    /** Ends the FUSE process that serves the drive at once (SIGKILL), as a crash does: the drive stays in the mount
        table, and every access to it fails (ENOTCONN, or ECONNABORTED). */
    void endProcess();

    /** Mounts the same image at the same folder again, once the process that served it before has let it go.
        Having mounted once, the machine can: a failure now is the test's. */
    void mountAgain (int timeoutMs);

private:
    void mountImage (bool again);
    bool mountFromDevice (const std::string& imagePath, const std::string& mountPath, const juce::File& log);

    DriveFormat format;
    juce::File image, mountPoint;
    juce::String whyNot;
    bool mounted = false;

    JUCE_DECLARE_NON_COPYABLE (FuseDrive)
};

/** How a child test of runTestInPrivateMounts ended: its exit code (-1 when it had to be killed), and why it skipped
    when it did. */
struct ChildTestResult
{
    int exitCode = -1;
    juce::String skipped;
};

/** Runs one test of this program ("Suite.DISABLED_Name") again in a process of its own, with mount and process
    namespaces of its own, and the format in its environment (see requestedDrive). Whatever it mounts is seen by it
    alone, and every process it leaves (a FUSE file system's) ends with it. */
ChildTestResult runTestInPrivateMounts (const juce::String& test, DriveFormat format, int timeoutMs);

/** The same for a child that mounts memory file systems only, no drive image. */
ChildTestResult runTestInPrivateMounts (const juce::String& test, int timeoutMs);

/** In a child of runTestInPrivateMounts: the format of drive to test. */
DriveFormat requestedDrive();

/** In a child of runTestInPrivateMounts that skips: tells the parent why, so that it skips too. */
void noteSkipped (const juce::String& why);

} // namespace Talmo::Test
