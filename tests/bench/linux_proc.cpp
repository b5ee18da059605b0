#include "linux_proc.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace kelvor::bench {
namespace {

constexpr double kMsPerTick = 10.0;  // USER_HZ 100
constexpr std::int64_t kPageBytes = 4096;

// Other test lanes start and end processes all the time: a process can end
// while its /proc entry is read, and the failed read throws out of the
// stream buffer. Such an entry reads as empty, as a process that is gone.
std::string ReadAll(const std::filesystem::path& file) {
  try {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<LinuxProcSample> ParseProcStat(std::string_view text) {
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::istringstream in{std::string(text.substr(close + 1))};
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  // Fields from the state (the third of the line) on: utime is the 14th of
  // the line, stime the 15th, num_threads the 20th, rss the 24th.
  if (fields.size() < 22) return std::nullopt;
  try {
    LinuxProcSample s;
    s.cpu_ms = static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) * kMsPerTick;
    s.threads = std::stoi(fields[17]);
    s.rss_bytes = std::stoll(fields[21]) * kPageBytes;
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<int> FindLinuxPid(const std::string& first, const std::string& second,
                                const std::filesystem::path& proc) {
  const std::string a = Lower(first);
  const std::string b = Lower(second);
  std::optional<int> found;
  std::error_code error;
  // Stepping with an error code: an entry that vanishes mid-walk ends the
  // walk instead of throwing.
  for (auto it = std::filesystem::directory_iterator(proc, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = ReadAll(entry.path() / "cmdline");
    for (char& c : command) {
      if (c == '\0') c = ' ';
    }
    command = Lower(command);
    if (command.find(a) == std::string::npos || command.find(b) == std::string::npos) continue;
    if (found) return std::nullopt;
    found = std::stoi(name);
  }
  return found;
}

std::optional<LinuxProcSample> SampleLinuxProcess(int pid, const std::filesystem::path& proc) {
  return ParseProcStat(ReadAll(proc / std::to_string(pid) / "stat"));
}

std::optional<std::uint64_t> ParseSchedstat(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string first;
  if (!(in >> first) || first.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  try {
    return std::stoull(first);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::map<int, std::uint64_t> ReadThreadRunTimes(int pid, const std::filesystem::path& proc) {
  std::map<int, std::uint64_t> times;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(proc / std::to_string(pid) / "task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::optional<std::uint64_t> ns = ParseSchedstat(ReadAll(it->path() / "schedstat"))) {
      times[std::stoi(name)] = *ns;
    }
  }
  return times;
}

double RunTimeMsBetween(const std::map<int, std::uint64_t>& before,
                        const std::map<int, std::uint64_t>& after) {
  std::uint64_t ns = 0;
  for (const auto& [tid, now] : after) {
    const auto earlier = before.find(tid);
    const std::uint64_t then = earlier != before.end() ? earlier->second : 0;
    if (now > then) ns += now - then;
  }
  return static_cast<double>(ns) / 1e6;
}

}  // namespace kelvor::bench
