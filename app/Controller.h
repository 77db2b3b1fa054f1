#pragma once

#include "products/ProductManager.h"

class MainComponent;

// The product actions of the screens, behind their questions. Stateless; message thread only.
class Controller
{
public:
    Controller (MainComponent& mainComponent, ProductManager& productManager);

    void download (int productId);
    void deleteProduct (int productId);
    void deepVerify (int productId);
    void versionHistory (int productId);
    void cancelDownload (int productId);
    void showError (const juce::String& message);
    void moveLibraryFolder (juce::String family, juce::String folder);
    void setLibraryFolder (juce::String family, juce::String folder);

private:
    MainComponent& mainComponent;
    ProductManager& productManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
};
