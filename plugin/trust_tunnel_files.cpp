/*
 * Locates the data and install folders and does the file work for a TrustTunnel configuration
 * through wide-character Windows calls, converting each UTF-8 path to UTF-16 on every call.
 * GetShortAsciiPath and AsciiFallbackConfigPath offer ASCII-only alternatives for a path that
 * contains other characters.
 */
#include "trust_tunnel_files.h"

#include <windows.h>
#include <share.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "data_directory.h"
#include "engine_command_line.h"
#include "text_conversion.h"

namespace vpn_plugin {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string GetDataDirectory() {
  wchar_t folder[MAX_PATH] = {};
  // SHGFP_TYPE_CURRENT asks for the folder's current location, not its default one.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return WideToUtf8(folder) + "\\KELVOR\\trusttunnel";
  }
  return GetInstallDirectory() + "\\data\\trusttunnel";
}

std::string GetInstallDirectory() { return ExecutableFolder(); }

std::string GetShortAsciiPath(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  // With no buffer, the call returns the size needed including the terminator; a path that does
  // not exist gives 0.
  const DWORD needed = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (needed == 0) return "";
  std::wstring buffer(needed, L'\0');
  const DWORD length = GetShortPathNameW(wide.c_str(), buffer.data(), needed);
  // On success, the second call returns the length without the terminator, so a length of needed
  // or more means the buffer was too small.
  if (length == 0 || length >= needed) return "";
  buffer.resize(length);
  const std::string short_path = WideToUtf8(buffer);
  // Where a volume has no 8.3 names, the long path comes back unchanged, and the ASCII test then
  // rejects it.
  return HasNonAsciiByte(short_path) ? "" : short_path;
}

std::string AsciiFallbackConfigPath() {
  return GetInstallDirectory() + "\\data\\trusttunnel\\" + kConfigFileName;
}

void CreateFolders(const std::string& folder) {
  std::error_code error;
  // The error_code overload keeps a failure from throwing.
  std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(folder)), error);
}

bool WriteConfigFile(const std::string& path, const std::string& config) {
  // Opening by wide path lets a UTF-8 path with non-ASCII letters reach the file.
  std::unique_ptr<std::FILE, FileCloser> file(_wfsopen(Utf8ToWide(path).c_str(), L"wb", _SH_DENYNO));
  if (!file) return false;
  std::fwrite(config.data(), 1, config.size(), file.get());
  return true;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  // A directory with that name counts as no file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void DeleteFileQuietly(const std::string& path) { DeleteFileW(Utf8ToWide(path).c_str()); }

}  // namespace vpn_plugin
