#include "app/screens/GUI_LoadingScreen.h"

GUI_LoadingScreen::GUI_LoadingScreen() = default;
