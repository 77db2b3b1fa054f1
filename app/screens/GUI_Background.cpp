#include "app/screens/GUI_Background.h"

GUI_Background::GUI_Background() = default;
