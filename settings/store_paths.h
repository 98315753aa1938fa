// Where the settings file lives. Only the store and its tests need this:
// the program itself always uses the real locations.
#pragma once

// Names the settings file in the Windows directory (primary) and the
// per-user one that takes over when the first cannot be written. A null
// pointer puts back the real location: "MOJIKA.INI" without a directory,
// which the platform keeps in the Windows directory, and
// <application data>\MOJIKA\MOJIKA.INI. The texts are copied.
void SetSettingsFiles(const char *primary, const char *perUser);

// The file LoadSettings reads from and SaveSettings writes to first: the
// per-user file when it exists, else the primary one. Points into the
// store's own storage; valid until the next SetSettingsFiles.
const char *SettingsFile();
