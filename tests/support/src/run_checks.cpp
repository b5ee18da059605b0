/*
 * Helpers that test checks use to read what a run left behind: status strings from driver events,
 * file bytes, process liveness, the engine's local data folder, and text split into lines.
 */
#include "kelvor/e2e/run_checks.h"

#include <windows.h>
#include <shlobj.h>

#include <fstream>
#include <iterator>

#include "kelvor/e2e/process.h"

namespace kelvor::e2e {

std::vector<std::string> StatusStrings(const driver::Event& event) {
  std::vector<std::string> strings;
  // All or nothing: a non-success event, a value that is not a list, or any non-string item all
  // give an empty vector.
  if (event.kind != driver::Event::Kind::kSuccess) return strings;
  const auto* list = std::get_if<flutter::EncodableList>(&event.value);
  if (list == nullptr) return strings;
  for (const auto& item : *list) {
    const auto* text = std::get_if<std::string>(&item);
    if (text == nullptr) return {};
    strings.push_back(*text);
  }
  return strings;
}

std::vector<std::string> StatusWords(const std::vector<std::vector<std::string>>& events) {
  std::vector<std::string> words;
  // Takes the sixth field of each six-field event and uses "?" for any other size, so the output
  // keeps one word per event.
  for (const auto& event : events) words.push_back(event.size() == 6 ? event[5] : "?");
  return words;
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  // Copies the UTF-8 bytes of the path unchanged into a plain std::string.
  return std::string(text.begin(), text.end());
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ProcessAlive(uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // A pid that cannot be opened, because it does not exist or access is denied, counts as gone.
  if (process == nullptr) return false;
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

bool WaitProcessGone(uint32_t pid, std::chrono::milliseconds timeout) {
  // Returns false if the process is still alive when the timeout passes.
  return WaitUntil([&] { return !ProcessAlive(pid); }, timeout);
}

std::filesystem::path EngineDataFolder(const std::string& word) {
  wchar_t path[MAX_PATH] = {};
  // The result of SHGetFolderPathW is ignored; on failure the zeroed buffer leaves the base path
  // empty.
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path);
  // The word is widened one byte per wchar_t, so only ASCII words map correctly.
  return std::filesystem::path(path) / L"KELVOR" / std::wstring(word.begin(), word.end());
}

// Splits on '\n' and strips one trailing '\r' per line. A final newline adds no empty line; for
// example, "a\r\n\nb\n" gives "a", "", "b". An empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace kelvor::e2e
