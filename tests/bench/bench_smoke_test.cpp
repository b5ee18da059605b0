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
constexpr int kCommands = 5;
constexpr int kRepetitions = 3;
constexpr int kCycles = 2;
// The floor is a lower bound: exact pauses plus the commands the code path
// is meant to run, each at the fastest of the commands timed right before
// the stretch. A ratio below 1 is a measuring fault; the margin is for a
// load that drops between the calibration and the stretch on a machine
// shared with other work. Here the other test lanes are that work: medians
// of 0.82 (a start reply of one command) and 0.87 (a stop of eight) came in
// on two and on eight cores beside them. A floor counted twice still falls
// well below the margin.
constexpr double kLowestRatio = 0.75;
// Bounds a hang, inside the test's own limit: a run beside the rest of the
// test bed takes three times as long as on a quiet machine.
constexpr auto kBenchRunLimit = std::chrono::seconds(540);

fs::path OwnFolder() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path();
}

struct Row {
  double time_ms, time_min, time_max, floor_ms, ratio, ratio_min, ratio_max;
  int prescribed, recorded;
  double waits_ms;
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
  const std::string number = R"( +([0-9.]+))";
  std::string pattern = "^" + literal;
  for (int i = 0; i < 10; ++i) pattern += number;
  const std::regex row(pattern + "$");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      return Row{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]),  std::stod(m[4]),
                 std::stod(m[5]), std::stod(m[6]), std::stod(m[7]),  std::stoi(m[8]),
                 std::stoi(m[9]), std::stod(m[10])};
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

  // Runs the benchmark program with `arguments`; its standard output.
  std::string RunBench(const std::wstring& arguments) {
    e2e::LaunchOptions options;
    options.arguments = arguments;
    options.stdout_file = work_ / L"bench.stdout.txt";
    options.stderr_file = work_ / L"bench.stderr.txt";
    options.working_directory = OwnFolder();
    const e2e::Process bench = e2e::Process::Start(OwnFolder() / L"kelvor_bench.exe", options);
    const std::optional<DWORD> exit_code = bench.WaitExit(kBenchRunLimit);
    if (!exit_code) bench.Terminate();
    const std::string out = e2e::ReadFileText(*options.stdout_file);
    EXPECT_EQ(exit_code, std::optional<DWORD>(0)) << out << e2e::ReadFileText(*options.stderr_file);
    const std::vector<std::string> lines = Lines(out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), kCompletedLine), lines.end()) << out;
    return out;
  }

  fs::path work_;
};

