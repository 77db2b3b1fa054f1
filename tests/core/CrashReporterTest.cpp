#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "HttpTestSupport.h"
#include "core/CrashReporter.h"
#include "core/platform/FileTimes.h"
#include "core/platform/MinidumpReader.h"
#include "core/platform/MinidumpWriter.h"
#include "core/platform/SpecialFolders.h"
#include "support/SyntheticMinidump.h"
#include "support/TestSandbox.h"

namespace Talmo
{
namespace
{
using Bytes = Test::DumpBytes;

// Little-endian 32-bit read; at() throws std::out_of_range when offset + 3 lies beyond the data,
// so a malformed dump fails the test instead of reading past the vector.
juce::uint32 get32 (const Bytes& data, size_t offset)
{
    return (juce::uint32) data.at (offset) | ((juce::uint32) data.at (offset + 1) << 8) |
           ((juce::uint32) data.at (offset + 2) << 16) | ((juce::uint32) data.at (offset + 3) << 24);
}

using Test::set32;
using Test::syntheticDump;
using namespace Test::dumpLayout;

// Copies into a buffer of exactly data.size() bytes, with at least one byte so an empty input
// still has a pointer, then asks the reader whether the dump names the version.
bool selects (const Bytes& data, const juce::String& version = "3.1.3")
{
    // An exact-size heap copy, so that the sanitizer build sees any read past the end.
    auto copy = std::make_unique<unsigned char[]> (juce::jmax ((size_t) 1, data.size()));
    std::copy (data.begin(), data.end(), copy.get());
    return MinidumpReader::hasModuleVersion (copy.get(), data.size(), version);
}

struct DumpCase
{
    const char* name;
    // Edits a fresh 3.1.3 synthetic dump in place before it is checked.
    std::function<void (Bytes&)> change;
    // Whether hasModuleVersion must still accept the dump after the change.
    bool selected;
};

const std::vector<DumpCase>& dumpCases()
{
    // The wrap cases pick values whose 32-bit sums land back inside the file; for example 39768216
    // modules of 108 bytes make 4,294,967,328, which wraps to 32.
    static const std::vector<DumpCase> cases = {
        {"good", [] (Bytes&) {}, true},
        {"good behind another stream",
         [] (Bytes& d)
         {
             // Two entries: an exception stream first, the module list second (directory moved to the end).
             const auto directory = (juce::uint32) d.size();
             // The new directory starts at the old end of the file. Offset 8 holds the count of 2
             // and offset 12 the directory's offset. The first entry has type 6, and the rest of
             // it is zero. The second entry, at directory + 12, has type 4, and its location field
             // at +20 points to the existing module list.
             d.resize (d.size() + 24, 0);
             set32 (d, 8, 2);
             set32 (d, 12, directory);
             set32 (d, directory, 6);
             set32 (d, directory + 12, 4);
             set32 (d, directory + 20, listAt);
         },
         true},
        {"31 bytes", [] (Bytes& d) { d.resize (31); }, false},
        {"no signature", [] (Bytes& d) { d[0] = 'X'; }, false},
        {"other version", [] (Bytes& d) { set32 (d, moduleAt + 36, 0x00040000); }, false},
        {"directory past end", [] (Bytes& d) { set32 (d, 12, (juce::uint32) d.size() - 6); }, false},
        {"second entry past end",
         [] (Bytes& d)
         {
             // Claims two entries but moves the directory to the file's last 12 bytes, room for
             // one entry, so the second lies past the end.
             set32 (d, 8, 2);
             set32 (d, 32, 7);
             set32 (d, 12, (juce::uint32) d.size() - 12);
         },
         false},
        {"module list past end", [] (Bytes& d) { set32 (d, listAt, 2); }, false},
        {"module name past end", [] (Bytes& d) { set32 (d, nameAt, 1000); }, false},
        // Offsets and counts whose 32-bit sums wrap round to small numbers inside the file.
        {"directory offset wraps", [] (Bytes& d) { set32 (d, 12, 0xFFFFFFFC); }, false},
        {"module list offset wraps", [] (Bytes& d) { set32 (d, 40, 0xFFFFFFFE); }, false},
        {"module count times 108 wraps", [] (Bytes& d) { set32 (d, listAt, 39768216); }, false},
        {"module name length wraps", [] (Bytes& d) { set32 (d, nameAt, 0xFFFFFFF0); }, false},
        {"module name offset wraps", [] (Bytes& d) { set32 (d, moduleAt + 20, 0xFFFFFFFE); }, false},
    };
    return cases;
}

// Each case gets its own fresh dump, and an empty input must be refused too.
TEST (MinidumpReaderTest, SelectsOnlyWellFormedDumpsOfTheVersion)
{
    for (const auto& c : dumpCases())
    {
        auto data = syntheticDump ("3.1.3");
        c.change (data);
        EXPECT_EQ (selects (data), c.selected) << c.name;
    }
    // An empty vector reaches the reader as a one-byte buffer with a reported size of 0.
    EXPECT_FALSE (selects ({}));
}

TEST (MinidumpWriterTest, VersionGoesIntoTheFileVersionWords)
{
    struct Case
    {
        const char* version;
        juce::uint32 ms, ls;
        const char* readBack;
    };
    // The high word gets major and minor, the low word patch and a fourth part, each 16 bits.
    // 70000 clamps to 0xFFFF. A missing part becomes 0, and reading back shows three parts only.
    for (const auto& c :
         {Case{"3.1.3", 0x00030001, 0x00030000, "3.1.3"}, Case{"10.20.30.40", 0x000A0014, 0x001E0028, "10.20.30"},
          Case{"2", 0x00020000, 0, "2.0.0"}, Case{"70000.1.1", 0xFFFF0001, 0x00010000, "65535.1.1"}})
    {
        juce::uint32 ms = 0, ls = 0;
        MinidumpWriter::versionToFileVersion (c.version, ms, ls);
        EXPECT_EQ (ms, c.ms) << c.version;
        EXPECT_EQ (ls, c.ls) << c.version;
        EXPECT_EQ (MinidumpReader::fileVersionText (ms, ls), c.readBack) << c.version;
    }
}

TEST (MinidumpWriterTest, RefusesAPathLongerThanItsBuffer)
{
    // PATH_MAX / 2 repeats of "d/" alone make PATH_MAX characters, so with the prefix and file
    // name the path is longer than PATH_MAX.
    const auto longPath = "/tmp/" + juce::String::repeatedString ("d/", PATH_MAX / 2) + "x.dmp";
    EXPECT_FALSE (MinidumpWriter::install (juce::File (longPath), "3.1.3"));

    CrashReporter reporter;
    // CrashReporter::install, given that path's parent folder, must fail the same way.
    EXPECT_FALSE (reporter.install ("nimbra", "Talmo Nimbra", "3.1.3", juce::File (longPath).getParentDirectory(),
                                    999999, "https://127.0.0.1:1/crash/"));
}

TEST (CrashReporterTest, FindsOnlyMatchingDumpFilesInTheFolders)
{
    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.folder ("crashes");
    for (const auto& c : dumpCases())
    {
        auto data = syntheticDump ("3.1.3");
        c.change (data);
        // Each dump case becomes a file named after it, so only the two cases the reader accepts
        // should be found.
        folder.getChildFile (juce::String (c.name) + ".dmp").replaceWithData (data.data(), data.size());
    }
    const auto good = syntheticDump ("3.1.3");
    // A good dump without the .dmp extension must be skipped.
    folder.getChildFile ("good.txt").replaceWithData (good.data(), good.size());
    // A directory whose name ends in .dmp must be skipped too.
    sandbox.folder ("crashes/sub.dmp");
    // Regular files only: a pipe would block the reader for ever, a link may lead anywhere.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.dmp").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("good.dmp").createSymbolicLink (folder.getChildFile ("link.dmp"), true));

    CrashReporter reporter;
    reporter.version = "3.1.3";
    reporter.dumpFolders.add (folder);
    auto found = reporter.findCrashDumps();
    // Sorted case-sensitively so the comparison with expected does not depend on directory order.
    found.sort (false);
    juce::StringArray expected;
    expected.add (folder.getChildFile ("good behind another stream.dmp").getFullPathName());
    expected.add (folder.getChildFile ("good.dmp").getFullPathName());
    EXPECT_EQ (found, expected);
}

void crashWithInvalidAccess()
{
    // Writes to address 16, which the real-crash test later finds as the faulting address;
    // volatile keeps the store from being dropped.
    volatile uintptr_t invalidAddress = 16;
    *reinterpret_cast<volatile int*> (invalidAddress) = 1;
}

// Recursion the compiler can neither flatten nor turn into a loop.
int overflowStack (int depth)
{
    volatile char frame[512];
    // Writing into the frame before the call and reading it after make each frame stay live across
    // the recursion.
    frame[depth % 512] = (char) depth;
    if (depth < 0) // never: keeps the compiler from seeing a recursion without end
        return 0;
    return overflowStack (depth + 1) + frame[(depth + 1) % 512];
}

// Runs install in a child process, then the crash; the child's exit status.
int crashInChild (const juce::File& folder, std::function<void()> crash = crashWithInvalidAccess)
{
    const auto pid = ::fork();
    if (pid == 0)
    {
        // A zero core-file limit keeps the crash from also leaving a core file.
        const rlimit noCore{0, 0};
        ::setrlimit (RLIMIT_CORE, &noCore);
        CrashReporter reporter;
        // Exit 2 means install failed and exit 3 that the crash returned; both are normal exits,
        // which the callers' WIFSIGNALED checks reject.
        if (!reporter.install ("nimbra", "Talmo Nimbra", "3.1.3", folder, 999999, "https://127.0.0.1:1/crash/"))
            ::_exit (2);
        crash();
        ::_exit (3);
    }
    int status = 0;
    ::waitpid (pid, &status, 0);
    return status;
}

juce::File todaysDump (const juce::File& folder, const juce::String& suffix = {})
{
    // Dump names are product name, version and local date; a later dump on the same day gets a
    // suffix such as " (2)".
    return folder.getChildFile ("Talmo Nimbra 3.1.3 " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d") + suffix +
                                ".dmp");
}

Bytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return Bytes (static_cast<const unsigned char*> (block.getData()),
                  static_cast<const unsigned char*> (block.getData()) + block.getSize());
}

// The stream of the given type as (offset, size); (0, 0) when missing.
std::pair<size_t, size_t> findStream (const Bytes& dump, juce::uint32 type)
{
    // The header holds the stream count at offset 8 and the directory offset at 12. Each 12-byte
    // entry holds type, size and offset, so the pair is read from entry + 8 and entry + 4.
    for (juce::uint32 i = 0; i < get32 (dump, 8); ++i)
    {
        const auto entry = get32 (dump, 12) + 12 * (size_t) i;
        if (get32 (dump, entry) == type)
            return {get32 (dump, entry + 8), get32 (dump, entry + 4)};
    }
    return {0, 0};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

TEST (CrashReporterTest, RealCrashLeavesADumpOurReaderSelects)
{
    // When the sanitizer is set to handle SIGSEGV it takes the signal itself, so the reporter's
    // handler would never write a dump.
    if (underAddressSanitizer &&
        juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}).contains ("handle_segv=1"))
        GTEST_SKIP() << "the address sanitizer is told to take SIGSEGV itself";

    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.getRoot().getChildFile ("crashes"); // install makes it

