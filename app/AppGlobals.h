#pragma once

#include <juce_core/juce_core.h>

// Process-wide values, set once at start-up and never changed afterwards.
extern const juce::File applicationDataFolder;  // per-user application data + "Talmo/nimbra"
extern const juce::String serviceBaseAddress;   // the service, without a trailing slash (TALMO_SERVICE_URL)
extern const juce::String historyAddress;       // the version-history host (TALMO_HISTORY_URL)
extern const juce::String websiteAddress;       // the website of the manual, with a trailing slash (TALMO_WEBSITE_URL)
extern const juce::String platformName;         // path segment of the file-list and product-detail requests
