#include "app/Controller.h"

Controller::Controller (MainComponent& mc, ProductManager& pm) : mainComponent (mc), productManager (pm)
{
}

void Controller::download (int) {}
void Controller::deleteProduct (int) {}
void Controller::deepVerify (int) {}
void Controller::versionHistory (int) {}
void Controller::cancelDownload (int) {}
void Controller::showError (const juce::String&) {}
void Controller::moveLibraryFolder (juce::String, juce::String) {}
void Controller::setLibraryFolder (juce::String, juce::String) {}
