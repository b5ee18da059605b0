// What Linux itself counts for the process that runs a Windows program
// under Wine, read from /proc through Wine's Z: drive. Wine's own answers
// are not to be trusted here: GetProcessTimes on another process gives the
// caller's times, GetProcessHandleCount gives 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::bench {

struct LinuxProcSample {
  double cpu_ms = 0;          // user + system time of all its threads
  int threads = 0;            // Linux threads (Wine's own among them)
  std::int64_t rss_bytes = 0;  // resident set: the working set as Linux counts it
};

// Reads a /proc/PID/stat text (the command name may hold blanks and
// parentheses). USER_HZ is 100 and a page 4 KiB on x86-64 Linux.
std::optional<LinuxProcSample> ParseProcStat(std::string_view text);

// The Linux pid of the process whose command line holds both texts (ASCII
// case-insensitive), e.g. a unique install folder's name and "KELVOR.exe";
// empty when none or several do.
std::optional<int> FindLinuxPid(const std::string& first, const std::string& second,
                                const std::filesystem::path& proc = "Z:\\proc");

std::optional<LinuxProcSample> SampleLinuxProcess(int pid, const std::filesystem::path& proc = "Z:\\proc");

}  // namespace kelvor::bench
