#pragma once

#include "products/ProductManager.h"

/** Asks the application to quit, 50 ms after every task-pool job queued before it has ended. The application
    decides then whether it may quit. */
class ProductManager::QuitJob : public juce::ThreadPoolJob
{
public:
    QuitJob();

    JobStatus runJob() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitJob)
};
