/*
 * Holds the one definition of Settings, free of any platform header.
 */
#include "settings.h"

SettingsRecord Settings = {'B', 'B', {0}};
