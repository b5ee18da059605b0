/*
 * Picks the engines' data folder: the local application data folder plus "\KELVOR", written in its
 * 8.3 form only when the engine asks for that, else the executable's "data" folder.
 */
#include <optional>

#include "data_directory.h"
#include "routed_tunnel.h"
#include "text_conversion.h"

std::string RoutedTunnel::GetDataDirectory() const {
  const std::optional<std::wstring> local = LocalAppDataFolder();
  if (local) {
    const std::string root = engine.short_path_data_root ? ToShortPathIfNonAscii(*local)
                                                         : WideToUtf8(*local);
    return root + "\\KELVOR";
  }
  const std::string fallback = exe_dir + "\\data";
  LogError("SHGetFolderPath failed, using fallback: " + fallback);
  return fallback;
}
