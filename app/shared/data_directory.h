// Where the program and its engines keep their files: the executable's
// folder and the per-user data root.
#ifndef KELVOR_APP_SHARED_DATA_DIRECTORY_H_
#define KELVOR_APP_SHARED_DATA_DIRECTORY_H_

#include <optional>
#include <string>

// The running executable's folder in UTF-8, cut before its last "\" or "/".
std::string ExecutableFolder();

// The user's local application-data folder; empty when the lookup fails.
std::optional<std::wstring> LocalAppDataFolder();

// `path` in UTF-8, or its short 8.3 form when it holds non-ASCII letters and
// the volume gives an all-ASCII short form (openvpn.exe cannot open its files
// under a non-ASCII path).
std::string ToShortPathIfNonAscii(const std::wstring& path);

#endif  // KELVOR_APP_SHARED_DATA_DIRECTORY_H_
