#include "app/screens/GUI_Avatar.h"

GUI_Avatar::GUI_Avatar() : juce::Button ("avatar")
{
}

void GUI_Avatar::loadAvatar() {}

void GUI_Avatar::paintButton (juce::Graphics&, bool, bool) {}
