#include "core/platform/MinidumpWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Talmo
{
namespace
{
// Layout of the dump: a fixed part built at install, patched in place by the handler, then the stack.
constexpr size_t headerSize = 32;
constexpr size_t directoryOffset = headerSize;
constexpr juce::uint32 streamCount = 3;
constexpr size_t moduleListOffset = directoryOffset + streamCount * 12;
constexpr size_t moduleListSize = 4 + 108;
constexpr size_t moduleOffset = moduleListOffset + 4;
constexpr size_t exceptionOffset = moduleListOffset + moduleListSize;
constexpr size_t exceptionSize = 168;
constexpr size_t threadListOffset = exceptionOffset + exceptionSize;
constexpr size_t threadListSize = 4 + 48;
constexpr size_t threadOffset = threadListOffset + 4;
constexpr size_t moduleNameOffset = threadListOffset + threadListSize;
constexpr size_t maxModuleNameBytes = 2 * PATH_MAX;
constexpr size_t templateCapacity = moduleNameOffset + 4 + maxModuleNameBytes + 2 + 8;
constexpr size_t maxStackBytes = 32 * 1024;

constexpr juce::uint32 moduleListStream = 4, exceptionStream = 6, threadListStream = 3;
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler reads for a dump. Two of them: install fills the one not in use and switches to it in one
// step, so a thread crashing meanwhile sees either the old or the new one, never half of each.
struct DumpState
{
    unsigned char dumpTemplate[templateCapacity];
    size_t templateSize = 0;
    char dumpPath[PATH_MAX];
};

DumpState dumpStates[2];
std::atomic<DumpState*> activeState{nullptr};
std::mutex installLock;
size_t pageSize = 4096;
std::atomic<bool> crashing{false};
bool handlersInstalled = false; // guarded by installLock

constexpr size_t alternateStackSize = 64 * 1024;

/** The alternate signal stack of one thread: a stack overflow leaves the thread no stack of its own for the
    handler. Made on the thread's first call of prepareThread and given back when the thread ends. */
class AlternateStack
{
public:
    AlternateStack()
    {
        // A stack set up by someone else (a sanitizer, a host program) stays in place.
        stack_t current{};
        if (::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
            return;

        // With a guard page below it, an overflow of the handler itself cannot run into other memory.
        page = (size_t) juce::jmax (4096L, ::sysconf (_SC_PAGESIZE));
        const auto total = alternateStackSize + page;
        auto* memory = ::mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::mprotect (memory, page, PROT_NONE);

        stack_t alternate{};
        alternate.ss_sp = static_cast<char*> (memory) + page;
        alternate.ss_size = alternateStackSize;
        if (::sigaltstack (&alternate, nullptr) != 0)
        {
            ::munmap (memory, total);
            return;
        }
        mapping = memory;
    }

    ~AlternateStack()
    {
        if (mapping == nullptr)
            return;
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        ::sigaltstack (&disable, nullptr);
        ::munmap (mapping, alternateStackSize + page);
    }

private:
    void* mapping = nullptr;
    size_t page = 4096;
};

void put32 (unsigned char* to, size_t offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        to[offset + (size_t) i] = (unsigned char) (value >> (8 * i));
}

void put64 (unsigned char* to, size_t offset, juce::uint64 value)
{
    put32 (to, offset, (juce::uint32) value);
    put32 (to, offset + 4, (juce::uint32) (value >> 32));
}

// The raw system call: a sanitizer's write interceptor would check the stack bytes against its own red zones.
bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const unsigned char*> (data);
    while (size > 0)
    {
        const auto written = ::syscall (SYS_write, fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

// Page by page from the stack pointer up: the kernel answers EFAULT at the first unmapped page instead of the
// handler faulting itself, so the end of the stack needs no lookup.
size_t writeStack (int fd, juce::uint64 stackPointer)
{
    size_t done = 0;
    while (done < maxStackBytes)
    {
        const auto at = stackPointer + done;
        auto chunk = pageSize - (size_t) (at % pageSize);
        chunk = std::min (chunk, maxStackBytes - done);
        const auto written = ::syscall (SYS_write, fd, reinterpret_cast<const void*> (at), chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += (size_t) written;
    }
    return done;
}

juce::uint64 stackPointerOf (void* context)
{
    if (context == nullptr)
        return 0;
    const auto* user = static_cast<const ucontext_t*> (context);
#if defined(__x86_64__)
    return (juce::uint64) user->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
    return (juce::uint64) user->uc_mcontext.sp;
#else
    juce::ignoreUnused (user);
    return 0;
#endif
}

void handleCrash (int signalNumber, siginfo_t* info, void* context)
{
    // A second thread crashing meanwhile waits for the first to finish the dump and end the process.
    if (crashing.exchange (true))
    {
        for (;;)
        {
            timespec pause{1, 0};
            ::nanosleep (&pause, nullptr);
        }
    }

    const auto savedErrno = errno;
    // Loaded once: a later install never touches the state in use once a crash has begun.
    auto* state = activeState.load();
    // Not following links: whoever can place one in the dump folder must not have the dump written elsewhere.
    const int fd =
        state != nullptr ? ::open (state->dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (fd >= 0)
    {
        auto* dumpTemplate = state->dumpTemplate;
        const auto threadId = (juce::uint32)::syscall (SYS_gettid);
        const auto stackPointer = stackPointerOf (context);
        put32 (dumpTemplate, 20, (juce::uint32)::time (nullptr));
        put32 (dumpTemplate, exceptionOffset, threadId);
        put32 (dumpTemplate, exceptionOffset + 8, (juce::uint32) signalNumber);
        put32 (dumpTemplate, exceptionOffset + 12, info != nullptr ? (juce::uint32) info->si_code : 0);
        put64 (dumpTemplate, exceptionOffset + 24, info != nullptr ? (juce::uint64) (uintptr_t) info->si_addr : 0);
        put32 (dumpTemplate, threadOffset, threadId);
        put64 (dumpTemplate, threadOffset + 24, stackPointer);
        put32 (dumpTemplate, threadOffset + 32, 0);

        if (writeAll (fd, dumpTemplate, state->templateSize) && stackPointer != 0)
        {
            unsigned char size[4];
            put32 (size, 0, (juce::uint32) writeStack (fd, stackPointer));
            if (::lseek (fd, (off_t) (threadOffset + 32), SEEK_SET) >= 0)
                writeAll (fd, size, sizeof (size));
        }
        ::close (fd);
    }
    errno = savedErrno;

    // Blocked while this handler runs, the signal stays pending and ends the process with its default action (and
    // core dump) once the handler returns.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    ::sigaction (signalNumber, &defaultAction, nullptr);
    ::raise (signalNumber);
}

size_t buildTemplate (unsigned char* to, const juce::String& version)
{
    std::fill (to, to + templateCapacity, (unsigned char) 0);

    put32 (to, 0, 0x504D444D); // "MDMP"
    put32 (to, 4, 0xA793);
    put32 (to, 8, streamCount);
    put32 (to, 12, (juce::uint32) directoryOffset);

    const juce::uint32 directory[streamCount][3] = {
        {moduleListStream, (juce::uint32) moduleListSize, (juce::uint32) moduleListOffset},
        {exceptionStream, (juce::uint32) exceptionSize, (juce::uint32) exceptionOffset},
        {threadListStream, (juce::uint32) threadListSize, (juce::uint32) threadListOffset}};
    for (size_t i = 0; i < streamCount; ++i)
        for (size_t j = 0; j < 3; ++j)
            put32 (to, directoryOffset + i * 12 + j * 4, directory[i][j]);

    // The one module: the executable, carrying the product version where a Windows module has its file version.
    Dl_info self{};
    if (::dladdr (reinterpret_cast<void*> (&handleCrash), &self) != 0)
        put64 (to, moduleOffset, (juce::uint64) (uintptr_t) self.dli_fbase);
    put32 (to, moduleListOffset, 1);
    put32 (to, moduleOffset + 20, (juce::uint32) moduleNameOffset);
    juce::uint32 mostSignificant = 0, leastSignificant = 0;
    MinidumpWriter::versionToFileVersion (version, mostSignificant, leastSignificant);
    const size_t fixed = moduleOffset + 24;
    put32 (to, fixed, 0xFEEF04BD);
    put32 (to, fixed + 4, 0x00010000);
    put32 (to, fixed + 8, mostSignificant);
    put32 (to, fixed + 12, leastSignificant);
    put32 (to, fixed + 16, mostSignificant);
    put32 (to, fixed + 20, leastSignificant);
    put32 (to, fixed + 24, 0x3F);
    put32 (to, fixed + 36, 1); // an application

    put32 (to, threadListOffset, 1);

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto utf16 = executable.toUTF16();
    const auto* units = reinterpret_cast<const juce::uint16*> (utf16.getAddress());
    size_t nameBytes = 0;
    for (; units[nameBytes / 2] != 0 && nameBytes + 2 <= maxModuleNameBytes; nameBytes += 2)
    {
        to[moduleNameOffset + 4 + nameBytes] = (unsigned char) units[nameBytes / 2];
        to[moduleNameOffset + 5 + nameBytes] = (unsigned char) (units[nameBytes / 2] >> 8);
    }
    put32 (to, moduleNameOffset, (juce::uint32) nameBytes);

    const size_t end = (moduleNameOffset + 4 + nameBytes + 2 + 7) & ~(size_t) 7;
    put32 (to, threadOffset + 36, (juce::uint32) end); // the stack follows the fixed part
    return end;
}

} // namespace

void MinidumpWriter::versionToFileVersion (const juce::String& version, juce::uint32& mostSignificant,
                                           juce::uint32& leastSignificant)
{
    const auto parts = juce::StringArray::fromTokens (version, ".", {});
    auto part = [&parts] (int index) -> juce::uint32
    { return index < parts.size() ? (juce::uint32) juce::jlimit (0, 0xFFFF, parts[index].getIntValue()) : 0u; };
    mostSignificant = (part (0) << 16) | part (1);
    leastSignificant = (part (2) << 16) | part (3);
}

bool MinidumpWriter::install (const juce::File& dumpFile, const juce::String& version)
{
    const auto path = dumpFile.getFullPathName();
    const auto pathBytes = std::strlen (path.toRawUTF8());
    if (pathBytes + 1 > sizeof (DumpState::dumpPath))
        return false;

    const std::lock_guard<std::mutex> guard (installLock);

    // Once a thread is writing its dump the states are its own; the process is about to end anyway.
    if (crashing.load())
        return false;

    pageSize = (size_t) juce::jmax (4096L, ::sysconf (_SC_PAGESIZE));

    // The state not in use is filled aside, then switched in at once.
    auto* current = activeState.load();
    auto* next = current == &dumpStates[0] ? &dumpStates[1] : &dumpStates[0];
    next->templateSize = buildTemplate (next->dumpTemplate, version);
    std::copy (path.toRawUTF8(), path.toRawUTF8() + pathBytes + 1, next->dumpPath);
    activeState.store (next);

    prepareThread();

    if (!handlersInstalled)
    {
        for (auto signalNumber : crashSignals)
        {
            struct sigaction action
            {
            };
            action.sa_sigaction = handleCrash;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset (&action.sa_mask);
            ::sigaction (signalNumber, &action, nullptr);
        }
        // An exception nobody catches ends in abort, and so in the handler above.
        std::set_terminate ([] { std::abort(); });
        handlersInstalled = true;
    }
    return true;
}

void MinidumpWriter::prepareThread()
{
    thread_local AlternateStack alternateStack;
    juce::ignoreUnused (alternateStack);
}

} // namespace Talmo
