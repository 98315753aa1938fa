// Keeps the Settings record in MOJIKA.INI between runs.
#pragma once

// Fills every field of Settings from the file; each is clamped to its
// allowed values on the line that reads it.
void LoadSettings();
// Writes every field back: when the window is destroyed, when the
// Windows session ends, and when the settings dialog's OK has changed them.
void SaveSettings();