    const auto status = crashInChild (folder);
    ASSERT_TRUE (WIFSIGNALED (status)) << "exit status " << status;
    EXPECT_EQ (WTERMSIG (status), SIGSEGV); // handled, then ended by the default action

    const auto dumpFile = todaysDump (folder);
    ASSERT_TRUE (dumpFile.existsAsFile());
    const auto dump = readBytes (dumpFile);
    ASSERT_GE (dump.size(), 32u);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (dump.data()), 4), "MDMP");
    EXPECT_TRUE (selects (dump, "3.1.3"));
    EXPECT_FALSE (selects (dump, "3.1.4"));

    const auto [exception, exceptionSize] = findStream (dump, 6);
    ASSERT_GE (exceptionSize, 32u);
    // Stream type 6 holds the thread id, then at +8 the signal number, and at +24 the 64-bit
    // faulting address as low word then high word.
    EXPECT_EQ (get32 (dump, exception + 8), (juce::uint32) SIGSEGV);
    EXPECT_EQ (get32 (dump, exception + 24), 16u); // the faulting address
    EXPECT_EQ (get32 (dump, exception + 28), 0u);
    EXPECT_NE (get32 (dump, exception), 0u); // thread id

    // The crashing thread's stack is the last thing in the file, and nothing else follows the fixed part.
    const auto [threads, threadsSize] = findStream (dump, 3);
    // 52 bytes are a 4-byte count and one 48-byte thread entry, whose stack size and stack offset
    // sit 32 and 36 bytes into it.
    ASSERT_EQ (threadsSize, 52u);
    EXPECT_EQ (get32 (dump, threads), 1u);
    // The single thread recorded is the one that faulted.
    EXPECT_EQ (get32 (dump, threads + 4), get32 (dump, exception));
    const auto stackSize = get32 (dump, threads + 4 + 32);
    const auto stackAt = get32 (dump, threads + 4 + 36);
    EXPECT_GT (stackSize, 0u);
    EXPECT_EQ ((size_t) stackAt + stackSize, dump.size());

    CrashReporter reporter;
    reporter.version = "3.1.3";
    reporter.dumpFolders.add (folder);
    // A separate reporter set to the same version and folder finds exactly this dump.
    EXPECT_EQ (reporter.findCrashDumps(), juce::StringArray (dumpFile.getFullPathName()));

    // A later start on the same day writes beside it.
    const auto firstDump = readBytes (dumpFile);
    ASSERT_TRUE (WIFSIGNALED (crashInChild (folder)));
    EXPECT_TRUE (todaysDump (folder, " (2)").existsAsFile());
    // The second crash leaves the first file untouched.
    EXPECT_EQ (readBytes (dumpFile), firstDump);
    EXPECT_EQ (reporter.findCrashDumps().size(), 2);
}

