#pragma once

#include "products/ProductManager.h"

// The download queue's progress texts, followed by the queue header, the sidebar's queue button and the family
// headers through their update functions.
class ProgressFormatter : public ProductManager::Listener
{
public:
    explicit ProgressFormatter (ProductManager& manager);
    ~ProgressFormatter() override;

private:
    ProductManager& productManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressFormatter)
};
