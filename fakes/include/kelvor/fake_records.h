// What the fake engines and tools leave behind, for tests to read: one record
// per run in a records folder, the scenario that steers the fakes, and the
// "world" folder where fakes share machine state (adapters) between runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fakes {

// Environment variable naming the records folder (a Windows path). Without
// it the fakes record nothing.
inline constexpr char kRecordsVariable[] = "KELVOR_FAKE_RECORDS";
// Read by every fake at start, from the records folder.
inline constexpr char kScenarioFileName[] = "scenario.txt";
// Shared state of the fakes, inside the records folder.
inline constexpr char kWorldFolderName[] = "world";

// A configuration file a fake was given, copied when the fake started
// (KELVOR deletes some of them right after the launch).
struct ConfigCopy {
  std::string original;         // the path as the fake saw it (UTF-8)
  std::filesystem::path copy;   // the copy in the records folder
};

// One run of one fake.
struct FakeRecord {
  std::string tool;                 // file name without ".exe", lower case
  std::uint64_t sequence = 0;       // 1, 2, 3... in start order across processes
  std::uint64_t time_us = 0;        // UTC, microseconds since 1970
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;     // 0 when unknown
  std::string command_line;         // GetCommandLineW, as UTF-8
  std::vector<std::string> argv;    // CommandLineToArgvW, as UTF-8
  std::string current_directory;
  std::vector<ConfigCopy> configs;
  std::optional<std::int64_t> exit_code;  // set when the fake ended by itself
};

// Every record of the folder, in sequence order. Missing folder: empty.
std::vector<FakeRecord> ReadRecords(const std::filesystem::path& records);

// The records of one tool (case-insensitive name), order kept.
std::vector<FakeRecord> RecordsOf(const std::vector<FakeRecord>& all, std::string_view tool);

using RecordMatch = std::function<bool(const FakeRecord&)>;

// Polls the folder until a record matches or the time is up.
std::optional<FakeRecord> WaitForRecord(const std::filesystem::path& records,
                                        const RecordMatch& match,
                                        std::chrono::milliseconds timeout);

// Polls until at least `count` records match; returns those that matched by
// then (fewer when the time ran out).
std::vector<FakeRecord> WaitForRecords(const std::filesystem::path& records,
                                       const RecordMatch& match, std::size_t count,
                                       std::chrono::milliseconds timeout);

// Replaces the scenario of the folder (creates the folder when needed).
void WriteScenario(const std::filesystem::path& records, std::string_view text);

// A text as one scenario token: quoted, with \\ \" \r \n \t escapes.
std::string ScenarioQuote(std::string_view text);

// The world folder of a records folder.
std::filesystem::path WorldFolder(const std::filesystem::path& records);

// Named values of the world (one small file each). Names are
// case-insensitive; any character is allowed.
void WriteWorldValue(const std::filesystem::path& world, std::string_view name,
                     std::string_view content);
std::optional<std::string> ReadWorldValue(const std::filesystem::path& world,
                                          std::string_view name);
void RemoveWorldValue(const std::filesystem::path& world, std::string_view name);

// Network adapters that fakes create. An adapter with an owner exists while
// that process runs (a terminated tun2socks leaves no adapter behind); one
// without an owner (owner_pid 0) exists until it is removed.
struct WorldAdapter {
  std::string name;
  std::uint32_t owner_pid = 0;
};
void AddWorldAdapter(const std::filesystem::path& world, std::string_view name,
                     std::uint32_t owner_pid);
void RemoveWorldAdapter(const std::filesystem::path& world, std::string_view name);
bool WorldAdapterPresent(const std::filesystem::path& world, std::string_view name);
// The adapters that exist now, in name order.
std::vector<WorldAdapter> WorldAdapters(const std::filesystem::path& world);

// Windows Firewall rules that netsh keeps ("advfirewall firewall add rule").
// Several rules may share a name, as in Windows; deleting a name removes
// all of them.
struct WorldFirewallRule {
  std::string name;
  std::string command_line;  // the netsh command that added it
};
void AddWorldFirewallRule(const std::filesystem::path& world, std::string_view name,
                          std::string_view command_line);
// Removes every rule of that name (case-insensitive); how many there were.
std::size_t RemoveWorldFirewallRules(const std::filesystem::path& world, std::string_view name);
// The rules that exist now, in the order they were added.
std::vector<WorldFirewallRule> WorldFirewallRules(const std::filesystem::path& world);

}  // namespace kelvor::fakes