bool sanitizerTakesSegv()
{
    return underAddressSanitizer &&
           juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}).contains ("handle_segv=1");
}

TEST (CrashReporterTest, StackOverflowOnAWorkerThreadLeavesADump)
{
    if (sanitizerTakesSegv())
        GTEST_SKIP() << "the address sanitizer is told to take SIGSEGV itself";

    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.getRoot().getChildFile ("crashes");
    const auto status = crashInChild (folder,
                                      []
                                      {
                                          // The worker calls prepareThread before it overflows, so
                                          // the crash happens on a thread other than the main one.
                                          std::thread worker (
                                              []
                                              {
                                                  CrashReporter::prepareThread();
                                                  overflowStack (0);
                                              });
                                          worker.join();
                                      });
    ASSERT_TRUE (WIFSIGNALED (status)) << "exit status " << status;
    EXPECT_EQ (WTERMSIG (status), SIGSEGV);

    const auto dump = readBytes (todaysDump (folder));
    ASSERT_GE (dump.size(), 32u);
    const auto [exception, exceptionSize] = findStream (dump, 6);
    ASSERT_GE (exceptionSize, 32u);
    EXPECT_EQ (get32 (dump, exception + 8), (juce::uint32) SIGSEGV);
    // On Linux the main thread's id equals the process id, so a different id shows the worker's
    // thread was recorded.
    EXPECT_NE (get32 (dump, exception), (juce::uint32)::getpid()) << "the worker's thread id, not the main one";
}

