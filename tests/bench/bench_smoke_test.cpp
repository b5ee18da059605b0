// A short run of the benchmark program: it completes, and every figure it
// prints is a positive number, each time at least near its floor.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor/e2e/process.h"
#include "report_table.h"

namespace kelvor::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kIdleSeconds = 3;
constexpr int kCommands = 10;
// The fixed pauses are exact lower bounds; only the command share of a
// floor is an estimate, the mean of the timed commands, whose single runs
// spread about 15 % around it here. A stretch can therefore come in below
// its floor by that much, plus some for a load spike between calibration
// and connection. A floor that counts what it should not (commands from
// outside the stretch, the start-up cleanup, a pause that did not happen,
// a pipeline as several commands in a short stretch) falls well below.
constexpr double kLowestRatio = 0.75;

fs::path OwnFolder() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path();
}

struct Row {
  double time_ms, floor_ms, ratio;
  int commands, tools;
  double waits_ms, ms_per_command;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::optional<Row> FindRow(const std::vector<std::string>& lines, const std::string& label) {
  std::string literal;
  for (char c : label) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) literal += '\\';
    literal += c;
  }
  const std::regex row("^" + literal +
                       R"( +([0-9.]+) +([0-9.]+) +([0-9.]+) +([0-9]+) +([0-9]+) +([0-9.]+) +([0-9.]+)$)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      return Row{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stoi(m[4]),
                 std::stoi(m[5]), std::stod(m[6]), std::stod(m[7])};
    }
  }
  return std::nullopt;
}

// The numbers of the first line that matches `pattern`, one per group.
std::vector<double> FindNumbers(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, re)) continue;
    std::vector<double> numbers;
    for (size_t i = 1; i < m.size(); ++i) numbers.push_back(std::stod(m[i]));
    return numbers;
  }
  return {};
}

class BenchSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lanes run side by side with servers whose process ids repeat.
    const char* lane = std::getenv("KELVOR_TEST_LANE");
    work_ = OwnFolder() / L"bench-tmp" /
            ((lane != nullptr ? "lane" + std::string(lane) + "-" : std::string()) +
             std::to_string(GetCurrentProcessId()));
    fs::remove_all(work_);
    fs::create_directories(work_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  fs::path work_;
};

TEST_F(BenchSmokeTest, AShortRunPrintsPositiveFiguresNotFarBelowTheirFloors) {
  e2e::LaunchOptions options;
  options.arguments = L"--idle-seconds " + std::to_wstring(kIdleSeconds) + L" --commands " +
                      std::to_wstring(kCommands);
  options.stdout_file = work_ / L"bench.stdout.txt";
  options.stderr_file = work_ / L"bench.stderr.txt";
  options.working_directory = OwnFolder();
  const e2e::Process bench = e2e::Process::Start(OwnFolder() / L"kelvor_bench.exe", options);
  const std::optional<DWORD> exit_code = bench.WaitExit(200s);
  if (!exit_code) bench.Terminate();
  const std::string out = e2e::ReadFileText(*options.stdout_file);
  const std::string err = e2e::ReadFileText(*options.stderr_file);
  ASSERT_EQ(exit_code, std::optional<DWORD>(0)) << out << err;
  const std::vector<std::string> lines = Lines(out);
  ASSERT_NE(std::find(lines.begin(), lines.end(), kCompletedLine), lines.end()) << out;

  const std::vector<double> cost = FindNumbers(
      lines, R"(^one hidden cmd\.exe /C command: ([0-9.]+) ms \(mean of ([0-9]+); min ([0-9.]+), max ([0-9.]+)\)$)");
  ASSERT_EQ(cost.size(), 4u) << out;
  EXPECT_GT(cost[0], 0) << out;
  EXPECT_EQ(cost[1], kCommands);
  EXPECT_GT(cost[2], 0);
  EXPECT_LE(cost[2], cost[0]);
  EXPECT_GE(cost[3], cost[0]);

  std::map<std::string, Row> rows;
  for (const char* label : {kStartReplyLabel, kStartConnectedLabel, kStopDisconnectedLabel}) {
    const std::optional<Row> row = FindRow(lines, label);
    ASSERT_TRUE(row) << label << "\n" << out;
    EXPECT_GT(row->time_ms, 0) << label;
    EXPECT_GT(row->floor_ms, 0) << label;
    EXPECT_GE(row->ratio, kLowestRatio) << label << "\n" << out;
    EXPECT_GT(row->commands, 0) << label;
    EXPECT_GE(row->tools, row->commands) << label;
    EXPECT_GE(row->waits_ms, 0) << label;
    EXPECT_GT(row->ms_per_command, 0) << label;
    rows[label] = *row;
  }
  // Only the worker sleeps: the engine launch pause at least.
  EXPECT_EQ(rows[kStartReplyLabel].waits_ms, 0);
  EXPECT_GE(rows[kStartConnectedLabel].waits_ms, 1500);
  EXPECT_GT(rows[kStartConnectedLabel].commands, rows[kStartReplyLabel].commands);
  EXPECT_EQ(rows[kStopDisconnectedLabel].waits_ms, 0);

  const std::vector<double> idle = FindNumbers(lines, R"(^connected idle: +([0-9]+) s, ([0-9]+) status ticks$)");
  ASSERT_EQ(idle.size(), 2u) << out;
  EXPECT_EQ(idle[0], kIdleSeconds);
  EXPECT_GT(idle[1], 0);
  const std::vector<double> cpu =
      FindNumbers(lines, R"(^KELVOR\.exe CPU time: +([0-9.]+) ms \(([0-9.]+) % of one core\)$)");
  ASSERT_EQ(cpu.size(), 2u) << out;
  EXPECT_GT(cpu[0], 0);
  const std::vector<double> threads = FindNumbers(lines, R"(^KELVOR\.exe threads: +([0-9]+)$)");
  ASSERT_EQ(threads.size(), 1u) << out;
  EXPECT_GT(threads[0], 0);
  const std::vector<double> memory = FindNumbers(lines, R"(^KELVOR\.exe peak working set: +([0-9.]+) MiB$)");
  ASSERT_EQ(memory.size(), 1u) << out;
  EXPECT_GT(memory[0], 0);
}

}  // namespace
}  // namespace kelvor::bench
