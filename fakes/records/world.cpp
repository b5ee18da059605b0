// The world folder: plain files, one per value, and one per adapter under
// "adapters". Every write replaces a whole file, so a fake that reads while
// another writes sees either state.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>
#include <system_error>

#include "kelvor/fake_records.h"
#include "record_format.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

// Each adapter has its own file under "adapters".
std::filesystem::path AdapterFolder(const std::filesystem::path& world) {
  return world / "adapters";
}

// The parsed contents of an adapter file. `owner_pid` 0 means the adapter has no owner and never
// expires.
struct AdapterFile {
  std::string name;
  std::uint32_t owner_pid = 0;
  std::uint64_t owner_started = 0;
};

// Calls `field` with each "key: value" line of a world file, unescaped.
template <typename Field>
bool ReadFields(const std::filesystem::path& path, Field&& field) {
  // Returns false only when the file cannot be read. A readable file with no usable lines still
  // returns true and calls `field` never.
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + pos, end - pos);
    // When the last line has no line feed, `pos` lands past the end and the loop stops.
    pos = end + 1;
    std::size_t colon = line.find(": ");
    // A line without ": " is skipped, not treated as an error.
    if (colon == std::string_view::npos) continue;
    // For "name: eth0" the key is "name" and the value is "eth0". Only the first ": " splits, so a
    // value may itself contain ": ".
    field(line.substr(0, colon), UnescapeValue(line.substr(colon + 2)));
  }
  return true;
}

std::optional<AdapterFile> ReadAdapterFile(const std::filesystem::path& path) {
  AdapterFile file;
  bool read = ReadFields(path, [&](std::string_view key, const std::string& value) {
    if (key == "name") {
      file.name = value;
    } else if (key == "owner_pid") {
      // If from_chars fails, it leaves the field unchanged. An unreadable owner_pid therefore
      // stays 0 and the adapter counts as ownerless.
      std::from_chars(value.data(), value.data() + value.size(), file.owner_pid);
    } else if (key == "owner_started") {
      std::from_chars(value.data(), value.data() + value.size(), file.owner_started);
    }
  });
  // A file without a name line, or with an empty one, is not an adapter.
  if (!read || file.name.empty()) return std::nullopt;
  return file;
}

std::filesystem::path FirewallRuleFolder(const std::filesystem::path& world) {
  return world / "firewall-rules";
}

// The rule files in name order, which is the order they were added in.
std::vector<std::pair<std::filesystem::path, WorldFirewallRule>> ReadFirewallRules(
    const std::filesystem::path& world) {
  std::vector<std::pair<std::filesystem::path, WorldFirewallRule>> rules;
  std::error_code error;
  // The error_code overload yields no entries for a missing folder instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(FirewallRuleFolder(world), error)) {
    // Skips temporary files that a concurrent write has not yet renamed.
    if (entry.path().filename().wstring().find(L".tmp") != std::wstring::npos) continue;
    WorldFirewallRule rule;
    bool read = ReadFields(entry.path(), [&](std::string_view key, const std::string& value) {
      if (key == "name") rule.name = value;
      else if (key == "command_line") rule.command_line = value;
    });
    if (read) rules.emplace_back(entry.path(), rule);
  }
  // The tick count in each name is zero-padded to 20 digits, so comparing names as text orders
  // them the same way as the numbers.
  std::sort(rules.begin(), rules.end(),
            [](const auto& a, const auto& b) { return a.first.filename() < b.first.filename(); });
  return rules;
}

bool Alive(const AdapterFile& file) {
  // An ownerless adapter stays present until it is removed.
  if (file.owner_pid == 0) return true;
  // The start time tells a reused process id from the owner.
  std::optional<std::uint64_t> started = RunningProcessStartTime(file.owner_pid);
  // False when the owner has ended, or when its pid now belongs to a process started at another
  // time.
  return started && *started == file.owner_started;
}

}  // namespace

std::filesystem::path WorldFolder(const std::filesystem::path& records) {
  return records / kWorldFolderName;
}

