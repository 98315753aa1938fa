#include "settings.h"

SettingsRecord Settings = {'B', 'B', {0}, 0, {0, 0, 0, 0}};
