// What Linux itself counts for the process that runs a Windows program
// under Wine, read from /proc through Wine's Z: drive. Wine's own answers
// are not to be trusted here: GetProcessTimes on another process gives the
// caller's times, GetProcessHandleCount gives 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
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

// The time a thread has run, in nanoseconds: the first field of a
// /proc/PID/task/TID/schedstat text. Finer than stat's 10 ms ticks, which a
// quiet process can pass a few seconds without earning.
std::optional<std::uint64_t> ParseSchedstat(std::string_view text);

// Run time by thread id of every thread of the process; empty when the
// kernel keeps no schedstat.
std::map<int, std::uint64_t> ReadThreadRunTimes(int pid, const std::filesystem::path& proc = "Z:\\proc");

// Milliseconds the process ran between two readings: a thread of both counts
// its growth, a thread born in between all of its time. A thread that ended
// in between takes its last stretch along; over a connected idle no thread
// comes or goes.
double RunTimeMsBetween(const std::map<int, std::uint64_t>& before,
                        const std::map<int, std::uint64_t>& after);

}  // namespace kelvor::bench
