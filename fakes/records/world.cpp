// The world folder: plain files, one per value, and one per adapter under
// "adapters". Every write replaces a whole file, so a fake that reads while
// another writes sees either state.
#include <algorithm>
#include <charconv>
#include <system_error>

#include "kelvor/fake_records.h"
#include "record_format.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

std::filesystem::path AdapterFolder(const std::filesystem::path& world) {
  return world / "adapters";
}

struct AdapterFile {
  std::string name;
  std::uint32_t owner_pid = 0;
  std::uint64_t owner_started = 0;
};

std::optional<AdapterFile> ReadAdapterFile(const std::filesystem::path& path) {
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return std::nullopt;
  AdapterFile file;
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + pos, end - pos);
    pos = end + 1;
    std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    std::string value = UnescapeValue(line.substr(colon + 2));
    if (key == "name") {
      file.name = value;
    } else if (key == "owner_pid") {
      std::from_chars(value.data(), value.data() + value.size(), file.owner_pid);
    } else if (key == "owner_started") {
      std::from_chars(value.data(), value.data() + value.size(), file.owner_started);
    }
  }
  if (file.name.empty()) return std::nullopt;
  return file;
}

bool Alive(const AdapterFile& file) {
  if (file.owner_pid == 0) return true;
  // The start time tells a reused process id from the owner.
  std::optional<std::uint64_t> started = RunningProcessStartTime(file.owner_pid);
  return started && *started == file.owner_started;
}

}  // namespace

std::filesystem::path WorldFolder(const std::filesystem::path& records) {
  return records / kWorldFolderName;
}

void WriteWorldValue(const std::filesystem::path& world, std::string_view name,
                     std::string_view content) {
  std::error_code error;
  std::filesystem::create_directories(world, error);
  WriteFileAtomically(world / WorldFileName(name), content);
}

std::optional<std::string> ReadWorldValue(const std::filesystem::path& world,
                                          std::string_view name) {
  return ReadWholeFile(world / WorldFileName(name));
}

void RemoveWorldValue(const std::filesystem::path& world, std::string_view name) {
  std::error_code error;
  std::filesystem::remove(world / WorldFileName(name), error);
}

void AddWorldAdapter(const std::filesystem::path& world, std::string_view name,
                     std::uint32_t owner_pid) {
  std::uint64_t started = 0;
  if (owner_pid != 0) {
    std::optional<std::uint64_t> time = RunningProcessStartTime(owner_pid);
    if (!time) return;  // an adapter of an ended process would never exist
    started = *time;
  }
  std::string content = "name: " + EscapeValue(name) + "\n";
  content += "owner_pid: " + std::to_string(owner_pid) + "\n";
  content += "owner_started: " + std::to_string(started) + "\n";
  std::error_code error;
  std::filesystem::create_directories(AdapterFolder(world), error);
  WriteFileAtomically(AdapterFolder(world) / WorldFileName(name), content);
}

void RemoveWorldAdapter(const std::filesystem::path& world, std::string_view name) {
  std::error_code error;
  std::filesystem::remove(AdapterFolder(world) / WorldFileName(name), error);
}

bool WorldAdapterPresent(const std::filesystem::path& world, std::string_view name) {
  std::optional<AdapterFile> file = ReadAdapterFile(AdapterFolder(world) / WorldFileName(name));
  return file && Alive(*file);
}

std::vector<WorldAdapter> WorldAdapters(const std::filesystem::path& world) {
  std::vector<WorldAdapter> adapters;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(AdapterFolder(world), error)) {
    if (entry.path().filename().wstring().find(L".tmp") != std::wstring::npos) continue;
    std::optional<AdapterFile> file = ReadAdapterFile(entry.path());
    if (file && Alive(*file)) adapters.push_back({file->name, file->owner_pid});
  }
  // Names are case-insensitive; the file names are their lower-case forms.
  std::sort(adapters.begin(), adapters.end(), [](const WorldAdapter& a, const WorldAdapter& b) {
    return AsciiLower(a.name) < AsciiLower(b.name);
  });
  return adapters;
}

}  // namespace kelvor::fakes