void WriteWorldValue(const std::filesystem::path& world, std::string_view name,
                     std::string_view content) {
  std::error_code error;
  // Directory errors are ignored; the write below then fails without notice, since its result is
  // discarded as well.
  std::filesystem::create_directories(world, error);
  WriteFileAtomically(world / WorldFileName(name), content);
}

std::optional<std::string> ReadWorldValue(const std::filesystem::path& world,
                                          std::string_view name) {
  return ReadWholeFile(world / WorldFileName(name));
}

void RemoveWorldValue(const std::filesystem::path& world, std::string_view name) {
  std::error_code error;
  // Removing a value that does not exist is not an error.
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
  // The file format is three lines; only the name is escaped, and the numbers are written as plain
  // decimals.
  std::string content = "name: " + EscapeValue(name) + "\n";
  content += "owner_pid: " + std::to_string(owner_pid) + "\n";
  content += "owner_started: " + std::to_string(started) + "\n";
  std::error_code error;
  std::filesystem::create_directories(AdapterFolder(world), error);
  // The file name comes from the adapter name, so adding the same name again replaces the earlier
  // file.
  WriteFileAtomically(AdapterFolder(world) / WorldFileName(name), content);
}

void RemoveWorldAdapter(const std::filesystem::path& world, std::string_view name) {
  std::error_code error;
  std::filesystem::remove(AdapterFolder(world) / WorldFileName(name), error);
}

bool WorldAdapterPresent(const std::filesystem::path& world, std::string_view name) {
  std::optional<AdapterFile> file = ReadAdapterFile(AdapterFolder(world) / WorldFileName(name));
  // The file of a dead owner is left on disk but is treated as absent.
  return file && Alive(*file);
}

std::vector<WorldAdapter> WorldAdapters(const std::filesystem::path& world) {
  std::vector<WorldAdapter> adapters;
  std::error_code error;
  // Applies the same ".tmp" skip and liveness check as WorldAdapterPresent, to every file in the
  // folder.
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

void AddWorldFirewallRule(const std::filesystem::path& world, std::string_view name,
                          std::string_view command_line) {
  // The precise system time orders the rules of different processes; the
  // pid and a counter keep the names apart.
  static std::uint32_t added = 0;
  FILETIME now{};
  // The precise system clock is used so that rules added in quick succession still get distinct,
  // increasing tick counts.
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  char file[64];
  // For example "rule-" plus 20 tick digits, a 10-digit pid and a 4-digit counter, which is 41
  // characters and fits in the 64-byte buffer.
  std::snprintf(file, sizeof file, "rule-%020llu-%010lu-%04u",
                static_cast<unsigned long long>(ticks), GetCurrentProcessId(), ++added);
  std::string content = "name: " + EscapeValue(name) + "\n";
  content += "command_line: " + EscapeValue(command_line) + "\n";
  std::error_code error;
  std::filesystem::create_directories(FirewallRuleFolder(world), error);
  WriteFileAtomically(FirewallRuleFolder(world) / file, content);
}

std::size_t RemoveWorldFirewallRules(const std::filesystem::path& world, std::string_view name) {
  std::size_t removed = 0;
  for (const auto& [path, rule] : ReadFirewallRules(world)) {
    // Names match case-insensitively: "Gate" and "gate" both match "GATE".
    if (AsciiLower(rule.name) != AsciiLower(name)) continue;
    std::error_code error;
    // Every matching rule is removed. Only removals that succeed are counted, so for rules "Gate",
    // "gate" and "Other" with name "GATE" the result is 2.
    if (std::filesystem::remove(path, error)) ++removed;
  }
  return removed;
}

std::vector<WorldFirewallRule> WorldFirewallRules(const std::filesystem::path& world) {
  std::vector<WorldFirewallRule> rules;
  // Keeps the order from ReadFirewallRules and drops the paths.
  for (auto& [path, rule] : ReadFirewallRules(world)) rules.push_back(std::move(rule));
  return rules;
}

}  // namespace kelvor::fakes
