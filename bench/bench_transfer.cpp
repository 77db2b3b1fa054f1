// Fetches N files from a local HTTP/2 server (nghttpd over TLS) with MultiplexedCurl into file sinks, and the same
// files with the curl command line, and compares the two throughputs and our peak memory; then does the same with
// many small files, the common case of a product's presets.
//
//   bench_transfer [--files N] [--size-mib S] [--streams K] [--rounds R]
//                  [--small-files N] [--small-size-kib S] [--small-streams K] [--busy-rounds B]
//
// Prints the line "throughput ratio R peak memory M MiB" for the large files (R is the median over the rounds of
// ours over curl's in that round; M our fetch's peak resident memory over the resident memory just before it), and
// the line "small files throughput ratio R" for the small ones. Both clients run back to back in each round, taking
// turns at going first, so a round's ratio compares them under the same load; the median leaves out the rounds that
// other work on the machine disturbed, where the best round of each would reward whichever client varied more.
// The throughputs shown are each client's median too. The longest time without any transfer completing is shown
// per round, since a stalled batch shows there first; with more files than parallel transfers it is mostly the
// time the files of one wave take together, so the longest time in which no bytes arrived at all is shown too.
//
// Then the large files again with every processor kept busy by Debian's stress-ng (one hog per processor, started
// and stopped here), since users download while other work keeps the machine busy; it ends with the line
// "busy throughput ratio R" (without stress-ng the run is left out, and the last line says so).

#include "BenchSupport.h"
#include "core/Crc32c.h"
#include "core/MultiplexedCurl.h"
#include "support/NghttpdServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
using Talmo::Bench::memoryFigure;
using Talmo::Bench::resetPeakMemory;
using Talmo::Bench::secondsSince;

struct Options
{
    int files = 16;
    int sizeMiB = 64;
    int streams = 8;
    int rounds = 3;
    int smallFiles = 2000;
    int smallSizeKiB = 16;
    int smallStreams = 50;
    int busyRounds = 3;
};

/** One set of files fetched by both clients. */
struct FileSet
{
    juce::String prefix;
    int files;
    juce::int64 size;
    int streams;
    std::vector<juce::uint32> expectedCrcs;
};

Options parse (int argc, char** argv)
{
    Options options;
    Talmo::Bench::parseOptions (argc, argv,
                                {{"--files", &options.files},
                                 {"--size-mib", &options.sizeMiB},
                                 {"--streams", &options.streams},
                                 {"--rounds", &options.rounds},
                                 {"--small-files", &options.smallFiles},
                                 {"--small-size-kib", &options.smallSizeKiB},
                                 {"--small-streams", &options.smallStreams},
                                 {"--busy-rounds", &options.busyRounds}});
    return options;
}

juce::String fileName (const FileSet& set, int i)
{
    return set.prefix + juce::String (i) + ".bin";
}

