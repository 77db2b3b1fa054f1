/*
 * As a pool job, hands the application's quit request to a 50 ms timer and finishes at once.
 */
#include "products/QuitJob.h"

#include "products/ApplicationHooks.h"

ProductManager::QuitJob::QuitJob() : juce::ThreadPoolJob ("QuitJob") {}

juce::ThreadPoolJob::JobStatus ProductManager::QuitJob::runJob()
{
    juce::Timer::callAfterDelay (50, [] { Talmo::ApplicationHooks::systemRequestedQuit(); });
    return jobHasFinished;
}
