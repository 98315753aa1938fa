// Keeps the Settings record in MOJIKA.INI between runs.
#pragma once

// Fills all three fields of Settings from the file; kin and kout are clamped
// to their allowed values on the line that reads them.
void LoadSettings();
// Writes all three fields back: when the window is destroyed, when the
// Windows session ends, and when the settings dialog's OK has changed them.
void SaveSettings();
