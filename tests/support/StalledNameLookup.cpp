#include "support/StalledNameLookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace
{
std::mutex lock;
std::condition_variable released;
bool stalling = false;
int waitingLookups = 0;

using LookupFunction = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
} // namespace

// The HTTP library looks names up through the C library's getaddrinfo; this definition in the test program comes
// first, so the one name can be made to hang while every other goes on to the real function.
extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node != nullptr && std::strcmp (node, Talmo::Test::StalledNameLookup::hostName) == 0)
    {
        std::unique_lock<std::mutex> sl (lock);
        ++waitingLookups;
        // Bounded, so that a lookup left behind cannot outlive the test run.
        released.wait_for (sl, std::chrono::seconds (60), [] { return !stalling; });
        --waitingLookups;
        return EAI_NONAME;
    }

    static const auto real = reinterpret_cast<LookupFunction> (::dlsym (RTLD_NEXT, "getaddrinfo"));
    return real != nullptr ? real (node, service, hints, result) : EAI_SYSTEM;
}

namespace Talmo::Test
{

StalledNameLookup::StalledNameLookup()
{
    const std::lock_guard<std::mutex> sl (lock);
    stalling = true;
}

StalledNameLookup::~StalledNameLookup()
{
    release();
}

int StalledNameLookup::waiting() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return waitingLookups;
}

void StalledNameLookup::release()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        stalling = false;
    }
    released.notify_all();
}

StalledNameLookup::ReleaseLater::ReleaseLater (StalledNameLookup& lookup, int timeoutMs)
    : thread (
          [this, &lookup, timeoutMs]
          {
              for (int waited = 0; waited < timeoutMs && !ended; waited += 20)
                  std::this_thread::sleep_for (std::chrono::milliseconds (20));
              lookup.release();
          })
{
}

StalledNameLookup::ReleaseLater::~ReleaseLater()
{
    ended = true;
    thread.join();
}

} // namespace Talmo::Test
