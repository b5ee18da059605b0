// Where a TrustTunnel run keeps its configuration, and how the file is
// written and removed. Paths are UTF-8.
#ifndef KELVOR_PLUGIN_TRUST_TUNNEL_FILES_H_
#define KELVOR_PLUGIN_TRUST_TUNNEL_FILES_H_

#include <string>

namespace vpn_plugin {

inline constexpr char kConfigFileName[] = "config.toml";
inline constexpr char kEngineFileName[] = "trusttunnel_client.exe";

// The roaming application-data folder + "\KELVOR\trusttunnel", or the
// install folder's "data\trusttunnel" when that folder cannot be found.
std::string GetDataDirectory();
// The folder of KELVOR.exe (not of this library).
std::string GetInstallDirectory();
// The 8.3 form of an existing file's path when it is all ASCII; "" when
// there is none.
std::string GetShortAsciiPath(const std::string& path);
// Where the configuration goes when the data folder's path is not ASCII and
// has no short form: install folder + "\data\trusttunnel\config.toml".
std::string AsciiFallbackConfigPath();

// Creates `folder` with its missing parents; a failure is left to the
// following open to show.
void CreateFolders(const std::string& folder);
// The bytes exactly as given (a CR LF configuration stays CR LF), other
// readers and writers allowed. False when the file cannot be opened.
bool WriteConfigFile(const std::string& path, const std::string& config);
bool FileExists(const std::string& path);
// A missing file or a failed deletion is ignored.
void DeleteFileQuietly(const std::string& path);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_TRUST_TUNNEL_FILES_H_