TEST_F(BenchSmokeTest, RepetitionsGiveMediansAtOrAboveTheirFloors) {
  const std::string out = RunBench(L"--idle-seconds " + std::to_wstring(kIdleSeconds) + L" --commands " +
                                   std::to_wstring(kCommands) + L" --repeat " + std::to_wstring(kRepetitions) +
                                   L" --rows singbox");
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> lines = Lines(out);
  EXPECT_EQ(FindNumbers(lines, R"(^each figure: median of ([0-9]+) repetitions in one run, then min and max$)"),
            std::vector<double>{kRepetitions})
      << out;

  std::map<std::string, Row> rows;
  for (const char* label : {kStartReplyLabel, kStartConnectedLabel, kStopDisconnectedLabel}) {
    const std::optional<Row> row = FindRow(lines, label);
    ASSERT_TRUE(row) << label << "\n" << out;
    EXPECT_GT(row->time_ms, 0) << label;
    EXPECT_LE(row->time_min, row->time_ms) << label;
    EXPECT_GE(row->time_max, row->time_ms) << label;
    EXPECT_GT(row->floor_ms, 0) << label;
    EXPECT_GE(row->ratio, kLowestRatio) << label << "\n" << out;
    EXPECT_GT(row->ratio_min, 0) << label;
    EXPECT_GT(row->prescribed, 0) << label;
    EXPECT_GT(row->recorded, 0) << label;
    rows[label] = *row;
  }
  // What the code path is meant to run: only the worker sleeps.
  EXPECT_EQ(rows[kStartReplyLabel].prescribed, 1);
  EXPECT_EQ(rows[kStartReplyLabel].waits_ms, 0);
  EXPECT_EQ(rows[kStartConnectedLabel].prescribed, 18);
  EXPECT_EQ(rows[kStartConnectedLabel].waits_ms, 2800);
  EXPECT_EQ(rows[kStopDisconnectedLabel].prescribed, 8);
  EXPECT_EQ(rows[kStopDisconnectedLabel].waits_ms, 0);
  // The records and the prescription agree or every difference has a line.
  const bool agree = std::find(lines.begin(), lines.end(), kNoDifferenceLine) != lines.end();
  const bool differ = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind(kDifferencePrefix, 0) == 0 && line != kNoDifferenceLine;
  });
  EXPECT_NE(agree, differ) << out;
  for (const auto& [label, row] : rows) {
    if (row.recorded != row.prescribed) {
      EXPECT_TRUE(differ) << label << "\n" << out;
    }
  }

  // sing-box in the same run: its floor is pauses only, so every
  // repetition, not only the median, lies above it; its stop has none.
  const std::optional<Row> singbox = FindRow(lines, std::string("sing-box ") + kStartConnectedLabel);
  ASSERT_TRUE(singbox) << out;
  EXPECT_EQ(singbox->waits_ms, 2600);
  EXPECT_EQ(singbox->floor_ms, singbox->waits_ms);
  EXPECT_GE(singbox->time_min, singbox->floor_ms) << out;
  EXPECT_GE(singbox->ratio_min, 1.0) << out;
  EXPECT_EQ(singbox->prescribed, 0);
  EXPECT_EQ(singbox->recorded, 0) << out;
  const std::vector<double> singbox_stop = FindNumbers(
      lines, std::string("^sing-box ") + kStopDisconnectedLabel +
                 R"( +([0-9.]+) +([0-9.]+) +([0-9.]+) +([0-9.]+) +- +- +- +0 +([0-9]+) +0$)");
  ASSERT_EQ(singbox_stop.size(), 5u) << out;
  EXPECT_GT(singbox_stop[0], 0);
  EXPECT_LE(singbox_stop[1], singbox_stop[0]);
  EXPECT_GE(singbox_stop[2], singbox_stop[0]);
  EXPECT_EQ(singbox_stop[3], 0);  // the floor
  EXPECT_EQ(singbox_stop[4], 0) << out;  // commands recorded

  const std::string spread = R"( +([0-9.]+) ?[A-Za-z]* \(median; min ([0-9.]+), max ([0-9.]+)\)$)";
  for (const char* figure : {"one hidden command before the start:", "one hidden command before the stop:",
                             "KELVOR\\.exe CPU time \\(Linux's count\\):", "KELVOR\\.exe threads:",
                             "KELVOR\\.exe handles:", "KELVOR\\.exe working set \\(resident\\):"}) {
    const std::vector<double> s = FindNumbers(lines, std::string("^") + figure + spread);
    ASSERT_EQ(s.size(), 3u) << figure << "\n" << out;
    // The idle CPU time comes from the threads' run times in nanoseconds;
    // where the kernel keeps none, from 10 ms ticks, which a short quiet
    // idle may not reach: the largest of the three is checked.
    EXPECT_GT(std::string(figure).find("CPU") != std::string::npos ? s[2] : s[0], 0) << figure;
    EXPECT_LE(s[1], s[0]) << figure;
    EXPECT_GE(s[2], s[0]) << figure;
  }
}

TEST_F(BenchSmokeTest, CyclesPrintUsageAfterEachStopAndTheGrowthPerCycle) {
  const std::string out = RunBench(L"--cycles " + std::to_wstring(kCycles));
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> lines = Lines(out);
  const std::string n = R"( +([0-9.]+))";
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const std::vector<double> row =
        FindNumbers(lines, "^ +" + std::to_string(cycle) + n + n + n + n + n + n + "$");
    ASSERT_EQ(row.size(), 6u) << cycle << "\n" << out;
    EXPECT_GE(row[0], 2800) << "connect ms of cycle " << cycle;
    EXPECT_GT(row[1], 0) << "stop ms";
    EXPECT_GT(row[2], 0) << "threads";
    EXPECT_GT(row[3], 0) << "handles";
    EXPECT_GT(row[4], 0) << "working set";
    EXPECT_GT(row[5], 0) << "processes";
  }
  const std::vector<double> before = FindNumbers(lines, "^ +0 +- +-" + n + n + n + n + "$");
  ASSERT_EQ(before.size(), 4u) << out;
  EXPECT_GT(before[1], 0) << "handles before the first start";
  EXPECT_EQ(FindNumbers(lines, std::string("^") + kGrowthPrefix +
                                   R"(threads ([-+][0-9.]+), handles ([-+][0-9.]+), working set ([-+][0-9.]+) KiB, )"
                                   R"(processes ([-+][0-9.]+) .*$)")
                .size(),
            4u)
      << out;
}

}  // namespace
}  // namespace kelvor::bench
