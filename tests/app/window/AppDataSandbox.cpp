#include "app/AppDataSandbox.h"
