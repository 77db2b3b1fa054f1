// Fetches N files from a local HTTP/2 server (nghttpd over TLS) with MultiplexedCurl into file sinks, and the same
// files with the curl command line, and compares the two throughputs and our peak memory.
//
//   bench_transfer [--files N] [--size-mib S] [--streams K] [--rounds R]
//
// Ends with the line "throughput ratio R peak memory M MiB": R is ours over curl's (best round each), M our fetch's
// peak resident memory over the resident memory just before it.

#include "core/Crc32c.h"
#include "core/MultiplexedCurl.h"
#include "support/NghttpdServer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

struct Options
{
    int files = 16;
    int sizeMiB = 64;
    int streams = 8;
    int rounds = 3;
};

Options parse (int argc, char** argv)
{
    Options options;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]);
        const int value = juce::String (argv[i + 1]).getIntValue();

        if (name == "--files")
            options.files = value;
        else if (name == "--size-mib")
            options.sizeMiB = value;
        else if (name == "--streams")
            options.streams = value;
        else if (name == "--rounds")
            options.rounds = value;
    }

    options.files = std::max (1, options.files);
    options.sizeMiB = std::max (1, options.sizeMiB);
    options.streams = std::max (1, options.streams);
    options.rounds = std::max (1, options.rounds);
    return options;
}

/** A "VmXXX:" figure of /proc/self/status in bytes. */
juce::int64 memoryFigure (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return juce::String (line.substr (std::strlen (field))).trim().getLargeIntValue() * 1024;

    return 0;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

juce::String fileName (int i)
{
    return "file" + juce::String (i) + ".bin";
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
    double seconds = 0, processor = 0;
    juce::int64 peakOverBaseline = 0;
    bool ok = true;
};

OurRun fetchWithMultiplexedCurl (const Options& options, const Talmo::Test::NghttpdServer& server,
                                 const juce::File& target, const std::vector<juce::uint32>& expectedCrcs)
{
    OurRun run;
    ::sync(); // earlier writes are flushed outside the measured time, for both clients alike

    // Writing "5" resets the high-water mark to the present resident size.
    {
        std::ofstream clear ("/proc/self/clear_refs");
        clear << "5";
    }
    const auto baseline = memoryFigure ("VmRSS:");
    const auto processorAtStart = processorSeconds (RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();

    {
        Talmo::MultiplexedCurl transfers (options.streams);
        transfers.maxTries = 1;

        for (int i = 0; i < options.files; ++i)
            transfers.addTransfer (juce::URL (server.baseUrl() + fileName (i)), target.getChildFile (fileName (i)),
                                   [&run, &expectedCrcs, i] (Talmo::MultiplexedCurl::Transfer& t)
                                   {
                                       if (t.done && (!t.ok || t.crc32c != expectedCrcs[(size_t) i]))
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

double fetchWithCurlCommand (const Options& options, const Talmo::Test::NghttpdServer& server, const juce::File& target,
                             bool& ok, double& processor)
{
    juce::StringArray command{"curl",
                              "--http2",
                              "--parallel",
                              "--parallel-max",
                              juce::String (options.streams),
                              "--cacert",
                              server.caFile().getFullPathName(),
                              "--silent",
                              "--show-error",
                              "--fail"};

    for (int i = 0; i < options.files; ++i)
        command.addArray (
            {"-o", target.getChildFile (fileName (i)).getFullPathName(), server.baseUrl() + fileName (i)});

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

bool sizesMatch (const Options& options, const juce::File& target, juce::int64 size)
{
    for (int i = 0; i < options.files; ++i)
        if (target.getChildFile (fileName (i)).getSize() != size)
            return false;

    return true;
}

} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    const auto fileSize = (juce::int64) options.sizeMiB << 20;
    const auto totalMB = (double) fileSize * options.files / 1e6;

    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("talmo-bench-", "");
    auto documents = folder.getChildFile ("docs");
    documents.createDirectory();

    std::printf ("bench_transfer: %d files of %d MiB, %d parallel transfers, best of %d rounds\n", options.files,
                 options.sizeMiB, options.streams, options.rounds);

    // Every file differs from the others in its first bytes, so a mix-up between transfers would show in the CRCs.
    std::vector<juce::uint32> expectedCrcs;
    {
        juce::MemoryBlock block ((size_t) fileSize);
        juce::Random (42).fillBitsRandomly (block.getData(), block.getSize());

        for (int i = 0; i < options.files; ++i)
        {
            std::memcpy (block.getData(), &i, sizeof (i));
            documents.getChildFile (fileName (i)).replaceWithData (block.getData(), block.getSize());
            expectedCrcs.push_back (Talmo::crc32cUpdate (0, block.getData(), block.getSize()));
        }
    }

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

            double oursBest = 0, theirsBest = 0;
            juce::int64 peakMemory = 0;
            bool allOk = true;

            for (int round = 0; round < options.rounds; ++round)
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
                    run = fetchWithMultiplexedCurl (options, server, ours, expectedCrcs);
                    serverForOurs = processorSecondsOf (server.getServerPid()) - before;
                };
                auto runCurl = [&]
                {
                    const auto before = processorSecondsOf (server.getServerPid());
                    curlSeconds = fetchWithCurlCommand (options, server, theirs, curlOk, curlProcessor);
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

                const bool oursOk = run.ok && sizesMatch (options, ours, fileSize);
                curlOk = curlOk && sizesMatch (options, theirs, fileSize);

                std::printf ("round %d: ours %.1f MB/s (%.2f s, processor %.2f s, server %.2f s%s), curl %.1f MB/s "
                             "(%.2f s, processor %.2f s, server %.2f s%s), peak memory %.1f MiB\n",
                             round + 1, totalMB / run.seconds, run.seconds, run.processor, serverForOurs,
                             oursOk ? "" : ", FAILED", totalMB / curlSeconds, curlSeconds, curlProcessor, serverForCurl,
                             curlOk ? "" : ", FAILED", (double) run.peakOverBaseline / (1 << 20));

                allOk = allOk && oursOk && curlOk;
                oursBest = std::max (oursBest, totalMB / run.seconds);
                theirsBest = std::max (theirsBest, totalMB / curlSeconds);
                peakMemory = std::max (peakMemory, run.peakOverBaseline);
            }

            std::printf ("ours %.1f MB/s, curl command line %.1f MB/s\n", oursBest, theirsBest);
            std::printf ("throughput ratio %.2f peak memory %.1f MiB\n", oursBest / theirsBest,
                         (double) peakMemory / (1 << 20));
            exitCode = allOk ? 0 : 1;
        }
    }

    folder.deleteRecursively();
    return exitCode;
}