/** Processor time in seconds of this process (or of its waited-for children). */
double processorSeconds (int who)
{
    rusage usage{};
    ::getrusage (who, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Processor time in seconds of another process, from /proc/PID/stat (user and system time in clock ticks). */
double processorSecondsOf (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto fields =
        juce::StringArray::fromTokens (juce::String (text).fromLastOccurrenceOf (")", false, false), " ", "");
    // After the command name: state is field 3 of stat, utime 14 and stime 15.
    if (fields.size() < 13)
        return 0;
    return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

struct OurRun
{
    double seconds = 0, processor = 0, longestPause = 0, longestGap = 0;
    juce::int64 peakOverBaseline = 0;
    bool ok = true;
};

OurRun fetchWithMultiplexedCurl (const FileSet& set, const Talmo::Test::NghttpdServer& server, const juce::File& target)
{
    OurRun run;
    ::sync(); // earlier writes are flushed outside the measured time, for both clients alike

    resetPeakMemory();
    const auto baseline = memoryFigure ("VmRSS:");
    const auto processorAtStart = processorSeconds (RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();

    {
        Talmo::MultiplexedCurl transfers (set.streams);
        transfers.maxTries = 1;
        auto lastCompletion = start, lastBytes = start;

        for (int i = 0; i < set.files; ++i)
            transfers.addTransfer (juce::URL (server.baseUrl() + fileName (set, i)),
                                   target.getChildFile (fileName (set, i)),
                                   [&run, &set, &lastCompletion, &lastBytes, i] (Talmo::MultiplexedCurl::Transfer& t)
                                   {
                                       // Every chunk received calls back, so this gap is the longest time in which
                                       // no transfer moved at all.
                                       if (t.bytesReceived > 0)
                                       {
                                           run.longestGap = std::max (run.longestGap, secondsSince (lastBytes));
                                           lastBytes = std::chrono::steady_clock::now();
                                       }

                                       if (!t.done)
                                           return;

                                       run.longestPause = std::max (run.longestPause, secondsSince (lastCompletion));
                                       lastCompletion = std::chrono::steady_clock::now();

                                       if (!t.ok || t.crc32c != set.expectedCrcs[(size_t) i])
                                       {
                                           std::printf ("transfer %d failed: %s\n", i, t.errorText.toRawUTF8());
                                           run.ok = false;
                                       }
                                   });

        run.ok = transfers.performAll() && run.ok;
    }

    run.seconds = secondsSince (start);
    run.processor = processorSeconds (RUSAGE_SELF) - processorAtStart;
    run.peakOverBaseline = memoryFigure ("VmHWM:") - baseline;
    return run;
}

double fetchWithCurlCommand (const FileSet& set, const Talmo::Test::NghttpdServer& server, const juce::File& target,
                             bool& ok, double& processor)
{
    juce::StringArray command{"curl",
                              "--http2",
                              "--parallel",
                              "--parallel-max",
                              juce::String (set.streams),
                              "--cacert",
                              server.caFile().getFullPathName(),
                              "--silent",
                              "--show-error",
                              "--fail"};

    for (int i = 0; i < set.files; ++i)
        command.addArray (
            {"-o", target.getChildFile (fileName (set, i)).getFullPathName(), server.baseUrl() + fileName (set, i)});

    ::sync();
    const auto processorAtStart = processorSeconds (RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    juce::ChildProcess curl;
    ok = curl.start (command, juce::ChildProcess::wantStdErr) && curl.waitForProcessToFinish (-1) &&
         curl.getExitCode() == 0;
    const auto seconds = secondsSince (start);
    processor = processorSeconds (RUSAGE_CHILDREN) - processorAtStart;
    return seconds;
}

bool sizesMatch (const FileSet& set, const juce::File& target)
{
    for (int i = 0; i < set.files; ++i)
        if (target.getChildFile (fileName (set, i)).getSize() != set.size)
            return false;

    return true;
}

/** Every file differs from the others in its first bytes, so a mix-up between transfers would show in the CRCs. */
void writeFiles (FileSet& set, const juce::File& documents, int seed)
{
    juce::MemoryBlock block ((size_t) set.size);
    juce::Random (seed).fillBitsRandomly (block.getData(), block.getSize());

    for (int i = 0; i < set.files; ++i)
    {
        std::memcpy (block.getData(), &i, std::min (sizeof (i), block.getSize()));
        documents.getChildFile (fileName (set, i)).replaceWithData (block.getData(), block.getSize());
        set.expectedCrcs.push_back (Talmo::crc32cUpdate (0, block.getData(), block.getSize()));
    }
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0;

    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct SetResult
{
    std::vector<double> ours, theirs, ratios;
    double longestPause = 0;
    juce::int64 peakMemory = 0;
    bool ok = true;
};

SetResult runRounds (const FileSet& set, int rounds, const Talmo::Test::NghttpdServer& server, const juce::File& folder)
{
    SetResult result;
    const auto totalMB = (double) set.size * set.files / 1e6;

    for (int round = 0; round < rounds; ++round)
    {
        auto ours = folder.getChildFile ("ours");
        auto theirs = folder.getChildFile ("theirs");
        ours.deleteRecursively();
        theirs.deleteRecursively();
        ours.createDirectory();
        theirs.createDirectory();

        // Alternating who goes first spreads the cost of the other's write-back evenly.
        OurRun run;
        bool curlOk = false;
        double curlSeconds = 0, curlProcessor = 0, serverForOurs = 0, serverForCurl = 0;

        // The server's processor time tells whether it, rather than the client, set the pace.
        auto runOurs = [&]
        {
            const auto before = processorSecondsOf (server.getServerPid());
            run = fetchWithMultiplexedCurl (set, server, ours);
            serverForOurs = processorSecondsOf (server.getServerPid()) - before;
        };
        auto runCurl = [&]
        {
            const auto before = processorSecondsOf (server.getServerPid());
            curlSeconds = fetchWithCurlCommand (set, server, theirs, curlOk, curlProcessor);
            serverForCurl = processorSecondsOf (server.getServerPid()) - before;
        };

        if (round % 2 == 0)
        {
            runOurs();
            runCurl();
        }
        else
        {
            runCurl();
            runOurs();
        }

        const bool oursOk = run.ok && sizesMatch (set, ours);
        curlOk = curlOk && sizesMatch (set, theirs);

        std::printf ("round %d: ours %.1f MB/s (%.2f s, processor %.2f s, server %.2f s, longest pause %.0f ms, longest gap "
                     "between received bytes %.0f ms%s), "
                     "curl %.1f MB/s (%.2f s, processor %.2f s, server %.2f s%s), peak memory %.1f MiB\n",
                     round + 1, totalMB / run.seconds, run.seconds, run.processor, serverForOurs,
                     run.longestPause * 1000.0, run.longestGap * 1000.0, oursOk ? "" : ", FAILED", totalMB / curlSeconds, curlSeconds,
                     curlProcessor, serverForCurl, curlOk ? "" : ", FAILED", (double) run.peakOverBaseline / (1 << 20));

        result.ok = result.ok && oursOk && curlOk;
        result.ours.push_back (totalMB / run.seconds);
        result.theirs.push_back (totalMB / curlSeconds);
        result.ratios.push_back (curlSeconds / run.seconds);
        result.peakMemory = std::max (result.peakMemory, run.peakOverBaseline);
        result.longestPause = std::max (result.longestPause, run.longestPause);
    }

    return result;
}

/** stress-ng keeping every processor busy for as long as the object lives, in a process group of its own so that
    its workers stop with it. */
class ProcessorHog
{
public:
    ProcessorHog()
    {
        const auto processors = std::to_string (std::max (1u, std::thread::hardware_concurrency()));
        // The timeout only bounds a hog whose stop was missed (this process killed, say).
        const char* arguments[] = {"stress-ng", "--cpu", processors.c_str(), "--timeout", "1800s", nullptr};

        // Its own messages (a warning when it is stopped before its timeout, say) would only clutter the output.
        posix_spawn_file_actions_t files;
        ::posix_spawn_file_actions_init (&files);
        ::posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen (&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        posix_spawnattr_t attributes;
        ::posix_spawnattr_init (&attributes);
        ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        ::posix_spawnattr_setpgroup (&attributes, 0);

        if (::posix_spawnp (&pid, "stress-ng", &files, &attributes, const_cast<char* const*> (arguments), environ) != 0)
            pid = 0;

        ::posix_spawnattr_destroy (&attributes);
        ::posix_spawn_file_actions_destroy (&files);

        // Its workers start a moment after it; a round begun before would measure a quiet machine.
        if (pid > 0)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }

    ~ProcessorHog()
    {
        if (pid <= 0)
            return;

        ::kill (-pid, SIGTERM);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }

    /** False when stress-ng could not be started (not installed, say). */
    bool isRunning() const
    {
        if (pid <= 0)
            return false;

        int status = 0;
        return ::waitpid (pid, &status, WNOHANG) == 0;
    }

private:
    pid_t pid = 0;

    JUCE_DECLARE_NON_COPYABLE (ProcessorHog)
};

} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);

    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("talmo-bench-", "");
    auto documents = folder.getChildFile ("docs");
    documents.createDirectory();

    FileSet large{"file", options.files, (juce::int64) options.sizeMiB << 20, options.streams, {}};
    FileSet small{"small", options.smallFiles, (juce::int64) options.smallSizeKiB << 10, options.smallStreams, {}};
    writeFiles (large, documents, 42);
    writeFiles (small, documents, 43);

    int exitCode = 1;

    {
        Talmo::Test::NghttpdServer server (documents, folder.getChildFile ("tls"));

        if (!server.isRunning())
        {
            std::printf ("nghttpd could not be started\n");
        }
        else
        {
            Talmo::CurlManager::setCertificateAuthorityFile (server.caFile());
            auto curlHandle = Talmo::CurlManager::getInstance(); // initialised once, outside the measured runs

            auto measure = [&] (const FileSet& set, int size, const char* unit)
            {
                std::printf ("bench_transfer: %d files of %d %s, %d parallel transfers, median of %d rounds\n", set.files,
                             size, unit, set.streams, options.rounds);
                const auto result = runRounds (set, options.rounds, server, folder);
                std::printf ("ours %.1f MB/s, curl command line %.1f MB/s\n", median (result.ours),
                             median (result.theirs));
                return result;
            };

            const auto largeResult = measure (large, options.sizeMiB, "MiB");
            auto printLargeRatio = [&]
            {
                std::printf ("throughput ratio %.2f peak memory %.1f MiB\n",
                             median (largeResult.ratios),
                             (double) largeResult.peakMemory / (1 << 20));
            };
            printLargeRatio();

            const auto smallResult = measure (small, options.smallSizeKiB, "KiB");
            printLargeRatio();
            std::printf ("small files longest pause between completions %.0f ms\n", smallResult.longestPause * 1000.0);
            std::printf ("small files throughput ratio %.2f\n", median (smallResult.ratios));
            exitCode = largeResult.ok && smallResult.ok ? 0 : 1;

            ProcessorHog hog;

            if (!hog.isRunning())
            {
                std::printf ("busy run left out: stress-ng could not be started (is it installed?)\n");
            }
            else
            {
                std::printf ("bench_transfer: %d files of %d MiB, %d parallel transfers, median of %d rounds, with a "
                             "processor hog on each of %u processors\n",
                             large.files, options.sizeMiB, large.streams, options.busyRounds,
                             std::thread::hardware_concurrency());
                const auto busyResult = runRounds (large, options.busyRounds, server, folder);
                std::printf ("ours %.1f MB/s, curl command line %.1f MB/s\n", median (busyResult.ours),
                             median (busyResult.theirs));
                std::printf ("busy throughput ratio %.2f\n", median (busyResult.ratios));
                exitCode = exitCode == 0 && busyResult.ok ? 0 : 1;
            }
        }
    }

    folder.deleteRecursively();
    return exitCode;
}
