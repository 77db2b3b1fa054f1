#include <gtest/gtest.h>

#include "core/BackgroundFileWriter.h"
#include "support/TestSandbox.h"

#include <csignal>
#include <sys/resource.h>

using Talmo::BackgroundFileWriter;

TEST (BackgroundFileWriter, InterleavedStreamsKeepTheirBytesInOrder)
{
    Talmo::Test::TestSandbox sandbox;
    // Small blocks and one waiting block make every write cross block borders and wait for the disk.
    BackgroundFileWriter writer (1000, 1);
    juce::Random random (7);
    std::vector<std::vector<char>> expected (3);
    std::vector<std::unique_ptr<BackgroundFileWriter::Stream>> streams;

    for (int i = 0; i < 3; ++i)
    {
        const auto file = sandbox.getRoot().getChildFile ("out" + juce::String (i));
        file.replaceWithText (juce::String::repeatedString ("stale", 10'000));
        streams.push_back (std::make_unique<BackgroundFileWriter::Stream> (writer, file));
        ASSERT_TRUE (streams.back()->openedOk());
    }

    for (int round = 0; round < 300; ++round)
    {
        const int i = random.nextInt (3);
        std::vector<char> chunk ((size_t) random.nextInt (2500));
        for (auto& c : chunk)
            c = (char) random.nextInt (256);
        expected[(size_t) i].insert (expected[(size_t) i].end(), chunk.begin(), chunk.end());
        ASSERT_TRUE (streams[(size_t) i]->write (chunk.data(), chunk.size()));
    }

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (streams[(size_t) i]->flush());
        streams[(size_t) i].reset();
        juce::MemoryBlock written;
        sandbox.getRoot().getChildFile ("out" + juce::String (i)).loadFileAsData (written);
        EXPECT_EQ (written, juce::MemoryBlock (expected[(size_t) i].data(), expected[(size_t) i].size())) << i;
    }
}

TEST (BackgroundFileWriter, FailuresAreReported)
{
    Talmo::Test::TestSandbox sandbox;
    BackgroundFileWriter writer (4096, 2);

    const auto blocker = sandbox.getRoot().getChildFile ("file");
    blocker.replaceWithText ("x");
    BackgroundFileWriter::Stream cannotOpen (writer, blocker.getChildFile ("below"));
    EXPECT_FALSE (cannotOpen.openedOk());
    EXPECT_FALSE (cannotOpen.write ("a", 1));
    EXPECT_EQ (cannotOpen.getError(), juce::String (std::strerror (ENOTDIR)));

    // A file size limit makes the writer thread's writes fail part way.
    rlimit previous{};
    ::getrlimit (RLIMIT_FSIZE, &previous);
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    const rlimit limited{10'000, previous.rlim_max};
    ::setrlimit (RLIMIT_FSIZE, &limited);

    BackgroundFileWriter::Stream tooLarge (writer, sandbox.getRoot().getChildFile ("large"));
    std::vector<char> bytes (50'000, 'b');
    tooLarge.write (bytes.data(), bytes.size());
    const bool flushed = tooLarge.flush();

    ::setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (flushed);
    EXPECT_EQ (tooLarge.getError(), juce::String (std::strerror (EFBIG)));
    EXPECT_FALSE (tooLarge.write ("a", 1));
}
