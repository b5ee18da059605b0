#include "route_dump.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "command_runner.h"
#include "route_dump_lines.h"
#include "text_conversion.h"
#include "trust_tunnel_log.h"

namespace vpn_plugin {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// The temporary folder, ending in a backslash; empty when there is none.
// Asked for in UTF-16: the ANSI form of a folder with letters outside the
// code page (a user name like "José" under another code page) is no UTF-8
// path, so neither the command nor the read would find the file.
std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  return std::wstring(buffer, length);
}

// Empty when the file cannot be opened.
std::optional<std::string> ReadText(const std::wstring& path) {
  // Text mode, so the table's CR LF line ends arrive as line feeds.
  UniqueFile file(_wfopen(path.c_str(), L"r"));
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, read);
  return text;
}

}  // namespace

void DumpRouteTable(const std::string& label) {
  const std::wstring folder = TempFolder();
  if (folder.empty()) return;
  const std::wstring file = folder + Utf8ToWide(kRouteDumpFileName);
  RunHiddenCommand("route print -4 > \"" + WideToUtf8(file) + "\" 2>&1");

  const std::optional<std::string> table = ReadText(file);
  if (!table) return;
  Log("[routes " + label + "]");
  for (const std::string& line : SelectRouteDumpLines(*table)) Log("  " + line);
}

}  // namespace vpn_plugin
