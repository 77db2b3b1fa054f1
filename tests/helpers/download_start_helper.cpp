// A process whose request threads cannot start: it may make no further threads (as a user other than root, since
// root is not held to the limit), starts one request and tells whether, and how, that request completed.
//   download_start_helper   prints "completed ok=<0|1> status=<n> error=<text>" or "never completed"
#include <cstdio>
#include <grp.h>
#include <juce_events/juce_events.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/DownloadManager.h"
#include "core/Logging.h"
#include "core/platform/BrokenPipes.h"

int main()
{
    Talmo::ignoreBrokenPipes();
    juce::ScopedJuceInitialiser_GUI juce;
    Talmo::Logging::logMessage ("download start helper", Talmo::Logging::info);

    if (::geteuid() == 0)
    {
        const gid_t nobody = 65534;
        if (::setgroups (1, &nobody) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0)
        {
            std::printf ("cannot leave root\n");
            return 2;
        }
    }

    Talmo::DownloadManager manager (1000, 1000);
    const rlimit noMoreThreads{0, 0};
    if (::setrlimit (RLIMIT_NPROC, &noMoreThreads) != 0)
    {
        std::printf ("cannot limit threads\n");
        return 2;
    }

    bool completed = false;
    Talmo::DownloadManager::DownloadResult result;
    manager.startDownload (juce::URL ("https://127.0.0.1:9/never"),
                           [&] (Talmo::DownloadManager::DownloadResult r)
                           {
                               completed = true;
                               result = r;
                           });

    for (int waited = 0; !completed && waited < 10000; waited += 50)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    if (completed)
        std::printf ("completed ok=%d status=%d error=%s\n", result.ok ? 1 : 0, result.httpStatus,
                     result.errorText.toRawUTF8());
    else
        std::printf ("never completed\n");

    std::fflush (stdout);
    return 0;
}