TEST (CrashReporterTest, DumpIsNeverWrittenThroughAPlantedLink)
{
    if (sanitizerTakesSegv())
        GTEST_SKIP() << "the address sanitizer is told to take SIGSEGV itself";

    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.folder ("crashes");
    const auto victim = sandbox.getRoot().getChildFile ("victim.dmp");
    // The link is created at today's dump name and points to victim.dmp, which does not exist yet.
    ASSERT_TRUE (victim.createSymbolicLink (todaysDump (folder), true)); // dangling: the name looks free

    ASSERT_TRUE (WIFSIGNALED (crashInChild (folder)));
    // Writing through the link would have created victim.dmp; instead the link stays in place and
    // the dump takes the next free name.
    EXPECT_FALSE (victim.exists());
    EXPECT_TRUE (todaysDump (folder).isSymbolicLink());
    EXPECT_TRUE (todaysDump (folder, " (2)").existsAsFile());
}

TEST (CrashReporterTest, ReinstallingWhileAnotherThreadCrashesGivesAConsistentDump)
{
    if (sanitizerTakesSegv())
        GTEST_SKIP() << "the address sanitizer is told to take SIGSEGV itself";

    // One thread keeps switching between two targets, each with its own version; the dump found must carry the
    // version that belongs to its own file.
    Talmo::Test::TestSandbox sandbox;
    const auto folder = sandbox.folder ("crashes");
    // Ten rounds, with delays growing from 5 to 32 ms, make the crash land at different points in
    // the switching.
    for (int round = 0; round < 10; ++round)
    {
        const auto first = folder.getChildFile ("a" + juce::String (round) + ".dmp");
        const auto second = folder.getChildFile ("b" + juce::String (round) + ".dmp");
        const auto pid = ::fork();
        if (pid == 0)
        {
            const rlimit noCore{0, 0};
            ::setrlimit (RLIMIT_CORE, &noCore);
            MinidumpWriter::install (first, "3.1.3");
            std::thread switcher (
                [&]
                {
                    // Even i installs the second file with 4.0.0 and odd i the first with 3.1.3,
                    // so each file belongs to one version only.
                    for (int i = 0;; ++i)
                        MinidumpWriter::install (i % 2 == 0 ? second : first, i % 2 == 0 ? "4.0.0" : "3.1.3");
                });
            juce::Thread::sleep (5 + round * 3);
            crashWithInvalidAccess();
            ::_exit (3);
        }
        int status = 0;
        ::waitpid (pid, &status, 0);
        ASSERT_TRUE (WIFSIGNALED (status));

        const auto dumpA = readBytes (first), dumpB = readBytes (second);
        // Exactly one of the two files holds a dump, and that dump must carry its own file's
        // version.
        ASSERT_TRUE (dumpA.empty() != dumpB.empty()) << round;
        if (!dumpA.empty())
            EXPECT_TRUE (selects (dumpA, "3.1.3")) << round;
        else
            EXPECT_TRUE (selects (dumpB, "4.0.0")) << round;
    }
}

