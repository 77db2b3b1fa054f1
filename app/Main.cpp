/*
 * Entry point: the framework macro creates and runs NimbraApplication.
 */
#include "app/NimbraApplication.h"

START_JUCE_APPLICATION (NimbraApplication)
