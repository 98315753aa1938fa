// Keeps the Settings record in MOJIKA.INI between runs.
#pragma once

// Fills all three fields of Settings from the file; kin and kout are clamped
// to their allowed values on the line that reads them.
void LoadSettings();
// Writes all three fields back. Called once, at shut-down.
void SaveSettings();