class CrashUploadTest : public Talmo::Test::StandinTest
{
protected:
    void SetUp() override
    {
        Talmo::Test::StandinTest::SetUp();
        reporter = std::make_unique<CrashReporter>();
        reporter->productId = "nimbra";
        reporter->productName = "Talmo Nimbra";
        reporter->version = "3.1.3";
        reporter->userId = 999999;
        reporter->uploadUrl = standin.url ("/crash/");
        reporter->dumpFolders.add (folder);
        ASSERT_TRUE (standin.script (R"({"name": "crash", "match": "/crash/"})"));
    }

    juce::File addDump (const juce::String& name, const juce::String& version = "3.1.3")
    {
        auto data = syntheticDump (version);
        data.push_back ((unsigned char) name.length()); // distinct contents per dump
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.data(), data.size());
        return file;
    }

    // Starts an upload run and waits for its outcome; false when none came.
    bool runUpload (juce::int64 lastUpload)
    {
        // finished is reset so that an earlier run's outcome cannot end the wait; the callback
        // sets both finished and result.
        finished = false;
        reporter->uploadCrashes (0, lastUpload,
                                 [this] (bool ok, juce::int64 newest)
                                 {
                                     finished = true;
                                     result = {ok, newest};
                                 });
        return Talmo::Test::runMessageLoopUntil ([this] { return finished; }, 20000);
    }

    // Recorded request bodies hold the zip's bytes, which the request log cannot hand back as JSON text; the hits of
    // the rules named after the area (the newest one matching) count the uploads instead.
    int crashRequests()
    {
        const auto reply = standin.fetch (standin.url ("/_control/rules"));
        const auto rules = juce::JSON::parse (juce::String (reply.body));
        int hits = 0;
        // Sums the hits of every rule named crash, so counts survive a test scripting the rule
        // again.
        for (int i = 0; i < rules.size(); ++i)
            if (rules[i]["name"].toString() == "crash")
                hits += (int) rules[i]["hits"];
        return hits;
    }

    juce::var uploads()
    {
        const auto reply = standin.fetch (standin.url ("/_control/state"));
        return juce::JSON::parse (juce::String (reply.body)).getProperty ("crash", {}).getProperty ("uploads", {});
    }

    Talmo::Test::TestSandbox sandbox;
    juce::File folder = sandbox.folder ("crashes");
    std::unique_ptr<CrashReporter> reporter;
    bool finished = false;
    std::pair<bool, juce::int64> result;
};

