#pragma once

#include <string>
#include <vector>

// The port preference file: one JSON object per file, one key per host application,
// written whole (a temporary file renamed over it), so a reader either sees the
// previous content or the new one. The companion application reads the same folder.
//
// Path: $HOME/Library/Application Support/<kOruPreferenceFolder>/<file>.
inline constexpr const char* kOruPreferenceFolder = "com.qarn.velmora-plus";

// The user's home: HOME, or the password database's entry when HOME is unset or empty.
std::string oruHomeDirectory();

// "AdobePreferences.json", "AvidPreferences.json" or "" (no file for other names).
std::string oruPreferenceFileName(const std::string& hostApplication);

// "AdobePremiereProPort", "AdobeAfterEffectsPort" or the name followed by "Port".
std::string oruPreferencePortKey(const std::string& hostApplication);

// Full path of the host application's file; ends at the folder when there is no file name.
std::string oruPreferenceFilePath(const std::string& hostApplication);

// The strings of the file's "allowedOrigins" array (other types ignored); empty when
// the file, the key or the array is missing or unreadable.
std::vector<std::string> oruReadAllowedOrigins(const std::string& hostApplication);