TEST_F (CrashUploadTest, UploadsEveryNewDumpOfTheVersionAsAZippedForm)
{
    const auto first = addDump ("a.dmp"), second = addDump ("b.dmp");
    const auto other = addDump ("c.dmp", "3.1.4");

    ASSERT_TRUE (runUpload (0));
    const auto newest =
        juce::jmax (getCreationTime (first).toMilliseconds(), getCreationTime (second).toMilliseconds());
    // With lastUpload 0 every matching dump is sent, and the returned time is the newer creation
    // time of the two 3.1.3 dumps; c.dmp of 3.1.4 is left out.
    EXPECT_EQ (result, std::make_pair (true, newest));

    const auto received = uploads();
    ASSERT_EQ (received.size(), 2);
    juce::StringArray names;
    for (const auto& upload : *received.getArray())
    {
        const auto fields = upload["fields"];
        EXPECT_EQ (fields["product"].toString(), "nimbra");
        EXPECT_EQ (fields["platform"].toString(), "linux");
        EXPECT_EQ (fields["version"].toString(), "3.1.3");
        EXPECT_EQ (fields["userID"].toString(), "999999");
        EXPECT_EQ (upload["zipContentType"].toString(), "application/zip");
        ASSERT_EQ (upload["files"].size(), 1);
        const auto entry = upload["files"][0];
        const auto dump = folder.getChildFile (entry["name"].toString());
        EXPECT_EQ (upload["zipName"].toString(), dump.getFileNameWithoutExtension() + ".zip");
        // The zip entry's recorded size and SHA-256 must match the dump file on disk.
        EXPECT_EQ ((juce::int64) entry["size"], dump.getSize());
        juce::MemoryBlock data;
        dump.loadFileAsData (data);
        EXPECT_EQ (entry["sha256"].toString(), juce::SHA256 (data).toHexString());
        names.add (dump.getFileName());
    }
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({"a.dmp", "b.dmp"}));

    // Every dump stays, and the zips are gone.
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile() && other.existsAsFile());
    // No zip may stay behind in the temp folder after the run.
    EXPECT_EQ (getSpecialFolder (SpecialFolder::temp).findChildFiles (juce::File::findFiles, false, "*.zip").size(), 0);

    // Nothing newer than the last run: nothing sent, the same time back.
    ASSERT_TRUE (runUpload (newest));
    EXPECT_EQ (result, std::make_pair (true, newest));
    // Still 2: the second run sent no request.
    EXPECT_EQ (crashRequests(), 2);
}

TEST_F (CrashUploadTest, AFailedUploadEndsTheRun)
{
    addDump ("a.dmp");
    addDump ("b.dmp");
    ASSERT_TRUE (standin.script (
        R"({"name": "crash", "match": "/crash/", "replies": [{"json": {"status": "error", "message": "no"}}]})"));

    ASSERT_TRUE (runUpload (0));
    // The error reply stops the run after its first request, and lastUpload 0 comes back
    // unchanged.
    EXPECT_EQ (result, std::make_pair (false, (juce::int64) 0));
    EXPECT_EQ (crashRequests(), 1);

    // Without a user nothing is sent at all.
    ASSERT_TRUE (standin.reset());
    ASSERT_TRUE (standin.script (R"({"name": "crash", "match": "/crash/"})"));
    reporter->userId = 0;
    EXPECT_FALSE (reporter->uploadCrashDump (folder.getChildFile ("a.dmp").getFullPathName()));
    ASSERT_TRUE (runUpload (5));
    // With userId 0 neither the single upload nor the run sends anything, and the run returns the
    // lastUpload it was given.
    EXPECT_EQ (result, std::make_pair (false, (juce::int64) 5));
    EXPECT_EQ (crashRequests(), 0);
}

TEST_F (CrashUploadTest, ZipIsNeverWrittenThroughAPlantedName)
{
    const auto dump = addDump ("a.dmp");
    const auto target = sandbox.getRoot().getChildFile ("victim.txt");
    target.replaceWithText ("keep me");
    const auto planted = getSpecialFolder (SpecialFolder::temp).getChildFile ("a.zip");
    // a.zip in the temp folder becomes a link to victim.txt, taking the name the zip of a.dmp
    // would use.
    ASSERT_TRUE (target.createSymbolicLink (planted, true));

    EXPECT_TRUE (reporter->uploadCrashDump (dump.getFullPathName()));
    EXPECT_EQ (target.loadFileAsString(), "keep me");
    EXPECT_TRUE (planted.isSymbolicLink());
    ASSERT_EQ (uploads().size(), 1);
    // The upload goes ahead under the next free name, and the linked file keeps its text.
    EXPECT_EQ (uploads()[0]["zipName"].toString(), "a (2).zip");
    planted.deleteFile();
}

TEST_F (CrashUploadTest, NoCallbackOnceTheReporterIsGone)
{
    addDump ("a.dmp");
    ASSERT_TRUE (standin.script (
        R"({"name": "crash", "match": "/crash/", "replies": [{"fault": "hold", "json": {"status": "success"}}]})"));
    auto waiting = [this] { return (int) standin.holds().getProperty ("crash", {}).getProperty ("waiting", 0) == 1; };

    // The run ends and posts its outcome, but the reporter is deleted before the message thread gets to it.
    reporter->uploadCrashes (0, 0, [this] (bool, juce::int64) { finished = true; });
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (waiting, 20000));
    ASSERT_TRUE (standin.release ("crash"));
    ASSERT_TRUE (reporter->waitForThreadToExit (20000));
    // The run has finished and posted its outcome, but the reporter is deleted before the message
    // loop runs, so the callback must not fire.
    reporter.reset();
    Talmo::Test::runMessageLoopFor (200);
    EXPECT_FALSE (finished);

    // Deleted while the upload waits on the service: the request ends and nothing is reported.
    ASSERT_TRUE (standin.reset());
    ASSERT_TRUE (standin.script (
        R"({"name": "crash", "match": "/crash/", "replies": [{"fault": "hold", "json": {"status": "success"}}]})"));
    reporter = std::make_unique<CrashReporter>();
    reporter->version = "3.1.3";
    reporter->userId = 1;
    reporter->uploadUrl = standin.url ("/crash/");
    reporter->dumpFolders.add (folder);
    reporter->uploadCrashes (0, 0, [this] (bool, juce::int64) { finished = true; });
    ASSERT_TRUE (Talmo::Test::runMessageLoopUntil (waiting, 20000));
    // Deleted while the request is still held; releasing it afterwards must not lead to a callback
    // either.
    reporter.reset();
    standin.release ("crash");
    Talmo::Test::runMessageLoopFor (200);
    EXPECT_FALSE (finished);
}

} // namespace
} // namespace Talmo
